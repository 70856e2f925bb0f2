// Results of rendered pages, located, segmented and built the way a
// recognize job does it (locate pictures off: before the classifier every
// block is all rejects, which would make it a picture). Every truth line (in
// tables every cell) should come out as one line of its own, and on clean
// pages the runs of illegible characters should have the truth's glyph count
// word by word (for words whose glyphs stand apart). The figures, with the
// lines of the recognition page itself and the paragraph ends found, are
// printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "analysis/segment_test_support.h"
#include "analysis/segment_truth_test_support.h"
#include "api/engine_settings.h"
#include "api/job_tasks.h"
#include "api/result_records.h"
#include "api/result_test_support.h"
#include "foundation/job_scheduler.h"
#include "foundation/scheduler_status.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;

// A truth line, or in a table (also a fixed-pitch listing) one cell of a row:
// the words between gaps wider than a fifth of an inch; in a contents list
// the entry with its dotted leader and the number after it.
struct TruthItem {
    testing::TruthBox box;
    std::vector<int> glyphs;      // per word
    std::vector<bool> countable;  // per word: its glyphs are apart (see below)
    bool cell = false;            // a cell of a row (table, listing, contents)
};

// A word whose glyphs are each one run of inked columns with white columns
// between them: one glyph of ours per glyph of the truth.
bool GlyphsApart(const testing::TruthWord& w, const testing::ImagePixels& px) {
    if (w.glyphs.empty() || w.leader) {
        return false;
    }
    for (size_t k = 0; k < w.glyphs.size(); ++k) {
        const testing::TruthBox& g = w.glyphs[k].box;
        if (k > 0 && g.x0 <= w.glyphs[k - 1].box.x1) {
            return false;
        }
        for (int x = g.x0; x < g.x1; ++x) {
            bool inked = false;
            for (int y = g.y0; y < g.y1 && !inked; ++y) {
                inked = px.Black(x, y);
            }
            if (!inked) {
                return false;
            }
        }
    }
    return true;
}

std::vector<TruthItem> TruthItems(const testing::Truth& truth, int dpi, ImageRecord* image) {
    testing::ImagePixels px(image);
    std::vector<TruthItem> out;
    for (const testing::TruthZone& z : truth.zones) {
        if (z.kind == "picture") {
            continue;
        }
        bool cells = z.kind == "table" || z.kind == "fixed";
        for (const testing::TruthLine& l : z.lines) {
            TruthItem item;
            bool open = false;
            for (size_t i = 0; i < l.words.size(); ++i) {
                const testing::TruthWord& w = l.words[i];
                bool cut = i > 0 && ((cells && w.box.x0 - l.words[i - 1].box.x1 > dpi / 5) ||
                                     (z.role == "leaders" && l.words[i - 1].leader));
                if (open && cut) {
                    out.push_back(item);
                    item = TruthItem();
                    open = false;
                }
                if (!open) {
                    item.box = w.box;
                    item.cell = cells || z.role == "leaders";
                    open = true;
                }
                item.box.x0 = std::min(item.box.x0, w.box.x0);
                item.box.y0 = std::min(item.box.y0, w.box.y0);
                item.box.x1 = std::max(item.box.x1, w.box.x1);
                item.box.y1 = std::max(item.box.y1, w.box.y1);
                item.glyphs.push_back(static_cast<int>(w.glyphs.size()));
                item.countable.push_back(GlyphsApart(w, px));
            }
            if (open) {
                out.push_back(item);
            }
        }
    }
    return out;
}

// The runs of the illegible character in a line's text.
std::vector<int> IllegibleRuns(const std::string& text, char illegible) {
    std::vector<int> runs;
    int n = 0;
    for (char c : text) {
        if (c == illegible) {
            ++n;
        } else if (n > 0) {
            runs.push_back(n);
            n = 0;
        }
    }
    if (n > 0) {
        runs.push_back(n);
    }
    return runs;
}

struct PageCase {
    const char* name;
    std::vector<std::string> options;
    bool clean;
};

struct PageScore {
    int items = 0;
    int items_right = 0;  // exactly one line of ours on the item
    int plain = 0;        // items that are whole lines (no cells)
    int plain_right = 0;  // of them with exactly one line of ours
    int seg_right = 0;    // of them with exactly one line of the recognition page
    int lines = 0;
    int lines_stray = 0;  // lines of ours on no item
    int words = 0;
    int words_right = 0;  // a run of illegibles of the truth's glyph count
    int paragraph_ends = 0;
    int zones = 0;
};

class ResultPagesTest : public testing::ResultTest {
  protected:
    QelStatus Locate() {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageLocate(Handle(), client_);
        }
        return st;
    }
    // The recognize job's segmentation stage on its own.
    Status Segment() {
        ClientRecord* client = Client();
        client->settings->current_page = page_;
        page_->job_client = client;
        JobTask* task = nullptr;
        Status st = JobTaskQueue(0, client->scheduler, kSegmentJobStage, client->settings,
                                 SegmentStageTask, &task);
        for (int i = 0; i < kStepLimit && st == kOk; ++i) {
            st = SchedulerStep(client->scheduler);
        }
        return st == kRunQueueEmpty ? kOk : st;
    }
    PageScore Score(const PageCase& c) {
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, c.options, &error)) << error;
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(Handle()), dir_.file("page.tif").c_str(), 1, 0),
                  0);
        PageGeometryFromImage(page_, page_->image);
        Client()->settings->locate_pictures = 0;
        EXPECT_EQ(Locate(), QelLocateDone);
        EXPECT_EQ(Segment(), kOk);
        EXPECT_NE(page_->repage, nullptr);
        EXPECT_EQ(QelPageREGenerate(Handle()), 0);
        testing::Truth truth = testing::TruthRead(dir_.file("page.json"));
        std::vector<TruthItem> items = TruthItems(truth, page_->y_dpi, page_->image);
        PageScore s;
        s.items = static_cast<int>(items.size());
        for (const testing::TruthZone& z : truth.zones) {
            s.zones += z.kind == "picture" ? 0 : 1;
        }
        std::vector<int> seg_on(items.size(), 0);
        for (const REBlock* b = static_cast<REPage*>(page_->repage)->first_block; b != nullptr;
             b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                int x = (l->rect.left + l->rect.right) / 2;
                int y = (l->rect.top + l->rect.bottom) / 2;
                for (size_t i = 0; i < items.size(); ++i) {
                    const testing::TruthBox& t = items[i].box;
                    if (x >= t.x0 && x < t.x1 && y >= t.y0 - 4 && y < t.y1 + 4) {
                        ++seg_on[i];
                        break;
                    }
                }
            }
        }
        for (size_t i = 0; i < items.size(); ++i) {
            s.seg_right += !items[i].cell && seg_on[i] == 1 ? 1 : 0;
            s.plain += items[i].cell ? 0 : 1;
        }
        std::vector<std::vector<const testing::LineView*>> on(items.size());
        std::vector<testing::RegionView> regions = Regions();
        for (const testing::RegionView& r : regions) {
            for (const testing::LineView& l : r.lines) {
                ++s.lines;
                s.paragraph_ends += (l.format & kLineParagraphEnd) != 0 ? 1 : 0;
                int x = (l.rect.left + l.rect.right) / 2;
                int y = (l.rect.top + l.rect.bottom) / 2;
                bool placed = false;
                for (size_t i = 0; i < items.size() && !placed; ++i) {
                    const testing::TruthBox& b = items[i].box;
                    if (x >= b.x0 && x < b.x1 && y >= b.y0 - 4 && y < b.y1 + 4) {
                        on[i].push_back(&l);
                        placed = true;
                    }
                }
                s.lines_stray += placed ? 0 : 1;
            }
        }
        for (size_t i = 0; i < items.size(); ++i) {
            const TruthItem& item = items[i];
            int countable =
                static_cast<int>(std::count(item.countable.begin(), item.countable.end(), true));
            s.words += countable;
            if (on[i].size() != 1) {
                continue;
            }
            ++s.items_right;
            s.plain_right += item.cell ? 0 : 1;
            std::vector<int> runs = IllegibleRuns(on[i][0]->text, page_->illegible);
            if (runs.size() != item.glyphs.size()) {
                continue;
            }
            for (size_t w = 0; w < runs.size(); ++w) {
                s.words_right += item.countable[w] && runs[w] == item.glyphs[w] ? 1 : 0;
            }
        }
        return s;
    }
    scrivix::testing::TempDir dir_;
};

std::vector<PageCase> Cases() {
    return {
        {"one-column", {"--layout", "one-column", "--seed", "7"}, true},
        {"two-column", {"--layout", "two-column", "--seed", "7"}, true},
        {"three-column", {"--layout", "three-column", "--seed", "7"}, true},
        {"headings", {"--layout", "headings", "--seed", "7"}, true},
        {"header-footer", {"--layout", "header-footer", "--seed", "7"}, true},
        {"sidebar", {"--layout", "sidebar", "--seed", "7"}, true},
        {"unruled-table", {"--layout", "unruled-table", "--seed", "7"}, true},
        {"leaders", {"--layout", "leaders", "--seed", "7"}, true},
        {"fixed", {"--layout", "fixed", "--seed", "7"}, true},
        {"two-column 200 dpi", {"--layout", "two-column", "--dpi", "200", "--seed", "5"}, true},
        {"one-column turned 0.3", {"--layout", "one-column", "--skew", "0.3", "--seed", "8"}, true},
        {"one-column broken",
         {"--layout", "one-column", "--degrade", "broken", "--seed", "3"},
         false},
    };
}

class ResultPagesCaseTest : public ResultPagesTest,
                            public ::testing::WithParamInterface<PageCase> {};

TEST_P(ResultPagesCaseTest, EveryTruthLineIsOneLineOfIllegibles) {
    const PageCase& c = GetParam();
    PageScore s = Score(c);
    std::printf(
        "%-20s truth lines/cells %4d, ours on one each %4d (%5.1f %%), our lines %4d, stray %3d; "
        "words %4d, illegible runs of the truth's glyph count %4d (%5.1f %%); paragraph ends %3d "
        "(truth zones %3d); whole lines %d: one line of the recognition page %d, one of ours %d\n",
        c.name, s.items, s.items_right, 100.0 * s.items_right / std::max(s.items, 1), s.lines,
        s.lines_stray, s.words, s.words_right, 100.0 * s.words_right / std::max(s.words, 1),
        s.paragraph_ends, s.zones, s.plain, s.seg_right, s.plain_right);
    // Until the classifier every code is a reject, which the layout rules read
    // as not lower case: some lines of narrow justified columns become list
    // items (their first word apart) or, where gaps line up, table rows.
    EXPECT_GE(s.items_right * 100, s.items * 90);
    EXPECT_GE(s.plain_right * 100, s.seg_right * 90);
    EXPECT_LE(s.lines_stray * 100, s.lines * 2);
    if (c.clean) {
        EXPECT_GE(s.words_right * 100, s.words * 93);
    }
    // Every character is a reject: the text holds only illegibles and blanks,
    // every illegible a suspect of confidence 255.
    for (const testing::RegionView& r : Regions()) {
        EXPECT_EQ(r.style, 17);
    }
    for (uint16_t n = 0; n < QelPageRgnTotalGet(Handle()); ++n) {
        QelRegion region = QelPageRgnNGet(Handle(), n);
        for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            char text[1100] = {};
            QelLineTextGet(line, text);
            std::string t(text);
            ASSERT_EQ(t.find_first_not_of(std::string(" ") + static_cast<char>(page_->illegible)),
                      std::string::npos)
                << t;
            auto illegibles =
                static_cast<uint16_t>(std::count(t.begin(), t.end(), page_->illegible));
            ASSERT_EQ(QelLineSuspectTotalGet(line), illegibles);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResultPagesCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace qel
