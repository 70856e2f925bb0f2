#include "postproc/figure_digits.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/bit_count.h"
#include "postproc/glyph_utils.h"
#include "postproc/word_apply.h"

namespace qel {

namespace {

constexpr int kFarApart = 1000;
// At most this many images of one digit serve as models (the best read
// first), which bounds the comparisons on pages full of tables.
constexpr size_t kModelsPerDigit = 12;
// Of a digit read surely nowhere on the page, at most this many of its best
// reads stand in.
constexpr size_t kStandInsPerDigit = 4;
// A glyph takes a model's digit when its image differs from the model's by
// at most this (thousandths of their ink), and every model of another digit
// differs clearly more.
constexpr int kCloseImage = 220;
// The same for a word of no digits of its own among figures.
constexpr int kCloseImageAlone = 80;
// Past this, how far another digit's model lies no longer matters.
constexpr int kFarLimit = 400;
constexpr int kFigureGlyphsMax = 64;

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

// A glyph image as one 64-bit mask per row, column x at bit x + kMargin, so
// that shifting by up to kMargin columns either way loses nothing; images
// wider than that allows are not compared.
constexpr int kMargin = 8;
constexpr int kRowImageWidthMax = 64 - 2 * kMargin;
constexpr int kRowImageHeightMax = 160;

class RowImage {
  public:
    RowImage(const GlyphRecord* g, const uint8_t* bits) {
        if (!ImageFits(g, bits) || GlyphWidth(g) > kRowImageWidthMax ||
            GlyphHeight(g) > kRowImageHeightMax) {
            return;
        }
        w_ = GlyphWidth(g);
        h_ = GlyphHeight(g);
        rows_.assign(static_cast<size_t>(h_), 0);
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                if (ImageBit(g, bits, x, y)) {
                    rows_[static_cast<size_t>(y)] |= uint64_t{1} << (x + kMargin);
                    ++ink_;
                }
            }
        }
    }

    // The images of two neighbour glyphs as one, each at its place in the
    // box of both (a character broken in two).
    RowImage(const GlyphRecord* a, const uint8_t* bits_a, const GlyphRecord* b,
             const uint8_t* bits_b) {
        if (!ImageFits(a, bits_a) || !ImageFits(b, bits_b)) {
            return;
        }
        const QelRect box = RectUnion(a->rect, b->rect);
        if (box.right - box.left > kRowImageWidthMax || box.bottom - box.top > kRowImageHeightMax) {
            return;
        }
        w_ = box.right - box.left;
        h_ = box.bottom - box.top;
        rows_.assign(static_cast<size_t>(h_), 0);
        for (const auto& [g, bits] : {std::pair{a, bits_a}, std::pair{b, bits_b}}) {
            const int dx = g->rect.left - box.left;
            const int dy = g->rect.top - box.top;
            for (int y = 0; y < GlyphHeight(g); ++y) {
                for (int x = 0; x < GlyphWidth(g); ++x) {
                    uint64_t& row = rows_[static_cast<size_t>(y + dy)];
                    const uint64_t bit = uint64_t{1} << (x + dx + kMargin);
                    if (ImageBit(g, bits, x, y) && (row & bit) == 0) {
                        row |= bit;
                        ++ink_;
                    }
                }
            }
        }
    }

    bool Usable() const { return ink_ > 0; }

    // See GlyphImageDistance; any distance above `limit` answers kFarApart.
    int Distance(const RowImage& o, int limit = kFarApart) const {
        if (!Usable() || !o.Usable() || std::abs(h_ - o.h_) > std::max(1, std::max(h_, o.h_) / 8) ||
            std::abs(w_ - o.w_) > std::max(1, std::max(w_, o.w_) / 5)) {
            return kFarApart;
        }
        // o placed centred on this image's columns and on its bottom row,
        // then shifted by a pixel each way.
        const int ox = (w_ - o.w_) / 2;
        const int oy = h_ - o.h_;
        const int ink = ink_ + o.ink_;
        // The images differ in at least as many pixels as their inks do.
        if (std::abs(ink_ - o.ink_) * 1000 > limit * ink) {
            return kFarApart;
        }
        int best = std::min(ink, limit * ink / 1000 + 1);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int sx = ox + dx;
                const int sy = oy + dy;
                int diff = 0;
                for (int y = std::min(0, sy); y < std::max(h_, sy + o.h_) && diff < best; ++y) {
                    const uint64_t a = y >= 0 && y < h_ ? rows_[static_cast<size_t>(y)] : 0;
                    const int yo = y - sy;
                    uint64_t b = yo >= 0 && yo < o.h_ ? o.rows_[static_cast<size_t>(yo)] : 0;
                    b = sx >= 0 ? b << sx : b >> -sx;
                    diff += BitCount(a ^ b);
                }
                best = std::min(best, diff);
            }
        }
        const int distance = best * 1000 / ink;
        return distance > limit ? kFarApart : distance;
    }

  private:
    int w_ = 0;
    int h_ = 0;
    int ink_ = 0;
    std::vector<uint64_t> rows_;
};

// Whether the left half of a glyph's image holds no ink over a run of rows
// in its upper half and again in its lower half (its top and bottom eighths
// left out, where a round narrows): a run of an eighth of its height, two
// rows at least. The arms of a 3 leave its left side open so; the bowls of
// an 8 close it.
bool LeftOpenInBothHalves(const GlyphRecord* g, const uint8_t* bits) {
    if (!ImageFits(g, bits)) {
        return false;
    }
    const int w = GlyphWidth(g);
    const int h = GlyphHeight(g);
    if (h < 12 || w < 6) {
        return false;
    }
    auto longest_open_run = [&](int from, int to) {
        int run = 0;
        int longest = 0;
        for (int y = from; y < to; ++y) {
            bool ink = false;
            for (int x = 0; x < w / 2 && !ink; ++x) {
                ink = ImageBit(g, bits, x, y);
            }
            run = ink ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return longest;
    };
    const int need = std::max(2, h / 8);
    return longest_open_run(h / 8, h / 2) >= need && longest_open_run(h / 2, h - h / 8) >= need;
}

// Letters that are the digit's own shape wherever they stand in a figure (a
// round and a stem); the others only between digits and signs.
bool SameShapeAnywhere(uint8_t c) {
    return c == 'o' || c == 'O' || c == 'l' || c == 'I';
}

struct Model {
    const GlyphRecord* glyph;
    const uint8_t* bits;
    uint8_t digit;
    bool pure;  // in a word of nothing but digits and separators
};

struct ModelImage {
    RowImage image;
    uint8_t digit;
    uint8_t score;
};

bool WordHoldsCode(const PostProcContext* c, const WordRecord* w, bool (*test)(uint8_t)) {
    for (const GlyphRecord* g = w != nullptr ? w->first_glyph : nullptr; g != nullptr;
         g = g->next) {
        if (test(GlyphCodeRead(c, g))) {
            return true;
        }
    }
    return false;
}

bool WordHoldsDigit(const PostProcContext* c, const WordRecord* w) {
    return WordHoldsCode(c, w, IsDigit);
}

bool WordHoldsAlnum(const PostProcContext* c, const WordRecord* w) {
    return WordHoldsCode(c, w, IsAlnum);
}

class FigureReader {
  public:
    explicit FigureReader(PostProcContext* c) : c_(c) {}

    // Whether doubtful letters are read through the models; without, only
    // the letters of a digit's shape change.
    void ModelsUse(bool use) { models_read_ = use && !models_.empty(); }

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
            // A digit the page never reads surely (thin print breaks some
            // shapes everywhere) takes its best reads in words of nothing
            // but figures instead, fewer of them.
            const bool sure = !list.empty() && list.front().glyph->score < kFigureModelScore;
            std::erase_if(list, [&](const Model& m) {
                return sure ? m.glyph->score >= kFigureModelScore : !m.pure;
            });
            const size_t most = sure ? kModelsPerDigit : kStandInsPerDigit;
            if (list.size() > most) {
                list.resize(most);
            }
            for (const Model& m : list) {
                models_.push_back(ModelImage{RowImage(m.glyph, m.bits), m.digit, m.glyph->score});
            }
        }
    }

    // The digit whose model the glyph's image is closest to, 0 when none is
    // close or another digit's model is about as close; *score gets the
    // reading's score: the model's own, worse by the images' difference.
    uint8_t ModelDigit(const GlyphRecord* g, int close, uint8_t* score = nullptr) const {
        if (GlyphOwnsBitmap(g) == 0) {
            return 0;
        }
        const RowImage image(g, GlyphBitmap(c_, g));
        const uint8_t d = ModelDigit(image, close, score);
        if (d != 0 || close >= kCloseImage || SameShapeAnywhere(GlyphCodeRead(c_, g))) {
            return d;
        }
        // A glyph alone among figures that the classifier itself thought
        // may be the digit needs to be only as close as one of a figure (a
        // round or a stem is read by its shape later).
        uint8_t wide_score = 0;
        const uint8_t wide = ModelDigit(image, kCloseImage, &wide_score);
        if (wide == 0 || !AlternatesHold(g, wide)) {
            return 0;
        }
        if (score != nullptr) {
            *score = wide_score;
        }
        return wide;
    }

    bool AlternatesHold(const GlyphRecord* g, uint8_t code) const {
        return AlternateFirst(g, [code](uint8_t alt) { return alt == code; }) != 0;
    }

    // The first of the glyph's alternates that passes the test, 0 when none.
    template <typename Test>
    uint8_t AlternateFirst(const GlyphRecord* g, Test test) const {
        const uint8_t* alts = GlyphAlts(c_, g);
        const int count = GlyphAltsCount(c_, g);
        for (int k = 0; alts != nullptr && k < count; ++k) {
            if (test(alts[k])) {
                return alts[k];
            }
        }
        return 0;
    }

    uint8_t ModelDigit(const RowImage& image, int close, uint8_t* score) const {
        if (!image.Usable()) {
            return 0;
        }
        std::array<int, 10> best;
        std::array<int, 10> best_score{};
        best.fill(kFarApart);
        for (const ModelImage& m : models_) {
            const int d = image.Distance(m.image, kFarLimit);
            const int k = m.digit - '0';
            if (d < best[k]) {
                best[k] = d;
                best_score[k] = m.score;
            }
        }
        int first = 0;
        for (int k = 1; k < 10; ++k) {
            first = best[k] < best[first] ? k : first;
        }
        int second = kFarApart;
        for (int k = 0; k < 10; ++k) {
            second = k != first ? std::min(second, best[k]) : second;
        }
        if (best[first] > close || 4 * second < 5 * best[first] + 200) {
            return 0;
        }
        if (score != nullptr) {
            *score = static_cast<uint8_t>(std::min(255, best_score[first] + best[first] / 8));
        }
        return static_cast<uint8_t>('0' + first);
    }

    // One word of the line: answers the glyphs changed.
    int WordRead(const RELine* l, WordRecord* w) {
        int joined = 0;
        if (models_read_) {
            joined = PiecesJoin(l, w);
            joined = joined > 0 ? joined : PiecesJoinWhole(l, w);
        }
        const int eights = models_read_ ? 0 : OpenEightsRead(w);
        return joined + eights + GlyphsRead(l, w);
    }

  private:
    // The pieces of a digit broken in two, read as two signs or letters
    // ("c)637" for 9637, "24()" for 240), become that digit: two neighbours
    // in a word of figures (of one digit more only among figures), not both
    // digits, whose images together are nearly one of the page's digits and
    // clearly no other. Separators of a figure and a bracket that closes or
    // opens one of the word's own are no pieces. Answers the pairs joined.
    int PiecesJoin(const RELine* l, WordRecord* w) {
        int digits = 0;
        int letters = 0;
        int n = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t ch = GlyphCodeRead(c_, g);
            digits += IsDigit(ch) ? 1 : 0;
            letters += IsLetter(ch) ? 1 : 0;
            if (++n > kFigureGlyphsMax) {
                return 0;
            }
        }
        int opens = 0;  // '(' before the pair
        int joined = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr && g->next != nullptr; g = g->next) {
            GlyphRecord* h = g->next;
            const uint8_t a = GlyphCodeRead(c_, g);
            const uint8_t b = GlyphCodeRead(c_, h);
            const int pair_digits = (IsDigit(a) ? 1 : 0) + (IsDigit(b) ? 1 : 0);
            const int pair_letters = (IsLetter(a) ? 1 : 0) + (IsLetter(b) ? 1 : 0);
            const int rest_digits = digits - pair_digits;
            const bool piece = pair_digits < 2 && !FigureSeparator(a) && !FigureSeparator(b) &&
                               !(b == ')' && opens > 0) && !(a == '(' && ClosesAfter(h->next)) &&
                               rest_digits >= 1 && letters - pair_letters < rest_digits &&
                               GlyphOwnsBitmap(g) != 0 && GlyphOwnsBitmap(h) != 0;
            opens += a == '(' ? 1 : 0;
            // A figure of one digit besides the pieces stands among figures.
            if (!piece || (rest_digits < 2 && !NeighbourHoldsDigit(l, w))) {
                continue;
            }
            uint8_t score = 0;
            const uint8_t d = ModelDigit(RowImage(g, GlyphBitmap(c_, g), h, GlyphBitmap(c_, h)),
                                         kCloseImage, &score);
            if (d == 0) {
                continue;
            }
            GlyphRecord* fresh = WordGlyphPairJoin(c_, w, g);
            if (fresh == nullptr) {
                continue;
            }
            GlyphCodeSet(fresh, d);
            fresh->score = score;
            digits = rest_digits + 1;
            letters -= pair_letters;
            g = fresh;
            ++joined;
        }
        return joined;
    }

    // A word's glyphs and their readings, in order.
    struct WordGlyphs {
        std::array<GlyphRecord*, kFigureGlyphsMax> glyph{};
        std::array<uint8_t, kFigureGlyphsMax> code{};
        int n = 0;
    };

    // False for a word of more than kFigureGlyphsMax glyphs.
    bool WordGlyphsRead(WordRecord* w, WordGlyphs* out) const {
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (out->n == kFigureGlyphsMax) {
                return false;
            }
            out->glyph[out->n] = g;
            out->code[out->n] = GlyphCodeRead(c_, g);
            ++out->n;
        }
        return true;
    }

    // A word of more pieces than PiecesJoin takes, the whole word planned
    // at once ("ri2rrl" for 4241, "7rift3" for 7443, "ti2" for 42): the
    // pairs left to right whose images together are nearly one of the
    // page's digits and clearly no other. The word must be a figure once
    // they are joined: a digit of its own, every letter left of a digit's
    // shape and fewer of them than digits (a round or a stem counts as no
    // letter), with one digit of its own only among figures; a word of more
    // letters than two a digit stands between figures. Answers the pairs
    // joined.
    int PiecesJoinWhole(const RELine* l, WordRecord* w) {
        WordGlyphs wg;
        if (!WordGlyphsRead(w, &wg)) {
            return 0;
        }
        auto& glyph = wg.glyph;
        auto& code = wg.code;
        const int n = wg.n;
        auto letter = [](uint8_t ch) { return IsLetter(ch) && !SameShapeAnywhere(ch); };
        int own_digits = 0;
        int letters = 0;
        for (int i = 0; i < n; ++i) {
            own_digits += IsDigit(code[i]) ? 1 : 0;
            letters += letter(code[i]) ? 1 : 0;
        }
        // Pieces come two a digit: a word of more letters than that is a
        // figure only between figures.
        if (own_digits == 0 || (letters > 2 * own_digits && !BetweenFigures(l, w))) {
            return 0;
        }
        // The pairs that read a digit joined, left to right: joined[i] is
        // the digit of glyph i and glyph i + 1. A first walk takes every
        // pair that may be pieces as a digit, so that a word that cannot
        // become a figure costs no comparison of images.
        std::array<uint8_t, kFigureGlyphsMax> joined{};
        std::array<uint8_t, kFigureGlyphsMax> score{};
        auto walk = [&](bool read) {
            int digits = own_digits;
            int own = own_digits;
            int left = letters;
            int pairs = 0;
            int opens = 0;  // '(' before the pair
            for (int i = 0; i + 1 < n; ++i) {
                const uint8_t a = code[i];
                const uint8_t b = code[i + 1];
                const bool piece =
                    !(IsDigit(a) && IsDigit(b)) && !FigureSeparator(a) && !FigureSeparator(b) &&
                    !(b == ')' && opens > 0) && !(a == '(' && ClosesAfter(glyph[i + 1]->next)) &&
                    GlyphOwnsBitmap(glyph[i]) != 0 && GlyphOwnsBitmap(glyph[i + 1]) != 0;
                opens += a == '(' ? 1 : 0;
                if (!piece) {
                    continue;
                }
                if (read) {
                    joined[i] = ModelDigit(RowImage(glyph[i], GlyphBitmap(c_, glyph[i]),
                                                    glyph[i + 1], GlyphBitmap(c_, glyph[i + 1])),
                                           kCloseImage, &score[i]);
                    if (joined[i] == 0) {
                        continue;
                    }
                }
                digits += 1 - (IsDigit(a) ? 1 : 0) - (IsDigit(b) ? 1 : 0);
                own -= (IsDigit(a) ? 1 : 0) + (IsDigit(b) ? 1 : 0);
                left -= (letter(a) ? 1 : 0) + (letter(b) ? 1 : 0);
                opens += b == '(' ? 1 : 0;
                ++pairs;
                ++i;
            }
            if (!read) {
                // Pairs of a digit and a piece may not join where this
                // walk joined them: it answers only whether few enough
                // letters may be left.
                return pairs > 0 && left < digits;
            }
            // Every letter left must have a digit's shape, which the sweeps
            // read later: a letter of no digit's shape makes no figure.
            for (int i = 0; i < n; ++i) {
                if (joined[i] != 0) {
                    ++i;
                } else if (IsLetter(code[i]) && FigureLookalike(code[i]) == 0) {
                    return false;
                }
            }
            // A figure of one digit besides the pieces stands among figures.
            return pairs > 0 && own >= 1 && left < digits &&
                   (own >= 2 || NeighbourHoldsDigit(l, w));
        };
        if (!walk(false) || !walk(true)) {
            return 0;
        }
        int done = 0;
        for (int i = 0; i + 1 < n; ++i) {
            if (joined[i] == 0) {
                continue;
            }
            GlyphRecord* fresh = WordGlyphPairJoin(c_, w, glyph[i]);
            if (fresh != nullptr) {
                GlyphCodeSet(fresh, joined[i]);
                fresh->score = score[i];
                ++done;
            }
        }
        return done;
    }

    // A 3 read as an 8 (thin print, a face whose 3 has round ends): inside
    // a figure of upright digits, an 8 whose image is open on the left in
    // both of its halves, as a 3's is between its arms and an 8's never
    // is, becomes a 3. Answers the glyphs changed.
    int OpenEightsRead(WordRecord* w) {
        if ((w->flags & kWordItalic) != 0) {
            return 0;
        }
        int digits = 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t ch = GlyphCodeRead(c_, g);
            if (!IsDigit(ch) && !FigureSeparator(ch)) {
                return 0;
            }
            digits += IsDigit(ch) ? 1 : 0;
        }
        if (digits < 2) {
            return 0;
        }
        int changed = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (GlyphCodeRead(c_, g) == '8' && GlyphOwnsBitmap(g) != 0 &&
                LeftOpenInBothHalves(g, GlyphBitmap(c_, g))) {
                GlyphCodeSet(g, '3');
                ++changed;
            }
        }
        return changed;
    }

    static bool FigureSeparator(uint8_t ch) {
        return ch == '.' || ch == ',' || ch == '-' || ch == '/' || ch == ' ';
    }

    bool ClosesAfter(const GlyphRecord* g) const {
        for (; g != nullptr; g = g->next) {
            if (GlyphCodeRead(c_, g) == ')') {
                return true;
            }
        }
        return false;
    }

    int GlyphsRead(const RELine* l, WordRecord* w) {
        WordGlyphs wg;
        if (!WordGlyphsRead(w, &wg)) {
            return 0;
        }
        auto& glyph = wg.glyph;
        auto& code = wg.code;
        const int n = wg.n;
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
        std::array<uint8_t, kFigureGlyphsMax> read = code;
        std::array<uint8_t, kFigureGlyphsMax> score{};
        for (int i = 0; i < n; ++i) {
            score[i] = glyph[i]->score;
        }
        // A letter standing alone is doubtful however surely it was read:
        // only its image and the figures around it decide (a 2 read z).
        const bool alone = hi - lo == 1 && IsLetter(code[lo]);
        auto doubtful = [&](int i) { return alone || glyph[i]->score >= kFigureDoubtScore; };
        // A sign between two letters or digits inside the figure: a
        // separator, or a mark that stands for one ("253?78") and that the
        // word's checks may still read.
        auto inner_sign = [&](int i) {
            auto part = [&](uint8_t ch) { return IsAlnum(ch) || ch == kCodeReject; };
            return i > lo && i < hi - 1 && !part(code[i]) && part(code[i - 1]) &&
                   part(code[i + 1]);
        };
        int digits = 0;
        int doubts = 0;
        for (int i = lo; i < hi; ++i) {
            const uint8_t ch = code[i];
            digits += IsDigit(ch) ? 1 : 0;
            doubts += doubtful(i) && !IsDigit(ch) ? 1 : 0;
            if (!IsAlnum(ch) && ch != kCodeReject && !inner_sign(i)) {
                return 0;  // a sign no figure holds
            }
        }
        // Without a digit of its own, a figure stands among figures.
        if (digits == 0 && (doubts == 0 || !models_read_ || !NeighbourHoldsDigit(l, w))) {
            return 0;
        }
        // Such a figure is one only by its images, which must be closer.
        const bool own_digits = digits > 0;
        const int close = own_digits ? kCloseImage : kCloseImageAlone;
        // A letter before the figure is its own ("Q1", "A-101", "B-220", a
        // number sign read as a letter) unless its image is a digit's or it
        // has a digit's very shape.
        if (hi - lo >= 2 && IsLetter(code[lo]) && !SameShapeAnywhere(code[lo])) {
            const uint8_t d = doubtful(lo) && models_read_ ? ModelDigit(glyph[lo], close) : 0;
            if (d == 0) {
                ++lo;
                if (lo < hi - 1 && code[lo] == '-') {
                    ++lo;
                }
            }
        }
        for (int i = lo; i < hi && models_read_; ++i) {
            const uint8_t ch = code[i];
            // Only letters: the digits of a face are alike enough (3 and 5,
            // 6 and 0) that the models would mislead a digit read badly.
            if (!doubtful(i) || !(IsLetter(ch) || ch == kCodeReject)) {
                continue;
            }
            uint8_t d = ModelDigit(glyph[i], close, &score[i]);
            // A digit among the glyph's own alternates counts inside the
            // figure, not on its edge, where a figure often has a letter of
            // its own ("A4" read "a4").
            if (d == 0 && own_digits && i > lo && i < hi - 1) {
                d = AlternateDigit(glyph[i]);
            }
            if (d != 0) {
                read[i] = d;
                ++digits;
            }
        }
        // The letters left must all be a digit's shape: a round or a stem
        // in a figure of two digits or more ("2oo1", not "CO2") or of one
        // among figures ("lO7 + 353"), the others between digits and signs
        // ("93s8", not "1990s"). While the models read, they are only
        // checked: the words' checks judge such letters by their own rules,
        // and the sweep after the checks reads them.
        int among_figures = -1;  // not yet looked at
        auto round_or_stem = [&](uint8_t ch) {
            if (!SameShapeAnywhere(ch) || digits == 0) {
                return false;
            }
            if (digits == 1 && among_figures < 0) {
                among_figures = NeighbourHoldsDigit(l, w) ? 1 : 0;
            }
            return digits >= 2 || among_figures == 1;
        };
        for (int i = lo; i < hi; ++i) {
            const uint8_t ch = read[i];
            if (IsDigit(ch) || inner_sign(i)) {
                continue;
            }
            const uint8_t d = FigureLookalike(ch);
            const bool between = i > lo && i < hi - 1 && !IsLetter(read[i - 1]) &&
                                 !IsLetter(read[i + 1]);
            if (d == 0 || !(round_or_stem(ch) || between)) {
                return 0;
            }
            if (!models_read_) {
                read[i] = d;
            }
        }
        int changed = 0;
        for (int i = lo; i < hi; ++i) {
            if (read[i] != code[i]) {
                GlyphCodeSet(glyph[i], read[i]);
                glyph[i]->score = score[i];
                ++changed;
            }
        }
        return changed;
    }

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
        const bool pure =
            !WordHoldsCode(c_, w, [](uint8_t ch) { return !IsDigit(ch) && !FigureSeparator(ch); });
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t ch = GlyphCodeRead(c_, g);
            const uint8_t* bits = GlyphBitmap(c_, g);
            if (!IsDigit(ch) || g->score >= (pure ? kFigureDoubtScore : kFigureModelScore) ||
                GlyphOwnsBitmap(g) == 0 || !ImageFits(g, bits)) {
                continue;
            }
            (*by_digit)[ch - '0'].push_back(Model{g, bits, ch, pure});
        }
    }

    // The first digit among a doubtful letter's alternates, 0 when none.
    uint8_t AlternateDigit(const GlyphRecord* g) const { return AlternateFirst(g, IsDigit); }

    // The nearest words before and after it that hold a letter or a digit.
    std::pair<const WordRecord*, const WordRecord*> Neighbours(const RELine* l,
                                                               const WordRecord* w) const {
        const WordRecord* before = nullptr;
        for (const WordRecord* o = l->first_word; o != nullptr && o != w; o = o->next) {
            before = WordHoldsAlnum(c_, o) ? o : before;
        }
        const WordRecord* after = w->next;
        while (after != nullptr && !WordHoldsAlnum(c_, after)) {
            after = after->next;
        }
        return {before, after};
    }

    // Whether the words on both sides hold digits, or the one on the side
    // where the line goes on.
    bool BetweenFigures(const RELine* l, const WordRecord* w) const {
        const auto [before, after] = Neighbours(l, w);
        if (before == nullptr && after == nullptr) {
            return false;
        }
        return (before == nullptr || WordHoldsDigit(c_, before)) &&
               (after == nullptr || WordHoldsDigit(c_, after));
    }

    // Whether the nearest word before or after it that holds a letter or a
    // digit holds a digit (signs between figures, "34 + 56", are passed).
    bool NeighbourHoldsDigit(const RELine* l, const WordRecord* w) const {
        const auto [before, after] = Neighbours(l, w);
        return WordHoldsDigit(c_, before) || WordHoldsDigit(c_, after);
    }

    PostProcContext* c_;
    std::vector<ModelImage> models_;
    bool models_read_ = false;
};

}  // namespace

int GlyphImageDistance(const GlyphRecord* a, const uint8_t* bits_a, const GlyphRecord* b,
                       const uint8_t* bits_b) {
    return RowImage(a, bits_a).Distance(RowImage(b, bits_b));
}

int PageFigureDigitsRead(PostProcContext* c, REPage* page, bool with_models) {
    if (c == nullptr || page == nullptr || c->bitmap_heap == 0) {
        return 0;
    }
    FigureReader reader(c);
    if (with_models) {
        reader.ModelsCollect(page);
    }
    reader.ModelsUse(with_models);
    // A second sweep reads the words that stand among figures only the
    // first sweep made ("Qr Qd Q3" read left to right).
    int changed = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    changed += reader.WordRead(l, w);
                }
            }
        }
    }
    return changed;
}

}  // namespace qel
