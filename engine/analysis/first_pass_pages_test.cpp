// The first pass over rendered pages: the text lines it finds are compared
// with the renderer's ground truth, and the special pages (all white, all
// black, noise, other resolutions) end with a documented code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "analysis/first_pass_test_support.h"
#include "analysis/layout_node_ops.h"
#include "analysis/truth_json_test_support.h"

namespace qel::testing {
namespace {

struct LineScore {
    int truth = 0;
    int exact = 0;    // same byte columns and rows
    int matched = 0;  // within a byte column and two rows on every side
    int split = 0;    // found as pieces cut at wide word gaps, together the line
    int words_truth = 0;
    int words_matched = 0;
};

class FirstPassPagesTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }

    // Renders, reads and runs the first pass; answers the phase's status.
    Status RunPage(const std::vector<std::string>& options) {
        std::string error;
        if (!RenderPage(dir_, options, &error)) {
            ADD_FAILURE() << error;
            return 0xFFFF;
        }
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image_), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image_, 0), kOk);
        ctx_ = LayoutContextCreate(image_);
        EXPECT_NE(ctx_, nullptr);
        return LayoutPhaseRun(ctx_, [&] {
            FirstPassRun(ctx_);
            return kOk;
        });
    }

    LineScore Score() {
        LineScore s;
        int rows = TruthHeightRead(dir_.file("page.json"));
        int scale = rows > 0 && image_->height == 2 * rows ? 2 : 1;
        for (const TruthLineBoxes& t : TruthLinesRead(dir_.file("page.json"), scale)) {
            ++s.truth;
            TestRect want{t.line.x0 / 8, t.line.y0, (t.line.x1 - 1) / 8, t.line.y1 - 1};
            const LayoutNode* whole = nullptr;
            TestRect pieces{INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
            for (const LayoutNode* n = ctx_->finished_lines; n != nullptr; n = n->next) {
                TestRect got{n->left, n->top, n->right, n->bottom};
                if (Near(got, want)) {
                    whole = n;
                    s.exact += got == want ? 1 : 0;
                    break;
                }
                if (Inside(got, want)) {
                    pieces = {std::min(pieces.left, got.left), std::min(pieces.top, got.top),
                              std::max(pieces.right, got.right),
                              std::max(pieces.bottom, got.bottom)};
                }
            }
            if (whole != nullptr) {
                ++s.matched;
                ScoreWords(t, whole, &s);
            } else if (Near(pieces, want)) {
                ++s.split;
            }
        }
        return s;
    }

    // Within a byte column and two rows on every side.
    static bool Near(const TestRect& a, const TestRect& b) {
        return std::abs(a.left - b.left) <= 1 && std::abs(a.right - b.right) <= 1 &&
               std::abs(a.top - b.top) <= 2 && std::abs(a.bottom - b.bottom) <= 2;
    }
    static bool Inside(const TestRect& a, const TestRect& b) {
        return a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 2 &&
               a.bottom <= b.bottom + 2;
    }

    static void ScoreWords(const TruthLineBoxes& t, const LayoutNode* line, LineScore* s) {
        for (const TruthBox& w : t.words) {
            ++s->words_truth;
            int l = w.x0 / 8, r = (w.x1 - 1) / 8;
            for (const LayoutNode* n = LineFirstWord(line); n != nullptr; n = n->next) {
                if (n->left == l && n->right == r) {
                    ++s->words_matched;
                    break;
                }
            }
        }
    }

    TempDir dir_;
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

TEST_F(FirstPassPagesTest, TextLinesMatchTheGroundTruth) {
    if (!std::filesystem::exists(PageRendererPath()) && !scrivix::testing::UnderCi()) {
        GTEST_SKIP() << "the page renderer is not built: " << PageRendererPath();
    }
    struct Case {
        std::vector<std::string> options;
        int min_percent;    // of the truth lines found, whole or in pieces
        bool clean = true;  // no specks that the clean-up may join to lines
    };
    const Case cases[] = {
        {{"--sample", "prose", "--seed", "3"}, 95},
        {{"--sample", "letter", "--seed", "5", "--font", "Caladea"}, 95},
        {{"--sample", "prose", "--seed", "7", "--columns", "2", "--size", "10"}, 95},
        {{"--sample", "prose", "--seed", "9", "--degrade", "noisy"}, 90, false},
        {{"--sample", "prose", "--seed", "11", "--dpi", "200"}, 90},
        {{"--sample", "letter", "--seed", "13", "--dpi", "400"}, 90},
        {{"--sample", "prose", "--seed", "15", "--fax"}, 80},
        {{"--sample", "mixed", "--seed", "17"}, 85},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(RunPage(k.options), kOk) << k.options[3];
        LineScore s = Score();
        std::printf(
            "[ lines    ] %s %s: %d of %d lines found whole (%d exact), %d more in pieces; "
            "words of the whole lines %d of %d\n",
            k.options[1].c_str(), k.options[3].c_str(), s.matched, s.truth, s.exact, s.split,
            s.words_matched, s.words_truth);
        EXPECT_GT(s.truth, 10);
        EXPECT_GE(100 * (s.matched + s.split), k.min_percent * s.truth);
        // The clean-up that locating runs next joins the pieces of accents,
        // dots and descenders left as lines of their own and never loses a line.
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     TextLinesPass(ctx_);
                                     return kOk;
                                 }),
                  kOk);
        LineScore after = Score();
        std::printf("[ cleaned  ] %d whole (%d exact), %d in pieces\n", after.matched, after.exact,
                    after.split);
        if (k.clean) {
            EXPECT_GE(after.matched + after.split, s.matched + s.split - 1);
        }
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
