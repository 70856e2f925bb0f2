/*
 * Sorts the text runs of a block into columns, gathers the columns into vertical bands, derives
 * tab positions from them and marks line groups as table rows or ordinary text. GroupsToLines is
 * the full path: it splits the groups by spacing, builds columns and bands, assigns tabs, joins
 * the runs of ordinary lines and has their paragraphs laid out. ColumnsStack is the shorter path,
 * which treats the whole block as rows. Both hand back tab candidates that runs point to, and
 * TabsIndex needs that list to number them. Nodes come from the caller's heap, and no code here
 * releases them.
 */
#include "api/result_columns.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "api/line_layout.h"
#include "api/result_margin_numbers.h"
#include "api/result_runs.h"

namespace qel {
namespace {

// Used twice: TabCandidateFind merges candidates of one kind this close, and TabsIndex gives
// neighbours this close one index.
constexpr int32_t kTabMergeDistance = 8;
constexpr int32_t kTabBlockMargin = 20;   // candidates this close to the block's left go
constexpr int32_t kTabOwnEdgeLimit = 50;  // a run this far from its left tab gets its own
constexpr int32_t kShiftedStart = 20;
constexpr int32_t kAlignToleranceMin = 8;
constexpr int32_t kDigitsColumnWidth = 1000;
constexpr int32_t kCentreOverhang = 50;
constexpr int32_t kLabelDeviation = 30;
constexpr int32_t kLabelTextReach = 300;
constexpr int32_t kNoiseColumnWidth = 150;
constexpr int32_t kNoiseRunWidth = 8;
constexpr int32_t kNoiseWordWidth = 120;
constexpr int32_t kNoiseScore = 100;
constexpr int32_t kHeaderReach = 3100;
constexpr int32_t kLeftAlignJoin = 8;
// Serves both for the lines next to a wide centred line and for the left edge test of narrower
// ones in CentredLinesCheck.
constexpr int32_t kCentredWideNeighbour = 8;
constexpr int32_t kCentredWideOther = 11;
constexpr double kUnifyRightLimit = 45;
constexpr int kUnifyManyRuns = 5;
constexpr uint8_t kMaxTabIndex = 254;

// The comparison is strict, so boxes that merely touch do not overlap: spans 0 to 10 and 10 to 20
// give false. VOverlap follows the same rule.
bool HOverlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right;
}

bool VOverlap(int32_t top1, int32_t bottom1, int32_t top2, int32_t bottom2) {
    return top1 < bottom2 && top2 < bottom1;
}

void BoxWiden(Box* box, const Box& by) {
    box->left = std::min(box->left, by.left);
    box->top = std::min(box->top, by.top);
    box->right = std::max(box->right, by.right);
    box->bottom = std::max(box->bottom, by.bottom);
}

// Copies the column pointers in band order, which BandAdd keeps by left edge, so callers can index
// a column and look at its neighbour.
std::vector<RunColumn*> BandColumns(const RunBand* band) {
    std::vector<RunColumn*> out;
    for (RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        out.push_back(c);
    }
    return out;
}

// Sets the pointer and kLineAtTab together. BandsAndTabs reads the flag to find rows, while
// TabsIndex follows the pointer to fetch the index.
void ColumnTabSet(RunColumn* column, TabCandidate* tab) {
    for (TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        run->tab = tab;
        run->flags |= kLineAtTab;
    }
}

// The column's runs stand at a tab of that kind and position.
Status ColumnTabFind(RunColumn* column, uint8_t kind, int32_t position, TabCandidate** tabs,
                     MemHeapId heap) {
    TabCandidate* tab = nullptr;
    Status st = TabCandidateFind(tabs, kind, position, &tab, heap);
    if (st == kOk) {
        ColumnTabSet(column, tab);
    }
    return st;
}

// Uses the run's own left edge instead of a position shared by the column. The lookup still reuses
// a left tab within kTabMergeDistance, so runs that nearly line up can share one.
Status RunOwnLeftTab(TextRun* run, TabCandidate** tabs, MemHeapId heap) {
    TabCandidate* tab = nullptr;
    Status st = TabCandidateFind(tabs, kTabLeft, run->rect.left, &tab, heap);
    if (st == kOk) {
        run->tab = tab;
        run->flags |= kLineAtTab;
    }
    return st;
}

// Compares the first two runs on the edge that the chosen alignment uses. Both runs are read
// without a test, so the caller checks that the column has two.
bool ColumnStartShifted(const RunColumn* column, uint8_t kind) {
    const Box& a = column->first_run->rect;
    const Box& b = column->first_run->column_next->rect;
    int32_t shift = 0;
    if (kind == kTabLeft) {
        shift = a.left - b.left;
    } else if (kind == kTabRight) {
        shift = a.right - b.right;
    } else {
        // This equals the difference between the two left + right sums, which is twice the
        // distance between the centres. Runs at 100 to 200 and 120 to 202 give -22, so centres 11
        // apart already count as shifted.
        shift = (a.left - b.left) - (b.right - a.right);
    }
    return std::abs(shift) > kShiftedStart;
}

// Gives every run of the band a tab in two passes: first by column, then again for runs that ended
// up far from their left tab.
Status BandTabsAssign(RunBand* band, TabCandidate** tabs, MemHeapId heap) {
    for (RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        // A column that is no longer open stopped taking runs, so the line holding its last run
        // ends a paragraph. The mark goes on that line's last run, which may lie in another
        // column.
        if (c->state != kColumnOpen && c->last_run->group != nullptr) {
            c->last_run->group->last_run->flags |= kLineParagraphEnd;
        }
    }
    for (RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        int32_t position = 0;
        uint8_t kind = ColumnAlignment(c, &position);
        // Two runs that disagree on the aligned edge are no evidence for a common tab, so each
        // gets a left tab of its own.
        if (c->run_count == 2 && ColumnStartShifted(c, kind)) {
            for (TextRun* run = c->first_run; run != nullptr; run = run->column_next) {
                Status st = RunOwnLeftTab(run, tabs, heap);
                if (st != kOk) {
                    return st;
                }
            }
            continue;
        }
        Status st = ColumnTabFind(c, kind, position, tabs, heap);
        if (st != kOk) {
            return st;
        }
    }
    // This waits until all columns have their tabs, because a position is a mean and
    // TabCandidateFind can still move it for a later column. A run at 260 whose left tab is at 200
    // is 60 away, beyond the limit of 50, and gets its own.
    for (RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        for (TextRun* run = c->first_run; run != nullptr; run = run->column_next) {
            if (run->tab != nullptr && run->tab->kind == kTabLeft &&
                std::abs(run->tab->position - run->rect.left) > kTabOwnEdgeLimit) {
                Status st = RunOwnLeftTab(run, tabs, heap);
                if (st != kOk) {
                    return st;
                }
            }
        }
    }
    return kOk;
}

// A very narrow run is noise whatever it holds. Otherwise it must be a single word of limited
// width whose glyphs have a high mean score.
bool RunIsNoise(const TextRun* run) {
    if (run->rect.Width() < kNoiseRunWidth) {
        return true;
    }
    if (run->first_word != run->last_word || WordWidth(run->first_word) > kNoiseWordWidth) {
        return false;
    }
    int32_t sum = 0;
    int32_t n = 0;
    for (const GlyphRecord* g = run->first_word->first_glyph; g != nullptr; g = g->next) {
        sum += g->score;
        ++n;
    }
    // Compares the mean with the limit without dividing: three glyphs need a sum above 300. A word
    // with no glyphs is not noise.
    return n > 0 && sum > kNoiseScore * n;
}

// One run that is not noise is enough to keep the whole column.
bool ColumnIsNoise(const RunColumn* column) {
    if (column->rect.Width() > kNoiseColumnWidth) {
        return false;
    }
    for (const TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        if (!RunIsNoise(run)) {
            return false;
        }
    }
    return true;
}

// RunsJoin reads this flag to skip such runs at the start of a line.
void ColumnNoiseMark(RunColumn* column) {
    for (TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        run->flags |= kRunNoise;
    }
}

// Mean deviation of the column's left edges from its first run's.
int32_t LeftDeviation(const RunColumn* column) {
    int32_t sum = 0;
    int32_t n = 0;
    for (const TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        sum += std::abs(run->rect.left - column->first_run->rect.left);
        ++n;
    }
    return n == 0 ? 0 : sum / n;
}

// Recognises short marks followed by text, such as list numbers: each run of the first column is
// one word of at most three glyphs, the text after it starts within kLabelTextReach, and both
// columns have steady left edges. BandsAndTabs then sets no tabs for the band.
bool ColumnIsLabelList(const RunColumn* first, const RunColumn* second) {
    int32_t reach_sum = 0;
    int32_t reach_first = -1;
    int32_t n = 0;
    for (const TextRun* run = first->first_run; run != nullptr; run = run->column_next) {
        if (run->first_word != run->last_word || run->first_word->glyph_count > 3 ||
            run->next == nullptr) {
            return false;
        }
        // Here next is the following run on the same line, whereas column_next is the run below in
        // the same column.
        int32_t text_left = run->next->rect.left;
        if (text_left - run->rect.left > kLabelTextReach) {
            return false;
        }
        // The first text edge, once set, is the reference for the mean deviation of the others.
        // The value -1 stands for not set yet.
        reach_first = reach_first < 0 ? text_left : reach_first;
        reach_sum += std::abs(text_left - reach_first);
        ++n;
    }
    return n > 0 && LeftDeviation(first) <= kLabelDeviation && reach_sum / n <= kLabelDeviation &&
           LeftDeviation(second) <= kLabelDeviation;
}

// Accepts only the first or last band, near the top or bottom of the page and spanning at least
// half its width.
bool BandIsHeaderFooter(const RunBand* band, bool first_or_last, const ResultPageValues& v) {
    if (!first_or_last) {
        return false;
    }
    // The smaller limit wins, so the reach is never more than an eighth of the page height: at
    // most 400 on a page 3200 high.
    int32_t reach =
        std::min<int32_t>(static_cast<int32_t>(kHeaderReach / v.scale), v.page_height / 8);
    int32_t left = band->first_column->rect.left;
    int32_t right = left;
    for (const RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        // Columns are ordered by left edge, so the last one need not reach furthest right and all
        // are checked.
        right = std::max<int32_t>(right, c->rect.right);
    }
    bool near_edge = band->top < reach || v.page_height - band->bottom < reach;
    return near_edge && 2 * (right - left) >= v.page_width;
}

// Places tabs by the column's rank instead of its measured alignment. The first column gets no tab
// and the last a right tab. With exactly three columns the middle one is centred; with four or
// more the inner ones are left tabs.
Status BandTabsSpread(RunBand* band, TabCandidate** tabs, MemHeapId heap) {
    std::vector<RunColumn*> cols = BandColumns(band);
    cols.front()->first_run->flags |= kLineTableRow;
    for (size_t i = 1; i < cols.size(); ++i) {
        RunColumn* c = cols[i];
        uint8_t kind = kTabLeft;
        int32_t position = c->rect.left;
        if (i + 1 == cols.size()) {
            kind = kTabRight;
            position = c->rect.right;
        } else if (cols.size() == 3) {
            kind = kTabCentre;
            position = (c->rect.left + c->rect.right) / 2;
        }
        Status st = ColumnTabFind(c, kind, position, tabs, heap);
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

// Decides whether a band with one run per column really is tabular. It returns kOk without setting
// tabs when the next band shows that a gap is just a wide space in running text.
Status BandTableCheck(RunBand* band, bool first_or_last, TabCandidate** tabs, MemHeapId heap,
                      const ResultPageValues& values) {
    std::vector<RunColumn*> cols = BandColumns(band);
    int32_t h = cols.front()->rect.Height();
    for (size_t i = 0; i + 1 < cols.size(); ++i) {
        int32_t gap = cols[i + 1]->rect.left - cols[i]->rect.right;
        // Gaps are measured in heights of the first column. With a height of 30, a gap above 300
        // ends the search and the band gets its tabs, while a gap below 120 is tested against the
        // band underneath.
        if (gap > 10 * h) {
            break;
        }
        if (gap < 4 * h && band->next != nullptr) {
            int split = 0;
            for (RunColumn* c = band->next->first_column; c != nullptr; c = c->band_next) {
                // Two or more columns of the next band under this single column mean that the
                // column edges do not carry on downwards.
                split += HOverlap(c->rect, cols[i]->rect) ? 1 : 0;
            }
            if (split >= 2) {
                return kOk;
            }
        }
    }
    if (BandIsHeaderFooter(band, first_or_last, values)) {
        return BandTabsSpread(band, tabs, heap);
    }
    return BandTabsAssign(band, tabs, heap);
}

// Gives a narrow column of numbers at the left one size, font and style, so that single misread
// words do not stand out. The column is left alone unless every run is one word and more than half
// of them are mostly digits.
void ColumnStyleUnify(RunColumn* column, const ResultPageValues& v) {
    if (column->rect.right > kUnifyRightLimit * v.scale) {
        return;
    }
    int n = 0;
    int not_digits = 0;
    for (TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        if (run->first_word != run->last_word) {
            return;
        }
        not_digits += WordMostlyDigits(run->first_word) ? 0 : 1;
        ++n;
    }
    // Exactly half is not enough: with four runs, two that are not digits leave the column as it
    // is.
    if (n == 0 || 2 * not_digits >= n) {
        return;
    }
    // The most frequent size and font, the first met on ties.
    auto most = [&](auto field) {
        int best_count = 0;
        uint16_t best = 0;
        for (TextRun* a = column->first_run; a != nullptr; a = a->column_next) {
            int count = 0;
            for (TextRun* b = column->first_run; b != nullptr; b = b->column_next) {
                count += field(b->first_word) == field(a->first_word) ? 1 : 0;
            }
            if (count > best_count) {
                best_count = count;
                best = field(a->first_word);
            }
        }
        return best;
    };
    uint16_t size = most([](const WordRecord* w) { return static_cast<uint16_t>(w->size); });
    uint16_t font = most([](const WordRecord* w) { return w->font_id; });
    uint16_t set_bits = 0;
    for (uint16_t bit : {kWordItalic, kWordBold}) {
        int carrying = 0;
        for (TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
            carrying += (run->first_word->flags & bit) != 0 ? 1 : 0;
        }
        // Longer columns tolerate a fixed number of exceptions, short ones need a majority. Of 20
        // runs, 15 bold ones make all bold and 14 make none bold; of 4 runs, 3 are needed.
        bool on = n > kUnifyManyRuns ? n - carrying <= kUnifyManyRuns : 2 * carrying > n;
        set_bits = static_cast<uint16_t>(set_bits | (on ? bit : 0));
    }
    for (TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        WordRecord* w = run->first_word;
        w->size = static_cast<uint8_t>(size);
        w->font_id = font;
        // Only italic and bold are replaced; the word's other flags survive.
        w->flags = static_cast<uint16_t>((w->flags & ~(kWordItalic | kWordBold)) | set_bits);
    }
}

// The groups of one paragraph group, in order.
std::vector<RunGroup*> GroupsOf(const ParagraphGroup* pg) {
    std::vector<RunGroup*> out;
    for (RunGroup* g = pg->first_group; g != nullptr; g = g->next) {
        out.push_back(g);
        // The groups stay linked across paragraph groups, so the walk has to stop at last_group or
        // it would run on into the next one.
        if (g == pg->last_group) {
            break;
        }
    }
    return out;
}

// Cuts the chain of groups into paragraph groups without relinking it: each one just records its
// first and last group. On failure the part built so far stays in the output chain.
Status ParagraphGroupsSplit(MemHeapId heap, RunGroup* first, uint16_t margin_numbers,
                            ParagraphGroup** out) {
    *out = nullptr;
    std::vector<RunGroup*> groups;
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        groups.push_back(g);
    }
    size_t n = groups.size();
    std::vector<bool> starts(n, false);
    std::vector<bool> beside(n, false);  // beside an initial: never split by spacing
    for (size_t i = 0; i < n; ++i) {
        RunGroup* g = groups[i];
        // An initial opens a new paragraph group even when margin numbers are present. The lines
        // whose top lies above its bottom are marked so that spacing cannot cut them off from it.
        if ((g->first_run->flags & kLineInitial) != 0) {
            starts[i] = i > 0;
            for (size_t j = i + 1; j < n && groups[j]->rect.top < g->rect.bottom; ++j) {
                beside[j] = true;
            }
        }
        // The spacing test needs a neighbour on both sides, so the first and last groups are never
        // tested themselves, though the last can still be made a start from the group before it.
        if (margin_numbers != 0 || i == 0 || i + 1 >= n || beside[i]) {
            continue;
        }
        // Compares the gap above with the gap below, against two thirds of the line height. For a
        // height of 30 the threshold is 20: gaps of 10 above and 35 below start a new paragraph
        // group at the next line, and 35 above and 10 below start one at this line.
        int32_t u = g->rect.top - groups[i - 1]->rect.bottom;
        int32_t d = groups[i + 1]->rect.top - g->rect.bottom;
        int32_t t = g->rect.Height() * 2 / 3;
        if (d - u > t && !beside[i + 1]) {
            starts[i + 1] = true;
        }
        if (u - d > t) {
            starts[i] = true;
        }
    }
    ParagraphGroup* current = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (current == nullptr || starts[i]) {
            Status st = ParagraphGroupCreate(heap, groups[i], &current);
            if (st != kOk) {
                return st;
            }
            ParagraphGroupAppend(current, out);
        }
        // Moves the end forward with each group, so the range is complete whenever the next start
        // is reached.
        current->last_group = groups[i];
    }
    return kOk;
}

// Places the run into the column it belongs to, or a new one.
Status ColumnAdd(MemHeapId heap, TextRun* run, RunColumn** columns) {
    RunColumn* took = nullptr;
    for (RunColumn* c = *columns; c != nullptr; c = c->next) {
        // Closed columns and columns that do not overlap the run are passed over. The first
        // remaining one decides the outcome, because each path after this leaves the loop.
        if (c->state == kColumnClosed || c->rect.left >= run->rect.right ||
            !HOverlap(c->rect, run->rect)) {
            continue;
        }
        // A column already in conflict takes no more runs from this line, so the run gets a new
        // column.
        if (c->state == kColumnConflict) {
            break;
        }
        // The column can take the run only if next_left lies beyond its right edge. Otherwise the
        // column is put in conflict and the run opens a column of its own.
        if (run->next_left > c->rect.right) {
            bool later = false;
            for (RunColumn* d = c->next; d != nullptr; d = d->next) {
                // A run that also reaches into later open columns bridges them, so those columns
                // and this one all go into conflict and none of them takes it.
                if (d->state == kColumnOpen && HOverlap(d->rect, run->rect)) {
                    d->state = kColumnConflict;
                    later = true;
                }
            }
            if (later) {
                c->state = kColumnConflict;
            } else {
                took = c;
            }
        } else {
            c->state = kColumnConflict;
        }
        break;
    }
    if (took != nullptr) {
        ColumnRunAppend(run, took);
        return kOk;
    }
    RunColumn* column = nullptr;
    Status st = ColumnCreate(heap, run, &column);
    if (st != kOk) {
        return st;
    }
    ColumnInsertByLeft(column, columns);
    // The new column also blocks those to its right that the run overlaps, so that they are closed
    // after this line.
    for (RunColumn* d = column->next; d != nullptr; d = d->next) {
        if (d->state != kColumnClosed && HOverlap(d->rect, run->rect)) {
            d->state = kColumnConflict;
        }
    }
    return kOk;
}

Status ColumnsBuild(MemHeapId heap, const ParagraphGroup* pg, RunColumn** columns) {
    *columns = nullptr;
    for (RunGroup* g : GroupsOf(pg)) {
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            Status st = ColumnAdd(heap, run, columns);
            if (st != kOk) {
                return st;
            }
        }
        // Conflicts become closed only after the whole line is placed. Until then they must stay
        // visible to the line's remaining runs, since ColumnAdd ignores closed columns and would
        // look past them.
        for (RunColumn* c = *columns; c != nullptr; c = c->next) {
            if (c->state == kColumnConflict) {
                c->state = kColumnClosed;
            }
        }
    }
    return kOk;
}

bool BandAllSingle(const RunBand* band) {
    for (const RunColumn* c = band->first_column; c != nullptr; c = c->band_next) {
        if (c->run_count != 1) {
            return false;
        }
    }
    return true;
}

// Measures the gap to the band above, or to the band below for the first band, against half the
// band's own height. With a height of 30, a gap of 14 counts as close and 15 does not. A lone band
// is not close.
bool BandSkippedAsClose(const RunBand* band, const RunBand* prev) {
    int32_t half = (band->bottom - band->top) / 2;
    if (prev != nullptr) {
        return band->top - prev->bottom < half;
    }
    return band->next != nullptr && band->next->top - band->bottom < half;
}

// Groups the columns into bands, picks a tab rule for each band, then turns the tab marks on runs
// into row marks on groups. RunsJoin and ParagraphsFind depend on those row marks.
Status BandsAndTabs(MemHeapId heap, ParagraphGroup* pg, RunColumn* columns, uint16_t margin,
                    bool single_column, const ResultPageValues& values) {
    std::vector<RunColumn*> sorted;
    for (RunColumn* c = columns; c != nullptr; c = c->next) {
        sorted.push_back(c);
    }
    // Sorting by top makes bands grow downwards only. The stable sort keeps columns with equal
    // tops in their order from left to right.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RunColumn* a, const RunColumn* b) {
        return a->rect.top < b->rect.top;
    });
    RunBand* bands = nullptr;
    for (RunColumn* c : sorted) {
        Status st = BandAdd(c, &bands, heap);
        if (st != kOk) {
            return st;
        }
    }
    RunBand* prev = nullptr;
    for (RunBand* band = bands; band != nullptr; prev = band, band = band->next) {
        std::vector<RunColumn*> cols = BandColumns(band);
        bool all_single = BandAllSingle(band);
        bool first_or_last = band == bands || band->next == nullptr;
        Status st = kOk;
        // With margin numbers every band gets tabs, even one with a single column, and the first
        // column is evened out beforehand.
        if (margin != 0) {
            ColumnStyleUnify(cols.front(), values);
            // Single runs on closely spaced lines look like running text, so they get no tabs. The
            // continue still runs the loop's step, which makes this band the previous one for the
            // next.
            st = BandTabsAssign(band, &pg->tabs, heap);
        } else if (all_single && BandSkippedAsClose(band, prev)) {
            continue;
        } else if (cols.size() >= 3) {
            st = all_single ? BandTableCheck(band, first_or_last, &pg->tabs, heap, values)
                            : BandTabsAssign(band, &pg->tabs, heap);
        } else if (cols.size() == 2) {
            if (4 * cols[0]->rect.Width() < cols[1]->rect.Width() &&
                ColumnIsLabelList(cols[0], cols[1])) {
                continue;
            }
            // A noise column next to one real column does not make a table, so it is marked and
            // the band gets no tabs. With three or more columns this is not tested.
            if (ColumnIsNoise(cols[0])) {
                ColumnNoiseMark(cols[0]);
            } else if (ColumnIsNoise(cols[1])) {
                ColumnNoiseMark(cols[1]);
            } else {
                st = all_single ? BandTableCheck(band, first_or_last, &pg->tabs, heap, values)
                                : BandTabsAssign(band, &pg->tabs, heap);
            }
        }
        if (st != kOk) {
            return st;
        }
    }
    for (RunGroup* g : GroupsOf(pg)) {
        bool row = false;
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            // A group becomes a row only through a tabbed run that has another run after it; a tab
            // on the last run alone is not enough.
            if ((run->flags & kLineAtTab) != 0 && run->next != nullptr) {
                run->flags |= kLineContinued;
                row = true;
            }
        }
        if (row && !single_column) {
            g->flags |= kLineTableRow;
            g->first_run->flags |= kLineTableRow;
        }
    }
    // The candidates are marked as dropped but stay allocated, because runs still point to them;
    // TabsIndex later clears kLineAtTab on those runs.
    if (single_column) {
        for (TabCandidate* t = pg->tabs; t != nullptr; t = t->next) {
            t->kind = kTabDropped;
        }
    }
    return kOk;
}

void GroupParagraphEnd(RunGroup* g) {
    g->flags |= kLineParagraphEnd;
    g->last_run->flags |= kLineParagraphEnd;
}

// Folds each line that is not a table row into a single run and leaves rows as they are. It must
// follow BandsAndTabs, which sets the row flags tested here.
void RunsJoin(ParagraphGroup* pg) {
    RunGroup* prev = nullptr;
    for (RunGroup* g : GroupsOf(pg)) {
        if ((g->flags & kLineTableRow) != 0) {
            // Ordinary text directly above a table ends its paragraph there, so that layout does
            // not run across the boundary.
            if (prev != nullptr && (prev->flags & kLineTableRow) == 0) {
                GroupParagraphEnd(prev);
            }
            prev = g;
            continue;
        }
        // Leading noise runs are unlinked from the line, but the last run is kept even if it is
        // noise, so that no group is left empty.
        while ((g->first_run->flags & kRunNoise) != 0 && g->first_run->next != nullptr) {
            g->first_run = g->first_run->next;
        }
        TextRun* first = g->first_run;
        for (TextRun* run = first->next; run != nullptr; run = run->next) {
            first->last_word = run->last_word;
            BoxWiden(&first->rect, run->rect);
            // A paragraph end on any joined run is kept, while the leader flag is overwritten each
            // time, so it ends up as the last run had it.
            first->flags = static_cast<uint16_t>(first->flags | (run->flags & kLineParagraphEnd));
            first->flags =
                static_cast<uint16_t>((first->flags & ~kLineLeader) | (run->flags & kLineLeader));
        }
        first->next = nullptr;
        first->flags = static_cast<uint16_t>(first->flags & ~(kLineContinued | kLineTableRow));
        g->flags = static_cast<uint16_t>(g->flags & ~kLineTableRow);
        // Called once first_run and its flags have their final state.
        RunGroupFinish(g);
        prev = g;
    }
    GroupParagraphEnd(pg->last_group);
}

// Passes each stretch of ordinary lines up to a paragraph end to LineLayoutAnalyse. It relies on
// the end marks set by RunsJoin, and rows are never part of a stretch.
Status ParagraphsFind(ParagraphGroup* pg, int32_t left, int32_t right, MemHeapId heap,
                      const ResultPageValues& values) {
    RunGroup* start = nullptr;
    RunGroup* prev = nullptr;
    for (RunGroup* g : GroupsOf(pg)) {
        if ((g->flags & kLineTableRow) != 0) {
            if (start != nullptr) {
                Status st = LineLayoutAnalyse(start, prev, left, right, heap, values);
                if (st != kOk) {
                    return st;
                }
            }
            start = nullptr;
            prev = g;
            continue;
        }
        start = start == nullptr ? g : start;
        if ((g->flags & kLineParagraphEnd) != 0) {
            Status st = LineLayoutAnalyse(start, g, left, right, heap, values);
            if (st != kOk) {
                return st;
            }
            start = nullptr;
        }
        prev = g;
    }
    if (start != nullptr) {
        return LineLayoutAnalyse(start, prev, left, right, heap, values);
    }
    return kOk;
}

// Clears the flag on the group and on its first run alike, since both carry the alignment.
void CentringLose(RunGroup* g) {
    g->flags = static_cast<uint16_t>((g->flags & ~kLineCentred) | kLineRagged);
    g->first_run->flags =
        static_cast<uint16_t>((g->first_run->flags & ~kLineCentred) | kLineRagged);
}

// Takes back centring from single lines whose left edge matches other lines, as that points to
// left-aligned text. It works on the whole chain, across paragraph groups.
void CentredLinesCheck(RunGroup* first, const ResultPageValues& v) {
    std::vector<RunGroup*> groups;
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        groups.push_back(g);
    }
    int32_t width = v.text_right - v.text_left;
    for (size_t i = 0; i < groups.size(); ++i) {
        RunGroup* g = groups[i];
        // Only groups that are both centred and the end of a paragraph are examined.
        if ((g->flags & (kLineParagraphEnd | kLineCentred)) != (kLineParagraphEnd | kLineCentred)) {
            continue;
        }
        RunGroup* prev = i > 0 ? groups[i - 1] : nullptr;
        RunGroup* next = i + 1 < groups.size() ? groups[i + 1] : nullptr;
        bool lose = false;
        // A line at least half as wide as the text that starts in its left quarter is easily taken
        // for centred. In a text 1000 wide that means 500 or more, starting less than 250 from the
        // left.
        if (2 * g->rect.Width() >= width && g->rect.left < v.text_left + width / 4) {
            for (size_t j = 0; j < groups.size() && !lose; ++j) {
                if (j == i) {
                    continue;
                }
                bool neighbour = groups[j] == prev || groups[j] == next;
                // For a wide line any other line can decide, with 8 allowed for the direct
                // neighbours and 11 for the rest.
                int32_t limit = neighbour ? kCentredWideNeighbour : kCentredWideOther;
                lose = std::abs(groups[j]->rect.left - g->rect.left) <= limit;
            }
        } else {
            for (RunGroup* o : {prev, next}) {
                if (o == nullptr || (o->flags & kLineCentred) != 0) {
                    continue;
                }
                int32_t vertical =
                    o == prev ? g->rect.top - o->rect.bottom : o->rect.top - g->rect.bottom;
                if (std::abs(o->rect.left - g->rect.left) <= kCentredWideNeighbour &&
                    2 * vertical < g->rect.Height()) {
                    lose = true;
                }
            }
        }
        if (lose) {
            // Applied at once, so for the next line this one already counts as a neighbour that is
            // not centred.
            CentringLose(g);
        }
    }
}

// A left-aligned ordinary line over table rows that start under it joins the table.
void TabsLeftAlignFind(TabCandidate* tabs, RunGroup* first) {
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        bool plain_left = (g->flags & kLineRagged) != 0 &&
                          (g->flags & (kLineTableRow | kLineHanging | kLineFirstIndent)) == 0;
        if (!plain_left) {
            continue;
        }
        RunGroup* row = nullptr;
        bool aligned = true;
        // Looks down for the first table row. Every line on the way, the row included, must start
        // within 8 of this line, or the line stays ordinary text.
        for (RunGroup* h = g->next; h != nullptr && aligned; h = h->next) {
            aligned = std::abs(h->rect.left - g->rect.left) <= kLeftAlignJoin;
            if ((h->flags & kLineTableRow) != 0) {
                row = h;
                break;
            }
        }
        if (row == nullptr || !aligned) {
            continue;
        }
        TabCandidate* tab = nullptr;
        for (TabCandidate* t = tabs; t != nullptr && tab == nullptr; t = t->next) {
            // The line must also stand at an existing left tab, since no new candidate is made
            // here.
            if (t->kind == kTabLeft && std::abs(t->position - g->rect.left) <= kLeftAlignJoin) {
                tab = t;
            }
        }
        if (tab == nullptr) {
            continue;
        }
        g->flags = static_cast<uint16_t>(g->flags & ~kLineRagged);
        // Converts the whole stretch, lines in between and the row itself, to the one tab. The row
        // was found by following next, so the loop is sure to reach it.
        for (RunGroup* h = g;; h = h->next) {
            h->flags |= kLineTableRow;
            h->first_run->flags |= kLineTableRow | kLineAtTab;
            h->first_run->tab = tab;
            h->first_run->tab_index = tab->index;
            if (h == row) {
                break;
            }
        }
    }
}

// The block's flags must equal kREBlockFixedPitch exactly, so any further flag turns the mode off.
// The pointer is tested before it is used, and the margin number test runs last.
bool SingleColumnMode(uint16_t margin, ResultBuildContext* context) {
    return context->values.locate_state == 2 && context->current != nullptr &&
           context->current->flags == kREBlockFixedPitch && margin == 0 &&
           !RightMarginNumbersTest(context);
}

// Columns the later group's runs would break: one of its runs over two
// neighbouring columns, or two of its runs in one column.
bool ColumnsSplitTest(const RunGroup* g, RunColumn* columns) {
    for (const TextRun* run = g->first_run; run != nullptr; run = run->next) {
        for (RunColumn* c = columns; c != nullptr; c = c->next) {
            if (!HOverlap(c->rect, run->rect)) {
                continue;
            }
            // This looks at adjacent list entries and so relies on ColumnInsertByLeft keeping
            // neighbouring columns next to each other.
            if (c->next != nullptr && HOverlap(c->next->rect, run->rect)) {
                return true;
            }
            if (run->next != nullptr && HOverlap(c->rect, run->next->rect)) {
                return true;
            }
        }
    }
    return false;
}

// Derives one tab per finished column and gives it to all the column's runs. An empty list is fine
// and adds nothing.
Status ColumnsClose(RunColumn* columns, TabCandidate** tabs, MemHeapId heap) {
    for (RunColumn* c = columns; c != nullptr; c = c->next) {
        int32_t position = 0;
        uint8_t kind = ColumnAlignment(c, &position);
        Status st = ColumnTabFind(c, kind, position, tabs, heap);
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

}  // namespace

// The output is cleared before the status is checked, so a failed allocation leaves null there.
// The other create functions do the same.
Status ColumnCreate(MemHeapId heap, TextRun* run, RunColumn** out) {
    RunColumn* column = nullptr;
    Status st = ResultAlloc(heap, &column);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    column->rect = run->rect;
    column->first_run = column->last_run = run;
    column->run_count = 1;
    run->column_next = nullptr;
    *out = column;
    return kOk;
}

// The column must already hold a run, which ColumnCreate ensures. A run has a single column_next
// link and so can be in only one column at a time.
void ColumnRunAppend(TextRun* run, RunColumn* column) {
    column->last_run->column_next = run;
    column->last_run = run;
    run->column_next = nullptr;
    ++column->run_count;
    BoxWiden(&column->rect, run->rect);
}

// Equal left edges keep the order of insertion. Appending a run can widen a column later, but does
// not move it in the list.
void ColumnInsertByLeft(RunColumn* column, RunColumn** list) {
    RunColumn** at = list;
    while (*at != nullptr && (*at)->rect.left <= column->rect.left) {
        at = &(*at)->next;
    }
    column->next = *at;
    *at = column;
}

Status BandCreate(MemHeapId heap, RunColumn* column, RunBand** out) {
    RunBand* band = nullptr;
    Status st = ResultAlloc(heap, &band);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    band->top = column->rect.top;
    band->bottom = column->rect.bottom;
    band->first_column = band->last_column = column;
    column->band_next = nullptr;
    *out = band;
    return kOk;
}

// Adds the column to the first band it overlaps vertically, otherwise opens a new band in order of
// top. Bands that come to overlap through such growth are not merged.
Status BandAdd(RunColumn* column, RunBand** bands, MemHeapId heap) {
    for (RunBand* band = *bands; band != nullptr; band = band->next) {
        if (!VOverlap(band->top, band->bottom, column->rect.top, column->rect.bottom)) {
            continue;
        }
        RunColumn** at = &band->first_column;
        while (*at != nullptr && (*at)->rect.left <= column->rect.left) {
            at = &(*at)->band_next;
        }
        column->band_next = *at;
        *at = column;
        // The end pointer changes only when the column lands at the right end of the band.
        if (column->band_next == nullptr) {
            band->last_column = column;
        }
        band->top = std::min(band->top, column->rect.top);
        band->bottom = std::max(band->bottom, column->rect.bottom);
        return kOk;
    }
    RunBand* band = nullptr;
    Status st = BandCreate(heap, column, &band);
    if (st != kOk) {
        return st;
    }
    RunBand** at = bands;
    while (*at != nullptr && (*at)->top <= band->top) {
        at = &(*at)->next;
    }
    band->next = *at;
    *at = band;
    return kOk;
}

Status ParagraphGroupCreate(MemHeapId heap, RunGroup* first, ParagraphGroup** out) {
    ParagraphGroup* pg = nullptr;
    Status st = ResultAlloc(heap, &pg);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    pg->heap = heap;
    pg->first_group = pg->last_group = first;
    *out = pg;
    return kOk;
}

// Walks to the end of the chain, so paragraph groups stay in reading order.
void ParagraphGroupAppend(ParagraphGroup* group, ParagraphGroup** chain) {
    ParagraphGroup** at = chain;
    while (*at != nullptr) {
        at = &(*at)->next;
    }
    group->next = nullptr;
    *at = group;
}

Status TabCandidateCreate(MemHeapId heap, uint8_t kind, int32_t position, TabCandidate** out) {
    TabCandidate* tab = nullptr;
    Status st = ResultAlloc(heap, &tab);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    tab->kind = kind;
    tab->position = Clamp16(position);
    *out = tab;
    return kOk;
}

// Keeps the list ordered by position, with equal positions in order of insertion. TabsIndex relies
// on neighbours in position being neighbours in the list.
void TabCandidateInsert(TabCandidate* candidate, TabCandidate** list) {
    TabCandidate** at = list;
    while (*at != nullptr && (*at)->position <= candidate->position) {
        at = &(*at)->next;
    }
    candidate->next = *at;
    *at = candidate;
}

void TabCandidatesMerge(TabCandidate* list, TabCandidate** into) {
    while (list != nullptr) {
        // The successor is read first because the insertion overwrites the candidate's next. Nodes
        // are moved, not copied, so the source list must not be used afterwards.
        TabCandidate* next = list->next;
        TabCandidateInsert(list, into);
        list = next;
    }
}

Status TabCandidateFind(TabCandidate** list, uint8_t kind, int32_t position, TabCandidate** out,
                        MemHeapId heap) {
    for (TabCandidate* t = *list; t != nullptr; t = t->next) {
        if (t->kind == kind && std::abs(t->position - position) <= kTabMergeDistance) {
            // The candidate moves to the midpoint for every run already pointing to it: 100 and a
            // new 107 give 103. Later matches are measured from there.
            t->position = Clamp16((t->position + position) / 2);
            *out = t;
            return kOk;
        }
    }
    Status st = TabCandidateCreate(heap, kind, position, out);
    if (st == kOk) {
        TabCandidateInsert(*out, list);
    }
    return st;
}

// Counts how often left edges, right edges and centres agree from run to run and picks the kind
// with the best support. The position is the mean of the matching edge. A column without runs
// yields a left tab at 0.
uint8_t ColumnAlignment(const RunColumn* column, int32_t* position) {
    int n = 0;
    int digits = 0;
    int lefts = 0;
    int rights = 0;
    int centres = 0;
    int32_t left_sum = 0;
    int32_t right_sum = 0;
    int32_t ref_left = 0;
    int32_t ref_right = 0;
    int32_t ref_centre = 0;
    int left_streak = 0;
    int right_streak = 0;
    int32_t left_streak_sum = 0;
    int32_t right_streak_sum = 0;
    const TextRun* prev = nullptr;
    for (const TextRun* run = column->first_run; run != nullptr; run = run->column_next) {
        ++n;
        left_sum += run->rect.left;
        right_sum += run->rect.right;
        digits += WordMostlyDigits(run->last_word) ? 1 : 0;
        // This is left + right, twice the true centre, which avoids halving.
        int32_t centre = run->rect.left + run->rect.right;
        if (prev != nullptr) {
            int32_t taller = std::max(prev->rect.Height(), run->rect.Height());
            // A third of the taller run, but at least 8: heights of 30 and 24 allow 10.
            int32_t tol = std::max<int32_t>(taller / 3, kAlignToleranceMin);
            // Compares with the running mean of the current streak, not just the run above. With a
            // tolerance of 10, lefts of 100 and 104 match and move the reference to 102; a
            // following 130 misses and starts a new streak at 130. Right edges work the same way.
            if (std::abs(run->rect.left - ref_left) <= tol) {
                ++lefts;
                left_streak_sum += run->rect.left;
                ref_left = left_streak_sum / ++left_streak;
            } else {
                ref_left = left_streak_sum = run->rect.left;
                left_streak = 1;
            }
            if (std::abs(run->rect.right - ref_right) <= tol) {
                ++rights;
                right_streak_sum += run->rect.right;
                ref_right = right_streak_sum / ++right_streak;
            } else {
                ref_right = right_streak_sum = run->rect.right;
                right_streak = 1;
            }
            // As centre values are doubled, this allows the true centres to differ by three
            // quarters of the tolerance, 7.5 for a tolerance of 10. Centres are compared only with
            // the run directly above.
            if (2 * std::abs(centre - ref_centre) <= 3 * tol) {
                ++centres;
            }
        } else {
            ref_left = left_streak_sum = run->rect.left;
            ref_right = right_streak_sum = run->rect.right;
            left_streak = right_streak = 1;
        }
        ref_centre = centre;
        prev = run;
    }
    int32_t mean_left = n > 0 ? left_sum / n : 0;
    int32_t mean_right = n > 0 ? right_sum / n : 0;
    // Matches are counted between runs, so n runs give at most n - 1. The floor of 2 keeps a
    // column of two from passing the number test below.
    int half = std::max(n / 2, 2);
    // A single number has no neighbour to compare with and is taken as right aligned unless it is
    // very wide.
    if (n == 1 && digits == 1 && column->rect.Width() < kDigitsColumnWidth) {
        *position = mean_right;
        return kTabRight;
    }
    // Columns of numbers prefer the right edge, even if left edges or centres agree more often.
    if (digits >= half && rights >= half) {
        *position = mean_right;
        return kTabRight;
    }
    if (n == 2) {
        const Box& a = column->first_run->rect;
        const Box& b = column->first_run->column_next->rect;
        // With two runs, one that sticks out by more than 50 on both sides is enough for centring,
        // even if the centres are not close.
        bool a_wider = a.left < b.left - kCentreOverhang && a.right > b.right + kCentreOverhang;
        bool b_wider = b.left < a.left - kCentreOverhang && b.right > a.right + kCentreOverhang;
        if (a_wider || b_wider) {
            *position = (mean_left + mean_right) / 2;
            return kTabCentre;
        }
    }
    // Centring needs strictly more matches than either edge and at most one miss among the n - 1
    // comparisons.
    if (centres > lefts && centres > rights && centres >= n - 2) {
        *position = (mean_left + mean_right) / 2;
        return kTabCentre;
    }
    // Right alignment must beat the centres clearly or be nearly complete. With 6 right matches, 4
    // centre matches pass as 24 < 30, but 5 give 30 < 30 and then 6 must be at least n - 2.
    if (rights > lefts && rights > centres && (6 * centres < 5 * rights || rights >= n - 2)) {
        *position = mean_right;
        return kTabRight;
    }
    *position = mean_left;
    return kTabLeft;
}

// Numbers the candidates in list order first, then copies the numbers to the runs. Runs at dropped
// tabs lose their mark.
void TabsIndex(TabCandidate* tabs, RunGroup* first, int32_t block_left) {
    TabCandidate* kept = nullptr;
    uint8_t next_index = 0;
    for (TabCandidate* t = tabs; t != nullptr; t = t->next) {
        if (t->kind == kTabDropped) {
            continue;
        }
        // A tab this close to the block's left edge adds nothing to the normal line start.
        if (t->position - block_left < kTabBlockMargin) {
            t->kind = kTabDropped;
            continue;
        }
        // Neighbours of one kind, compared by the low seven bits, share an index when they are
        // close. Positions 300, 306 and 400 of one kind get 0, 0 and 1.
        if (kept != nullptr && (kept->kind & 0x7F) == (t->kind & 0x7F) &&
            t->position - kept->position <= kTabMergeDistance) {
            t->index = kept->index;
        } else {
            t->index = next_index;
            // The counter stops at 254, so it cannot wrap round to 0; all further tabs share that
            // index.
            next_index =
                next_index < kMaxTabIndex ? static_cast<uint8_t>(next_index + 1) : kMaxTabIndex;
        }
        kept = t;
    }
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            if (run->tab == nullptr) {
                run->tab_index = 0;
            } else if (run->tab->kind != kTabDropped) {
                run->tab_index = run->tab->index;
                run->flags |= kLineAtTab;
            } else {
                run->tab_index = 0;
                run->flags = static_cast<uint16_t>(run->flags & ~kLineAtTab);
            }
            // The leader belongs to the gap before the next run, so it is recorded on that run's
            // tab and not on this one's.
            if (run->tab != nullptr && (run->flags & kLineLeader) != 0 && run->next != nullptr &&
                run->next->tab != nullptr) {
                run->next->tab->kind |= kTabLeaderBit;
            }
        }
    }
    // Comes last because it copies tab->index to the lines it converts.
    TabsLeftAlignFind(tabs, first);
}

// Builds tabs for a block taken as a table throughout: each run joins the first column it overlaps
// or opens a new one. Bands, noise and spacing are not considered.
Status ColumnsStack(MemHeapId heap, RunGroup* first, TabCandidate** tabs, const ResultPageValues&) {
    *tabs = nullptr;
    if (first == nullptr) {
        return kOk;
    }
    RunColumn* columns = nullptr;
    first->first_run->flags |= kLineTableRow;
    RunGroup* prev = nullptr;
    for (RunGroup* g = first; g != nullptr; prev = g, g = g->next) {
        if (g != first) {
            g->first_run->flags |= kLineTableRow;
            // A line that would break the current columns ends the section. The columns are turned
            // into tabs, the line before is marked as a paragraph end, and this line starts an
            // empty set of columns.
            if (ColumnsSplitTest(g, columns)) {
                Status st = ColumnsClose(columns, tabs, heap);
                if (st != kOk) {
                    return st;
                }
                prev->last_run->flags |= kLineParagraphEnd;
                columns = nullptr;
            }
        }
        for (TextRun* run = g->first_run; run != nullptr; run = run->next) {
            RunColumn* into = nullptr;
            for (RunColumn* c = columns; c != nullptr && into == nullptr; c = c->next) {
                into = HOverlap(c->rect, run->rect) ? c : nullptr;
            }
            if (into != nullptr) {
                ColumnRunAppend(run, into);
                continue;
            }
            RunColumn* column = nullptr;
            Status st = ColumnCreate(heap, run, &column);
            if (st != kOk) {
                return st;
            }
            ColumnInsertByLeft(column, &columns);
        }
    }
    Status st = ColumnsClose(columns, tabs, heap);
    if (st == kOk) {
        // The chain is not empty here, so prev holds the last group once the loop ends.
        prev->last_run->flags |= kLineParagraphEnd;
    }
    return st;
}

// Runs each paragraph group through columns, tabs, joining and layout in that order, as each step
// reads marks set by the one before. The first failure stops the loop, and tabs merged up to then
// stay in the output list.
Status GroupsToLines(MemHeapId heap, uint16_t margin, RunGroup* first, TabCandidate** tabs,
                     int32_t block_left, int32_t block_right, ResultBuildContext* context) {
    *tabs = nullptr;
    if (first == nullptr) {
        return kOk;
    }
    const ResultPageValues& values = context->values;
    bool single = SingleColumnMode(margin, context);
    ParagraphGroup* pgs = nullptr;
    Status st = ParagraphGroupsSplit(heap, first, margin, &pgs);
    for (ParagraphGroup* pg = pgs; pg != nullptr && st == kOk; pg = pg->next) {
        RunColumn* columns = nullptr;
        st = ColumnsBuild(heap, pg, &columns);
        if (st == kOk) {
            st = BandsAndTabs(heap, pg, columns, margin, single, values);
        }
        if (st == kOk) {
            RunsJoin(pg);
            st = ParagraphsFind(pg, block_left, block_right, heap, values);
        }
        // In single column mode the tabs were all marked as dropped, so leaving them out for a
        // justified start loses no usable tab. In other cases the nodes change lists, and the old
        // head is cleared so that just one list owns them.
        if (st == kOk && !(single && (pg->first_group->flags & kLineJustified) != 0)) {
            TabCandidatesMerge(pg->tabs, tabs);
            pg->tabs = nullptr;
        }
    }
    if (st == kOk) {
        // Waits for all paragraph groups, because it compares lines across them and needs the
        // alignment flags to be settled.
        CentredLinesCheck(first, values);
    }
    return st;
}

}  // namespace qel
