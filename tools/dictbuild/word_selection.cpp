/*
 * Picks the dictionary's words in two passes over a map keyed by the small-letter form. The first
 * pass admits spellings and merges their marks; the second drops possessives whose stem was
 * admitted. The passes must stay apart, because a stem may come later in the list than its
 * possessive. The sorted map also makes the result independent of the order of the lines.
 */
#include "tools/dictbuild/word_selection.h"

#include <map>
#include <set>

namespace scrivix {
namespace {

constexpr size_t kMaxWordChars = 39;
constexpr size_t kPossessiveMinStem = 3;

bool IsSmall(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// Small letters and apostrophes, with at most a capital first letter.
bool Admissible(const std::string& w) {
    if (w.empty() || w.size() > kMaxWordChars || !(IsSmall(w[0]) || IsCapital(w[0]))) {
        return false;
    }
    for (size_t i = 1; i < w.size(); ++i) {
        if (!IsSmall(w[i]) && w[i] != '\'') {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string w) {
    for (char& c : w) {
        if (IsCapital(c)) {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return w;
}

}  // namespace

std::vector<qel::DictWriterWord> SelectDictionaryWords(const std::vector<std::string>& all,
                                                       const std::vector<std::string>& common) {
    std::set<std::string> common_set(common.begin(), common.end());
    std::map<std::string, bool> chosen;  // small-letter form -> marked
    for (const std::string& w : all) {
        if (Admissible(w)) {
            // The mark is looked up by the spelling as listed, not by the small-letter key.
            chosen[Lower(w)] |= common_set.count(w) != 0;
        }
    }
    std::vector<qel::DictWriterWord> out;
    for (const auto& [word, marked] : chosen) {
        size_t n = word.size();
        // The length test also keeps n - 2 from wrapping on one-letter words.
        if (n >= kPossessiveMinStem + 2 && word.compare(n - 2, 2, "'s") == 0 &&
            chosen.count(word.substr(0, n - 2)) != 0) {
            continue;
        }
        out.push_back({word, marked});
    }
    return out;
}

}  // namespace scrivix
