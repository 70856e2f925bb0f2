// WordWeightClassify: weights of words, lines, blocks and the page, the line
// rules that make lines or their labels bold, and the character-class pass.
#include "passes/bold_weight.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "passes/char_ink_classes.h"
#include "passes/pass_blocks.h"

namespace qel {
namespace {

// With both bits set a line is left alone by GroupExamine; a line with kLineStyleBold only can
// still lose it there.
constexpr uint8_t kLineBoldStrong = kLineStyleBold | kLineStyleBoldStrong;  // 0x05
constexpr uint32_t kCountedGlyphsMin = 3;
constexpr uint8_t kTypicalSizeBelow = 80;
// This and the margins down to kHeadlineMargin are compared with weights, that is mean glyph ink
// times word size, so a change of scale in WeightOf shifts what all of them mean.
constexpr int64_t kThresholdCap = 400;
constexpr int64_t kLabelMargin = 60;
constexpr int64_t kLabelOverOther = 150;
constexpr int64_t kOneWordMargin = 200;
constexpr int64_t kLineNear = 150;
constexpr int64_t kTitleMargin = 260;
constexpr int64_t kHeavyBlock = 200;
constexpr int64_t kHeavierBlock = 150;
constexpr int64_t kHeavyLineSpread = 149;
constexpr int64_t kGroupQCap = 200;
constexpr int64_t kGroupQ2Cap = 150;
constexpr int64_t kGroupWeightNear = 60;
constexpr int64_t kHeadlineMargin = 90;
constexpr uint32_t kLeaderLinesMin = 3;
constexpr uint32_t kLeaderRunAbove = 2;
constexpr int kCaseCapitals = 2;
constexpr int kCaseTitle = 1;

// An undecided glyph reads as the code GlyphAltCode finds for it in the page's pool. On a page
// without a pool the marker code itself comes back.
uint8_t Reading(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    if (c != kCodeSeeAlternates || page->alt_pool == nullptr) {
        return c;
    }
    return GlyphAltCode(page->alt_pool, g);
}

bool HasWords(const LineStyleRecord& r) {
    return r.line->first_word != nullptr;
}

bool LineBold(const LineStyleRecord& r) {
    return (r.style_flags & kLineStyleBold) != 0;
}

// Words from..to-1 of the line made bold or plain.
void WordsBoldRange(LineStyleRecord& r, uint32_t from, uint32_t to, bool bold) {
    uint32_t k = 0;
    for (WordRecord* w = r.line->first_word; w != nullptr && k < to; w = w->next, ++k) {
        if (k >= from) {
            w->flags = static_cast<uint16_t>(bold ? w->flags | kWordBold : w->flags & ~kWordBold);
        }
    }
}

void WordsBoldSet(LineStyleRecord& r) {
    // UINT32_MAX as the end lets the walk run to the line's last word, whatever their number.
    WordsBoldRange(r, 0, UINT32_MAX, true);
}

// Inverts each word instead of clearing it, so a word that was plain inside a bold line comes out
// bold.
void WordsBoldFlip(LineStyleRecord& r) {
    for (WordRecord* w = r.line->first_word; w != nullptr; w = w->next) {
        w->flags = static_cast<uint16_t>(w->flags ^ kWordBold);
    }
}

// Sets the words and the line's own flags together. The rules below ask LineBold, which sees only
// the line's flags, so setting the words alone would not count as a bold line to them.
void LineMakeBold(LineStyleRecord& r, uint8_t flags) {
    WordsBoldSet(r);
    r.style_flags = static_cast<uint8_t>(r.style_flags | flags);
}

// True while the line has at most one plain vote a word on average: three words with 3 votes pass,
// with 4 they do not. A word without a style record adds no vote but still counts as a word.
bool PlainVotesFew(const LineStyleRecord& r) {
    uint32_t votes = 0;
    uint32_t words = 0;
    uint16_t k = 0;
    for (const WordRecord* w = r.line->first_word; w != nullptr; w = w->next, ++k) {
        const WordStyleRecord* s = LineWordStyle(&r, k, w);
        votes += s != nullptr ? s->plain_votes : 0;
        ++words;
    }
    return votes <= words;
}

// The weight of a short word, for a line or part without a word of three
// counted glyphs: walking the words, one replaces the candidate when both
// its counted glyphs and its weight are greater.
struct ShortWord {
    uint32_t counted = 0;
    uint32_t weight = 0;
    void Offer(uint32_t c, uint32_t w) {
        // Both must grow: after a word of 1 counted glyph and weight 500, one of 2 glyphs and
        // weight 450 is passed over, while 2 glyphs and 520 replace it. A word of weight 0 is
        // never taken.
        if (c > counted && w > weight) {
            counted = c;
            weight = w;
        }
    }
};

// Statistics of the words from..to-1 of a line: bold votes, glyphs of the
// words of three glyphs or more and their mean weight.
struct PartStats {
    uint32_t weight = 0;
    uint32_t bold_votes = 0;
    uint32_t glyphs = 0;
};

PartStats PartStatsOf(const LineStyleRecord& r, uint32_t from, uint32_t to,
                      GlyphInkMeasures& inks) {
    PartStats p;
    uint64_t sum = 0;
    uint32_t n = 0;
    ShortWord candidate;
    uint32_t k = 0;
    for (const WordRecord* w = r.line->first_word; w != nullptr && k < to; w = w->next, ++k) {
        if (k < from) {
            continue;
        }
        // A word without a style record adds no bold votes, but its glyphs and weight still count.
        const WordStyleRecord* s = LineWordStyle(&r, static_cast<uint16_t>(k), w);
        p.bold_votes += s != nullptr ? s->bold_votes : 0;
        uint32_t counted = 0;
        const uint32_t weight = WordWeight(w, &counted, inks);
        const uint32_t glyphs = WordGlyphTotal(w);
        // This asks for three glyphs of any kind, where WeightsMeasure asks for three counted
        // ones. The word "ill" has one counted glyph, as 'l' is skipped, so it enters the mean
        // here but not the mean of its line.
        if (glyphs >= kCountedGlyphsMin) {
            p.glyphs += glyphs;
            sum += weight;
            ++n;
        } else {
            candidate.Offer(counted, weight);
        }
    }
    p.weight = n > 0 ? static_cast<uint32_t>(sum / n) : candidate.weight;
    return p;
}

// What the rules share during one call. WeightsMeasure fills block_avg and page_avg, and the rules
// after it only read them; the memory behind block_avg and inks belongs to WordWeightClassify.
struct Run {
    REPage* page;
    LineStyleTable* table;
    uint32_t* block_avg;
    uint32_t block_count;
    int64_t page_avg;
    uint8_t page_points;
    uint16_t dominant;
    GlyphInkMeasures* inks;
};

// A block index past the page's blocks has no slot in block_avg and answers 0, so such a line
// counts as heavier than its block as soon as it has any weight.
int64_t BlockAvg(const Run& run, const LineStyleRecord& r) {
    return r.block_index < run.block_count ? run.block_avg[r.block_index] : 0;
}

// The four tests that make a label or content bold.
bool PartLooksBold(const Run& run, const LineStyleRecord& r, const PartStats& p, uint32_t from,
                   uint32_t to, int64_t average, int64_t threshold) {
    // The test against 0 keeps a part made only of short words from passing as 0 votes of 0
    // glyphs. One missing vote is forgiven from five glyphs on: 8 votes of 9 glyphs pass, 3 of 4
    // do not.
    return (p.glyphs == p.bold_votes && p.glyphs != 0) ||
           LineCaseClass(run.page, r.line, from, to) == kCaseCapitals ||
           (p.glyphs > 4 && p.bold_votes + 1 == p.glyphs) || p.weight > average + threshold;
}

// The label rule of one line: a label (or else the content after it) that
// looks bold by its votes, its capitals or its weight becomes bold.
void LabelBoldDecide(const Run& run, LineStyleRecord& r, int64_t average, int64_t threshold) {
    const LineLabel label = LabelFind(run.page, r.line);
    if (label.separator == 0) {
        return;
    }
    const uint32_t words = LineWordTotal(r.line);
    const PartStats head = PartStatsOf(r, 0, label.label_words, *run.inks);
    // The label goes first, and when it is taken the content is not examined, so at most one of
    // the two becomes bold here.
    if (PartLooksBold(run, r, head, 0, label.label_words, average, threshold)) {
        WordsBoldRange(r, 0, label.label_words, true);
        return;
    }
    if (label.first_content >= words) {
        return;
    }
    const PartStats body = PartStatsOf(r, label.first_content, words, *run.inks);
    // Content without a weight, for example signs only, is left as it is even if another of the
    // tests would pass.
    if (body.weight != 0 &&
        PartLooksBold(run, r, body, label.first_content, words, average, threshold)) {
        WordsBoldRange(r, label.first_content, words, true);
    }
}

// Word, line, block and page weights.
void WeightsMeasure(Run& run) {
    LineStyleTable* t = run.table;
    for (uint32_t i = 0; i < t->line_count; ++i) {
        LineStyleRecord& r = t->lines[i];
        r.weight = 0;
        const uint32_t words = LineWordTotal(r.line);
        uint64_t sum = 0;
        uint32_t n = 0;
        ShortWord candidate;
        uint16_t k = 0;
        for (const WordRecord* w = r.line->first_word; w != nullptr; w = w->next, ++k) {
            uint32_t counted = 0;
            const uint32_t weight = WordWeight(w, &counted, *run.inks);
            if (WordStyleRecord* s = LineWordStyle(&r, k, w); s != nullptr) {
                s->weight = weight;
            }
            // Words with fewer than three counted glyphs give too unsteady a mean and stay out of
            // the line's weight. A line's only word is taken at any length, and a line of several
            // short words falls back on the candidate.
            if (counted >= kCountedGlyphsMin || words == 1) {
                sum += weight;
                ++n;
            } else {
                candidate.Offer(counted, weight);
            }
        }
        r.weight = n > 0 ? static_cast<uint32_t>(sum / n) : candidate.weight;
    }
    uint64_t page_sum = 0;
    uint32_t page_n = 0;
    uint32_t i = 0;
    while (i < t->line_count) {
        const uint16_t block = t->lines[i].block_index;
        // Lines of one block are expected to stand next to each other in the table; each stretch
        // of equal block_index is averaged on its own.
        uint32_t end = i;
        uint32_t sizes[kTypicalSizeBelow] = {};
        while (end < t->line_count && t->lines[end].block_index == block) {
            const LineStyleRecord& r = t->lines[end];
            if (HasWords(r) && r.line->first_word->size < kTypicalSizeBelow) {
                ++sizes[r.line->first_word->size];
            }
            ++end;
        }
        int typical = 0;
        // Finds the commonest first-word size of the block. A tie keeps the smaller size, since a
        // later one must be strictly more frequent.
        for (int s = 1; s < kTypicalSizeBelow; ++s) {
            if (sizes[s] > sizes[typical]) {
                typical = s;
            }
        }
        if (sizes[typical] == 0) {
            typical = 0;
        }
        uint64_t block_sum = 0;
        uint32_t block_n = 0;
        for (uint32_t j = i; j < end; ++j) {
            const LineStyleRecord& r = t->lines[j];
            // Only lines within one of the typical size enter the averages, so a large heading
            // does not raise the weight its block is judged by. With a typical size of 10, first
            // words of 9 to 11 count.
            if (!HasWords(r) || r.weight == 0 || std::abs(r.line->first_word->size - typical) > 1) {
                continue;
            }
            block_sum += r.weight;
            ++block_n;
            // The page's average is narrower still: of those lines it takes the ones set in the
            // page's own point size.
            if (r.point_size == run.page_points) {
                page_sum += r.weight;
                ++page_n;
            }
        }
        if (block < run.block_count) {
            // A block without a usable line averages 0, which no rule can take for heavy.
            run.block_avg[block] = block_n > 0 ? static_cast<uint32_t>(block_sum / block_n) : 0;
        }
        i = end;
    }
    run.page_avg = page_n > 0 ? static_cast<int64_t>(page_sum / page_n) : 0;
}

int64_t Threshold(const Run& run) {
    // A page average of 600 gives 200; from 1200 upwards the cap holds it at 400.
    return std::min(run.page_avg / 3, kThresholdCap);
}

// Tables of contents: labels closed by a dot leader whose labels (or page
// numbers) are clearly heavier than the rest.
void DotLeaderRule(Run& run) {
    LineStyleTable* t = run.table;
    struct Entry {
        LineLabel label;
        PartStats head;
        PartStats body;
        bool leader;
    };
    WorkBlock block(t->line_count * static_cast<uint32_t>(sizeof(Entry)));
    // Without working memory the rule is dropped, and no line gets the labelled flag from it.
    if (!block.ok()) {
        return;
    }
    auto* entries = block.as<Entry>();
    const int64_t threshold = Threshold(run) + kLabelMargin;
    for (uint32_t i = 0; i < t->line_count; ++i) {
        LineStyleRecord& r = t->lines[i];
        // Each entry starts from its default values, which the second loop relies on: a line
        // without a label leaves its head, body and leader unset.
        Entry& e = *new (&entries[i]) Entry{};
        e.label = LabelFind(run.page, r.line);
        if (e.label.separator == 0) {
            continue;
        }
        const uint32_t words = LineWordTotal(r.line);
        e.head = PartStatsOf(r, 0, e.label.label_words, *run.inks);
        if (e.label.first_content < words) {
            e.body = PartStatsOf(r, e.label.first_content, words, *run.inks);
        }
        // A leader needs a run above two, so a full stop or a short pair of dots does not make an
        // entry.
        e.leader = (e.label.separator == '.' || e.label.separator == '*') &&
                   e.label.leader_run > kLeaderRunAbove;
    }
    uint32_t i = 0;
    while (i < t->line_count) {
        const uint16_t block_index = t->lines[i].block_index;
        uint32_t end = i;
        uint32_t leaders = 0;
        uint32_t heavy_label = 0;
        uint32_t heavy_content = 0;
        for (; end < t->line_count && t->lines[end].block_index == block_index; ++end) {
            const Entry& e = entries[end];
            if (!e.leader) {
                continue;
            }
            ++leaders;
            const int64_t lw = e.head.weight;
            const int64_t cw = e.body.weight;
            // With a page average of 600 the threshold is 200 + 60, so a label must weigh more
            // than 860 and also over 150 more than its content; the other branch asks the same
            // with the roles exchanged.
            if (lw > run.page_avg + threshold && lw > cw + kLabelOverOther) {
                ++heavy_label;
            } else if (cw > run.page_avg + threshold && cw > lw + kLabelOverOther) {
                ++heavy_content;
            }
        }
        const uint32_t lines = end - i;
        // A block needs three leader lines and at least a twentieth of its lines: with 100 lines
        // that is 5 leaders.
        const bool few = leaders < kLeaderLinesMin || leaders < lines / 20;
        // One leader line may fail the weight test: of 3 leaders 2 heavy ones are enough. Labels
        // are tried first, so a block is never treated both ways.
        const bool labels = !few && heavy_label + 1 >= leaders;
        const bool contents = !few && !labels && heavy_content + 1 >= leaders;
        for (uint32_t j = i; j < end; ++j) {
            LineStyleRecord& r = t->lines[j];
            const Entry& e = entries[j];
            if (e.label.separator == 0) {
                continue;
            }
            if (labels) {
                // The decision of the block reaches each of its lines with a label, also those
                // without a leader, and sets the other part plain, overriding what the words
                // carried before.
                WordsBoldRange(r, 0, e.label.label_words, true);
                WordsBoldRange(r, e.label.label_words, UINT32_MAX, false);
            } else if (contents) {
                WordsBoldRange(r, 0, e.label.first_content, false);
                WordsBoldRange(r, e.label.first_content, UINT32_MAX, true);
            }
            if (labels || contents || (few && leaders > kLeaderLinesMin)) {
                r.style_flags = static_cast<uint8_t>(r.style_flags | kLineStyleLabelled);
            }
        }
        i = end;
    }
}

// Blocks clearly heavier than the page and than every other block are bold
// as a whole.
void HeavyBlockRule(Run& run) {
    LineStyleTable* t = run.table;
    // With a single block there is no other to compare it with.
    if (run.block_count < 2) {
        return;
    }
    int64_t other_max = 0;
    int64_t heavy_min = INT64_MAX;
    bool any_heavy = false;
    for (uint32_t b = 0; b < run.block_count; ++b) {
        const int64_t avg = run.block_avg[b];
        if (avg > run.page_avg + kHeavyBlock) {
            any_heavy = true;
            heavy_min = std::min(heavy_min, avg);
        } else if (avg > run.page_avg + kHeavierBlock) {
            other_max = std::max(other_max, avg);
        }
    }
    // With a page average of 600, blocks above 800 are heavy and those above 750 up to 800 are
    // rivals. If a rival averages 780, the lightest heavy block must reach 930, or no block is
    // taken.
    if (!any_heavy || heavy_min < other_max + kHeavierBlock) {
        return;
    }
    auto heavy = [&](const LineStyleRecord& r) {
        return r.block_index<run.block_count&& static_cast<int64_t>(run.block_avg[r.block_index])>
                   run.page_avg +
               kHeavyBlock;
    };
    for (uint32_t i = 0; i < t->line_count; ++i) {
        const LineStyleRecord& r = t->lines[i];
        // One plain line that differs from its heavy block by 150 or more shows that the block's
        // average is not that of an even face, and it stops the rule for the whole page. This
        // check runs before any line is changed.
        if (heavy(r) && !LineBold(r) &&
            std::abs(static_cast<int64_t>(r.weight) - BlockAvg(run, r)) > kHeavyLineSpread) {
            return;
        }
    }
    for (uint32_t i = 0; i < t->line_count;) {
        uint32_t end = i;
        while (end < t->line_count && t->lines[end].block_index == t->lines[i].block_index) {
            ++end;
        }
        // A heavy block of one line is left to the later line rules.
        if (heavy(t->lines[i]) && end - i >= 2) {
            for (uint32_t j = i; j < end; ++j) {
                LineMakeBold(t->lines[j], kLineBoldStrong);
            }
        }
        i = end;
    }
}

// Lines clearly heavier than the page.
void LineRule(Run& run) {
    LineStyleTable* t = run.table;
    const int64_t threshold = Threshold(run);
    for (uint32_t i = 0; i < t->line_count; ++i) {
        LineStyleRecord& r = t->lines[i];
        // Lines marked by DotLeaderRule already have their bold and plain parts; making them bold
        // as a whole would undo that.
        if ((r.style_flags & kLineStyleLabelled) != 0 || !HasWords(r) ||
            static_cast<int64_t>(r.weight) <= run.page_avg) {
            continue;
        }
        const int64_t d = static_cast<int64_t>(r.weight) - run.page_avg;
        const uint32_t words = LineWordTotal(r.line);
        // At a page average of 600 the threshold is 200: two words or more are bold from 800,
        // while a single word, whose weight rests on few glyphs, must reach 1000.
        if ((d >= threshold && words >= 2) || (d >= threshold + kOneWordMargin && words == 1)) {
            const bool strong = d >= threshold + kOneWordMargin ||
                                LineCaseClass(run.page, r.line, 0, words) == kCaseCapitals;
            LineMakeBold(r, strong ? kLineBoldStrong : kLineStyleBold);
        } else if (d < kLineNear) {
            // So close to the page's weight a line is not made bold whole. Its label may be, if
            // the line is at least heavier than its own block.
            if (static_cast<int64_t>(r.weight) > BlockAvg(run, r)) {
                LabelBoldDecide(run, r, run.page_avg, threshold + kLabelMargin);
            }
        } else {
            const int kind = LineCaseClass(run.page, r.line, 0, words);
            if (kind == kCaseTitle) {
                // Between the near limit and the thresholds above, the case decides. A title line
                // is bold by weight alone from 260 over the page; below that it needs few plain
                // votes.
                if (d >= kTitleMargin) {
                    LineMakeBold(r, kLineStyleBold);
                } else if (PlainVotesFew(r)) {
                    LineMakeBold(r, kLineBoldStrong);
                }
            } else if (kind == kCaseCapitals) {
                LineMakeBold(r, kLineBoldStrong);
            } else if (r.line->font_id == run.dominant || !PlainVotesFew(r)) {
                // A mixed-case line in the dominant font, or with more plain votes than words, is
                // most likely text, so only its label or content may become bold.
                LabelBoldDecide(run, r, run.page_avg, threshold + kLabelMargin);
            } else {
                LineMakeBold(r, kLineBoldStrong);
            }
        }
    }
}

// A font id of 0 on the line falls back to that of its first word, and the answer may still be 0.
uint16_t LineFont(const RELine* l) {
    if (l->font_id != 0 || l->first_word == nullptr) {
        return l->font_id;
    }
    return l->first_word->font_id;
}

// The gap from line i-1 of the page to line i (top minus bottom).
int LineGap(const LineStyleTable* t, uint32_t i) {
    return t->lines[i].line->rect.top - t->lines[i - 1].line->rect.bottom;
}

// Line i stands apart from the page's line before (unless it is the first
// examined) or after it (unless the last): a gap above its high size and
// another font.
bool StandsApart(const LineStyleTable* t, uint32_t i, bool first, bool last) {
    const RELine* l = t->lines[i].line;
    if (!first && i > 0 && LineGap(t, i) > l->high_size &&
        LineFont(t->lines[i - 1].line) != LineFont(l)) {
        return true;
    }
    return !last && i + 1 < t->line_count && LineGap(t, i + 1) > l->high_size &&
           LineFont(t->lines[i + 1].line) != LineFont(l);
}

void GroupExamine(Run& run, uint32_t g0, uint32_t g1) {
    LineStyleTable* t = run.table;
    uint32_t n = 0;
    uint32_t b = 0;
    int64_t sum = 0;
    for (uint32_t i = g0; i < g1; ++i) {
        if (t->lines[i].weight != 0) {
            ++n;
            b += LineBold(t->lines[i]) ? 1 : 0;
            sum += t->lines[i].weight;
        }
    }
    // Lines of weight 0 are not counted, and fewer than two others leave nothing to compare.
    if (n < 2) {
        return;
    }
    const int64_t a = sum / n;
    const int64_t q = std::min(a / 4, kGroupQCap);
    const int64_t q2 = std::min(q, kGroupQ2Cap);
    // A mean of 640 gives q = 160, q2 = 150 and r = 64; when bold and plain lines are equal in
    // number, r is halved to 32, as the majority then says little.
    const int64_t r = b == n - b ? a / 10 / 2 : a / 10;
    // Taken once from the state before the loop, so lines changed below do not shift the majority.
    // A tie counts as plain.
    const bool majority_bold = b > n / 2;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t i = g0 + j;
        LineStyleRecord& l = t->lines[i];
        // Strongly bold lines and labelled lines were settled by the earlier rules and are not
        // reopened.
        if ((l.style_flags & kLineBoldStrong) == kLineBoldStrong ||
            (l.style_flags & kLineStyleLabelled) != 0) {
            continue;
        }
        const int64_t w = l.weight;
        const bool apart = StandsApart(t, i, j == 0, j == n - 1);
        const uint32_t words = LineWordTotal(l.line);
        // A plain line well above the mean still needs a second sign, capitals or standing apart,
        // before it is made bold.
        if (!LineBold(l) && w > a &&
            (LineCaseClass(run.page, l.line, 0, words) == kCaseCapitals || apart) && w - a >= q) {
            LineMakeBold(l, kLineStyleBold);
            const uint16_t font = LineFont(l.line);
            // Carries the bold back to lines just above in the same font and of nearly the same
            // weight, until another font ends the walk. For j = 0 the start wraps around, and the
            // test of j keeps the loop from running.
            for (uint32_t k = j - 1; k >= 1 && j >= 1; --k) {
                LineStyleRecord& o = t->lines[g0 + k];
                if (LineFont(o.line) != font) {
                    break;
                }
                if (std::abs(static_cast<int64_t>(o.weight) - w) <= kGroupWeightNear) {
                    LineMakeBold(o, kLineStyleBold);
                }
            }
            continue;
        }
        if (j > 0 && j + 1 < n) {
            if (!HasWords(l)) {
                continue;
            }
            const uint16_t f = LineFont(l.line);
            const LineStyleRecord& prev = t->lines[i - 1];
            const uint16_t next_font = LineFont(t->lines[i + 1].line);
            // The last line of a run of one font follows the line before it when their weights are
            // close. A font id of 0 is unknown and proves no change of font.
            if (f != 0 && next_font != 0 && next_font != f && LineFont(prev.line) == f &&
                std::abs(w - static_cast<int64_t>(prev.weight)) < q2 &&
                LineBold(prev) != LineBold(l)) {
                if (LineBold(prev)) {
                    LineMakeBold(l, kLineStyleBold);
                } else {
                    WordsBoldFlip(l);
                    l.style_flags = static_cast<uint8_t>(l.style_flags ^ kLineStyleBold);
                    // The line has lost its bold, but its label or content may get it back, now
                    // measured against the mean of the group instead of the page.
                    LabelBoldDecide(run, l, a, q + kLabelMargin);
                }
                continue;
            }
        }
        const int64_t d = std::abs(w - a);
        // With a mean of 640 a line less than 64 from it joins the majority. Where fewer than one
        // line in ten is bold, the reach grows to 124 for a line that does not stand apart.
        if ((d < r || (b * 10 < n && !apart && d < r + kGroupWeightNear)) &&
            LineBold(l) != majority_bold) {
            if (majority_bold) {
                LineMakeBold(l, kLineStyleBold);
            } else {
                WordsBoldFlip(l);
                l.style_flags = static_cast<uint8_t>(l.style_flags ^ kLineStyleBold);
                LabelBoldDecide(run, l, a, q + kLabelMargin);
            }
        }
    }
}

// Lines of one size in a block are examined together.
void SizeGroupRule(Run& run) {
    LineStyleTable* t = run.table;
    uint32_t i = 0;
    while (i < t->line_count) {
        const uint16_t block = t->lines[i].block_index;
        const int size = t->lines[i].point_size;
        uint32_t end = i + 1;
        // Sizes are compared with the first line of the group, not with the neighbour, so they
        // cannot drift: 10, 11, 12 splits before 12.
        while (end < t->line_count && t->lines[end].block_index == block &&
               std::abs(t->lines[end].point_size - size) <= 1) {
            ++end;
        }
        GroupExamine(run, i, end);
        i = end;
    }
}

// Line i is set apart by the gap above it: four fifths of it exceed the gap
// between the two lines above it, or else between the two lines after it.
bool GapApart(const LineStyleTable* t, uint32_t i) {
    if (i == 0) {
        return false;
    }
    // A gap of 30 counts as 24 and so must stand against an ordinary gap of at most 23. The page's
    // first line has no gap above it and is never set apart.
    const int above = LineGap(t, i) * 4 / 5;
    if (i >= 2) {
        return above > LineGap(t, i - 1);
    }
    if (i + 2 < t->line_count) {
        return above > LineGap(t, i + 2);
    }
    return false;
}

// Looks at the first glyph of each word only; a capital later in the word changes nothing.
bool AnyWordLower(const REPage* page, const RELine* l) {
    for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
        if (w->first_glyph != nullptr && CodeIsLower(Reading(page, w->first_glyph))) {
            return true;
        }
    }
    return false;
}

// A block's first line heavier than every line under it, in another font or
// set apart by a gap, is its headline.
void HeadlineRule(Run& run) {
    LineStyleTable* t = run.table;
    bool applies = false;
    for (uint32_t i = 0; i < t->line_count && !applies;) {
        uint32_t end = i + 1;
        bool dominant = true;
        while (end < t->line_count && t->lines[end].block_index == t->lines[i].block_index) {
            dominant = dominant && t->lines[end].line->font_id == run.dominant;
            ++end;
        }
        // The rule runs only if some block of two lines or more has the dominant font in all lines
        // after its first, so that there is body text to set a headline against.
        applies = end - i >= 2 && dominant;
        i = end;
    }
    if (!applies) {
        return;
    }
    for (uint32_t i = 0; i < t->line_count;) {
        uint32_t end = i + 1;
        while (end < t->line_count && t->lines[end].block_index == t->lines[i].block_index) {
            ++end;
        }
        LineStyleRecord& first = t->lines[i];
        const uint32_t block_first = i;
        i = end;
        // Blocks of one line have nothing under the headline, and a first word already bold means
        // an earlier rule or reading has decided.
        if (end - block_first < 2 || !HasWords(first) ||
            (first.line->first_word->flags & kWordBold) != 0) {
            continue;
        }
        bool dominant = true;
        bool heavier = true;
        for (uint32_t j = block_first + 1; j < end; ++j) {
            dominant = dominant && t->lines[j].line->font_id == run.dominant;
            // The margin holds against every line below, not their mean: a single line within 90
            // of the first one's weight is enough to refuse it.
            heavier = heavier && static_cast<int64_t>(first.weight) >
                                     static_cast<int64_t>(t->lines[j].weight) + kHeadlineMargin;
        }
        if (!heavier || !(dominant || GapApart(t, block_first))) {
            continue;
        }
        const RELine* l = first.line;
        const RELine* second = t->lines[block_first + 1].line;
        // A first line in the body's font, wider than four fifths of the second and with a word in
        // small letters, looks like running text. Widths of 850 and 1000 meet this, as 4250 is
        // above 4000.
        if (l->font_id == run.dominant &&
            5 * (l->rect.right - l->rect.left) > 4 * (second->rect.right - second->rect.left) &&
            AnyWordLower(run.page, l)) {
            continue;
        }
        LineMakeBold(first, kLineStyleBold);
    }
}

// A hyphenated word across a bold and a plain line is bold on both sides.
void HyphenRule(Run& run) {
    LineStyleTable* t = run.table;
    for (uint32_t i = 0; i + 1 < t->line_count; ++i) {
        LineStyleRecord& a = t->lines[i];
        LineStyleRecord& b = t->lines[i + 1];
        if (LineBold(a) == LineBold(b) || !HasWords(a)) {
            continue;
        }
        WordRecord* last = a.line->first_word;
        while (last->next != nullptr) {
            last = last->next;
        }
        const GlyphRecord* g = last->first_glyph;
        while (g != nullptr && g->next != nullptr) {
            g = g->next;
        }
        if (g == nullptr || Reading(run.page, g) != '-') {
            continue;
        }
        // Only the word is changed and not the line's flag, so the bold does not spread on to the
        // next pair of lines.
        if (!LineBold(a)) {
            last->flags = static_cast<uint16_t>(last->flags | kWordBold);
        } else if (HasWords(b)) {
            b.line->first_word->flags =
                static_cast<uint16_t>(b.line->first_word->flags | kWordBold);
        }
    }
}

// The mean ink of the counted glyphs times the word's size; the ink source is passed in so that
// both overloads share one calculation. A word of a single glyph is weighed whatever that glyph
// is.
template <typename Ink>
uint32_t WeightOf(const WordRecord* word, uint32_t* counted, Ink ink) {
    const bool one = word->first_glyph != nullptr && word->first_glyph->next == nullptr;
    uint32_t sum = 0;
    uint32_t n = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        const uint8_t c = static_cast<uint8_t>(g->code & 0xFF);
        // In longer words undecided codes, signs and the bare strokes '1', 'I' and 'l' are left
        // out, since their ink tells little about the weight of the face.
        if (!one && (g->code > 0xFF || !CodeIsAlnum(c) || c == '1' || c == 'I' || c == 'l')) {
            continue;
        }
        const uint32_t e = ink(g, word->high_size);
        // Anything but a small letter counts an eighth more: ink 40 on a capital becomes 45.
        sum += CodeIsLower(c) && g->code <= 0xFF ? e : e + e / 8;
        ++n;
    }
    *counted = n;
    // The mean is cut to a whole number before it is multiplied: inks 45 and 48 give 93 / 2 = 46,
    // and at size 10 a weight of 460.
    return n == 0 ? 0 : sum / n * word->size;
}

}  // namespace

uint32_t WordWeight(const WordRecord* word, uint32_t* counted) {
    return WeightOf(word, counted, GlyphInk);
}

// Gives the same weight as the overload above but takes the ink from the shared measures, which
// suits callers that weigh a word several times.
uint32_t WordWeight(const WordRecord* word, uint32_t* counted, GlyphInkMeasures& inks) {
    return WeightOf(word, counted, [&inks](const GlyphRecord* g, uint8_t high_size) {
        return inks.Of(g, high_size);
    });
}

int LineCaseClass(const REPage* page, const RELine* line, uint32_t from, uint32_t to) {
    uint32_t glyphs = 0;
    uint32_t capitals = 0;
    uint32_t words = 0;
    uint32_t initials = 0;
    uint32_t k = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && k < to; w = w->next, ++k) {
        if (k < from) {
            continue;
        }
        ++words;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            ++glyphs;
            const bool capital = CodeIsUpper(Reading(page, g));
            capitals += capital ? 1 : 0;
            initials += capital && g == w->first_glyph ? 1 : 0;
        }
    }
    // Whole-number division eases the seven tenths on short text: 10 glyphs need 7 capitals, 5
    // glyphs only 3. Signs and figures count among the glyphs, and up to three glyphs are too few
    // to judge.
    if (glyphs > 3 && glyphs * 7 / 10 <= capitals) {
        return kCaseCapitals;
    }
    // Longer lines may have two words without a capital: 4 initials of 6 words are enough. Up to
    // three words all need one, and an empty range passes as well.
    if ((words > 3 && initials + 2 >= words) || (words <= 3 && initials == words)) {
        return kCaseTitle;
    }
    return 0;
}

// A label ends at the first ':', '_' or '-', or at a second '.' or '*' with no letter or figure in
// between. A separator of 0 in the answer means no label. For "Preface ..... 7" it gives one label
// word, first_content 2 and a leader_run of 7.
LineLabel LabelFind(const REPage* page, const RELine* line) {
    LineLabel label{};
    uint32_t counter = 0;
    uint32_t k = 0;
    const WordRecord* end_word = nullptr;
    bool end_is_last = false;
    uint8_t separator = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && end_word == nullptr;
         w = w->next, ++k) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t c = Reading(page, g);
            if (c == ':' || c == '_' || c == '-') {
                ++counter;
            } else if (c == '.' || c == '*') {
                // A single dot or star is passed over, so the one in "1. Intro" ends nothing: the
                // 'I' sets the counter back to 0.
                if (++counter <= 1) {
                    continue;
                }
            } else {
                if (CodeIsAlnum(c)) {
                    counter = 0;
                }
                continue;
            }
            end_word = w;
            end_is_last = g->next == nullptr;
            separator = c;
            break;
        }
    }
    if (end_word == nullptr) {
        return label;
    }
    // k was advanced past the ending word by the loop.
    const uint32_t ending = k - 1;
    const uint32_t words = LineWordTotal(line);
    // The ending word belongs to the label only if the separator is its last glyph: "Name:" does,
    // while "well-known" is left to the content.
    const uint32_t label_words = ending + (end_is_last ? 1 : 0);
    // A label must have a word and leave one after it, so "Total:" alone on a line gives none.
    if (label_words == 0 || label_words >= words) {
        return label;
    }
    label.separator = separator;
    label.label_words = label_words;
    // Stays at the word count when no later word has a letter or figure, and callers test for that
    // before they measure the content.
    label.first_content = words;
    uint32_t i = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next, ++i) {
        if (i < label_words) {
            continue;
        }
        uint32_t before = 0;
        bool alnum = false;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && !alnum; g = g->next) {
            alnum = CodeIsAlnum(Reading(page, g));
            before += alnum ? 0 : 1;
        }
        // Signs before the content add to the run, and those of the ending word may count twice:
        // for five dots in a word of their own, 2 from the search and 5 here make 7.
        counter += before;
        if (alnum) {
            label.first_content = i;
            break;
        }
    }
    label.leader_run = counter;
    return label;
}

void WordWeightClassify(REPage* page, uint8_t point_size, uint16_t dominant_font) {
    RecognitionContext* ctx = RecognizerContextGet();
    LineStyleTable* table = LineStylesGet(ctx);
    if (page == nullptr || table == nullptr) {
        // The style heap is destroyed on each way out that has a context, so a new early return
        // has to do the same.
        if (ctx != nullptr) {
            PassStyleHeapDestroy(ctx);
        }
        return;
    }
    uint32_t block_count = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ++block_count;
    }
    // No rule below edits a glyph: each glyph's ink is measured once.
    GlyphInkMeasures inks;
    {
        // At least one slot is asked for, so that a page without blocks does not request an empty
        // block.
        WorkBlock averages(std::max<uint32_t>(block_count, 1) *
                           static_cast<uint32_t>(sizeof(uint32_t)));
        if (!averages.ok()) {
            PassStyleHeapDestroy(ctx);
            return;
        }
        Run run{page, table,      averages.as<uint32_t>(), block_count,
                0,    point_size, dominant_font,           &inks};
        // The order matters. The weights come first because the rules read them; DotLeaderRule
        // marks lines that LineRule and GroupExamine must skip; HyphenRule comes after the rules
        // that set or clear a line's bold, because it compares the final state of neighbouring
        // lines.
        WeightsMeasure(run);
        DotLeaderRule(run);
        HeavyBlockRule(run);
        LineRule(run);
        SizeGroupRule(run);
        HeadlineRule(run);
        HyphenRule(run);
        WordInkRule(page, inks);
    }
    {
        WorkBlock tables(static_cast<uint32_t>(sizeof(InkClassTables)));
        // Without memory for the tables only this pass is skipped; the stroke rule below still
        // runs.
        if (tables.ok()) {
            ClassInkPass(page, tables.as<InkClassTables>(), inks);
        }
    }
    WordStrokeRule(page);
    PassStyleHeapDestroy(ctx);
}

}  // namespace qel
