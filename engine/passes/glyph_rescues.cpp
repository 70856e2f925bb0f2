#include "passes/glyph_rescues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "passes/word_reseg.h"

namespace qel {
namespace {

constexpr int kSymbolRowsMax = 160;
constexpr int kSymbolBytesPerRowMax = 20;
// How sure the symbol set's reading must be to replace a glyph's: a reject
// no font could read at all takes any fair reading; a reject the fonts gave
// only poor candidates, or a glyph they read poorly, is a sign of a face no
// set was trained on (a '#' whose best candidate is an 'e', an asterisk read
// as an 'e') as often as a damaged letter, so only a sure reading replaces
// those, and never one worse than the fonts' own.
constexpr uint8_t kSymbolScoreMax = 96;
constexpr uint8_t kSymbolCandidatesScoreMax = 63;
constexpr uint8_t kSymbolReadScoreMax = 47;
constexpr uint8_t kCodeNotASymbol = 180;
constexpr uint8_t kCodeRingPart = 248;

uint8_t SymbolScoreLimit(const GlyphRecord* g) {
    if (g->code != kCodeReject) {
        return std::min(kSymbolReadScoreMax, g->score);
    }
    return g->alt_offset != 0 ? std::min(kSymbolCandidatesScoreMax, g->score) : kSymbolScoreMax;
}

// A letter or digit, or a look-alike class of them: a lone stem is read
// as l, I or 1 and a ring as o, O or 0 until the word settles which.
bool ReadsAlnum(uint8_t code) {
    return CodeIsAlnum(LookalikeMembers(code)[0]);
}

// Run-together letters. A reject of a letter's height clearly wider than the
// word's letters is most often two or three letters of heavy print touching
// ("tw" of "twelfth", "bod" of "Nobody"): it is cut at its thinnest columns,
// and a cut stays only when every piece reads as a letter or digit, and
// fairly (a piece of one unread letter reads as nothing or poorly).
constexpr int kRunWidthMax = 256;        // columns of a glyph that is cut
constexpr int kRunCutsMax = 5;           // cut columns tried per glyph
constexpr int kRunPiecesMax = 3;         // letters a glyph is cut into
constexpr int kRunGlyphsPerWordMax = 3;  // glyphs tried per word
// Pieces read per glyph: every run between two of the cut columns or the
// glyph's edges.
constexpr int kRunPieceReadsMax = (kRunCutsMax + 1) * (kRunCutsMax + 2) / 2;
constexpr uint8_t kRunPieceScoreMax = 64;  // the worst piece reading kept

struct RunPiece {
    int from;
    int to;
    GlyphRecord* glyph;  // the read copy of the columns, null without one
    bool letter;         // it reads as a letter or digit, fairly
};

// The pieces of one glyph read so far.
struct RunPieces {
    REPage* page;
    const GlyphRecord* glyph;
    uint16_t size;
    RunPiece pieces[kRunPieceReadsMax];
    int count;
};

// The piece of columns from..to-1, read once; null when it is no letter.
GlyphRecord* RunPieceRead(RunPieces& s, int from, int to) {
    for (int i = 0; i < s.count; ++i) {
        if (s.pieces[i].from == from && s.pieces[i].to == to) {
            return s.pieces[i].letter ? s.pieces[i].glyph : nullptr;
        }
    }
    if (s.count == kRunPieceReadsMax) {
        return nullptr;
    }
    RunPiece& p = s.pieces[s.count++];
    p = {from, to, GlyphColumnsCopy(s.page, s.glyph, from, to), false};
    if (p.glyph != nullptr) {
        GlyphRecognize(s.page, p.glyph, s.size);
        p.letter = ReadsAlnum(ResegLetter(s.page, p.glyph)) && p.glyph->score <= kRunPieceScoreMax;
    }
    return p.letter ? p.glyph : nullptr;
}

// Takes the piece from..to out of the pieces read; null when it is not
// among them.
GlyphRecord* RunPieceTake(RunPieces& s, int from, int to) {
    for (int i = 0; i < s.count; ++i) {
        RunPiece& p = s.pieces[i];
        if (p.from == from && p.to == to) {
            GlyphRecord* g = p.glyph;
            p.glyph = nullptr;
            return g;
        }
    }
    return nullptr;
}

// A small letter of the x-height whose capital has another shape (a e m n
// r), read from a glyph that stands at least halfway from the word's
// x-height to its ascenders, is no reading the glyph's geometry allows: most
// often a letter with an ascender run into its neighbour ("th" read 'm',
// "th" of "with" read 'r'). Such a reading counts as unread, like a reject.
// (Round and pointed small letters, c o s u v w x z, are left alone: their
// capitals have the same shape, and the word's case rules settle them.)
bool XHeightLetterTooTall(const REPage* page, const WordRecord* word, const GlyphRecord* g) {
    const int low = word->low_size;
    const int high = word->high_size;
    if (low == 0 || 4 * high < 5 * low || g->score == 255) {
        return false;
    }
    const uint8_t letter = ResegLetter(page, g);
    if (letter == 0 || std::strchr("aemnr", letter) == nullptr) {
        return false;
    }
    return 2 * GlyphHeight(g) >= high + low;
}

// A glyph read as a ligature (fi, fl, ff, ffi, ffl) is as wide and as tall
// as two or three letters with ascenders run together ("th" of heavy print
// reads 'ffi' against a face that has the ligature): it is cut like a reject,
// and its letters are kept only when every piece reads better than it did.
bool ReadsLigature(const REPage* page, const GlyphRecord* g) {
    const uint8_t letter = ResegLetter(page, g);
    return letter >= kCodeLigatureFi && letter <= kCodeLigatureFfl;
}

// The typical width of the word's letters: the middle one of its read
// letters' (a word of narrow letters, "ill", counts five eighths of its x
// height at least), or its x height when it has fewer than two.
int RunLetterWidth(const REPage* page, const WordRecord* word) {
    constexpr int kWidthsMax = 16;
    int widths[kWidthsMax];
    int n = 0;
    bool chained = false;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < kWidthsMax; g = g->next) {
        const bool in_chain = chained || (g->flags & kGlyphContinues) != 0;
        chained = (g->flags & kGlyphContinues) != 0;
        if (!in_chain && g->score != 255 && ReadsAlnum(ResegLetter(page, g)) &&
            !XHeightLetterTooTall(page, word, g)) {
            widths[n++] = GlyphWidth(g);
        }
    }
    const int x_height = word->low_size != 0 ? word->low_size : 2 * word->high_size / 3;
    if (n < 2) {
        return x_height;
    }
    std::nth_element(widths, widths + n / 2, widths + n);
    return std::max(widths[n / 2], 5 * x_height / 8);
}

// The glyph's cut columns: up to kRunCutsMax of its thinnest ones, none
// nearer than `narrow` to its edges nor than `apart` to another; sorted.
int RunCutColumns(const GlyphRecord* g, int narrow, int apart, int* cuts) {
    const int left = g->rect.left;
    int ink[kRunWidthMax];
    for (int x = left; x < g->rect.right; ++x) {
        ink[x - left] = GlyphColumnInk(g, x);
    }
    int n = 0;
    while (n < kRunCutsMax) {
        int best = -1;
        for (int x = left + narrow; x <= g->rect.right - narrow; ++x) {
            bool near = false;
            for (int i = 0; i < n && !near; ++i) {
                near = std::abs(cuts[i] - x) < apart;
            }
            if (!near && (best < 0 || ink[x - left] < ink[best - left])) {
                best = x;
            }
        }
        if (best < 0) {
            break;
        }
        cuts[n++] = best;
    }
    std::sort(cuts, cuts + n);
    return n;
}

// The alternates of the pieces read and dropped are given back to the
// page's pool: those of the kept pieces (`first` on) move down to `mark`,
// where the reading of the pieces began.
void RunAltsCompact(REPage* page, RecognitionContext* ctx, uint16_t mark, GlyphRecord* first) {
    if (ctx == nullptr || page->alt_pool == nullptr || mark < kAltPoolFirst ||
        ctx->alt_pool_next < mark) {
        return;
    }
    GlyphRecord* kept[kRunPiecesMax];
    int n = 0;
    for (GlyphRecord* p = first; p != nullptr && n < kRunPiecesMax; p = p->next) {
        if (p->alt_offset >= mark && p->alt_offset < ctx->alt_pool_next) {
            kept[n++] = p;
        }
    }
    // Lowest first: each string moves down over ground already passed.
    std::sort(kept, kept + n, [](const GlyphRecord* a, const GlyphRecord* b) {
        return a->alt_offset < b->alt_offset;
    });
    uint16_t next = mark;
    for (int i = 0; i < n; ++i) {
        std::memmove(page->alt_pool + next, page->alt_pool + kept[i]->alt_offset, kAltStringBytes);
        kept[i]->alt_offset = next;
        next = static_cast<uint16_t>(next + kAltStringBytes);
    }
    ctx->alt_pool_next = next;
}

// Cuts the glyph into two pieces, or three when it is wide enough for three
// letters, that each read as a letter: of the cuts whose pieces all do, the
// one whose worst piece reads best. The pieces take its place (it goes back
// to the record heap) and the last one is answered; null when the glyph
// stays as it is.
GlyphRecord* RunTogetherCut(REPage* page, WordRecord* word, GlyphRecord* g, int letter,
                            int worst_max) {
    const int left = g->rect.left;
    const int right = g->rect.right;
    const int width = right - left;
    const int narrow = std::max(2, letter / 4);  // the narrowest letter ('i', 'l')
    if (width > kRunWidthMax || width < 2 * narrow) {
        return nullptr;
    }
    int cuts[kRunCutsMax];
    const int n = RunCutColumns(g, narrow, std::max(2, letter / 3), cuts);
    const bool three = 2 * width >= 5 * letter;
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    RunPieces s{page, g, word->high_size, {}, 0};
    int best[kRunPiecesMax + 1] = {};
    int best_count = 0;
    int best_worst = std::min(256, worst_max + 1);
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            int at[kRunPiecesMax + 1] = {left, cuts[i], cuts[j], right};
            int count = 3;
            if (j == i) {
                at[2] = right;
                count = 2;
            } else if (!three || cuts[j] - cuts[i] < narrow) {
                continue;
            }
            int worst = 0;
            for (int k = 0; k < count && worst < best_worst; ++k) {
                const GlyphRecord* p = RunPieceRead(s, at[k], at[k + 1]);
                worst = p != nullptr ? std::max<int>(worst, p->score) : 256;
            }
            if (worst < best_worst) {
                best_worst = worst;
                best_count = count;
                std::copy(at, at + count + 1, best);
            }
        }
    }
    GlyphRecord* first = nullptr;
    GlyphRecord* last = nullptr;
    for (int k = 0; k < best_count; ++k) {
        GlyphRecord* p = RunPieceTake(s, best[k], best[k + 1]);
        p->prev = last;
        p->next = nullptr;
        (last != nullptr ? last->next : first) = p;
        last = p;
    }
    for (int i = 0; i < s.count; ++i) {
        GlyphRecordFree(page, s.pieces[i].glyph);
    }
    RunAltsCompact(page, ctx, pool_mark, first);
    if (first == nullptr) {
        return nullptr;
    }
    // The glyph leaves the word but its record stays: glyph samples may
    // list it among their places.
    WordGlyphRunReplace(word, g, g, first, last);
    if (ctx != nullptr) {
        ctx->run_together_letters = static_cast<uint16_t>(
            std::min<int>(ctx->run_together_letters + best_count, UINT16_MAX));
    }
    return last;
}

// Whether the glyph, not a record of a chain, reads as a small letter.
bool ReadsSmallLetter(const REPage* page, const GlyphRecord* g) {
    if (g == nullptr || (g->flags & kGlyphContinues) != 0 ||
        (g->prev != nullptr && (g->prev->flags & kGlyphContinues) != 0) || g->score == 255) {
        return false;
    }
    return CodeIsLower(LookalikeMembers(ResegLetter(page, g))[0]);
}

// The word's x-height band: the middle top and bottom of its glyphs read as
// small letters of the x-height, `skip` aside; false without one.
bool WordXBand(const REPage* page, const WordRecord* word, const GlyphRecord* skip, int* top,
               int* bottom) {
    constexpr int kBandGlyphsMax = 32;
    int tops[kBandGlyphsMax];
    int bottoms[kBandGlyphsMax];
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr && n < kBandGlyphsMax;
         g = g->next) {
        if (g == skip || !ReadsSmallLetter(page, g) || XHeightLetterTooTall(page, word, g)) {
            continue;
        }
        const uint8_t c = LookalikeMembers(ResegLetter(page, g))[0];
        if (std::strchr("acemnorsuvwxz", c) != nullptr) {
            tops[n] = g->rect.top;
            bottoms[n++] = g->rect.bottom;
        }
    }
    if (n == 0) {
        return false;
    }
    std::nth_element(tops, tops + n / 2, tops + n);
    std::nth_element(bottoms, bottoms + n / 2, bottoms + n);
    *top = tops[n / 2];
    *bottom = bottoms[n / 2];
    return true;
}

// Whether a letter of code `c` fits the glyph's extent against the word's
// x-height band: it rises above the band when the letter has an ascender, a
// dot or is a capital, and falls below it when the letter has a descender.
bool LetterFitsBand(uint8_t c, const GlyphRecord* g, int top, int bottom) {
    if (!CodeIsLetter(c) || c > 'z') {
        return false;
    }
    const int slack = std::max(2, (bottom - top) / 4);
    const bool rises = g->rect.top < top - slack;
    const bool falls = g->rect.bottom > bottom + slack;
    const bool ascender = CodeIsUpper(c) || std::strchr("bdfhkltij", c) != nullptr;
    const bool descender = std::strchr("gjpqy", c) != nullptr;
    return rises == ascender && falls == descender;
}

}  // namespace

bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word) {
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (ReadsLigature(page, g) || XHeightLetterTooTall(page, word, g)) {
            return true;
        }
    }
    return false;
}

// The word's rejects, ligatures and letters read against their glyph's
// height, of a letter's height and at least about 1.4 letters wide (not
// records of a chain), are cut into the letters they hold.
void RunTogetherLettersCut(REPage* page, WordRecord* word) {
    const int letter = RunLetterWidth(page, word);
    const int high = word->high_size;
    if (letter <= 0 || high == 0) {
        return;
    }
    int tried = 0;
    bool chained = false;
    for (GlyphRecord* g = word->first_glyph; g != nullptr && tried < kRunGlyphsPerWordMax;
         g = g->next) {
        const bool in_chain = chained || (g->flags & kGlyphContinues) != 0;
        chained = (g->flags & kGlyphContinues) != 0;
        const int height = GlyphHeight(g);
        const bool reject = GlyphCode(g) == kCodeReject;
        const bool too_tall = !reject && XHeightLetterTooTall(page, word, g);
        const bool ligature = !reject && ReadsLigature(page, g);
        // A glyph whose reading says it holds more than one letter is
        // measured against the x-height too: a word of wide letters ("w" of
        // "with") would otherwise hide it.
        const int own =
            reject || word->low_size == 0 ? letter : std::min<int>(letter, word->low_size);
        if (in_chain || !(reject || too_tall || ligature) || g->bitmap == nullptr ||
            5 * GlyphWidth(g) < 7 * own || 2 * height < high || 4 * height > 5 * high + 8) {
            continue;
        }
        ++tried;
        const int worst_max = ligature ? g->score - 1 : 255;
        if (GlyphRecord* last = RunTogetherCut(page, word, g, own, worst_max); last != nullptr) {
            g = last;
        }
    }
}

// A reject next to a small letter is most often a letter the line's font
// draws apart from its prototypes (a face trained only on itself is held to
// tight ones). It is read again against every font the page met, and when
// none reads it fairly as a letter its extent allows, the class trees'
// candidates are taken in their order for the first letter that it allows.
// A letter so read takes the reject's place, before the symbol set could
// read a sign ('&' for an 'h') in the middle of a word. The glyph takes the
// letter's reading in place.
bool RejectLetterReread(REPage* page, WordRecord* word, GlyphRecord* g) {
    const int height = GlyphHeight(g);
    int top = 0;
    int bottom = 0;
    if (g->bitmap == nullptr || word->high_size == 0 || 2 * height < word->high_size ||
        4 * height > 5 * word->high_size + 8 ||
        !(ReadsSmallLetter(page, g->prev) || ReadsSmallLetter(page, g->next)) ||
        !WordXBand(page, word, g, &top, &bottom)) {
        return false;
    }
    RecognitionContext* ctx = RecognizerContextGet();
    const uint16_t pool_mark = ctx != nullptr ? ctx->alt_pool_next : 0;
    GlyphRecord* copy = GlyphColumnsCopy(page, g, g->rect.left, g->rect.right);
    if (copy == nullptr) {
        return false;
    }
    bool letter = GlyphRecognize(page, copy, word->high_size) != kCodeReject &&
                  copy->score <= kSymbolScoreMax &&
                  LetterFitsBand(LookalikeMembers(ResegLetter(page, copy))[0], copy, top, bottom);
    uint8_t* fb = RecognizerFeatureBuf();
    if (!letter && ctx != nullptr && ctx->font_load_failed == 0 &&
        (FeaturesExtract(copy, word->high_size, fb) & kFeaturesMade) != 0) {
        ClassCandidate* list = RecognizerCandidatesA();
        uint16_t n = 0;
        ClassTreeVerify(fb, &n, list);
        for (uint16_t i = 0; i < n && !letter; ++i) {
            if (LetterFitsBand(list[i].code, copy, top, bottom)) {
                copy->code = list[i].code;
                copy->score = kClassTreeScore;
                copy->font_id = word->font_id;
                copy->alt_offset = 0;
                letter = true;
            }
        }
    }
    if (!letter) {
        GlyphRecordFree(page, copy);
        RunAltsCompact(page, ctx, pool_mark, nullptr);
        return false;
    }
    RunAltsCompact(page, ctx, pool_mark, copy);
    g->code = copy->code;
    g->score = copy->score;
    g->font_id = copy->font_id;
    g->flags = static_cast<uint8_t>((g->flags & ~kStyleBits) | (copy->flags & kStyleBits));
    g->alt_offset = copy->alt_offset;
    GlyphRecordFree(page, copy);
    // A letter read where every font saw none is a guess, as a letter cut
    // out of a run-together glyph is: the page's tally of doubtful readings
    // counts it as it counted the reject.
    if (ctx != nullptr) {
        ctx->run_together_letters =
            static_cast<uint16_t>(std::min<int>(ctx->run_together_letters + 1, UINT16_MAX));
    }
    return true;
}

uint8_t SymbolRead(REPage* page, const WordRecord* word, GlyphRecord* g, uint16_t mean) {
    const int height = g->rect.bottom - g->rect.top;
    const int width = g->rect.right - g->rect.left;
    // A glyph the fonts read fairly keeps its reading.
    const bool read_fairly = g->code != kCodeReject && g->score <= kSymbolScoreMax;
    if (read_fairly || g->code == kCodeNoise || height <= 0 || height >= kSymbolRowsMax ||
        g->bytes_per_row >= kSymbolBytesPerRowMax || width > 3 * height) {
        return kCodeReject;
    }
    uint8_t score = 255;
    const uint8_t c = SymbolClassify(page, g, &score);
    if (c == kCodeReject || score > SymbolScoreLimit(g) || score > mean || c == kCodeNotASymbol ||
        (c == kCodeRingPart && 2 * height > word->high_size)) {
        return kCodeReject;
    }
    g->code = c;
    g->score = score;
    g->font_id = 0;
    return c;
}

}  // namespace qel
