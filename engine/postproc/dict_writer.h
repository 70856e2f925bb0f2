// Writes a main dictionary file in the layout of dict_format.h from a list of
// words with their word marks. Shared by the dictionary builder and the tests,
// so that the file and the engine's reader never drift apart. Every format
// limit is checked while writing; a list that breaks one is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct DictWriterWord {
    std::string text;  // small letters and "&", "'", "-", "."; the first a letter
    bool marked = false;
};

struct DictWriterStats {
    size_t words = 0;           // words stored (two codes and longer)
    size_t single_letters = 0;  // one-code words: always found, not stored
    size_t file_bytes = 0;
    size_t section_bytes[26] = {};
    size_t largest_child_offset = 0;
    size_t branch_nodes = 0;
    size_t tail_nodes = 0;
};

// Answers true and the file bytes; false with a message when a word is not
// encodable or a limit (section size, child offset, total size) is broken.
// Duplicates are merged (marked when any copy is marked).
bool DictWrite(const std::vector<DictWriterWord>& words, std::vector<uint8_t>* out,
               DictWriterStats* stats, std::string* error);

}  // namespace qel
