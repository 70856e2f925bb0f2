#include "passes/line_rounds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "foundation/mem_block.h"
#include "passes/glyph_components.h"
#include "passes/line_figures.h"
#include "passes/line_recognize.h"

namespace qel {
namespace {

constexpr int kShortLineGlyphsBelow = 6;
constexpr int kShortLineSizeDivisor = 15;
constexpr int kMergeOldScoreBelow = 49;
constexpr int kRatioSumMax = 32767;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

bool FontUsable(int32_t font) {
    return font >= 1 && font <= static_cast<int32_t>(Ctx()->set_count) - 3;
}

uint16_t Height8(const GlyphRecord* g) {
    return static_cast<uint16_t>(std::clamp(GlyphHeight(g), 0, 255));
}

// Writes the glyph's alternates afresh from a candidate list.
void AltsRewrite(REPage* page, GlyphRecord* g, const ClassCandidate* list, uint16_t count,
                 uint8_t code_for_glyph) {
    if (g->alt_offset != 0 && g->alt_offset + kAltStringBytes <= kAltPoolBytes) {
        std::memset(page->alt_pool + g->alt_offset, 0, kAltStringBytes);
    }
    GlyphAltsFromCandidates(g, page->alt_pool, &Ctx()->alt_pool_next, list, count, code_for_glyph);
}

void ReadingSet(GlyphRecord* g, const ClassCandidate& c, uint16_t font) {
    g->code = c.code;
    g->score = static_cast<uint8_t>(std::min<uint16_t>(c.total, 255));
    g->font_id = font;
    g->flags = static_cast<uint8_t>((g->flags & ~kStyleBits) | (c.proto_height & kStyleBits));
}

// A word's size-ratio sums while its glyphs are read. They go to the word
// only when the word is done: the classifier reads the word's width scale
// as a percentage, and a sum half gathered is none.
struct RatioSums {
    int height = 0;
    int width = 0;
    int count = 0;

    // A word whose sums would pass 16 bits stops counting, so that its mean
    // stays true.
    void Add(uint8_t height_ratio, uint8_t width_ratio) {
        if (height + height_ratio > kRatioSumMax || width + width_ratio > kRatioSumMax ||
            count == 255) {
            return;
        }
        height += height_ratio;
        width += width_ratio;
        ++count;
    }

    void Store(WordRecord* w) const {
        w->join_kind = static_cast<int16_t>(height);
        w->width_scale = static_cast<int16_t>(width);
        w->size = static_cast<uint8_t>(count);
    }
};

// The linked reading replaces an earlier one; the earlier string's codes
// stay among the alternates when it scored well enough.
void LinkedAltsWrite(REPage* page, GlyphRecord* g, ClassCandidate* list, uint16_t count,
                     uint8_t before_code, int before_score, bool had_string) {
    int now = g->score;
    uint16_t off = g->alt_offset;
    bool merge = before_code != kCodeReject && before_score > now && had_string && off != 0 &&
                 off + kAltStringBytes <= kAltPoolBytes &&
                 (before_score < kMergeOldScoreBelow || before_score <= 2 * now);
    if (merge) {
        for (uint16_t i = 0; i < kAltStringBytes && page->alt_pool[off + i] != 0; ++i) {
            uint8_t c = page->alt_pool[off + i];
            bool held = false;
            for (uint16_t k = 0; k < count; ++k) {
                held = held || list[k].code == c;
            }
            if (!held && count < kCandidateMax) {
                list[count] = ClassCandidate{};
                list[count].code = c;
                list[count].total = static_cast<uint16_t>(before_score);
                ++count;
            }
        }
    }
    AltsRewrite(page, g, list, count, kCodeSeeAlternates);
}

}  // namespace

bool LineFontSet::Acquire(int16_t font) {
    Release();
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr || !FontUsable(font)) {
        return false;
    }
    uint16_t slot = 0;
    void* block = FontAcquire(font, &slot);
    if (block == nullptr) {
        return false;
    }
    font_ = font;
    slot_ = slot;
    block_ = static_cast<const uint8_t*>(block);
    for (size_t k = 0; k < kFontLinks; ++k) {
        auto id = static_cast<int16_t>(ctx->font_slots[slot].links[k]);
        if (FontUsable(id) && id != font) {
            linked_[k] = FontAcquire(id, &linked_slots_[k]);
            linked_ids_[k] = linked_[k] != nullptr ? id : 0;
        }
    }
    ctx->font_set = block;
    ctx->cur_font_slot = slot;
    own_linked_ = ctx->linked_font_blocks == nullptr;
    if (own_linked_) {
        ctx->linked_font_blocks = linked_;
        ctx->linked_font_slots = linked_slots_;
    } else {
        for (size_t k = 0; k < kFontLinks; ++k) {
            ctx->linked_font_blocks[k] = linked_[k];
            if (ctx->linked_font_slots != nullptr) {
                ctx->linked_font_slots[k] = linked_slots_[k];
            }
        }
    }
    return true;
}

void LineFontSet::Release() {
    if (font_ == 0) {
        return;
    }
    RecognitionContext* ctx = Ctx();
    FontUnlock(slot_, font_);
    for (size_t k = 0; k < kFontLinks; ++k) {
        if (linked_ids_[k] != 0) {
            FontUnlock(linked_slots_[k], linked_ids_[k]);
        }
        linked_[k] = nullptr;
        linked_slots_[k] = 0;
        linked_ids_[k] = 0;
    }
    if (own_linked_) {
        ctx->linked_font_blocks = nullptr;
        ctx->linked_font_slots = nullptr;
    } else if (ctx->linked_font_blocks != nullptr) {
        for (size_t k = 0; k < kFontLinks; ++k) {
            ctx->linked_font_blocks[k] = nullptr;
        }
    }
    ctx->font_set = nullptr;
    font_ = 0;
    slot_ = 0;
    block_ = nullptr;
}

uint8_t* StoredRejects::VectorOf(const GlyphRecord* g) const {
    for (uint16_t i = 0; i < count && buffer != nullptr; ++i) {
        if (glyphs[i] == g) {
            return buffer + static_cast<size_t>(i) * kFeatureVectorBytes;
        }
    }
    return nullptr;
}

void StoredRejects::Forget(const GlyphRecord* g) {
    for (uint16_t i = 0; i < count; ++i) {
        if (glyphs[i] == g) {
            glyphs[i] = nullptr;
        }
    }
}

void ShortLineSizesFix(RELine* first, RELine* end) {
    RecognitionContext* ctx = Ctx();
    int high = ctx->line_high_size;
    int low = ctx->line_low_size;
    if (high == 0) {
        return;
    }
    int tol = high / kShortLineSizeDivisor;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        int glyphs = 0;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            glyphs += w->glyph_count;
        }
        const RELine* next = l->next;
        if (l->word_count >= 2 || glyphs >= kShortLineGlyphsBelow ||
            !(2 * l->high_size < high || l->high_size == l->low_size) || next == nullptr ||
            l->first_word == nullptr) {
            continue;
        }
        int h = l->first_word->rect.bottom - l->first_word->rect.top;
        if (std::abs(next->high_size - high) <= tol && std::abs(next->low_size - low) <= tol &&
            (std::abs(h - high) <= tol || std::abs(h - low) <= tol)) {
            l->high_size = static_cast<uint8_t>(high);
            l->low_size = static_cast<uint8_t>(low);
        }
    }
}

Status FirstRound(REPage* page, RELine* first, RELine* end, StoredRejects* stored, int* worst) {
    RecognitionContext* ctx = Ctx();
    *worst = 0;
    LineFontSet set;
    if (!set.Acquire(static_cast<int16_t>(ctx->cur_font_id))) {
        return kLineFontUnavailable;
    }
    ClassCandidate* list = RecognizerCandidatesA();
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        ctx->line_high_size = l->high_size;
        ctx->line_low_size = l->low_size;
        l->font_id = ctx->cur_font_id;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            w->join_kind = 0;
            w->width_scale = 0;
            w->size = 0;
        }
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            ctx->cur_word = w;
            bool bounds = false;
            RatioSums sums;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                bool slot = stored->buffer != nullptr && stored->count < kStoredRejectsMax;
                uint8_t* vec =
                    slot ? stored->buffer + static_cast<size_t>(stored->count) * kFeatureVectorBytes
                         : RecognizerFeatureBuf();
                uint16_t r = FeaturesExtractMemo(g, ctx->line_high_size, vec);
                if ((r & kFeaturesMade) == 0) {
                    g->code = r == kFeaturesRefused ? kCodeReject : kCodeNoise;
                    g->score = 255;
                    continue;
                }
                bounds = bounds || r == kFeaturesTrimmed;
                g->extra = vec[kInkDensityAt];
                uint16_t count = 0;
                uint16_t best = 0;
                uint16_t h = Height8(g);
                uint8_t code =
                    FontClassify(set.block(), vec, list, &count, &best, ctx->line_high_size,
                                 ctx->line_low_size, h, ctx->accept_threshold);
                if (code == kCodeReject || count == 0) {
                    // A reject keeps no score of a reading; its vector is
                    // found again by its glyph.
                    g->code = kCodeReject;
                    g->score = 255;
                    if (slot) {
                        stored->glyphs[stored->count++] = g;
                    }
                    continue;
                }
                ReadingSet(g, list[best], ctx->cur_font_id);
                *worst = std::max<int>(*worst, list[best].total);
                if (count > 1) {
                    AltsRewrite(page, g, list, count, kCodeSeeAlternates);
                }
                uint8_t width_ratio = 0;
                uint8_t height_ratio =
                    CandidateSizeRatios(list, best, vec, h, static_cast<uint16_t>(GlyphWidth(g)),
                                        &width_ratio, ctx->line_high_size);
                bool initial = w == l->first_word && g == w->first_glyph &&
                               GlyphHeight(g) > 2 * ctx->line_high_size;
                if (height_ratio != 0 && width_ratio != 0 && !initial) {
                    sums.Add(height_ratio, width_ratio);
                }
            }
            sums.Store(w);
            if (bounds) {
                WordBoundsUpdate(w);
            }
        }
    }
    return 0;
}

Status SecondRound(REPage* page, RELine* first, RELine* end, StoredRejects* stored) {
    RecognitionContext* ctx = Ctx();
    LineFontSet set;
    if (!set.Acquire(static_cast<int16_t>(ctx->cur_font_id))) {
        return kLineFontUnavailable;
    }
    ClassCandidate* list = RecognizerCandidatesA();
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        if (FontUsable(l->font_id) && l->font_id != set.font() &&
            !set.Acquire(static_cast<int16_t>(l->font_id))) {
            return kLineFontUnavailable;
        }
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            ctx->cur_word = w;
            bool own = w->high_size != 0;
            ctx->line_high_size = own ? w->high_size : l->high_size;
            ctx->line_low_size = own ? w->low_size : l->low_size;
            if (FontUsable(w->font_id) && w->font_id != set.font() &&
                !set.Acquire(static_cast<int16_t>(w->font_id))) {
                return kLineFontUnavailable;
            }
            bool deviates = w->size != 0;
            w->join_kind = 0;
            w->size = 0;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                uint8_t c = GlyphCode(g);
                if (c == kCodeNoise ||
                    (c != kCodeReject && g->score <= kSettledScoreAtMost && !deviates)) {
                    continue;
                }
                // A stored vector is read in the feature buffer: the derived
                // features of a search would overwrite the vectors after it.
                uint8_t* vec = RecognizerFeatureBuf();
                const uint8_t* kept = stored->VectorOf(g);
                if (kept != nullptr && kept[kHeightRatioAt] != 255 && kept[kWidthRatioAt] != 255 &&
                    l->high_size == ctx->line_high_size) {
                    std::memcpy(vec, kept, kFeatureVectorBytes);
                    stored->Forget(g);
                } else {
                    uint16_t r = FeaturesExtractMemo(g, ctx->line_high_size, vec);
                    if ((r & kFeaturesMade) == 0) {
                        g->code = r == kFeaturesRefused ? kCodeReject : kCodeNoise;
                        if (r == kFeaturesRefused) {
                            g->extra = GlyphInkDensity(g);
                        }
                        continue;
                    }
                }
                uint16_t h = Height8(g);
                uint16_t count = 0;
                uint16_t best = 0;
                uint8_t code =
                    FontClassify(set.block(), vec, list, &count, &best, ctx->line_high_size,
                                 ctx->line_low_size, h, ctx->accept_threshold);
                if (code != kCodeReject && count > 0 && list[best].total <= kSettledScoreAtMost &&
                    list[best].total < g->score) {
                    bool had_string = g->alt_offset != 0;
                    ReadingSet(g, list[best], static_cast<uint16_t>(set.font()));
                    if (count > 1 || had_string) {
                        AltsRewrite(page, g, list, count, kCodeSeeAlternates);
                    }
                    continue;
                }
                if (GlyphCode(g) == kCodeReject && code != kCodeReject && count > 0) {
                    ReadingSet(g, list[best], static_cast<uint16_t>(set.font()));
                }
                uint8_t before_code = GlyphCode(g);
                int before_score = g->score;
                bool had_string = g->alt_offset != 0;
                uint16_t font_out = 0;
                uint8_t linked =
                    LinkedFontsClassify(&count, &best, &font_out, vec, ctx->line_high_size,
                                        ctx->line_low_size, h, ctx->accept_threshold);
                if (linked == kCodeReject) {
                    if (count > 0 && list[best].total < 255) {
                        g->score = static_cast<uint8_t>(list[best].total);
                        AltsRewrite(page, g, list, count,
                                    before_code == kCodeReject ? kCodeReject : kCodeSeeAlternates);
                    } else if (count > 0) {
                        g->score = 255;
                    }
                    continue;
                }
                ReadingSet(g, list[best],
                           font_out != 0 ? font_out : static_cast<uint16_t>(set.font()));
                g->code = linked;
                if (count > 1) {
                    LinkedAltsWrite(page, g, list, count, before_code, before_score, had_string);
                }
            }
        }
    }
    return 0;
}

namespace {

constexpr int kFigureDigitsFrom = 2;
constexpr int kFigureGlyphsMax = 16;
constexpr int kFigureLettersMax = 3;
// A digit read well already (a better reading would have to score under
// this) is not read again: nearly every digit of a table is read so, and
// trying every page font on each costs more than the line's own rounds.
constexpr int kFigureLimitFrom = 8;

// A glyph's code, or its first alternate when it reads 207.
uint8_t ReadCode(const REPage* page, const GlyphRecord* g) {
    uint8_t c = GlyphCode(g);
    return c == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, g) : c;
}

// Signs that stand inside or around a figure.
bool IsFigureSign(uint8_t c) {
    return c == ',' || c == '.' || c == '-' || c == '/' || c == ':' || c == '(' || c == ')' ||
           c == '%' || c == '$' || c == '+' || c == '#' || c == ';';
}

// Whether a digit, a letter or an unread glyph follows g in its word.
bool FigureGlyphFollows(const REPage* page, const GlyphRecord* g) {
    if (g->next == nullptr) {
        return false;
    }
    uint8_t c = ReadCode(page, g->next);
    return GlyphCode(g->next) == kCodeReject || CodeIsDigit(c) || CodeIsLetter(c);
}

// Whether a figure sign stands in the word.
bool FigureSignIn(const REPage* page, const WordRecord* w) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (IsFigureSign(ReadCode(page, g))) {
            return true;
        }
    }
    return false;
}

// The word's digit glyphs (with `rejects` also its unread glyphs and up to
// three letters or marks) when it is a figure: digits, figure signs and
// those only, at least `from` digits and more digits than letters; 0
// otherwise.
int FigureDigits(const REPage* page, WordRecord* w, GlyphRecord** digits, bool rejects,
                 int from = kFigureDigitsFrom) {
    int n = 0;
    int read = 0;
    int letters = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = ReadCode(page, g);
        bool digit = CodeIsDigit(c) && g->score != 255;
        bool other = !digit && GlyphCode(g) != kCodeReject && !IsFigureSign(c);
        if (other && (!rejects || ++letters > kFigureLettersMax)) {
            return 0;
        }
        // Rounds and stems are left to the word's letter-digit fixes; a
        // letter leading a code ("B-220") stays a letter.
        bool kept = other && ((c != 0 && std::strchr("OoDQIil|", c) != nullptr) ||
                              (g == w->first_glyph && !FigureGlyphFollows(page, g)));
        if (kept) {
            continue;
        }
        if (digit || other || (rejects && GlyphCode(g) == kCodeReject)) {
            if (n == kFigureGlyphsMax) {
                return 0;
            }
            digits[n++] = g;
            read += digit ? 1 : 0;
        } else if (!IsFigureSign(c)) {
            return 0;
        }
    }
    return read >= from && read > letters ? n : 0;
}

// A glyph inside a figure read as a letter or a mark (not a digit, not
// unread). A letter closing the word may stand for a mark ("2001;" read
// "2001g"): it is read again as a digit is.
bool FigureLetter(const REPage* page, const GlyphRecord* g) {
    return g->next != nullptr && !CodeIsDigit(ReadCode(page, g)) && GlyphCode(g) != kCodeReject;
}

// Whether a digit reading scoring `total` replaces g's reading. A digit must
// read better than three quarters of the kept digit's score; a letter among
// a figure's digits takes the digit reading while the page reads it at all,
// but a capital leading the word only when the digit reads it better
// ("B220" is more likely a code than "8220").
bool FigureReadingTaken(const REPage* page, const WordRecord* w, const GlyphRecord* g, int total) {
    if (!FigureLetter(page, g)) {
        return 4 * total < 3 * g->score;
    }
    return g != w->first_glyph || !CodeIsUpper(ReadCode(page, g)) || total < g->score;
}

struct FigureReading {
    ClassCandidate list[kCandidateMax];
    uint16_t count = 0;
};

// A reject inside a figure cut in two, and the halves put in its place.
struct FigureCut {
    GlyphRecord* glyph;
    GlyphRecord* left;
    GlyphRecord* right;
};
constexpr int kFigureCutsMax = 4;

// The column to cut a glyph of two run-together figures at: the one with
// the least ink in its middle third, the nearest the middle among equals.
int FigureCutColumn(const GlyphRecord* g) {
    const int w = GlyphWidth(g);
    return GlyphThinnestColumn(g, g->rect.left + w / 3, g->rect.right - w / 3);
}

// Figures are mostly set at one width: an unread glyph of a figure about
// twice as wide as the word's read digits (the middle one of them) and as
// tall as the tallest is most often two of them run together ("11", "12").
// It is cut at its thinnest column near the middle and the halves stand in
// its place, to be read as any unread glyph of the figure; the cuts made.
int FigureRejectsCut(REPage* page, WordRecord* w, FigureCut* cuts) {
    int widths[kFigureGlyphsMax];
    int n = 0;
    int tallest = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && n < kFigureGlyphsMax; g = g->next) {
        if (CodeIsDigit(ReadCode(page, g)) && g->score != 255) {
            widths[n++] = GlyphWidth(g);
            tallest = std::max(tallest, GlyphHeight(g));
        }
    }
    if (n == 0) {
        return 0;
    }
    std::nth_element(widths, widths + n / 2, widths + n);
    const int digit = widths[n / 2];
    int made = 0;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && made < kFigureCutsMax; g = g->next) {
        const int width = GlyphWidth(g);
        const int height = GlyphHeight(g);
        if (GlyphCode(g) != kCodeReject || g->bitmap == nullptr ||
            (g->flags & kGlyphContinues) != 0 || 2 * width < 3 * digit || 5 * width > 13 * digit ||
            5 * height < 4 * tallest || 4 * height > 5 * tallest) {
            continue;
        }
        const int at = FigureCutColumn(g);
        GlyphRecord* left = at > 0 ? GlyphColumnsCopy(page, g, g->rect.left, at) : nullptr;
        GlyphRecord* right =
            left != nullptr ? GlyphColumnsCopy(page, g, at, g->rect.right) : nullptr;
        if (right == nullptr) {
            GlyphRecordFree(page, left);
            continue;
        }
        left->next = right;
        right->prev = left;
        WordGlyphRunReplace(w, g, g, left, right);
        cuts[made++] = {g, left, right};
        g = right;
    }
    return made;
}

// A cut whose halves did not both take a digit reading is undone.
void FigureCutsSettle(REPage* page, WordRecord* w, const FigureCut* cuts, int count) {
    for (int i = 0; i < count; ++i) {
        const FigureCut& c = cuts[i];
        bool kept = true;
        for (const GlyphRecord* h : {c.left, c.right}) {
            kept = kept && h->score != 255 && CodeIsDigit(ReadCode(page, h));
        }
        if (!kept) {
            WordGlyphRunReplace(w, c.left, c.right, c.glyph, c.glyph);
            GlyphRecordFree(page, c.left);
            GlyphRecordFree(page, c.right);
        }
    }
}

struct FigureScratch {
    GlyphRecord* digits[kFigureGlyphsMax];
    uint8_t vectors[kFigureGlyphsMax][kFeatureVectorBytes];
    FigureReading best[kFigureGlyphsMax];
    int16_t best_font[kFigureGlyphsMax];
};

// Reads the figure word's digits (and with `rejects` its unread glyphs and
// letters) against every usable font of the page and takes the digit
// readings that do better: -1 when it is no figure, else whether any
// reading changed.
int FigureWordRead(REPage* page, RecognitionContext* ctx, const RELine* l, WordRecord* w,
                   bool rejects, FigureScratch& s, int from = kFigureDigitsFrom) {
    GlyphRecord** digits = s.digits;
    auto& vectors = s.vectors;
    FigureReading* best = s.best;
    int16_t* best_font = s.best_font;
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    int n = FigureDigits(page, w, digits, rejects, from);
    if (n == 0) {
        return -1;
    }
    bool own = w->high_size != 0;
    auto high = static_cast<uint8_t>(own ? w->high_size : l->high_size);
    auto low = static_cast<uint8_t>(own ? w->low_size : l->low_size);
    bool worth = false;
    for (int i = 0; i < n; ++i) {
        worth = worth || (3 * digits[i]->score + 3) / 4 >= kFigureLimitFrom ||
                FigureLetter(page, digits[i]);
    }
    bool made = worth;
    for (int i = 0; i < n && made; ++i) {
        made = (FeaturesExtractMemo(digits[i], high, fb) & kFeaturesMade) != 0;
        std::memcpy(vectors[i], fb, kFeatureVectorBytes);
        best_font[i] = 0;
    }
    if (!made) {
        return 0;
    }
    for (size_t k = kFirstFontSlot; k < kFontSlotCount; ++k) {
        int16_t font = ctx->font_slots[k].font_id;
        if (!FontUsable(font)) {
            continue;
        }
        // A font whose prototypes were given back to memory is not
        // read in again for a figure.
        void* block = nullptr;
        if (MemBlockLock(ctx->font_slots[k].block, 0, &block) != 0 || block == nullptr) {
            continue;
        }
        auto slot = static_cast<uint16_t>(k);
        for (int i = 0; i < n; ++i) {
            // Only a reading under three quarters of the kept one
            // (a letter's: any the page accepts) and under the best
            // one found counts: the search goes no further.
            int limit =
                std::min<int>(ctx->accept_threshold,
                              FigureLetter(page, digits[i]) ? 255 : (3 * digits[i]->score + 3) / 4);
            if (best_font[i] != 0) {
                limit = std::min<int>(limit, best[i].list[0].total);
            }
            if (limit < kFigureLimitFrom) {
                continue;
            }
            std::memcpy(fb, vectors[i], kFeatureVectorBytes);
            uint16_t count = 0;
            uint16_t at = 0;
            uint8_t code =
                FontClassify(static_cast<const uint8_t*>(block), fb, list, &count, &at, high, low,
                             Height8(digits[i]), static_cast<uint16_t>(limit));
            int digit = -1;
            for (int c = 0; c < count && code != kCodeReject; ++c) {
                if (CodeIsDigit(list[c].code) && (digit < 0 || list[c].total < list[digit].total)) {
                    digit = c;
                }
            }
            if (digit < 0 || (best_font[i] != 0 && list[digit].total >= best[i].list[0].total)) {
                continue;
            }
            // The digit reading leads the glyph's alternates.
            FigureReading& r = best[i];
            std::memcpy(r.list, list, sizeof(ClassCandidate) * count);
            std::swap(r.list[0], r.list[digit]);
            r.count = count;
            best_font[i] = font;
        }
        FontUnlock(slot, font);
    }
    bool any = false;
    for (int i = 0; i < n; ++i) {
        GlyphRecord* g = digits[i];
        const FigureReading& r = best[i];
        if (best_font[i] == 0 || r.list[0].code == ReadCode(page, g) ||
            !FigureReadingTaken(page, w, g, r.list[0].total)) {
            continue;
        }
        ReadingSet(g, r.list[0], static_cast<uint16_t>(best_font[i]));
        if (r.count > 1 || g->alt_offset != 0) {
            AltsRewrite(page, g, r.list, r.count, kCodeSeeAlternates);
        }
        any = true;
    }
    return any ? 1 : 0;
}

}  // namespace

uint16_t FigureWordsReread(REPage* page, RELine* first, RELine* end, bool rejects) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return 0;
    }
    uint16_t changed = 0;
    // The words' width scales may be sums still: the figures are read
    // without a word's context, as identification reads them.
    void* word_before = ctx->cur_word;
    ctx->cur_word = nullptr;
    FigureScratch scratch;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            int read = FigureWordRead(page, ctx, l, w, rejects, scratch);
            // One digit and a sign make a figure whose unread glyph may
            // hold the other digits ("12" of "12.5%").
            if (read < 0 && !(rejects && FigureSignIn(page, w) &&
                              FigureDigits(page, w, scratch.digits, rejects, 1) > 0)) {
                continue;
            }
            // Unread glyphs left that may be two figures run together are
            // cut in two and the halves read; cuts whose halves read no
            // digits are undone.
            FigureCut cuts[kFigureCutsMax];
            int cut = rejects ? FigureRejectsCut(page, w, cuts) : 0;
            if (cut > 0) {
                read = std::max(read, FigureWordRead(page, ctx, l, w, rejects, scratch, 1));
                FigureCutsSettle(page, w, cuts, cut);
            }
            changed = static_cast<uint16_t>(changed + (read > 0 ? 1 : 0));
        }
    }
    ctx->cur_word = word_before;
    return changed;
}

uint16_t PageFiguresReread(REPage* page) {
    uint32_t changed = 0;
    for (REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr; b = b->next) {
        changed += FigureWordsReread(page, b->first_line, nullptr, true);
    }
    return static_cast<uint16_t>(std::min<uint32_t>(changed, UINT16_MAX));
}

void RejectsSplit(REPage* page, RELine* first, RELine* end) {
    RecognitionContext* ctx = Ctx();
    REBlock* block = LinePassBlock();
    bool pitch_only = (ctx->options & kOptionDraft) != 0 ||
                      (block != nullptr && (block->flags & kBlockPitchSplit) != 0);
    int pitch = block != nullptr ? block->pitch : 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            GlyphRecord* prev = nullptr;
            for (GlyphRecord* g = w->first_glyph; g != nullptr;) {
                GlyphRecord* next = g->next;
                bool eligible = GlyphCode(g) == kCodeReject &&
                                (g->flags & kGlyphPieceOfSplit) == 0 &&
                                (prev == nullptr || (prev->flags & kGlyphPieceOfSplit) == 0) &&
                                (!pitch_only || 2 * GlyphWidth(g) >= 3 * pitch);
                if (!eligible) {
                    prev = g;
                    g = next;
                    continue;
                }
                GlyphRecord* pieces = nullptr;
                uint16_t components = 0;
                Status st = GlyphComponentsCut(page, g, &pieces, &components);
                if (st == 0 && pieces != nullptr) {
                    GlyphRecord* last = pieces;
                    for (GlyphRecord* p = pieces; p != nullptr; p = p->next) {
                        p->code = kCodeReject;
                        p->score = 255;
                        last = p;
                    }
                    WordGlyphRunReplace(w, g, g, pieces, last);
                    prev = last;
                    g = next;
                    continue;
                }
                g->code = kCodeReject;
                g->score = 255;
                if (components > 2 && GlyphNoiseTest(g, components)) {
                    g->code = kCodeNoise;
                }
                prev = g;
                g = next;
            }
        }
    }
}

}  // namespace qel
