#include "classifier/prototype_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "classifier/classifier_test_support.h"

namespace qel::testing {
namespace {

constexpr uint16_t kL = 144;

// The search state as FontClassify sets it before a search.
void SearchBegin(FeatureBuf* fb) {
    ClassifierStateReset();
    FeatureStampNext();
    SearchState& s = ClassifierStateGet().search;
    SignaturePack(fb->data(), &s.signature);
    s.limit = kL;
    s.count = 0;
    s.best = 0;
    s.best_total = 2 * kL + 1;
}

// The total of a prototype as the scoring rules define it, or -1 when the
// prototype is dropped.
int ExpectedTotal(int h, int w, int ph, int pw, int t, int mismatch, int feat) {
    int ga = h * 32 / w;
    int pa = ph * 32 / pw;
    int shape = std::abs(pa - ga) + std::max(std::min(ph, pw), std::min(h, w));
    int limit = shape <= 48 ? kL * 96 / shape : 2 * kL;
    int sig = 4 * mismatch;
    if (sig > limit || feat > limit - sig) {
        return -1;
    }
    int div = (t + 2) * 2;
    int dh = std::abs(h - ph);
    int dw = std::abs(w - pw);
    int ht = std::min(255, (dh / div) * (dh / div) + dh / 2);
    int wt = std::min(255, (dw / div) * (dw / div) + dw / 2);
    int s2 = shape <= 48 ? (feat + sig) * shape / 48 : feat + sig;
    return ht + wt + s2;
}

struct Searched {
    std::vector<ClassCandidate> list;
    uint16_t best;
    uint16_t best_total;
};

Searched Search(const std::vector<uint8_t>& font, FeatureBuf fb, uint16_t early_stop = 0) {
    SearchBegin(&fb);
    std::array<ClassCandidate, kCandidateMax> list{};
    PrototypesSearch(font.data(), early_stop, list.data(), fb.data());
    const SearchState& s = ClassifierStateGet().search;
    return {{list.begin(), list.begin() + s.count}, s.best, s.best_total};
}

TEST(PrototypesSearch, TotalsFollowTheScoringRules) {
    struct Case {
        const char* name;
        uint8_t h, w;        // glyph ratios
        uint8_t ph, pw, t;   // prototype ratios and size tolerance
        int mismatch;
        uint8_t expected;    // of the six feature terms (glyph features are 128)
    };
    const Case cases[] = {
        {"near in size", 100, 100, 110, 90, 0, 2, 128},
        {"size tolerance widens the divisor", 100, 100, 130, 70, 6, 2, 128},
        {"feature terms add squares", 100, 100, 100, 100, 0, 0, 158},  // q = 3 each
        {"small glyph scales by shape", 20, 20, 20, 24, 0, 3, 128},
        {"far in signature", 100, 100, 100, 100, 0, 70, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = OneLeafFont({Proto('a', c.ph, c.pw, c.mismatch, c.expected, c.t)});
        Searched r = Search(font, Features(128, c.h, c.w));
        int feat = 6 * ((c.expected - 128) / 10) * ((c.expected - 128) / 10);
        int total = ExpectedTotal(c.h, c.w, c.ph, c.pw, c.t, c.mismatch, feat);
        ASSERT_GE(total, 0);
        ASSERT_EQ(r.list.size(), 1u);
        EXPECT_EQ(r.list[0].total, total);
        EXPECT_EQ(r.list[0].mismatch, c.mismatch);
        EXPECT_EQ(r.list[0].feature_distance, feat);
        EXPECT_EQ(r.best_total, total);
    }
}

TEST(PrototypesSearch, ABudgetOfZeroIsScoredAndOneOverIsDropped) {
    // Square glyph and prototypes: shape 100, so the limit is 2L = 288, a
    // mismatch of 72 features.
    FeatureBuf fb = Features(128, 100, 100);
    struct Case {
        int mismatch;
        uint8_t expected;  // 138: every feature term costs 1
        bool scored;
    };
    for (Case c : {Case{72, 128, true}, Case{72, 138, false}, Case{73, 128, false},
                   Case{71, 138, false}, Case{70, 138, true}}) {
        SCOPED_TRACE(c.mismatch);
        // 71: budget 4, six terms of 1 pass it; 70: budget 8.
        auto font = OneLeafFont({Proto('a', 100, 100, c.mismatch, c.expected)});
        Searched r = Search(font, fb);
        EXPECT_EQ(r.list.size(), c.scored ? 1u : 0u);
    }
}

TEST(PrototypesSearch, AFullListTakesNoBetterPrototype) {
    std::vector<VqdbPrototype> protos;
    for (int i = 0; i < 16; ++i) {
        protos.push_back(Proto(static_cast<uint8_t>('a' + i), 100, 100, 10));
    }
    protos.push_back(Proto('z', 100, 100, 0));  // the best of all, seventeenth
    Searched r = Search(OneLeafFont(protos), Features(128, 100, 100));
    ASSERT_EQ(r.list.size(), kCandidateMax);
    EXPECT_EQ(r.best_total, 40);
    EXPECT_EQ(r.best, 0);
    EXPECT_TRUE(std::none_of(r.list.begin(), r.list.end(),
                             [](const ClassCandidate& c) { return c.code == 'z'; }));
}

TEST(PrototypesSearch, StopsAfterSixWhenTheBestIsBelowTheEarlyStop) {
    const uint16_t early = 2 * kL / 5;  // 57
    for (int mismatch : {5, 15}) {      // best totals 20 (stop) and 60 (go on)
        SCOPED_TRACE(mismatch);
        std::vector<VqdbPrototype> protos;
        for (int i = 0; i < 10; ++i) {
            protos.push_back(Proto(static_cast<uint8_t>('a' + i), 100, 100, mismatch));
        }
        Searched r = Search(OneLeafFont(protos), Features(128, 100, 100), early);
        EXPECT_EQ(r.list.size(), mismatch == 5 ? 6u : 10u);
    }
}

TEST(PrototypesSearch, TheFirstOfEqualClustersIsSearched) {
    // Two top-level leaves at the same distance from the glyph's ratios; then
    // an inner node whose two children are equally near the probe.
    VqdbFont f;
    f.prototypes = {Proto('a', 100, 100, 0), Proto('b', 100, 100, 0), Proto('c', 100, 100, 0),
                    Proto('d', 100, 100, 0)};
    VqdbCluster first;
    first.centre = {0, 0, 90, 110};
    first.prototypes = {1};
    VqdbCluster second;
    second.centre = {0, 0, 110, 90};
    second.prototypes = {2};
    f.top = {first, second};
    EXPECT_EQ(Search(FontOf(f), Features(128, 100, 100)).list.at(0).code, 'a');
    std::swap(f.top[0], f.top[1]);
    EXPECT_EQ(Search(FontOf(f), Features(128, 100, 100)).list.at(0).code, 'b');

    // Inner node probing features 1, 300 (derived: 256 + 44) and the rest:
    // the child whose centre matches the probe wins, equal children go to
    // the first.
    VqdbCluster inner;
    inner.centre = {0, 0, 100, 100};
    inner.features = {1, 300, 2, 3, 4, 5, 6, 7};
    VqdbCluster c1;
    c1.prototypes = {3};
    VqdbCluster c2;
    c2.prototypes = {4};
    c1.centre = {128, 128, 128, 128, 128, 128, 128, 128};
    c2.centre = c1.centre;
    inner.children = {c1, c2};
    f.top = {inner};
    EXPECT_EQ(Search(FontOf(f), Features(128, 100, 100)).list.at(0).code, 'c');
    inner.children[0].centre[1] = 0;  // off in the derived feature only
    f.top = {inner};
    EXPECT_EQ(Search(FontOf(f), Features(128, 100, 100)).list.at(0).code, 'd');
}

// Class trees: a glyph of level-2 zones against nodes of level 2 (distance
// 0) or with `far` features at level 1 (distance 1 each).
VqdbTreeNode TreeNode(std::vector<uint16_t> classes, int far, uint8_t r1, uint8_t r2,
                      bool terminal) {
    VqdbTreeNode n;
    n.value_plane = PlaneFirst(far, true);
    n.certainty_plane = PlaneFirst(0, false);
    n.classes = std::move(classes);
    n.r1 = r1;
    n.r2 = r2;
    n.terminal = terminal;
    return n;
}

// A node no glyph of level-2 zones comes near (distance 255).
VqdbTreeNode FarInner(std::vector<uint16_t> classes) {
    VqdbTreeNode n = TreeNode(std::move(classes), 80, 255, 0, false);
    n.certainty_plane = PlaneFirst(80, false);
    return n;
}

std::vector<uint8_t> TreeOf(const VqdbClassTree& t) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(VqdbWriteClassTree(t, &out, &error)) << error;
    return out;
}

struct TreeResult {
    std::array<uint8_t, kClassDistanceBytes> distances;
    uint16_t counter;
    uint16_t best;
};

TreeResult TreeSearch(const std::vector<uint8_t>& tree, uint16_t mode) {
    FeatureBuf fb = Features(128, 100, 100);
    TreeResult r{};
    r.distances.fill(255);
    r.best = ClassTreeSearch(tree, &r.counter, mode, r.distances.data(), fb.data());
    return r;
}

TEST(ClassTreeSearch, MarginsOfTheModes) {
    // A terminal node at distance d with radius r1 = 0, and beside it a
    // terminal node at distance `other`. It is recorded when d <= 0 + lim1
    // (lim1 2 x 12, or 2 x 18 in mode 4, lowered to best + margin by a near
    // node met first) and its classes marked when d <= best + margin.
    struct Case {
        const char* name;
        int d, other;
        uint16_t mode;
        bool marked;
    };
    const Case cases[] = {
        {"standard, at 24", 24, 60, 0, true},
        {"standard, at 25", 25, 60, 0, false},
        {"mode 4, at 30", 30, 60, 4, true},
        {"mode 4, at 37", 37, 60, 4, false},
        {"mode 1 as standard", 20, 60, 1, true},
        {"a near node first narrows the margin", 20, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqdbClassTree t;
        t.root = {TreeNode({9}, c.other, 0, 0, true), TreeNode({7}, c.d, 0, 0, true)};
        TreeResult r = TreeSearch(TreeOf(t), c.mode);
        EXPECT_EQ(r.distances[6] == c.d, c.marked);
        EXPECT_EQ(r.best, std::min(c.d, c.other));
    }
}

// A chain: every inner node's pair is another inner node and a terminal node
// of the next class; the last pair holds two terminal nodes.
VqdbClassTree Chain(int pairs, const std::vector<int>& far_of_class) {
    VqdbClassTree t;
    std::vector<VqdbTreeNode>* pair = &t.root;
    for (int k = 1; k <= pairs; ++k) {
        int far = far_of_class.empty() ? 0 : far_of_class[static_cast<size_t>(k - 1)];
        VqdbTreeNode leaf = TreeNode({static_cast<uint16_t>(k)}, far, 0, 0, true);
        if (k == pairs) {
            *pair = {TreeNode({static_cast<uint16_t>(890)}, 0, 0, 0, true), leaf};
            break;
        }
        *pair = {FarInner({static_cast<uint16_t>(889)}), leaf};
        pair = &(*pair)[0].children;
    }
    return t;
}

TEST(ClassTreeSearch, ModeOneStopsAfterFortyExpansions) {
    std::vector<uint8_t> tree = TreeOf(Chain(60, {}));
    TreeResult limited = TreeSearch(tree, kTreeModeLimited);
    TreeResult full = TreeSearch(tree, 0);
    int marked_limited = 0;
    int marked_full = 0;
    for (int c = 1; c <= 60; ++c) {
        marked_limited += limited.distances[static_cast<size_t>(c - 1)] == 0 ? 1 : 0;
        marked_full += full.distances[static_cast<size_t>(c - 1)] == 0 ? 1 : 0;
    }
    EXPECT_EQ(marked_limited, 41);  // the root pair and forty expansions
    EXPECT_EQ(limited.distances[39], 0);
    EXPECT_EQ(limited.distances[41], 255);
    EXPECT_EQ(marked_full, 60);
    EXPECT_EQ(limited.counter, 41);
}

TEST(ClassTreeSearch, AFullRecordListKeepsTheNearestRecords) {
    // 300 recorded terminal nodes: the first 256 at distance 5, the last 44
    // at distance 1; the list keeps all of the nearer ones.
    std::vector<int> far(300, 5);
    std::fill(far.begin() + 256, far.end(), 1);
    TreeResult r = TreeSearch(TreeOf(Chain(300, far)), 0);
    EXPECT_EQ(r.counter, 301);  // every pair's terminal node, and class 890
    EXPECT_EQ(r.best, 0);
    int near = 0;
    int kept = 0;
    for (int c = 1; c <= 300; ++c) {
        uint8_t d = r.distances[static_cast<size_t>(c - 1)];
        near += c > 256 && d == 1 ? 1 : 0;
        kept += d != 255 ? 1 : 0;
    }
    EXPECT_EQ(near, 44);
    EXPECT_EQ(kept, 255);  // 256 records, one of them class 890's
    EXPECT_EQ(r.distances[889], 0);
}

TEST(ClassTreeSearch, NodeDistanceIsTheSumOfSquaredLevelDifferences) {
    // Levels of the glyph against levels of the node, feature by feature.
    ShapeSignature glyph{};
    std::array<uint8_t, 20> node{};
    auto set = [](uint8_t* value, uint8_t* certainty, int j, int level) {
        auto bit = static_cast<uint8_t>(1u << (j % 8));
        if (level >= 2) value[j / 8] |= bit;
        if (level == 0 || level == 3) certainty[j / 8] |= bit;
    };
    int expected = 0;
    for (int j = 0; j < 16; ++j) {
        int a = j % 4;
        int b = j / 4;
        set(glyph.value.data(), glyph.certainty.data(), j, a);
        set(node.data(), node.data() + 10, j, b);
        expected += (a - b) * (a - b);
    }
    EXPECT_EQ(SignatureNodeDistance(glyph, node.data()), expected);
}

}  // namespace
}  // namespace qel::testing
