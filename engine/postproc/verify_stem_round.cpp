// The verifiers of the stem characters (1 I i l and their classes), the
// round characters (0 O o and their classes), rejects and see-alternates
// glyphs.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/shape_tests.h"
#include "postproc/verifiers.h"
#include "postproc/verify_support.h"

namespace qel {

using namespace verify;

namespace {

// StemVerify offers these in this order behind its own reading, leaving out those the shape result
// has excluded; '1' is not offered this way.
constexpr char kStemReadings[] = "ilIft!";

// l rather than I (or i) before a small letter n by the letter pairs.
bool LBeforeBeats(const PostProcContext* c, uint8_t n) {
    const uint8_t s = ToSmall(n);
    return IsLetter(n) && PairWeight(c, 'l', s) > PairWeight(c, 'i', s);
}

// Adds the entry's own candidates behind the context readings, but just for a glyph whose score
// exceeds a third of the entry's limit. With a limit of 100 the bound is 33: a score of 33 adds
// nothing, 34 does.
void StemCandidatesTail(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                        const ShapeResult* shape) {
    const GlyphRecord* g = b->glyph;
    if (e == nullptr || g == nullptr || e->score_limit / 3 >= g->score) {
        return;
    }
    StrongCandidatesAdd(c, b, e, -1);
    // The weak candidates start at the index where the strong ones end, so none is offered twice.
    WeakCandidatesAdd(c, b, e, shape, CandidateStrongCount(e), -1);
}

// Moves candidate 0 to the end of the list, the confidences staying where
// they are.
void FirstToLast(PositionRecord& r) {
    // Besides having nothing to move, an empty record would make the last copy below write to
    // index -1.
    if (r.count < 2) {
        return;
    }
    uint8_t first[4];
    std::memcpy(first, r.cand[0], 4);
    // A, B, C at 255, 250, 245 becomes B, C, A at those same confidences, so B now leads with 255.
    for (int k = 0; k + 1 < r.count; ++k) {
        std::memcpy(r.cand[k], r.cand[k + 1], 4);
    }
    std::memcpy(r.cand[r.count - 1], first, 4);
}

// Step 4 of the stem verifier: no shape result.
uint8_t StemWithoutShape(PostProcContext* c, WordWorkBuffer* b, uint8_t* second) {
    *second = 0;
    // Context alone decides from here on. The first matching rule wins, and second stays 0 where
    // the caller should offer no other reading.
    const uint8_t code = GlyphCode(b->glyph);
    const uint8_t p = b->prev_char;
    const uint8_t n = b->next_char;
    const int k = StemContextKind(b, c);
    if (Switch(b) && ((p == '(' && n == ')') || k == 5)) {
        return '1';
    }
    if (k == 3) {
        return 'l';
    }
    if (k == 1) {
        return 'I';
    }
    if (!Caps(b) && !IsCapital(n)) {
        uint16_t measure = 0;
        // The measure is looked at only when the glyph has a bitmap of its own and the ratio test
        // answered 0; from 5 up it speaks for an i.
        if (GlyphOwnsBitmap(b->glyph) != 0 &&
            StemWaistRatio(b->glyph, CurrentWord(b), b, c, &measure) == 0 && measure >= 5) {
            *second = 'l';
            return 'i';
        }
        if (n == '/' && !IsLetter(p)) {
            *second = 'l';
            return 'I';
        }
        // At the start of a run of letters the pair with the next letter decides. The comparison
        // is strict, so equal weights give l here, unlike in LBeforeBeats.
        if (!IsAlnum(p) && IsLetter(n)) {
            const uint8_t s = ToSmall(n);
            if (PairWeight(c, 'l', s) < PairWeight(c, 'i', s)) {
                *second = 'l';
                return 'I';
            }
            *second = 'I';
            return 'l';
        }
        const uint8_t reading = code < 128 ? code : 'l';
        *second = code == 'l' ? 'I' : 'l';
        return reading;
    }
    // Both neighbours weigh in as a product, so a zero on either side cancels that reading.
    // Weights 3 and 4 for l against 5 and 2 for i give 12 to 10, hence l; a tie gives I.
    if (IsSmall(p) && IsSmall(n)) {
        if (PairWeight(c, p, 'l') * PairWeight(c, 'l', n) >
            PairWeight(c, p, 'i') * PairWeight(c, 'i', n)) {
            *second = 'I';
            return 'l';
        }
        *second = 'l';
        return 'I';
    }
    *second = 'l';
    return 'I';
}

// Step 5 of the stem verifier: the shape left a set of stem characters.
uint8_t StemFromClass(PostProcContext* c, WordWorkBuffer* b, int s, const ShapeResult& shape) {
    const uint8_t code = GlyphCode(b->glyph);
    const int k = StemContextKind(b, c);
    const bool alpha = Alpha(b);
    const uint8_t n = b->next_char;
    switch (s) {
        case 1:
            if (k == 1 || k == 8) {
                return 'I';
            }
            if (k == 3 || k == 9) {
                return 'l';
            }
            if (k == 5) {
                return '1';
            }
            if (k == 7) {
                return LBeforeBeats(c, n) ? 'l' : 'I';
            }
            if (b->prev_char != ' ' && b->prev_char != '-') {
                return !alpha ? '1' : !Caps(b) ? 'l' : 'I';
            } else {
                uint8_t count = 0;
                uint8_t after = 0;
                // At a start the character behind the following stems decides: a digit there, as
                // in a stem before 5, gives '1', while a letter or no alphanumeric gives I.
                StemRunAfter(c, b->glyph, &count, &after);
                if (!IsAlnum(after) && count < 4) {
                    return 'I';
                }
                return IsDigit(after) ? '1' : 'I';
            }
        case 2:
            return 'I';
        case 3:
        case 4:
        case 255:
            // Kinds 5, 8 and 1 force the figure. Elsewhere a word that is not alphabetic also gets
            // it, except in kinds 3 and 7, which keep l.
            if (k == 5 || k == 8 || k == 1 || (k != 3 && k != 7 && !alpha)) {
                return '1';
            }
            return 'l';
        case 5:
            return 'l';
        case 6:
            // A recognized i survives in an alphabetic word while its score is under 48, even if
            // the shape result does not list it; otherwise the shape must allow i, or the choice
            // falls to f and then t.
            if (code == 'i' && ((alpha && b->glyph->score < 48) || ShapeResultIs('i', shape))) {
                return 'i';
            }
            return ShapeResultIs('f', shape) ? 'f' : 't';
        case 17:
            if (k == 1) {
                return 'I';
            }
            if (k == 5) {
                return '1';
            }
            if (k == 3) {
                return LBeforeBeats(c, n) ? 'l' : 'i';
            }
            return 'i';
        case 33:
            return k == 1 ? 'I' : k == 3 ? 'l' : k == 5 ? '1' : '!';
        case '/':
            return '/';
        default:
            break;
    }
    // Classes without a rule of their own arrive here. A reading that shape and context both
    // support goes first, before the weaker fallbacks.
    if (ShapeResultIs('1', shape) && k == 5) {
        return '1';
    }
    if (ShapeResultIs('I', shape) && k == 1) {
        return 'I';
    }
    if (k == 3) {
        // In kind 3 a small letter already recognized is kept without asking the shape result.
        if (IsSmall(code)) {
            return code;
        }
        if (ShapeResultIs('l', shape)) {
            return 'l';
        }
        return ShapeResultIs('i', shape) ? 'i' : 'l';
    }
    if (Numeric(b)) {
        return ShapeResultIs('1', shape) ? '1' : 'I';
    }
    if (!Caps(b)) {
        // The order matters when the shape allows both: i is taken before l.
        if (ShapeResultIs('i', shape)) {
            return 'i';
        }
        if (ShapeResultIs('l', shape)) {
            return 'l';
        }
    } else if (ShapeResultIs('I', shape)) {
        return 'I';
    }
    if (code < 127) {
        return code;
    }
    return Caps(b) ? 'I' : 'l';
}

}  // namespace

// Verifies one stem position. The record is cleared first, then the work splits: numeric words and
// glyphs that skip the shape test take the standard candidates; otherwise the shape result decides
// a character, offers nothing, or leaves a class. Alphabetic words also get candidates, others
// just a text character. Each path returns 0.
Status StemVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    GlyphRecord* g = b->glyph;
    if (g == nullptr) {
        return 0;
    }
    const uint8_t code = GlyphCode(g);
    const WordRecord* w = CurrentWord(b);
    if (w != nullptr && (w->flags & kWordNumeric) != 0) {
        // A digit already standing is kept; anything else in a numeric word becomes '1' before the
        // candidates are built, since they start with the current character.
        if (!IsDigit(b->cur_char)) {
            TextSet(b, '1');
        }
        StandardCandidates(c, b, e, nullptr);
        return 0;
    }
    // These glyphs keep their current character: an ASCII code without a bitmap of its own, and an
    // i with a score below 64.
    if ((GlyphOwnsBitmap(g) == 0 && code < 127) || (code == 'i' && g->score < 64)) {
        StandardCandidates(c, b, e, nullptr);
        return 0;
    }
    ShapeResult shape;
    const int s = ShapeOf(c, b, code, &shape);
    // The first byte tells three outcomes apart: 0 for no result, kShapeUndecided for a remaining
    // set, and any other value is the character itself.
    if (shape.b[0] != 0 && shape.b[0] != kShapeUndecided) {
        const uint8_t decided = shape.b[0];
        // An i scoring under 96 in an alphabetic word is not overruled. If the shape says l at a
        // score of 80, the text stays as it was and l just joins the candidates.
        if (!(Alpha(b) && code == 'i' && g->score < 96)) {
            TextSet(b, decided);
        }
        if (Alpha(b)) {
            // TextSet also updates cur_char, so the character that now stands leads at 255,
            // followed by the shape's decision and the glyph's own code.
            CandAddCode(r, b->cur_char, 255);
            GlyphCandidateAddCode(&r, decided);
            if (code < 127) {
                GlyphCandidateAddCode(&r, code);
            }
        }
        return 0;
    }
    if (shape.b[0] == 0) {
        if (Alpha(b)) {
            uint8_t second = 0;
            const uint8_t reading = StemWithoutShape(c, b, &second);
            TextSet(b, reading);
            CandAddCode(r, reading, 255);
            if (second != 0) {
                CandAddCode(r, second, 245);
            }
            // Code 194 in a capitals word with no letter after it also gets '1' as a low
            // alternative, unless '1' is already the reading.
            if (Switch(b) && code == 194 && Caps(b) &&
                (Props(c, b->next_char) & kPropLetter) == 0 && reading != '1') {
                CandAddCode(r, '1', 215);
            }
            StemCandidatesTail(c, b, e, nullptr);
            r.flags |= kPosClass;
            // The text keeps '1', but in an alphabetic word the entry's candidates move ahead of
            // it in the list. With no other candidate the record stays as it is.
            if (reading == '1') {
                FirstToLast(r);
            }
            return 0;
        }
        const WordRecord* word = b->word;
        // With more glyphs in the word its kind decides. A numeric word gets '1', unless the
        // switch is on and the number context fails, which gives I.
        if (word != nullptr && word->glyph_count > 1) {
            if (Numeric(b)) {
                TextSet(b, !Switch(b) || NumberContext(b, c) != 0 ? '1' : 'I');
            } else {
                TextSet(b, Caps(b) ? 'I' : 'l');
            }
            return 0;
        }
        // A stem standing alone as a word looks to the neighbouring words: a digit at the near end
        // of either, at most one blank away, makes it '1'.
        const WordRecord* next = word != nullptr ? word->next : nullptr;
        const WordRecord* prev = b->prev_word;
        // blanks_before belongs to the later word of a pair, so the gap ahead is read from the
        // next word and the gap behind from this one.
        const bool digit_after = next != nullptr && next->blanks_before < 2 &&
                                 next->first_glyph != nullptr &&
                                 IsDigit(GlyphCode(next->first_glyph));
        const GlyphRecord* prev_last = prev != nullptr ? WordLastGlyph(prev) : nullptr;
        const bool digit_before = prev_last != nullptr && word->blanks_before <= 1 &&
                                  IsDigit(GlyphCode(prev_last));
        if (digit_after || digit_before) {
            TextSet(b, '1');
            if (Switch(b)) {
                // The glyph itself takes the code too, so later reads of its code, such as a
                // neighbour's digit test, see a figure.
                GlyphCodeSet(g, '1');
            }
        } else {
            TextSet(b, code == 194 ? '1' : 'I');
        }
        return 0;
    }
    // A set of stem characters remains.
    const auto cls = static_cast<uint8_t>(s);
    // The class is stored by position; AlternatesVerify compares it before and after a call here
    // to learn whether this verifier settled on one.
    b->pos_class[b->pos] = cls;
    const uint8_t reading = StemFromClass(c, b, cls, shape);
    TextSet(b, reading);
    if (!Alpha(b)) {
        return 0;
    }
    GlyphCandidateAddCode(&r, reading);
    if (code < 127 && b->profile_len >= 3) {
        GlyphCandidateAddCode(&r, code);
    }
    if (b->profile_len > 8) {
        GlyphCandidateAddCode(&r, 'I');
        GlyphCandidateAddCode(&r, 'l');
    }
    for (const char* x = kStemReadings; *x != 0; ++x) {
        if (ShapeResultIs(static_cast<uint8_t>(*x), shape)) {
            GlyphCandidateAddCode(&r, static_cast<uint8_t>(*x));
        }
    }
    // An l that measures short may be an i whose dot was lost on the shape test, so i is offered
    // although the shape excluded it.
    if (!ShapeResultIs('i', shape) && reading == 'l' && ShortGlyphTest(b) != 0) {
        GlyphCandidateAddCode(&r, 'i');
    }
    return 0;
}

// Chooses among o, O, 0 and code 248 from the round class when the glyph has its own bitmap,
// otherwise from the code alone. Alphabetic words then get that reading, up to two alternatives
// and an entry's strong candidates; other words leave with a cleared record.
Status RoundVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    PositionRecord& r = Rec(b);
    RecordClear(r);
    GlyphRecord* g = b->glyph;
    if (g == nullptr) {
        return 0;
    }
    const uint8_t code = GlyphCode(g);
    const bool alpha = Alpha(b);
    // For codes of 128 and up the passed entry is set aside; classes 3 and 4 borrow the entry of o
    // or O instead, so the position still gets candidates.
    const CandidateEntry* entry = code < 128 ? e : nullptr;
    uint8_t reading = code;
    uint8_t second = 0;
    uint8_t second_conf = 250;
    uint8_t third = 0;
    const CandidateEntry* borrowed = nullptr;
    const WordRecord* w = CurrentWord(b);
    if (GlyphOwnsBitmap(g) != 0) {
        const int cls = RoundClassOf(c, w, g);
        b->pos_class[b->pos] = static_cast<uint8_t>(cls);
        // 255 in first_letter means the word has no span of letters.
        const bool in_letters =
            b->first_letter != 255 && b->pos >= b->first_letter && b->pos <= b->last_letter;
        // Also accepts a round character after a point or comma that follows a digit: in 3.0 the
        // glyph two back is the 3, so the 0 counts as numeric.
        auto number_like = [&]() {
            const GlyphRecord* pg = g->prev;
            return NumberContext(b, c) != 0 ||
                   ((b->prev_char == '.' || b->prev_char == ',') && pg != nullptr &&
                    pg->prev != nullptr && IsDigit(GlyphCode(pg->prev)));
        };
        // Shared by classes 5 and 6, which differ in the letter they fall back to. Outside
        // alphabetic words O needs the letter span and no digit before it; inside them digit
        // surroundings give 0.
        auto class5 = [&](uint8_t letter) -> uint8_t {
            if (!alpha) {
                return in_letters && !IsDigit(b->prev_char) ? 'O' : '0';
            }
            // True when exactly one glyph follows this one in the word.
            const bool last_but_one = g->next != nullptr && g->next->next == nullptr;
            if ((DigitSpanContext(b) != 0 && g->prev != nullptr) ||
                (IsDigit(b->prev_char) && last_but_one)) {
                return '0';
            }
            if (number_like()) {
                // The number evidence is weaker here than in the digit tests above, so o is kept
                // as a second reading.
                second = 'o';
                return '0';
            }
            return letter;
        };
        switch (cls) {
            case 1:
                reading = 248;
                break;
            case 2:
                reading = '0';
                break;
            case 3:
                reading = 'o';
                if (entry == nullptr) {
                    borrowed = CandidateEntryOf(c->cand_index, 'o');
                }
                break;
            case 4:
                reading = 'O';
                if (entry == nullptr) {
                    borrowed = CandidateEntryOf(c->cand_index, 'O');
                }
                break;
            case 5:
                reading = class5('O');
                break;
            case 6:
                // Context kind 5 is asked first, so it yields 0 even where class5 would settle on
                // the letter.
                reading = Switch(b) && StemContextKind(b, c) == 5 ? '0' : class5('o');
                break;
            default:
                // An unlisted class leaves the three readings open, at confidences 255 for o, 250
                // for O and 240 for 0.
                reading = 'o';
                second = 'O';
                third = '0';
                break;
        }
    } else if (code >= 127) {
        reading = alpha ? 'o' : '0';
    }
    TextSet(b, reading);
    if (!alpha) {
        return 0;
    }
    CandAddCode(r, reading, 255);
    if (second != 0) {
        CandAddCode(r, second, second_conf);
    }
    if (third != 0) {
        CandAddCode(r, third, 240);
    }
    if (code >= 128) {
        r.flags |= kPosClass;
    }
    const CandidateEntry* source = entry != nullptr ? entry : borrowed;
    if (source != nullptr) {
        const int width = CandidateWidth(source);
        for (int i = 0; i < CandidateStrongCount(source); ++i) {
            const uint8_t* codes = EntryCodes(c, source, i);
            // Entry candidates beginning with code 248 are left out. For the others the weight
            // indexes the ramp and is capped at 20, so a weight of 35 gets the confidence of step
            // 20.
            if (codes[0] != 248) {
                CandAdd(r, codes, width, kConfidenceRamp[std::min<int>(EntryWeight(c, source, i), 20)]);
            }
        }
    }
    return 0;
}

namespace {

// Code 200 is read as a double quote; other codes pass unchanged, ligature codes included.
uint8_t AltRead(uint8_t a) {
    return a == 200 ? '"' : a;
}

bool IsLigature(uint8_t a) {
    return a >= 201 && a <= 205;
}

// Answers null outside 201 to 205, so callers test the range before they measure or copy the text.
const char* LigatureText(uint8_t a) {
    switch (a) {
        case 201:
            return "fi";
        case 202:
            return "fl";
        case 203:
            return "ff";
        case 204:
            return "ffi";
        case 205:
            return "ffl";
        default:
            return nullptr;
    }
}

// A reject with nothing to offer, at least as wide as a small letter is high
// and standing after a letter, is most often two letters that touch (an f's
// arm on the next letter, an r's on a y or a v) or a ligature no trained
// face showed: the correction search tries those before giving up on it.
constexpr const char* kTouchingPairs[] = {"ff", "fi", "fl", "ft", "ffi",
                                          "ffl", "ry", "rv", "tw", "tt"};
// One that reaches well below the baseline holds a y or a g the arm ran
// into, or the descending f's of a sloped face.
constexpr const char* kTouchingDescending[] = {"ty",  "ry",  "ff",  "fy",  "gy",
                                               "ffi", "ffl", "ffy", "fty", "tty"};
// One standing well above the x-height on the baseline holds a tall letter:
// the pairs with an f or a t, an r run into a d or a t; one twice as wide as
// the x-height or more may hold three letters or a wide pair.
constexpr const char* kTouchingTall[] = {"ff",  "fi", "fl", "ft", "ffi",
                                         "ffl", "tw", "tt", "rd", "rt"};
constexpr const char* kTouchingTallWide[] = {"ffi", "ffl", "ftw", "kw", "ff",
                                             "fi",  "fl",  "ft",  "tw", "tt"};
// A full record refuses further candidates, so a table longer than the record would silently lose
// its last readings.
static_assert(std::size(kTouchingPairs) <= kPositionCandidates);
static_assert(std::size(kTouchingDescending) <= kPositionCandidates);
static_assert(std::size(kTouchingTall) <= kPositionCandidates);
static_assert(std::size(kTouchingTallWide) <= kPositionCandidates);

// A letter, or a stem whose class among l, I, 1 and | is still undecided.
bool LetterOrStem(uint8_t c) {
    // A plain 1 is excluded, so a reject beside a figure is not taken for letters that touch.
    return IsLetter(c) || (c != '1' && IsStemLikeCode(c) != 0);
}

// The readings to try for a reject with nothing to offer, by where it
// stands; empty when it is no place for letters that touch (or the glyph
// is lower than letters are, a dash).
std::span<const char* const> TouchingReadings(const WordWorkBuffer* b, const GlyphRecord* g) {
    const int x = b->x_height;
    // With an x-height of 20 the glyph must be at least 20 wide and 15 high. It must follow a
    // letter or stem, and either precede one or end the word.
    if (x == 0 || GlyphWidth(g) < x || 4 * GlyphHeight(g) < 3 * x || !LetterOrStem(b->prev_char) ||
        !(LetterOrStem(b->next_char) || g->next == nullptr)) {
        return {};
    }
    const WordRecord* w = CurrentWord(b);
    if (!WordBaselineKnown(w)) {
        return kTouchingPairs;
    }
    const int baseline = WordBaselineY(w);
    // y grows downwards. For an x-height of 20 the glyph must reach more than 6 below the
    // baseline; this is tested first, so a glyph both tall and descending gets the descending
    // readings.
    if (g->rect.bottom > baseline + x / 3) {
        return kTouchingDescending;
    }
    // At the same x-height the top must lie more than 25 above the baseline, and a width of 40
    // selects the wide table.
    if (g->rect.top < baseline - x - x / 4) {
        if (GlyphWidth(g) >= 2 * x) {
            return kTouchingTallWide;
        }
        return kTouchingTall;
    }
    return kTouchingPairs;
}

int AltsCount(const uint8_t* alts) {
    int n = 0;
    // A zero ends the list early; a full list has no terminator, so the bound must be tested
    // before the byte is read.
    while (alts != nullptr && n < kAltsPerGlyph && alts[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

// Builds candidates for a reject in an alphabetic word, trying in turn its letter and two-letter
// ligature alternates, the verifier of a leading digit alternate, readings for touching letters,
// and finally the reject code. Other words leave with the text untouched and the record cleared.
Status RejectVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    PositionRecord& r = Rec(b);
    RecordClear(r);
    if (!Alpha(b)) {
        return 0;
    }
    GlyphRecord* g = b->glyph;
    const uint8_t* alts = g != nullptr ? GlyphAlts(c, g) : nullptr;
    const int n = AltsCount(alts);
    bool ligature = false;
    if (n > 0) {
        if (Switch(b) && alts[0] < 128) {
            TextSet(b, alts[0]);
        }
        // Digits, marks and the three-letter ligatures among the alternates are passed over; the
        // confidence follows the number already stored, so gaps do not lower it.
        for (int k = 0; k < n && r.count < kPositionCandidates; ++k) {
            const uint8_t a = alts[k];
            const auto conf = RampConfidence(r);
            if (IsLetter(a)) {
                CandAddCode(r, a, conf);
            } else if (a >= 201 && a <= 203) {
                const char* lt = LigatureText(a);
                CandAdd(r, reinterpret_cast<const uint8_t*>(lt), 2, conf);
                r.flags |= kPosSplit;
                ligature = true;
            }
        }
        if (r.count > 0) {
            r.flags |= kPosClass | kPosReject;
        }
    }
    // A 3 by 5 glyph passes with an area of 15, as does one 2 wide and 6 high. Ligatures are kept
    // out because the second character slot is about to be overwritten.
    if (r.count > 0 && Switch(b) && !ligature && g != nullptr &&
        (GlyphHeight(g) <= 5 || GlyphWidth(g) * GlyphHeight(g) <= 15) &&
        IsLetter(b->prev_char) && IsLetter(b->next_char)) {
        // A speck before a letter: the reading takes the next glyph along.
        const int count = r.count;
        // With alternates r and c before an n the candidates become rn and cn. The n alone
        // follows, 5 below the last confidence, for a speck that is no character.
        for (int k = 0; k < count; ++k) {
            r.cand[k][1] = b->next_char;
        }
        CandAddCode(r, b->next_char, static_cast<uint8_t>(std::max(0, r.conf[count - 1] - 5)));
        r.flags |= kPosJoinNext;
        b->next_pos = static_cast<uint16_t>(b->pos - 1);
        return 0;
    }
    if (r.count > 0) {
        return 0;
    }
    if (Switch(b) && n > 0) {
        const uint8_t a = AltRead(alts[0]);
        const CandidateEntry* de = IsDigit(a) ? CandidateEntryOf(c->cand_index, a) : nullptr;
        if (de != nullptr && de->verifier != nullptr) {
            // The digit must be in place before the call, since verifiers work from cur_char; from
            // here that verifier fills the record and its status is passed on.
            TextSet(b, a);
            return de->verifier(c, b, de);
        }
    }
    if (Switch(b) && n == 0 && g != nullptr) {
        const auto readings = TouchingReadings(b, g);
        if (!readings.empty()) {
            ReadingsAdd(r, readings);
            return 0;
        }
    }
    // The search gets a candidate to work with even when nothing could be offered.
    CandAddCode(r, kCodeReject, 255);
    return 0;
}

// Reads a glyph through its alternates. Outside alphabetic words it picks one character and leaves
// the record cleared. Otherwise it gathers candidates from the alternates, lets the verifier of
// the leading letter add its own, and then brings the text into line with them; TextSet calls
// along the way are provisional.
Status AlternatesVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e) {
    (void)e;
    PositionRecord& r = Rec(b);
    RecordClear(r);
    GlyphRecord* g = b->glyph;
    const uint8_t* alts = g != nullptr ? GlyphAlts(c, g) : nullptr;
    const int n = AltsCount(alts);
    const uint8_t a = n > 0 ? AltRead(alts[0]) : 0;
    if (!Alpha(b)) {
        uint8_t reading = 0;
        // A currency sign first before a figure is the figure's sign,
        // although its code lies past the letters and digits, unless a
        // digit or a stem among the alternates makes it the figure's first
        // digit (a broken 1).
        if (IsCurrencySign(a) && !IsAlnum(b->prev_char) && IsDigit(b->next_char) &&
            std::none_of(alts, alts + n, [](uint8_t x) {
                return IsDigit(AltRead(x)) || IsStemLikeCode(AltRead(x)) != 0;
            })) {
            TextSet(b, a);
            return 0;
        }
        // Either the word is numeric and this position lies outside its letters, or digits stand
        // on both sides.
        const bool numeric_place =
            ((b->kind & kKindNumeric) != 0 && OutsideLetters(b)) ||
            (IsDigit(b->prev_char) && (Props(c, b->next_char) & kPropDigit) != 0);
        if (numeric_place) {
            if (b->profile_len == 1 && a != 0 && a < 128) {
                reading = a;
            } else {
                // The first digit wins over better placed letters: alternates l and 5 give 5.
                // Without one the leading alternate stands if it is ASCII, else the reject code.
                for (int k = 0; k < n && reading == 0; ++k) {
                    reading = IsDigit(alts[k]) ? alts[k] : 0;
                }
                if (reading == 0) {
                    reading = a >= 128 || a == 0 ? kCodeReject : a;
                }
            }
        } else if (a != 0 && a < 128) {
            reading = a;
        } else {
            for (int k = 1; k < n && reading == 0; ++k) {
                reading = alts[k] < 128 ? alts[k] : 0;
            }
            if (reading == 0) {
                reading = kCodeReject;
            }
        }
        TextSet(b, reading);
        return 0;
    }
    // A ligature has no single character for the text, so the reject code stands there while its
    // letters go into the candidates.
    TextSet(b, a == 0 || IsLigature(a) ? kCodeReject : a);
    const WordRecord* w = CurrentWord(b);
    const bool first_glyph = w != nullptr && g == w->first_glyph;
    const bool last_glyph = g != nullptr && g->next == nullptr;
    uint8_t first_small = 0;
    uint8_t first_cap = 0;
    bool ligature = false;
    for (int k = 0; k < n && r.count < kPositionCandidates; ++k) {
        const uint8_t x = AltRead(alts[k]);
        const auto conf = RampConfidence(r);
        if (IsLetter(x) || x == '/') {
            if (IsSmall(x) && first_small == 0) {
                first_small = x;
            }
            if (IsCapital(x) && first_cap == 0) {
                first_cap = x;
            }
            // Both cases of a letter share one slot, so they do not use up the record.
            // Multi-letter candidates are not compared.
            int same = -1;
            for (int i = 0; i < r.count; ++i) {
                if (r.cand[i][1] == 0 && IsLetter(r.cand[i][0]) && ToSmall(r.cand[i][0]) == ToSmall(x)) {
                    same = i;
                }
            }
            if (same >= 0) {
                // C then c inside an ordinary word leaves just c, and in a capitals word C. The
                // first glyph of an ordinary word keeps whichever case came first, as either is
                // plausible there.
                if (r.cand[same][0] != x && !(first_glyph && !Caps(b))) {
                    r.cand[same][0] = Caps(b) ? ToCapital(x) : ToSmall(x);
                }
                continue;
            }
            CandAddCode(r, x, conf);
        } else if (IsLigature(x)) {
            ligature = true;
            // Ligatures starting with ff are not offered at the beginning of a longer word, though
            // the position still counts as a ligature below.
            if ((x == 203 || x == 204 || x == 205) && first_glyph && g->next != nullptr) {
                continue;
            }
            const char* lt = LigatureText(x);
            const int len = static_cast<int>(std::strlen(lt));
            CandAdd(r, reinterpret_cast<const uint8_t*>(lt), len, conf);
            r.flags |= len == 3 ? kPosSplitThree : kPosSplit;
        }
    }
    // At the edge of a word a leading alternate that is a mark, such as a quote, stays available
    // beside the letters.
    if ((first_glyph || last_glyph) && a != 0 && !IsAlnum(a)) {
        CandAddCode(r, a, RampConfidence(r));
    }
    if (Switch(b) && r.count > 0 && IsLetter(r.cand[0][0]) && r.cand[0][1] == 0) {
        const CandidateEntry* le = CandidateEntryOf(c->cand_index, r.cand[0][0]);
        if (le != nullptr && le->verifier != nullptr && le->verifier != AlternatesVerify) {
            // The letter's verifier writes to this same record and text slot, so both are saved,
            // its result copied out, and the state put back before its candidates are appended.
            PositionRecord saved = r;
            const uint8_t saved_char = b->cur_char;
            const uint8_t saved_text = b->text[b->text_at];
            b->cur_char = r.cand[0][0];
            Status st = le->verifier(c, b, le);
            PositionRecord theirs = r;
            r = saved;
            b->cur_char = saved_char;
            b->text[b->text_at] = saved_text;
            // The status is examined after the restore, so a failure leaves the record and text as
            // they were before the call.
            if (st != 0) {
                return st;
            }
            for (int k = 0; k < theirs.count && r.count < kPositionCandidates; ++k) {
                if (IsLetter(theirs.cand[k][0])) {
                    // Borrowed candidates continue the falling confidences of this record instead
                    // of bringing their own, so they rank behind those from the alternates.
                    CandAdd(r, theirs.cand[k], 3, RampConfidence(r));
                }
            }
            r.flags |= theirs.flags & kPosSplit;
        }
    }
    if (ligature) {
        static const char* const kMore[] = {"ffi", "ffl", "fi", "fl", "ff", "ft", "ti", "ri"};
        for (const char* m : kMore) {
            if (r.count >= kPositionCandidates) {
                break;
            }
            CandAdd(r, reinterpret_cast<const uint8_t*>(m), static_cast<int>(std::strlen(m)),
                    RampConfidence(r));
        }
        // A multi-letter candidate at the end of the list needs a split flag; one is set here if
        // the alternates themselves contributed none.
        if (r.count > 0 && r.cand[r.count - 1][1] != 0 && (r.flags & (kPosSplit | kPosSplitThree)) == 0) {
            r.flags |= kPosSplit;
        }
        // The three-way split replaces the two-way one, so both flags do not remain set together.
        if ((r.flags & kPosSplitThree) != 0) {
            r.flags &= static_cast<uint8_t>(~kPosSplit);
        }
    }
    // With a single candidate its verifier is run once more, this time keeping the record it
    // builds, provided the glyph's score exceeds a third of this entry's limit.
    if (r.count == 1 && Switch(b) && g != nullptr) {
        const CandidateEntry* ce = CandidateEntryOf(c->cand_index, r.cand[0][0]);
        const CandidateEntry* own = CandidateEntryOf(c->cand_index, kCodeSeeAlts);
        const int limit = own != nullptr ? own->score_limit : 0;
        if (ce != nullptr && limit / 3 < g->score && ce->verifier != nullptr &&
            ce->verifier != AlternatesVerify) {
            const uint8_t before = b->text[b->text_at];
            const uint8_t cls_before = b->pos_class[b->pos];
            TextSet(b, r.cand[0][0]);
            Status st = ce->verifier(c, b, ce);
            // The verifier's text stands only if the candidate was also the leading alternate and
            // the call changed the position's class; otherwise the earlier text returns.
            const bool keep = a == r.cand[0][0] && b->pos_class[b->pos] != cls_before;
            if (!keep) {
                b->text[b->text_at] = before;
            }
            if (st != 0) {
                return st;
            }
        }
    }
    if (Switch(b) && !ligature && b->text[b->text_at] != '/' && r.count > 0) {
        const uint8_t reading = b->text[b->text_at];
        const bool inside = (b->first_letter != 255 && b->pos >= b->first_letter &&
                             b->pos <= b->last_letter) ||
                            (IsLetter(b->prev_char) && IsLetter(b->next_char));
        // Among letters, or where the text reads 0 or 1, a letter replaces it: alternates 0 and o
        // between small letters turn the text from 0 into o.
        if (inside || reading == '0' || reading == '1') {
            if (Caps(b) && first_cap != 0) {
                TextSet(b, first_cap);
            } else if (!Caps(b) && first_small != 0) {
                TextSet(b, first_small);
            } else {
                TextSet(b, r.cand[0][0]);
            }
        }
    }
    // No letter came out of the alternates. A digit goes to its own verifier, which then answers
    // for the position; anything else is offered as it stands.
    if (r.count == 0) {
        const uint8_t reading = b->text[b->text_at];
        const CandidateEntry* de = IsDigit(reading) ? CandidateEntryOf(c->cand_index, reading) : nullptr;
        if (de != nullptr && de->verifier != nullptr && de->verifier != AlternatesVerify) {
            return de->verifier(c, b, de);
        }
        if ((reading == ',' || reading == '\'') && g != nullptr) {
            // The mark is classified again only when the word has a nonzero baseline offset;
            // otherwise the comma or apostrophe is kept.
            const uint8_t m = w != nullptr && w->baseline_offset != 0 ? MarkClassify(g, b, c) : reading;
            TextSet(b, m);
        }
        CandAddCode(r, b->text[b->text_at], 255);
    }
    r.flags |= kPosClass;
    const uint8_t reading = b->text[b->text_at];
    // For one of these standing free of letters and digits the shape test has the last word: a $
    // that fails it becomes s, while S and s keep their case.
    if ((reading == '$' || reading == 'S' || reading == 's') && !IsAlnum(b->prev_char) &&
        !IsAlnum(b->next_char) && g != nullptr) {
        TextSet(b, DollarShapeTest(c, g) != 0 ? '$' : reading == 'S' ? 'S' : 's');
    }
    return 0;
}

}  // namespace qel
