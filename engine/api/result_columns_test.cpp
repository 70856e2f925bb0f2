// Columns, bands and tab stops: column alignment, tab candidates and their
// indexes, and the rows of a two-column block.
#include "api/result_columns.h"

#include <gtest/gtest.h>

#include "api/result_test_support.h"

namespace qel {
namespace {

using testing::REPageBuilder;

// The fixture turns lines laid out by the page builder into the runs, columns and build context
// the column code takes. The heap and page values come from the base class, so records made by the
// helpers and by the code under test share one heap.
class ResultColumnsTest : public testing::ResultUnitTest {
  protected:
    // The first run creates the column and the rest are appended in the given order, so the vector
    // must hold at least one run. The check is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    RunColumn* ColumnOf(const std::vector<TextRun*>& runs) {
        RunColumn* column = nullptr;
        EXPECT_EQ(ColumnCreate(heap_, runs[0], &column), kOk);
        for (size_t i = 1; i < runs.size(); ++i) {
            ColumnRunAppend(runs[i], column);
        }
        return column;
    }
    // Makes a single run from the first word to the last, whatever gaps lie between them. The line
    // must already have a word, since the walk starts by reading the first one.
    TextRun* RunOf(RELine* line) {
        WordRecord* last = line->first_word;
        while (last->next != nullptr) {
            last = last->next;
        }
        TextRun* run = nullptr;
        EXPECT_EQ(TextRunCreate(heap_, line->first_word, last, &run), kOk);
        return run;
    }
    // Value-initialised, so every field not set here starts as zero or null. The block passed in
    // becomes the current one.
    ResultBuildContext Context(REBlock* block) {
        ResultBuildContext c{};
        c.heap = heap_;
        c.values = values_;
        c.current = block;
        return c;
    }
};

// The figures have 5, 2, 6 and 2 characters at 20 pixels each, so their left edges range from 881
// to 962 while the right edges stay within 2 pixels. Only the right edge is steady enough to carry
// the tab.
TEST_F(ResultColumnsTest, ColumnOfFiguresGetsARightTabAtItsMeanRightEdge) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    std::vector<TextRun*> runs;
    const char* figures[] = {"1,234", "56", "789.00", "12"};
    int16_t top = 100;
    for (const char* f : figures) {
        RELine* line = b.AddLine(block);
        int16_t width = static_cast<int16_t>(20 * std::string(f).size());
        // Tops 100, 150, 200 and 250 give remainders 2, 0, 1 and 2, hence right edges 1002, 1000,
        // 1001 and 1002.
        int16_t right = static_cast<int16_t>(1000 + (top / 50) % 3);  // within a few pixels
        b.AddWord(line,
                  {static_cast<int16_t>(right - width), top, right, static_cast<int16_t>(top + 30)},
                  f);
        runs.push_back(RunOf(line));
        top = static_cast<int16_t>(top + 50);
    }
    int32_t position = 0;
    EXPECT_EQ(ColumnAlignment(ColumnOf(runs), &position), kTabRight);
    int32_t sum = 0;
    for (TextRun* r : runs) {
        sum += r->rect.right;
    }
    // The sum is 4005 and integer division makes it 1001: the mean is truncated, not rounded.
    EXPECT_EQ(position, sum / 4);
}

// Each case keeps one feature steady and spreads the others by 100 pixels or more. In the centred
// case both edges move, but 100 to 400, 150 to 350 and 50 to 450 all have their middle at 250.
TEST_F(ResultColumnsTest, ColumnAlignmentOfWordsLeftRightAndCentred) {
    struct Case {
        const char* name;
        int16_t lefts[3];
        int16_t rights[3];
        uint8_t kind;
    } cases[] = {
        {"left", {100, 101, 100}, {300, 420, 350}, kTabLeft},
        {"right", {100, 220, 160}, {400, 401, 400}, kTabRight},
        {"centred", {100, 150, 50}, {400, 350, 450}, kTabCentre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder b;
        REBlock* block = b.AddBlock();
        std::vector<TextRun*> runs;
        for (int i = 0; i < 3; ++i) {
            RELine* line = b.AddLine(block);
            int16_t top = static_cast<int16_t>(100 + 50 * i);
            b.AddWord(line, {c.lefts[i], top, c.rights[i], static_cast<int16_t>(top + 30)},
                      "words");
            runs.push_back(RunOf(line));
        }
        int32_t position = 0;
        EXPECT_EQ(ColumnAlignment(ColumnOf(runs), &position), c.kind);
    }
}

TEST_F(ResultColumnsTest, TabCandidatesMergeWithinEightPixelsAndStayInOrder) {
    TabCandidate* list = nullptr;
    TabCandidate* a = nullptr;
    TabCandidate* again = nullptr;
    TabCandidate* other = nullptr;
    TabCandidate* before = nullptr;
    ASSERT_EQ(TabCandidateFind(&list, kTabLeft, 500, &a, heap_), kOk);
    // 508 lies exactly 8 pixels from 500, so this pins the limit as inclusive.
    ASSERT_EQ(TabCandidateFind(&list, kTabLeft, 508, &again, heap_), kOk);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->position, 504) << "the mean of the two";
    // Asks for the very position the left candidate has just moved to, so the kind alone must keep
    // the two apart.
    ASSERT_EQ(TabCandidateFind(&list, kTabRight, 504, &other, heap_), kOk);
    EXPECT_NE(other, a) << "another kind is another candidate";
    // Added last but expected first in the list, which shows that insertion goes by position and
    // not by order of arrival.
    ASSERT_EQ(TabCandidateFind(&list, kTabLeft, 200, &before, heap_), kOk);
    std::vector<int16_t> positions;
    for (TabCandidate* t = list; t != nullptr; t = t->next) {
        positions.push_back(t->position);
    }
    EXPECT_EQ(positions, (std::vector<int16_t>{200, 504, 504}));
}

TEST_F(ResultColumnsTest, TabsIndexDropsCandidatesAtTheBlocksLeftAndNumbersTheRest) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    RELine* line = b.AddLine(block);
    b.AddWord(line, {119, 100, 200, 130}, "near");
    b.AddWord(line, {500, 100, 600, 130}, "mid");
    b.AddWord(line, {900, 100, 1000, 130}, "far");
    std::vector<RunGroup*> groups = Groups(block);
    std::vector<TextRun*> runs = Runs(groups[0]);
    ASSERT_EQ(runs.size(), 3u);
    TabCandidate* list = nullptr;
    TabCandidate* tabs[3] = {};
    const int16_t at[3] = {119, 500, 507};
    for (int i = 0; i < 3; ++i) {
        // Created and inserted directly, because TabCandidateFind would merge the candidates at
        // 500 and 507, which have the same kind and are only 7 pixels apart.
        ASSERT_EQ(TabCandidateCreate(heap_, kTabLeft, at[i], &tabs[i]), kOk);
        TabCandidateInsert(tabs[i], &list);
        // A run needs both the pointer to its candidate and the flag; TabsIndex reads the one and
        // may clear the other.
        runs[static_cast<size_t>(i)]->tab = tabs[i];
        runs[static_cast<size_t>(i)]->flags |= kLineAtTab;
    }
    runs[1]->flags |= kLineLeader;  // a leader runs to the third run's tab
    TabsIndex(list, groups[0], 100);
    EXPECT_EQ(tabs[0]->kind, kTabDropped) << "19 pixels from the block's left";
    EXPECT_EQ(runs[0]->flags & kLineAtTab, 0);
    // Zero is also the index of the first real stop, so kLineAtTab, not the index, tells whether a
    // run sits at a tab.
    EXPECT_EQ(runs[0]->tab_index, 0);
    // The dropped candidate uses up no number, so counting starts here.
    EXPECT_EQ(tabs[1]->index, 0);
    EXPECT_EQ(tabs[2]->index, 0) << "within 8 pixels of the one before: one stop";
    EXPECT_EQ(runs[1]->flags & kLineAtTab, kLineAtTab);
    // The leader bit is combined with the kind of the stop where the leader ends, so code that
    // compares kinds has to allow for it.
    EXPECT_EQ(tabs[2]->kind, kTabLeft | kTabLeaderBit);
}

TEST_F(ResultColumnsTest, TwoLinesWithAGapAtOnePlaceBecomeTableRows) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    for (int16_t top : {100, 150}) {
        RELine* line = b.AddLine(block);
        b.AddWord(line, {100, top, 300, static_cast<int16_t>(top + 30)}, "Apples");
        b.AddWord(line, {900, top, 1040, static_cast<int16_t>(top + 30)}, "pears");
    }
    std::vector<RunGroup*> groups = Groups(block);
    ASSERT_EQ(groups.size(), 2u);
    ResultBuildContext context = Context(block);
    TabCandidate* tabs = nullptr;
    ASSERT_EQ(
        GroupsToLines(heap_, 0, groups[0], &tabs, block->rect.left, block->rect.right, &context),
        kOk);
    int candidates = 0;
    for (TabCandidate* t = tabs; t != nullptr; t = t->next) {
        // TabsIndex has not run yet, so the candidate at the block's left edge still counts here;
        // it is dropped further down.
        candidates += t->kind != kTabDropped ? 1 : 0;
    }
    EXPECT_EQ(candidates, 2) << "one for each column";
    for (RunGroup* g : groups) {
        EXPECT_EQ(g->flags & kLineTableRow, kLineTableRow);
        EXPECT_EQ(g->first_run->flags & kLineTableRow, kLineTableRow);
        // The first cell is marked as continued because the row goes on with a second run in the
        // same group.
        EXPECT_EQ(g->first_run->flags & kLineContinued, kLineContinued);
        EXPECT_EQ(Runs(g).size(), 2u);
    }
    // Has to follow GroupsToLines, which builds the candidates and ties the runs to them.
    TabsIndex(tabs, groups[0], block->rect.left);
    EXPECT_EQ(groups[0]->first_run->tab->kind, kTabDropped) << "at the block's left edge";
    // The second column gets index 0, not 1, because the first column's candidate was dropped
    // before numbering.
    EXPECT_EQ(groups[0]->first_run->next->tab_index, 0);
    EXPECT_EQ(groups[0]->first_run->next->flags & kLineAtTab, kLineAtTab);
}

TEST_F(ResultColumnsTest, PlainParagraphGivesOneRunPerLineAndEndsWithItsLast) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    const char* lines[] = {"the first line of a plain paragraph", "goes on here and it has",
                           "some words in it"};
    for (int i = 0; i < 3; ++i) {
        b.AddTextLine(block, 100, static_cast<int16_t>(100 + 50 * i), lines[i]);
    }
    std::vector<RunGroup*> groups = Groups(block);
    ResultBuildContext context = Context(block);
    TabCandidate* tabs = nullptr;
    ASSERT_EQ(
        GroupsToLines(heap_, 0, groups[0], &tabs, block->rect.left, block->rect.right, &context),
        kOk);
    for (RunGroup* g : groups) {
        // The lines share no column gap, so each is joined back into one run and none becomes a
        // table row.
        EXPECT_EQ(Runs(g).size(), 1u);
        EXPECT_EQ(g->flags & kLineTableRow, 0);
    }
    EXPECT_EQ(groups[0]->flags & kLineParagraphEnd, 0);
    EXPECT_EQ(groups[2]->flags & kLineParagraphEnd, kLineParagraphEnd);
    // The paragraph end is set on the group and on its last run alike, and both must agree.
    EXPECT_EQ(groups[2]->last_run->flags & kLineParagraphEnd, kLineParagraphEnd);
}

TEST_F(ResultColumnsTest, WiderGapBelowALineStartsANewParagraphGroup) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    const int16_t tops[] = {100, 140, 240, 280};  // gaps 10, 70, 10
    for (int16_t top : tops) {
        b.AddTextLine(block, 100, top, "words of a plain line of text");
    }
    std::vector<RunGroup*> groups = Groups(block);
    ResultBuildContext context = Context(block);
    TabCandidate* tabs = nullptr;
    ASSERT_EQ(
        GroupsToLines(heap_, 0, groups[0], &tabs, block->rect.left, block->rect.right, &context),
        kOk);
    // The gap grows by 60, from 10 to 70, while two thirds of a 30 pixel line is 20. The mark goes
    // on the line above the wide gap, the last of its paragraph.
    EXPECT_EQ(groups[1]->flags & kLineParagraphEnd, kLineParagraphEnd)
        << "the gap below is more than two thirds of a line wider than the one above";
    EXPECT_EQ(groups[3]->flags & kLineParagraphEnd, kLineParagraphEnd);
}

// On this path the runs are split where a word carries the new-column flag, not by measuring gaps,
// and ColumnsStack takes the page values directly instead of a build context.
TEST_F(ResultColumnsTest, BlockBesideAPictureStacksItsPiecesIntoColumns) {
    REPageBuilder b;
    REBlock* block = b.AddBlock(kREBlockPicture);
    testing::WordOptions column;
    column.flags = kWordNewColumn;
    for (int16_t top : {100, 150, 200}) {
        RELine* line = b.AddLine(block);
        b.AddWord(line, {100, top, 300, static_cast<int16_t>(top + 30)}, "Name");
        b.AddWord(line, {700, top, 900, static_cast<int16_t>(top + 30)}, "Value", column);
    }
    RunGroup* first = nullptr;
    ASSERT_EQ(RunsFromBlockByFlag(heap_, block, &first), kOk);
    TabCandidate* tabs = nullptr;
    ASSERT_EQ(ColumnsStack(heap_, first, &tabs, values_), kOk);
    int candidates = 0;
    for (TabCandidate* t = tabs; t != nullptr; t = t->next) {
        ++candidates;
    }
    EXPECT_EQ(candidates, 2);
    int rows = 0;
    RunGroup* last = nullptr;
    for (RunGroup* g = first; g != nullptr; g = g->next) {
        ++rows;
        std::vector<TextRun*> runs = Runs(g);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0]->flags & (kLineTableRow | kLineContinued),
                  kLineTableRow | kLineContinued);
        EXPECT_NE(runs[1]->tab, nullptr);
        // Both edges of this column agree in all three rows, so left, right and centre would fit
        // equally well; position 700 shows that the left edge wins such a tie.
        EXPECT_EQ(runs[1]->tab->position, 700);
        last = g;
    }
    EXPECT_EQ(rows, 3);
    // Only the last row is expected to close the paragraph; the first row must leave it open.
    EXPECT_EQ(last->last_run->flags & kLineParagraphEnd, kLineParagraphEnd);
    EXPECT_EQ(first->last_run->flags & kLineParagraphEnd, 0);
}

}  // namespace
}  // namespace qel
