// Rules meeting text after zoning: frame lines told from underlines, the
// words a rule underlines, first-pass rules joining the solid boxes, short
// rules becoming words of their line; and the image kept whole when the rule
// area cannot be saved in the scratch arena.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "analysis/deskew_test_support.h"
#include "analysis/layout_phases.h"
#include "analysis/text_lines.h"
#include "analysis/underlines.h"
#include "analysis/zone_test_support.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

bool Underlined(const LayoutNode* word) {
    return (word->flags & kNodeUnderlined) != 0;
}

class UnderlineZonesTest : public ZoneTest {
  protected:
    // A solid box at the end of the solid-box list.
    Blob* Rule(TestRect r, uint16_t flags = 0) {
        Blob* b = LayoutNew<Blob>(ctx_);
        *b = Blob{static_cast<int16_t>(r.left),
                  static_cast<int16_t>(r.top),
                  static_cast<int16_t>(r.right),
                  static_cast<int16_t>(r.bottom),
                  nullptr,
                  flags};
        Blob** at = &ctx_->solid_boxes;
        while (*at != nullptr) {
            at = &(*at)->next;
        }
        *at = b;
        return b;
    }
    // One zone made of the finished lines, appended to the zone list.
    Zone* ZoneOfFinished() {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      Zone** at = &ctx_->zones;
                      while (*at != nullptr) {
                          at = &(*at)->next;
                      }
                      *at = z;
                  }),
                  kOk);
        return z;
    }
    // Starts over with no zones, lines or boxes (the old records stay in the
    // context's heap).
    void Clear() {
        ctx_->zones = nullptr;
        ctx_->finished_lines = nullptr;
        ctx_->solid_boxes = nullptr;
        ctx_->horizontal_rules = nullptr;
    }
    // Underline flags of the words of the line, left to right.
    static std::vector<bool> LineUnderlines(const LayoutNode* line) {
        std::vector<bool> out;
        for (const LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
            out.push_back(Underlined(w));
        }
        return out;
    }
};

TEST_F(UnderlineZonesTest, ExtentsAlikeWithinFourColumns) {
    Blob x{10, 0, 100, 1, nullptr, 0};
    EXPECT_TRUE(ExtentsAlike(&x, 14, 96));
    EXPECT_TRUE(ExtentsAlike(&x, 6, 104));
    EXPECT_FALSE(ExtentsAlike(&x, 15, 100));
    EXPECT_FALSE(ExtentsAlike(&x, 10, 105));
}

// An alike rule makes a frame partner only from 21 to 299 rows away; with
// nothing between the two, a partnered rule is a frame line.
TEST_F(UnderlineZonesTest, FramePartnerDistance) {
    struct Case {
        int distance;  // rows from the partner's top up to the rule's
        TestRect partner_columns;
        int want;
    };
    const Case cases[] = {
        {20, {10, 0, 100, 0}, 0},  {21, {10, 0, 100, 0}, 1},  {299, {10, 0, 100, 0}, 1},
        {300, {10, 0, 100, 0}, 0}, {21, {14, 0, 96, 0}, 1},   {21, {15, 0, 100, 0}, 0},
        {-21, {10, 0, 100, 0}, 1}, {-20, {10, 0, 100, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        SCOPED_TRACE(c.partner_columns.left);
        Clear();
        Blob* r = Rule({10, 400, 100, 401});
        int top = 400 - c.distance;
        Rule({c.partner_columns.left, top, c.partner_columns.right, top + 1});
        EXPECT_EQ(FrameRuleTest(ctx_, r), c.want);
    }
}

// Two alike rules around one to five blocks that reach both ends are
// underlines; blocks falling short of an end make them frame lines.
TEST_F(UnderlineZonesTest, FrameTestByTheBlocksBetween) {
    struct Case {
        const char* what;
        int blocks;
        int left, right;  // of every block between
        int want;
    };
    const Case cases[] = {
        {"no block between", 0, 0, 0, 1},
        {"one block reaching both ends", 1, 10, 100, 0},
        {"five blocks reaching both ends", 5, 10, 100, 0},
        {"six blocks: a table, never a frame", 6, 30, 60, 0},
        {"blocks short of both ends", 1, 30, 60, 1},
        {"short of the left end only", 2, 30, 100, 1},
        {"within 4 columns of the ends", 1, 14, 96, 0},
        {"within a tenth of the width", 1, 19, 91, 0},
        {"beyond a tenth of the width", 1, 20, 100, 1},
        {"beyond both ends", 1, 5, 105, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        for (int k = 0; k < c.blocks; ++k) {
            int top = 110 + 13 * k;
            Finished({{c.left, top, c.right, top + 9}});
        }
        if (c.blocks > 0) {
            ASSERT_EQ(ZoneBlockCount(ZoneOfFinished()), c.blocks);
        }
        Rule({10, 100, 100, 101});
        Blob* r = Rule({10, 200, 100, 201});
        EXPECT_EQ(FrameRuleTest(ctx_, r), c.want);
    }
}

// A rule under a block: underlined unless an alike rule below it closes a
// frame that the blocks between do not fill.
TEST_F(UnderlineZonesTest, UnderlinesMarkSkipsFrameLines) {
    struct Case {
        const char* what;
        std::optional<int> partner;  // rows below the rule
        std::optional<TestRect> between;
        uint16_t rule_flags;
        bool want;
    };
    const Case cases[] = {
        {"lone rule", std::nullopt, std::nullopt, 0, true},
        {"alike rule 20 rows below", 20, std::nullopt, 0, true},
        {"alike rule 21 rows below, nothing between", 21, std::nullopt, 0, false},
        {"a full block between", 40, TestRect{10, 145, 100, 160}, 0, true},
        {"a short block between", 40, TestRect{30, 145, 60, 160}, 0, false},
        {"rule of a rejected grid", std::nullopt, std::nullopt, kBlobCut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        LayoutNode* line = Finished({{10, 100, 40, 130}, {45, 100, 100, 130}});
        if (c.between) {
            Finished({*c.between});
        }
        ZoneOfFinished();
        Rule({10, 132, 100, 133}, c.rule_flags);
        if (c.partner) {
            Rule({10, 132 + *c.partner, 100, 133 + *c.partner});
        }
        UnderlinesMark(ctx_);
        EXPECT_EQ(LineUnderlines(line), std::vector<bool>(2, c.want));
    }
}

// A rule spanning the block but lying more than 15 rows above the block's
// bottom underlines only the words standing on it; one near the bottom
// underlines the whole block.
TEST_F(UnderlineZonesTest, RuleAboveTheBlockBottomUnderlinesTheWordsOnIt) {
    struct Case {
        const char* what;
        int tall_bottom;  // bottom of the block's first, tall word
        int rule_left, rule_right;
        std::vector<bool> want;
    };
    const Case cases[] = {
        {"rule exactly the block's width", 160, 10, 90, {false, true, true}},
        {"rule just inside the block", 160, 11, 89, {false, true, true}},
        {"rule near the block's bottom", 130, 10, 90, {true, true, true}},
        {"rule under the middle word", 160, 34, 61, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        LayoutNode* line =
            Finished({{10, 100, 30, c.tall_bottom}, {35, 100, 60, 120}, {65, 100, 90, 120}});
        ZoneOfFinished();
        Rule({c.rule_left, 122, c.rule_right, 123});
        UnderlinesMark(ctx_);
        EXPECT_EQ(LineUnderlines(line), c.want);
    }
}

TEST_F(UnderlineZonesTest, RuleBelowReachIsNoUnderline) {
    for (int gap : {14, 15}) {
        SCOPED_TRACE(gap);
        Clear();
        LayoutNode* line = Finished({{10, 100, 100, 130}});
        ZoneOfFinished();
        Rule({10, 130 + gap, 100, 131 + gap});
        UnderlinesMark(ctx_);
        EXPECT_EQ(Underlined(LineFirstWord(line)), gap < 15);
    }
}

// Narrow first-pass rules join the solid boxes: a box touching one takes its
// rectangle, an untouched one is copied to the front with flags 0.
TEST_F(UnderlineZonesTest, FirstPassRulesMerge) {
    Blob* touching = Rule({61, 203, 80, 204}, kBlobCut);
    Rule({62, 300, 80, 301});
    Blob h1{10, 100, 15, 102, nullptr, kBlobDashPiece};
    Blob h2{50, 200, 60, 202, nullptr, 0};
    Blob h3{40, 300, 70, 302, nullptr, 0};  // 31 columns: wider than 20 rows' worth
    h1.next = &h2;
    h2.next = &h3;
    ctx_->horizontal_rules = &h1;
    ASSERT_EQ(Phase([&] { FirstPassRulesMerge(ctx_); }), kOk);
    ASSERT_EQ(BlobRects(ctx_->solid_boxes),
              (std::vector<TestRect>{{10, 100, 15, 102}, {50, 200, 60, 202}, {62, 300, 80, 301}}));
    EXPECT_NE(ctx_->solid_boxes, &h1) << "a copy, not the rule itself";
    EXPECT_EQ(ctx_->solid_boxes->flags, 0);
    EXPECT_EQ(ctx_->solid_boxes->next, touching);
    EXPECT_EQ(touching->flags, kBlobCut);
    EXPECT_EQ(ctx_->horizontal_rules, &h1);
    EXPECT_EQ(h1.next, &h2);
}

// A short rule with fewer than 3 empty columns between it and a line joins
// that line as a word at the end the rule lies on; otherwise it stays a rule.
TEST_F(UnderlineZonesTest, ShortRulesIntoLines) {
    struct Case {
        const char* what;
        TestRect rule;
        uint16_t flags;
        int want_line;  // 0 or 1: the line it joins, -1: stays a rule
        bool front;
    };
    const Case cases[] = {
        {"2 empty columns after the first line", {33, 120, 40, 121}, 0, 0, false},
        {"3 empty columns after the first line", {34, 120, 41, 121}, 0, -1, false},
        {"2 empty columns before the first line", {1, 120, 7, 121}, 0, 0, true},
        {"3 empty columns before the first line", {0, 120, 6, 121}, 0, -1, true},
        {"2 empty columns before the second line", {45, 120, 57, 121}, 0, 1, true},
        {"19 columns wide", {33, 120, 51, 121}, 0, 0, false},
        {"20 columns wide", {33, 120, 52, 121}, 0, -1, false},
        {"flagged to stay a rule", {33, 120, 40, 121}, kBoxKeptRule, -1, false},
        {"below the lines", {33, 131, 40, 132}, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        LayoutNode* lines[2] = {Finished({{10, 100, 20, 130}, {24, 100, 30, 130}}),
                                Finished({{60, 100, 90, 130}})};
        Zone* z = ZoneOfFinished();
        ASSERT_EQ(ZoneBlockCount(z), 1);
        ASSERT_EQ(LineCount(z->blocks), 2);
        Blob* r = Rule(c.rule, c.flags);
        ASSERT_EQ(Phase([&] { ShortRulesIntoLines(ctx_); }), kOk);
        if (c.want_line < 0) {
            EXPECT_EQ(ctx_->solid_boxes, r);
            EXPECT_EQ((TestRect{z->left, z->top, z->right, z->bottom}),
                      (TestRect{10, 100, 90, 130}));
            continue;
        }
        EXPECT_EQ(ctx_->solid_boxes, nullptr);
        LayoutNode* line = lines[c.want_line];
        LayoutNode* word = c.front ? LineFirstWord(line) : LineLastWord(line);
        EXPECT_EQ((TestRect{word->left, word->top, word->right, word->bottom}), c.rule);
        EXPECT_EQ(WordFirstBlob(word), r);
        if (!c.front) {
            EXPECT_EQ(word->next, nullptr);
            EXPECT_EQ(line->right, c.rule.right);
        } else {
            EXPECT_EQ(line->left, c.rule.left);
        }
        EXPECT_LE(z->left, c.rule.left);
        EXPECT_GE(z->right, c.rule.right);
        EXPECT_LE(z->blocks->left, c.rule.left);
        EXPECT_GE(z->blocks->right, c.rule.right);
    }
}

// Cutting a letter from the rule it stands on, with the n-th allocation
// failing: the run ends with success or 0x1001, and either way the rule's
// erased rows are back in the image and no row is left locked. When the
// scratch arena cannot hold the saved rule area (the first request), the
// cut still succeeds.
class RuleAreaSaveTest : public LayoutTest {};

TEST_F(RuleAreaSaveTest, ImageRestoredWhateverAllocationFails) {
    Page page = BlankPage(1024, 300);
    FillRect(page, 64, 150, 900, 156);
    FillRect(page, 300, 110, 312, 150);
    ImageRecord* image = ImageFromPage(page);
    uint64_t ink = InkCount(image);
    // Answers the run's status; *requests counts the allocations it made.
    auto run = [&](uint32_t fail_at, int* blobs, uint32_t* requests) {
        LayoutContext* ctx = LayoutContextCreate(image);
        EXPECT_NE(ctx, nullptr);
        if (ctx == nullptr) {
            return kLayoutOutOfMemory;
        }
        Blob* rule = LayoutNew<Blob>(ctx);
        *rule = Blob{8, 150, 112, 155, nullptr, 0};
        Blob* letter = LayoutNew<Blob>(ctx);
        *letter = Blob{8, 110, 112, 155, nullptr, 0};
        ctx->solid_boxes = rule;
        ctx->blobs = letter;
        MemFailAfterSet(fail_at);
        Status st = LayoutPhaseRun(ctx, [&] {
            RuleTouchingBlobsCut(ctx);
            return kOk;
        });
        *requests = MemRequestCountGet();
        MemFailAfterSet(0);
        *blobs = BlobListCount(ctx->blobs);
        EXPECT_EQ(LayoutContextFree(ctx), kOk);
        return st;
    };
    int blobs = 0;
    uint32_t requests = 0;
    ASSERT_EQ(run(1000000, &blobs, &requests), kOk);  // counts the requests of one run
    ASSERT_EQ(blobs, 1);
    ASSERT_GE(requests, 1u);
    ASSERT_EQ(InkCount(image), ink);
    for (uint32_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        uint32_t counted = 0;
        Status st = run(n, &blobs, &counted);
        EXPECT_TRUE(st == kOk || st == kLayoutOutOfMemory);
        EXPECT_EQ(InkCount(image), ink);
        for (uint16_t b = 0; b < image->band_count; ++b) {
            EXPECT_EQ(image->bands[b]->lock_count, 0) << "band " << b;
        }
        if (n == 1) {
            EXPECT_EQ(st, kOk) << "the saved area falls back to the context's heap";
            EXPECT_EQ(blobs, 1);
        }
    }
}

// A blob of two bands, each of two runs of columns, is cut into four pieces,
// top band first and right to left; when the scratch arena cannot supply the
// column buffer each band stays whole.
TEST_F(RuleAreaSaveTest, BandsStayWholeWithoutScratch) {
    Page page = BlankPage(512, 200);
    for (int top : {100, 120}) {
        FillRect(page, 80, top, 104, top + 11);   // byte columns 10..12
        FillRect(page, 160, top, 184, top + 11);  // byte columns 20..22
    }
    for (bool scratch : {true, false}) {
        SCOPED_TRACE(scratch);
        LayoutContext* ctx = LayoutContextCreate(ImageFromPage(page));
        ASSERT_NE(ctx, nullptr);
        std::vector<TestRect> pieces;
        ASSERT_EQ(LayoutPhaseRun(ctx,
                                 [&] {
                                     Blob blob{10, 100, 22, 130, nullptr, 0};
                                     if (scratch) {
                                         LayoutScratchOpen(&ctx->scratch);
                                     }
                                     MemFailAfterSet(scratch ? 0 : 1);
                                     Blob* cut = BlobCutAtRule(ctx, &blob, nullptr);
                                     MemFailAfterSet(0);
                                     pieces = BlobRects(cut);
                                     return kOk;
                                 }),
                  kOk);
        if (scratch) {
            EXPECT_EQ(pieces, (std::vector<TestRect>{{20, 100, 22, 110},
                                                     {10, 100, 12, 110},
                                                     {20, 120, 22, 130},
                                                     {10, 120, 12, 130}}));
        } else {
            EXPECT_EQ(pieces, (std::vector<TestRect>{{10, 100, 22, 110}, {10, 120, 22, 130}}));
        }
        LayoutContextFree(ctx);
    }
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// A drawn page through the first pass, the text lines and a one-zone page:
// the underlined word, and only it, is flagged, whether the underline stands
// clear of the word or touches it; a dash just after the last word becomes
// the line's last word.
class UnderlinePageTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    // The words of the page's zones, in reading order.
    std::vector<const LayoutNode*> Words() const {
        std::vector<const LayoutNode*> out;
        for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
                for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
                    for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                        out.push_back(w);
                    }
                }
            }
        }
        return out;
    }
    LayoutContext* ctx_ = nullptr;
};

TEST_F(UnderlinePageTest, UnderlinedWordOnADrawnPage) {
    for (int word_bottom : {140, 144}) {  // the underline spans rows 143..146
        SCOPED_TRACE(word_bottom);
        Page page = BlankPage(1600, 400);
        for (int word = 0; word < 5; ++word) {
            int x = 160 + word * 11 * 8;  // byte columns 20 + 11 * word, 8 wide
            if (word != 2) {
                FillRect(page, x, 100 + (word % 2) * 8, x + 64, 140);
                continue;
            }
            for (int stem = 0; stem < 8; ++stem) {  // letters of thin stems
                FillRect(page, x + 8 * stem, 100, x + 8 * stem + 3, word_bottom);
            }
        }
        FillRect(page, 40 * 8, 143, 52 * 8, 147);  // under the third word
        FillRect(page, 74 * 8, 125, 82 * 8, 129);  // a dash 2 columns after the last word
        LayoutContextFree(ctx_);
        ASSERT_EQ(LayoutBegin(ImageFromPage(page), &ctx_), kOk);
        Status st = LayoutScanBegin(ctx_);
        while (st == kOk) {
            st = LayoutScanStep(ctx_);
        }
        ASSERT_EQ(st, kLayoutPhaseDone);
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     TextLinesBuild(ctx_);
                                     TextLinesPass(ctx_);
                                     Zone* z = ZoneNew(ctx_);
                                     ZoneBlocksBuild(ctx_, z);
                                     ctx_->zones = z;
                                     FirstPassRulesMerge(ctx_);
                                     UnderlinesMark(ctx_);
                                     ShortRulesIntoLines(ctx_);
                                     return kOk;
                                 }),
                  kOk);
        std::vector<const LayoutNode*> words = Words();
        ASSERT_EQ(words.size(), 6u);
        for (size_t k = 0; k < words.size(); ++k) {
            EXPECT_EQ(Underlined(words[k]), k == 2) << "word " << k;
        }
        EXPECT_LT(words[2]->bottom, 143) << "the word is cut from its underline";
        EXPECT_EQ((TestRect{words[5]->left, words[5]->top, words[5]->right, words[5]->bottom}),
                  (TestRect{74, 125, 81, 128}));
        ASSERT_NE(ctx_->solid_boxes, nullptr);
        EXPECT_EQ(ctx_->solid_boxes->left, 40);
        EXPECT_EQ(ctx_->solid_boxes->next, nullptr);
    }
}

}  // namespace
}  // namespace qel::testing
