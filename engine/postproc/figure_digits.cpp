#include "postproc/figure_digits.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "postproc/glyph_utils.h"

namespace qel {

namespace {

constexpr int kFarApart = 1000;
// At most this many images of one digit serve as models (the best read
// first), which bounds the comparisons on pages full of tables.
constexpr size_t kModelsPerDigit = 24;
// A glyph takes a model's digit when its image differs from the model's by
// at most this (thousandths of their ink), and every model of another digit
// differs clearly more.
constexpr int kCloseImage = 220;
constexpr int kWordGlyphsMax = 64;

bool ImageBit(const GlyphRecord* g, const uint8_t* bits, int x, int y) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return false;
    }
    const int col = g->rect.left % 8 + x;
    return (bits[y * g->bytes_per_row + col / 8] & (0x80 >> (col % 8))) != 0;
}

// Whether the glyph's rows hold all of its columns: bytes_per_row covers the
// box from the byte of its left edge.
bool ImageFits(const GlyphRecord* g, const uint8_t* bits) {
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    if (bits == nullptr || w <= 0 || h <= 0 || g->rect.left < 0) {
        return false;
    }
    return (g->rect.left % 8 + w + 7) / 8 <= g->bytes_per_row;
}

int ImageInk(const GlyphRecord* g, const uint8_t* bits) {
    int ink = 0;
    for (int y = 0; y < GlyphHeight(g); ++y) {
        for (int x = 0; x < GlyphWidth(g); ++x) {
            ink += ImageBit(g, bits, x, y) ? 1 : 0;
        }
    }
    return ink;
}

// The digit a letter shares its shape with, in a figure.
uint8_t ShapeDigit(uint8_t c) {
    switch (c) {
        case 'o':
        case 'O':
        case 'D':
            return '0';
        case 'l':
        case 'I':
        case 'i':
        case '|':
        case 't':
        case 'j':
        case '!':
            return '1';
        case 'z':
        case 'Z':
            return '2';
        case 's':
        case 'S':
            return '5';
        case 'b':
        case 'G':
            return '6';
        case 'T':
            return '7';
        case 'B':
            return '8';
        case 'g':
        case 'q':
            return '9';
        default:
            return 0;
    }
}

// Letters that are the digit's own shape wherever they stand in a figure (a
// round and a stem); the others only between figures or when read badly.
bool SameShapeAnywhere(uint8_t c) {
    return c == 'o' || c == 'O' || c == 'l' || c == 'I';
}

bool IsFigureSeparator(uint8_t c) {
    return c == '.' || c == ',' || c == '/' || c == '-' || c == ':';
}

struct Model {
    const GlyphRecord* glyph;
    const uint8_t* bits;
    uint8_t digit;
};

bool WordHoldsDigit(const PostProcContext* c, const WordRecord* w) {
    if (w == nullptr) {
        return false;
    }
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (IsDigit(GlyphCodeRead(c, g))) {
            return true;
        }
    }
    return false;
}

class FigureReader {
  public:
    explicit FigureReader(PostProcContext* c) : c_(c) {}

    void ModelsCollect(const REPage* page) {
        std::array<std::vector<Model>, 10> by_digit;
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    WordModelsCollect(w, &by_digit);
                }
            }
        }
        for (auto& list : by_digit) {
            std::stable_sort(list.begin(), list.end(), [](const Model& a, const Model& b) {
                return a.glyph->score < b.glyph->score;
            });
            if (list.size() > kModelsPerDigit) {
                list.resize(kModelsPerDigit);
            }
            models_.insert(models_.end(), list.begin(), list.end());
        }
    }

    bool HasModels() const { return !models_.empty(); }

    // The digit whose model the glyph's image is closest to, 0 when none is
    // close or another digit's model is about as close.
    uint8_t ModelDigit(const GlyphRecord* g) const {
        const uint8_t* bits = GlyphBitmap(c_, g);
        if (!ImageFits(g, bits) || GlyphOwnsBitmap(g) == 0) {
            return 0;
        }
        std::array<int, 10> best;
        best.fill(kFarApart);
        for (const Model& m : models_) {
            const int d = GlyphImageDistance(g, bits, m.glyph, m.bits);
            int& b = best[m.digit - '0'];
            b = std::min(b, d);
        }
        int first = 0;
        for (int k = 1; k < 10; ++k) {
            first = best[k] < best[first] ? k : first;
        }
        int second = kFarApart;
        for (int k = 0; k < 10; ++k) {
            second = k != first ? std::min(second, best[k]) : second;
        }
        if (best[first] > kCloseImage || 4 * second < 5 * best[first] + 200) {
            return 0;
        }
        return static_cast<uint8_t>('0' + first);
    }

    // One word: answers the glyphs changed.
    int WordRead(const WordRecord* prev, WordRecord* w) {
        std::array<GlyphRecord*, kWordGlyphsMax> glyph{};
        std::array<uint8_t, kWordGlyphsMax> code{};
        int n = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (n == kWordGlyphsMax) {
                return 0;
            }
            glyph[n] = g;
            code[n] = GlyphCodeRead(c_, g);
            ++n;
        }
        int lo = 0;
        int hi = n;
        while (lo < hi && std::strchr("(#$[<\"'", code[lo]) != nullptr && code[lo] != 0) {
            ++lo;
        }
        while (hi > lo && std::strchr(".,;:?!)]%>\"'", code[hi - 1]) != nullptr &&
               code[hi - 1] != 0) {
            --hi;
        }
        if (hi - lo < 1) {
            return 0;
        }
        std::array<uint8_t, kWordGlyphsMax> read = code;
        // A capital before the figure is its own ("Q1", "A-101", "B-220")
        // unless its image is a digit's.
        if (hi - lo >= 2 && IsCapital(code[lo]) && (IsDigit(code[lo + 1]) || code[lo + 1] == '-')) {
            const uint8_t d = glyph[lo]->score >= kFigureDoubtScore ? ModelDigit(glyph[lo]) : 0;
            if (d == 0) {
                ++lo;
                if (lo < hi - 1 && code[lo] == '-') {
                    ++lo;
                }
            }
        }
        int sure_digits = 0;
        int new_digits = 0;
        for (int i = lo; i < hi; ++i) {
            const uint8_t ch = code[i];
            const bool doubtful = glyph[i]->score >= kFigureDoubtScore;
            if (IsDigit(ch) && !doubtful) {
                ++sure_digits;
                continue;
            }
            if (IsFigureSeparator(ch) && i > lo && i < hi - 1) {
                continue;
            }
            if (!IsLetter(ch) && !IsDigit(ch) && ch != kCodeReject) {
                return 0;  // a sign no figure holds
            }
            if (!doubtful) {
                continue;
            }
            uint8_t d = ModelDigit(glyph[i]);
            if (d == 0 && !IsDigit(ch)) {
                d = AlternateDigit(glyph[i]);
            }
            if (d != 0 && d != ch) {
                read[i] = d;
                ++new_digits;
            }
        }
        if (sure_digits + new_digits == 0 || (sure_digits == 0 && !NeighbourHoldsDigit(prev, w))) {
            return 0;
        }
        // The letters left must all be a digit's shape.
        for (int i = lo; i < hi; ++i) {
            const uint8_t ch = read[i];
            if (IsDigit(ch) || (IsFigureSeparator(ch) && i > lo && i < hi - 1)) {
                continue;
            }
            const uint8_t d = ShapeDigit(ch);
            const bool between = i > lo && i < hi - 1 && !IsLetter(read[i - 1]) &&
                                 !IsLetter(read[i + 1]);
            if (d == 0 || !(SameShapeAnywhere(ch) || between ||
                            glyph[i]->score >= kFigureDoubtScore)) {
                return 0;
            }
            read[i] = d;
        }
        int changed = 0;
        for (int i = lo; i < hi; ++i) {
            if (read[i] != code[i]) {
                GlyphCodeSet(glyph[i], read[i]);
                ++changed;
            }
        }
        return changed;
    }

  private:
    void WordModelsCollect(const WordRecord* w, std::array<std::vector<Model>, 10>* by_digit) {
        int digits = 0;
        int letters = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t ch = GlyphCodeRead(c_, g);
            digits += IsDigit(ch) ? 1 : 0;
            letters += IsLetter(ch) ? 1 : 0;
        }
        if (digits < 2 || letters >= digits) {
            return;
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t ch = GlyphCodeRead(c_, g);
            const uint8_t* bits = GlyphBitmap(c_, g);
            if (!IsDigit(ch) || g->score >= kFigureModelScore || GlyphOwnsBitmap(g) == 0 ||
                !ImageFits(g, bits)) {
                continue;
            }
            (*by_digit)[ch - '0'].push_back(Model{g, bits, ch});
        }
    }

    // The first digit among a doubtful letter's alternates, 0 when none.
    uint8_t AlternateDigit(const GlyphRecord* g) const {
        const uint8_t* alts = GlyphAlts(c_, g);
        const int count = GlyphAltsCount(c_, g);
        for (int k = 0; alts != nullptr && k < count; ++k) {
            if (IsDigit(alts[k])) {
                return alts[k];
            }
        }
        return 0;
    }

    bool NeighbourHoldsDigit(const WordRecord* prev, const WordRecord* w) const {
        return WordHoldsDigit(c_, prev) || WordHoldsDigit(c_, w->next);
    }

    PostProcContext* c_;
    std::vector<Model> models_;
};

}  // namespace

int GlyphImageDistance(const GlyphRecord* a, const uint8_t* bits_a, const GlyphRecord* b,
                       const uint8_t* bits_b) {
    if (!ImageFits(a, bits_a) || !ImageFits(b, bits_b)) {
        return kFarApart;
    }
    const int wa = GlyphWidth(a);
    const int ha = GlyphHeight(a);
    const int wb = GlyphWidth(b);
    const int hb = GlyphHeight(b);
    if (std::abs(ha - hb) > std::max(1, std::max(ha, hb) / 8) ||
        std::abs(wa - wb) > std::max(1, std::max(wa, wb) / 5)) {
        return kFarApart;
    }
    const int ink = ImageInk(a, bits_a) + ImageInk(b, bits_b);
    if (ink == 0) {
        return kFarApart;
    }
    // b placed centred on a's columns and on a's bottom row, then shifted.
    const int ox = (wa - wb) / 2;
    const int oy = ha - hb;
    const int x0 = std::min(0, ox - 1);
    const int x1 = std::max(wa, ox + 1 + wb);
    const int y0 = std::min(0, oy - 1);
    const int y1 = std::max(ha, oy + 1 + hb);
    int best = ink;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int diff = 0;
            for (int y = y0; y < y1 && diff < best; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const bool pa = ImageBit(a, bits_a, x, y);
                    const bool pb = ImageBit(b, bits_b, x - ox - dx, y - oy - dy);
                    diff += pa != pb ? 1 : 0;
                }
            }
            best = std::min(best, diff);
        }
    }
    return best * 1000 / ink;
}

int PageFigureDigitsRead(PostProcContext* c, REPage* page) {
    if (c == nullptr || page == nullptr || c->bitmap_heap == 0) {
        return 0;
    }
    FigureReader reader(c);
    reader.ModelsCollect(page);
    if (!reader.HasModels()) {
        return 0;
    }
    int changed = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            const WordRecord* prev = nullptr;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                changed += reader.WordRead(prev, w);
                prev = w;
            }
        }
    }
    return changed;
}

}  // namespace qel
