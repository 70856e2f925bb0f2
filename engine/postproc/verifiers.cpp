/*
 * Turns one recognised character and its candidate entry into either a ranked list of alternative
 * readings or a single corrected character. Each verifier first clears the record of the current
 * position. In alpha words it then adds readings with confidences up to 255. In numeric or signed
 * words it leaves the record empty and at most overwrites the character through TextSet. Where
 * Switch(b) holds, a few also change the glyph and word lists, splitting a joined glyph or merging
 * a lone mark into the word before it, and must then keep glyph counts, neighbour codes and
 * next_pos in step.
 */
#include "postproc/verifiers.h"

#include <algorithm>
#include <cstring>

#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/shape_tests.h"
#include "postproc/verify_support.h"
#include "postproc/word_heights.h"
#include "postproc/word_merge.h"

namespace qel {
namespace verify {

// While the walk is in the following word, its record is the one that counts, provided it exists.
// The result can still be null when b->word is null, so most callers test it. Those that split
// glyphs cast away the const to raise the glyph count.
const WordRecord* CurrentWord(const WordWorkBuffer* b) {
    if ((b->flags & kWorkWalkingNext) != 0 && b->next_word != nullptr) {
        return b->next_word;
    }
    return b->word;
}

namespace {

// Number of single-reading slots in an entry, which is also the index where the multi-glyph
// records and their weights begin. Four ordinary readings plus a digit alternative give 5.
int EntryTotal(const CandidateEntry* e) {
    return CandidateOrdinaryCount(e) + ((e->flags & kFmtDigitAlt) != 0 ? 1 : 0) +
           ((e->flags & kFmtCurrencyAlt) != 0 ? 1 : 0);
}

}  // namespace

// Each slot takes the entry's full width in bytes, the digit and currency slots included. With
// code_start 100 and width 2, slot 3 starts at byte 106. The index is not checked, so callers must
// stay below the slot count.
const uint8_t* EntryCodes(const PostProcContext* c, const CandidateEntry* e, int i) {
    return c->cand_index->codes + e->code_start + i * CandidateWidth(e);
}

uint8_t EntryWeight(const PostProcContext* c, const CandidateEntry* e, int i) {
    return c->cand_index->weights[e->weight_start + i];
}

// The digit alternative sits in the slot right after the ordinary readings. A return of 0 means
// the entry has none, and callers test for that before writing it to the text.
uint8_t EntryDigit(const PostProcContext* c, const CandidateEntry* e) {
    if ((e->flags & kFmtDigitAlt) == 0) {
        return 0;
    }
    return EntryCodes(c, e, CandidateOrdinaryCount(e))[0];
}

uint8_t EntryCurrency(const PostProcContext* c, const CandidateEntry* e) {
    if ((e->flags & kFmtCurrencyAlt) == 0) {
        return 0;
    }
    // The currency slot comes after the digit slot if there is one. With four ordinary readings it
    // is slot 4 without a digit alternative and slot 5 with one.
    const int at = CandidateOrdinaryCount(e) + ((e->flags & kFmtDigitAlt) != 0 ? 1 : 0);
    return EntryCodes(c, e, at)[0];
}

void RecordClear(PositionRecord& r) {
    std::memset(&r, 0, sizeof(r));
}

// Refuses a reading when the record is full, the reading is empty or it is already listed. A
// duplicate keeps its first rank and confidence, so the order in which callers add readings
// decides the result.
bool CandAdd(PositionRecord& r, const uint8_t* codes, int n, uint8_t conf) {
    if (r.count >= kPositionCandidates || n <= 0 || codes[0] == 0) {
        return false;
    }
    // At most three codes are kept and the rest stays zero, so a reading is always terminated and
    // four-byte comparison is exact. A single 'f' and an 'f' padded to width 2 therefore count as
    // the same reading.
    uint8_t c4[4] = {};
    for (int i = 0; i < n && i < 3 && codes[i] != 0; ++i) {
        c4[i] = codes[i];
    }
    for (int k = 0; k < r.count; ++k) {
        if (std::memcmp(r.cand[k], c4, 4) == 0) {
            return false;
        }
    }
    std::memcpy(r.cand[r.count], c4, 4);
    r.conf[r.count] = conf;
    ++r.count;
    return true;
}

bool CandAddCode(PositionRecord& r, uint8_t code, uint8_t conf) {
    return CandAdd(r, &code, 1, conf);
}

uint8_t RampConfidence(const PositionRecord& r) {
    // Gives 255 to the first reading, 250 to the second, 245 to the third, and so on by the number
    // already stored.
    return static_cast<uint8_t>((51 - r.count) * 5);
}

// The confidence is worked out again for each reading, so a refused duplicate does not use up a
// step of the ramp. The flags are set even if nothing was added.
void ReadingsAdd(PositionRecord& r, std::span<const char* const> readings) {
    for (const char* reading : readings) {
        CandAdd(r, reinterpret_cast<const uint8_t*>(reading), static_cast<int>(std::strlen(reading)),
                RampConfidence(r));
    }
    r.flags |= kPosClass | kPosReject | kPosSplitThree;
}

void RecordAlone(WordWorkBuffer* b, uint8_t code) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    CandAddCode(r, code, 255);
}

// The result is preset before anything can return, so callers may pass it on without looking at
// the return value, even when there is no glyph to test.
int ShapeOf(PostProcContext* c, WordWorkBuffer* b, uint8_t code, ShapeResult* out) {
    std::memset(out->b, kShapeSilent, sizeof(out->b));
    out->b[0] = 0;
    if (!Switch(b) || b->glyph == nullptr) {
        return 0;
    }
    return ShapeTestDispatch(code, b->glyph, CurrentWord(b), out, c);
}

// skip is the index of a reading the caller has already put at the top, or -1 for none. Weights
// above 20 are cut to 20 before they index the ramp, so all heavier ones share one confidence.
void StrongCandidatesAdd(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                         int skip) {
    PositionRecord& r = Rec(b);
    const int width = CandidateWidth(e);
    for (int i = 0; i < CandidateStrongCount(e); ++i) {
        if (i != skip) {
            CandAdd(r, EntryCodes(c, e, i), width,
                    kConfidenceRamp[std::min<int>(EntryWeight(c, e, i), 20)]);
        }
    }
}

void WeakCandidatesAdd(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                       const ShapeResult* shape, int from, int skip) {
    PositionRecord& r = Rec(b);
    const int width = CandidateWidth(e);
    // The allowance limits how many entries are looked at, not how many are kept. With three free
    // places only three weak readings are examined, even if the shape result rules out two of
    // them.
    const int allowance = std::min(kPositionCandidates - r.count, CandidateWeakCount(e));
    // The second limit matters when from lies beyond the strong readings. With from 1, an
    // allowance of 3 and three ordinary readings, the end 4 is cut to 3, which keeps the digit
    // slot out of the list.
    const int end = std::min(from + allowance, CandidateOrdinaryCount(e));
    int kept = 0;
    for (int i = from; i < end; ++i) {
        const uint8_t* codes = EntryCodes(c, e, i);
        if (i == skip || (shape != nullptr && !ShapeResultAllows(codes[0], *shape))) {
            continue;
        }
        kept += CandAdd(r, codes, width, kConfidenceRamp[std::min<int>(EntryWeight(c, e, i), 20)])
                    ? 1
                    : 0;
    }
    // This assigns rather than adds, so it replaces an earlier count. Readings that a caller
    // appends afterwards must raise costly themselves.
    r.costly = static_cast<uint8_t>(kept);
}

namespace {

// Weak candidates are offered only to a well-read glyph of its own.
bool WeakAllowed(const GlyphRecord* g) {
    // A splitting verifier flags every piece but the last, so the last piece is recognised only
    // through its predecessor's flag. The score test passes from 30 upward, the end of the range
    // where failed splits put a rejected glyph with 255.
    return g != nullptr && (g->flags & kGlyphSplitPiece) == 0 &&
           !(g->prev != nullptr && (g->prev->flags & kGlyphSplitPiece) != 0) && g->score >= 30;
}

}  // namespace

// Starts the record over, so anything added before the call is lost. The character as read leads
// with 255, followed by the strong and then the weak readings. A null entry leaves the character
// alone, and a null shape means that no weak reading is filtered out.
void StandardCandidates(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                        const ShapeResult* shape) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    CandAddCode(r, b->cur_char, 255);
    if (e == nullptr) {
        return;
    }
    StrongCandidatesAdd(c, b, e, -1);
    if (WeakAllowed(b->glyph)) {
        WeakCandidatesAdd(c, b, e, shape, CandidateStrongCount(e), -1);
    }
}

// Appends to the record without clearing it, and applies neither the shape filter nor the glyph
// checks of StandardCandidates. The entry must not be null.
void AllCandidates(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    const int width = CandidateWidth(e);
    const int strong = CandidateStrongCount(e);
    const int total = CandidateOrdinaryCount(e);
    int weak = 0;
    for (int i = 0; i < total && r.count < kPositionCandidates; ++i) {
        // CandAdd has to come first in this test, so that a refused duplicate is not counted as a
        // weak reading.
        if (CandAdd(r, EntryCodes(c, e, i), width,
                    kConfidenceRamp[std::min<int>(EntryWeight(c, e, i), 20)]) &&
            i >= strong) {
            ++weak;
        }
    }
    r.costly = static_cast<uint8_t>(weak);
}

int PairWeight(const PostProcContext* c, uint8_t a, uint8_t b) {
    if (!IsSmall(a) || !IsSmall(b)) {
        return 0;
    }
    // The table has one row of 26 for each first letter. The pair 'b', 'c' is at 1 * 26 + 2 = 28.
    return c->letter_pairs[(a - 'a') * 26 + (b - 'a')];
}

// Returns the usual width of a character in 64ths of the capital height, taken from a separate
// block for italic words. A ratio of 48 at capital height 32 means a width of 24. Zero means no
// figure is known, and callers must then skip their width test.
int WidthRatio(const PostProcContext* c, const WordWorkBuffer* b, uint8_t code) {
    if (code < kFontWidthFirstCode || code > 128 || c->font_width_stats == nullptr) {
        return 0;
    }
    const WordRecord* w = CurrentWord(b);
    const bool italic = w != nullptr && (w->flags & kWordItalic) != 0;
    return c->font_width_stats[code - kFontWidthFirstCode + (italic ? kFontWidthItalicAt : 0)];
}

}  // namespace verify

using namespace verify;

int GlyphCandidateAdd(PositionRecord* r, const uint8_t* codes) {
    if (r->count >= kPositionCandidates) {
        return r->count;
    }
    // Each further reading ranks 5 below the last one stored, and never below 0. After a top
    // reading at 255 the next gets 250.
    const uint8_t conf = r->count == 0 ? 255 : static_cast<uint8_t>(std::max(0, r->conf[r->count - 1] - 5));
    int n = 0;
    while (n < 3 && codes[n] != 0) {
        ++n;
    }
    CandAdd(*r, codes, n, conf);
    // The count comes back whether or not the reading was accepted, so a caller has to compare it
    // with the earlier count to notice a refusal.
    return r->count;
}

int GlyphCandidateAddCode(PositionRecord* r, uint8_t code) {
    const uint8_t codes[2] = {code, 0};
    return GlyphCandidateAdd(r, codes);
}

void HyphenRecordMake(WordWorkBuffer* b) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    // Only a hyphen on the last glyph of the current word can be one that joins the word to the
    // next line. It is then listed first as the dropped form, with the visible hyphen at 250 as
    // the second choice.
    const bool line_end = (b->flags & kWorkHyphenJoin) != 0 && (b->flags & kWorkWalkingNext) == 0 &&
                          b->glyph != nullptr && b->glyph->next == nullptr;
    if (line_end) {
        CandAddCode(r, kCodeDroppedHyphen, 255);
        CandAddCode(r, '-', 250);
    } else {
        CandAddCode(r, '-', 255);
    }
}

// In alpha words the shape of the character as read filters the weak readings. Otherwise the
// character may become the entry's digit if its neighbours are figures. That branch reads the
// entry directly, so only alpha words can do without one.
Status GeneralVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    if (Alpha(b)) {
        ShapeResult shape;
        ShapeOf(c, b, b->cur_char, &shape);
        StandardCandidates(c, b, e, &shape);
        PositionRecord& r = Rec(b);
        const GlyphRecord* g = b->glyph;
        // A 'D' no higher than one unit above the midpoint between x-height and capital height is
        // too low for a capital, so 'p' and 'b' are offered too. With heights 30 and 20 the limit
        // is 25 + 1 = 26.
        if (b->cur_char == 'D' && Switch(b) && g != nullptr &&
            GlyphHeight(g) <= (b->cap_height + b->x_height) / 2 + 1) {
            GlyphCandidateAddCode(&r, 'p');
            GlyphCandidateAddCode(&r, 'b');
        }
        // The bullet is considered only for the very first glyph of the line's first word, and
        // only if the shape test agrees.
        if (b->cur_char == 'e' && Switch(b) && (b->flags & kWorkLineFirst) != 0 &&
            c->first_line != 0 && g != nullptr && g == b->word->first_glyph &&
            BulletShapeTest(g, b->word, b, c)) {
            GlyphCandidateAddCode(&r, kCodeBullet);
        }
        return 0;
    }
    RecordClear(Rec(b));
    const uint8_t digit = EntryDigit(c, e);
    // A question mark whose dot stands apart under its hook is no 7, even
    // after a figure ("1?"): a 7 is one stroke.
    const GlyphRecord* g = b->glyph;
    if (b->cur_char == '?' && g != nullptr && GlyphOwnsBitmap(g) != 0 &&
        QuestionMarkShapeIs(GlyphBitsOf(c, g), GlyphWidth(g))) {
        return 0;
    }
    if (Numeric(b) && digit != 0) {
        // Two ways lead to a digit: a figure before or a digit-class character after, provided
        // OutsideLetters holds, or figures on both sides, where that check is not needed.
        const bool a = OutsideLetters(b) && (IsDigit(b->prev_char) ||
                                             (Props(c, b->next_char) & kPropDigit) != 0);
        const bool d = IsDigit(b->next_char) && (Props(c, b->prev_char) & kPropDigit) != 0;
        if (a || d) {
            TextSet(b, digit);
        }
    }
    return 0;
}

// Decides whether a digit inside an alpha word stays a digit. With no letter beside it, it stands
// alone. Beside both a letter and a figure or blank, it leads and letters follow as alternatives.
// Otherwise a letter from the entry replaces it in the text as well as at the top of the list.
Status DigitVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    const uint8_t p = b->prev_char;
    const uint8_t n = b->next_char;
    const bool take_digit = IsDigit(p) || (Props(c, n) & kPropDigit) != 0 || p == ' ' || n == ' ';
    if (take_digit) {
        CandAddCode(r, b->cur_char, 255);
    }
    // A '0' before counts like a letter here, so the digit goes on to the comparison with other
    // readings.
    if (!IsLetter(p) && p != '0' && (Props(c, n) & kPropLetter) == 0) {
        // The digit has been added already if a figure or blank stands beside it. Between two
        // punctuation marks, for example, the record is still empty at this point.
        if (r.count == 0) {
            CandAddCode(r, b->cur_char, 255);
        }
        return 0;
    }
    ShapeResult shape;
    if (take_digit) {
        ShapeOf(c, b, b->cur_char, &shape);
        StandardCandidates(c, b, e, &shape);
        return 0;
    }
    const int ordinary = e != nullptr ? CandidateOrdinaryCount(e) : 0;
    int pick = 0;
    // Inside a word a letter is preferred, so a first reading that is no letter gives way to the
    // second. On the last glyph the first reading is kept whatever it is.
    if (ordinary > 1 && !IsLetter(EntryCodes(c, e, 0)[0]) && b->glyph != nullptr &&
        b->glyph->next != nullptr) {
        pick = 1;
    }
    if (pick >= ordinary) {
        // No reading to turn the digit into: it stays a digit.
        CandAddCode(r, b->cur_char, 255);
        return 0;
    }
    const uint8_t* first = EntryCodes(c, e, pick);
    CandAdd(r, first, CandidateWidth(e), 255);
    TextSet(b, first[0]);
    // The shape is tested for the chosen letter, not for the digit, because the weak readings now
    // compete with that letter. The pick is skipped in both lists since it already stands at the
    // top.
    ShapeOf(c, b, first[0], &shape);
    StrongCandidatesAdd(c, b, e, pick);
    if (WeakAllowed(b->glyph)) {
        WeakCandidatesAdd(c, b, e, &shape, CandidateStrongCount(e), pick);
    }
    return 0;
}

// Handles letters that may really be two touching ones. A bare letter is always listed first, and
// split readings are added only on signs of doubt, together with kPosSplit.
Status TwoLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    CandAddCode(r, b->cur_char, 255);
    if (c->line != nullptr && (c->line->flags & 1) != 0) {
        return 0;
    }
    const uint8_t code = b->cur_char;
    const GlyphRecord* g = b->glyph;
    const int score = g != nullptr ? g->score : 0;
    // An 'm' whose score exceeds the entry's limit, or an 'H' right after a small letter, gets
    // every reading of the entry. An 'm' within the limit gets only "rn".
    if ((code == 'm' && e->score_limit < score) || (code == 'H' && IsSmall(b->prev_char))) {
        AllCandidates(c, b, e);
        r.flags |= kPosSplit;
        return 0;
    }
    if (code == 'm') {
        const uint8_t rn[2] = {'r', 'n'};
        CandAdd(r, rn, 2, 250);
        r.flags |= kPosSplit;
        return 0;
    }
    if (code == 'd' && g != nullptr && GlyphOwnsBitmap(g) != 0) {
        const int R = WidthRatio(c, b, 'd');
        // A 'd' is suspect if it is wider than the font's usual 'd', rounded to the nearest unit.
        // With capital height 30 and ratio 40 that is (1200 + 32) / 64 = 19, so a width of 20
        // qualifies. Without a known ratio the profile length is not considered either.
        if (R != 0 && (GlyphWidth(g) > (b->cap_height * R + 32) / 64 || b->profile_len >= 8)) {
            AllCandidates(c, b, e);
            r.flags |= kPosSplit;
        }
    }
    return 0;
}

// Tries first to join this glyph with a touching neighbour through the entry's multi-glyph
// records. If none matches, the single letter gets its readings, cut down when the glyph is too
// narrow to hold two letters, and 'r' may get a reading with a space after it.
Status ShortLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    const GlyphRecord* g = b->glyph;
    const uint8_t code = b->cur_char;
    if (g != nullptr && g->next != nullptr && (g->next->flags & kGlyphGapBefore) == 0) {
        // The multi-glyph records follow all single-reading slots, and their weights continue in
        // the same order, one for each record.
        const uint8_t* m = c->cand_index->codes + e->code_start +
                           EntryTotal(e) * CandidateWidth(e);
        const int weight_at = EntryTotal(e);
        for (int i = 0; i < e->multi_count; ++i) {
            const uint8_t kind = m[0];
            // A record is a kind byte followed by n codes. With n of 2 or more, the first code is
            // the neighbour to match and the other n - 1 form the joined reading. A pair record
            // thus takes 3 bytes and yields one code, a kMultiSpaceThree record takes 4 and yields
            // two.
            const int n = kind == kMultiSpaceThree ? 3 : (kind == kMultiPair8 || kind == kMultiPair16) ? 2 : 1;
            if (n >= 2 && m[1] == b->next_char) {
                // The two characters as read stay on top and the joined reading comes second. The
                // record now covers the neighbour too, which is why kPosJoinNext and next_pos are
                // set together.
                const uint8_t pair[2] = {code, b->next_char};
                CandAdd(r, pair, 2, 255);
                CandAdd(r, m + 2, n - 1, kConfidenceRamp[std::min<int>(EntryWeight(c, e, weight_at + i), 20)]);
                r.costly = 1;
                r.flags |= kPosJoinNext;
                b->next_pos = static_cast<uint16_t>(b->pos - 1);
                return 0;
            }
            m += 1 + n;
        }
    }
    // A space after 'r' needs a marked gap and something for it to separate. If the next character
    // is no letter and the last letter is not past this position, it is refused: at position 5
    // with last_letter 5 and a comma next there is no space reading, with last_letter 8 there is.
    const bool r_space = code == 'r' && b->word != nullptr && (b->word->flags & kWordGap) != 0 &&
                         g != nullptr && g->next != nullptr &&
                         (g->next->flags & kGlyphGapBefore) != 0 && Switch(b) &&
                         !((Props(c, b->next_char) & kPropLetter) == 0 &&
                           b->last_letter != 0 && b->last_letter <= b->pos);
    ShapeResult shape;
    ShapeOf(c, b, code, &shape);
    if (CandidateWidth(e) == 1) {
        StandardCandidates(c, b, e, &shape);
        // A 'y' in second place is raised to 254, one step below the 'v' itself, so the two are
        // almost equal.
        if (code == 'v' && r.count > 1 && r.cand[1][0] == 'y' && g != nullptr && g->score > 30) {
            r.conf[1] = 254;
        }
        if (code == 'v' && g != nullptr && (g->flags & kGlyphFlag40) != 0 && r.count > 2) {
            // Cutting the list also removes weak readings at its end, so costly goes back to 0.
            r.count = 2;
            r.costly = 0;
        }
    } else {
        CandAddCode(r, code, 255);
        const bool own = g != nullptr && GlyphOwnsBitmap(g) != 0;
        if (own) {
            AllCandidates(c, b, e);
            r.flags |= kPosSplit;
            const int R = WidthRatio(c, b, 'n');
            // A glyph no wider than the font's usual 'n' loses its last two readings. With capital
            // height 30 and ratio 40, widths up to 18 qualify, as 18 * 64 = 1152 is within 1202,
            // and a list of five shrinks to three.
            if (R != 0 && b->cap_height * R + 2 >= GlyphWidth(g) * 64 && r.count > 2) {
                r.count = static_cast<uint8_t>(std::max(1, r.count - 2));
                r.costly = 0;
            }
        } else {
            const int strong = CandidateStrongCount(e);
            for (int i = 0; i < strong; ++i) {
                CandAdd(r, EntryCodes(c, e, i), CandidateWidth(e),
                        kConfidenceRamp[std::min<int>(EntryWeight(c, e, i), 20)]);
            }
            r.flags |= kPosSplit;
        }
    }
    // This comes after the trimming above, so the space reading is not cut off. The list already
    // holds 'r', so there is a last confidence to step down from.
    if (r_space && r.count < kPositionCandidates) {
        const uint8_t rs[2] = {'r', ' '};
        CandAdd(r, rs, 2, static_cast<uint8_t>(std::max(0, r.conf[r.count - 1] - 5)));
        r.flags |= kPosSplit;
        ++r.costly;
    }
    return 0;
}

namespace {

// Estimates where the upper two thirds of a glyph begin, so that a tail reaching left at the
// bottom does not hide a gap. Without a bitmap or ink there, the box edge is used.
int GlyphUpperLeftEdge(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    if (bits.p == nullptr) {
        return g->rect.left;
    }
    int a = 0;
    int bcol = 0;
    if (!bits.InkColumns(0, 2 * bits.h / 3, &a, &bcol)) {
        return g->rect.left;
    }
    const int origin = g->rect.left / 8 * 8;
    // The ink width is counted back from the right edge of the box, and origin cancels out. With
    // left 20, right 40 and ink columns 6 to 18 the result is 40 - 34 + 22 - 1 = 27. It never
    // falls left of the box.
    return std::max<int>(g->rect.left, g->rect.right - (origin + bcol) + (origin + a) - 1);
}

// Estimates the right edge of a glyph below its top hook, so that an overhanging hook does not
// hide a gap. Without a bitmap or ink there, the box edge is used.
int GlyphStemRightEdge(const PostProcContext* c, const GlyphRecord* g) {
    const GlyphBits bits = GlyphBitsOf(c, g);
    if (bits.p == nullptr) {
        return g->rect.right;
    }
    int y = 1;
    bool risen = false;
    // Runs down past the hook: the ink in a row must grow at least once and then shrink. Rows of
    // equal count do not end the search. If the ink never shrinks, y ends at the glyph height and
    // no rows are left to measure.
    for (; y < bits.h; ++y) {
        const int prev = bits.RowCount(y - 1);
        const int now = bits.RowCount(y);
        if (now > prev) {
            risen = true;
        } else if (risen && now < prev) {
            break;
        }
    }
    int best = y;
    int best_count = -1;
    for (int r = y; r < bits.h; ++r) {
        // The strict comparison keeps the topmost of equally full rows, and the measurement runs
        // from that row to the bottom.
        if (bits.RowCount(r) > best_count) {
            best_count = bits.RowCount(r);
            best = r;
        }
    }
    int a = 0;
    int bcol = 0;
    if (!bits.InkColumns(best, bits.h, &a, &bcol)) {
        return g->rect.right;
    }
    const int origin = g->rect.left / 8 * 8;
    // The ink width is counted from the left edge of the box. With left 20, right 40 and ink
    // columns 4 to 13 the result is 20 - 20 + 29 + 1 = 30. It never goes past the box.
    return std::min<int>(g->rect.right, g->rect.left - (origin + a) + (origin + bcol) + 1);
}

}  // namespace

// Adds readings with a space before or after a letter whose overhang can close up a real word gap.
// The distances are taken from the glyph's ink rather than from its box.
Status HookVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    StandardCandidates(c, b, e, nullptr);
    const GlyphRecord* g = b->glyph;
    const WordRecord* w = CurrentWord(b);
    const uint8_t code = b->cur_char;
    const int cell = c->line != nullptr ? c->line->cell_width : 0;
    auto add_split = [&](const uint8_t* codes) {
        if (r.count >= kPositionCandidates) {
            return;
        }
        // Space readings rank 10 below the last one, twice the usual step.
        CandAdd(r, codes, 2, static_cast<uint8_t>(std::max(0, r.conf[r.count - 1] - 10)));
        r.flags |= kPosSplit;
        ++r.costly;
    };
    if (g != nullptr && g->prev != nullptr) {
        const bool gap = w != nullptr && (w->flags & kWordGap) != 0 &&
                         (g->flags & kGlyphGapBefore) != 0;
        // Without a marked gap the glyph must stand between two others and follow a letter, and an
        // 'f' must also reach below the baseline.
        const bool shaped = Switch(b) && g->next != nullptr && IsLetter(b->prev_char) &&
                            (g->prev->flags & kGlyphSplitPiece) == 0 &&
                            (code != 'f' || (w != nullptr && g->rect.bottom > WordBaselineY(w)));
        // The gap must be at least one cell wide. If the previous glyph ends at 18 and the cell is
        // 8, an upper left edge of 27 passes the limit of 26.
        if ((gap || shaped) && GlyphUpperLeftEdge(c, g) >= g->prev->rect.right + cell) {
            const uint8_t split[2] = {' ', code};
            add_split(split);
        }
    }
    // A space after 'f' makes sense only if a letter still follows, either directly or further on
    // in the word.
    if (code == 'f' && Switch(b) && g != nullptr && g->prev != nullptr && g->next != nullptr &&
        (g->flags & kGlyphSplitPiece) == 0 &&
        ((Props(c, b->next_char) & kPropLetter) != 0 ||
         (b->last_letter != 0 && b->last_letter > b->pos))) {
        const bool gap = w != nullptr && (w->flags & kWordGap) != 0 &&
                         (g->next->flags & kGlyphGapBefore) != 0;
        if (gap || g->next->rect.left >= GlyphStemRightEdge(c, g) + cell) {
            const uint8_t split[2] = {'f', ' '};
            add_split(split);
        }
    }
    return 0;
}

// Reads one glyph as two letters. Where Switch(b) holds, the glyph is really split in two and the
// record spans both positions. Otherwise the glyph stays whole and the record is marked kPosSplit.
Status LigatureVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    const uint8_t* first = EntryCodes(c, e, 0);
    if (Switch(b)) {
        GlyphRecord* g = b->glyph;
        // The copy is made before anything is changed. If it fails, the glyph is rejected, the
        // word marked unknown and the error returned, with the glyph count untouched.
        GlyphRecord* copy = g != nullptr ? GlyphCopyAfter(c, g) : nullptr;
        if (copy == nullptr) {
            if (g != nullptr) {
                GlyphCodeSet(g, kCodeReject);
                g->score = 255;
            }
            if (b->word != nullptr) {
                b->word->flags |= kWordUnknown;
            }
            return kMemOutOfMemory;
        }
        g->flags |= kGlyphSplitPiece;
        GlyphCodeSet(g, first[0]);
        GlyphCodeSet(copy, first[1]);
        WordRecord* w = const_cast<WordRecord*>(CurrentWord(b));
        ++w->glyph_count;
        // The text and next_char must follow the split, since the remaining steps and later tests
        // look at the first letter with its new neighbour.
        TextSet(b, first[0]);
        b->next_char = first[1];
    }
    if (!Alpha(b)) {
        return 0;
    }
    CandAdd(r, first, 2, 255);
    StrongCandidatesAdd(c, b, e, 0);
    // WeakAllowed cannot be used here, because the glyph has just been flagged as a split piece
    // and would fail it.
    if (b->glyph != nullptr && b->glyph->score >= 30) {
        // Reading 0 is already on top, so the weak ones start at 1 even if the entry has no strong
        // reading.
        WeakCandidatesAdd(c, b, e, nullptr, std::max(1, CandidateStrongCount(e)), 0);
    }
    r.flags |= kPosClass;
    if (Switch(b)) {
        r.flags |= kPosJoinNext;
        b->next_pos = static_cast<uint16_t>(b->pos - 1);
    } else {
        r.flags |= kPosSplit;
    }
    return 0;
}

// Reads one glyph as three letters, "ff" with 'i' or 'l', and splits it into three glyphs where
// Switch(b) holds. The entry is not used, as the readings are fixed.
Status LongLigatureVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    PositionRecord& r = Rec(b);
    RecordClear(r);
    GlyphRecord* g = b->glyph;
    const WordRecord* w = CurrentWord(b);
    // At the start of a word, before a letter or another character with a candidate entry, the
    // three-letter reading is ruled out and the glyph is rejected.
    if (g != nullptr && w != nullptr && g == w->first_glyph && g->next != nullptr) {
        const uint8_t nc = GlyphCode(g->next);
        if (IsLetter(nc) || CandidateEntryOf(c->cand_index, nc) != nullptr) {
            if (Switch(b)) {
                GlyphCodeSet(g, kCodeReject);
                g->score = 255;
            }
            TextSet(b, kCodeReject);
            if (Alpha(b)) {
                CandAddCode(r, kCodeReject, 255);
            }
            return 0;
        }
    }
    uint8_t reading[3] = {'f', 'f', static_cast<uint8_t>(b->cur_char == 205 ? 'l' : 'i')};
    // The third letter is 'l' only for code 205, and a following small letter of kind 1 turns even
    // that into 'i'.
    if (b->cur_char == 205 && IsSmall(b->next_char) && c->letter_kinds[b->next_char - 'a'] == 1) {
        reading[2] = 'i';
    }
    if (Switch(b) && g != nullptr) {
        GlyphRecord* one = GlyphCopyAfter(c, g);
        GlyphRecord* two = one != nullptr ? GlyphCopyAfter(c, one) : nullptr;
        if (two == nullptr) {
            if (one != nullptr) {
                // If the second copy fails, the first is unlinked again in both directions, so the
                // list matches the word's glyph count, which has not been raised yet.
                g->next = one->next;
                if (one->next != nullptr) {
                    one->next->prev = g;
                }
            }
            GlyphCodeSet(g, kCodeReject);
            g->score = 255;
            const_cast<WordRecord*>(w)->flags |= kWordUnknown;
            return kMemOutOfMemory;
        }
        g->flags |= kGlyphSplitPiece;
        one->flags |= kGlyphSplitPiece;
        GlyphCodeSet(g, 'f');
        GlyphCodeSet(one, 'f');
        GlyphCodeSet(two, reading[2]);
        const_cast<WordRecord*>(w)->glyph_count =
            static_cast<uint16_t>(w->glyph_count + 2);
        TextSet(b, 'f');
        b->next_char = 'f';
    }
    if (!Alpha(b)) {
        return 0;
    }
    // The opposite third letter is kept as second choice, ten below the first, so the choice made
    // above can still be reversed.
    const uint8_t other[3] = {'f', 'f', static_cast<uint8_t>(reading[2] == 'i' ? 'l' : 'i')};
    CandAdd(r, reading, 3, 255);
    CandAdd(r, other, 3, 245);
    r.flags |= kPosClass;
    if (Switch(b)) {
        r.flags |= kPosJoinTwo;
        b->next_pos = static_cast<uint16_t>(b->pos - 2);
    } else {
        r.flags |= kPosSplitThree;
    }
    return 0;
}

// In alpha words this offers the usual readings. Elsewhere the letter may become the entry's
// currency sign or digit, with the currency sign tried first.
Status CurrencyLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    const GlyphRecord* g = b->glyph;
    const uint8_t code = b->cur_char;
    if (Alpha(b)) {
        ShapeResult shape;
        std::memset(shape.b, kShapeSilent, sizeof(shape.b));
        shape.b[0] = 0;
        // From a score of 96 upward no shape test is run and the preset result is passed on.
        if (g != nullptr && g->score < 96) {
            ShapeOf(c, b, code, &shape);
        }
        const bool vowel_before = IsLetter(b->prev_char) &&
                                  c->letter_kinds[ToSmall(b->prev_char) - 'a'] == 3;
        // A 'c' that ends a word of fewer than five glyphs after a letter of kind 3 is kept
        // without alternatives.
        if (code == 'c' && b->word != nullptr && b->word->glyph_count < 5 &&
            !IsAlnum(b->next_char) && vowel_before) {
            CandAddCode(r, code, 255);
            return 0;
        }
        StandardCandidates(c, b, e, &shape);
        return 0;
    }
    const uint8_t currency = EntryCurrency(c, e);
    if ((b->kind & kKindSigned) != 0 && currency != 0 && (code == 'S' || code == 's') &&
        g != nullptr && DollarShapeTest(c, g) != 0 && !IsAlnum(b->prev_char) &&
        IsDigit(b->next_char)) {
        TextSet(b, currency);
        return 0;
    }
    const uint8_t digit = EntryDigit(c, e);
    const bool numeric = (b->kind & kKindNumeric) != 0 ||
                         ((b->kind & kKindSigned) != 0 && currency != 0);
    if (numeric && digit != 0 && g != nullptr) {
        const int H = GlyphHeight(g);
        // T lies a third of the way from x-height to capital height. With 21 and 30 it is 72 / 3 =
        // 24, so a glyph after a figure must be at least 25 high unless a digit-class character
        // follows.
        const int T = (b->cap_height + 2 * b->x_height) / 3;
        const bool after_digit =
            IsDigit(b->prev_char) && (H > T || (Props(c, b->next_char) & kPropDigit) != 0);
        // The limit of 33 excludes a blank before the glyph, and a '%' counts as a following
        // figure.
        const bool before_digit = (IsDigit(b->next_char) || b->next_char == '%') &&
                                  !IsLetter(b->prev_char) && b->prev_char >= 33;
        if (after_digit || before_digit) {
            // A zero that opens a signed word becomes the letter 'O' if a tall glyph and then a
            // '/' follow.
            const bool o_instead = (b->kind & kKindSigned) != 0 && digit == '0' &&
                                   b->word != nullptr && g == b->word->first_glyph &&
                                   g->next != nullptr && GlyphHeight(g->next) > T &&
                                   g->next->next != nullptr && GlyphCode(g->next->next) == '/';
            TextSet(b, o_instead ? 'O' : digit);
        }
    }
    return 0;
}

// Before a figure the sign itself leads and the letters follow. Otherwise the letters lead from
// 255 in steps of 5 and the sign comes last with the first letter's ramp value, so these
// confidences need not fall in list order.
Status CurrencyVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    const int ordinary = CandidateOrdinaryCount(e);
    const int width = CandidateWidth(e);
    const uint8_t first_ramp = ordinary > 0 ? kConfidenceRamp[std::min<int>(EntryWeight(c, e, 0), 20)] : 255;
    if (Alpha(b)) {
        if (IsDigit(b->next_char)) {
            CandAddCode(r, b->cur_char, 255);
            for (int k = 0; k < ordinary; ++k) {
                CandAdd(r, EntryCodes(c, e, k), width, static_cast<uint8_t>(std::max(0, first_ramp - 5 * k)));
            }
            return 0;
        }
        for (int k = 0; k < ordinary; ++k) {
            CandAdd(r, EntryCodes(c, e, k), width, static_cast<uint8_t>((51 - k) * 5));
        }
        CandAddCode(r, b->cur_char, first_ramp);
        // The text changes only between two letters, and the next character must have the letter
        // property and no other.
        if (ordinary > 0 && IsLetter(b->prev_char) && IsLetter(b->next_char) &&
            Props(c, b->next_char) == kPropLetter) {
            TextSet(b, EntryCodes(c, e, 0)[0]);
        }
        return 0;
    }
    const uint8_t digit = EntryDigit(c, e);
    if (Numeric(b) && digit != 0 && IsDigit(b->prev_char)) {
        TextSet(b, digit);
    }
    return 0;
}

namespace {

// The mark reading of the current glyph without the pass's merge.
uint8_t MarkReading(PostProcContext* c, WordWorkBuffer* b, bool point_class) {
    const WordRecord* w = CurrentWord(b);
    GlyphRecord* g = b->glyph;
    // A word with a known baseline offset lets MarkClassify decide. The simpler rules below serve
    // the remaining cases.
    if (w != nullptr && w->baseline_offset != 0 && g != nullptr) {
        return MarkClassify(g, b, c);
    }
    if (point_class) {
        return '.';
    }
    const uint8_t code = b->cur_char;
    if (code >= 176) {
        // Coordinates grow downward, so a smaller centre lies higher. A mark from 10 to 14 in a
        // word from 8 to 40 has centre 12 against 24 and reads as an apostrophe.
        if (g != nullptr && w != nullptr &&
            (g->rect.top + g->rect.bottom) / 2 < (w->rect.top + w->rect.bottom) / 2) {
            return '\'';
        }
        return ',';
    }
    return code;
}

Status MarkVerifyOf(PostProcContext* c, WordWorkBuffer* b, bool point_class) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    const uint8_t reading = MarkReading(c, b, point_class);
    TextSet(b, reading);
    WordRecord* w = b->word;
    WordRecord* prev = b->prev_word;
    // A mark that forms a word of its own, at most one blank after a joinable word, is moved into
    // that word. The record stays empty on this path.
    if (Switch(b) && w != nullptr && w->glyph_count == 1 && (b->flags & kWorkWalkingNext) == 0 &&
        prev != nullptr && w->blanks_before <= 1 && (prev->flags & kWordJoinable) != 0 &&
        c->line != nullptr) {
        GlyphCodeSet(b->glyph, reading);
        WordsMerge(prev, w);
        prev->join_field = static_cast<uint16_t>(prev->join_field & ~kJoinLastMask);
        if (c->line->word_count > 0) {
            --c->line->word_count;
        }
        b->flags |= kWorkTooLong;
        // The mark now belongs to the previous word, so the buffer and the vote below must both
        // refer to prev.
        b->word = prev;
        if (reading == '.' || reading == ',') {
            MarkVoteAdd(reading, b->glyph, prev, c);
        }
        return 0;
    }
    if (!Alpha(b)) {
        return 0;
    }
    if (reading == '-') {
        HyphenRecordMake(b);
    } else {
        CandAddCode(r, reading, 255);
    }
    return 0;
}

}  // namespace

Status MarkVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    return MarkVerifyOf(c, b, false);
}

Status PointClassVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    return MarkVerifyOf(c, b, true);
}

Status ColonVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)c;
    (void)e;
    RecordClear(Rec(b));
    const GlyphRecord* g = b->glyph;
    const int w = g != nullptr ? GlyphWidth(g) : 0;
    const int h = g != nullptr ? GlyphHeight(g) : 0;
    // Whole-number division sets the limit: a glyph 10 wide and 19 high gives 1 and reads '=',
    // while 20 high gives 2 and reads ':'. A missing glyph or zero width also reads ':'.
    const uint8_t reading = w > 0 && h / w < 2 ? '=' : ':';
    TextSet(b, reading);
    if (Alpha(b)) {
        CandAddCode(Rec(b), reading, 255);
    }
    return 0;
}

Status BracketVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (Alpha(b)) {
        StandardCandidates(c, b, e, nullptr);
        if (r.count > 1) {
            uint8_t first[4];
            std::memcpy(first, r.cand[0], 4);
            // The bracket moves from first to last place and the others move up. Only the codes
            // move, so the confidences stay with the ranks and the new leader gets 255.
            for (int k = 0; k + 1 < r.count; ++k) {
                std::memcpy(r.cand[k], r.cand[k + 1], 4);
            }
            std::memcpy(r.cand[r.count - 1], first, 4);
            TextSet(b, r.cand[0][0]);
        }
        return 0;
    }
    const uint8_t digit = EntryDigit(c, e);
    if (Numeric(b) && digit != 0 && IsDigit(b->prev_char) &&
        (Props(c, b->next_char) & kPropDigit) != 0) {
        TextSet(b, digit);
    }
    return 0;
}

Status SingleAltVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)c;
    (void)e;
    RecordClear(Rec(b));
    // Code 158 reads as 'X', and any other code that comes here as a double quote.
    const uint8_t reading = b->cur_char == 158 ? 'X' : '"';
    TextSet(b, reading);
    if (Alpha(b)) {
        CandAddCode(Rec(b), reading, 255);
    }
    return 0;
}

Status AsteriskVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (Alpha(b)) {
        CandAddCode(r, '*', 255);
        if (IsLetter(b->prev_char) && IsLetter(b->next_char) && CandidateOrdinaryCount(e) > 0) {
            CandAddCode(r, '-', EntryWeight(c, e, 0));
        }
        return 0;
    }
    // In signed words an asterisk beside a figure is taken as a point, so "3*5" becomes "3.5".
    if ((b->kind & kKindSigned) != 0 &&
        (IsDigit(b->prev_char) || (Props(c, b->next_char) & kPropDigit) != 0)) {
        TextSet(b, '.');
    }
    return 0;
}

Status SlashVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    const WordRecord* w = CurrentWord(b);
    // In an italic word an upright letter also slants, so the slash gets alternatives there,
    // filtered by the shape of the first one or of 'l' if the entry has none. In other words it
    // stands alone.
    if (w != nullptr && (w->flags & kWordItalic) != 0) {
        ShapeResult shape;
        const uint8_t first = CandidateOrdinaryCount(e) > 0 ? EntryCodes(c, e, 0)[0] : 'l';
        ShapeOf(c, b, first, &shape);
        StandardCandidates(c, b, e, &shape);
        return 0;
    }
    CandAddCode(r, '/', 255);
    return 0;
}

// Reads a box as an opening and a closing bracket, and splits the glyph in two where Switch(b)
// holds and a glyph exists. A failed copy rejects the glyph and marks the word unknown.
Status BoxVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    PositionRecord& r = Rec(b);
    RecordClear(r);
    bool split = false;
    if (Switch(b) && b->glyph != nullptr) {
        GlyphRecord* g = b->glyph;
        GlyphRecord* copy = GlyphCopyAfter(c, g);
        if (copy == nullptr) {
            GlyphCodeSet(g, kCodeReject);
            g->score = 255;
            if (b->word != nullptr) {
                b->word->flags |= kWordUnknown;
            }
            return kMemOutOfMemory;
        }
        g->flags |= kGlyphSplitPiece;
        GlyphCodeSet(g, '[');
        GlyphCodeSet(copy, ']');
        ++const_cast<WordRecord*>(CurrentWord(b))->glyph_count;
        TextSet(b, '[');
        b->next_char = ']';
        split = true;
    }
    if (!Alpha(b)) {
        return 0;
    }
    const uint8_t box[2] = {'[', ']'};
    CandAdd(r, box, 2, 255);
    // Only a glyph that was really split lets the record span two positions. Without a glyph the
    // reading stays a split of one position.
    if (split) {
        r.flags |= kPosJoinNext;
        b->next_pos = static_cast<uint16_t>(b->pos - 1);
    } else {
        r.flags |= kPosSplit;
    }
    return 0;
}

}  // namespace qel
