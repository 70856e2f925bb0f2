/*
 * Drives a line text through insertions, deletions, suspects, format fields and failing
 * allocations, and compares the whole outcome after the edits. The fixture builds a heap, a style
 * table and a text for each test, and its helpers turn the run list and suspect positions into
 * values that compare in one step. Edits go through a selection set first, because insertion and
 * deletion work on the caret and selection stored in the text.
 */
#include "api/line_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/page_store_status.h"
#include "foundation/test_memory.h"

namespace qel {
namespace {

// The three styles differ in font and size, so they get separate table entries, numbered in the
// order a test first uses them.
class LineTextTest : public testing::MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 16384, 8192, &heap_), kOk);
        ASSERT_EQ(LineStyleTableCreate(heap_, 10, &styles_), kOk);
        ASSERT_EQ(LineTextCreate(heap_, styles_, &text_), kOk);
    }
    // Releases in reverse order of creation; the heap goes last because the text and the table are
    // freed back into it.
    void TearDown() override {
        LineTextDestroy(text_);
        LineStyleTableDestroy(styles_, heap_);
        MemHeapDestroy(heap_);
        MemoryTest::TearDown();
    }
    // Reads up to the terminator, so comparing its size with length also checks that the
    // terminator is in the right place. A std::string must not be built from null, hence the test
    // for a missing buffer.
    std::string Text() const { return text_->buffer == nullptr ? "" : text_->buffer; }
    // "length:style" of every run.
    std::string Runs() const {
        std::string out;
        for (uint16_t i = 0; i < LineTextRunCountGet(text_); ++i) {
            out += (i ? " " : "") + std::to_string(LineTextRunLengthGet(text_, i)) + ":" +
                   std::to_string(LineTextRunStyleIndexGet(text_, i));
        }
        return out;
    }
    std::vector<uint16_t> SuspectPositions() const {
        std::vector<uint16_t> out;
        for (uint16_t i = 0; i < LineTextSuspectCountGet(text_); ++i) {
            LineSuspect* s = nullptr;
            EXPECT_TRUE(LineTextSuspectGet(text_, i, &s));
            out.push_back(s->position);
        }
        return out;
    }
    // Sets an empty selection at the position, so nothing is deleted before the insertion. A
    // failed ASSERT leaves this helper but not the calling test.
    void InsertAt(uint16_t at, const char* s, const LineStyle* style) {
        LineTextSelectionSet(text_, at, at, at);
        ASSERT_EQ(LineTextInsert(text_, s, style), kOk);
    }
    void Delete(uint16_t start, uint16_t end) {
        LineTextSelectionSet(text_, start, end, start);
        ASSERT_EQ(LineTextSelectionDelete(text_), kOk);
    }

    MemHeapId heap_ = 0;
    ArrayList* styles_ = nullptr;
    LineText* text_ = nullptr;
    LineStyle a_{1, 0, 10, 0};
    LineStyle b_{2, 1, 12, 0};
    LineStyle c_{3, 0, 9, 0};
};

// The steps give capacities of 28 for 3 characters, 1001 for 1000, where the spare no longer fits,
// and 1024 for 1023. One more character would need 1025 bytes, so it is refused and the text is
// unchanged.
TEST_F(LineTextTest, CapacityGrowsBySpareBytesUpToTheLimit) {
    std::string chunk(1000, 'x');
    ASSERT_EQ(LineTextInsert(text_, "abc", &a_), kOk);
    EXPECT_EQ(text_->capacity, 3 + kLineTextGrowSpare);
    Delete(0, 3);
    ASSERT_EQ(LineTextInsert(text_, chunk.c_str(), &a_), kOk);
    ASSERT_EQ(LineTextInsert(text_, std::string(23, 'y').c_str(), &a_), kOk);
    EXPECT_EQ(text_->length, 1023);
    EXPECT_EQ(text_->capacity, 1024);
    EXPECT_EQ(LineTextInsert(text_, "z", &a_), kLineTextTooLong);
    EXPECT_EQ(text_->length, 1023);
    EXPECT_EQ(Text().back(), 'y');
}

TEST_F(LineTextTest, RunsFollowInsertions) {
    InsertAt(0, "aaaa", &a_);
    InsertAt(4, "bbb", &a_);
    EXPECT_EQ(Runs(), "4:0 3:0") << "inserting at the end appends a run even with the same style";
    InsertAt(0, "aa", &a_);
    EXPECT_EQ(Runs(), "6:0 3:0") << "at position 0 with the first run's style it grows";
    // The run of 6 is cut at offset 2, leaving 2 and 4 around the new run.
    InsertAt(2, "BB", &b_);
    EXPECT_EQ(Runs(), "2:0 2:1 4:0 3:0") << "inside a run of another style it splits";
    InsertAt(0, "C", &c_);
    EXPECT_EQ(Runs(), "1:2 2:0 2:1 4:0 3:0");
    EXPECT_EQ(Text(), "CaaBBaaaabbb");
    InsertAt(3, "x", nullptr);
    EXPECT_EQ(Runs(), "1:2 3:0 2:1 4:0 3:0")
        << "without a style at a boundary: the run ending there";
    InsertAt(5, "y", nullptr);
    EXPECT_EQ(Runs(), "1:2 3:0 3:1 4:0 3:0") << "without a style inside a run: that run";
    // Five styled insertions use three different styles, so reuse by value is checked here as
    // well.
    EXPECT_EQ(ListCount(styles_), 3);
}

// The first insertion stores size 3 as 5, and the second looks for 3 again, finds nothing and
// appends a second entry.
TEST_F(LineTextTest, SmallPointSizesAreRaisedAndAddedEachTime) {
    LineStyle tiny{4, 0, 3, 0};
    InsertAt(0, "a", &tiny);
    InsertAt(1, "b", &tiny);
    EXPECT_EQ(ListCount(styles_), 2);
    EXPECT_EQ(LineTextRunStyleGet(text_, 0)->point_size, kLineStyleMinPoints);
}

// One deletion from the common start text, with the expected characters and the expected runs in
// the notation of Runs().
struct DeleteCase {
    const char* name;
    uint16_t start;
    uint16_t end;
    const char* text;
    const char* runs;
};

class LineTextDeleteTest : public LineTextTest, public ::testing::WithParamInterface<DeleteCase> {};

// Runs of lengths 2, 3 and 4 with three styles: "aabbbcccc".
TEST_P(LineTextDeleteTest, RunsLoseTheRange) {
    const DeleteCase& c = GetParam();
    InsertAt(0, "aa", &a_);
    InsertAt(2, "bbb", &b_);
    InsertAt(5, "cccc", &c_);
    Delete(c.start, c.end);
    EXPECT_EQ(Text(), c.text);
    EXPECT_EQ(Runs(), c.runs);
    // The caret lands on the lower end, also when the selection was given backwards.
    EXPECT_EQ(text_->caret, std::min(c.start, c.end));
}

// The cases cover the branches of RunsRangeRemove. Where the range ends exactly with a run that
// has become the first, that run stays with length 0: removing 0 to 5 drops the run of 2 and
// empties the run of 3, giving 0:1 4:2.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LineTextDeleteTest,
    ::testing::Values(DeleteCase{"first_run_exactly", 0, 2, "bbbcccc", "0:0 3:1 4:2"},
                      DeleteCase{"first_two_runs", 0, 5, "cccc", "0:1 4:2"},
                      DeleteCase{"middle_run_whole", 2, 5, "aacccc", "2:0 4:2"},
                      DeleteCase{"inside_one_run", 5, 7, "aabbbcc", "2:0 3:1 2:2"},
                      DeleteCase{"across_runs", 1, 6, "accc", "1:0 3:2"},
                      DeleteCase{"reversed_selection", 5, 2, "aacccc", "2:0 4:2"},
                      DeleteCase{"to_the_end", 4, 9, "aabb", "2:0 2:1"},
                      DeleteCase{"start_at_length", 9, 9, "aabbbcccc", "2:0 3:1 4:2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineTextTest, SuspectsKeepPositionOrderAndFollowEdits) {
    InsertAt(0, "0123456789", &a_);
    int16_t r[4] = {1, 2, 3, 4};
    ASSERT_EQ(LineSuspectAdd(text_, 9, 10, r, 0), kOk);
    ASSERT_EQ(LineSuspectAdd(text_, 2, 20, r, 0), kOk);
    ASSERT_EQ(LineSuspectAdd(text_, 5, 30, r, 0), kOk);
    ASSERT_EQ(LineSuspectAdd(text_, 5, 40, r, 0), kOk);
    LineSuspect* s = nullptr;
    ASSERT_TRUE(LineTextSuspectGet(text_, 1, &s));
    EXPECT_EQ(s->confidence, 40) << "a new suspect goes before one at the same position";
    // Positions are 2, 5, 5, 9 before this. Both fives fall in the range and 9 moves down by 3 to
    // 6.
    Delete(3, 6);
    EXPECT_EQ(SuspectPositions(), (std::vector<uint16_t>{2, 6}));
    // The suspect at 2 sits exactly at the insertion point and still moves, to 4.
    InsertAt(2, "xy", &a_);
    EXPECT_EQ(SuspectPositions(), (std::vector<uint16_t>{4, 8}));
    EXPECT_FALSE(LineTextSuspectGet(text_, 2, &s));
}

// The buffer has 225 bytes after the insertion; with 10 characters left that is well over the
// shrink limit of 60, so it is replaced by one of 35.
TEST_F(LineTextTest, LargeDeletionShrinksTheBuffer) {
    InsertAt(0, std::string(200, 'q').c_str(), &a_);
    Delete(10, 200);
    EXPECT_EQ(text_->length, 10);
    EXPECT_EQ(text_->capacity, 10 + kLineTextGrowSpare);
    EXPECT_EQ(Text(), std::string(10, 'q'));
}

TEST_F(LineTextTest, FormatFieldsAreSetIndependently) {
    LineTextFormatSet(text_, kLineTextFormatLow, 0x20);
    LineTextFormatSet(text_, kLineTextFormatHigh, 0xC0);
    EXPECT_EQ(LineTextFormatGet(text_, kLineTextFormatLow), 0x20);
    // Format is 0xE0 before this call and 0xD0 after it, so the high field keeps its bits.
    LineTextFormatSet(text_, kLineTextFormatLow, 0x10);
    EXPECT_EQ(LineTextFormatGet(text_, kLineTextFormatLow), 0x10);
    EXPECT_EQ(LineTextFormatGet(text_, kLineTextFormatHigh), 0xC0);
}

// The same text goes through the rounds, growing when an insertion gets through; at most 283
// characters result, so the length limit does not interfere.
TEST_F(LineTextTest, AllocationFailuresLeaveTheTextUsable) {
    InsertAt(0, "abc", &a_);
    for (uint32_t n = 1; n < 8; ++n) {
        MemFailAfterSet(n);
        LineTextSelectionSet(text_, 1, 1, 1);
        Status st = LineTextInsert(text_, std::string(40, 'x').c_str(), &b_);
        // Reset before the checks, so that they do not run with the failure setting in place.
        MemFailAfterSet(0);
        EXPECT_TRUE(st == kOk || st == kMemOutOfMemory) << n;
        uint32_t sum = 0;
        for (uint16_t i = 0; i < LineTextRunCountGet(text_); ++i) {
            sum += LineTextRunLengthGet(text_, i);
        }
        // Not an equality, because the characters are stored before the run records are allocated,
        // and a failure there leaves the runs covering fewer characters than the text has.
        EXPECT_LE(sum, text_->length) << n;
        EXPECT_EQ(Text().size(), text_->length) << n;
    }
}

}  // namespace
}  // namespace qel
