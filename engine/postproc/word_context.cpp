#include "postproc/word_context.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "postproc/char_rules.h"
#include "postproc/dict_search.h"
#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/verify_support.h"
#include "postproc/word_apply.h"
#include "postproc/word_heights.h"

namespace qel {
namespace {

constexpr int kWordGlyphsMax = 80;
constexpr uint8_t kPosDoubtBits = 0x33;

bool LookAlikeClass(uint8_t code) {
    return code >= 217 && code <= 220;
}

uint8_t PropsOf(const PostProcContext* c, uint8_t code) {
    return c->char_props[code];
}

// A see-alternates glyph read by its first alternate that fits the word:
// a letter in an alphabetic word, a digit in a numeric one.
uint8_t SeeAltsNext(const PostProcContext* c, const WordWorkBuffer* b, const GlyphRecord* g) {
    const uint8_t* alts = GlyphAlts(c, g);
    if (alts == nullptr || alts[0] == 0) {
        return kCodeReject;
    }
    const bool alpha = (b->kind & kKindAlpha) != 0;
    const bool numeric = (b->kind & (kKindNumeric | kKindSigned)) != 0;
    for (int i = 0; i < kAltsPerGlyph && alts[i] != 0; ++i) {
        if ((alpha && IsLetter(alts[i])) || (numeric && IsDigit(alts[i]))) {
            return alts[i];
        }
    }
    return alts[0];
}

// Every doubtful glyph of a word too long to check becomes a plain reject.
void RejectsFlatten(WordRecord* w) {
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCode(g);
        if (code == kCodeReject || code >= 128) {
            GlyphCodeSet(g, kCodeReject);
            g->score = 255;
        }
    }
}

void CaseCount(const PostProcContext* c, WordWorkBuffer* b) {
    int capitals = 0;
    int smalls = 0;
    WordCaseVote(c, b, &capitals, &smalls);
    if (capitals > smalls) {
        b->flags |= kWorkCaps;
    } else {
        b->flags &= static_cast<uint16_t>(~kWorkCaps);
    }
}

int LineWords(const RELine* line) {
    int n = 0;
    for (const WordRecord* w = line != nullptr ? line->first_word : nullptr; w != nullptr;
         w = w->next) {
        ++n;
    }
    return n;
}

}  // namespace

void WordProfileBuild(PostProcContext* c, WordWorkBuffer* b) {
    WordRecord* word = b->word;
    b->profile_len = 0;
    b->first_letter = 255;
    b->last_letter = 0;
    int letters_score = 0;
    int digits_score = 0;
    int number_score = 0;
    bool digit_pair = false;
    bool joined = false;
    auto walk = [&](WordRecord* w) {
        bool prev_digit = false;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            g->flags &= static_cast<uint8_t>(~kGlyphDoubt);
            if (GlyphCode(g) == kCodeSeeAlts) {
                uint8_t props = 0;
                if (AltsToClassCode(c, g, &props) == 0) {
                    b->flags |= kWorkSeeAlts;
                }
            }
            const uint8_t code = GlyphCodeRead(c, g);
            if (code == kCodeReject) {
                b->flags |= kWorkReject;
            }
            const uint16_t at = b->profile_len;
            if (b->profile_len < kWordTextBytes) {
                ++b->profile_len;
            }
            if (at >= kWordCharsMax) {
                continue;  // too long: the caller sees the length
            }
            b->profile[at] = code;
            const uint8_t p = PropsOf(c, code);
            if ((p & 0x80) != 0) {
                letters_score += 3;
                if ((p & 0x10) != 0) {
                    number_score += 2;
                }
            }
            const bool digit_like = (p & 0x40) != 0;
            if (digit_like) {
                digits_score += 3;
                digit_pair = digit_pair || prev_digit;
            }
            prev_digit = digit_like;
            if ((p & 0x20) != 0) {
                number_score += 3;
            }
            if ((p & 0x08) != 0) {
                letters_score += 1;
            }
            if ((p & 0x04) != 0) {
                digits_score += 1;
            }
            if ((p & 0x02) != 0) {
                number_score += 1;
            }
            if (p == 0x80) {
                if (b->first_letter == 255) {
                    b->first_letter = at;
                }
                b->last_letter = at;
            }
        }
    };
    walk(word);
    WordRecord* next = b->next_word;
    GlyphRecord* last = WordLastGlyph(word);
    const int own = WordGlyphsCount(word);
    if (own >= 2 && word->next == nullptr && next != nullptr && !joined &&
        own + WordGlyphsCount(next) < kWordGlyphsMax && last != nullptr &&
        MarkIs(GlyphCode(last), c, last) && MarkClassify(last, b, c) == '-') {
        GlyphCodeSet(last, '-');
        if (b->profile_len > 0 && b->profile_len <= kWordCharsMax) {
            b->profile[b->profile_len - 1] = '-';
        }
        b->flags |= kWorkHyphenJoin;
        joined = true;
        walk(next);
    }
    if (!joined) {
        word->flags &= static_cast<uint16_t>(~kWordContinues);
    }
    b->profile[std::min<int>(b->profile_len, kWordCharsMax)] = 0;
    const int L = letters_score;
    const int D = digits_score;
    const int N = number_score;
    const bool no_pure = b->first_letter == 255;
    if ((L < D || L < N) && b->first_letter + 2 > b->last_letter) {
        b->kind = N < D ? kKindNumeric : kKindSigned;
    } else if (L == D && no_pure && !(b->profile_len == 2 && LookAlikeClass(b->profile[0]))) {
        b->kind = N < D ? kKindNumeric : kKindSigned;
    } else if (D < L && (!digit_pair || LookAlikeClass(b->profile[0]))) {
        b->kind = kKindAlpha;
    } else {
        b->kind = kKindMixed;
    }
}

// A sign that no word holds, read between two small letters, is a letter
// that read badly (the bowl-and-loop g of some faces reads '&', '%' or '$'):
// the correction search may fill it as it fills a reject.
bool SignAmongSmallLetters(uint8_t prev, uint8_t ch, const GlyphRecord* next) {
    static constexpr uint8_t kSigns[] = {'#', '%', '&', '+', '<', '=', '>', '\\', '^', '{',
                                         '|', '}', '~', 156, 158, 169, 170, 171, 172, 184,
                                         221, 241, 243, 244, 245, 246, 248};
    if (next == nullptr || !IsSmall(prev) || !IsSmall(GlyphCode(next))) {
        return false;
    }
    for (uint8_t s : kSigns) {
        if (s == ch) {
            return true;
        }
    }
    return false;
}

// A sign among small letters that rises above their x-height and is as wide
// as it is high is letters with an ascender that touch or a ligature the
// fonts did not know ("ff" of "coffee", "ffi" of "office" read as a pound
// sign): the search tries those letters where it would fill a reject.
std::span<const char* const> TallSignReadings(const WordWorkBuffer* b, const GlyphRecord* g) {
    static constexpr const char* kTall[] = {"ff", "fi", "fl", "ft", "ffi", "ffl", "tt", "th", "tl"};
    const int x = b->x_height;
    if (x == 0 || !WordBaselineKnown(b->word) || GlyphWidth(g) < x) {
        return {};
    }
    const int baseline = WordBaselineY(b->word);
    if (g->rect.top >= baseline - x - x / 4 || g->rect.bottom > baseline + x / 8) {
        return {};
    }
    return kTall;
}

// Whether a stem glyph's ink runs unbroken from its top to its foot (an i
// has a gap under its dot).
bool StemUnbroken(const PostProcContext* c, const GlyphRecord* g) {
    return GlyphOwnsBitmap(g) != 0 && InkRowsUnbroken(GlyphBitsOf(c, g));
}

// The letter a stem and an arch standing against each other make when worn
// print broke it in two, else 0: an h from a stem rising to the ascenders
// and an arch at the x-height ("the" read "tire"), an n from an arch and a
// stem both at the x-height ("and" read "arid"). The stem, read as an i or
// an l, has no gap under a dot.
uint8_t BrokenLetterOf(const PostProcContext* c, const WordWorkBuffer* b, const GlyphRecord* g,
                       uint8_t ch) {
    const GlyphRecord* n = g->next;
    const int x = b->x_height;
    if (n == nullptr || x == 0 || !WordBaselineKnown(b->word)) {
        return 0;
    }
    const int baseline = WordBaselineY(b->word);
    const int slack = std::max(1, x / 8);
    auto on_base = [&](const GlyphRecord* q) {
        return std::abs(q->rect.bottom - baseline) <= slack;
    };
    auto at_x = [&](const GlyphRecord* q) {
        return q->rect.top >= baseline - x - slack && q->rect.top <= baseline - x + 2 * slack;
    };
    if (!on_base(g) || !on_base(n) || n->rect.left - g->rect.right > slack) {
        return 0;
    }
    const uint8_t nc = GlyphCode(n);
    if (std::strchr("ilI1", ch) != nullptr && std::strchr("rn", nc) != nullptr &&
        g->rect.top <= baseline - x - x / 4 && at_x(n) && 2 * GlyphWidth(g) <= x &&
        StemUnbroken(c, g)) {
        return 'h';
    }
    if (ch == 'r' && std::strchr("ilI1", nc) != nullptr && at_x(g) && at_x(n) &&
        2 * GlyphWidth(n) <= x && StemUnbroken(c, n)) {
        return 'n';
    }
    return 0;
}

bool WordHasBrokenLetter(const PostProcContext* c, const WordWorkBuffer* b,
                         const WordRecord* word) {
    for (const GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr; g != nullptr;
         g = g->next) {
        if (BrokenLetterOf(c, b, g, GlyphCode(g)) != 0) {
            return true;
        }
    }
    return false;
}

// A mark that may close a word after its letters.
bool IsClosingMark(uint8_t c) {
    return c != 0 && std::strchr(">),.;:!?'\"", c) != nullptr;
}

// A capital after a small letter, before another or ending the word, is most
// often letters that touch (an f's arm on a t reads 'R', an f on a point
// 'E') or a small letter misread: the correction search tries those
// readings ahead of the capital itself.
bool CapitalAmongSmallLetters(uint8_t prev, uint8_t ch, const GlyphRecord* next) {
    if (!IsCapital(ch) || !IsSmall(prev)) {
        return false;
    }
    return next == nullptr || IsSmall(GlyphCode(next)) || IsClosingMark(GlyphCode(next));
}

void CapitalReadingsAdd(const PostProcContext* c, const GlyphRecord* g, PositionRecord& r,
                        uint8_t ch) {
    static constexpr const char* kTouching[] = {"ft", "ff", "fi", "fl", "tt", "rt", "f", "t", "ffi"};
    // The small letters among the glyph's own readings come first ("tel."
    // whose l, hooked at its foot, read 'E' first), then the letters that
    // touch. The capital goes last and costs a penalty: the dictionary
    // matches without regard to case, so a capital first would pass the word
    // as it stands. Its small form costs one too when the glyph offered
    // small letters of its own (else "tee" would tie with "tel").
    r.count = 0;
    const uint8_t small = ToSmall(ch);
    const uint8_t* alts = GlyphAlts(c, g);
    bool small_offered = false;
    for (int k = 0; alts != nullptr && k < GlyphAltsCount(c, g); ++k) {
        if (IsSmall(alts[k])) {
            verify::CandAddCode(r, alts[k], verify::RampConfidence(r));
            small_offered = small_offered || alts[k] == small;
        }
    }
    const bool small_costs = r.count > 0 && !small_offered;
    if (r.count == 0) {
        verify::CandAddCode(r, small, verify::RampConfidence(r));
    }
    verify::ReadingsAdd(r, kTouching);
    r.count = static_cast<uint8_t>(
        std::min(static_cast<int>(r.count), kPositionCandidates - (small_costs ? 2 : 1)));
    const int free = r.count;
    if (small_costs) {
        verify::CandAddCode(r, small, verify::RampConfidence(r));
    }
    verify::CandAddCode(r, ch, verify::RampConfidence(r));
    r.costly = static_cast<uint8_t>(r.count - free);
}

// A word in capitals may hold a c o s u v w x or z read small, as they look
// the same in either case ("PRICE" read "PRIcE"): its capitals say nothing.
// The word counts as small letters when its capitals after the first glyph
// are no more than its small letters that have a capital of another shape.
bool WordReadSmall(const WordRecord* word) {
    int capitals = 0;
    int small = 0;
    for (const GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr; g != nullptr;
         g = g->next) {
        const uint8_t ch = GlyphCode(g);
        if (IsCapital(ch) && g != word->first_glyph) {
            ++capitals;
        } else if (IsSmall(ch) && std::strchr("cosuvwxz", ch) == nullptr) {
            ++small;
        }
    }
    return capitals <= small;
}

bool WordHasInnerCapital(const WordRecord* word) {
    if (!WordReadSmall(word)) {
        return false;
    }
    uint8_t prev = ' ';
    for (const GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr; g != nullptr;
         g = g->next) {
        const uint8_t ch = GlyphCode(g);
        if (CapitalAmongSmallLetters(prev, ch, g->next)) {
            return true;
        }
        prev = ch;
    }
    return false;
}

namespace {

// An 'm' or an 'r' whose glyph stands well above the word's x-height and is
// wider than the letter, next to another letter, is most often a t or an f
// run into the next letter ("tw" of "twelfth" reads 'm', the "ft" of "after"
// 'r', and a round letter as wide): the correction search may try those
// readings after the letter itself.
std::span<const char* const> TallSmallReadings(const WordWorkBuffer* b, const GlyphRecord* g,
                                               uint8_t ch) {
    static constexpr const char* kM[] = {"tw", "ftw"};
    static constexpr const char* kR[] = {"ft", "tt", "rt", "tr"};
    const WordRecord* w = b->word;
    const int x = b->x_height;
    if (x == 0 || !WordBaselineKnown(w)) {
        return {};
    }
    // Its top well above the x-height, its foot on the baseline, and as wide
    // as the two letters would be.
    const int baseline = WordBaselineY(w);
    if (g->rect.top >= baseline - x - x / 8 || g->rect.bottom > baseline + x / 8) {
        return {};
    }
    if (ch == 'm' && GlyphWidth(g) >= 2 * x) {
        return kM;
    }
    if (ch == 'r' && GlyphWidth(g) >= x) {
        return kR;
    }
    // A round letter of the x-height standing that tall and as wide as the
    // x-height holds an f or a t run into its neighbour (not among figures,
    // where it is a digit misread).
    static constexpr const char* kRoundWide[] = {"ft", "ff", "fi", "fl", "tt", "ffi", "ffl", "th"};
    const bool figure_beside = (g->prev != nullptr && IsDigit(GlyphCode(g->prev))) ||
                               (g->next != nullptr && IsDigit(GlyphCode(g->next)));
    if (std::strchr("aceosuvxz", ch) != nullptr && GlyphWidth(g) >= x && !figure_beside) {
        return kRoundWide;
    }
    return {};
}

// The readings go right after the letter as read, ahead of its weaker
// alternates; those that no longer fit are dropped from the end.
void TallSmallReadingsAdd(PositionRecord& r, std::span<const char* const> readings) {
    const int n = static_cast<int>(readings.size());
    if (n == 0 || r.count == 0 || n >= kPositionCandidates ||
        (r.flags & (kPosJoinNext | kPosJoinTwo)) != 0) {
        return;
    }
    const int kept = std::min<int>(r.count, kPositionCandidates - n);
    const int dropped = r.count - kept;
    r.costly = static_cast<uint8_t>(std::max(0, r.costly - dropped));
    for (int k = kept - 1; k >= 1; --k) {
        std::memcpy(r.cand[k + n], r.cand[k], sizeof(r.cand[k]));
        r.conf[k + n] = r.conf[k];
    }
    for (int i = 0; i < n; ++i) {
        std::memset(r.cand[1 + i], 0, sizeof(r.cand[1 + i]));
        std::memcpy(r.cand[1 + i], readings[i], std::strlen(readings[i]));
        r.conf[1 + i] = static_cast<uint8_t>((50 - i) * 5);
    }
    r.count = static_cast<uint8_t>(kept + n);
    r.flags |= kPosClass | kPosReject | kPosSplitThree;
    r.doubt = 1;
}

// Whether nothing but closing marks follow g in its word ("tag>," of
// "<tag>,").
bool OnlyClosingMarksAfter(const GlyphRecord* g) {
    for (const GlyphRecord* n = g->next; n != nullptr; n = n->next) {
        if (!IsClosingMark(GlyphCode(n))) {
            return false;
        }
    }
    return true;
}

// A sign ending a word after a small letter, its top at the x-height and
// its foot well below the baseline where none of these signs reaches, is a
// letter with a descender that read badly (the y of "survey" read '?', of
// "history" a pound sign): the correction search may try those letters.
bool DescendingSignAtEnd(const WordWorkBuffer* b, const GlyphRecord* g, uint8_t prev, uint8_t ch) {
    static constexpr uint8_t kSigns[] = {'?', '!', '&', '%', '#', '@', 156, 245};
    const WordRecord* w = b->word;
    const int x = b->x_height;
    if (!OnlyClosingMarksAfter(g) || !IsSmall(prev) || x == 0 || !WordBaselineKnown(w) ||
        std::find(std::begin(kSigns), std::end(kSigns), ch) == std::end(kSigns)) {
        return false;
    }
    const int baseline = WordBaselineY(w);
    return g->rect.bottom > baseline + x / 5 && g->rect.top >= baseline - x - x / 4;
}

void DescendingSignReadingsAdd(PositionRecord& r) {
    for (uint8_t letter : {'y', 'g', 'p', 'q'}) {
        verify::CandAddCode(r, letter, verify::RampConfidence(r));
    }
    r.flags |= kPosClass;
    r.doubt = 1;
}

// A sign opening a word before a small letter, standing from the capital
// height to the baseline, is a capital (or a tall small letter) that read
// badly: the M of a monospaced face read '@', an F a pound sign, an l '!'.
// The letters offered are those each sign is mistaken for.
struct SignReadings {
    uint8_t sign;
    const char* letters;
};
constexpr SignReadings kSignsAtStart[] = {
    {'@', "MOCGQ"}, {156, "FETPL"}, {'!', "lI"},  {'&', "BAE"},
    {'%', "WMST"},  {'?', "YTP"},   {'#', "HMN"}, {245, "SG"},
};

const char* SignAtStartLetters(uint8_t ch) {
    for (const SignReadings& s : kSignsAtStart) {
        if (s.sign == ch) {
            return s.letters;
        }
    }
    return nullptr;
}

const char* TallSignAtStartReadings(const WordWorkBuffer* b, const GlyphRecord* g, uint8_t ch) {
    const WordRecord* w = b->word;
    const int x = b->x_height;
    if (!WordBaselineKnown(w) || x == 0 || g != w->first_glyph || g->next == nullptr ||
        !IsSmall(GlyphCode(g->next))) {
        return nullptr;
    }
    const int baseline = WordBaselineY(w);
    if (g->rect.bottom > baseline + x / 5 || g->rect.top >= baseline - x - x / 4) {
        return nullptr;
    }
    return SignAtStartLetters(ch);
}

// The letters go ahead of the sign, which then costs a penalty: a sign
// before a word ("@arch") would otherwise tie with the letter.
void SignAtStartLettersAdd(PositionRecord& r, const char* letters) {
    const uint8_t sign = r.cand[0][0];
    r.count = 0;
    for (const char* p = letters; *p != 0; ++p) {
        verify::CandAddCode(r, static_cast<uint8_t>(*p), verify::RampConfidence(r));
    }
    verify::CandAddCode(r, sign, verify::RampConfidence(r));
    r.costly = 1;
    r.flags |= kPosClass;
    r.doubt = 1;
}

}  // namespace

// The sign ending the word's letters below the baseline, before closing
// marks only; null when there is none.
GlyphRecord* DescendingSignEnding(const WordWorkBuffer* b, const WordRecord* word) {
    for (GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr; g != nullptr;
         g = g->next) {
        if (g->prev != nullptr && DescendingSignAtEnd(b, g, GlyphCode(g->prev), GlyphCode(g))) {
            return g;
        }
    }
    return nullptr;
}

void WordDescendingSignEndFix(const WordWorkBuffer* b, WordRecord* word) {
    if (b->word != word) {
        return;
    }
    if (GlyphRecord* sign = DescendingSignEnding(b, word); sign != nullptr) {
        GlyphCodeSet(sign, 'y');
    }
}

bool WordEndsInDescendingSign(const WordWorkBuffer* b, const WordRecord* word) {
    return b->word == word && DescendingSignEnding(b, word) != nullptr;
}

// An at sign between two letters or figures makes the word an address
// ("a@b.com"): its pieces are names, no dictionary words, and the search
// would make letters of the sign and its neighbours to spell some. The sign
// may be read as the round letter or s it is taken for until the case rules
// name it by its ring and place.
bool WordIsAddress(const PostProcContext* c, const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCodeRead(c, g);
        if ((code != '@' && (code == 0 || std::strchr("sSeoO", code) == nullptr)) ||
            g->prev == nullptr || g->next == nullptr || !IsAlnum(GlyphCodeRead(c, g->prev)) ||
            !IsAlnum(GlyphCodeRead(c, g->next))) {
            continue;
        }
        if (code == '@' || AtSignGlyphIs(c, g)) {
            return true;
        }
    }
    return false;
}

bool WordOpensWithSign(const WordRecord* word) {
    const GlyphRecord* g = word != nullptr ? word->first_glyph : nullptr;
    return g != nullptr && g->next != nullptr && IsSmall(GlyphCode(g->next)) &&
           SignAtStartLetters(GlyphCode(g)) != nullptr;
}

Status GlyphRulesApply(PostProcContext* c, WordWorkBuffer* b) {
    std::memset(b->rec, 0, sizeof(b->rec));
    std::memset(b->pos_class, 0, sizeof(b->pos_class));
    std::memset(b->text, 0, sizeof(b->text));
    WordRecord* word = b->word;
    const bool alpha = (b->kind & kKindAlpha) != 0;
    const bool read_small = WordReadSmall(b->word);
    const bool address = WordIsAddress(c, word);
    Status result = 0;
    uint8_t prev = ' ';
    int pos = 0;
    int t = 0;
    int glyphs = 0;
    bool walking = false;
    WordRecord* w = word;
    GlyphRecord* g = w->first_glyph;
    for (;;) {
        if (g == nullptr) {
            if (!walking && (b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr) {
                walking = true;
                b->flags |= kWorkWalkingNext;
                w = b->next_word;
                g = w->first_glyph;
                prev = t > 0 ? b->text[t - 1] : ' ';
                continue;
            }
            break;
        }
        if (pos >= kWordPositions || t >= kWordCharsMax || glyphs >= kWordGlyphsMax) {
            b->flags |= kWorkTooLong;
            b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
            b->text[std::min(t, kWordCharsMax)] = 0;
            return 0;
        }
        const uint8_t code = GlyphCode(g);
        uint8_t ch = code;
        if (MarkIs(code, c, g)) {
            const uint8_t m = MarkClassify(g, b, c);
            if (m != 0) {
                ch = m;
            }
        }
        b->text[t] = ch;
        if (const uint8_t whole = alpha && result == 0 && !walking && t + 1 < kWordCharsMax
                                      ? BrokenLetterOf(c, b, g, ch)
                                      : 0;
            whole != 0) {
            // The whole letter first and free, the two glyphs as read after it.
            PositionRecord& r = b->rec[pos];
            verify::RecordClear(r);
            const uint8_t pair[2] = {ch, GlyphCode(g->next)};
            verify::CandAdd(r, &whole, 1, 255);
            verify::CandAdd(r, pair, 2, 250);
            r.costly = 1;
            r.flags |= kPosJoinNext | kPosClass;
            r.doubt = 1;
            b->text[++t] = GlyphCode(g->next);
            g = g->next->next;
            prev = b->text[t];
            ++t;
            ++pos;
            glyphs += 2;
            continue;
        }
        const CandidateEntry* e = CandidateEntryOf(c->cand_index, code);
        const int entry_number = e != nullptr ? c->cand_index->index[code] : 0;
        if (e == nullptr || e->verifier == nullptr ||
            GlyphNeedsVerify(entry_number, e->score_limit, g, c, b) == 0) {
            if (alpha && result == 0) {
                PositionRecord& r = b->rec[pos];
                const bool sign = SignAmongSmallLetters(prev, ch, g->next);
                r.cand[0][0] = sign ? kCodeReject : ch;
                r.conf[0] = 255;
                r.count = 1;
                r.doubt = 1;
                if (const auto tall =
                        sign ? TallSignReadings(b, g) : std::span<const char* const>{};
                    !tall.empty()) {
                    r.count = 0;
                    verify::ReadingsAdd(r, tall);
                } else if (read_small && CapitalAmongSmallLetters(prev, ch, g->next)) {
                    CapitalReadingsAdd(c, g, r, ch);
                } else if (DescendingSignAtEnd(b, g, prev, ch)) {
                    DescendingSignReadingsAdd(r);
                } else if (const char* letters =
                               walking ? nullptr : TallSignAtStartReadings(b, g, ch);
                           letters != nullptr) {
                    SignAtStartLettersAdd(r, letters);
                } else if (IsLetter(prev) || (g->next != nullptr && IsLetter(GlyphCode(g->next)))) {
                    TallSmallReadingsAdd(r, TallSmallReadings(b, g, ch));
                }
            }
            prev = ch;
            ++t;
            ++pos;
            ++glyphs;
            g = g->next;
            continue;
        }
        GlyphRecord* ng = g->next;
        uint8_t next_char = ' ';
        if (ng != nullptr) {
            next_char = GlyphCode(ng) == kCodeSeeAlts ? SeeAltsNext(c, b, ng) : GlyphCode(ng);
        } else if (!walking && (b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr) {
            next_char = verify::WordFirstCode(b->next_word);
        }
        b->pos = static_cast<uint16_t>(pos);
        b->glyph = g;
        b->text_at = static_cast<uint16_t>(t);
        b->cur_char = ch;
        b->prev_char = prev;
        b->next_char = next_char;
        b->next_pos = static_cast<uint16_t>(pos);
        const Status st = e->verifier(c, b, e);
        if (st != 0) {
            result = st;
        }
        PositionRecord& r = b->rec[pos];
        r.doubt = IsLetter(code) && static_cast<uint8_t>(e->score_limit + 10) >= g->score &&
                          (r.flags & kPosDoubtBits) == 0
                      ? 0
                      : 1;
        const int took = static_cast<uint16_t>(pos - b->next_pos);
        if (alpha && read_small && took == 0 && r.cand[0][0] == ch && r.cand[0][1] == 0 &&
            CapitalAmongSmallLetters(prev, ch, g->next)) {
            CapitalReadingsAdd(c, g, r, ch);
            r.doubt = 1;
        } else if (alpha && took == 0 && r.cand[0][0] == ch && r.cand[0][1] == 0 &&
                   (IsLetter(prev) || IsLetter(next_char))) {
            TallSmallReadingsAdd(r, TallSmallReadings(b, g, ch));
        }
        if (alpha && took == 0 && r.count > 0 && r.count < kPositionCandidates &&
            r.cand[0][1] == 0 && !IsLetter(r.cand[0][0]) && DescendingSignAtEnd(b, g, prev, ch)) {
            DescendingSignReadingsAdd(r);
        }
        if (alpha && took == 0 && !walking && r.count > 0 && r.count < kPositionCandidates &&
            r.cand[0][1] == 0 && !IsLetter(r.cand[0][0])) {
            if (const char* letters = TallSignAtStartReadings(b, g, ch); letters != nullptr) {
                SignAtStartLettersAdd(r, letters);
            }
        }
        t = b->text_at;
        // A ligature's verifier puts the glyphs of its letters after g, so
        // the glyphs this position took are the ones after g now.
        ng = g->next;
        if (took == 1 && ng != nullptr) {
            if (alpha) {
                if (t + 1 < kWordCharsMax) {
                    b->text[++t] = GlyphCode(ng);
                }
                g = ng;
                ++glyphs;
            } else {
                GlyphRecord* joined = WordGlyphPairJoin(c, w, g);
                if (joined != nullptr) {
                    g = joined;
                }
            }
        } else if (took == 2 && ng != nullptr && ng->next != nullptr) {
            for (int k = 0; k < 2; ++k) {
                if (t + 1 < kWordCharsMax) {
                    b->text[++t] = GlyphCode(g->next);
                }
                g = g->next;
                ++glyphs;
            }
        } else if ((w->flags & kWordGap) != 0 && (g->flags & kGlyphGapBefore) != 0 &&
                   (r.flags & kPosSplit) == 0 && IsLetter(prev) && IsLetter(r.cand[0][0]) &&
                   r.count > 0 && r.count < kPositionCandidates) {
            // A doubtful join inside the word: the reading may start a word.
            const uint8_t split[3] = {' ', r.cand[0][0], r.cand[0][1]};
            const uint8_t conf = r.conf[r.count - 1];
            std::memcpy(r.cand[r.count], split, 3);
            r.cand[r.count][3] = 0;
            r.conf[r.count] = conf;
            ++r.count;
            r.flags |= kPosSplit;
            r.doubt = 1;
        }
        prev = b->text[t];
        ++t;
        ++pos;
        ++glyphs;
        g = g->next;
    }
    b->text[std::min(t, kWordCharsMax)] = 0;
    b->flags &= static_cast<uint16_t>(~kWorkWalkingNext);
    b->positions = static_cast<uint16_t>(pos);
    if ((word->flags & kWordNumeric) != 0) {
        WordDigitReadingBuild(b);
    } else if (result == 0 && (b->kind & kKindAlpha) != 0 && !address) {
        (void)DictCorrectionSearch(c, b);
    }
    if ((b->flags & kWorkTookNext) != 0) {
        word->flags |= kWordContinues;
    } else if ((b->flags & kWorkHyphenJoin) != 0) {
        b->flags &= static_cast<uint16_t>(~kWorkHyphenJoin);
        WordHeightProfileMeasure(c, b, word);
        CaseCount(c, b);
    }
    if (LineWords(c->line) >= 2 &&
        ((b->flags & kWorkLineFirst) != 0 || WordGlyphsCount(word) == 1) &&
        BulletCheck(b->text[0], word, b, c) == kCodeBullet) {
        b->text[0] = kCodeBullet;
        if (WordGlyphsCount(word) > 1) {
            word->join_field = static_cast<uint16_t>((word->join_field | 0x0009) & ~0x0006);
        }
    }
    if ((b->kind & kKindMixed) == 0 && (b->flags & kWorkAccepted) == 0 &&
        (word->flags & kWordNumeric) == 0) {
        WordLetterDigitFix(c, b);
    }
    if ((b->flags & kWorkAccepted) == 0 && (word->flags & kWordNumeric) == 0) {
        NumberLookalikesFix(b);
    }
    if (WordStringCompare(b->text, b->profile) != 0) {
        b->flags |= kWorkTextChanged;
    }
    return result;
}

Status WordDigitPass(PostProcContext* c, WordWorkBuffer* b) {
    WordRecord* word = b->word;
    int p = 0;
    for (GlyphRecord* g = word->first_glyph; g != nullptr && p < kWordCharsMax && b->text[p] != 0;
         g = g->next, ++p) {
        const uint8_t code = GlyphCode(g);
        const uint8_t prev = p > 0 ? b->text[p - 1] : ' ';
        if (b->text[p] == '0' || b->text[p] == '1') {
            continue;
        }
        if (g->score < 31 && IsAlnum(code)) {
            b->text[p] = code;
            continue;
        }
        if (b->first_letter != 255 && p >= b->first_letter && p <= b->last_letter &&
            !IsDigit(prev)) {
            continue;
        }
        if (IsDigit(prev) && IsDigit(code)) {
            b->text[p] = code;
            continue;
        }
        const CandidateEntry* e = CandidateEntryOf(c->cand_index, code);
        if (e == nullptr || e->verifier == nullptr || (IsAlnum(code) && e->score_limit >= g->score)) {
            continue;
        }
        uint8_t next = ' ';
        if (g->next != nullptr) {
            next = GlyphCode(g->next) == kCodeSeeAlts ? GlyphFirstAlt(c, g->next)
                                                      : GlyphCode(g->next);
        }
        const bool digit_like = (PropsOf(c, code) & 0x40) != 0;
        const bool next_digit_like = (PropsOf(c, next) & 0x40) != 0;
        const bool verify = IsDigit(prev) || (IsDigit(code) && next_digit_like) ||
                            (digit_like && next_digit_like && !IsLetter(prev) && !IsLetter(next));
        if (!verify) {
            continue;
        }
        b->pos = static_cast<uint16_t>(p);
        b->glyph = g;
        b->text_at = static_cast<uint16_t>(p);
        b->cur_char = b->text[p];
        b->prev_char = prev;
        b->next_char = next;
        b->next_pos = static_cast<uint16_t>(p);
        const Status st = e->verifier(c, b, e);
        if (st != 0) {
            return st;
        }
    }
    WordLetterDigitFix(c, b);
    if (WordStringCompare(b->text, b->profile) != 0) {
        b->flags |= kWorkTextChanged;
    }
    return 0;
}

Status WordContextCheck(PostProcContext* c, WordWorkBuffer* b, WordRecord* word, REBlock* block) {
    (void)block;
    if (word == nullptr) {
        return 0;
    }
    b->word = word;
    if (word->font_id != c->current_font) {
        (void)FontContextSelect(c, word->font_id);
    }
    if ((word->flags & kWordUnknown) != 0) {
        b->flags |= kWorkReject;
    }
    const int glyphs = WordGlyphsCount(word);
    if (glyphs < kWordGlyphsMax) {
        WordProfileBuild(c, b);
        if ((word->flags & kWordNumeric) != 0) {
            b->kind = kKindNumeric;
            b->first_letter = 255;
            b->last_letter = 0;
        } else {
            WordHeightProfileMeasure(c, b, word);
            CaseCount(c, b);
        }
    }
    Status verified = 0;
    Status applied = 0;
    if (glyphs >= kWordGlyphsMax || b->profile_len >= kWordCharsMax) {
        b->flags |= kWorkTooLong;
        RejectsFlatten(word);
    } else {
        bool marks = false;
        if ((word->flags & kWordNumeric) != 0) {
            verified = GlyphRulesApply(c, b);
            if ((b->flags & kWorkAccepted) != 0) {
                word->flags &= static_cast<uint16_t>(~kWordSuspect);
            }
        } else if (b->kind == kKindMixed) {
            b->kind |= kKindAlpha;
            verified = GlyphRulesApply(c, b);
            if ((b->flags & (kWorkAccepted | kWorkTooLong)) == 0) {
                b->kind = static_cast<uint8_t>((b->kind & ~kKindAlpha) | kKindNumeric);
                b->flags &= static_cast<uint16_t>(~kWorkHyphenJoin);
                verified = WordDigitPass(c, b);
            } else if ((b->flags & kWorkAccepted) != 0) {
                marks = true;
            }
        } else {
            verified = GlyphRulesApply(c, b);
            const GlyphRecord* only = word->first_glyph;
            marks = (b->flags & kWorkAccepted) != 0 ||
                    ((b->kind == kKindNumeric || b->kind == kKindSigned) &&
                     (b->flags & kWorkReject) == 0) ||
                    (WordGlyphsCount(word) == 1 && only != nullptr && IsLetter(GlyphCode(only)));
        }
        if (marks) {
            word->flags &= static_cast<uint16_t>(~kWordSuspect);
            if ((b->flags & kWorkAfterBoundary) != 0) {
                word->flags |= kWordVerified;
            } else if (b->dict_words > 1) {
                word->flags |= kWordMultiDict;
            }
            if ((b->flags & kWorkTookNext) != 0 && b->next_word != nullptr) {
                b->next_word->flags &= static_cast<uint16_t>(~kWordSuspect);
            }
        }
        if ((b->flags & kWorkTooLong) == 0) {
            applied = WordCandidatesApply(c, b);
        } else if (b->word == word) {
            RejectsFlatten(word);
        }
    }
    b->prev_word = b->word;
    b->prev_kind = b->kind;
    return applied != 0 ? applied : verified;
}

}  // namespace qel
