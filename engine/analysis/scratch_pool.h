// The scratch pool: one engine-wide chain of locked movable-handle chunks used
// as a mark-and-release arena by segmentation, the classifier and the
// recognition passes. A mark remembers where the pool stood; releasing it
// frees everything taken since, chunks and all. Marks nest strictly.
//
// A mark may carry a catch point (ScratchJump): an allocation under it that
// cannot be served then does not return but throws ScratchAbandoned to that
// catch point, which the owner of the mark catches with ScratchGuard (or by
// hand) and turns into a status. The exception never leaves the code that
// opened the mark.
//
// Row helpers shared with the recognition stages: RowToRuns (the black runs
// of a packed 1-bit row) and LetterPairAllowed (the letter-pair table).
#pragma once

#include <cstdint>
#include <exception>

#include "foundation/mem_handle.h"
#include "foundation/mem_status.h"

namespace qel {

// Results of the pool: no chunk for a mark, and an allocation that could not
// be served under a mark without a catch point.
constexpr Status kScratchNoChunk = kHeapPoolOutOfMemory;  // 0x2202
constexpr Status kScratchNoRoom = kHeapNoDescriptor;      // 0x2205

constexpr uint16_t kScratchChunkSize = 5120;  // an ordinary chunk, header included
constexpr uint16_t kScratchChunkMinTry = 512;  // halving stops at this size
constexpr uint16_t kScratchChunkMinKeep = 1024;  // a chunk must be larger than this
constexpr uint32_t kScratchAlign = 8;  // every address is 8-aligned so records with pointers fit

struct ScratchChunk {
    ScratchChunk* link;  // the next older chunk, null at the end
    MemHandleId handle;   // locked while the chunk lives
    uint32_t bytes_left;  // unused bytes after free
    uint8_t* free;        // first unused byte
};

// Bytes a chunk spends on its header (the usable bytes follow it).
constexpr uint16_t kScratchChunkHeader =
    static_cast<uint16_t>((sizeof(ScratchChunk) + kScratchAlign - 1) / kScratchAlign * kScratchAlign);

// The catch point of a mark. `code` is free for the owner (the status it
// answers when the jump is taken); the pool never reads it.
struct ScratchJump {
    Status code;
};

class ScratchAbandoned : public std::exception {
  public:
    explicit ScratchAbandoned(ScratchJump* jump) : jump_(jump) {}
    const char* what() const noexcept override { return "scratch pool exhausted"; }
    ScratchJump* jump() const { return jump_; }

  private:
    ScratchJump* jump_;
};

// Leaves for a catch point (the pool's allocation failures, and owners that
// abandon their work the same way after storing jump->code).
[[noreturn]] void ScratchJumpTo(ScratchJump* jump);

struct ScratchFrame {
    ScratchChunk* chunk;       // the newest chunk of this mark
    ScratchChunk* prev_chunk;  // the current chunk when the mark was opened, or null
    uint8_t* saved_free;       // its free pointer then (null without one)
    ScratchJump* jump;         // catch point, or null
};
using ScratchMarkHandle = ScratchFrame*;

// Opens a mark: 0, or kScratchNoChunk when no chunk could be had (nothing
// changes then).
Status ScratchMark(ScratchJump* jump, ScratchFrame** out);
// n bytes (8-aligned, not zeroed) under the mark. When no chunk of the chain
// has room and no new chunk holding n bytes can be made, throws to the mark's
// catch point, or answers kScratchNoRoom with a null address when it has none.
Status ScratchAlloc(ScratchFrame* mark, uint16_t n, void** out);
// Allocates one zeroed T (or count of them) under the mark; null when the
// pool answered kScratchNoRoom.
template <typename T>
T* ScratchNew(ScratchFrame* mark, uint32_t count = 1) {
    uint32_t bytes = static_cast<uint32_t>(sizeof(T)) * count;
    if (bytes > 0xFFFF) {
        if (mark->jump != nullptr) {
            ScratchJumpTo(mark->jump);
        }
        return nullptr;
    }
    void* p = nullptr;
    if (ScratchAlloc(mark, static_cast<uint16_t>(bytes), &p) != kOk) {
        return nullptr;
    }
    for (uint32_t i = 0; i < bytes; ++i) {
        static_cast<uint8_t*>(p)[i] = 0;
    }
    return static_cast<T*>(p);
}
// Frees everything taken since the mark (its frame too) and makes the chunk
// that was current when it was opened current again. Null does nothing.
Status ScratchRelease(ScratchFrame* mark);
// A new unlinked chunk of size bytes (rounded up to even, header included),
// halving the size while memory is short; null when no chunk larger than
// 1,024 bytes can be had.
ScratchChunk* ScratchChunkNew(uint32_t size);

// Test hook: handles larger than bytes are refused as if memory were short
// (0 turns it off).
void ScratchChunkLimitSet(uint32_t bytes);

// The pool's current chunk (tests and checks).
ScratchChunk* ScratchCurrentChunk();
// Number of chunks in the chain from the current one (tests).
int ScratchChunkCount();

// Releases a mark when it leaves scope.
class ScratchMarkGuard {
  public:
    explicit ScratchMarkGuard(ScratchFrame* mark) : mark_(mark) {}
    ~ScratchMarkGuard() { ScratchRelease(mark_); }
    ScratchMarkGuard(const ScratchMarkGuard&) = delete;
    ScratchMarkGuard& operator=(const ScratchMarkGuard&) = delete;
    ScratchFrame* get() const { return mark_; }

  private:
    ScratchFrame* mark_;
};

// Runs fn(); when an allocation under a mark carrying `jump` leaves for it,
// answers jump->code instead. Jumps aimed at other catch points pass on.
template <typename Fn>
Status ScratchCatch(ScratchJump* jump, Fn&& fn) {
    try {
        return fn();
    } catch (const ScratchAbandoned& e) {
        if (e.jump() != jump) {
            throw;
        }
        return jump->code;
    }
}

// The black runs of byte_count bytes of a row, read from row[first_column]
// on (row is the address of the row's byte column 0): two u16 per run, its first
// black pixel and the first pixel after it, counted from the row's start
// (first_column x 8 is the first pixel). A run reaching the last byte ends at
// (first_column + byte_count) x 8. out holds byte_count x 4 runs. Answers the
// number of runs (0 for a byte count below 1).
uint16_t RowToRuns(uint16_t* out, const uint8_t* row, uint16_t first_column, int16_t byte_count);

// 1 when both are ASCII letters (either case) that may follow each other in
// a word, else 0.
int LetterPairAllowed(uint8_t first, uint8_t second);

}  // namespace qel
