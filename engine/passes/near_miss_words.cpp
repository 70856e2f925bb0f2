#include "passes/near_miss_words.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"
#include "passes/figure_glyphs.h"
#include "postproc/dict_main.h"

namespace qel {

namespace {

constexpr size_t kImagesPerCode = 12;  // confident places of one reading kept
constexpr int kPlacesToLend = 2;       // places a reading needs to be compared with
constexpr int kNearBelow = 30;         // an image this near may lend its reading
constexpr int kOwnMargin = 8;          // the own reading's images must be farther by this
constexpr size_t kLettersPerGlyph = 3;
constexpr size_t kGlyphsPerWord = 14;
constexpr size_t kLettersAtLeast = 3;     // a shorter word verifies with too many readings
constexpr size_t kTwoChangesAtLeast = 5;  // letters a word needs to take two changes
constexpr int kWordsTried = 300;          // words of one page tried at most
constexpr int kSplitWidthAtLeast = 8;     // a glyph narrower holds no two letters
constexpr int kLetterCodes = 26;          // the letters of one case
constexpr int kDigitCodes = 10;
constexpr size_t kFigureDigitsAtLeast = 2;  // digits that make a word a figure
constexpr int kLevelSlackMin = 2;           // pixels a piece may stand off its digits' rows
constexpr int kMergeMargin = 8;  // the joined image's letter must be nearer than any other by this

// A reading no piece of a broken digit has: a digit other than 1 (a stroke
// of one may read 1).
bool WholeDigit(uint8_t c) {
    return CodeIsDigit(c) && c != '1';
}

}  // namespace

void LetterImages::Add(const ScaledImage& image, uint8_t code) {
    std::vector<ScaledImage>& list = lists_[code];
    if (list.size() < kImagesPerCode) {
        list.push_back(image);
        any_ = true;
    }
}

bool LetterImages::Full(uint8_t code) const {
    return lists_[code].size() >= kImagesPerCode;
}

bool LetterImages::Has(uint8_t code) const {
    return lists_[code].size() >= static_cast<size_t>(kPlacesToLend);
}

int LetterImages::Nearest(const ScaledImage& probe, uint8_t code, int limit) const {
    int best = limit;
    for (const ScaledImage& image : lists_[code]) {
        best = std::min(best, ScaledImageDistance(image, probe, best));
    }
    return best >= limit ? kTemplateFar : best;
}

size_t ImageLetters(const LetterImages& images, const ScaledImage& probe, uint8_t own, uint8_t* out,
                    size_t max, bool capitals) {
    const bool digit = CodeIsDigit(own);
    if (!CodeIsLetter(own) && !digit) {
        return 0;
    }
    const int own_d = images.Nearest(probe, own);
    std::array<std::pair<int, uint8_t>, 52> found{};
    size_t n = 0;
    for (const uint8_t first : {uint8_t{'a'}, uint8_t{'A'}}) {
        if (digit ? first == 'A' && !capitals : (first == 'A') != CodeIsUpper(own)) {
            continue;
        }
        for (uint8_t code = first; code < first + 26; ++code) {
            if (code == own || !images.Has(code)) {
                continue;
            }
            const int d = images.Nearest(probe, code, kNearBelow);
            if (d < kNearBelow && d + kOwnMargin <= own_d) {
                found[n++] = {d, code};
            }
        }
    }
    std::sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n));
    n = std::min(n, max);
    for (size_t i = 0; i < n; ++i) {
        out[i] = found[i].second;
    }
    return n;
}

bool FontJoinTaken(const DigitReading& r, bool page_has, uint8_t own_a, uint8_t score_a,
                   uint8_t own_b, uint8_t score_b) {
    return CodeIsDigit(r.code) && !page_has && !WholeDigit(own_a) && !WholeDigit(own_b) &&
           DigitReadClear(r.total, r.other) && r.total < std::max(score_a, score_b);
}

namespace {

// The pass's scaling: a scratch image and the images scaled so far.
struct Scaling {
    GlyphImage scratch;
    ScaledImages scaled;

    bool Glyph(const GlyphRecord* g, ScaledImage* out) {
        return GlyphScaled(g, &scratch, &scaled, out);
    }
};

// A word of letters (marks between or after them kept as read): no
// capital after its first letter, and letters enough; 0 letters else. A
// single digit among two letters or more counts as the letter it may stand
// for (*digit set); a word of more digits is a figure.
size_t WordLettersCount(const REPage* page, const WordRecord* w, bool* digit) {
    size_t letters = 0;
    size_t digits = 0;
    size_t glyphs = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCharacter(page, g);
        if (++glyphs > kGlyphsPerWord || (letters + digits > 0 && CodeIsUpper(c))) {
            return 0;
        }
        letters += CodeIsLetter(c) ? 1 : 0;
        digits += CodeIsDigit(c) ? 1 : 0;
    }
    *digit = digits > 0;
    if (digits > 1 || (digits == 1 && letters < kLettersAtLeast - 1)) {
        return 0;
    }
    return letters + digits >= kLettersAtLeast ? letters + digits : 0;
}

// The glyph's alternates of its own letter's case, past its first.
size_t AlternateLetters(const REPage* page, const GlyphRecord* g, uint8_t own, uint8_t* out,
                        size_t max) {
    if (GlyphCode(g) != kCodeSeeAlternates || page->alt_pool == nullptr || g->alt_offset == 0 ||
        g->alt_offset + kAltStringBytes > kAltPoolBytes) {
        return 0;
    }
    size_t n = 0;
    const uint8_t* codes = page->alt_pool + g->alt_offset;
    for (uint16_t i = 0; i < kAltStringBytes && codes[i] != 0 && n < max; ++i) {
        const uint8_t c = codes[i];
        if (c != own && CodeIsLetter(c) && ReadingMayBecome(own, c)) {
            out[n++] = c;
        }
    }
    return n;
}

// The changes the word's glyphs may take, each glyph's together.
std::vector<GlyphChange> ChangesFind(const REPage* page, WordRecord* w, const LetterImages& images,
                                     Scaling* scaling) {
    std::vector<GlyphChange> changes;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t own = GlyphCharacter(page, g);
        if (!CodeIsLetter(own) && !CodeIsDigit(own)) {
            continue;
        }
        std::array<uint8_t, kLettersPerGlyph + kAltStringBytes> codes{};
        size_t n = 0;
        ScaledImage probe;
        // A digit among letters is looked at however well it read: the
        // classifier knows no word.
        if ((g->score >= kConfidentBelow || CodeIsDigit(own)) && scaling->Glyph(g, &probe)) {
            n = ImageLetters(images, probe, own, codes.data(), kLettersPerGlyph,
                             g == w->first_glyph);
        }
        std::array<uint8_t, kAltStringBytes> alts{};
        const size_t k = AlternateLetters(page, g, own, alts.data(), alts.size());
        for (size_t i = 0; i < k; ++i) {
            if (std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), alts[i]) ==
                codes.begin() + static_cast<std::ptrdiff_t>(n)) {
                codes[n++] = alts[i];
            }
        }
        for (size_t i = 0; i < n; ++i) {
            changes.push_back({g, codes[i]});
        }
    }
    return changes;
}

// The one choice of changes that makes the word verify: a single change,
// or failing every single one, two in different glyphs of a word long
// enough. False when none does or more than one does.
bool ChoiceFind(PostProcContext* verify, REPage* page, WordRecord* w,
                const std::vector<GlyphChange>& changes, bool pairs,
                std::array<GlyphChange, 2>* choice, size_t* count) {
    size_t found = 0;
    for (const GlyphChange& c : changes) {
        if (WordVerifiesWith(verify, page, w, &c, 1)) {
            if (++found > 1) {
                return false;
            }
            (*choice)[0] = c;
            *count = 1;
        }
    }
    if (found == 1 || !pairs) {
        return found == 1;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        for (size_t j = i + 1; j < changes.size(); ++j) {
            if (changes[i].glyph == changes[j].glyph) {
                continue;
            }
            const std::array<GlyphChange, 2> two = {changes[i], changes[j]};
            if (WordVerifiesWith(verify, page, w, two.data(), 2)) {
                if (++found > 1) {
                    return false;
                }
                *choice = two;
                *count = 2;
            }
        }
    }
    return found == 1;
}

// A glyph whose bitmap is its own: no chain, no bitmap shared with a
// neighbour (a piece of a split is cut into its own).
bool OwnBitmap(const GlyphRecord* g) {
    return g->bitmap != nullptr && (g->flags & kGlyphContinues) == 0 &&
           (g->prev == nullptr || g->prev->bitmap != g->bitmap) &&
           (g->next == nullptr || g->next->bitmap != g->bitmap);
}

// The ink of page columns from..to-1 of two glyphs (or of one, given
// twice) as one image, cut to its ink; false when a glyph's bitmap does not
// cover its box or the image is too large.
bool InkImageMake(const GlyphRecord* a, const GlyphRecord* b, int from, int to, GlyphImage* out) {
    const int top = std::min(a->rect.top, b->rect.top);
    const int bottom = std::max(a->rect.bottom, b->rect.bottom);
    if (to - from <= 0 || to - from > kImageColumnsMax || bottom - top <= 0 ||
        bottom - top > kImageRowsMax) {
        return false;
    }
    std::array<uint64_t, kImageRowsMax> rows{};
    for (const GlyphRecord* g : {a, b}) {
        if (g->bitmap == nullptr || GlyphWidth(g) <= 0 || GlyphHeight(g) <= 0 ||
            BytesPerRowOf(g->rect.left, g->rect.right) > g->bytes_per_row) {
            return false;
        }
        const int left = std::max<int>(g->rect.left, from);
        const int right = std::min<int>(g->rect.right, to);
        for (int row = 0; row < GlyphHeight(g); ++row) {
            uint64_t& bits = rows[static_cast<size_t>(g->rect.top - top + row)];
            for (int x = left; x < right; ++x) {
                bits |= GlyphInkAt(g, x, row) ? uint64_t{1} << (x - from) : 0;
            }
        }
    }
    uint64_t any = 0;
    int first = -1;
    int last = -1;
    uint32_t ink = 0;
    for (int y = 0; y < bottom - top; ++y) {
        const uint64_t bits = rows[static_cast<size_t>(y)];
        if (bits != 0) {
            first = first < 0 ? y : first;
            last = y;
            any |= bits;
            ink += static_cast<uint32_t>(std::popcount(bits));
        }
    }
    if (first < 0) {
        return false;
    }
    const int shift = std::countr_zero(any);
    out->rows.assign(rows.begin() + first, rows.begin() + last + 1);
    for (uint64_t& bits : out->rows) {
        bits >>= shift;
    }
    out->width = static_cast<uint16_t>(64 - std::countl_zero(any >> shift));
    out->ink = ink;
    return true;
}

// The reading of the `count` codes from `first` on (the letters of a case,
// the digits) whose page images lie near the image and nearer by a margin
// than those of any other of them, and *near, the distance; 0 when there is
// none.
uint8_t ClearLetter(const LetterImages& images, const GlyphImage& image, uint8_t first, int* near,
                    int count = kLetterCodes) {
    ScaledImage probe;
    if (!ScaledImageMake(image, &probe)) {
        return 0;
    }
    int best = kTemplateFar;
    int second = kTemplateFar;
    uint8_t letter = 0;
    for (uint8_t code = first; code < first + count; ++code) {
        if (!images.Has(code)) {
            continue;
        }
        const int d = images.Nearest(probe, code, second);
        if (d < best) {
            second = best;
            best = d;
            letter = code;
        } else if (d < second) {
            second = d;
        }
    }
    *near = best;
    return best < kNearBelow && best + kMergeMargin <= second ? letter : 0;
}

// How far the glyph's image lies from the page's images of its own reading.
int OwnDistance(const REPage* page, const LetterImages& images, const GlyphRecord* g,
                Scaling* scaling) {
    ScaledImage own;
    return scaling->Glyph(g, &own) ? images.Nearest(own, GlyphCharacter(page, g)) : kTemplateFar;
}

// Glyphs of a word read anew: `glyphs` (1 or 2) from `first` as the n
// letters; a single glyph is cut at page column `cut`.
struct Recut {
    GlyphRecord* first = nullptr;
    size_t glyphs = 0;
    std::array<uint8_t, 2> codes{};
    size_t n = 0;
    int cut = 0;
};

// The reading of the `count` codes from `first` on that the joined ink of
// the glyph and its successor clearly shows (ClearLetter), when one of the
// two fits its own reading clearly worse; 0 when none does.
uint8_t JoinedReading(const REPage* page, const LetterImages& images, const GlyphRecord* a,
                      uint8_t first, int count, Scaling* scaling) {
    const GlyphRecord* b = a->next;
    GlyphImage joined;
    int near = 0;
    const uint8_t code = InkImageMake(a, b, std::min(a->rect.left, b->rect.left),
                                      std::max(a->rect.right, b->rect.right), &joined)
                             ? ClearLetter(images, joined, first, &near, count)
                             : 0;
    if (code == 0 || near + kOwnMargin > std::max(OwnDistance(page, images, a, scaling),
                                                  OwnDistance(page, images, b, scaling))) {
        return 0;
    }
    return code;
}

// The glyph and its successor as the one letter their joined ink shows,
// when one of the two fits its own reading clearly worse.
bool PairJoinFind(const REPage* page, const LetterImages& images, GlyphRecord* a, Scaling* scaling,
                  Recut* out) {
    GlyphRecord* b = a->next;
    const uint8_t own_a = GlyphCharacter(page, a);
    const uint8_t own_b = GlyphCharacter(page, b);
    if (!CodeIsLetter(own_a) || !CodeIsLetter(own_b) || CodeIsUpper(own_b) || !OwnBitmap(a) ||
        !OwnBitmap(b)) {
        return false;
    }
    const uint8_t letter =
        JoinedReading(page, images, a, CodeIsUpper(own_a) ? 'A' : 'a', kLetterCodes, scaling);
    if (letter == 0) {
        return false;
    }
    *out = {a, 2, {letter, 0}, 1, 0};
    return true;
}

// The glyph as two small letters, cut at its thinnest column of its
// middle third, when each half shows one clearly and the glyph fits its own
// reading clearly worse than either half its letter.
bool SplitFind(const REPage* page, const LetterImages& images, GlyphRecord* g, Scaling* scaling,
               Recut* out) {
    const uint8_t own = GlyphCharacter(page, g);
    const int w = GlyphWidth(g);
    if (!CodeIsLetter(own) || CodeIsUpper(own) || !OwnBitmap(g) || w < kSplitWidthAtLeast) {
        return false;
    }
    const int cut = GlyphThinnestColumn(g, g->rect.left + w / 3, g->rect.right - w / 3);
    GlyphImage left;
    GlyphImage right;
    if (cut <= g->rect.left || cut >= g->rect.right ||
        !InkImageMake(g, g, g->rect.left, cut, &left) ||
        !InkImageMake(g, g, cut, g->rect.right, &right)) {
        return false;
    }
    int near_left = 0;
    int near_right = 0;
    const uint8_t a = ClearLetter(images, left, 'a', &near_left);
    const uint8_t b = a == 0 ? 0 : ClearLetter(images, right, 'a', &near_right);
    if (b == 0 ||
        std::max(near_left, near_right) + kOwnMargin > OwnDistance(page, images, g, scaling)) {
        return false;
    }
    *out = {g, 1, {a, b}, 2, cut};
    return true;
}

// Whether the main dictionary knows the word's letters read anew.
bool RecutSpellingKnown(const REPage* page, const WordRecord* w, const Recut& r) {
    std::array<uint8_t, kGlyphsPerWord + 1> codes{};
    size_t n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr && n + 2 <= codes.size();
         g = g->next) {
        const uint8_t c = GlyphCharacter(page, g);
        if (g == r.first) {
            for (size_t i = 0; i < r.n; ++i) {
                codes[n++] = r.codes[i];
            }
            g = r.glyphs == 2 ? g->next : g;
        } else if (CodeIsLetter(c) || (c == '\'' && n > 0)) {
            codes[n++] = c;
        } else if (n > 0) {
            break;  // marks after the letters
        }
    }
    uint32_t found = 0;
    return n >= kLettersAtLeast &&
           DictWordLookupCodes(std::span<const uint8_t>(codes.data(), n), &found) == 0 &&
           found != 0;
}

// The new glyphs of the recut, linked; null without room.
GlyphRecord* RecutGlyphs(REPage* page, const Recut& r, GlyphRecord** last) {
    if (r.glyphs == 2) {
        GlyphRecord* joined = GlyphsMerge(page, r.first, r.first->next);
        if (joined != nullptr) {
            joined->code = r.codes[0];
            joined->flags = static_cast<uint8_t>(r.first->flags & (kGlyphBold | kGlyphItalic));
            joined->font_id = r.first->font_id;
        }
        *last = joined;
        return joined;
    }
    GlyphRecord* a = GlyphColumnsCopy(page, r.first, r.first->rect.left, r.cut);
    GlyphRecord* b = GlyphColumnsCopy(page, r.first, r.cut, r.first->rect.right);
    if (a == nullptr || b == nullptr) {
        if (a != nullptr) {
            GlyphRecordFree(page, a);
        }
        if (b != nullptr) {
            GlyphRecordFree(page, b);
        }
        return nullptr;
    }
    a->code = r.codes[0];
    b->code = r.codes[1];
    a->score = b->score = r.first->score;
    a->next = b;
    b->prev = a;
    *last = b;
    return a;
}

// Glyphs of a failed word cut anew: two read as the one letter their
// joined image shows, or one as the two letters its halves show, when
// exactly one such choice makes a dictionary word and the word then
// verifies; the old records go back to the heap. True when the word
// changed.
bool WordRecut(PostProcContext* verify, REPage* page, WordRecord* w, const LetterImages& images,
               Scaling* scaling) {
    Recut chosen;
    size_t found = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        Recut r;
        if (g->next != nullptr && PairJoinFind(page, images, g, scaling, &r) &&
            RecutSpellingKnown(page, w, r)) {
            chosen = r;
            ++found;
        }
        if (SplitFind(page, images, g, scaling, &r) && RecutSpellingKnown(page, w, r)) {
            chosen = r;
            ++found;
        }
    }
    if (found != 1) {
        return false;
    }
    GlyphRecord* old_last = chosen.glyphs == 2 ? chosen.first->next : chosen.first;
    GlyphRecord* new_last = nullptr;
    GlyphRecord* new_first = RecutGlyphs(page, chosen, &new_last);
    if (new_first == nullptr) {
        return false;
    }
    WordGlyphRunReplace(w, chosen.first, old_last, new_first, new_last);
    const bool verifies = WordVerifiesWith(verify, page, w, nullptr, 0);
    GlyphRecord* drop_first = new_first;
    GlyphRecord* drop_last = new_last;
    if (verifies) {
        WordChangesApply(verify, page, w, nullptr, 0);
        drop_first = chosen.first;
        drop_last = old_last;
    } else {
        WordGlyphRunReplace(w, new_first, new_last, chosen.first, old_last);
    }
    // The records out of the word go back.
    for (GlyphRecord* g = drop_first; g != nullptr;) {
        GlyphRecord* next = g == drop_last ? nullptr : g->next;
        GlyphRecordFree(page, g);
        g = next;
    }
    return verifies;
}

// The marks inside a figure: the thousands' and the decimal stop.
bool FigureMark(uint8_t c) {
    return c == ',' || c == '.';
}

// The rows the word's digits stand in: the means of their tops and of
// their bottoms; false without a digit.
bool DigitRows(const REPage* page, const WordRecord* w, int* top, int* bottom) {
    int tops = 0;
    int bottoms = 0;
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (CodeIsDigit(GlyphCharacter(page, g))) {
            tops += g->rect.top;
            bottoms += g->rect.bottom;
            ++n;
        }
    }
    if (n == 0) {
        return false;
    }
    *top = tops / n;
    *bottom = bottoms / n;
    return true;
}

// Whether ink from row `top` to `bottom` may be a digit of the word: it
// rises to the height of the word's digits and reaches no lower than they
// do, within a sixth of their height (2 pixels at least); a worn digit may
// have lost a foot. A stop stands lower, a comma's tail reaches below.
bool LevelWithDigits(const REPage* page, const WordRecord* w, int top, int bottom) {
    int digits_top = 0;
    int digits_bottom = 0;
    if (!DigitRows(page, w, &digits_top, &digits_bottom)) {
        return false;
    }
    const int slack = std::max(kLevelSlackMin, (digits_bottom - digits_top) / 6);
    return top <= digits_top + slack && bottom <= digits_bottom + slack;
}

// A figure of which digits came apart or read as letters: at least
// kFigureDigitsAtLeast digits, and pieces besides its marks (',' '.') read
// as other signs or letters.
bool FigureWithPieces(const REPage* page, const WordRecord* w) {
    size_t digits = 0;
    size_t pieces = 0;
    size_t glyphs = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCharacter(page, g);
        if (++glyphs > kGlyphsPerWord) {
            return false;
        }
        digits += CodeIsDigit(c) ? 1 : 0;
        pieces += CodeIsDigit(c) || FigureMark(c) ? 0 : 1;
    }
    return digits >= kFigureDigitsAtLeast && pieces > 0;
}

// The digit the joined ink of the glyph and its successor reads as among
// the digits of the word's fonts, where the page holds no confident images
// of that digit to hold it against (a page whose only 6s are all worn) and
// FontJoinTaken takes it; 0 else.
uint8_t FontJoinedDigit(REPage* page, const WordRecord* w, const LetterImages& images,
                        GlyphRecord* a) {
    GlyphRecord* b = a->next;
    const uint8_t own_a = GlyphCharacter(page, a);
    const uint8_t own_b = GlyphCharacter(page, b);
    if (WholeDigit(own_a) || WholeDigit(own_b)) {
        return 0;  // no read can be taken; spare the join
    }
    GlyphRecord* joined = FigurePiecesJoin(page, a, b);
    if (joined == nullptr) {
        return 0;
    }
    const DigitReading r = FigureDigitRead(page, w, a, joined);
    GlyphRecordFree(page, joined);
    const bool taken = r.code != kCodeReject &&
                       FontJoinTaken(r, images.Has(r.code), own_a, a->score, own_b, b->score);
    return taken ? r.code : 0;
}

// The glyph and its successor, one of them no digit and neither a mark of
// the figure, both standing as the word's digits do, as the one digit their
// joined ink shows, when one of the two fits its own reading clearly worse
// (a bracket or an exclamation mark has no page images: a thin '0' read
// "()", a '9' read "c)" or "!i"); a digit the page has no confident images
// of is read against the font's (FontJoinedDigit).
bool DigitJoinFind(REPage* page, const WordRecord* w, const LetterImages& images, GlyphRecord* a,
                   Scaling* scaling, Recut* out) {
    GlyphRecord* b = a->next;
    const uint8_t own_a = GlyphCharacter(page, a);
    const uint8_t own_b = GlyphCharacter(page, b);
    if ((CodeIsDigit(own_a) && CodeIsDigit(own_b)) || FigureMark(own_a) || FigureMark(own_b) ||
        !OwnBitmap(a) || !OwnBitmap(b) ||
        !LevelWithDigits(page, w, std::min(a->rect.top, b->rect.top),
                         std::max(a->rect.bottom, b->rect.bottom))) {
        return false;
    }
    uint8_t digit = JoinedReading(page, images, a, '0', kDigitCodes, scaling);
    if (digit == 0) {
        digit = FontJoinedDigit(page, w, images, a);
    }
    if (digit == 0) {
        return false;
    }
    *out = {a, 2, {digit, 0}, 1, 0};
    return true;
}

// Whether the word is digits and figure marks alone, a sign before or after
// them aside (a currency, a bracket, a per cent).
bool FigureWhole(const REPage* page, const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = GlyphCharacter(page, g);
        if (!CodeIsDigit(c) && !FigureMark(c) && g != w->first_glyph && g->next != nullptr) {
            return false;
        }
    }
    return true;
}

// The glyph, a letter, as the digit its ink shows, when its own reading
// fits it no better by a margin ('l' for a '1' of a face whose two are
// alike, 'T' for a '7' whose stroke lost its hairline): among digits the
// digit is the likelier reading. A stop or a bracket standing for itself
// before or after the figure stays; 0 when none does.
uint8_t PieceDigit(const REPage* page, const WordRecord* w, const LetterImages& images,
                   const GlyphRecord* g, Scaling* scaling) {
    const uint8_t own = GlyphCharacter(page, g);
    GlyphImage image;
    int near = 0;
    if (!CodeIsLetter(own) || !OwnBitmap(g) ||
        !LevelWithDigits(page, w, g->rect.top, g->rect.bottom) ||
        !InkImageMake(g, g, g->rect.left, g->rect.right, &image)) {
        return 0;
    }
    const uint8_t digit = ClearLetter(images, image, '0', &near, kDigitCodes);
    return digit != 0 && near <= OwnDistance(page, images, g, scaling) + kOwnMargin ? digit : 0;
}

// The pieces of a figure read as the digits their ink shows: a pair into
// the digit of their joined ink (DigitJoinFind), else a glyph alone
// (PieceDigit), where the word then verifies or is a figure whole; else it
// stays as read. True when the word changed.
bool FigureDigitsRead(PostProcContext* verify, REPage* page, WordRecord* w,
                      const LetterImages& images, Scaling* scaling) {
    // A pair joined (old_first..old_last into joined), or a glyph whose
    // code and alternates were `code` and `alt`.
    struct Edit {
        GlyphRecord* old_first;
        GlyphRecord* old_last;
        GlyphRecord* joined;
        uint16_t code;
        uint16_t alt;
    };
    std::vector<Edit> edits;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        Recut r;
        if (g->next != nullptr && DigitJoinFind(page, w, images, g, scaling, &r)) {
            GlyphRecord* old_last = g->next;
            GlyphRecord* joined = nullptr;
            if (RecutGlyphs(page, r, &joined) == nullptr) {
                break;
            }
            WordGlyphRunReplace(w, g, old_last, joined, joined);
            edits.push_back({g, old_last, joined, 0, 0});
            g = joined;
        } else if (const uint8_t digit = PieceDigit(page, w, images, g, scaling); digit != 0) {
            edits.push_back({g, g, nullptr, g->code, g->alt_offset});
            g->code = static_cast<uint16_t>((g->code & 0xFF00) | digit);
            g->alt_offset = 0;
        }
    }
    if (edits.empty()) {
        return false;
    }
    const bool keep = FigureWhole(page, w) || WordVerifiesWith(verify, page, w, nullptr, 0);
    if (keep) {
        WordChangesApply(verify, page, w, nullptr, 0);
    }
    // The records out of the word go back, the pieces' or the joined ones.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        if (it->joined == nullptr) {
            if (!keep) {
                it->old_first->code = it->code;
                it->old_first->alt_offset = it->alt;
            }
            continue;
        }
        if (keep) {
            for (GlyphRecord* g = it->old_first; g != nullptr;) {
                GlyphRecord* next = g == it->old_last ? nullptr : g->next;
                GlyphRecordFree(page, g);
                g = next;
            }
        } else {
            WordGlyphRunReplace(w, it->joined, it->joined, it->old_first, it->old_last);
            GlyphRecordFree(page, it->joined);
        }
    }
    return keep;
}

}  // namespace

void NearMissWordsPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || RecognizerContextGet() == nullptr || verify == nullptr) {
        return;
    }
    LetterImages images;
    Scaling scaling;
    const bool suspects = ConfidentImagesCollect(
        page, &scaling.scratch, &scaling.scaled,
        [&](const GlyphRecord* g) {
            const uint8_t c = GlyphCode(g);
            return (CodeIsLetter(c) || CodeIsDigit(c)) && !images.Full(c);
        },
        [&](const ScaledImage& image, const GlyphRecord* g) { images.Add(image, GlyphCode(g)); });
    if (!suspects || images.Empty()) {
        return;
    }
    int tried = 0;
    PageWordsVisit(page, [&](WordRecord* w) {
        if (tried >= kWordsTried || !WordSuspect(w) || (w->flags & kWordNoReread) != 0) {
            return;
        }
        if (FigureWithPieces(page, w)) {
            ++tried;
            FigureDigitsRead(verify, page, w, images, &scaling);
            return;
        }
        bool digit = false;
        const size_t letters = WordLettersCount(page, w, &digit);
        if (letters == 0) {
            return;
        }
        const std::vector<GlyphChange> changes = ChangesFind(page, w, images, &scaling);
        if (!changes.empty()) {
            ++tried;
            // A word the dictionary knows as read failed for another reason.
            if (WordVerifiesWith(verify, page, w, nullptr, 0)) {
                return;
            }
            std::array<GlyphChange, 2> choice{};
            size_t n = 0;
            if (ChoiceFind(verify, page, w, changes, letters >= kTwoChangesAtLeast, &choice, &n)) {
                WordChangesApply(verify, page, w, choice.data(), n);
                return;
            }
        }
        // Else glyphs may be cut wrong: two for one letter, or one for two.
        if (!digit) {
            WordRecut(verify, page, w, images, &scaling);
        }
    });
}

}  // namespace qel
