// The general path of line segmentation on hand-made geometry: the row walk
// over open components, located lines drawn in code (two printed lines in
// one located line, rules, underlines, a part whose scratch memory runs
// out) and the joining of the parts' line records.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "analysis/segment_general.h"
#include "analysis/segment_lines.h"
#include "analysis/segment_test_support.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using Box = testing::TestRect;

// --- the row walk ----------------------------------------------------------------

class RowWalkTest : public testing::LayoutTest {
  protected:
    // The base fixture comes up first, then the scratch mark, then the scan, because
    // LineScanPartStart is handed the mark. min_h is set before the part starts, so the part
    // begins with it in place.
    void SetUp() override {
        testing::LayoutTest::SetUp();
        ASSERT_EQ(ScratchMark(&jump_, &mark_), kOk);
        scan_.min_h = 10;
        LineScanPartStart(&scan_, mark_, 0, 1600, 0);
    }
    // Undoes SetUp in reverse: the mark goes back before the base fixture is torn down.
    void TearDown() override {
        ScratchRelease(mark_);
        testing::LayoutTest::TearDown();
    }
    // Walks the rows (each a list of runs) and one row more; answers the
    // boxes of the closed components, the order of each row's closing kept.
    std::vector<Box> Walk(const std::vector<std::vector<std::pair<int, int>>>& rows) {
        std::vector<Box> out;
        std::vector<uint16_t> runs;
        // Flattens one row into the layout OpenComponentsAdvance reads: start and end per run,
        // then one terminator pair 20 pixels past the scan's right edge. The row {10, 14} becomes
        // four numbers, but n is passed as 1, since the terminator is not counted.
        auto advance = [&](const std::vector<std::pair<int, int>>& row, int y) {
            runs.clear();
            for (const auto& r : row) {
                runs.push_back(static_cast<uint16_t>(r.first));
                runs.push_back(static_cast<uint16_t>(r.second));
            }
            runs.push_back(static_cast<uint16_t>(scan_.right_px + 20));
            runs.push_back(static_cast<uint16_t>(scan_.right_px + 20));
            // runs.data() is taken after the last push_back, because growing the vector may move
            // its storage.
            for (RowComponent* c = OpenComponentsAdvance(&scan_, runs.data(),
                                                         static_cast<int32_t>(row.size()), y);
                 c != nullptr; c = c->next) {
                out.push_back({c->left, c->top, c->right, c->bottom});
                // A component closes on a row in which it has no run, so its span must be empty by
                // the time it is handed back.
                EXPECT_EQ(c->span_start, 0);
                EXPECT_EQ(c->span_end, 0);
            }
        };
        for (size_t y = 0; y < rows.size(); ++y) {
            advance(rows[y], static_cast<int>(y));
        }
        // The empty row closes whatever the last row left open. A bar in rows 0 to 9 is handed
        // back at y = 10, with the exclusive bottom 10.
        advance({}, static_cast<int>(rows.size()));
        return out;
    }
    // A member rather than a local of SetUp, because ScratchMark is given its address and the mark
    // stays in use until TearDown.
    ScratchJump jump_{kSegTooLarge};
    ScratchFrame* mark_ = nullptr;
    LineScan scan_{};
};

// The table pins down what counts as contact and what is dropped. Run ends are exclusive, so {10,
// 12} above {12, 14} touch at a corner and make one component, while {13, 15} leaves a free column
// and makes two. The last three cases frame the rule filter: 1200 x 3 goes, 1200 x 100 stays, and
// so does 1000 x 3, so neither width nor flatness alone is enough.
TEST_F(RowWalkTest, ComponentsFollowTheirLastRowSpans) {
    using Row = std::vector<std::pair<int, int>>;
    auto repeat = [](const Row& row, int n) { return std::vector<Row>(static_cast<size_t>(n), row); };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<Box> closed;  // rightmost first within a row
    };
    std::vector<Case> cases = {
        {"a bar", repeat({{10, 14}}, 10), {{10, 0, 14, 10}}},
        {"two bars close right to left", repeat({{10, 14}, {30, 34}}, 5),
         {{30, 0, 34, 5}, {10, 0, 14, 5}}},
        {"a U is one component", {{{10, 12}, {20, 22}}, {{10, 12}, {20, 22}}, {{10, 22}}},
         {{10, 0, 22, 3}}},
        {"an upside-down U too", {{{10, 22}}, {{10, 12}, {20, 22}}, {{10, 12}, {20, 22}}},
         {{10, 0, 22, 3}}},
        {"a diagonal stroke touching corners", {{{10, 12}}, {{12, 14}}, {{14, 16}}}, {{10, 0, 16, 3}}},
        {"a pixel apart", {{{10, 12}}, {{13, 15}}}, {{10, 0, 12, 1}, {13, 1, 15, 2}}},
        {"a piece between two stems stays apart",
         {{{10, 12}, {20, 22}}, {{10, 12}, {20, 22}}, {{14, 18}}},
         {{20, 0, 22, 2}, {10, 0, 12, 2}, {14, 2, 18, 3}}},
        {"a flat rule is dropped", repeat({{100, 1300}}, 3), {}},
        {"a tall wide block stays", repeat({{100, 1300}}, 100), {{100, 0, 1300, 100}}},
        {"a 1000-pixel stretch stays", repeat({{100, 1100}}, 3), {{100, 0, 1100, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts the part afresh on the same mark, so a component left open by a failed
        // case cannot leak into the next.
        LineScanPartStart(&scan_, mark_, 0, 1600, 0);
        EXPECT_EQ(Walk(c.rows), c.closed);
        // With nothing open, the list head links straight to the sentinel.
        EXPECT_EQ(scan_.open_head->next, scan_.sentinel) << "nothing stays open";
    }
}

// --- located lines drawn in code ------------------------------------------------------

// A located line: each part a list of pixel boxes (its blobs).
class DrawnLine {
  public:
    // Builds the blob, part and line tree from pixel boxes. Boxes have exclusive ends, while blobs
    // are inclusive and count columns in bytes: {20, 10, 1220, 13} becomes left 2, top 10, right
    // 1219 / 8 = 152, bottom 12. Each part needs at least one box and the line at least one part,
    // since the first and last children are taken without a check.
    explicit DrawnLine(const std::vector<std::vector<Box>>& parts) {
        for (const auto& boxes : parts) {
            size_t first = blobs_.size();
            for (const Box& b : boxes) {
                blobs_.push_back(Blob{static_cast<int16_t>(b.left / 8), static_cast<int16_t>(b.top),
                                      static_cast<int16_t>((b.right - 1) / 8),
                                      static_cast<int16_t>(b.bottom - 1), nullptr, 0});
            }
            // Sorts this part's blobs alone, and before they are linked: sorting moves the values,
            // so links set earlier would end up naming the wrong blobs. Blobs that start in the
            // same byte column may come out in either order.
            std::sort(blobs_.begin() + static_cast<long>(first), blobs_.end(),
                      [](const Blob& a, const Blob& b) { return a.left < b.left; });
            // The box starts inside out, so the first blob sets all four sides through min and
            // max.
            LayoutNode part{32767, 32767, -1, -1, nullptr, nullptr, 0, nullptr, nullptr};
            for (size_t i = first; i < blobs_.size(); ++i) {
                if (i + 1 < blobs_.size()) {
                    blobs_[i].next = &blobs_[i + 1];
                }
                part.left = std::min(part.left, blobs_[i].left);
                part.top = std::min(part.top, blobs_[i].top);
                part.right = std::max(part.right, blobs_[i].right);
                part.bottom = std::max(part.bottom, blobs_[i].bottom);
            }
            blobs_.back().next = nullptr;
            part.first_child = &blobs_[first];
            part.last_child = &blobs_.back();
            parts_.push_back(part);
        }
        line_ = LayoutNode{32767, 32767, -1, -1, nullptr, nullptr, 0, nullptr, nullptr};
        // Parts are linked in a loop of their own, after the last of them has been added, and keep
        // the order in which the caller listed them.
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (i + 1 < parts_.size()) {
                parts_[i].next = &parts_[i + 1];
            }
            line_.left = std::min(line_.left, parts_[i].left);
            line_.top = std::min(line_.top, parts_[i].top);
            line_.right = std::max(line_.right, parts_[i].right);
            line_.bottom = std::max(line_.bottom, parts_[i].bottom);
        }
        line_.first_child = &parts_.front();
        line_.last_child = &parts_.back();
    }
    // The pointer leads into this object, as do the child links behind it, so the DrawnLine must
    // outlive the segmentation call.
    const LayoutNode* line() const { return &line_; }

  private:
    // Deques, because push_back on a deque leaves existing elements where they are. The child
    // pointers of earlier parts stay valid while later parts are added; a vector could move the
    // blobs under them.
    std::deque<Blob> blobs_;
    std::deque<LayoutNode> parts_;
    LayoutNode line_{};
};

// Equal boxes in a row, with step - width free columns between neighbours: left 100, step 30 and
// width 16 give 100-116, 130-146 and so on, 14 columns apart.
std::vector<Box> Letters(int left, int count, int step, int width, int top, int bottom) {
    std::vector<Box> out;
    for (int k = 0; k < count; ++k) {
        out.push_back({left + k * step, top, left + k * step + width, bottom});
    }
    return out;
}

void Draw(testing::Page& p, const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
        testing::FillRect(p, b.left, b.top, b.right, b.bottom);
    }
}

class GeneralPathTest : public testing::SegmentStageTest {
  protected:
    // Turns the records into plain boxes for comparison and checks the structure on the way: the
    // back links, the glyph count against the glyphs walked, and the work fields, which must not
    // leave the general path with joining geometry in them.
    std::vector<std::vector<Box>> Records(const WordRecord* r) {
        std::vector<std::vector<Box>> out;
        for (; r != nullptr; r = r->next) {
            std::vector<Box> glyphs;
            const GlyphRecord* prev = nullptr;
            for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                glyphs.push_back({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
                EXPECT_EQ(g->prev, prev) << "previous links name the glyph before";
                prev = g;
            }
            EXPECT_EQ(r->glyph_count, glyphs.size());
            EXPECT_EQ(r->font_id, 0) << "work fields are cleared";
            EXPECT_EQ(r->flags, 0);
            EXPECT_EQ(r->join_field, 0);
            out.push_back(glyphs);
        }
        return out;
    }
};

// Both rows of letters go into one part, where sorting by left edge interleaves their blobs. The
// split can therefore come only from the geometry: rows 20 to 50 and 80 to 110 with 30 empty rows
// between.
TEST_F(GeneralPathTest, TwoPrintedLinesInOneLocatedLine) {
    testing::Page p = testing::BlankPage(800, 200);
    std::vector<Box> upper = Letters(100, 10, 30, 16, 20, 50);
    std::vector<Box> lower = Letters(100, 10, 30, 16, 80, 110);
    Draw(p, upper);
    Draw(p, lower);
    Start(p);
    std::vector<Box> all = upper;
    all.insert(all.end(), lower.begin(), lower.end());
    DrawnLine line({all});
    // Taken before the call, since the path masks ink in the image while it works and has to
    // restore it.
    uint64_t before = testing::ImageChecksum(image_);
    WordRecord* out = nullptr;
    ASSERT_EQ(LineSegmentGeneral(line.line(), &out), kOk);
    auto records = Records(out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], upper) << "the upper line first";
    EXPECT_EQ(records[1], lower);
    EXPECT_EQ(testing::ImageChecksum(image_), before) << "masked ink is back";
}

// A descender of the upper line runs into a letter of the lower line: the
// cut between the lines gives the upper line the rows above the lower
// line's tops.
TEST_F(GeneralPathTest, TouchingDescenderIsCutAtTheLowerLine) {
    testing::Page p = testing::BlankPage(600, 160);
    std::vector<Box> upper = Letters(100, 9, 30, 16, 20, 50);
    std::vector<Box> lower = Letters(100, 9, 30, 16, 80, 110);
    Draw(p, upper);
    Draw(p, lower);
    // The letter at index 4 starts at 100 + 4 * 30 = 220 in both lines. The stem spans rows 50 to
    // 85 and so reaches 5 rows into the lower letter, which makes upper letter, stem, lower letter
    // and tail one connected shape from row 20 to 125.
    Draw(p, {{220, 50, 224, 85}, {232, 110, 236, 125}});  // the p's stem, the g's tail
    Start(p);
    std::vector<Box> all = upper;
    all.insert(all.end(), lower.begin(), lower.end());
    // Stem and tail are listed as blobs too, so that the part's box reaches down to the tail's
    // last row, 124, and not just to the letters' last row, 109.
    all.push_back({220, 50, 224, 85});
    all.push_back({232, 110, 236, 125});
    DrawnLine line({all});
    WordRecord* out = nullptr;
    ASSERT_EQ(LineSegmentGeneral(line.line(), &out), kOk);
    auto records = Records(out);
    ASSERT_EQ(records.size(), 2u);
    // The ink holds 17 connected shapes, yet each line must have nine glyphs: the shared shape is
    // cut in two at row 80, giving 20-80 above and 80-125 below.
    ASSERT_EQ(records[0].size(), 9u);
    ASSERT_EQ(records[1].size(), 9u);
    EXPECT_EQ(records[0][4].top, 20);
    EXPECT_EQ(records[0][4].bottom, 80) << "the p keeps its stem down to the lower line";
    EXPECT_EQ(records[1][4].top, 80);
    EXPECT_EQ(records[1][4].bottom, 125);
}

// The second part sits one row lower and 94 columns to the right of the first (206 to 300). The
// parts are scanned apart, so getting a single record depends on the joining step accepting both
// offsets.
TEST_F(GeneralPathTest, RecordsOfOnePrintedLineJoinAcrossParts) {
    testing::Page p = testing::BlankPage(800, 100);
    std::vector<Box> a = Letters(100, 4, 30, 16, 20, 50);
    std::vector<Box> b = Letters(300, 4, 30, 16, 21, 51);
    Draw(p, a);
    Draw(p, b);
    Start(p);
    DrawnLine line({a, b});
    WordRecord* out = nullptr;
    ASSERT_EQ(LineSegmentGeneral(line.line(), &out), kOk);
    auto records = Records(out);
    ASSERT_EQ(records.size(), 1u);
    std::vector<Box> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(records[0], both);
}

TEST_F(GeneralPathTest, RulesAndUnderlinesAlone) {
    struct Case {
        const char* name;
        std::vector<Box> ink;
        Status status;
        int glyphs;
    };
    const Case cases[] = {
        {"an underline 1,200 pixels wide", {{20, 10, 1220, 13}}, kSegNothingLeft, 0},
        {"a vertical rule alone", {{290, 0, 293, 80}}, kSegNothingLeft, 0},
        {"a rule crossing the line", {{100, 25, 116, 55}, {130, 25, 146, 55}, {160, 25, 176, 55},
                                      {290, 0, 293, 80}}, kOk, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stage per case. TearDown comes first because the framework has already run
        // SetUp, and the last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        testing::Page p = testing::BlankPage(1300, 100);
        Draw(p, c.ink);
        Start(p);
        DrawnLine line({c.ink});
        WordRecord* out = nullptr;
        EXPECT_EQ(LineSegmentGeneral(line.line(), &out), c.status);
        int glyphs = 0;
        // Where nothing is left, out is expected to be null, so the loop does not run and the
        // count stays at 0.
        for (const WordRecord* r = out; r != nullptr; r = r->next) {
            for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                ++glyphs;
                // The letters are 16 pixels wide and the vertical rule 3, so a width above 4 tells
                // them apart.
                EXPECT_GT(RectWidth(g->rect), 4) << "no rule piece is left";
            }
        }
        EXPECT_EQ(glyphs, c.glyphs);
    }
}

// The second part reaches from column 600 to 4816, far wider than the first. With the limit at 0
// both parts give glyphs, 5 + 2 = 7. With 5120 the wide part fails and the 5 narrow letters
// remain, and the status is still kOk: one failing part does not fail the line.
TEST_F(GeneralPathTest, APartWithoutScratchMemoryIsSkipped) {
    testing::Page p = testing::BlankPage(5000, 60);
    std::vector<Box> narrow = Letters(100, 5, 30, 16, 15, 45);
    std::vector<Box> wide = {{600, 15, 616, 45}, {4800, 15, 4816, 45}};
    Draw(p, narrow);
    Draw(p, wide);
    for (uint32_t limit : {0u, 5120u}) {
        SCOPED_TRACE(limit);
        TearDown();
        SetUp();
        Start(p);
        DrawnLine line({narrow, wide});
        // The wide part's run array needs a chunk larger than the limit.
        ScratchChunkLimitSet(limit);
        WordRecord* out = nullptr;
        Status st = LineSegmentGeneral(line.line(), &out);
        // Reset before the first assertion, because a failing ASSERT leaves the test at once and
        // would otherwise carry the limit into later tests.
        ScratchChunkLimitSet(0);
        ASSERT_EQ(st, kOk);
        auto records = Records(out);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].size(), limit == 0 ? 7u : 5u);
        EXPECT_EQ(ScratchCurrentChunk(), nullptr);
    }
}

// Every memory request of the general path fails once in turn: the line
// answers 0, nothing (every part skipped) or a memory code; the image is
// as it was and no scratch chunk is left.
TEST_F(GeneralPathTest, AllocationFailureSweep) {
    testing::Page p = testing::BlankPage(600, 160);
    std::vector<Box> all = Letters(100, 9, 30, 16, 20, 50);
    std::vector<Box> lower = Letters(100, 9, 30, 16, 80, 110);
    all.insert(all.end(), lower.begin(), lower.end());
    all.push_back({220, 50, 224, 85});
    Draw(p, all);
    int failures = 0;
    // n grows until a run makes fewer than n requests. The injected failure was not reached in
    // that run, so every earlier request has had its turn and the loop ends; 2000 is only a
    // backstop.
    for (uint32_t n = 1; n < 2000; ++n) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        Start(p);
        DrawnLine line({all});
        uint64_t before = testing::ImageChecksum(image_);
        // Armed after the page, stage and line are built, so that the failure is aimed at the
        // segmentation call and not at the setup.
        MemFailAfterSet(n);
        WordRecord* out = nullptr;
        Status st = LineSegmentGeneral(line.line(), &out);
        // Read before the injection is switched off, while the count still belongs to this run.
        bool reached = MemRequestCountGet() >= n;
        MemFailAfterSet(0);
        EXPECT_TRUE(st == kOk || st == kSegNothingLeft || st == kMemOutOfMemory || st == kHeapNoDescriptor)
            << st;
        // Records come out exactly when the status is kOk: no partial list with an error, and no
        // success without records.
        EXPECT_EQ(st == kOk, out != nullptr);
        EXPECT_EQ(testing::ImageChecksum(image_), before);
        EXPECT_EQ(ScratchCurrentChunk(), nullptr);
        failures += st != kOk ? 1 : 0;
        if (!reached) {
            break;
        }
    }
    // Guards the sweep itself: if no run had failed, the injection would not have touched the path
    // and the checks above would prove nothing.
    EXPECT_GT(failures, 0);
}

// Two records lie one above the other, rows 10-40 and 40-70, each with a 20-pixel letter and a
// 4-pixel piece near column 100. Pieces shifted by one pixel either way count as one rule and both
// leave, so 2 glyphs stay. At a shift of 2 they are taken as separate and all 4 stay.
TEST_F(GeneralPathTest, ThinRulePiecesInNeighbouringRecordsLeave) {
    struct Case {
        int dx;
        int left;  // glyphs left in the two records
    };
    const Case cases[] = {{1, 2}, {-1, 2}, {2, 4}, {5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        TearDown();
        SetUp();
        Start(testing::BlankPage(400, 100));
        Status st = kOk;
        auto glyph = [&](int left, int top, int right, int bottom) {
            auto* g = SegRecordNew<GlyphRecord>(&st);
            g->rect = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                       static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
            // Set before the allocation, because GlyphBitmapBytes works out the size from the
            // glyph itself.
            g->bytes_per_row = BytesPerRow(left, right);
            g->bitmap = SegBitmapAlloc(GlyphBitmapBytes(g), &st);
            return g;
        };
        WordRecord* a = LineRecordNew(&st);
        a->first_glyph = glyph(20, 10, 40, 40);
        a->first_glyph->next = glyph(100, 10, 104, 40);
        WordRecord* b = LineRecordNew(&st);
        b->first_glyph = glyph(20, 40, 40, 70);
        b->first_glyph->next = glyph(100 + c.dx, 40, 104 + c.dx, 70);
        a->next = b;
        // A separate head variable: RulePiecesRemove takes its address, and the count below must
        // start from whatever head it leaves there.
        WordRecord* records = a;
        RulePiecesRemove(&records);
        int n = 0;
        for (const WordRecord* r = records; r != nullptr; r = r->next) {
            n += GlyphCount(r->first_glyph);
        }
        EXPECT_EQ(n, c.left);
    }
}

// --- joining the parts' records ------------------------------------------------------------

class RecordJoinTest : public testing::SegmentStageTest {
  protected:
    void SetUp() override {
        testing::SegmentStageTest::SetUp();
        Start(testing::BlankPage(1000, 400));
    }
    // A record of the given glyph boxes whose work fields give its
    // baselines (bottoms of its first and last glyph) and greatest height.
    WordRecord* Record(const std::vector<Box>& boxes) {
        Status st = kOk;
        WordRecord* r = LineRecordNew(&st);
        // Points at the link to fill next, so the first glyph needs no special case. The glyphs
        // keep the order of the boxes given, sorted or not.
        GlyphRecord** tail = &r->first_glyph;
        int greatest = 0;
        for (const Box& b : boxes) {
            auto* g = SegRecordNew<GlyphRecord>(&st);
            g->rect = {static_cast<int16_t>(b.left), static_cast<int16_t>(b.top),
                       static_cast<int16_t>(b.right), static_cast<int16_t>(b.bottom)};
            g->bytes_per_row = BytesPerRow(b.left, b.right);
            g->bitmap = SegBitmapAlloc(GlyphBitmapBytes(g), &st);
            *tail = g;
            tail = &g->next;
            greatest = std::max(greatest, b.bottom - b.top);
        }
        GlyphListBox(&r->rect, r->first_glyph);
        // front() and back() need at least one box. The baselines follow list order, so a test
        // that relies on them must give its boxes from left to right.
        r->font_id = static_cast<uint16_t>(boxes.front().bottom);
        r->flags = static_cast<uint16_t>(boxes.back().bottom);
        r->join_field = static_cast<uint16_t>(greatest);
        return r;
    }
    // Each record's next is overwritten by the record after it; the last one's is left as it was,
    // so that record must come in unlinked.
    static WordRecord* Chain(std::initializer_list<WordRecord*> records) {
        WordRecord* head = nullptr;
        WordRecord** tail = &head;
        for (WordRecord* r : records) {
            *tail = r;
            tail = &r->next;
        }
        return head;
    }
};

// In the first case the two 30-row lines share columns 50 to 100 and outweigh the 90-row object
// that stands alone. In the second the specks are 5 and 6 rows high, so the answer is the floor of
// 10 passed as min_h.
TEST_F(RecordJoinTest, TypicalHeightWeighsOverlappingRecords) {
    struct Case {
        const char* name;
        std::vector<Box> rects;
        int expected;
    };
    const Case cases[] = {
        {"two overlapping lines and a tall object", {{0, 0, 100, 30}, {50, 40, 150, 70}, {300, 0, 400, 90}}, 30},
        {"only specks", {{0, 0, 5, 5}, {10, 0, 15, 6}}, 10},
        {"one line", {{0, 0, 100, 24}}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* head = nullptr;
        WordRecord** tail = &head;
        for (const Box& b : c.rects) {
            *tail = Record({b});
            tail = &(*tail)->next;
        }
        EXPECT_EQ(LineRecordsTypicalHeight(head, 10), c.expected);
    }
}

// The expected gaps equal the lower record's top minus the other's bottom: 22 - 50 = -28, 100 - 50
// = 50, 20 - 50 = -30. A negative gap means that the records share rows.
TEST_F(RecordJoinTest, BaselineGapBetweenFacingEnds) {
    WordRecord* a = Record({{300, 20, 400, 50}});
    struct Case {
        Box b;
        int gap;
    };
    const Case cases[] = {
        {{450, 22, 550, 52}, -28},   // side by side on one line
        {{450, 100, 550, 130}, 50},  // a line lower
        {{100, 20, 200, 50}, -30},   // left of it
    };
    for (const Case& c : cases) {
        WordRecord* b = Record({c.b});
        EXPECT_EQ(LineRecordsBaselineGap(a, b), c.gap);
        EXPECT_EQ(LineRecordsBaselineGap(b, a), c.gap) << "either order";
    }
}

// With h = 30 the limit is 45 rows. The heights 30, 30, 80, 81, 30 therefore fall into runs of 2,
// 2 and 1 glyphs, each with its own box, baselines and greatest height: the middle run gets 81,
// the outer ones 30.
TEST_F(RecordJoinTest, SplitByHeightCutsRunsOfTallGlyphs) {
    WordRecord* r = Record({{0, 20, 10, 50}, {20, 20, 30, 50}, {40, 0, 50, 80}, {60, 0, 70, 81},
                            {80, 21, 90, 51}});
    WordRecord* after = Record({{500, 20, 510, 50}});
    r->next = after;
    LineRecordSplitByHeight(r, 30);
    std::vector<int> counts;
    std::vector<int> lefts;
    std::vector<int> greatest;
    std::vector<std::pair<int, int>> baselines;
    // Walking until `after` also checks that the new records were put between r and its old
    // successor, which must stay linked.
    for (WordRecord* w = r; w != after; w = w->next) {
        counts.push_back(GlyphCount(w->first_glyph));
        lefts.push_back(w->rect.left);
        greatest.push_back(w->join_field);
        baselines.emplace_back(w->font_id, w->flags);
    }
    EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(lefts, (std::vector<int>{0, 40, 80}));
    EXPECT_EQ(greatest, (std::vector<int>{30, 81, 30}));
    EXPECT_EQ(baselines, (std::vector<std::pair<int, int>>{{50, 50}, {80, 81}, {51, 51}}));

    WordRecord* even = Record({{0, 20, 10, 50}, {20, 20, 30, 50}});
    even->next = nullptr;
    LineRecordSplitByHeight(even, 30);
    EXPECT_EQ(even->next, nullptr) << "no cut: the record stays";
}

// Rows 0-30 and 5-35 overlap almost fully, so the first two merge and a's box grows to right 250
// and bottom 35. The record at row 200 shares no rows with them and becomes a's successor.
TEST_F(RecordJoinTest, NeighboursOnOneRowMerge) {
    WordRecord* a = Record({{0, 0, 100, 30}});
    WordRecord* b = Record({{150, 5, 250, 35}});
    WordRecord* far = Record({{900, 200, 950, 230}});
    WordRecord* list = Chain({a, b, far});
    LineRecordsJoinNeighbours(list);
    EXPECT_EQ(a->next, far);
    EXPECT_EQ(GlyphCount(a->first_glyph), 2);
    EXPECT_EQ(a->rect.right, 250);
    EXPECT_EQ(a->rect.bottom, 35);

    // Three in a row: the first pair is passed over, the third stays.
    WordRecord* x = Record({{0, 0, 100, 30}});
    WordRecord* y = Record({{150, 0, 250, 30}});
    WordRecord* z = Record({{300, 0, 400, 30}});
    LineRecordsJoinNeighbours(Chain({x, y, z}));
    EXPECT_EQ(x->next, y);
    EXPECT_EQ(y->next, z);
}

TEST_F(RecordJoinTest, GlyphInsertMergingJoinsOverlappingGlyphs) {
    WordRecord* o = Record({{100, 20, 110, 50}, {130, 20, 140, 50}});
    WordRecord* result = nullptr;
    // Putting o into the result list is what makes it its own last joined record, which the checks
    // below rely on.
    LineRecordInsertByCentre(&result, o);
    ASSERT_EQ(result, o);
    EXPECT_EQ(LineRecordLastJoined(o), o);
    WordRecord* r = Record({{135, 10, 145, 18}, {160, 20, 170, 50}, {80, 20, 90, 50}});
    GlyphRecord* dot = r->first_glyph;
    GlyphRecord* after = dot->next;
    GlyphRecord* before = after->next;
    // Cuts the glyphs loose from one another, so that each insertion hands over a single glyph and
    // not the rest of the chain.
    dot->next = after->next = nullptr;
    GlyphInsertMerging(o, before);  // left of everything: the new first glyph
    EXPECT_EQ(o->first_glyph, before);
    EXPECT_EQ(LineRecordLastJoined(o), o) << "the new first glyph takes over the link";
    GlyphInsertMerging(o, dot);  // overlaps the glyph at 130: merged into it
    GlyphInsertMerging(o, after);
    std::vector<Box> boxes;
    for (const GlyphRecord* g = o->first_glyph; g != nullptr; g = g->next) {
        boxes.push_back({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
    }
    // Five glyphs give four boxes: the one at 130-140, rows 20-50, took in the dot at 135-145,
    // rows 10-18, and became 130-145, rows 10-50. The list stays ordered by left edge although the
    // glyphs came in another order.
    EXPECT_EQ(boxes, (std::vector<Box>{{80, 20, 90, 50}, {100, 20, 110, 50}, {130, 10, 145, 50},
                                       {160, 20, 170, 50}}));
}

}  // namespace
}  // namespace qel
