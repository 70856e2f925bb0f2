#include "api/reading_lines.h"

#include <algorithm>

#include "api/repage_copy.h"

namespace qel {
namespace {

int32_t LineBaseline(const RELine* line) {
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (w->baseline_offset != 255) {
            return w->rect.top + w->baseline_offset;
        }
    }
    return line->rect.bottom;
}

// The one line of the block that is the same line as `line`, else null.
const RELine* SameLineIn(const REBlock* block, const RELine* line) {
    const RELine* found = nullptr;
    uint32_t walked = 0;
    for (const RELine* l = block->first_line; l != nullptr && walked < kRecordListMax;
         l = l->next, ++walked) {
        if (ReadingLinesSame(l, line)) {
            if (found != nullptr) {
                return nullptr;
            }
            found = l;
        }
    }
    return found;
}

// A line reads better when it is less doubtful by the measure whole
// readings are compared by, and besides leaves fewer doubts in all (suspect
// characters and doubtful words): a line's tally is small, and a reading
// that cut the same print into more pieces makes its share of suspects
// smaller without reading any of them better.
bool LineReadsBetter(const ReadingTally& now, const ReadingTally& was, bool thickened) {
    return ReadingTallyBetter(now, was, thickened) &&
           uint64_t{now.suspects} + now.doubtful_words <
               uint64_t{was.suspects} + was.doubtful_words;
}

}  // namespace

ReadingTally LineTallyOf(const REPage* page, const RELine* line, uint16_t threshold) {
    if (page == nullptr || line == nullptr) {
        return ReadingTally{};
    }
    // A page of one block of this one line, over the same pool.
    RELine alone = *line;
    alone.next = nullptr;
    REBlock block{};
    block.first_line = &alone;
    block.line_count = 1;
    REPage view = *page;
    view.first_block = &block;
    view.block_count = 1;
    return ReadingTallyOf(&view, threshold);
}

bool ReadingLinesSame(const RELine* a, const RELine* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    const int32_t overlap =
        std::min<int32_t>(ra.right, rb.right) - std::max<int32_t>(ra.left, rb.left);
    const int32_t narrower = std::min<int32_t>(ra.right - ra.left, rb.right - rb.left);
    if (overlap <= 0 || narrower <= 0 || overlap * 2 < narrower) {
        return false;
    }
    if (std::min<int32_t>(ra.bottom, rb.bottom) <= std::max<int32_t>(ra.top, rb.top)) {
        return false;
    }
    const int32_t apart = LineBaseline(a) - LineBaseline(b);
    return apart <= kLineBaselineSlack && -apart <= kLineBaselineSlack;
}

uint32_t ReadingLinesChoose(REPage* kept, const REPage* other, bool other_thickened,
                            uint16_t threshold) {
    if (kept == nullptr || other == nullptr || kept == other) {
        return 0;
    }
    uint16_t alt_next = REPageAltPoolEnd(kept);
    uint32_t replaced = 0;
    const REBlock* ob = other->first_block;
    uint32_t blocks = 0;
    for (REBlock* kb = kept->first_block; kb != nullptr && ob != nullptr && blocks < kRecordListMax;
         kb = kb->next, ob = ob->next, ++blocks) {
        const bool same_block = std::min<int32_t>(kb->rect.right, ob->rect.right) >
                                    std::max<int32_t>(kb->rect.left, ob->rect.left) &&
                                std::min<int32_t>(kb->rect.bottom, ob->rect.bottom) >
                                    std::max<int32_t>(kb->rect.top, ob->rect.top);
        if (!same_block) {
            continue;
        }
        RELine** at = &kb->first_line;
        uint32_t walked = 0;
        while (*at != nullptr && walked < kRecordListMax) {
            RELine* line = *at;
            const RELine* match = SameLineIn(ob, line);
            if (match != nullptr && SameLineIn(kb, match) == line &&
                LineReadsBetter(LineTallyOf(other, match, threshold),
                                LineTallyOf(kept, line, threshold), other_thickened)) {
                RELine* copy = nullptr;
                // The line replaced stays in the page's heaps, which go
                // with the page.
                if (REPageLineCopy(kept, other, match, &alt_next, &copy) == kOk) {
                    copy->next = line->next;
                    *at = copy;
                    ++replaced;
                }
            }
            at = &(*at)->next;
            ++walked;
        }
    }
    return replaced;
}

}  // namespace qel
