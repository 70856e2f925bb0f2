// The main dictionary dict/general.us: loading at engine start, freeing at
// engine end, and the word lookups the engine asks (text words, recognized
// words' codes, one word in one dictionary). Every offset read from a section
// is checked against the section, so a damaged file answers "not found".
#pragma once

#include <cstdint>
#include <span>

#include "analysis/dict_lookup_entry.h"
#include "foundation/mem_status.h"
#include "postproc/proofer_state.h"
#include "postproc/word_code.h"

namespace qel {

// Answers 0, kDictBadFile for a file that fails its checks, kDictPathTooLong,
// or the memory manager's or file layer's code (everything released).
Status DictMainLoad(uint32_t reserved, const char* path);
void DictMainFree();

// 1 when the word (codes after its first letter, NUL-terminated) is in the
// section; *marked tells whether that word carries the word mark.
int DictTrieLookup(std::span<const uint8_t> section, const WordCode* rest, bool* marked);

// One word in one main dictionary, with the shortened retries; *found 0 or 1.
// Answers 0 or the file layer's code of a failed section re-read.
Status DictSectionLookup(const WordCode* word, DictDescriptor* dict, uint32_t* found);
// The same, also telling whether the word that was found carries the mark.
Status DictSectionLookupMarked(const WordCode* word, DictDescriptor* dict, uint32_t* found,
                               bool* marked);

// Locks section k (a-z as 0-25) of a main dictionary, reading it again from
// the file when its contents were dropped. Answers 0 with the section's bytes,
// kDictSectionUnavailable when it cannot be had (nothing to unlock), or the
// file layer's status of a failed re-read.
Status DictSectionLock(DictDescriptor* dict, size_t k, std::span<const uint8_t>* section);
void DictSectionUnlock(DictDescriptor* dict, size_t k);
// Size of the trie node at an offset of a section, 0 when it does not fit.
size_t DictTrieNodeSize(std::span<const uint8_t> section, size_t at);

// DictWordLookupText, whether a text word is known to the user or the main
// dictionaries, is declared with word spacing, which asks it from below.
// Whether the character codes of a recognized word are known to the main
// dictionaries (the user dictionary is not asked).
Status DictWordLookupCodes(std::span<const uint8_t> codes, uint32_t* found);
// The same, also telling whether the word found is a common word (it carries
// the word mark: the builder marks the words of its common-word list).
Status DictWordLookupCodesMarked(std::span<const uint8_t> codes, uint32_t* found, bool* marked);

}  // namespace qel
