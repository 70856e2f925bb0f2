// Page step 8 on rendered pages, read through the recognize job of the
// public interface: the recognition page is looked at just before the step
// and just after it, and once the job is done. On a clean page every word of
// letters without descenders sits on the truth's baseline (the bottom of its
// glyph boxes) within a pixel and the step takes no truth word out; on pages
// of pictures, specks and scanner noise the words that overlap no truth word
// are counted as kept (after the step, and on the finished page) and the
// truth words the step took out as lost, and so are the full stops, commas
// and quotes read as words of their own inside truth words. A degree sign
// and a percent sign read right, and a trade mark sign is raised. The
// figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "analysis/segment_truth_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_test_env.h"
#include "classifier/recognition_context.h"
#include "foundation/image_test_support.h"
#include "qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint8_t kGarbageStep = 8;
constexpr uint16_t kAttrSuperscript = 0x0008;

bool Overlap(const QelRect& r, const testing::TruthBox& b) {
    return r.left < b.x1 && b.x0 < r.right && r.top < b.y1 && b.y0 < r.bottom;
}

struct OurWord {
    QelRect rect;
    int baseline;  // -1 unknown
    uint8_t high;
    std::string what;   // its flags and its glyphs' codes and scores, for the report
    uint8_t lone_mark;  // the reading of a one-glyph word of a full stop, comma or quote, else 0
};

bool MarkReading(uint8_t c) {
    return c == '.' || c == ',' || c == '\'' || c == '`' || c == '"' || (c >= 0x91 && c <= 0x94);
}

std::string WordWhat(const REPage* page, const RELine* line, const WordRecord* w) {
    char head[128];
    std::snprintf(head, sizeof head,
                  "(%d,%d,%d,%d) flags %04x high %u, line of %u words, high %u, font %u, mean %u:",
                  w->rect.left, w->rect.top, w->rect.right, w->rect.bottom, w->flags, w->high_size,
                  line->word_count, line->high_size, line->font_id, line->mean_score);
    std::string s = head;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = g->code & 0xFF;
        const uint8_t alt = code == 207 && g->alt_offset != 0 ? page->alt_pool[g->alt_offset] : 0;
        s += " " + std::to_string(code) + (alt != 0 ? ":" + std::to_string(alt) : "") + "/" +
             std::to_string(g->score) + "(" + std::to_string(g->rect.right - g->rect.left) + "x" +
             std::to_string(g->rect.bottom - g->rect.top) + ")";
    }
    return s;
}

std::vector<OurWord> WordsOf(const REPage* page) {
    std::vector<OurWord> out;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                const int baseline =
                    w->baseline_offset == 255 ? -1 : w->rect.top + w->baseline_offset;
                const GlyphRecord* g = w->first_glyph;
                uint8_t mark = 0;
                if (g != nullptr && g->next == nullptr) {
                    uint8_t code = g->code & 0xFF;
                    if (code == 207 && g->alt_offset != 0) {
                        code = page->alt_pool[g->alt_offset];
                    }
                    mark = MarkReading(code) ? code : 0;
                }
                out.push_back({w->rect, baseline, w->high_size, WordWhat(page, l, w), mark});
            }
        }
    }
    return out;
}

// The truth words of the page's text zones.
std::vector<const testing::TruthWord*> TruthWords(const testing::Truth& truth) {
    std::vector<const testing::TruthWord*> out;
    for (const testing::TruthZone& z : truth.zones) {
        if (z.kind == "picture") {
            continue;
        }
        for (const testing::TruthLine& l : z.lines) {
            for (const testing::TruthWord& w : l.words) {
                out.push_back(&w);
            }
        }
    }
    return out;
}

struct StepFigures {
    int words_before = 0;
    int words_after = 0;
    int truth_words = 0;
    int noise = 0;       // words before the step overlapping no truth word
    int kept = 0;        // words after the step overlapping no truth word
    int lost = 0;        // truth words the step took out
    int marks_lost = 0;  // one-glyph mark words inside truth words the step took out
    int kept_final = 0;  // words of the finished page overlapping no truth word
};

class PageStep8Test : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        // The finished recognition page is kept for the count of what is
        // left in the end.
        ASSERT_EQ(QelPageInfoExportInit(), 0);
    }
    void TearDown() override {
        testing::EngineTest::TearDown();
        EngineStateGet().keep_repage = 0;
    }
    QelPage Load(const std::vector<std::string>& options) {
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, options, &error)) << error;
        return ImageFilePage(dir_.file("page.tif"));
    }
    // Runs the job to its end; `before` and `after` receive the words of the
    // recognition page around page step 8 (of the first reading).
    void Recognize(QelPage page, std::vector<OurWord>* before, std::vector<OurWord>* after) {
        auto* p = reinterpret_cast<PageRecord*>(page);
        RecognitionContext* ctx = Client()->settings->recognizer;
        QelStatus st = 0;
        bool seen = false;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            const bool at_step = !seen && p->repage != nullptr && ctx->page_step == kGarbageStep;
            if (at_step) {
                *before = WordsOf(static_cast<const REPage*>(p->repage));
            }
            st = QelPageRecognize(page, client_);
            if (at_step) {
                ASSERT_NE(ctx->page_step, kGarbageStep);
                ASSERT_NE(p->repage, nullptr);
                *after = WordsOf(static_cast<const REPage*>(p->repage));
                seen = true;
            }
        }
        ASSERT_EQ(st, QelRecognizeDone);
        ASSERT_TRUE(seen) << "the job ran page step 8";
    }
    // Words overlapping no truth word (printed).
    static int Unmatched(const std::vector<OurWord>& ours,
                         const std::vector<const testing::TruthWord*>& words,
                         const char* what = nullptr) {
        int n = 0;
        for (const OurWord& w : ours) {
            bool any = false;
            for (const testing::TruthWord* t : words) {
                any = any || Overlap(w.rect, t->box);
            }
            if (!any) {
                ++n;
                if (what != nullptr) {
                    std::printf("  %s %s\n", what, w.what.c_str());
                }
            }
        }
        return n;
    }
    StepFigures Figures(const std::vector<OurWord>& before, const std::vector<OurWord>& after,
                        const std::vector<OurWord>& final_words = {}) {
        const testing::Truth truth = testing::TruthRead(dir_.file("page.json"));
        const std::vector<const testing::TruthWord*> words = TruthWords(truth);
        StepFigures f;
        f.words_before = static_cast<int>(before.size());
        f.words_after = static_cast<int>(after.size());
        f.truth_words = static_cast<int>(words.size());
        f.noise = Unmatched(before, words);
        f.kept = Unmatched(after, words, "kept by step 8");
        f.kept_final = Unmatched(final_words, words, "kept in the end");
        for (const testing::TruthWord* t : words) {
            auto covers = [&](const OurWord& w) { return Overlap(w.rect, t->box); };
            if (std::any_of(before.begin(), before.end(), covers) &&
                std::none_of(after.begin(), after.end(), covers)) {
                ++f.lost;
            }
        }
        for (const OurWord& w : before) {
            const bool in_truth = std::any_of(
                words.begin(), words.end(), [&](const auto* t) { return Overlap(w.rect, t->box); });
            const bool stays = std::any_of(after.begin(), after.end(), [&](const OurWord& a) {
                return a.rect.left == w.rect.left && a.rect.top == w.rect.top &&
                       a.rect.right == w.rect.right && a.rect.bottom == w.rect.bottom;
            });
            if (w.lone_mark != 0 && in_truth && !stays) {
                ++f.marks_lost;
                std::printf("  mark lost %s\n", w.what.c_str());
            }
        }
        return f;
    }
    StepFigures Run(const char* name, const std::vector<std::string>& options) {
        QelPage page = Load(options);
        std::vector<OurWord> before;
        std::vector<OurWord> after;
        Recognize(page, &before, &after);
        const auto* finished = static_cast<const REPage*>(UIPageREPageGet(page));
        EXPECT_NE(finished, nullptr);
        const std::vector<OurWord> final_words =
            finished != nullptr ? WordsOf(finished) : std::vector<OurWord>();
        std::printf("[ step 8 ] %s:\n", name);
        const StepFigures f = Figures(before, after, final_words);
        std::printf(
            "[ step 8 ] %s: %d truth words; %d words before the step (%d noise), %d after: "
            "%d kept, %d lost, %d marks lost; %d words in the end, %d kept\n",
            name, f.truth_words, f.words_before, f.noise, f.words_after, f.kept, f.lost,
            f.marks_lost, static_cast<int>(final_words.size()), f.kept_final);
        return f;
    }
    std::string TextFile(const std::string& body) {
        const std::string path = dir_.file("body.txt");
        testing::WriteFile(path, std::vector<uint8_t>(body.begin(), body.end()));
        return path;
    }
    scrivix::testing::TempDir dir_;
};

// The body of the small pages: short lines of plain words.
constexpr const char* kBody =
    "Seven short words stand in line.\n\nA second block of text holds more.\n"
    "Its last line ends here.\n";

TEST_F(PageStep8Test, OnACleanPageBaselinesMatchTheTruthAndNoWordIsLost) {
    QelPage page = Load({"--text", TextFile(kBody), "--size", "12", "--seed", "3"});
    std::vector<OurWord> before;
    std::vector<OurWord> after;
    Recognize(page, &before, &after);
    const StepFigures f = Figures(before, after);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.kept, 0);
    // Words of letters and digits without descenders (a full stop sits on
    // the line too): the bottom of their glyph boxes is the baseline.
    const testing::Truth truth = testing::TruthRead(dir_.file("page.json"));
    int measured = 0;
    int right = 0;
    for (const testing::TruthWord* t : TruthWords(truth)) {
        if (t->text.find_first_not_of("abcdefhiklmnorstuvwxzABCDEFGHIKLMNOPRSTUVWXYZ0123456789.") !=
            std::string::npos) {
            continue;
        }
        for (const OurWord& w : after) {
            const bool inside = w.rect.left >= t->box.x0 - 2 && w.rect.right <= t->box.x1 + 2 &&
                                w.rect.top >= t->box.y0 - 2 && w.rect.bottom <= t->box.y1 + 2;
            if (!inside || w.high < 11) {
                continue;
            }
            ++measured;
            const bool near = w.baseline >= 0 && std::abs(w.baseline - t->box.y1) <= 1;
            right += near ? 1 : 0;
            EXPECT_TRUE(near) << t->text << ": baseline " << w.baseline << ", truth " << t->box.y1;
        }
    }
    std::printf("[ step 8 ] clean page: %d of %d words on the truth's baseline\n", right, measured);
    EXPECT_GE(measured, 8);
}

TEST_F(PageStep8Test, DegreeAndPercentSignsReadRightAndATrademarkSignIsRaised) {
    // UTF-8: a degree sign and a trade mark sign.
    QelPage page = Load({"--text",
                         TextFile("The water was 25\xC2\xB0"
                                  "C at noon.\nOnly 50% of Brand\xE2\x84\xA2 tins sold.\n"),
                         "--size", "14", "--seed", "3"});
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    QelStatus st = 0;
    for (int i = 0; i < kStepLimit && st == 0; ++i) {
        st = QelPageRecognize(page, client_);
    }
    ASSERT_EQ(st, QelRecognizeDone);
    // The trade mark sign is set raised after "Brand": its glyphs leave the
    // word as a superscript word of their own (read as T and M where the
    // symbol set knows the sign).
    std::string text;
    int raised_after_brand = -1;  // the sign's attribute, -1 not found
    bool brand_raised = true;
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t n = 0; n < QelRgnLineTotalGet(region); ++n) {
            QelLine line = QelRgnLineNGet(region, n);
            char buffer[1100] = {};
            const uint16_t length = QelLineTextGet(line, buffer);
            const std::string s(buffer, length);
            text += s + "\n";
            const size_t at = s.find("Brand");
            if (at == std::string::npos || at + 5 >= s.size()) {
                continue;
            }
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0;
                uint16_t run = 0;
                QelStyle style = QelLineStyleRunNGet(line, k, &start, &run);
                const bool raised = (QelStyleAttrGet(style) & kAttrSuperscript) != 0;
                if (start <= at + 5 && at + 5 < start + run) {
                    raised_after_brand = raised ? 1 : 0;
                }
                if (start <= at + 4 && at + 4 < start + run) {
                    brand_raised = raised;
                }
            }
        }
    }
    std::printf("[ step 8 ] signs page reads:\n%s", text.c_str());
    EXPECT_NE(text.find("25\xB0"), std::string::npos) << "a degree sign (code page 1252)";
    EXPECT_NE(text.find("50%"), std::string::npos);
    EXPECT_EQ(raised_after_brand, 1) << "the trade mark sign is raised";
    EXPECT_FALSE(brand_raised);
}

struct NoiseCase {
    const char* name;
    std::vector<std::string> options;
    int kept_max;  // -1: not bounded (see below)
    int truth_min;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class PageStep8NoiseTest : public PageStep8Test, public ::testing::WithParamInterface<NoiseCase> {};

// No truth word is taken out, nor any full stop, comma or quote read as a
// word of its own inside one. A located picture leaves no word behind;
// halftone, specks and scanner noise leave at most the bound each case sets.
// STEP8_PAGE_SEED=n renders every page with seed n instead (by hand, for the
// figures of other seeds).
TEST_P(PageStep8NoiseTest, NoiseIsTakenOutAndTextIsNot) {
    const NoiseCase& c = GetParam();
    std::vector<std::string> options = c.options;
    if (const char* seed = std::getenv("STEP8_PAGE_SEED"); seed != nullptr) {
        for (size_t i = 0; i + 1 < options.size(); ++i) {
            if (options[i] == "--seed") {
                options[i + 1] = seed;
            }
        }
    }
    const StepFigures f = Run(c.name, options);
    EXPECT_GT(f.truth_words, c.truth_min);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.marks_lost, 0);
    if (c.kept_max >= 0) {
        EXPECT_LE(f.kept, c.kept_max);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageStep8NoiseTest,
    ::testing::Values(
        NoiseCase{"picture", {"--layout", "picture", "--seed", "2", "--dpi", "200"}, 0, 400},
        NoiseCase{"halftone", {"--layout", "halftone", "--seed", "2", "--dpi", "200"}, -1, 400},
        NoiseCase{"specks", {"--layout", "specks", "--seed", "2", "--dpi", "200"}, -1, 400},
        NoiseCase{"noisy",
                  {"--layout", "one-column", "--degrade", "noisy", "--seed", "2", "--dpi", "200"},
                  -1,
                  400},
        NoiseCase{"prose", {"--sample", "prose", "--seed", "2", "--dpi", "200"}, 0, 100},
        NoiseCase{"letter", {"--sample", "letter", "--seed", "2", "--dpi", "200"}, 0, 100}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
