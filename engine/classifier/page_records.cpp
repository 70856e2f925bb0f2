/*
 * Works directly on the linked records of a recognition page: blocks chain lines, lines chain
 * words, words chain glyphs. A line's two character heights come from two walks over its glyph
 * boxes, the first finding a dividing height and the second averaging the glyphs above and below
 * it. Joining blocks hangs their line chains one after another and parks the other blocks in the
 * recognizer context; splitting back needs that parked chain and the first-line pointers its
 * blocks still hold. Emptying a noisy word only marks it, and unlinking is a separate step over
 * the line. Around these stand small helpers for tallies, size ratios, memory and font lookup.
 */
#include "classifier/page_records.h"

#include <algorithm>
#include <vector>

#include "analysis/bit_tables.h"
#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

constexpr int kDropCapitalFrom = 48;
constexpr uint32_t kProbeBlockBytes = 32000;
constexpr uint16_t kProbeBlocksMax = 10;
constexpr uint8_t kSmallSizeClass = 15;

// A return inside the visitor skips only that one glyph; the walk itself cannot be ended early.
template <typename Visit>
void ForEachGlyph(const RELine* line, Visit visit) {
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            visit(w, g);
        }
    }
}

bool Contains(const QelRect& outer, const QelRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Null in gives null out, which is how BlocksJoin notices that no line has been found yet.
RELine* LastLine(RELine* line) {
    while (line != nullptr && line->next != nullptr) {
        line = line->next;
    }
    return line;
}

}  // namespace

// The high size already on the line decides which glyphs count, so the result depends on the value
// it comes in with. If no glyph qualifies, both sizes stay as they were.
void LineSizesEstimate(RELine* line) {
    int sum = 0;
    int count = 0;
    int hi = 0;
    int lo = 0x7FFFFFFF;
    int high_size = line->high_size;
    ForEachGlyph(line, [&](const WordRecord* w, const GlyphRecord* g) {
        // Left out are dash-like glyphs, marks under half the present high size, and a word's
        // first glyph when it towers over the line. With a high size of 30, a glyph 14 high is
        // skipped and one 15 high counts, while a first glyph is skipped from 62 up, since 62 / 2
        // = 31 exceeds 30.
        int h = GlyphHeight(g);
        if (GlyphWidth(g) >= 2 * h || high_size > 2 * h ||
            (h > kDropCapitalFrom && g == w->first_glyph && high_size < h / 2)) {
            return;
        }
        sum += h;
        ++count;
        hi = std::max(hi, h);
        lo = std::min(lo, h);
    });
    if (count == 0) {
        return;
    }
    int mean = std::min(255, sum / count);
    // Heights this close cannot be parted into two groups, so the low size is derived as two
    // thirds of the mean: 30 gives 20.
    if (hi - lo < 2) {
        line->high_size = static_cast<uint8_t>(mean);
        line->low_size = static_cast<uint8_t>(mean * 2 / 3);
        return;
    }
    // The tallest glyph confirms the present high size, so it is kept; only a low size that was
    // never told apart from it is replaced.
    if (std::abs(hi - high_size) <= 1) {
        if (line->high_size == line->low_size) {
            line->low_size = static_cast<uint8_t>(std::min(255, hi * 2 / 3));
        }
        return;
    }
    // Many small glyphs can pull the mean below half the tallest, so the dividing height moves
    // halfway up: tallest 60 and mean 24 give 42.
    if (2 * mean < hi) {
        mean = (hi + mean) / 2;
    }
    int high_sum = 0, high_n = 0, low_sum = 0, low_n = 0;
    // Glyphs of half the dividing height or less join neither group. With an incoming high size of
    // 40, heights 30, 30, 20, 20, 20 have mean 24 and give 30 and 20; a glyph 12 high would not
    // count towards the low size.
    ForEachGlyph(line, [&](const WordRecord*, const GlyphRecord* g) {
        int h = GlyphHeight(g);
        if (GlyphWidth(g) >= 2 * h) {
            return;
        }
        if (h >= mean) {
            high_sum += h;
            ++high_n;
        } else if (h > (mean + 1) / 2) {
            low_sum += h;
            ++low_n;
        }
    });
    if (high_n == 0) {
        return;
    }
    line->high_size = static_cast<uint8_t>(std::min(255, high_sum / high_n));
    line->low_size =
        static_cast<uint8_t>(low_n > 0 ? std::min(255, low_sum / low_n) : line->high_size * 2 / 3);
}

// Equal sizes mean high and low were never separated. Otherwise only a line of a single word can
// be in doubt, judged by its first glyph alone.
bool LineSizeDoubtful(const RELine* line) {
    if (line->high_size == line->low_size) {
        return true;
    }
    const WordRecord* w = line->first_word;
    if (w == nullptr || w->next != nullptr || w->first_glyph == nullptr) {
        return false;
    }
    const GlyphRecord* g = w->first_glyph;
    if (GlyphWidth(g) > 2 * GlyphHeight(g)) {
        return false;
    }
    // With a high size of 30, a first glyph 33 high makes the line doubtful and one 32 high does
    // not.
    return GlyphHeight(g) >= line->high_size + 3;
}

// Goes by glyph_count, not by the glyph chain, so words emptied by WordNoiseDrop are unlinked
// here.
void LineEmptyWordsDrop(RELine* line) {
    WordRecord* prev = nullptr;
    WordRecord* w = line->first_word;
    while (w != nullptr) {
        WordRecord* next = w->next;
        if (w->glyph_count == 0) {
            // In a run of empty words the flag is handed on from one to the next until a word that
            // stays receives it; after the last word of the line it is lost.
            if (next != nullptr) {
                next->flags |= w->flags & kWordAfterDropped;
            }
            if (prev != nullptr) {
                prev->next = next;
            } else {
                line->first_word = next;
            }
            if (line->word_count > 0) {
                --line->word_count;
            }
        } else {
            prev = w;
        }
        w = next;
    }
}

// Does nothing on a page of fewer than two blocks, so the context then keeps its former state. The
// parked blocks stay chained to each other and keep their first_line, which BlocksSplitBack uses
// as the cutting marks.
void BlocksJoin(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    REBlock* first = page->first_block;
    if (ctx == nullptr || first == nullptr || first->next == nullptr) {
        return;
    }
    ctx->detached_blocks = first->next;
    ctx->blocks_joined = 1;
    page->block_count = 1;
    // The tail is carried along from block to block, so no line chain is walked more than once.
    RELine* tail = LastLine(first->first_line);
    for (REBlock* b = first->next; b != nullptr; b = b->next) {
        if (b->first_line == nullptr) {
            continue;
        }
        if (tail != nullptr) {
            tail->next = b->first_line;
        } else {
            first->first_line = b->first_line;
        }
        first->line_count = static_cast<uint16_t>(first->line_count + b->line_count);
        tail = LastLine(b->first_line);
    }
    first->next = nullptr;
}

// The line that starts each parked block must still be in the joined chain, because the cut is
// found by comparing pointers with it.
void BlocksSplitBack(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    REBlock* first = page->first_block;
    if (ctx != nullptr && ctx->detached_blocks != nullptr && first != nullptr) {
        first->next = static_cast<REBlock*>(ctx->detached_blocks);
        uint16_t blocks = 0;
        for (REBlock* b = first; b != nullptr; b = b->next) {
            ++blocks;
            REBlock* succ = b->next;
            // Blocks without lines left no mark in the chain, so the next block that has a line
            // gives the end of this one.
            while (succ != nullptr && succ->first_line == nullptr) {
                succ = succ->next;
            }
            if (succ == nullptr) {
                continue;
            }
            uint16_t count = 0;
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                ++count;
                // The successor's first line is reached, so the chain ends here and the block gets
                // the count of lines walked, replacing the joined sum in the first block.
                if (l->next == succ->first_line) {
                    l->next = nullptr;
                    b->line_count = count;
                    break;
                }
            }
        }
        page->block_count = blocks;
        ctx->detached_blocks = nullptr;
        ctx->blocks_joined = 0;
    }
    // This pass runs whether or not blocks had been joined.
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if ((w->flags & kWordSmallSize) != 0 && w->size < kSmallSizeClass) {
                    w->flags = static_cast<uint16_t>(w->flags & ~kWordSmallSize);
                }
            }
        }
    }
}

// A block that contains the word but has no line containing it still becomes the current block,
// and the search goes on; the current line then keeps its old value unless a later block supplies
// one.
void WordBlockLineLocate(REPage* page, const WordRecord* word) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        if (!Contains(b->rect, word->rect)) {
            continue;
        }
        ctx->cur_block = b;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            if (Contains(l->rect, word->rect)) {
                ctx->cur_line = l;
                return;
            }
        }
    }
}

// All n slots are searched for the code before a free one is taken, so a code never gets a second
// slot. With no match and no free slot the code is not counted.
void CodeTally(uint8_t* codes, uint8_t* counts, uint8_t code, uint16_t n) {
    int free_slot = -1;
    for (int i = 0; i < n; ++i) {
        if (codes[i] == code) {
            ++counts[i];
            return;
        }
        if (free_slot < 0 && codes[i] == kCodeReject) {
            free_slot = i;
        }
    }
    if (free_slot >= 0) {
        codes[free_slot] = code;
        // The count is raised, not set, so the counts of free slots must start at 0.
        ++counts[free_slot];
    }
}

// Blocks are held together until the end, since taking and freeing them one by one would not show
// that they fit at once. For n = 0 the answer is 1.
int MemoryAvailableCheck(uint16_t n) {
    std::vector<MemSlot> got;
    uint16_t want = std::min(n, kProbeBlocksMax);
    bool all = true;
    for (uint16_t i = 0; i < want; ++i) {
        MemSlot slot = 0;
        void* address = nullptr;
        if (MemBlockAlloc(0, kProbeBlockBytes, &slot) != 0) {
            all = false;
            break;
        }
        // Noted before the lock is tried, so that a block whose lock fails is still given back.
        got.push_back(slot);
        if (MemBlockLock(slot, kProbeBlockBytes, &address) != 0 || address == nullptr) {
            all = false;
            break;
        }
    }
    for (MemSlot slot : got) {
        MemBlockUnlock(slot);
        MemBlockFree(slot);
    }
    return all ? 1 : 0;
}

uint16_t FontDominantGet() {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return 0;
    }
    const FontSlot* best = nullptr;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        const FontSlot& s = ctx->font_slots[i];
        // The strict comparison keeps the first slot among equal scores.
        if (s.font_id > 0 && s.score > 0 && (best == nullptr || s.score > best->score)) {
            best = &s;
        }
    }
    return best != nullptr ? static_cast<uint16_t>(best->font_id) : 0;
}

// Answers 0 for a glyph without a bitmap or rows, and for one too small to leave a positive
// divisor.
uint8_t GlyphInkDensity(const GlyphRecord* glyph) {
    int rows = GlyphHeight(glyph);
    int bpr = glyph->bytes_per_row;
    if (glyph->bitmap == nullptr || rows <= 0) {
        return 0;
    }
    uint32_t ink = BitCountBytes(glyph->bitmap, static_cast<uint32_t>(rows * bpr));
    // For 30 rows of 3 bytes this is 90 - 6 - 30 = 54, so 270 ink bits give 270 * 32 / 54 = 160.
    // With one byte per row it is -2, and the density is 0.
    int d = rows * bpr - 2 * bpr - rows;
    if (d < 1) {
        return 0;
    }
    return static_cast<uint8_t>((ink * 32 / static_cast<uint32_t>(d)) & 0xFF);
}

// The buffer needs room for kWordAltCodesMax bytes and may be partly written when the answer is 0.
// A glyph coded 'a' followed by a 207 with alternates 'b' and 'c' gives a, 207, b, c, 0: length 5.
uint16_t WordAltCodesWrite(const uint8_t* pool, const WordRecord* word, uint8_t* buffer) {
    int n = 0;
    auto put = [&](uint8_t c) {
        if (n >= kWordAltCodesMax) {
            return false;
        }
        buffer[n++] = c;
        return true;
    };
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (!put(GlyphCode(g))) {
            return 0;
        }
        if (GlyphCode(g) != kCodeSeeAlternates) {
            continue;
        }
        // Offset 0 stands for no alternates, and a string that could run past the pool is not
        // read; the 207 is then followed directly by its closing 0.
        if (pool != nullptr && g->alt_offset != 0 &&
            g->alt_offset + kAltStringBytes <= kAltPoolBytes) {
            for (int i = 0; i < kAltStringBytes && pool[g->alt_offset + i] != 0; ++i) {
                if (!put(pool[g->alt_offset + i])) {
                    return 0;
                }
            }
        }
        if (!put(0)) {
            return 0;
        }
    }
    return static_cast<uint16_t>(n);
}

uint8_t CandidateSizeRatios(const ClassCandidate* candidates, uint16_t index,
                            const uint8_t* features, uint16_t glyph_height, uint16_t glyph_width,
                            uint8_t* width_ratio, uint16_t line_size) {
    *width_ratio = 0;
    const ClassCandidate& c = candidates[index];
    int ph = c.proto_height;
    int pw = c.proto_width;
    if (c.code == kCodeReject || !CharShapeHas(c.code, kShapeGroupA) || ph == 0 || pw == 0) {
        return 0;
    }
    // Without a feature ratio the glyph's own measure scaled to the line
    // stands in; the width is always taken in tens.
    auto scaled = [&](int feature, int measure, int proto, bool tens) {
        // A feature of 255 means no ratio was measured. Otherwise 100 stands for equal size:
        // feature 120 against prototype 100 gives 120.
        if (feature != 255) {
            return std::min(255, feature * 100 / proto);
        }
        if (line_size == 0) {
            return 0;
        }
        // A glyph 30 high on a line of size 30 gives t = 96; against a prototype of 150 that is 96
        // * 200 / 150 = 128, or 120 when taken in tens.
        int t = measure * 96 / line_size;
        return std::min(255, tens || t >= 320 ? (t * 20 / proto) * 10 : t * 200 / proto);
    };
    *width_ratio = static_cast<uint8_t>(scaled(features[kWidthRatioAt], glyph_width, pw, true));
    return static_cast<uint8_t>(scaled(features[kHeightRatioAt], glyph_height, ph, false));
}

void WordNoiseDrop(WordRecord* word, uint16_t limit) {
    // Limits of 3 to 9 let only words with fewer glyphs than the limit through, while from 10 on
    // the word's length no longer matters.
    if (limit <= 2 || (limit <= word->glyph_count && limit < 10)) {
        return;
    }
    int n = 0;
    int bad = 0;
    int scored = 0;
    int score_sum = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = GlyphCode(g);
        ++n;
        if (c == kCodeReject || CharShapeHas(c, kShapePunctuation)) {
            ++bad;
        }
        if (c != kCodeReject) {
            score_sum += g->score;
            ++scored;
        }
    }
    // A word of rejects only has no mean score; it goes as all bad.
    bool empty = bad == n || (n < 2 * bad && scored > 0 && score_sum / scored > 96);
    // Five glyphs of which three are bad pass the majority test, as 5 < 6; with four scored glyphs
    // the sum must then reach 388, because 387 / 4 rounds down to 96.
    if (n > 0 && empty) {
        word->glyph_count = 0;
        word->first_glyph = nullptr;
    }
}

// WordNoiseDrop also clears first_glyph, so an emptied word totals 0 here.
uint32_t WordGlyphTotal(const WordRecord* word) {
    uint32_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        ++n;
    }
    return n;
}

uint32_t LineWordTotal(const RELine* line) {
    uint32_t n = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        ++n;
    }
    return n;
}

// While blocks are joined, a parked block's chain runs on into the lines of the blocks after it,
// and these are counted too.
uint32_t BlockLineTotal(const REBlock* block) {
    uint32_t n = 0;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        ++n;
    }
    return n;
}

}  // namespace qel
