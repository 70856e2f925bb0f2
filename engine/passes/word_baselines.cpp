#include "passes/word_baselines.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "passes/record_release.h"
#include "passes/word_scripts.h"

namespace qel {
namespace {

constexpr int kMinMeasuredHigh = 11;
// Bottoms a word's baseline is measured from; a longer word is measured
// from its first ones.
constexpr int kBottomsKept = 64;
// A bottom farther than this share of the high size from the others (2
// pixels at least) is off the word's baseline.
constexpr int kBottomSpreadDivisor = 8;

int Height(const GlyphRecord* g) {
    return g->rect.bottom - g->rect.top;
}

int Width(const GlyphRecord* g) {
    return g->rect.right - g->rect.left;
}

uint8_t Reading(const REPage* page, const GlyphRecord* g) {
    return BaseReading(page, g);
}

int HighOf(const WordRecord* w, const RELine* line) {
    return w->high_size != 0 ? w->high_size : (line != nullptr ? line->high_size : 0);
}

const GlyphRecord* FirstMeasured(const WordRecord* w) {
    const GlyphRecord* g = w->first_glyph;
    if ((w->flags & kWordSmallSize) != 0 && g != nullptr) {
        g = g->next;
    }
    return g;
}

// The baseline a word's bottoms give, 0 for none: their mean, leaving out
// bottoms off the run of the others (a lowered digit inside a word, a comma
// or a descender read as a letter, a tailed Q read as O, a bracket read as a
// letter). Of three or more, the bottoms farther than the spread from their
// median are left out; two that far apart give no baseline (neither can be
// told for the word's).
int BottomsBaseline(const int* bottoms, int n, int high) {
    if (n <= 0) {
        return 0;
    }
    const int spread = std::max(2, high / kBottomSpreadDivisor);
    std::array<int, kBottomsKept> sorted{};
    const int k = std::min(n, kBottomsKept);
    std::copy(bottoms, bottoms + k, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + k);
    if (k == 2 && sorted[1] - sorted[0] > spread) {
        return 0;
    }
    // Of an even count the higher middle one: bottoms off the baseline
    // mostly hang below it.
    const int median = sorted[static_cast<size_t>((k - 1) / 2)];
    long sum = 0;
    int taken = 0;
    for (int i = 0; i < k; ++i) {
        if (std::abs(sorted[static_cast<size_t>(i)] - median) <= spread) {
            sum += sorted[static_cast<size_t>(i)];
            ++taken;
        }
    }
    return static_cast<int>(sum / taken);
}

void OffsetSet(WordRecord* w, int baseline) {
    BaselineOffsetSet(w, baseline);
}

// Filling: a word whose top lies above y takes y, any other its own bottom.
void Take(WordRecord* w, WordBaseEntry* e, int y) {
    int base = w->rect.top < y ? y : w->rect.bottom;
    OffsetSet(w, base);
    e->baseline = static_cast<uint16_t>(std::clamp(base, 0, int{UINT16_MAX}));
}

bool Raised(const REPage* page, const WordRecord* w, int high, int last) {
    if (last == 0 || last - w->rect.bottom <= high / 3) {
        return false;
    }
    const int width = w->rect.right - w->rect.left;
    const int height = w->rect.bottom - w->rect.top;
    // A narrow word is text when it is more than half the high size tall
    // (a raised one or i); a narrow and short one is a mark.
    if ((width <= high / 3 && 2 * height <= high) || width >= 2 * height) {
        return false;
    }
    // A word of signs that sit high or at mid-height by their nature (a
    // caret, an equals sign after a number) is not raised text.
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        if (RaisedGlyphText(page, g, high)) {
            return true;
        }
    }
    return false;
}

// The line's words take the mean of their own and the previous word's mean
// bottom (the first word the second one's).
void LineBaselinesSmooth(RELine* line, WordBaseEntry* entries) {
    int prev = -1;
    int first_own = -1;
    int k = 0;
    WordRecord* first = nullptr;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next, ++k) {
        long sum = 0;
        int n = 0;
        for (const GlyphRecord* g = FirstMeasured(w); g != nullptr; g = g->next) {
            sum += g->rect.bottom;
            ++n;
        }
        if (n == 0) {
            continue;
        }
        const int own = static_cast<int>(sum / n);
        if (prev < 0) {
            first = w;
            first_own = own;
            prev = own;
            continue;
        }
        const int value = (own + prev) / 2;
        OffsetSet(w, value);
        entries[k].baseline = static_cast<uint16_t>(std::max(value, 0));
        if (first != nullptr) {
            OffsetSet(first, value);
            first = nullptr;
        }
        prev = own;
    }
    if (first != nullptr) {
        OffsetSet(first, first_own);
    }
}

}  // namespace

uint8_t BaseReading(const REPage* page, const GlyphRecord* g) {
    uint8_t code = static_cast<uint8_t>(g->code & 0xFF);
    if (code == kCodeSeeAlternates) {
        return page != nullptr ? GlyphAltCode(page->alt_pool, g) : kCodeReject;
    }
    return code;
}

bool ReadsAsSign(uint8_t reading) {
    return CharShapeHas(reading, kShapePunctuation | kShapeMarkOrDash) ||
           (reading != 0 && std::strchr("^~=+*\"", static_cast<char>(reading)) != nullptr);
}

bool SignSetHigh(uint8_t reading) {
    return ReadsAsSign(reading) && std::strchr(".,:;_", static_cast<char>(reading)) == nullptr;
}

bool RaisedGlyphText(const REPage* page, const GlyphRecord* g, int high) {
    const uint8_t r = BaseReading(page, g);
    // A sign that sits on the baseline by its design, lying raised and as
    // tall as text, is misread.
    return !SignSetHigh(r) && (!ReadsAsSign(r) || 2 * Height(g) > high);
}

bool IsBaseGlyph(const REPage* page, const GlyphRecord* g) {
    return CharShapeHas(BaseReading(page, g), kShapeGroupB);
}

void BaselineOffsetSet(WordRecord* word, int baseline) {
    int offset = baseline - word->rect.top;
    if (offset < 0) {
        offset = word->rect.bottom - word->rect.top;
    }
    word->baseline_offset = static_cast<uint8_t>(std::clamp(offset, 0, int{kBaselineOffsetMax}));
}

uint16_t WordBaseline(const REPage* page, WordRecord* word, WordBaseEntry* entry) {
    entry->off_glyph = nullptr;
    const int high = word->high_size;
    uint16_t sum = 0;
    int added = 0;
    int taken = 0;
    int prev_bottom = 0;
    int largest = -1;
    GlyphRecord* jump = nullptr;
    std::array<int, kBottomsKept> bottoms{};
    int kept = 0;
    for (const GlyphRecord* c = FirstMeasured(word); c != nullptr; c = c->next) {
        auto* g = const_cast<GlyphRecord*>(c);
        if ((g->flags & kGlyphContinues) != 0 && g->next != nullptr &&
            g->next->bitmap == g->bitmap) {
            c = c->next;
            continue;
        }
        const uint8_t r = Reading(page, g);
        const int bottom = g->rect.bottom;
        bool takes = CharShapeHas(r, kShapeGroupB);
        if (!takes && added > 0 && RaisedGlyphText(page, g, high)) {
            const int mean = sum / added;
            const int above = mean - bottom;
            takes = above > high / 4 && ((Height(g) > high / 2 && Width(g) > high / 2) ||
                                         (above > high / 3 && Width(g) < 3 * Height(g)));
        }
        if (!takes) {
            continue;
        }
        bool add = true;
        if (taken > 0) {
            const int d = std::abs(bottom - prev_bottom);
            if (d > largest) {
                largest = d;
                jump = g;
                add = high > 10 && d < high / 3;
            }
        }
        ++taken;
        prev_bottom = bottom;
        if (add && bottom >= 0 && uint32_t{sum} + static_cast<uint32_t>(bottom) <= UINT16_MAX) {
            sum = static_cast<uint16_t>(sum + bottom);
            ++added;
            if (kept < kBottomsKept) {
                bottoms[static_cast<size_t>(kept++)] = bottom;
            }
        }
    }
    if (added == 0) {
        return 0;
    }
    if (high < kMinMeasuredHigh || largest >= high / 3) {
        entry->off_glyph = jump;
        return 0;
    }
    const int mean = BottomsBaseline(bottoms.data(), kept, high);
    if (mean <= 0) {
        return 0;
    }
    OffsetSet(word, mean);
    entry->baseline = static_cast<uint16_t>(mean);
    return entry->baseline;
}

bool LineBaselinesAssign(REPage* page, RELine* line, RemovedRecords* removed) {
    uint32_t count = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        ++count;
    }
    if (count == 0) {
        return true;
    }
    WorkBlock block(static_cast<uint32_t>(count * sizeof(WordBaseEntry)));
    if (!block.ok()) {
        return false;
    }
    auto* entries = block.as<WordBaseEntry>();
    int last = 0;
    int run = -1;  // the first word of the open run, -1 none
    WordRecord* run_word = nullptr;
    int k = 0;
    auto fill = [&](WordRecord* until, int y) {
        int i = run;
        for (WordRecord* w = run_word; w != nullptr && w != until; w = w->next, ++i) {
            Take(w, &entries[i], y);
        }
        run = -1;
        run_word = nullptr;
    };
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next, ++k) {
        WordBaseEntry* e = &entries[k];
        const int high = HighOf(w, line);
        const bool measured = WordBaseline(page, w, e) != 0;
        if (measured) {
            last = e->baseline;
            if (run >= 0) {
                fill(w, last);
            }
            continue;
        }
        const bool after_dropped = (w->flags & kWordAfterDropped) != 0;
        if (k == 0) {
            run = 0;
            run_word = w;
        } else if (w->blanks_before < 2 && !after_dropped && Raised(page, w, high, last)) {
            w->flags |= kWordSuperscript;
            e->baseline = static_cast<uint16_t>(last);
            OffsetSet(w, last);
            if (run > 0) {
                fill(w, last);
            }
        } else if (run < 0) {
            const WordRecord* next = w->next;
            if (!after_dropped && (next == nullptr || w->blanks_before <= next->blanks_before ||
                                   (next->flags & kWordAfterDropped) != 0)) {
                Take(w, e, last);
            } else {
                run = k;
                run_word = w;
            }
        } else if (w->next == nullptr && run > 0) {
            fill(nullptr, last);
        }
    }
    if (run >= 0) {
        LineBaselinesSmooth(line, entries);
    }
    // A line that opens with a small word raised against the next word's
    // baseline (a footnote's mark) has it as a superscript on that line.
    WordRecord* first = line->first_word;
    WordRecord* second = first->next;
    if (second != nullptr && (first->flags & kWordSuperscript) == 0 &&
        (second->flags & kWordSuperscript) == 0 && entries[1].baseline != 0 &&
        Raised(page, first, HighOf(first, line), entries[1].baseline)) {
        first->flags |= kWordSuperscript;
        entries[0].baseline = entries[1].baseline;
        entries[0].off_glyph = nullptr;
        OffsetSet(first, entries[1].baseline);
    }
    // Every line: besides the words with a glyph off their baseline and the
    // raised words, a word may end in a small digit set a little low, which
    // the baseline measure takes in.
    if (removed != nullptr) {
        ScriptsSplit(page, line, entries, count, removed);
    } else {
        RemovedRecords own(page);
        ScriptsSplit(page, line, entries, count, &own);
    }
    return true;
}

void PageBaselinesAssign(REPage* page) {
    if (page == nullptr) {
        return;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            LineBaselinesAssign(page, l);
        }
    }
}

}  // namespace qel
