/*
 * Turns a hand-written word list into three fixed-size byte tables and puts them, with a ready
 * segment table, into the database contents. Lines are first read and checked into three lists;
 * the tables are filled after the last line has passed, so a bad line leaves the caller's tables
 * as they were. Within a list the entries are grouped by a key letter and then packed into
 * zero-filled records whose field positions depend on the table.
 */
#include "section_b.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace trainer {
namespace {

// One accepted line before packing; rule and restore stay 0 for prefixes and groups, and min stays
// 0 for groups.
struct MorphEntry {
    std::string letters;
    char rule = 0;
    int min = 0;
    int restore = 0;
    char key = 0;  // the letter the entry is grouped by
};

constexpr size_t kPrefixEntries = 45, kPrefixBytes = 12;
constexpr size_t kSuffixEntries = 87, kSuffixBytes = 15;
constexpr size_t kGroupEntries = 99, kGroupBytes = 4;
// Letters fill at most bytes 0 to 10 of a prefix or suffix record, so the fields from byte 11 on
// are not overwritten.
constexpr size_t kLettersMax = 11;

// Rejects an empty string too, which lets the caller take the first or last letter without a
// further check.
bool Letters(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool MorphologyRead(const std::string& path, std::array<std::vector<uint8_t>, 3>* tables,
                    std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the morphology lists " + path;
        return false;
    }
    std::vector<MorphEntry> lists[3];
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string where = path + ":" + std::to_string(number) + ": ";
        std::istringstream ls(line);
        std::string kind;
        if (!(ls >> kind) || kind[0] == '#') {
            continue;
        }
        MorphEntry e;
        std::string extra;
        if (kind == "prefix") {
            // The read of extra has to fail: a leftover word makes the line an error instead of
            // being ignored.
            if (!(ls >> e.letters >> e.min) || (ls >> extra) || !Letters(e.letters, kLettersMax) ||
                e.min < 1 || e.min > static_cast<int>(e.letters.size())) {
                *error = where + "want: prefix LETTERS MIN (a-z, 1-11 letters, MIN 1 to their count)";
                return false;
            }
            e.key = e.letters[0];
            lists[0].push_back(e);
        } else if (kind == "suffix") {
            std::string rule;
            if (!(ls >> e.letters >> rule >> e.min >> e.restore) || (ls >> extra) ||
                !Letters(e.letters, kLettersMax) || rule.size() != 1 || rule[0] < '1' ||
                rule[0] > '5' || e.min < 1 || e.min > static_cast<int>(e.letters.size()) ||
                e.restore < 0 || e.restore > static_cast<int>(e.letters.size()) + 1) {
                *error = where +
                         "want: suffix LETTERS RULE MIN RESTORE (a-z, 1-11 letters, RULE 1-5, MIN 1 "
                         "to their count, RESTORE 0 to their count + 1)";
                return false;
            }
            e.rule = rule[0];
            // A rule-2 restore of the one matched letter would give the stem
            // back its length: the suffix rounds would not end.
            if (e.rule == '2' && e.restore == 1 && e.min == 1) {
                *error = where + "this suffix can apply without shortening the word";
                return false;
            }
            // Suffixes are grouped by their last letter, which comes first in the reversed
            // spelling they are stored in: "ing" goes under g.
            e.key = e.letters.back();
            lists[1].push_back(e);
        } else if (kind == "group") {
            if (!(ls >> e.letters) || (ls >> extra) || !Letters(e.letters, 3)) {
                *error = where + "want: group LETTERS (a-z, 1-3 letters)";
                return false;
            }
            e.key = e.letters[0];
            lists[2].push_back(e);
        } else {
            *error = where + "a line is prefix, suffix or group";
            return false;
        }
    }
    const size_t limits[3] = {kPrefixEntries, kSuffixEntries, kGroupEntries};
    const size_t widths[3] = {kPrefixBytes, kSuffixBytes, kGroupBytes};
    const char* names[3] = {"prefixes", "suffixes", "letter groups"};
    for (size_t t = 0; t < 3; ++t) {
        // Limits are checked table by table, so a suffix list that is too long fails after the
        // prefix table was replaced; the tables are complete when the answer is true.
        if (lists[t].size() > limits[t]) {
            *error = path + ": more than " + std::to_string(limits[t]) + " " + names[t];
            return false;
        }
        // Grouped by letter, the listed order kept within a letter.
        std::stable_sort(lists[t].begin(), lists[t].end(),
                         [](const MorphEntry& a, const MorphEntry& b) { return a.key < b.key; });
        std::vector<uint8_t>& out = (*tables)[t];
        // Unused records and the bytes after short letters stay 0; even a group of three letters
        // leaves its fourth byte 0.
        out.assign(limits[t] * widths[t], 0);
        for (size_t k = 0; k < lists[t].size(); ++k) {
            const MorphEntry& e = lists[t][k];
            uint8_t* r = out.data() + k * widths[t];
            if (t == 1) {
                // "ing" with rule 1 becomes g, n, i, with the character '1' and not the number 1
                // in byte 11; byte 12 stays 0.
                std::string back(e.letters.rbegin(), e.letters.rend());
                std::copy(back.begin(), back.end(), r);
                r[11] = static_cast<uint8_t>(e.rule);
                r[13] = static_cast<uint8_t>(e.min);
                r[14] = static_cast<uint8_t>(e.restore);
            } else {
                std::copy(e.letters.begin(), e.letters.end(), r);
                if (t == 0) {
                    r[11] = static_cast<uint8_t>(e.min);
                }
            }
        }
    }
    return true;
}

bool SectionBBuild(const std::string& source, const std::vector<uint8_t>& seg_table,
                   qel::VqdbContents* db, std::string* error) {
    // Copied as given before the lists are read, so it is set even when they fail.
    db->seg_table = seg_table;
    return MorphologyRead(source + "/data/morphology.txt", &db->morph_tables, error);
}

}  // namespace trainer
