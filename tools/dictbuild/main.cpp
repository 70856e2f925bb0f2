// dictbuild: writes the main dictionary dict/general.us from Debian's word
// lists, deterministically (same lists, same bytes).
//
// Which words go in:
// - Only plain ASCII words of letters and apostrophes: the dictionary's
//   alphabet has no accented letters, so "café" could never be looked up.
// - Words in small letters, and capitalised names (first letter capital, the
//   rest small): lookups ignore case, and names are common on printed pages.
//   Words with capitals further in ("McCoy", "AOL") are left out: their case
//   cannot be checked and as letter strings they mostly look like noise.
// - A possessive "x's" is left out when "x" has three letters or more and is in:
//   the lookup already finds it by dropping "'s" (it does so only from that
//   length on), so storing it would only cost space.
// - Words of 40 characters or more are never looked up and are left out.
// What the word mark means: the word is in the small list (wamerican-small,
// the common words). The correction search trusts a marked word as readily as
// a user's word, so marking only common words keeps it from settling early on
// a rare word that merely resembles the reading.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "postproc/dict_writer.h"
#include "tools/dictbuild/word_selection.h"

namespace {

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines->push_back(line);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: dictbuild WORD_LIST COMMON_WORD_LIST OUTPUT\n";
        return 2;
    }
    std::vector<std::string> all;
    std::vector<std::string> common;
    if (!ReadLines(argv[1], &all) || !ReadLines(argv[2], &common)) {
        std::cerr << "dictbuild: cannot read the word lists\n";
        return 1;
    }
    std::vector<qel::DictWriterWord> words = scrivix::SelectDictionaryWords(all, common);
    std::vector<uint8_t> bytes;
    qel::DictWriterStats stats;
    std::string error;
    if (!qel::DictWrite(words, &bytes, &stats, &error)) {
        std::cerr << "dictbuild: " << error << "\n";
        return 1;
    }
    if (!WriteFileAtomically(argv[3], bytes)) {
        std::cerr << "dictbuild: cannot write " << argv[3] << "\n";
        return 1;
    }
    size_t largest = 0;
    for (size_t s : stats.section_bytes) {
        largest = std::max(largest, s);
    }
    std::cout << "dictbuild: " << stats.words << " words (+" << stats.single_letters
              << " single letters), " << stats.file_bytes << " bytes, largest section " << largest
              << " of 65535, largest child offset " << stats.largest_child_offset << " of 4095\n";
    return 0;
}
