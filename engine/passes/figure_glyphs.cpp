#include "passes/figure_glyphs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/sample_propagation.h"
#include "classifier/sample_verify.h"
#include "passes/image_agreement.h"

namespace qel {

namespace {

// The currency signs past the ASCII codes.
constexpr uint8_t kCodePound = 156;
constexpr uint8_t kCodeCent = 189;
constexpr uint8_t kCodeYen = 190;
// A pound sign is told from an E on images at least this large.
constexpr int kPoundRowsAtLeast = 10;
constexpr int kPoundColumnsAtLeast = 6;
// A digit read at this total or worse is no clear digit.
constexpr uint16_t kDigitReadBelow = 64;
// The next digit must lie this much further (in totals) than the best.
constexpr uint16_t kDigitApart = 16;
// The page's digit width is measured on at least this many sure digits.
constexpr size_t kSureDigitsAtLeast = 5;

bool FigureSign(uint8_t code) {
    return code == ',' || code == '.' || code == '%' || code == '-' || code == '/' || code == ':';
}

// A figure of digits and signs alone, with at least two digits.
bool PlainFigure(const REPage* page, const WordRecord* w) {
    if (w == nullptr) {
        return false;
    }
    const FigureCounts c = WordFigureCounts(page, w);
    return c.digits >= 2 && c.others == 0;
}

// The median ink width of the page's sure wide digits (every digit but 1)
// in plain figures; 0 with too few of them.
int PageDigitWidth(REPage* page) {
    std::vector<int> widths;
    PageWordsVisit(page, [&](WordRecord* w) {
        if ((w->flags & kWordItalic) != 0 || !PlainFigure(page, w)) {
            return;
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t code = GlyphCharacter(page, g);
            if (CodeIsDigit(code) && code != '1' && g->score < kConfidentBelow &&
                GlyphStandsAlone(g)) {
                widths.push_back(GlyphWidth(g));
            }
        }
    });
    if (widths.size() < kSureDigitsAtLeast) {
        return 0;
    }
    std::nth_element(widths.begin(), widths.begin() + static_cast<long>(widths.size() / 2),
                     widths.end());
    return widths[widths.size() / 2];
}

// A stroke among digits is a 1, whatever else the classifier makes of it
// (the l, the I, the bars).
bool StrokeReading(uint8_t code) {
    return code == 'l' || code == 'I' || code == '|' || (code >= 191 && code <= 194);
}

// Marks of sentences: a figure may end a sentence or stand in quotes.
bool SentenceMark(uint8_t code) {
    return code == '?' || code == '!' || code == ';' || code == '\'' || code == '"' || code == '`';
}

// Whether the line holds a plain figure in the word's column.
bool FigureInColumn(const REPage* page, const RELine* line, const WordRecord* word) {
    if (line == nullptr) {
        return false;
    }
    for (const WordRecord* o = line->first_word; o != nullptr; o = o->next) {
        if (WordsShareColumn(word->rect.left, word->rect.right, o->rect.left, o->rect.right) &&
            PlainFigure(page, o)) {
            return true;
        }
    }
    return false;
}

bool FullHeight(const WordRecord* w, const GlyphRecord* g) {
    return 3 * GlyphHeight(g) >= 2 * w->high_size;
}

// A figure's first glyph, before its first digit, read E where its image
// shows a pound sign (ImagePoundShape): the two share the bar and the foot.
bool PoundBeforeDigits(const REPage* page, const GlyphRecord* g) {
    if (g == nullptr || g->next == nullptr || GlyphCharacter(page, g) != 'E') {
        return false;
    }
    const uint8_t next = GlyphCharacter(page, g->next);
    GlyphImage image;
    return (CodeIsDigit(next) || StrokeReading(next)) && GlyphImageMake(g, &image) &&
           ImagePoundShape(image);
}

}  // namespace

bool ImagePoundShape(const GlyphImage& image) {
    const int h = static_cast<int>(image.rows.size());
    const int w = image.width;
    if (h < kPoundRowsAtLeast || w < kPoundColumnsAtLeast) {
        return false;
    }
    // The top fifth of the rows starts a quarter of the width right of the
    // leftmost ink (the bar's or the foot's).
    uint64_t top = 0;
    uint64_t all = 0;
    for (int y = 0; y < h; ++y) {
        if (y < std::max(2, h / 5)) {
            top |= image.rows[static_cast<size_t>(y)];
        }
        all |= image.rows[static_cast<size_t>(y)];
    }
    if (top == 0 || 4 * (std::countr_zero(top) - std::countr_zero(all)) < w) {
        return false;
    }
    // The lowest row of ink is a bar across half the width or more.
    int y = h - 1;
    while (y > 0 && image.rows[static_cast<size_t>(y)] == 0) {
        --y;
    }
    const uint64_t foot = image.rows[static_cast<size_t>(y)];
    return foot != 0 && 2 * (64 - std::countl_zero(foot) - std::countr_zero(foot)) >= w;
}

bool FigureCompanion(uint8_t code) {
    return code == '$' || code == '#' || code == '(' || code == ')' || code == '[' || code == ']' ||
           code == '+' || code == kCodePound || code == kCodeCent || code == kCodeYen;
}

FigureCounts WordFigureCounts(const REPage* page, const WordRecord* word) {
    FigureCounts c;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCharacter(page, g);
        if (CodeIsDigit(code)) {
            ++c.digits;
        } else if (FigureSign(code)) {
            ++c.signs;
        } else {
            ++c.others;
        }
    }
    return c;
}

GlyphRecord* FigurePiecesJoin(REPage* page, GlyphRecord* first, GlyphRecord* second) {
    GlyphRecord* joined = GlyphsMerge(page, first, second);
    if (joined != nullptr) {
        joined->prev = nullptr;
        joined->next = nullptr;
        joined->font_id = first->font_id;
        joined->alt_offset = 0;
    }
    return joined;
}

DigitReading FigureDigitRead(const REPage* page, const WordRecord* w, const GlyphRecord* own,
                             GlyphRecord* image) {
    std::array<uint16_t, 8> fonts{};
    size_t n = 0;
    auto add = [&](uint16_t font) {
        if (font != 0 && n < fonts.size() &&
            std::find(fonts.begin(), fonts.begin() + static_cast<long>(n), font) ==
                fonts.begin() + static_cast<long>(n)) {
            fonts[n++] = font;
        }
    };
    add(own->font_id);
    add(w->font_id);
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (CodeIsDigit(GlyphCharacter(page, g))) {
            add(g->font_id);
        }
    }
    DigitReading best;
    for (size_t i = 0; i < n; ++i) {
        const DigitReading r = GlyphDigitRead(image, static_cast<int16_t>(fonts[i]), w->high_size);
        if (r.total < best.total) {
            best = r;
        }
    }
    return best;
}

bool CountsShowFigure(const FigureCounts& own, bool beside_figure) {
    if (own.digits == 0) {
        return false;
    }
    if (own.digits >= 2 && 2 * own.others <= own.digits) {
        return true;
    }
    return beside_figure && own.digits >= 2 && own.others < own.digits;
}

bool DigitReadApart(uint16_t total, uint16_t other) {
    return other >= total + std::max<uint16_t>(kDigitApart, total / 4);
}

bool DigitReadTaken(uint16_t total, uint16_t other, uint8_t own_score) {
    return total < kOwnFontBelow && total < own_score && own_score >= kConfidentBelow &&
           DigitReadApart(total, other);
}

bool DigitReadClear(uint16_t total, uint16_t other) {
    return total < kDigitReadBelow && DigitReadApart(total, other);
}

bool PiecesMakeDigit(int first_width, int second_width, int joined_width, int digit_width) {
    return digit_width > 0 && 4 * first_width < 3 * digit_width &&
           4 * second_width < 3 * digit_width && 5 * joined_width >= 4 * digit_width &&
           DigitWide(joined_width, digit_width);
}

bool DigitWide(int width, int digit_width) {
    return 8 * width <= 9 * digit_width;
}

bool WordsShareColumn(int left, int right, int other_left, int other_right) {
    const int shared = std::min(right, other_right) - std::max(left, other_left);
    const int narrower = std::min(right - left, other_right - other_left);
    return narrower > 0 && 2 * shared > narrower;
}

bool ColumnShowsFigure(int glyphs, bool figure_above, bool figure_below, bool figure_two_above) {
    return glyphs >= 2 && figure_above && (figure_below || figure_two_above);
}

int FigureGlyphsPass(REPage* page) {
    PostProcContext* verify = SampleVerifierGet();
    if (page == nullptr || verify == nullptr) {
        return 0;
    }
    // Without the page's digit width there is no telling a digit's image
    // from two digits touching.
    const int digit_width = PageDigitWidth(page);
    if (digit_width == 0) {
        return 0;
    }
    int changed = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        const RELine* above2 = nullptr;
        const RELine* above = nullptr;
        for (RELine* l = b->first_line; l != nullptr; above2 = above, above = l, l = l->next) {
            WordRecord* prev = nullptr;
            for (WordRecord* w = l->first_word; w != nullptr; prev = w, w = w->next) {
                if ((w->flags & (kWordNoReread | kWordItalic)) != 0) {
                    continue;
                }
                const bool beside = PlainFigure(page, prev) || PlainFigure(page, w->next);
                // A pound sign read E counts as the figure's sign.
                FigureCounts counts = WordFigureCounts(page, w);
                if (PoundBeforeDigits(page, w->first_glyph)) {
                    --counts.others;
                    ++counts.signs;
                }
                // A word in a column of figures is one whatever it reads as.
                if (!CountsShowFigure(counts, beside) &&
                    !(FigureInColumn(page, above, w) &&
                      ColumnShowsFigure(w->glyph_count, true, FigureInColumn(page, l->next, w),
                                        FigureInColumn(page, above2, w)))) {
                    continue;
                }
                bool word_changed = false;
                // Pieces of one digit: two narrow glyphs as wide together as
                // the page's digits, that read one digit clearly.
                for (GlyphRecord* g = w->first_glyph; g != nullptr && g->next != nullptr;
                     g = g->next) {
                    GlyphRecord* n = g->next;
                    if (FigureSign(GlyphCharacter(page, g)) ||
                        FigureSign(GlyphCharacter(page, n)) || !GlyphStandsAlone(g) ||
                        !GlyphStandsAlone(n) || !FullHeight(w, g) || !FullHeight(w, n) ||
                        !PiecesMakeDigit(GlyphWidth(g), GlyphWidth(n), n->rect.right - g->rect.left,
                                         digit_width)) {
                        continue;
                    }
                    GlyphRecord* joined = FigurePiecesJoin(page, g, n);
                    if (joined == nullptr) {
                        continue;
                    }
                    const DigitReading r = FigureDigitRead(page, w, g, joined);
                    if (r.code == kCodeReject || !DigitReadClear(r.total, r.other)) {
                        GlyphRecordFree(page, joined);
                        continue;
                    }
                    joined->code = r.code;
                    joined->score = static_cast<uint8_t>(r.total);
                    WordGlyphRunReplace(w, g, n, joined, joined);
                    GlyphRecordFree(page, g);
                    GlyphRecordFree(page, n);
                    g = joined;
                    word_changed = true;
                    ++changed;
                }
                std::array<GlyphChange, kChangesPerWord> changes{};
                size_t count = 0;
                GlyphRecord* from = w->first_glyph;
                if (PoundBeforeDigits(page, from)) {
                    changes[count++] = GlyphChange{from, kCodePound};
                    from = from->next;
                }
                for (GlyphRecord* g = from; g != nullptr && count < kChangesPerWord;
                     g = g->next) {
                    const uint8_t code = GlyphCharacter(page, g);
                    if (CodeIsDigit(code) || StrokeReading(code) || FigureSign(code) ||
                        FigureCompanion(code) || SentenceMark(code) || !GlyphStandsAlone(g) ||
                        !FullHeight(w, g) || !DigitWide(GlyphWidth(g), digit_width)) {
                        continue;
                    }
                    const DigitReading r = FigureDigitRead(page, w, g, g);
                    if (r.code == kCodeReject || r.code == '1') {
                        continue;
                    }
                    if (DigitReadTaken(r.total, r.other, g->score)) {
                        changes[count++] = GlyphChange{g, r.code};
                    }
                }
                if (count > 0) {
                    WordBoundsUpdate(w);
                    WordChangesApply(verify, page, w, changes.data(), count);
                    changed += static_cast<int>(count);
                } else if (word_changed) {
                    WordBoundsUpdate(w);
                    WordChangesApply(verify, page, w, nullptr, 0);
                }
            }
        }
    }
    return changed;
}

}  // namespace qel
