/*
 * Pins down the page scoring with hand-made boxes whose expected counts can be worked out on
 * paper. The box measures and the order count are tested alone first, since Evaluate builds on
 * both; the later tests run Evaluate on small pages. T, Text and Picture build the zones. The
 * table of cases shares one truth page, kTwoColumns, so a change to that page can alter the
 * expected numbers throughout the table.
 */
#include "evaluate.h"

#include <gtest/gtest.h>

namespace layouteval {
namespace {

TruthZone T(const char* kind, Box b) {
    TruthZone z;
    z.kind = kind;
    z.box = b;
    return z;
}
FoundZone Text(Box b) {
    return FoundZone{false, b};
}
FoundZone Picture(Box b) {
    return FoundZone{true, b};
}

TEST(LayoutevalBoxes, IouAndInside) {
    const Box a{0, 0, 100, 100};
    EXPECT_DOUBLE_EQ(Iou(a, a), 1.0);
    // Each box has an area of 10000 and they share 5000, so the union is 20000 - 5000 = 15000.
    EXPECT_DOUBLE_EQ(Iou(a, Box{50, 0, 150, 100}), 5000.0 / 15000.0);
    EXPECT_DOUBLE_EQ(Iou(a, Box{100, 0, 200, 100}), 0.0);  // touching, exclusive edges
    EXPECT_DOUBLE_EQ(Iou(a, Box{}), 0.0);
    EXPECT_DOUBLE_EQ(Inside(Box{10, 10, 20, 20}, a), 1.0);
    // Inside divides by the area of its first box, here 1000 of 2000, so swapping the arguments
    // gives another result.
    EXPECT_DOUBLE_EQ(Inside(Box{90, 0, 110, 100}, a), 0.5);
    // 10^12 does not fit in 32 bits, so the area must be worked out in 64.
    EXPECT_EQ(Box({0, 0, 1000000, 1000000}).Area(), 1000000000000LL);
}

struct OrderCase {
    std::vector<int> positions;
    int errors;
};

TEST(LayoutevalOrderErrors, CountsAdjacentInversions) {
    // {2, 3, 0, 1} counts once, for the step from 3 to 0, although four pairs in it are out of
    // order. {0, 0, 1} counts nothing: truth zones merged into one found zone share its position.
    const std::vector<OrderCase> cases = {
        {{}, 0},           {{3}, 0},          {{0, 1, 2, 3}, 0}, {{1, 0}, 1},
        {{0, 2, 1, 3}, 1}, {{3, 2, 1, 0}, 3}, {{0, 0, 1}, 0},    {{2, 3, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrderErrors(c.positions), c.errors) << ::testing::PrintToString(c.positions);
    }
}

// Three stacked zones of one column and a second column of two.
const std::vector<TruthZone> kTwoColumns = {
    T("heading", {100, 100, 400, 140}), T("text", {100, 160, 1000, 500}),
    T("text", {100, 520, 1000, 900}),   T("text", {1100, 100, 2000, 500}),
    T("table", {1100, 520, 2000, 900}), T("picture", {1100, 1000, 2000, 1500}),
};

struct EvalCase {
    const char* name;
    std::vector<FoundZone> found;
    int matched, merged, order_errors, text_in_picture;
};

TEST(LayoutevalEvaluate, MatchesMergesOrdersAndPictures) {
    // With the right column first, the truth's order gives positions 2, 3, 4, 0, 1, and only 4 to
    // 0 is an error. The merged heading case works because the union of the first three zones is
    // exactly the found box. The loose box fails: the truth's 306000 lies wholly inside its
    // 384000, an IoU of about 0.80, below 0.9.
    const std::vector<EvalCase> cases = {
        {"exact, in order",
         {Text({100, 100, 400, 140}), Text({100, 160, 1000, 500}), Text({100, 520, 1000, 900}),
          Text({1100, 100, 2000, 500}), Text({1100, 520, 2000, 900}),
          Picture({1100, 1000, 2000, 1500})},
         5,
         0,
         0,
         0},
        {"a few pixels off still matches",
         {Text({99, 99, 401, 141}), Text({104, 158, 996, 505}), Text({100, 520, 1000, 900}),
          Text({1100, 100, 2000, 500}), Text({1100, 520, 2000, 900})},
         5,
         0,
         0,
         0},
        {"columns read right one first",
         {Text({1100, 100, 2000, 500}), Text({1100, 520, 2000, 900}), Text({100, 100, 400, 140}),
          Text({100, 160, 1000, 500}), Text({100, 520, 1000, 900})},
         5,
         0,
         1,
         0},
        {"heading merged with its paragraphs",
         {Text({100, 100, 1000, 900}), Text({1100, 100, 2000, 500}), Text({1100, 520, 2000, 900})},
         5,
         3,
         0,
         0},
        {"both columns in one zone match nothing", {Text({100, 100, 2000, 900})}, 0, 0, 0, 0},
        {"too loose a box does not match",
         {Text({40, 120, 1000, 520}), Text({100, 520, 1000, 1000})},
         0,
         0,
         0,
         0},
        {"a text zone taken for a picture",
         {Text({100, 100, 400, 140}), Picture({90, 150, 1010, 910})},
         1,
         0,
         0,
         2},
        {"one found zone matches one truth zone only",
         {Text({100, 160, 1000, 500}), Text({100, 160, 1000, 500})},
         1,
         0,
         0,
         0},
        {"a found picture never matches text", {Picture({100, 160, 1000, 500})}, 0, 0, 0, 1},
        {"nothing found", {}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Score s = Evaluate(kTwoColumns, c.found);
        EXPECT_EQ(s.truth_text, 5) << c.name;
        EXPECT_EQ(s.matched, c.matched) << c.name;
        EXPECT_EQ(s.merged, c.merged) << c.name;
        EXPECT_EQ(s.order_errors, c.order_errors) << c.name;
        EXPECT_EQ(s.text_in_picture, c.text_in_picture) << c.name;
        // The list covers the truth picture too, so its indexes are those of the truth and not of
        // the text zones alone.
        EXPECT_EQ(s.found_for_truth.size(), kTwoColumns.size()) << c.name;
        EXPECT_EQ(s.found_for_truth[5], -1) << c.name;  // the truth picture is not scored
    }
}

// A run of text zones above and below a picture is no match for a found text
// zone that runs over the picture; the zones either side still match alone.
TEST(LayoutevalEvaluate, RunsDoNotCrossPictures) {
    const std::vector<TruthZone> truth = {T("text", {0, 0, 1000, 100}),
                                          T("picture", {0, 150, 1000, 400}),
                                          T("text", {0, 450, 1000, 550})};
    // The union of the two text zones equals the found box, an IoU of 1, so only the check for a
    // swallowed picture can turn this run down.
    EXPECT_EQ(Evaluate(truth, {Text({0, 0, 1000, 550})}).matched, 0);
    const Score s = Evaluate(truth, {Text({0, 0, 1000, 100}), Text({0, 450, 1000, 550})});
    EXPECT_EQ(s.matched, 2);
    EXPECT_EQ(s.merged, 0);
}

// A truth zone whose ink the scan wiped out (an empty box) is not counted.
TEST(LayoutevalEvaluate, EmptyTruthZonesAreNotCounted) {
    const Score s = Evaluate({T("text", {}), T("text", {0, 0, 10, 10})}, {Text({0, 0, 10, 10})});
    EXPECT_EQ(s.truth_text, 1);
    EXPECT_EQ(s.matched, 1);
    // The skipped zone keeps its place as -1, and the match is stored under the second zone's own
    // index.
    EXPECT_EQ(s.found_for_truth, (std::vector<int>{-1, 0}));
}

}  // namespace
}  // namespace layouteval
