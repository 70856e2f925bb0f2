// The scratch pool's chunk chain, its marks, and the row helpers.
#include "analysis/scratch_pool.h"

#include "analysis/bit_tables.h"

namespace qel {
namespace {

ScratchChunk* g_current = nullptr;  // the engine's one current chunk
uint32_t g_chunk_limit = 0;         // test hook: larger handles are refused

constexpr uint32_t AlignUp(uint32_t n) {
    return (n + kScratchAlign - 1) / kScratchAlign * kScratchAlign;
}

// Carves n bytes (already aligned) from a chunk that holds them.
void* ChunkTake(ScratchChunk* c, uint32_t n) {
    void* p = c->free;
    c->free += n;
    c->bytes_left -= n;
    return p;
}

void ChunkFree(ScratchChunk* c) {
    MemHandleId id = c->handle;
    MemHandleUnlock(id);
    MemHandleFree(id);
}

// One locked handle of size bytes, or null.
void* HandleTake(uint32_t size, MemHandleId* id) {
    *id = 0;
    if (g_chunk_limit != 0 && size > g_chunk_limit) {
        return nullptr;
    }
    if (MemHandleAlloc(0, kMemDiscardable, size, id) != kOk || *id == 0) {
        return nullptr;
    }
    void* address = nullptr;
    Status st = MemHandleLock(*id, size, &address);
    if ((st != kOk && st != kMemDiscarded) || address == nullptr) {
        if (st == kMemDiscarded) {
            MemHandleUnlock(*id);
        }
        MemHandleFree(*id);
        *id = 0;
        return nullptr;
    }
    return address;
}

}  // namespace

void ScratchJumpTo(ScratchJump* jump) {
    throw ScratchAbandoned(jump);
}

ScratchChunk* ScratchChunkNew(uint32_t size) {
    size = (size + 1) & ~uint32_t{1};
    MemHandleId id = 0;
    void* address = nullptr;
    for (;;) {
        address = HandleTake(size, &id);
        if (address != nullptr) {
            break;
        }
        uint32_t half = (size / 2 + 1) & ~uint32_t{1};
        if (half <= kScratchChunkMinTry) {
            return nullptr;
        }
        size = half;
    }
    if (size <= kScratchChunkMinKeep) {
        MemHandleUnlock(id);
        MemHandleFree(id);
        return nullptr;
    }
    auto* c = static_cast<ScratchChunk*>(address);
    c->link = nullptr;
    c->handle = id;
    c->free = static_cast<uint8_t*>(address) + kScratchChunkHeader;
    c->bytes_left = size - kScratchChunkHeader;
    return c;
}

Status ScratchMark(ScratchJump* jump, ScratchFrame** out) {
    *out = nullptr;
    constexpr uint32_t kFrame = AlignUp(sizeof(ScratchFrame));
    ScratchChunk* old = g_current;
    ScratchChunk* chunk = old;
    if (chunk == nullptr || chunk->bytes_left < kFrame) {
        chunk = ScratchChunkNew(kScratchChunkSize);
        if (chunk == nullptr) {
            return kScratchNoChunk;
        }
        chunk->link = old;
    }
    uint8_t* saved = old != nullptr ? old->free : nullptr;
    auto* frame = static_cast<ScratchFrame*>(ChunkTake(chunk, kFrame));
    frame->chunk = chunk;
    frame->prev_chunk = old;
    frame->saved_free = saved;
    frame->jump = jump;
    g_current = chunk;
    *out = frame;
    return kOk;
}

Status ScratchAlloc(ScratchFrame* mark, uint16_t n, void** out) {
    *out = nullptr;
    uint32_t need = AlignUp(n == 0 ? 1 : n);
    for (ScratchChunk* c = mark->chunk; c != nullptr; c = c->link) {
        if (c->bytes_left >= need) {
            *out = ChunkTake(c, need);
            return kOk;
        }
    }
    uint32_t size = need + kScratchChunkHeader;
    if (size < kScratchChunkSize) {
        size = kScratchChunkSize;
    }
    ScratchChunk* c = ScratchChunkNew(size);
    // A chunk made smaller for lack of memory serves only what it holds.
    if (c != nullptr && c->bytes_left < need) {
        ChunkFree(c);
        c = nullptr;
    }
    if (c == nullptr) {
        if (mark->jump != nullptr) {
            ScratchJumpTo(mark->jump);
        }
        return kScratchNoRoom;
    }
    c->link = mark->chunk;
    mark->chunk = c;
    g_current = c;
    *out = ChunkTake(c, need);
    return kOk;
}

Status ScratchRelease(ScratchFrame* mark) {
    if (mark == nullptr) {
        return kOk;
    }
    ScratchChunk* prev = mark->prev_chunk;
    uint8_t* saved = mark->saved_free;
    ScratchChunk* c = mark->chunk;
    while (c != nullptr && c != prev) {
        ScratchChunk* link = c->link;
        ChunkFree(c);  // the frame may live here: nothing of it is read after
        c = link;
    }
    if (prev != nullptr) {
        prev->bytes_left += static_cast<uint32_t>(prev->free - saved);
        prev->free = saved;
    }
    g_current = prev;
    return kOk;
}

void ScratchChunkLimitSet(uint32_t bytes) {
    g_chunk_limit = bytes;
}

ScratchChunk* ScratchCurrentChunk() {
    return g_current;
}

int ScratchChunkCount() {
    int n = 0;
    for (const ScratchChunk* c = g_current; c != nullptr; c = c->link) {
        ++n;
    }
    return n;
}

uint16_t RowToRuns(uint16_t* out, const uint8_t* row, uint16_t first_column, int16_t byte_count) {
    if (byte_count < 1) {
        return 0;
    }
    return LayoutRowToRuns(out, row + first_column, first_column, static_cast<uint16_t>(byte_count));
}

namespace {

// Rows a..z: the second letters a pair may not have.
constexpr const char* kForbiddenSecond[26] = {
    "aoq",                    // a
    "bcdfghjkmnpqtuvwz",      // b
    "bdfgjmnpqvwxz",          // c
    "bcfhjknpqtwxz",          // d
    "jz",                     // e
    "bcdghjkmnpqsvwxyz",      // f
    "bcdfjkmpqvwxyz",         // g
    "bcdfghjklmpqvwxz",       // h
    "hjquwy",                 // i
    "bcdfghijklmnpqrstvwxyz", // j: all but a e o u
    "bcdfghjklmopqrtuvwxyz",  // k
    "bchjnqwxz",              // l
    "cdfghjklnqrtvwxz",       // m
    "bhjpqrwxz",              // n
    "jqxz",                   // o
    "bcdfgjknqvwxyz",         // p
    "abcdefghijklmnopqrstvwxyz",  // q: all but u
    "hjqwxz",                 // r
    "bfgjnqvxz",              // s
    "bdfgjkpqvxz",            // t
    "hjkoquvwxyz",            // u
    "bcdfghjklmnpqrstuvwxyz", // v: all but a e i o
    "bcdfgjklmpqtuvwxyz",     // w
    "bdfghjklmnoqrsuvwxyz",   // x
    "bcdfghjklnqtuvwxyz",     // y
    "bcdfghjklmnopqrstuvwxyz",  // z: all but a e i
};

struct PairTable {
    uint16_t words[26][2];
};

// Bit 15 of the first word is second letter a, bit 0 p; bit 15 of the
// second word is q, bit 6 z.
constexpr PairTable MakePairTable() {
    PairTable t{};
    for (int f = 0; f < 26; ++f) {
        uint32_t bits = 0xFFFFFFC0u;  // 26 letters allowed, low 6 bits unused
        for (const char* s = kForbiddenSecond[f]; *s != 0; ++s) {
            bits &= ~(0x80000000u >> (*s - 'a'));
        }
        t.words[f][0] = static_cast<uint16_t>(bits >> 16);
        t.words[f][1] = static_cast<uint16_t>(bits & 0xFFFF);
    }
    return t;
}

constexpr PairTable kLetterPairTable = MakePairTable();

int LetterIndex(uint8_t c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    return -1;
}

}  // namespace

int LetterPairAllowed(uint8_t first, uint8_t second) {
    int f = LetterIndex(first);
    int s = LetterIndex(second);
    if (f < 0 || s < 0) {
        return 0;
    }
    uint16_t word = kLetterPairTable.words[f][s / 16];
    return (word >> (15 - s % 16)) & 1;
}

}  // namespace qel
