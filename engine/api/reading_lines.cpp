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

int32_t EdgeApart(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

// The word checks of recognition that left a word in doubt although it
// was read as a word (the classifier's two verification flags).
constexpr uint16_t kWordChecksInDoubt = 0x0400 | 0x0800;

// A kept run is in doubt when a word of it is doubtful or a word check left
// it in doubt.
bool RunHasDoubt(const REPage* page, const WordRecord* first, uint32_t count, uint16_t threshold) {
    for (uint32_t i = 0; i < count; ++i, first = first->next) {
        if ((first->flags & kWordChecksInDoubt) != 0 || !ReadingWordSure(page, first, threshold)) {
            return true;
        }
    }
    return false;
}

// A run of the other reading is taken only when every word of it reads
// surely and no word check left it in doubt. A run of more words than the
// kept run it replaces is a word cut apart: each of its pieces must be a
// word of two characters or more, since a lone character reads surely as
// readily when it is a piece of a broken letter.
bool RunSure(const REPage* page, const WordRecord* first, uint32_t count, bool pieces,
             uint16_t threshold) {
    for (uint32_t i = 0; i < count; ++i, first = first->next) {
        if (first->first_glyph == nullptr || (first->flags & kWordChecksInDoubt) != 0 ||
            (pieces && first->first_glyph->next == nullptr) ||
            !ReadingWordSure(page, first, threshold)) {
            return false;
        }
    }
    return true;
}

// The word of the line whose left edge lies within the slack of `left`.
const WordRecord* WordAtLeft(const RELine* line, int32_t left) {
    uint32_t walked = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && walked < kRecordListMax;
         w = w->next, ++walked) {
        if (EdgeApart(w->rect.left, left) <= kWordEdgeSlack) {
            return w;
        }
    }
    return nullptr;
}

// From two words whose left edges match, the shortest runs whose right
// edges match too: the run ending left of the other grows by a word. False
// when no runs of at most kWordGroupMax words do.
bool RunsMatch(const WordRecord* k, const WordRecord* o, uint32_t* kn, uint32_t* on) {
    *kn = 1;
    *on = 1;
    for (;;) {
        const int32_t apart = k->rect.right - o->rect.right;
        if (EdgeApart(k->rect.right, o->rect.right) <= kWordEdgeSlack) {
            return true;
        }
        if (apart < 0) {
            if (k->next == nullptr || *kn == kWordGroupMax) {
                return false;
            }
            k = k->next;
            ++*kn;
        } else {
            if (o->next == nullptr || *on == kWordGroupMax) {
                return false;
            }
            o = o->next;
            ++*on;
        }
    }
}

uint16_t ListCount(const WordRecord* w) {
    uint32_t n = 0;
    for (; w != nullptr && n < kRecordListMax; w = w->next) {
        ++n;
    }
    return static_cast<uint16_t>(n);
}

}  // namespace

bool ReadingWordSure(const REPage* page, const WordRecord* word, uint16_t threshold) {
    if (page == nullptr || word == nullptr) {
        return false;
    }
    if ((word->flags & kWordSuspect) != 0) {
        return false;
    }
    WordRecord alone = *word;
    alone.next = nullptr;
    RELine line{};
    line.rect = word->rect;
    line.first_word = &alone;
    line.word_count = 1;
    return LineTallyOf(page, &line, threshold).suspects == 0;
}

uint32_t ReadingWordsChoose(REPage* kept, RELine* line, const REPage* other,
                            const RELine* other_line, uint16_t* alt_next, uint16_t threshold) {
    if (kept == nullptr || line == nullptr || other == nullptr || other_line == nullptr ||
        alt_next == nullptr || line == other_line) {
        return 0;
    }
    uint32_t replaced = 0;
    WordRecord** at = &line->first_word;
    uint32_t walked = 0;
    while (*at != nullptr && walked < kRecordListMax) {
        WordRecord* k = *at;
        ++walked;
        const WordRecord* o = WordAtLeft(other_line, k->rect.left);
        uint32_t kn = 0;
        uint32_t on = 0;
        if (o == nullptr || !RunsMatch(k, o, &kn, &on) || !RunHasDoubt(kept, k, kn, threshold) ||
            !RunSure(other, o, on, on > kn, threshold)) {
            at = &k->next;
            continue;
        }
        WordRecord* copy = nullptr;
        if (REPageWordsCopy(kept, other, o, on, alt_next, &copy) != kOk) {
            at = &k->next;
            continue;
        }
        WordRecord* after = k;
        for (uint32_t i = 1; i < kn; ++i) {
            after = after->next;
        }
        after = after->next;
        WordRecord* last = copy;
        while (last->next != nullptr) {
            last = last->next;
        }
        copy->blanks_before = k->blanks_before;
        last->next = after;
        *at = copy;
        at = &last->next;
        replaced += kn;
    }
    line->word_count = ListCount(line->first_word);
    return replaced;
}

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
                            uint16_t threshold, uint32_t* words) {
    if (words != nullptr) {
        *words = 0;
    }
    if (kept == nullptr || other == nullptr || kept == other) {
        return 0;
    }
    uint32_t words_taken = 0;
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
            if (match != nullptr && SameLineIn(kb, match) == line) {
                RELine* copy = nullptr;
                // The line replaced stays in the page's heaps, which go
                // with the page: its words may still be taken.
                if (LineReadsBetter(LineTallyOf(other, match, threshold),
                                    LineTallyOf(kept, line, threshold), other_thickened) &&
                    REPageLineCopy(kept, other, match, &alt_next, &copy) == kOk) {
                    copy->next = line->next;
                    *at = copy;
                    ++replaced;
                    words_taken += ReadingWordsChoose(kept, copy, kept, line, &alt_next, threshold);
                } else {
                    words_taken +=
                        ReadingWordsChoose(kept, line, other, match, &alt_next, threshold);
                }
            }
            at = &(*at)->next;
            ++walked;
        }
    }
    if (words != nullptr) {
        *words = words_taken;
    }
    return replaced;
}

}  // namespace qel
