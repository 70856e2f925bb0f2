// The touching-character segmenter's memory and its one state record.
//
// Ten pools, each one memory block used from both ends: the front side
// allocates upward, the back side downward, both from one count of free
// bytes. Each side belongs to one glyph's SegState; a side is named by its id
// (pool index x 2, + 1 for the back). Every allocation is aligned for any
// record. A shortage does not return: it throws SegAbandoned to the side's
// recovery point, which the segmenter's driver catches; the explicit
// bail-outs of the segmenter's steps leave the same way (SegAbandon).
//
// The segmenter's process-wide values (the job, the working copies of the
// current state, the free lists, the recovery point, the pools) live in one
// SegmenterState reached through SegmenterGet().
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "analysis/scratch_pool.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_status.h"
#include "passes/seg_records.h"

namespace qel {

// No pool side could be had (all ten in use, or no 5,120-byte block).
constexpr Status kSegPoolUnavailable = 0x1202;

constexpr int kSegPoolCount = 10;
constexpr uint16_t kSegNoSide = 0xFFFF;
constexpr uint32_t kSegPoolRequest = 65000;  // the first size asked for
constexpr uint32_t kSegPoolStep = 5120;      // asked for less by this much after a failure
constexpr uint32_t kSegPoolMinimum = 5120;   // the least a pool is made with; also the least
                                             // free room for a second side to be taken
constexpr uint16_t kSegPoolFlags = kMemDiscardable;
// Every pool address and amount is a multiple of this.
constexpr size_t kSegAlign = alignof(std::max_align_t);

// A recovery point of the segmenter. The driver owns one per call.
struct SegJump {
    int value;  // what the last jump carried (-1 for a shortage and the bail-outs)
};

// The segmenter's long jump: thrown by a pool shortage and by the explicit
// bail-outs, caught at the driver's recovery point. Never leaves the
// segmenter.
class SegAbandoned : public std::exception {
  public:
    SegAbandoned(SegJump* jump, int value) : jump_(jump), value_(value) {}
    const char* what() const noexcept override { return "segmentation abandoned"; }
    SegJump* jump() const { return jump_; }
    int value() const { return value_; }

  private:
    SegJump* jump_;
    int value_;
};

struct SegPool {
    MemSlot block;             // 0 = not created
    MemHandleId state_handle;  // the locked state block
    SegState* states;          // [0] front owner's, [1] back owner's
    uint8_t* base;
    uint32_t size;
    uint32_t free;
    uint8_t* front;  // next free byte of the front side; null = no owner
    uint8_t* back;   // first byte the back side took; null = no owner
    SegJump* front_jump;
    SegJump* back_jump;
};

// What the segmenter has done since the counts were last cleared.
struct SegCounts {
    uint64_t calls;                 // TouchingGlyphSegment calls
    uint64_t refused;               // of them answered at once (glyph not usable, the
                                    // segmenter in a call, no pool side for the
                                    // run-together path)
    uint64_t classifications;       // pieces classified
    uint32_t call_classifications;  // pieces classified by the call in work
    uint32_t call_classifications_max;  // the most of one call
    // The run-together path (seg_run_together.h).
    uint64_t run_together_calls;  // words it was asked to cut
    uint64_t run_together_tried;  // glyphs it tried to cut
    uint64_t run_together_cut;    // glyphs it cut into letters
};

// The segmenter's one state record.
struct SegmenterState {
    WordJob* job;       // the word in work, for the length of one call
    uint16_t degraded;  // the context's degraded-quality flag, copied per call
    SegJump* jump;      // the recovery point of the call in work, null outside
    SegState* state;    // the state in work, null outside a call
    // Working copies of the state in work.
    uint16_t side;
    uint16_t height;
    uint16_t mode;
    uint16_t* width_model;
    SegBoundary* boundaries;     // the current boundary list
    SegBoundary* boundary_free;  // free boundary records
    SegPiece* piece_free;        // free piece records
    // Set when the segmenter opens.
    uint16_t font_set_count;
    uint16_t serial;  // next state's serial number
    SegPool pools[kSegPoolCount];
    // The first size a pool is asked for; 0 means kSegPoolRequest. Lower
    // values (down to kSegPoolMinimum) let tests run on small pools.
    uint32_t pool_request;
    // Counts for measuring tools; the segmenter never reads them.
    SegCounts counts;
};

// The one record. (One line to change when the recognition context carries it.)
SegmenterState& SegmenterGet();

// Leaves for the recovery point of the call in work (value -1).
[[noreturn]] void SegAbandon();

// ---- Pools ------------------------------------------------------------

// Marks all ten pools as not created (nothing is freed).
void SegPoolsReset();
// Creates pool `index`: a state block for two SegStates and the largest
// memory block from 65,000 down to 5,120 bytes in steps of 5,120. Answers 0,
// or kSegPoolUnavailable with nothing held.
Status SegPoolCreate(int index);
// Takes a free pool side for a new glyph state (zeroed, its side set):
// answers 0, or kSegPoolUnavailable with *side = kSegNoSide, *state = null.
// `jump` is where a shortage of the side throws to.
Status SegPoolSideOpen(SegJump* jump, uint16_t* side, SegState** state);
// n bytes (rounded up to kSegAlign) from the side; throws on shortage.
void* SegPoolAlloc(uint16_t side, uint32_t n);
// Front side: checks that n bytes are free and answers the cursor without
// moving it (fix the amount with SegPoolTake or SegPoolCursorSet). Back side:
// allocates like SegPoolAlloc. Throws on shortage.
void* SegPoolReserve(uint16_t side, uint32_t n);
// Front side: takes n bytes at the cursor (made after SegPoolReserve; throws
// when more than is free). Back side: nothing, answers null.
void* SegPoolTake(uint16_t side, uint32_t n);
uint8_t* SegPoolCursorGet(uint16_t side);
// Moves the side's cursor (back to a value SegPoolCursorGet answered) and
// corrects the free count by the difference.
void SegPoolCursorSet(uint16_t side, uint8_t* cursor);
// True when fewer than n (aligned) bytes are free.
bool SegPoolShort(uint16_t side, uint32_t n);
// Gives the side back; a pool other than pool 0 whose other side has no
// owner is destroyed. Always 0.
Status SegPoolRelease(uint16_t side);
// Destroys every pool that exists (the end of the word pass).
void SegPoolsFree();
// Gives a glyph state's side back (null does nothing).
void SegStateRelease(SegState* state);

// Allocates count zeroed T from the side.
template <typename T>
T* SegPoolNew(uint16_t side, uint32_t count = 1) {
    uint64_t bytes = uint64_t{sizeof(T)} * count;
    if (bytes > UINT32_MAX) {
        SegAbandon();
    }
    auto* p = static_cast<uint8_t*>(SegPoolAlloc(side, static_cast<uint32_t>(bytes)));
    for (uint64_t i = 0; i < bytes; ++i) {
        p[i] = 0;
    }
    return reinterpret_cast<T*>(p);
}

// ---- Working copies -----------------------------------------------------

// Makes `state` the state in work: copies its side, height, mode, width model
// and free lists into the segmenter record.
void SegWorkBegin(SegState* state);
// Writes the free lists back into the state in work and clears the copies.
void SegWorkEnd();

// Holds a state in work for one call; writes the free lists back however the
// call ends.
class SegWorkGuard {
  public:
    explicit SegWorkGuard(SegState* state) { SegWorkBegin(state); }
    ~SegWorkGuard() { SegWorkEnd(); }
    SegWorkGuard(const SegWorkGuard&) = delete;
    SegWorkGuard& operator=(const SegWorkGuard&) = delete;
};

// Makes `jump` the recovery point for the length of a scope and puts the one
// before back afterwards.
class SegJumpScope {
  public:
    explicit SegJumpScope(SegJump* jump) : saved_(SegmenterGet().jump) {
        SegmenterGet().jump = jump;
    }
    ~SegJumpScope() { SegmenterGet().jump = saved_; }
    SegJumpScope(const SegJumpScope&) = delete;
    SegJumpScope& operator=(const SegJumpScope&) = delete;

  private:
    SegJump* saved_;
};

// Puts a pool side's cursor back when a scope ends (trial memory).
class SegCursorGuard {
  public:
    explicit SegCursorGuard(uint16_t side) : side_(side), cursor_(SegPoolCursorGet(side)) {}
    ~SegCursorGuard() { SegPoolCursorSet(side_, cursor_); }
    SegCursorGuard(const SegCursorGuard&) = delete;
    SegCursorGuard& operator=(const SegCursorGuard&) = delete;

  private:
    uint16_t side_;
    uint8_t* cursor_;
};

// Frees a memory block (unlocking it first when locked) unless released.
class MemBlockGuard {
  public:
    MemBlockGuard() = default;
    ~MemBlockGuard();
    MemBlockGuard(const MemBlockGuard&) = delete;
    MemBlockGuard& operator=(const MemBlockGuard&) = delete;
    void Set(MemSlot slot, bool locked) { slot_ = slot, locked_ = locked; }
    MemSlot Release() {
        MemSlot s = slot_;
        slot_ = 0;
        return s;
    }

  private:
    MemSlot slot_ = 0;
    bool locked_ = false;
};

// Frees a movable handle (unlocking it first when locked) unless released.
class MemHandleGuard {
  public:
    MemHandleGuard() = default;
    ~MemHandleGuard();
    MemHandleGuard(const MemHandleGuard&) = delete;
    MemHandleGuard& operator=(const MemHandleGuard&) = delete;
    void Set(MemHandleId id, bool locked) { id_ = id, locked_ = locked; }
    MemHandleId Release() {
        MemHandleId h = id_;
        id_ = 0;
        return h;
    }

  private:
    MemHandleId id_ = 0;
    bool locked_ = false;
};

}  // namespace qel
