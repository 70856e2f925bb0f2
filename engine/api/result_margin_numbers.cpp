/*
 * Looks for a column of rising numbers at one edge of a page's text and, on the left side, cuts it
 * away. Both tests first check the locate state and the text width, then turn the text edge into a
 * window in page pixels. One shared walk over blocks and lines counts the number words inside that
 * window, and its counts of kept values and drops decide. The left side takes its cutting edge
 * from the same walk and relinks the recognition page in place; the right side changes nothing.
 */
#include "api/result_margin_numbers.h"

#include <algorithm>

namespace qel {
namespace {

// The cap counts kept numbers and drops together; words that are no number or lie outside the
// window do not use it up.
constexpr int kMaxNumberWords = 40;
constexpr int kMinNumberWords = 15;
constexpr int kMaxLeftDrops = 2;
constexpr int kMaxRightDrops = 3;
constexpr int32_t kMinTextWidth = 1000;
constexpr uint16_t kMaxNumberGlyphs = 5;
// The window around the text edge in pixels at 300 dpi (scale 10).
constexpr int32_t kWindowOutside = 50;
constexpr int32_t kWindowInside = 600;
constexpr uint8_t kLocateMethod2 = 2;

struct NumberWords {
    int kept = 0;
    int drops = 0;
    uint16_t last_value = 0;
    // Starts at the 16-bit minimum so that the first kept word sets it.
    int32_t greatest_right = -32768;
};

// A number word: a few glyphs, more than half of them digits, all of them
// digits or commas.
bool NumberWordTest(const WordRecord* word, uint16_t* value) {
    if (word->glyph_count == 0 || word->glyph_count > kMaxNumberGlyphs) {
        return false;
    }
    int digits = 0;
    int total = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = static_cast<uint8_t>(g->code & 0xFF);
        digits += c >= '0' && c <= '9' ? 1 : 0;
        ++total;
    }
    // Commas alone would read as 0, so a majority of digits is asked for as well: "1,2" passes
    // with 4 > 3, "1," fails with 2 > 2.
    return 2 * digits > total && WordNumberValue(word, value);
}

// Words at the line starts (or ends) inside lo..hi (both excluded): at most
// 40 are looked at, and a value not above the last kept one is a drop.
NumberWords NumbersCollect(const REPage* page, bool right_side, int32_t lo, int32_t hi) {
    NumberWords out;
    int seen = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            const WordRecord* w = l->first_word;
            while (right_side && w != nullptr && w->next != nullptr) {
                w = w->next;
            }
            uint16_t value = 0;
            if (w == nullptr || !NumberWordTest(w, &value)) {
                continue;
            }
            int32_t edge = right_side ? w->rect.right : w->rect.left;
            if (edge <= lo || edge >= hi) {
                continue;
            }
            // A drop leaves last_value and greatest_right as they were: 5, 10, 3, 15 gives three
            // kept and one drop, because 15 is compared with 10.
            if (out.kept > 0 && value <= out.last_value) {
                ++out.drops;
            } else {
                ++out.kept;
                out.last_value = value;
                out.greatest_right = std::max<int32_t>(out.greatest_right, w->rect.right);
            }
            if (++seen >= kMaxNumberWords) {
                return out;
            }
        }
    }
    return out;
}

int32_t WindowPixels(int32_t at_300_dpi, double scale) {
    // A larger scale shrinks the window: at scale 20 the distances 50 and 600 become 25 and 300.
    return static_cast<int32_t>(at_300_dpi * 10 / scale);
}

// Count and rectangle of a record from its children's.
template <typename Record, typename Child>
void Remeasure(Record* record, Child* first, uint16_t* count) {
    uint16_t n = 0;
    // The inverted start lets the first child set all four sides. Callers pass at least one child;
    // an empty list would leave the rectangle inverted.
    QelRect r = {32767, 32767, -32768, -32768};
    for (const Child* c = first; c != nullptr; c = c->next) {
        r.left = std::min(r.left, c->rect.left);
        r.top = std::min(r.top, c->rect.top);
        r.right = std::max(r.right, c->rect.right);
        r.bottom = std::max(r.bottom, c->rect.bottom);
        ++n;
    }
    record->rect = r;
    *count = n;
}

}  // namespace

// Reads the low byte of each code: "1,250" runs through 1, 12, 125 and 1250. The value is written
// only on success, and a word without glyphs gives 0.
bool WordNumberValue(const WordRecord* word, uint16_t* value) {
    uint16_t v = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = static_cast<uint8_t>(g->code & 0xFF);
        if (c == ',') {
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        // Numbers past 65535 wrap as the 16-bit reading always has.
        v = static_cast<uint16_t>(v * 10u + static_cast<uint16_t>(c - '0'));
    }
    *value = v;
    return true;
}

void BlocksWordsCutLeft(REPage* page, int32_t edge) {
    uint16_t blocks = 0;
    // bp and lp point at the link leading to the current record, so unlinking works alike for the
    // first and later ones. After unlinking they stay put, as the link already holds the next
    // record.
    for (REBlock** bp = &page->first_block; *bp != nullptr;) {
        REBlock* block = *bp;
        for (RELine** lp = &block->first_line; *lp != nullptr;) {
            RELine* line = *lp;
            bool cut = false;
            while (line->first_word != nullptr && line->first_word->rect.right <= edge) {
                line->first_word = line->first_word->next;
                cut = true;
            }
            if (line->first_word == nullptr) {
                *lp = line->next;
                continue;
            }
            if (cut) {
                line->first_word->blanks_before = 0;
                // Lines come before their block, whose rectangle is taken from theirs.
                Remeasure(line, line->first_word, &line->word_count);
            }
            lp = &line->next;
        }
        if (block->first_line == nullptr) {
            *bp = block->next;
            continue;
        }
        Remeasure(block, block->first_line, &block->line_count);
        ++blocks;
        bp = &block->next;
    }
    page->block_count = blocks;
}

uint16_t MarginNumbersStrip(ResultBuildContext* context, int32_t least_left,
                            int32_t greatest_right) {
    const ResultPageValues& v = context->values;
    if (context->repage == nullptr || v.locate_state != kLocateMethod2 ||
        greatest_right - least_left < kMinTextWidth) {
        return 0;
    }
    // With least_left 200 at scale 10, left edges from 151 to 799 count.
    int32_t lo = least_left - WindowPixels(kWindowOutside, v.scale);
    int32_t hi = least_left + WindowPixels(kWindowInside, v.scale);
    NumberWords words = NumbersCollect(context->repage, false, lo, hi);
    if (words.kept < kMinNumberWords || words.drops > kMaxLeftDrops) {
        return 0;
    }
    // Every leading word that ends where the numbers end goes: the numbers.
    BlocksWordsCutLeft(context->repage, words.greatest_right);
    return 1;
}

bool RightMarginNumbersTest(const ResultBuildContext* context) {
    const ResultPageValues& v = context->values;
    if (context->repage == nullptr || v.locate_state != kLocateMethod2 ||
        v.text_right - v.text_left < kMinTextWidth) {
        return false;
    }
    // The window is mirrored, with its deep side to the left: text_right 2400 at scale 10 accepts
    // right edges from 1801 to 2449.
    int32_t lo = v.text_right - WindowPixels(kWindowInside, v.scale);
    int32_t hi = v.text_right + WindowPixels(kWindowOutside, v.scale);
    NumberWords words = NumbersCollect(context->repage, true, lo, hi);
    return words.kept >= kMinNumberWords && words.drops <= kMaxRightDrops;
}

}  // namespace qel
