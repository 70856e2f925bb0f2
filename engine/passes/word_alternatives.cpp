/*
 * Settles the doubtful letters of a recognized word by looking for word structure: prefixes,
 * suffixes, doubled letters and letter groups. Loading decodes the tables once and publishes one
 * record that the rest of the code shares. A run writes the word's codes and alternates into that
 * record, tries combinations of alternates in rank order and lets the first one that shows
 * structure decide. The answer comes back in the same record, one code and one mark byte per
 * position, so it must be read before the next run overwrites it. Without loaded tables a run
 * returns false.
 */
#include "passes/word_alternatives.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_format.h"

namespace qel {
namespace {

// Null until a load has fully succeeded and null again after the free; loading, freeing and
// running all test it to learn whether tables exist. The buffers behind it serve one word at a
// time.
WordAltRecord* g_record = nullptr;
MemHandleId g_record_handle = 0;

// Look-alike codes the word's letters may stand for.
constexpr uint8_t kAmbigLI1 = 191;  // l or I
// 192 and 194 settle to one letter in SettleLookalike, while 191, 193 and 197 open into two
// alternates in ExpandLookalikes.
constexpr uint8_t kAmbigI = 192;
constexpr uint8_t kAmbigLI2 = 193;  // l or I
constexpr uint8_t kAmbigL = 194;
constexpr uint8_t kAmbigFiFl = 197;  // fi or fl ligature
constexpr uint8_t kRoundFirst = 217;
constexpr uint8_t kRoundLast = 220;

// Room the word's byte form keeps for a look-alike turned into a group of two
// (207, two codes, 0).
constexpr int kGroupGrowLimit = 253;
constexpr int kMaxLigaturesSpelled = 8;

constexpr uint8_t kHyphen = '-';
constexpr uint8_t kDoubles[][2] = {{'s', 's'}, {'e', 'e'}, {'f', 'f'}, {'m', 'm'}, {'o', 'o'}};

bool IsLowerAz(uint8_t c) {
    return c >= 'a' && c <= 'z';
}

bool IsLigature(uint8_t c) {
    return c >= kCodeLigatureFi && c <= kCodeLigatureFfl;
}

// strchr also finds a string's closing 0, so a code of 0 is ruled out first; otherwise it would
// count as a mark.
bool LeadingMark(uint8_t c) {
    return c != 0 && std::strchr("'`,;:?!([{", c) != nullptr;
}

bool TrailingMark(uint8_t c) {
    return c != 0 && std::strchr(".,;:?!)]}-", c) != nullptr;
}

// --- Decoding ---

// One table's layout; the tables' format is checked by VqdbMorphologyTablesOk
// before anything is decoded.
struct TableShape {
    size_t entries;
    size_t width;
    size_t letters;  // letters an entry holds at most
};

constexpr TableShape kShapes[3] = {
    {kMorphPrefixEntries, kMorphPrefixBytes, kMorphLettersMax},
    {kMorphSuffixEntries, kMorphSuffixBytes, kMorphLettersMax},
    {kMorphGroupEntries, kMorphGroupBytes, kMorphGroupLettersMax},
};

// An entry of a checked table; an unused entry decodes to length 0.
MorphEntry DecodeEntry(size_t table, const uint8_t* r) {
    MorphEntry e{};
    size_t len = 0;
    while (len < kShapes[table].letters && r[len] != 0) {
        e.letters[len] = r[len];
        ++len;
    }
    e.length = static_cast<uint8_t>(len);
    // Group entries carry no minimum because LetterGroupsMark compares them letter by letter to
    // their end; a prefix or suffix may match on its first `minimum` letters alone.
    if (table == 0) {
        e.minimum = r[kMorphPrefixMinAt];
    } else if (table == 1) {
        e.rule = r[kMorphSuffixRuleAt];
        e.minimum = r[kMorphSuffixMinAt];
        e.restore = r[kMorphSuffixRestoreAt];
    }
    return e;
}

// Relies on entries standing in ascending order of first letter, with unused ones at the end: the
// walk stops at an entry of length 0 and never passes it. A letter without entries gets the
// address where the next letter's list starts, which LetterList turns into an empty range.
void IndexTable(const MorphEntry* entries, size_t count, MorphIndex* index) {
    index->end = entries + count;
    const MorphEntry* p = entries;
    for (size_t k = 0; k < kMorphLetters; ++k) {
        index->list[k] = p;
        uint8_t letter = static_cast<uint8_t>('a' + k);
        while (p < index->end && p->length != 0 && p->letters[0] == letter) {
            ++p;
        }
    }
}

// The entries of letter c's list: [first, last).
struct ListRange {
    const MorphEntry* first;
    const MorphEntry* last;
};

// The index holds only where a list begins, so its end is found here by the change of first
// letter. Codes other than 'a' to 'z' get an empty range, which is why callers hand in lower case.
ListRange LetterList(const MorphIndex* index, uint8_t c) {
    if (index == nullptr || !IsLowerAz(c)) {
        return {nullptr, nullptr};
    }
    const MorphEntry* first = index->list[c - 'a'];
    const MorphEntry* last = first;
    while (last != nullptr && last < index->end && last->length != 0 && last->letters[0] == c) {
        ++last;
    }
    return {first, last};
}

// Both ends are inclusive and are cut to the word and the mark buffer, so callers may pass a range
// that runs past the word. Bits are added to those already set; clearing is left to the caller.
void MarkRange(uint8_t* marks, int from, int to, int length, uint8_t bit) {
    from = std::max(from, 0);
    to = std::min(to, std::min(length, int{kWordAltBytes}) - 1);
    for (int i = from; i <= to; ++i) {
        marks[i] |= bit;
    }
}

// --- The word under test, one position per glyph ---

struct Position {
    uint8_t code;  // 207 for a group
    bool group;
    uint8_t count;  // alternates of a group
    uint8_t alts[kWordAltMaxAlternates];
};

struct Word {
    Position pos[kWordAltBytes];
    int n = 0;
    int bytes = 0;  // length of the byte form
};

// A group costs its 207, its alternates and the closing 0.
int ByteSize(const Position& p) {
    return p.group ? p.count + 2 : 1;
}

bool LetterOrLigature(uint8_t c) {
    return CodeIsLetter(c) || IsLigature(c);
}

// Reads the byte form; a group's alternates end at its 0 byte, after the
// eighth alternate or at the word's end.
void Parse(const uint8_t* codes, int length, Word* w) {
    w->n = 0;
    int i = 0;
    while (i < length && w->n < kWordAltBytes) {
        Position& p = w->pos[w->n++];
        p = Position{};
        p.code = codes[i++];
        if (p.code != kCodeSeeAlternates) {
            continue;
        }
        while (i < length && codes[i] != 0 && p.count < kWordAltMaxAlternates) {
            p.alts[p.count++] = codes[i++];
        }
        if (i < length && codes[i] == 0) {
            ++i;
        }
        // A 207 without alternates stays a plain position: it is never opened into candidates and
        // comes out as 207 again.
        p.group = p.count > 0;
    }
}

// A group of letters keeps its letters and ligatures, without a repeat of
// the one before it (case ignored); a group down to one code becomes it.
void ReduceGroups(Word* w) {
    for (int k = 0; k < w->n; ++k) {
        Position& p = w->pos[k];
        if (!p.group) {
            continue;
        }
        if (std::none_of(p.alts, p.alts + p.count, LetterOrLigature)) {
            // With no letter among the alternates the word's structure can say nothing, so the
            // best ranked one stands.
            p = Position{p.alts[0], false, 0, {}};
            continue;
        }
        // Kept alternates are packed to the front in rank order. 's', '5', 'S', 'f' becomes 's',
        // 'f': the digit goes, and 'S' repeats the 's' kept just before it. With 'f' between them,
        // both 's' and 'S' would stay.
        uint8_t kept = 0;
        for (uint8_t a = 0; a < p.count; ++a) {
            uint8_t c = p.alts[a];
            if (!LetterOrLigature(c) ||
                (kept > 0 && CodeToLower(p.alts[kept - 1]) == CodeToLower(c))) {
                continue;
            }
            p.alts[kept++] = c;
        }
        p.count = kept;
        if (kept == 1) {
            p = Position{p.alts[0], false, 0, {}};
        }
    }
}

void ExpandLookalikes(Word* w) {
    w->bytes = 0;
    for (int k = 0; k < w->n; ++k) {
        w->bytes += ByteSize(w->pos[k]);
    }
    for (int k = 0; k < w->n; ++k) {
        Position& p = w->pos[k];
        // One byte grows to four, hence the 3 added below: a form of 252 bytes may still grow to
        // 255, one of 253 may not. Look-alikes past the limit keep their single code.
        if (p.group || w->bytes >= kGroupGrowLimit) {
            continue;
        }
        if (p.code == kAmbigLI1 || p.code == kAmbigLI2) {
            p = Position{kCodeSeeAlternates, true, 2, {'l', 'I'}};
        } else if (p.code == kAmbigFiFl) {
            p = Position{kCodeSeeAlternates, true, 2, {kCodeLigatureFi, kCodeLigatureFl}};
        } else {
            continue;
        }
        w->bytes += 3;
    }
}

// The settled letter is lower case and goes into the result as well as the working copy, whether
// or not any structure is found.
uint8_t SettleLookalike(uint8_t c) {
    if (c >= kRoundFirst && c <= kRoundLast) {
        return 'o';
    }
    if (c == kAmbigI) {
        return 'i';
    }
    if (c == kAmbigL) {
        return 'l';
    }
    return c;
}

struct Group {
    int pos;
    uint8_t count;
    uint8_t current;
    uint8_t alts[kWordAltMaxAlternates];
};

// The candidate spelled out: ligatures as two letters, with the place of
// every position in it.
struct Spelled {
    uint8_t codes[kWordAltBytes];
    int n = 0;
    int at[kWordAltBytes];
    bool ligature[kWordAltBytes];
};

// The morphology tests work on letters, so a ligature must be opened for them. The positions 'o',
// 'f', fi, 'c', 'e' spell "office", with at = 0, 1, 2, 4, 5. Ligature codes other than the three
// tested here stay one code, as do those past the limit of eight.
void SpellOut(const uint8_t* cand, int n, Spelled* s) {
    s->n = 0;
    int spelled = 0;
    for (int p = 0; p < n; ++p) {
        uint8_t c = cand[p];
        s->at[p] = s->n;
        s->ligature[p] = false;
        uint8_t second = 0;
        if (c == kCodeLigatureFi) {
            second = 'i';
        } else if (c == kCodeLigatureFl) {
            second = 'l';
        } else if (c == kCodeLigatureFf) {
            second = 'f';
        }
        // The spelled word stays within the buffer: n - p - 1 codes follow.
        if (second != 0 && spelled < kMaxLigaturesSpelled &&
            s->n + 2 + (n - p - 1) <= kWordAltBytes) {
            s->codes[s->n++] = 'f';
            s->codes[s->n++] = second;
            s->ligature[p] = true;
            ++spelled;
        } else {
            s->codes[s->n++] = c;
        }
    }
}

// This round's marks, set on the spelled candidate, back on the positions:
// a spelled ligature keeps a mark only when both of its letters were marked.
void FoldMarks(const Spelled& s, const uint8_t* round, int n, uint8_t* acc) {
    // In the "office" example position 2 reads marks 2 and 3, and position 3 ('c') reads mark 4.
    for (int p = 0; p < n; ++p) {
        int at = s.at[p];
        uint8_t m = round[at];
        if (s.ligature[p]) {
            m = (round[at] != 0 && round[at + 1] != 0)
                    ? static_cast<uint8_t>(round[at] | round[at + 1])
                    : 0;
        }
        acc[p] |= m;
    }
}

// A run of marked positions keeps its marks only when its codes are all
// as in the working copy (lower case) or all differ from it (capitals).
void FilterMarkRuns(const uint8_t* result, const uint8_t* work, int n, uint8_t* marks) {
    // Position 0 is left out, so the capital that opens a word does not break up the run behind
    // it.
    int p = 1;
    while (p < n) {
        if (marks[p] == 0) {
            ++p;
            continue;
        }
        int end = p;
        bool all_equal = true;
        bool all_differ = true;
        while (end < n && marks[end] != 0) {
            bool eq = result[end] == work[end];
            all_equal = all_equal && eq;
            all_differ = all_differ && !eq;
            ++end;
        }
        // Marks over "ing" or "ING" stay, those over "Ing" inside a word go. Only the marks are
        // cleared; a code already chosen for such a position is kept.
        if (!all_equal && !all_differ) {
            std::fill(marks + p, marks + end, uint8_t{0});
        }
        p = end;
    }
}

}  // namespace

// The raw bytes are the prefix, suffix and group tables back to back, in the order of kShapes.
// Size and format are checked before any entry is decoded, so a refused input leaves the output
// untouched.
Status MorphologyTablesDecode(std::span<const uint8_t> raw, WordAltTables* tables) {
    if (raw.size() != kMorphTablesBytes || tables == nullptr) {
        return kVqdbBadFile;
    }
    if (!VqdbMorphologyTablesOk(raw)) {
        return kVqdbBadFile;
    }
    MorphEntry* outs[3] = {tables->prefixes, tables->suffixes, tables->groups};
    const uint8_t* table = raw.data();
    for (size_t t = 0; t < 3; ++t) {
        for (size_t k = 0; k < kShapes[t].entries; ++k) {
            outs[t][k] = DecodeEntry(t, table + k * kShapes[t].width);
        }
        table += kMorphTableBytes[t];
    }
    return 0;
}

// The lists are addresses inside the same WordAltTables, so the index must be built after decoding
// and the block must not be moved or copied afterwards.
void MorphologyTablesIndex(WordAltTables* tables) {
    IndexTable(tables->prefixes, kMorphPrefixEntries, &tables->prefix_index);
    IndexTable(tables->suffixes, kMorphSuffixEntries, &tables->suffix_index);
    IndexTable(tables->groups, kMorphGroupEntries, &tables->group_index);
}

// The record only points into the tables block, codes and marks buffers included, so that block
// has to live as long as the record does.
void WordAltRecordWire(WordAltRecord* record, WordAltTables* tables) {
    record->prefix_index = &tables->prefix_index;
    record->suffix_index = &tables->suffix_index;
    record->group_index = &tables->group_index;
    record->codes = tables->codes;
    record->marks = tables->marks;
    record->length = 0;
}

// Takes two blocks, the record and the tables, and publishes the record last, so a failure at any
// step leaves the state as not loaded. The context's table pointer must cover kMorphTablesBytes
// bytes: the span is built from that constant, not from a measured size.
Status MorphologyTablesLoad(const RecognitionContext* ctx) {
    if (g_record != nullptr) {
        return kRecognizerAlreadyOpen;
    }
    if (ctx == nullptr || ctx->morph_tables == nullptr) {
        return kVqdbBadFile;
    }
    void* record_address = nullptr;
    Status st = MemHandleAllocLockedLarge(kMemZeroFill, sizeof(WordAltRecord), &g_record_handle,
                                          &record_address);
    if (st != 0) {
        g_record_handle = 0;
        return st;
    }
    auto* record = static_cast<WordAltRecord*>(record_address);
    void* tables_address = nullptr;
    MemHandleId tables_handle = 0;
    st = MemHandleAllocLockedLarge(kMemZeroFill, sizeof(WordAltTables), &tables_handle,
                                   &tables_address);
    auto* tables = static_cast<WordAltTables*>(tables_address);
    if (st == 0) {
        st = MorphologyTablesDecode({ctx->morph_tables, kMorphTablesBytes}, tables);
    }
    if (st != 0) {
        // A failed allocation leaves the address null, and then there is no tables block to give
        // back; the record's block exists at this point in either case.
        if (tables_address != nullptr) {
            MemHandleUnlockFree(tables_handle);
        }
        MemHandleUnlockFree(g_record_handle);
        g_record_handle = 0;
        return st;
    }
    MorphologyTablesIndex(tables);
    WordAltRecordWire(record, tables);
    record->tables_handle = tables_handle;
    g_record = record;
    return 0;
}

Status MorphologyTablesFree() {
    if (g_record == nullptr) {
        return 0;
    }
    // The tables' handle is stored inside the record, so it has to be read before the record's own
    // block goes. Both blocks are released even when the first call fails, and the first error is
    // the one reported.
    Status first = MemHandleUnlockFree(g_record->tables_handle);
    Status st = MemHandleUnlockFree(g_record_handle);
    g_record = nullptr;
    g_record_handle = 0;
    return first != 0 ? first : st;
}

WordAltRecord* WordAltRecordGet() {
    return g_record;
}

// Returns how many codes after the leading marks belong to a prefix, 0 for none, and adds the
// number of those marks to *counter. One hyphen before a letter is skipped but counted: an entry
// "inter" against "in-terval" gives i = 5, h = 1 and the answer 6.
uint16_t PrefixMatch(const WordAltRecord* record, const uint8_t* word, uint16_t length,
                     uint16_t* counter) {
    int k = 0;
    while (k < length && LeadingMark(word[k])) {
        ++k;
    }
    *counter = static_cast<uint16_t>(*counter + k);
    if (length == 0 || k + 1 >= length) {
        return 0;
    }
    const uint8_t* rest = word + k;
    int n = length - k;
    ListRange list = LetterList(record->prefix_index, rest[0]);
    for (const MorphEntry* e = list.first; e != list.last; ++e) {
        if (e->minimum > n) {
            continue;
        }
        int i = 0;
        int h = 0;
        while (i < e->length && i + h < n) {
            if (rest[i + h] == kHyphen) {
                ++h;
                if (i + h >= n) {
                    break;
                }
            }
            if (rest[i + h] != e->letters[i]) {
                break;
            }
            ++i;
        }
        // The first entry in table order that reaches its minimum wins, even if a later one would
        // match more letters.
        if (i >= e->minimum) {
            return static_cast<uint16_t>(i + h);
        }
    }
    return 0;
}

// Returns the index where the suffix begins, or the end of the letters when there is none, and
// adds the trailing marks to *counter. Suffix entries are stored backwards, so letters[0] is
// compared with the word's last letter. Each round strips one suffix and looks again at the
// shorter stem, which handles stacked endings. Restoring a stem letter writes into the word
// itself, so callers must pass a copy they can lose.
uint16_t SuffixMatch(const WordAltRecord* record, uint8_t* word, uint16_t length,
                     uint16_t* counter) {
    if (length == 0) {
        return 0;
    }
    int k = 0;
    while (k < length && TrailingMark(word[length - 1 - k])) {
        ++k;
    }
    *counter = static_cast<uint16_t>(*counter + k);
    if (k + 1 >= length) {
        return length;
    }
    int end = length - k;  // one past the last letter
    int p = 0;
    // A final 's' is set aside as an ending of its own: "cats" goes on with "cat", and if no entry
    // matches the answer is 3, which marks the 's'. Words of three letters or fewer, "ss", and
    // "es" after h, i, s, x or z keep it, leaving the whole ending to the table.
    if (end > 3 && word[end - 1] == 's' && word[end - 2] != 's' &&
        !(word[end - 2] == 'e' && word[end - 3] != 0 &&
          std::strchr("hisxz", word[end - 3]) != nullptr)) {
        p = 1;
    }
    int s = end - p;
    int last = 0;
    // Every applying entry shortens the stem (the tables are checked for it);
    // the bound keeps a round count finite whatever the tables hold.
    for (int round = 0; round <= length && s > 0; ++round) {
        uint8_t c = word[s - 1];
        ListRange list = LetterList(record->suffix_index, c);
        const MorphEntry* taken = nullptr;
        int i = 0;
        int h = 0;
        for (const MorphEntry* e = list.first; e != list.last; ++e) {
            if (e->minimum > s) {
                continue;
            }
            i = 0;
            h = 0;
            while (i < e->length && i + h < s) {
                if (word[s - 1 - i - h] == kHyphen) {
                    ++h;
                    if (i + h >= s) {
                        break;
                    }
                }
                if (word[s - 1 - i - h] != e->letters[i]) {
                    break;
                }
                ++i;
            }
            if (i >= e->minimum) {
                taken = e;
                break;
            }
        }
        if (taken == nullptr) {
            break;
        }
        // t is the length of the stem that is left. A restore of i names the first letter of the
        // matched ending, i + 1 the last letter of the stem; stems under three letters are not
        // changed.
        int t = s - h - i;
        int r = taken->restore;
        if (t >= 3 && r != 0 && (r == i || r == i + 1)) {
            uint8_t& at = word[s - h - r];
            switch (taken->rule) {
                case '1':
                case '5':
                    at = at == 'i' ? 'y' : at;
                    break;
                case '2':
                    at = at == 'i' ? 'e' : at;
                    break;
                case '4':
                    at = at == 'l' ? 'i' : at;
                    break;
                default:
                    break;
            }
        }
        // Here the restored letter stays on the stem for the next round. With an entry for "ing",
        // rule '2' and restore 3, "making" gives t = 3, turns the 'i' into 'e' and goes on with
        // "make", s = 4. If nothing more matches, subtracting `last` returns 3, so the mark still
        // begins at the 'i'.
        int f = (r == i && taken->rule == '2') ? 1 : 0;
        bool shortened = t + f < s;
        s = t + f;
        last = f;
        if (!shortened) {
            break;
        }
    }
    return static_cast<uint16_t>(s - last);
}

// The scan starts at the second letter, so a pair opening the word is not marked, while one
// closing it is: "miss" marks 2 and 3.
bool DoubleLettersMark(const uint8_t* word, uint16_t length, uint8_t* marks) {
    bool any = false;
    if (length < 3) {
        return false;
    }
    for (int i = 1; i + 1 < length && i < kWordAltBytes - 1; ++i) {
        for (const auto& d : kDoubles) {
            if (word[i] == d[0] && word[i + 1] == d[1]) {
                marks[i] |= kWordAltMarkGroup;
                marks[i + 1] |= kWordAltMarkGroup;
                any = true;
            }
        }
    }
    return any;
}

// Looks for table groups strictly inside the word: the first letter is skipped and the last start
// is n - 4, so a six-letter word is tried at 1 and 2. Matches may overlap, as their marks simply
// add up.
bool LetterGroupsMark(const WordAltRecord* record, const uint8_t* word, uint16_t length,
                      uint8_t* marks) {
    bool any = false;
    if (length < 5) {
        return false;
    }
    int n = std::min<int>(length, kWordAltBytes);
    for (int i = 1; i <= n - 4; ++i) {
        ListRange list = LetterList(record->group_index, word[i]);
        for (const MorphEntry* e = list.first; e != list.last; ++e) {
            int h = 0;
            bool match = true;
            for (int k = 0; k < e->length; ++k) {
                int j = i + k + h;
                if (j < n && word[j] == kHyphen) {
                    ++h;
                    ++j;
                }
                if (j >= n) {
                    break;  // the word's end counts as a match
                }
                if (word[j] != e->letters[k]) {
                    match = false;
                    break;
                }
            }
            if (match) {
                // The mark covers three positions plus the hyphens skipped, and MarkRange cuts it
                // at the word's end.
                MarkRange(marks, i, i + h + 2, n, kWordAltMarkGroup);
                any = true;
            }
        }
    }
    return any;
}

// Adds to record->marks without clearing them, so the caller zeroes them first. The prefix test
// must come before the suffix test, which may rewrite letters of the word; the doubles and groups
// are then looked for in the rewritten letters.
bool WordMorphologyMark(uint16_t length, uint8_t* word, WordAltRecord* record) {
    if (length > kWordAltBytes) {
        return false;
    }
    uint8_t* marks = record->marks;
    bool any = false;
    uint16_t counter = 0;
    uint16_t a = PrefixMatch(record, word, length, &counter);
    if (a != 0) {
        MarkRange(marks, counter, counter + a - 1, length, kWordAltMarkPrefix);
        any = true;
    }
    counter = 0;
    uint16_t b = SuffixMatch(record, word, length, &counter);
    int suffix_end = length - counter - 1;
    // Without a suffix b lies past suffix_end and nothing is marked. Trailing punctuation is
    // outside the range, because the counter has been taken off.
    if (b <= suffix_end) {
        MarkRange(marks, b, suffix_end, length, kWordAltMarkSuffix);
        any = true;
    }
    // The call stands left of || so that it runs even when something was already found; the other
    // way round its marks would be lost.
    any = DoubleLettersMark(word, length, marks) || any;
    any = LetterGroupsMark(record, word, length, marks) || any;
    return any;
}

// Once the length is accepted, codes, marks and length are rewritten even if the answer is false:
// groups shrink to one code per position, look-alikes are settled and the marks are all 0. True
// means that some combination showed structure, not that every doubtful position was decided.
bool WordAlternativesTry(WordAltRecord* record) {
    int length = record->length;
    if (length < kWordAltMinCodes || length > kWordAltBytes) {
        return false;
    }
    Word w;
    Parse(record->codes, length, &w);
    ReduceGroups(&w);
    ExpandLookalikes(&w);
    const int n = w.n;

    // The result's copy keeps the case; the working copy is lower case.
    uint8_t work[kWordAltBytes] = {};
    Group groups[kWordAltMaxGroups];
    int group_count = 0;
    for (int p = 0; p < n; ++p) {
        Position& pos = w.pos[p];
        if (!pos.group) {
            pos.code = SettleLookalike(pos.code);
            work[p] = CodeToLower(pos.code);
            continue;
        }
        // Groups beyond kWordAltMaxGroups keep 207 here; they take no part in the combinations and
        // stay undecided.
        work[p] = kCodeSeeAlternates;
        if (group_count < kWordAltMaxGroups) {
            Group& g = groups[group_count++];
            g.pos = p;
            g.count = pos.count;
            g.current = 0;
            for (uint8_t a = 0; a < pos.count; ++a) {
                g.alts[a] = CodeToLower(pos.alts[a]);
            }
        }
    }

    uint8_t acc[kWordAltBytes] = {};
    uint8_t cand[kWordAltBytes];
    Spelled spelled;
    int successes = 0;
    for (int round = 0; round < kWordAltMaxRounds; ++round) {
        std::memcpy(cand, work, static_cast<size_t>(n));
        for (int g = 0; g < group_count; ++g) {
            cand[groups[g].pos] = groups[g].alts[groups[g].current];
        }
        SpellOut(cand, n, &spelled);
        // The marks of a failed combination must not leak into the next one, since
        // WordMorphologyMark only adds bits.
        std::memset(record->marks, 0, kWordAltBytes);
        if (WordMorphologyMark(static_cast<uint16_t>(spelled.n), spelled.codes, record)) {
            // The first combination (in the order of the alternates' ranks)
            // that shows structure decides the doubtful positions it marks;
            // positions it leaves unmarked stay open. Letting later, lower
            // ranked combinations decide those too picks a wrong letter about
            // one time in ten on English words.
            ++successes;
            for (int g = 0; g < group_count; ++g) {
                int p = groups[g].pos;
                if (work[p] == kCodeSeeAlternates && record->marks[spelled.at[p]] != 0) {
                    // The letter is taken from the group's alternates, not from the spelled copy,
                    // whose letters SuffixMatch may have changed.
                    work[p] = groups[g].alts[groups[g].current];
                }
            }
            FoldMarks(spelled, record->marks, n, acc);
            break;
        }
        // Next combination: the first group that can move does, the groups
        // before it go back to their first alternative.
        int moved = -1;
        // The first group moves fastest. With groups of 2 and 3 alternates the order is (0,0),
        // (1,0), (0,1), (1,1), (0,2), (1,2); when no group can move, all combinations have been
        // tried.
        for (int g = 0; g < group_count; ++g) {
            if (groups[g].current + 1 < groups[g].count) {
                moved = g;
                break;
            }
        }
        if (moved < 0) {
            break;
        }
        ++groups[moved].current;
        for (int g = 0; g < moved; ++g) {
            groups[g].current = 0;
        }
    }

    uint8_t result[kWordAltBytes];
    for (int p = 0; p < n; ++p) {
        const Position& pos = w.pos[p];
        result[p] = pos.group ? kCodeSeeAlternates : pos.code;
    }
    for (int g = 0; g < group_count; ++g) {
        int p = groups[g].pos;
        uint8_t decided = work[p];
        // A ligature with only its first letter marked was chosen above but lost its mark in
        // FoldMarks, so it stays 207 here, like a group that was never decided.
        if (acc[p] == 0 || decided == kCodeSeeAlternates) {
            continue;
        }
        const Position& pos = w.pos[p];
        result[p] = decided;
        // Decisions are made in lower case, so the alternate is looked up again to get its own
        // case back: for 'l' or 'I', a decided 'i' gives 'I'.
        for (uint8_t a = 0; a < pos.count; ++a) {
            if (CodeToLower(pos.alts[a]) == decided) {
                result[p] = pos.alts[a];
                break;
            }
        }
    }
    FilterMarkRuns(result, work, n, acc);
    std::memcpy(record->codes, result, static_cast<size_t>(n));
    std::memset(record->codes + n, 0, static_cast<size_t>(kWordAltBytes - n));
    std::memcpy(record->marks, acc, kWordAltBytes);
    record->length = static_cast<uint16_t>(n);
    return successes > 0;
}

// Builds the byte form from the glyph chain: a plain glyph gives its code, a doubtful one 207, its
// alternates and a 0. A chain shorter than glyph_count or a form longer than the buffer gives
// false, with codes already partly overwritten. The glyphs themselves are not changed; the result
// stays in the record.
bool WordAlternativesRun(const REPage* page, const WordRecord* word) {
    WordAltRecord* record = WordAltRecordGet();
    if (record == nullptr || page == nullptr || word == nullptr) {
        return false;
    }
    int at = 0;
    const GlyphRecord* g = word->first_glyph;
    for (uint16_t k = 0; k < word->glyph_count; ++k, g = g->next) {
        if (g == nullptr || at >= kWordAltBytes) {
            return false;
        }
        uint8_t code = GlyphCode(g);
        record->codes[at++] = code;
        if (code != kCodeSeeAlternates) {
            continue;
        }
        // Offset 0 means the glyph has no string, and the upper bound keeps a whole string inside
        // the pool. A glyph failing this gives 207 and 0, which Parse reads as a position without
        // alternates.
        if (page->alt_pool != nullptr && g->alt_offset != 0 &&
            g->alt_offset <= kAltPoolBytes - kAltStringBytes) {
            const uint8_t* alts = page->alt_pool + g->alt_offset;
            for (int a = 0; a < kAltStringBytes && alts[a] != 0; ++a) {
                if (at >= kWordAltBytes) {
                    return false;
                }
                record->codes[at++] = alts[a];
            }
        }
        if (at >= kWordAltBytes) {
            return false;
        }
        record->codes[at++] = 0;
    }
    record->length = static_cast<uint16_t>(at);
    return WordAlternativesTry(record);
}

}  // namespace qel
