/*
 * Scores the alternative segmentations of a word entry and decides which one to use. Each
 * alternative is a run of linked glyphs; its mean score, where lower is better, is weighed
 * together with how many neighbouring codes form believable letter pairs, looked up in bit tables
 * built at compile time. The choosers return an index or a value for no change and leave the entry
 * as it is. Marks set from code positions influence later choices, and a last check compares codes
 * with the compare buffer in the recognition context.
 */
#include "classifier/letter_pairs.h"

#include <array>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// Which lower-case letters may follow each letter a-z (the same rows serve
// for two capitals).
constexpr const char* kFollowers[26] = {
    "bcdefghijklmnprstuvwxyz",   // a
    "aeilorsxy",                 // b
    "acehiklorstuy",             // c
    "adegilmorsuvy",             // d
    "abcdefghiklmnopqrstuvwxy",  // e
    "aefilortu",                 // f
    "aeghilnorstu",              // g
    "aeinorstuy",                // h
    "abcdefgiklmnoprstvxz",      // i
    "aeou",                      // j
    "aeins",                     // k
    "adefgiklmoprstuvy",         // l
    "abeimopsuy",                // m
    "acdefgiklmnostuvy",         // n
    "abcdefghiklmnoprstuvwy",    // o
    "aehilmoprstu",              // p
    "u",                         // q
    "abcdefgiklmnoprstuvy",      // r
    "acdehiklmoprstuwy",         // s
    "acehilmnorstuwy",           // t
    "abcdefgilmnprst",           // u
    "aeio",                      // v
    "aehinors",                  // w
    "aceipt",                    // x
    "aeimoprs",                  // y
    "aei",                       // z
};

// A capital followed by a lower-case letter; capitals not listed accept none.
struct CapitalRow {
    char capital;
    const char* followers;
};
constexpr CapitalRow kCapitalFollowers[] = {
    {'A', "mnst"}, {'E', "acdnrs"}, {'F', "aeo"},  {'K', "ael"}, {'L', "aeo"},   {'M', "air"},
    {'P', "aes"},  {'R', "aeio"},   {'T', "ehow"}, {'V', "aei"}, {'W', "aehio"},
};

// LetterFollowTable: bit 31 - k of row r is set when 'a' + k may follow 'a' + r.
constexpr std::array<uint32_t, 26> MakeFollowTable() {
    std::array<uint32_t, 26> rows{};
    for (int r = 0; r < 26; ++r) {
        for (const char* p = kFollowers[r]; *p != '\0'; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                // Row q has the single follower u, so k is 20 and the row holds just bit 11,
                // 0x800.
                rows[r] |= uint32_t{1} << (31 - (*p - 'a'));
            }
        }
    }
    return rows;
}
constexpr std::array<uint32_t, 26> kLetterFollowTable = MakeFollowTable();

constexpr std::array<uint32_t, 26> MakeCapitalTable() {
    std::array<uint32_t, 26> rows{};
    for (const CapitalRow& row : kCapitalFollowers) {
        for (const char* p = row.followers; *p != '\0'; ++p) {
            rows[row.capital - 'A'] |= uint32_t{1} << (31 - (*p - 'a'));
        }
    }
    return rows;
}
// Capitals without a row, such as B, stay 0 and refuse every follower.
constexpr std::array<uint32_t, 26> kCapitalFollowTable = MakeCapitalTable();

constexpr uint8_t kClassLFirst = 191;  // l or I
constexpr uint8_t kClassLLast = 194;
constexpr uint8_t kClassOFirst = 217;  // o or O
constexpr uint8_t kClassOLast = 220;
constexpr uint8_t kClassL = 191;
constexpr uint8_t kClassO = 217;

constexpr int kMarginalScore = 96;
constexpr int kPoorFloor = 76;
constexpr int kCertainScore = 32;
constexpr int kVerticalBarLead = 48;
constexpr int kWeakMean = 145;
constexpr uint16_t kLastSwitchRound = 4;
constexpr uint16_t kWordFlagsEagerSwitch = 0x0400 | 0x0800;
constexpr uint8_t kPageStepRelabel = 2;
constexpr uint16_t kNoBest = 32767;
constexpr uint16_t kNoMean = 255;

bool IsClassL(uint8_t c) {
    return c >= kClassLFirst && c <= kClassLLast;
}
bool IsClassO(uint8_t c) {
    return c >= kClassOFirst && c <= kClassOLast;
}

// The letter a code stands for in lower case (0 when none).
uint8_t AsLower(uint8_t c) {
    if (CodeIsLower(c)) {
        return c;
    }
    // A class code answers here and in AsUpper as well, so it can pair with letters of either
    // case.
    if (IsClassL(c)) {
        return 'l';
    }
    if (IsClassO(c)) {
        return 'o';
    }
    return 0;
}

// The letter a code stands for in upper case (0 when none).
uint8_t AsUpper(uint8_t c) {
    if (CodeIsUpper(c)) {
        return c;
    }
    if (IsClassL(c)) {
        return 'I';
    }
    if (IsClassO(c)) {
        return 'O';
    }
    return 0;
}

bool IsOLike(uint8_t c) {
    return c == 'o' || c == 'O' || c == '0' || IsClassO(c);
}

// The code of a glyph for the pair tests: a 207 glyph's first alternate, and
// the look-alikes of l and o as their classes.
uint8_t PairCode(const REPage* page, const GlyphRecord* g) {
    uint8_t c = GlyphCode(g);
    if (c == kCodeSeeAlternates) {
        c = page != nullptr && page->alt_pool != nullptr ? GlyphAltCode(page->alt_pool, g)
                                                         : kCodeReject;
    }
    // Done after the alternates lookup, so a first alternate of 1 also becomes 191, and zero and o
    // become the same code.
    if (c == '1' || c == 'l' || c == 'I') {
        return kClassL;
    }
    if (c == '0' || c == 'O' || c == 'o') {
        return kClassO;
    }
    return c;
}

// A glyph's code, a 207 or a 127 with alternates read through its first one.
uint8_t ReadingCode(const REPage* page, const GlyphRecord* g) {
    uint8_t c = GlyphCode(g);
    if ((c == kCodeSeeAlternates || (c == kCodeReject && g->alt_offset != 0)) && page != nullptr &&
        page->alt_pool != nullptr) {
        return GlyphAltCode(page->alt_pool, g);
    }
    return c;
}

int AltCount(const WordSegEntry* entry) {
    return entry->alt_count < kSegAlternatives ? entry->alt_count : kSegAlternatives;
}

// The low byte of a value, where the rule keeps only that byte.
uint8_t LowByte(int v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// Running minimum: the strict comparison keeps the earlier alternative on a tie, and means of
// 32767 or more count as not found.
struct Best {
    int mean = kNoBest;
    uint16_t index = 0;
    bool found() const { return mean < kNoBest; }
    void Offer(int m, uint16_t k) {
        if (m < mean) {
            mean = m;
            index = k;
        }
    }
};

}  // namespace

bool IsLetterClassCode(uint8_t c) {
    return IsClassL(c) || IsClassO(c);
}

bool LowerPairAllowed(uint8_t a, uint8_t b) {
    if (!CodeIsLower(a) || !CodeIsLower(b)) {
        return false;
    }
    return (kLetterFollowTable[a - 'a'] >> (31 - (b - 'a'))) & 1u;
}

bool UpperPairAllowed(uint8_t a, uint8_t b) {
    if (!CodeIsUpper(a) || !CodeIsUpper(b)) {
        return false;
    }
    return (kLetterFollowTable[a - 'A'] >> (31 - (b - 'A'))) & 1u;
}

bool CapitalPairAllowed(uint8_t capital, uint8_t b) {
    if (!CodeIsUpper(capital) || !CodeIsLower(b)) {
        return false;
    }
    return (kCapitalFollowTable[capital - 'A'] >> (31 - (b - 'a'))) & 1u;
}

// Tries lower with lower, then upper with upper, then capital with lower; the order matters
// because class codes have both forms. T followed by 217 is tested as T and O and passes by row t,
// while a followed by T fits no case and is implausible.
uint8_t CodePairPlausible(uint8_t a, uint8_t b) {
    uint8_t la = AsLower(a), lb = AsLower(b);
    uint8_t ua = AsUpper(a), ub = AsUpper(b);
    bool a_letter = la != 0 || ua != 0;
    bool b_letter = lb != 0 || ub != 0;
    if (a_letter && b_letter) {
        if (la != 0 && lb != 0) {
            return LowerPairAllowed(la, lb) ? kPairPlausible : kPairImplausible;
        }
        if (ua != 0 && ub != 0) {
            return UpperPairAllowed(ua, ub) ? kPairPlausible : kPairImplausible;
        }
        if (ua != 0 && lb != 0) {
            return CapitalPairAllowed(ua, lb) ? kPairPlausible : kPairImplausible;
        }
        return kPairImplausible;
    }
    if (IsOLike(a) && IsOLike(b)) {
        return kPairPlausible;
    }
    if (CharShapeHas(a, kShapePunctuation) && CharShapeHas(b, kShapePunctuation)) {
        return kPairPunctuation;
    }
    return kPairNeither;
}

// Adds the scores and judges each code against the one before, so n glyphs give at most n - 1
// pairs. pairs counts letter pairs of both verdicts; callers compare these counts with n - 1 to
// learn whether the whole run qualifies. The result is a sum, which callers divide by n.
uint32_t SegAltScore(const REPage* page, const GlyphRecord* first, uint16_t n, uint16_t* plausible,
                     uint16_t* pairs, uint16_t* punctuation_pairs) {
    *plausible = 0;
    *pairs = 0;
    *punctuation_pairs = 0;
    uint32_t sum = 0;
    uint8_t prev = 0;
    const GlyphRecord* g = first;
    for (uint16_t k = 0; k < n && g != nullptr; ++k, g = g->next) {
        uint8_t c = PairCode(page, g);
        sum += g->score;
        if (k > 0) {
            switch (CodePairPlausible(prev, c)) {
                case kPairPlausible:
                    ++*plausible;
                    ++*pairs;
                    break;
                case kPairImplausible:
                    ++*pairs;
                    break;
                case kPairPunctuation:
                    ++*punctuation_pairs;
                    break;
                default:
                    break;
            }
        }
        prev = c;
    }
    return sum;
}

// Gives no mean when the index is out of range, the length is 0 or the run ends early. Unlike
// SegAltScore, it also ends the run at the split flag.
uint16_t SegAltMeanScore(const WordSegEntry* entry, uint16_t index, uint16_t* non_letters) {
    *non_letters = 0;
    if (index >= AltCount(entry)) {
        return kSegAltNoMean;
    }
    int n = entry->alt_length[index];
    if (n == 0) {
        return kSegAltNoMean;
    }
    uint32_t sum = 0;
    int walked = 0;
    for (const GlyphRecord* g = entry->alt_first[index]; g != nullptr && walked < n; g = g->next) {
        sum += g->score;
        uint8_t c = GlyphCode(g);
        if (!CodeIsAlnum(c) && !IsLetterClassCode(c)) {
            ++*non_letters;
        }
        ++walked;
        // The glyph without the flag is still counted: a length of 3 whose second glyph lacks it
        // gives walked = 2 and so no mean.
        if ((g->flags & kGlyphPieceOfSplit) == 0) {
            break;
        }
    }
    if (walked < n) {
        return kSegAltNoMean;
    }
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(n));
}

bool SegAltCurrentPoor(const REPage* page, const WordSegEntry* entry) {
    const GlyphRecord* g = entry->glyph;
    if (g == nullptr || ReadingCode(page, g) == 'm' || entry->alt_current >= AltCount(entry)) {
        return false;
    }
    uint16_t n = entry->alt_length[entry->alt_current];
    if (n < 1 || n > kSegAltMaxGlyphs) {
        return false;
    }
    uint16_t plausible = 0, pairs = 0, punct = 0;
    int mean = static_cast<int>(
        SegAltScore(page, entry->alt_first[entry->alt_current], n, &plausible, &pairs, &punct) / n);
    // For a glyph score of 60 a mean of 91 qualifies and 90 does not; for a score of 40 the floor
    // decides, and 77 is needed.
    return 2 * mean > 3 * g->score && mean > kPoorFloor;
}

// One pass tracks four minima: overall, all letter pairs, all plausible pairs or marked, and all
// punctuation pairs. The rules after it run in order and the first that applies decides. Index 0
// is the answer where the glyph's own score is favoured, kSegAltKeep where no alternative is
// picked. Some returns leave mean at 255, so it need not belong to the returned index.
uint16_t SegAltBestChoose(const REPage* page, const WordSegEntry* entry, uint16_t* mean) {
    *mean = kNoMean;
    const GlyphRecord* g = entry->glyph;
    if (g == nullptr) {
        return kSegAltKeep;
    }
    int gs = g->score;
    uint8_t c = GlyphCode(g);
    if (c == kCodeSeeAlternates && page != nullptr && page->alt_pool != nullptr) {
        c = GlyphAltCode(page->alt_pool, g);
    }
    Best lowest, lettered, plausible, punctuated;
    uint16_t lowest_length = 0;
    for (int k = 0; k < AltCount(entry); ++k) {
        uint16_t n = entry->alt_length[k];
        if (n < 1 || n > kSegAltMaxGlyphs) {
            continue;
        }
        uint16_t plaus = 0, pairs = 0, punct = 0;
        int m =
            static_cast<int>(SegAltScore(page, entry->alt_first[k], n, &plaus, &pairs, &punct) / n);
        // Has to precede Offer, which lowers lowest.mean to m and would make this test fail.
        if (m < lowest.mean) {
            lowest_length = n;
        }
        lowest.Offer(m, static_cast<uint16_t>(k));
        if (n > 1 && pairs == n - 1) {
            lettered.Offer(m, static_cast<uint16_t>(k));
        }
        // The marked alternative takes part even if it is a single glyph or holds implausible
        // pairs.
        if ((n > 1 && plaus == n - 1) || k == entry->alt_marked) {
            plausible.Offer(m, static_cast<uint16_t>(k));
        }
        if (n > 1 && punct == n - 1) {
            punctuated.Offer(m, static_cast<uint16_t>(k));
        }
    }
    bool doubtful = (entry->entry_flags & kEntryDoubtful) != 0;
    if (plausible.found()) {
        int p = plausible.mean;
        // With p = 90 a lettered mean of 59 wins and 60 does not. When no lettered run was found,
        // its 32767 cannot pass.
        if (3 * lettered.mean < 2 * p) {
            *mean = static_cast<uint16_t>(lettered.mean);
            return lettered.index;
        }
        // With p = 150 a glyph score of 95 wins; from 96 up only a vertical-bar shape can, up to
        // 101, since 101 + 48 is still below 150.
        if (p > kMarginalScore && gs < p &&
            (gs < kMarginalScore ||
             (CharShapeHas(c, kShapeVerticalBar) && gs + kVerticalBarLead < p))) {
            *mean = static_cast<uint16_t>(gs);
            return 0;
        }
        // For p = 80 the limit is 60, so a glyph score of 59 or less keeps alternative 0.
        if (LowByte(3 * p / 4) > gs && doubtful && entry->alt_first[0] == g) {
            *mean = static_cast<uint16_t>(gs);
            return 0;
        }
        *mean = static_cast<uint16_t>(p);
        return plausible.index;
    }
    // No run is plausible or marked from here on, so a mean of 32 or less is accepted without
    // support from pairs.
    if (lowest.found() && lowest.mean <= kCertainScore) {
        *mean = static_cast<uint16_t>(lowest.mean);
        return lowest.index;
    }
    // mean stays 255 here, so SegAltClearlyBetter sees a gain only for scores above 510.
    if (lowest.found() && lowest_length == 1 && gs <= lowest.mean) {
        return 0;
    }
    // A lowest mean of 40 needs a glyph score of at least 121.
    if (lowest.found() && gs > 3 * lowest.mean && gs > kMarginalScore) {
        *mean = static_cast<uint16_t>(lowest.mean);
        return lowest.index;
    }
    if (doubtful) {
        *mean = static_cast<uint16_t>(gs);
        return 0;
    }
    if (punctuated.found() && punctuated.index == lowest.index) {
        const RecognitionContext* ctx = RecognizerContextGet();
        uint8_t step = ctx != nullptr ? ctx->page_step : 0;
        if (!CodeIsAlnum(c) && step != kPageStepRelabel) {
            *mean = static_cast<uint16_t>(lowest.mean);
            return kSegAltKeep;
        }
        if (punctuated.mean > kMarginalScore) {
            return 0;
        }
    }
    *mean = static_cast<uint16_t>(lowest.found() ? lowest.mean : kNoMean);
    return kSegAltKeep;
}

// The index is tested too, because mean may be filled in even when the answer is to keep. A score
// of 100 needs a mean of 49 or less.
bool SegAltClearlyBetter(const REPage* page, const WordSegEntry* entry, uint16_t score) {
    uint16_t mean = kNoMean;
    uint16_t index = SegAltBestChoose(page, entry, &mean);
    return index != kSegAltKeep && 2 * static_cast<int>(mean) < score;
}

// Rejects are left out of the mean: the alternative is weak if it has at least one and its other
// glyphs average 145 or more, or there are no others. Without a reject the answer is false however
// high the scores.
bool SegAltWeak(const WordSegEntry* entry) {
    if (entry->alt_current >= AltCount(entry)) {
        return false;
    }
    int n = entry->alt_length[entry->alt_current];
    int rejects = 0, others = 0;
    uint32_t other_sum = 0;
    const GlyphRecord* g = entry->alt_first[entry->alt_current];
    for (int k = 0; k < n && g != nullptr; ++k, g = g->next) {
        if (GlyphCode(g) == kCodeReject) {
            ++rejects;
        } else {
            ++others;
            other_sum += g->score;
        }
    }
    if (rejects == 0) {
        return false;
    }
    return others == 0 || static_cast<int>(other_sum / static_cast<uint32_t>(others)) >= kWeakMean;
}

// Answers the index to switch to, or -1 to stay. The return to alternative 0 is tried first and
// does not depend on round; the other switches compare means and stop after round 4.
int SegAltSwitchChoose(const REPage* page, const WordRecord* word, const WordSegEntry* entry,
                       uint16_t round) {
    const GlyphRecord* g = entry->glyph;
    if (g != nullptr && g->score < kMarginalScore && entry->alt_current != 0 &&
        SegAltCurrentPoor(page, entry)) {
        return 0;
    }
    uint16_t c = 0;
    int cur = SegAltMeanScore(entry, entry->alt_current, &c);
    // A mean of 96 or less is kept if its codes are all alphanumeric or letter classes; a single
    // other code lets the comparison go on.
    if (cur == kSegAltNoMean || (c == 0 && cur <= kMarginalScore) || round > kLastSwitchRound) {
        return -1;
    }
    int best = kNoMean;
    int best_index = -1;
    uint16_t b = 0;
    for (int k = 0; k < AltCount(entry); ++k) {
        uint16_t nl = 0;
        int m = SegAltMeanScore(entry, static_cast<uint16_t>(k), &nl);
        if (m < best) {
            best = m;
            best_index = k;
            b = nl;
        }
    }
    if (best_index < 0 || best_index == entry->alt_current) {
        return -1;
    }
    // With cur = 100, best may be at most 49 if the current alternative has two or more
    // non-letters, 39 if the best has none, and 33 if it has one.
    if (cur > kMarginalScore && ((c > 1 && 2 * best < cur) || (b == 0 && 5 * best < 2 * cur) ||
                                 (b == 1 && 3 * best < cur))) {
        return best_index;
    }
    // Either flag relaxes the limit to two thirds and drops the need for cur above 96: cur = 90
    // accepts a best of 59.
    if (word != nullptr && (word->flags & kWordFlagsEagerSwitch) != 0 && 3 * best < 2 * cur) {
        return best_index;
    }
    return -1;
}

void SegEntriesMarkFromAlternatives(WordSegEntry* entries, uint16_t count, const uint8_t* marks,
                                    uint16_t length) {
    if (entries == nullptr || marks == nullptr) {
        return;
    }
    int n = length < 256 ? length : 256;
    for (int p = 0; p < n; ++p) {
        if (marks[p] == 0) {
            continue;
        }
        // The entry covering p: the last whose first code is at or before p.
        int covering = -1;
        // Entries must be sorted by code_pos, as the walk stops at the first one beyond p. With
        // starts 0, 3 and 5, position 4 belongs to the second entry; a position before the first
        // start belongs to none.
        for (int k = 0; k < count; ++k) {
            if (entries[k].code_pos <= p) {
                covering = k;
            } else {
                break;
            }
        }
        if (covering >= 0 && entries[covering].state == 0) {
            entries[covering].alt_marked = entries[covering].alt_current;
        }
    }
}

// After GlyphSnapshotTake has stored two codes only a two-code reading can match, and an emptied
// buffer matches nothing because n must be at least 2.
bool CompareBufferEquals(const uint8_t* codes, uint16_t n) {
    const RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || codes == nullptr || n < 2) {
        return false;
    }
    // The buffer holds its codes and a 0 (its last byte ends it in any case).
    const uint8_t* buffer = ctx->compare_buffer;
    size_t size = sizeof(ctx->compare_buffer);
    size_t held = 0;
    while (held + 1 < size && buffer[held] != 0) {
        ++held;
    }
    return held == n && std::memcmp(codes, buffer, held) == 0;
}

}  // namespace qel
