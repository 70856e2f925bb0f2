/*
 * Renders named layouts and checks each page's recorded truth against its own pixels and against
 * what the layout should contain. The parameterised test takes one row per layout: it renders the
 * page, writes the truth as JSON, parses that back and hands it to CheckTruth with the image, so
 * the serialised form is what gets tested. The other tests cover the list of names, drawn lines
 * under skew and noise, and the speck and column counts. They all share one font list, loaded on
 * first use.
 */
#include "layouts.h"

#include <gtest/gtest.h>

#include <set>

#include "json_reader.h"
#include "page_render.h"
#include "truth_check.h"

namespace pagerender {
namespace {

// Loaded once, by whichever test asks first. A failed load is recorded as a failure of that test,
// and an empty list is returned so that the run goes on instead of dereferencing nothing.
const FontList& Fonts() {
    static const FontList list = [] {
        std::string error;
        auto l = FontList::Load(DefaultFontListPath(), &error);
        EXPECT_TRUE(l) << error;
        return l ? *l : FontList();
    }();
    return list;
}

// What one layout must show. The counts are lower limits and the zones a required subset, so a
// layout may hold more than its row lists.
struct LayoutCase {
    const char* name;
    std::set<std::string> zones;  // "kind" or "kind/role" that must be present
    int rules;                    // drawn rules (not underlines), at least
    int underlines;               // at least
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// Every layout's truth is exact (tight boxes, no stray ink, text matches the
// glyphs) and holds the elements the layout is named for.
TEST_P(Layouts, TruthIsExactAndHasTheLayoutsElements) {
    const LayoutCase& c = GetParam();
    PageOptions o;
    o.seed = 5;
    RenderedPage page;
    std::string error;
    ASSERT_TRUE(RenderLayout(o, c.name, &Fonts(), &page, &error)) << error;
    const auto json = ParseJson(TruthToJson(page.truth), &error);
    ASSERT_TRUE(json) << error;
    const TruthCheck r = CheckTruth(page.image, *json);
    // Guards the zero checks below: a blank page would have no loose boxes and no stray ink
    // either.
    EXPECT_GT(r.glyphs, 300);
    EXPECT_EQ(r.loose_boxes, 0);
    EXPECT_EQ(r.stray_ink, 0);
    EXPECT_EQ(r.boxes_off_page, 0);
    EXPECT_EQ(r.text_mismatch, "");
    // A zone with a role goes in twice: kind "text" with role "header" gives both "text" and
    // "text/header", so a row can ask for either form.
    std::set<std::string> zones;
    for (const auto& z : (*json)["zones"].array) {
        zones.insert(z["kind"].string);
        if (!z["role"].IsNull()) {
            zones.insert(z["kind"].string + "/" + z["role"].string);
        }
    }
    for (const auto& want : c.zones) {
        EXPECT_TRUE(zones.count(want)) << want;
    }
    int rules = 0, underlines = 0;
    for (const auto& rule : (*json)["rules"].array) {
        // The conditional picks the counter to increment; whatever is not of kind "rule" counts as
        // an underline.
        ++(rule["kind"].string == "rule" ? rules : underlines);
    }
    EXPECT_GE(rules, c.rules);
    EXPECT_GE(underlines, c.underlines);
}

// One row per layout name. The ruled table's minimum works out as 2 * (7 + 2 + 3) = 24 drawn
// rules.
INSTANTIATE_TEST_SUITE_P(
    All, Layouts,
    ::testing::Values(
        LayoutCase{"one-column", {"text"}, 0, 0}, LayoutCase{"two-column", {"text"}, 0, 0},
        LayoutCase{"three-column", {"text"}, 0, 0},
        LayoutCase{"headings", {"title", "heading", "text"}, 0, 0},
        LayoutCase{"header-footer", {"text/header", "text/footer", "text"}, 1, 0},
        LayoutCase{"sidebar", {"heading/sidebar", "text/sidebar", "text"}, 4, 0},
        LayoutCase{"ruled-table", {"table", "text"}, 2 * (7 + 2 + 3), 0},
        LayoutCase{"unruled-table", {"table", "text"}, 0, 0},
        LayoutCase{"picture", {"picture/solid", "text"}, 0, 0},
        LayoutCase{"halftone", {"picture", "text"}, 0, 0},
        LayoutCase{"frame", {"text/frame", "text"}, 4, 0},
        LayoutCase{"column-rule", {"text"}, 1, 0}, LayoutCase{"underline", {"text"}, 0, 12},
        LayoutCase{"leaders", {"title", "text/leaders", "text"}, 0, 0},
        LayoutCase{"fixed", {"fixed", "text"}, 0, 0}, LayoutCase{"specks", {"text"}, 0, 0},
        LayoutCase{"scripts", {"title", "text"}, 1, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a test name, so "one-column"
        // becomes "one_column".
        std::string n = info.param.name;
        for (char& ch : n) {
            ch = ch == '-' ? '_' : ch;
        }
        return n;
    });

TEST(Layouts, NamesAreAllKnownAndUnknownIsRefused) {
    // Equal to the number of rows above; a new layout needs both this count and a row there.
    EXPECT_EQ(LayoutNames().size(), 17u);
    for (const auto& name : LayoutNames()) {
        // Fresh options for each name, because LayoutPage writes the layout's settings into them
        // and they would carry over to the next.
        PageOptions o;
        std::u32string markup;
        EXPECT_TRUE(LayoutPage(name, 1, &o, &markup)) << name;
        EXPECT_FALSE(markup.empty()) << name;
    }
    PageOptions o;
    std::u32string markup;
    EXPECT_FALSE(LayoutPage("four-column", 1, &o, &markup));
    RenderedPage page;
    std::string error;
    // RenderLayout looks the name up before it validates options or touches fonts, so the error is
    // about the name.
    EXPECT_FALSE(RenderLayout(o, "four-column", &Fonts(), &page, &error));
    EXPECT_NE(error.find("unknown layout"), std::string::npos);
}

// Frames, sidebars, cell lines and header rules keep the truth exact on a
// skewed, degraded scan too.
TEST(Layouts, DrawnLinesStayExactWhenSkewedAndDegraded) {
    for (const char* name : {"sidebar", "ruled-table", "header-footer", "column-rule"}) {
        PageOptions o;
        o.skew_degrees = -1.7;
        ASSERT_TRUE(DegradationPreset("noisy", &o.degradation));
        RenderedPage page;
        std::string error;
        ASSERT_TRUE(RenderLayout(o, name, &Fonts(), &page, &error)) << error;
        const auto json = ParseJson(TruthToJson(page.truth), &error);
        ASSERT_TRUE(json) << error;
        const TruthCheck r = CheckTruth(page.image, *json);
        EXPECT_EQ(r.loose_boxes, 0) << name;
        EXPECT_EQ(r.stray_ink, 0) << name;
        EXPECT_EQ(r.boxes_off_page, 0) << name;
        EXPECT_EQ(r.text_mismatch, "") << name;
    }
}

// The specks layout scatters specks over the page; the three-column layout
// really fills three columns, left to right in reading order.
TEST(Layouts, SpecksAndColumnsAreWhatTheNamesSay) {
    PageOptions o;
    RenderedPage page;
    std::string error;
    ASSERT_TRUE(RenderLayout(o, "specks", &Fonts(), &page, &error)) << error;
    // The default options ask for no specks, so all 400 come from the layout.
    EXPECT_EQ(page.truth.specks.size(), 400u);
    // RenderLayout works on a copy of the options, so the specks of the page before do not carry
    // over into this one.
    ASSERT_TRUE(RenderLayout(o, "three-column", &Fonts(), &page, &error)) << error;
    std::vector<int> lefts;
    for (const auto& z : page.truth.zones) {
        // A left edge over 100 pixels right of the last recorded one opens a new column. With
        // lefts of 300, 305, 950 the list becomes 300, 950; a further zone at 300 would then fail
        // the check below, being left of 940.
        if (lefts.empty() || z.box.x0 > lefts.back() + 100) {
            lefts.push_back(z.box.x0);
        }
        EXPECT_GE(z.box.x0, lefts.back() - 10) << "zones go back to an earlier column";
    }
    EXPECT_EQ(lefts.size(), 3u);
}

}  // namespace
}  // namespace pagerender
