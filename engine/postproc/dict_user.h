// The user dictionary: a client's file of extra words (a plain word list, or
// the length-prefixed "DICT...MM" form) kept in memory as a sorted list of
// WordCode strings with case bits, indexed by first letter.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/dict_format.h"
#include "postproc/proofer_state.h"

namespace qel {

// The entries together stay below 0x40000 bytes so that the last offset, kept
// in 4-byte units in a u16, and the u16 entry count stay in range.
constexpr uint32_t kUserDictMaxBytes = 0x40000 - 4;
constexpr uint32_t kUserDictReadChunk = 32768;
// Larger files are refused with kMemOutOfMemory: the entries could not hold
// their words anyway.
constexpr uint32_t kUserDictFileMax = 64u << 20;
constexpr size_t kUserTokenMaxChars = 79;

// Loads a file and keeps it as the user dictionary when at least one word was
// stored: answers 0, kDictUserSkipped, kDictUserFull or kDictUserFullSkipped;
// otherwise no user dictionary is left and the answer is 0 for an empty file
// and the load's code in every other case.
Status DictUserSet(uint16_t reserved, const char* path);
// Reads and stores the words of a file (the previous dictionary is released).
Status DictUserLoad(uint16_t reserved, const char* path);
// Stores one word: 0 (also for a duplicate), kDictUserSkipped for a text that
// is no word, kDictUserFull, or the memory manager's code.
Status DictUserAddWord(const char* text);
// 1 when the word is stored, ignoring case.
int DictUserLookup(const WordCode* word, ProoferState* state);
Status DictUserFree();

}  // namespace qel
