// ProoferState: the engine's one dictionary state, the loaded main dictionary
// (one DictDescriptor) and the user dictionary's sorted entries, shared by
// the loaders, the lookups and post-processing.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"
#include "postproc/dict_format.h"
#include "postproc/word_code.h"

namespace qel {

// Flags of ProoferState.
constexpr uint16_t kProoferMainLoaded = 1;
constexpr uint16_t kProoferUserLoaded = 2;
constexpr uint16_t kProoferUserChanged = 4;

// Paths longer than this (NUL included) are refused, never cut.
constexpr size_t kDictPathBytes = 160;
constexpr size_t kUserDictBuckets = 32;

struct DictDescriptor {
    MemHeapId heap;          // handle heap of the dictionary
    MemHeapId section_heap;  // the same heap while the sections are loaded; 0 otherwise
    MemHandleId own_handle;
    MemHandleId sections[kDictSectionCount];
    uint32_t offsets[kDictSectionCount];
    uint16_t sizes[kDictSectionCount];
    uint8_t reload;
    uint8_t sections_loaded;
    char path[kDictPathBytes];
    DictDescriptor* next;
};

struct ProoferState {
    uint16_t flags;
    uint16_t main_count;
    DictDescriptor* first;
    // User dictionary: sorted WordCode strings padded to 4 bytes, and an index
    // of count + 1 offsets in units of 4 bytes.
    uint16_t user_count;
    uint32_t user_bytes;
    MemHandleId user_entries_handle;
    uint8_t* user_entries;  // while locked
    MemHandleId user_index_handle;
    uint16_t* user_index;  // while locked
    uint16_t bounds[kUserDictBuckets];
    uint32_t user_capacity;        // bytes the entry block holds
    uint32_t user_index_capacity;  // offsets the index holds
};

ProoferState* ProoferStateGet();

}  // namespace qel
