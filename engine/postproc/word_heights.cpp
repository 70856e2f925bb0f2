// The cap height and x-height of a word, measured from its letters and
// digits, and the word's baseline from the glyphs that sit on it.
#include <algorithm>
#include <cstring>

#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/word_heights.h"

namespace qel {
namespace {

// Lower scores are better: a sample scored below this counts twice in the means.
constexpr int kWellReadScore = 97;

// Weighted heights: each sample goes in with weight 1 or 2, so two ordinary samples or one well
// read are enough for the tests on weight >= 2.
struct Samples {
    long sum = 0;
    int weight = 0;
    int largest = 0;
    int smallest = 0;
    void Add(int h, int w) {
        // The first sample has to set both extremes; left at 0, smallest would never rise.
        if (weight == 0) {
            largest = h;
            smallest = h;
        }
        sum += static_cast<long>(h) * w;
        weight += w;
        largest = std::max(largest, h);
        smallest = std::min(smallest, h);
    }
    int Mean() const { return weight > 0 ? static_cast<int>(sum / weight) : 0; }
    // Drops the extreme farther from the mean n times (the largest on a tie).
    void DropOutliers() {
        // Heights 30, 30, 30, 40 of weight 1 have the mean 32; 40 is farther off, so it goes and
        // the mean becomes 30. The weight stays at 3 or more. largest and smallest are not
        // updated, so later spreads still include the dropped height.
        const int n = weight >= 6 ? 2 : weight >= 4 ? 1 : 0;
        if (n == 0) {
            return;
        }
        const int m = Mean();
        const int ext = largest - m >= m - smallest ? largest : smallest;
        sum -= static_cast<long>(ext) * n;
        weight -= n;
    }
};

struct HeightWalk {
    Samples cap;
    Samples x;
    int letter_largest = 0;
    int letter_smallest = 0;
    bool letters = false;
    long digit_sum = 0;
    int digits = 0;
    int marks = 0;
    int glyphs = 0;
};

// Adds to *hw without clearing it, so the two halves of a hyphenated word can be measured as one.
// Letter extremes are noted before the bitmap test, so they include glyphs that share a bitmap,
// while the samples do not.
void WalkWord(const PostProcContext* c, const WordRecord* w, int A, HeightWalk* hw) {
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ++hw->glyphs;
        const uint8_t code = GlyphCodeRead(c, g);
        if (MarkIs(GlyphCode(g), c, g)) {
            ++hw->marks;
            continue;
        }
        const int h = GlyphHeight(g);
        const bool letter = IsLetter(code);
        if (letter) {
            // A letter twice the expected cap height or more, perhaps several run together, must
            // not become the largest; it still enters the smallest. With A at 0 there is no bound.
            if (h < 2 * A || A == 0) {
                hw->letter_largest = hw->letters ? std::max(hw->letter_largest, h) : h;
            }
            hw->letter_smallest = hw->letters ? std::min(hw->letter_smallest, h) : h;
            hw->letters = true;
        }
        if (GlyphOwnsBitmap(g) == 0) {
            continue;
        }
        if (IsDigit(code) && code != '0' && code != '1') {
            hw->digit_sum += h;
            ++hw->digits;
        }
        if (!letter) {
            continue;
        }
        const uint8_t cls = LetterHeightClass(c, code);
        // A capital the face draws under the baseline (the tail of a Q, a J)
        // is no sample of the cap height.
        const bool descends = (code == 'Q' || code == 'J') && ReachesUnderNeighbour(g);
        if (IsSmall(code) && (cls & kHeightX) != 0) {
            hw->x.Add(h, g->score < kWellReadScore ? 2 : 1);
        } else if (h < 2 * A &&
                   ((IsCapital(code) && ((cls & kHeightCap) != 0 || h > A) && !descends) ||
                    (IsSmall(code) && (cls & kHeightAscender) != 0))) {
            const bool strong = g->score < kWellReadScore && code != 'l' && code != 'I';
            hw->cap.Add(h, strong ? 2 : 1);
        }
    }
}

}  // namespace

int CharBaselineKind(uint8_t code) {
    if (IsCapital(code)) {
        return std::strchr("JPQYZ", code) != nullptr ? 0 : 1;
    }
    if (IsSmall(code)) {
        // f and z are in neither list and come out as 0, as do J, P, Q, Y and Z above.
        if (std::strchr("abcdehiklmnorstuvwx", code) != nullptr) {
            return 1;
        }
        return std::strchr("gjpqy", code) != nullptr ? -1 : 0;
    }
    if (IsDigit(code) || (code >= 191 && code <= 199) || (code >= 201 && code <= 206) ||
        (code >= 208 && code <= 216)) {
        return 1;
    }
    return 0;
}

// Starts from the buffer's heights, corrects them by the samples of the word, then repairs a pair
// that cannot be true, and writes them back for the next word to start from.
void WordHeightProfileMeasure(PostProcContext* c, WordWorkBuffer* b, WordRecord* word) {
    if ((word->flags & (kWordNoHeights | kWordNoHeights2)) != 0) {
        return;
    }
    int A = b->cap_height;
    int B = b->x_height;
    HeightWalk hw;
    WalkWord(c, word, A, &hw);
    if ((b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr) {
        WalkWord(c, b->next_word, A, &hw);
    }
    if (hw.glyphs == 0 || hw.marks == hw.glyphs) {
        return;
    }
    hw.cap.DropOutliers();
    hw.x.DropOutliers();
    const bool pass = b->shape_switch != 0;
    const bool first_of_block =
        c->first_line != 0 && (b->flags & kWorkLineFirst) != 0;
    if (hw.cap.weight >= 2) {
        const int m = hw.cap.Mean();
        // With few samples the old height keeps a quarter: a mean of 30 against 26 gives (90 + 26)
        // / 4 = 29. During the pass, four weights or the first line of a block let the mean
        // replace it.
        A = pass && (first_of_block || hw.cap.weight >= 4) ? m : (3 * m + A) / 4;
        // The running mean counts at most three earlier words: 34 after 30 with weight 3 gives (34
        // + 90) / 4 = 31.
        b->run_cap = static_cast<uint8_t>(std::min(
            255, b->run_cap_weight == 0
                     ? m
                     : (m + b->run_cap * b->run_cap_weight) / (b->run_cap_weight + 1)));
        b->run_cap_weight = static_cast<uint8_t>(std::min(3, b->run_cap_weight + 1));
        if (hw.x.weight < 2 && (B >= A || B < A / 2)) {
            B = 7 * A / 10;
        }
    }
    if (hw.x.weight >= 2) {
        const int m = hw.x.Mean();
        B = pass && (first_of_block || hw.x.weight >= 4) ? m : (B + 3 * m) / 4;
        if (hw.cap.weight < 2 && (A <= B || 2 * B < A)) {
            A = 10 * B / 7;
        }
    }
    // 5A < 6B means the cap height is less than 1.2 times the x-height. With no samples to decide,
    // the running cap height comes first, then the word's letters if they show two heights, as 30
    // and 20 do.
    if (hw.cap.weight < 2 && hw.x.weight < 2 && 5 * A < 6 * B) {
        if (b->run_cap_weight != 0) {
            A = b->run_cap;
            B = 7 * A / 10;
        } else if (hw.letters && 5 * hw.letter_smallest <= 4 * hw.letter_largest &&
                   hw.letter_largest < 2 * hw.letter_smallest) {
            A = hw.letter_largest;
            B = hw.letter_smallest;
        }
    }
    // The height with less weight gives way: A = 30 sets B to 24, B = 20 sets A to 25, and either
    // result passes the test. On equal weights the wider spread gives way; with no samples at all,
    // digits or the font size decide.
    if (5 * A < 6 * B) {
        if (hw.x.weight < hw.cap.weight) {
            B = 4 * A / 5;
        } else if (hw.x.weight > hw.cap.weight) {
            A = (5 * B + 2) / 4;
        } else if (hw.x.weight != 0) {
            const int cap_spread = hw.cap.largest - hw.cap.smallest;
            const int x_spread = hw.x.largest - hw.x.smallest;
            if (cap_spread < x_spread) {
                A = (5 * B + 2) / 4;
            } else {
                B = 4 * A / 5;
            }
        } else if (hw.digits > 0) {
            A = static_cast<int>(hw.digit_sum / hw.digits);
            B = 7 * A / 10;
        } else if (word->size != 0 && c->page != nullptr) {
            A = c->page->y_dpi * (word->size + 1) / 96;
            B = 7 * A / 10;
        }
    }
    b->cap_height = static_cast<uint8_t>(std::clamp(A, 0, 255));
    b->x_height = static_cast<uint8_t>(std::clamp(B, 0, 255));
    if (pass) {
        word->high_size = b->cap_height;
        word->low_size = b->x_height;
    }
}

// Looks ahead from the word after this one, over line and block ends, until the font or size
// changes. The word itself is not counted.
void DigitHeightMeasure(const WordRecord* word, PostProcContext* c) {
    c->digit_height_avg = 0;
    c->digit_height_count = 0;
    long sum = 0;
    int n = 0;
    const RELine* line = c->line;
    const REBlock* block = c->block;
    const WordRecord* w = word->next;
    while (true) {
        // Loops because a line may have no words and a block no lines.
        while (w == nullptr) {
            line = line != nullptr ? line->next : nullptr;
            while (line == nullptr && block != nullptr) {
                block = block->next;
                line = block != nullptr ? block->first_line : nullptr;
            }
            if (line == nullptr) {
                break;
            }
            w = line->first_word;
        }
        if (w == nullptr || w->font_id != word->font_id || w->size != word->size) {
            break;
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t code = GlyphCode(g);
            if (code >= '2' && code <= '9' && g->score <= 64) {
                sum += GlyphHeight(g);
                ++n;
            }
        }
        w = w->next;
    }
    if (n > 0) {
        c->digit_height_avg = static_cast<uint16_t>(sum / n);
        c->digit_height_count = static_cast<uint16_t>(n);
    }
}

void WordBaselineMeasure(const REPage* page, WordRecord* word) {
    long sum = 0;
    int n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t code = GlyphCode(g);
        // The offset is checked against the pool's end before the first alternate stands in for
        // the code.
        if (code == kCodeSeeAlts && page != nullptr && page->alt_pool != nullptr &&
            g->alt_offset != 0 && g->alt_offset <= kAltPoolBytes - kAltsPerGlyph) {
            code = page->alt_pool[g->alt_offset];
        }
        if (GlyphOwnsBitmap(g) != 0 && CharBaselineKind(code) == 1) {
            sum += g->rect.bottom;
            ++n;
        }
    }
    // 0 also stands for a word with no glyph on the baseline. The offset counts down from the top
    // of the word's box, so it has to follow when that top moves.
    word->baseline_offset =
        n == 0 ? 0
               : static_cast<uint8_t>(std::clamp(static_cast<int>(sum / n) - word->rect.top, 0, 255));
}

}  // namespace qel
