// The recognizer's life cycle: RecognizerOpen builds the RecognitionContext
// and loads the resident parts of vq.db at engine start (every offset, size,
// leaf reference, class number and feature index checked against the file),
// RecognizerClose frees them at engine end. A failed open releases all it
// built and closes the database.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"

namespace qel {

// Answers 0, kRecognizerPathTooLong, kRecognizerAlreadyOpen, kVqdbBadFile,
// or the memory manager's or the file layer's code; *out is null after a
// failure.
Status RecognizerOpen(RecognitionContext** out, const char* db_path);
// Answers 0 or the first failing code.
Status RecognizerClose(RecognitionContext* ctx);
void RecognizerPageRelease(RecognitionContext* ctx);
void RecognizerDegradedSet(RecognitionContext* ctx, uint16_t flag);

// The engine's one context, or null.
RecognitionContext* RecognizerContextGet();

// Locks the ClassTable and the FontSlot table for a pass (classTable and
// fontSlots set) and unlocks them again.
Status RecognizerTablesLock(RecognitionContext* ctx);
void RecognizerTablesUnlock(RecognitionContext* ctx);

// Locks whichever of the two tables a pass has not locked, for one scope;
// ok() is false when there is no recognizer or a lock fails.
class RecognizerTablesScope {
  public:
    RecognizerTablesScope();
    ~RecognizerTablesScope();
    RecognizerTablesScope(const RecognizerTablesScope&) = delete;
    RecognizerTablesScope& operator=(const RecognizerTablesScope&) = delete;
    bool ok() const { return ok_; }

  private:
    RecognitionContext* ctx_ = nullptr;
    bool class_table_ = false;
    bool font_slots_ = false;
    bool ok_ = false;
};

}  // namespace qel
