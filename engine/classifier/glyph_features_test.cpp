#include "classifier/glyph_features.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "classifier/classifier_state.h"
#include "classifier/feature_extract_test_support.h"

namespace qel::testing {
namespace {

// A drawn bitmap that extracts its own features.
struct Drawn : DrawnBitmap {
    using DrawnBitmap::DrawnBitmap;
    uint16_t Extract(uint16_t size, uint8_t* buf, FeatureTrim* trim = nullptr) const {
        return FeaturesExtractBitmap(bits.data(), static_cast<uint16_t>(bytes_per_row), rows, size,
                                     buf, trim);
    }
};

using Buf = ExtractBuf;

uint8_t Zone(const Buf& b, int r, int c) {
    return b[static_cast<size_t>(9 * r + c)];
}

TEST(GlyphFeatures, InkCountsAndSizesDecideWhetherFeaturesAreMade) {
    struct Case {
        const char* name;
        int bpr, rows, pixels;  // pixels drawn on the diagonal of the first rows
        uint16_t size;
        uint16_t result;
    };
    const Case cases[] = {
        {"three pixels", 2, 3, 3, 10, kFeaturesNone},
        {"four pixels", 2, 4, 4, 10, kFeaturesMade},
        {"blank rows below are cut off", 2, 10, 4, 10, kFeaturesTrimmed},
        {"size zero", 2, 10, 8, 0, kFeaturesNone},
        {"79 rows", 2, 79, 8, 30, kFeaturesMade},
        {"80 rows", 2, 80, 8, 30, kFeaturesMade},
        {"160 rows", 2, 160, 8, 30, kFeaturesMade},
        {"320 rows", 2, 320, 8, 30, kFeaturesMade},
        {"321 rows", 2, 321, 8, 30, kFeaturesRefused},
        {"20 bytes", 20, 50, 8, 30, kFeaturesMade},
        {"21 bytes", 21, 50, 8, 30, kFeaturesRefused},
        {"40 bytes halved to 20", 40, 100, 8, 30, kFeaturesMade},
        {"41 bytes halved to 21", 41, 100, 8, 30, kFeaturesRefused},
        {"10 bytes quartered to 3", 10, 300, 8, 30, kFeaturesMade},
        {"84 bytes quartered to 21", 84, 300, 8, 30, kFeaturesRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d(c.bpr, c.rows);
        // A solid block is seen whatever the reduction keeps.
        if (c.pixels == 8) {
            d.Fill(0, 0, 8, c.rows);
        } else {
            for (int i = 0; i < c.pixels; ++i) {
                d.Set(2 * i, i);
            }
        }
        Buf buf{};
        EXPECT_EQ(d.Extract(c.size, buf.data()), c.result);
    }
}

TEST(GlyphFeatures, ReductionKeepsEveryOtherRowAndTheRightPixelOfEachPair) {
    // An 80-row glyph is read as the 40-row glyph of its rows 0, 2, ... and
    // pixels 1, 3, ..., with half the size; 160 rows as a quarter.
    for (int k : {2, 4}) {
        SCOPED_TRACE(k);
        int rows = 40 * k;
        Drawn big(4, rows);
        Drawn small(32 / k / 8 + (32 / k % 8 != 0), 40);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 32; ++x) {
                bool on = ((x * 7 + y * 3) % 11) < 5;
                if (on) {
                    big.Set(x, y);
                }
                if (on && y % k == 0 && x % k == k - 1) {
                    small.Set(x / k, y / k);
                }
            }
        }
        Buf a{};
        Buf b{};
        ASSERT_EQ(big.Extract(static_cast<uint16_t>(30 * k), a.data()) & 1, 1);
        ASSERT_EQ(small.Extract(30, b.data()) & 1, 1);
        EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 84),
                  std::vector<uint8_t>(b.begin(), b.begin() + 84));
    }
}

TEST(GlyphFeatures, ZoneValuesOfASolidBlock) {
    // 24 x 24 pixels, size 24: ink 576, thr 24, so the outer boundaries lie
    // on whole pixels 1 and 23 and the inner ones 201 or 202 sixty-fourths
    // apart.
    Drawn d(3, 24);
    d.Fill(0, 0, 24, 24);
    Buf b{};
    ASSERT_EQ(d.Extract(24, b.data()), kFeaturesMade);
    EXPECT_EQ(Zone(b, 0, 0), 4096 * 4 / 576);       // one whole pixel of the corner
    EXPECT_EQ(Zone(b, 0, 1), 64 * 201 * 4 / 576);   // a border strip
    EXPECT_EQ(Zone(b, 8, 8), 4096 * 4 / 576);
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c)
            EXPECT_EQ(Zone(b, r, c), 255) << r << "," << c;  // solid ink, density 256
    EXPECT_EQ(b[kHeightRatioAt], 3 * 1408 / 24);
    EXPECT_EQ(b[kWidthRatioAt], 3 * 1408 / 24);
    EXPECT_EQ(b[kInkDensityAt], 255);
}

TEST(GlyphFeatures, ZoneValuesOfABarAcrossColumnBoundaries) {
    // 6 x 20 pixels, size 20: ink 120, T 320, thr 5. Top boundary 320/6 = 53,
    // left 320/20 = 16; column boundaries 16, 66, 116, 166, 217, 267, 317, 368
    // cut pixels, so zones 4 and 7 get 51 sixty-fourths of a column and the
    // others 50.
    Drawn d(1, 20);
    d.Fill(0, 0, 6, 20);
    Buf b{};
    ASSERT_EQ(d.Extract(20, b.data()), kFeaturesMade);
    EXPECT_EQ(Zone(b, 0, 0), 53 * 16 * 4 / 120);
    EXPECT_EQ(Zone(b, 0, 1), 53 * 50 * 4 / 120);
    EXPECT_EQ(Zone(b, 0, 4), 53 * 51 * 4 / 120);
    EXPECT_EQ(Zone(b, 8, 8), 53 * 16 * 4 / 120);
    int cell = (1174 * 352 / 64) / 49;
    EXPECT_EQ(Zone(b, 1, 1), 167 * 50 * 4 / cell);
    EXPECT_EQ(b[kHeightRatioAt], 3 * 1174 / 20);
    EXPECT_EQ(b[kWidthRatioAt], 3 * 352 / 20);
}

TEST(GlyphFeatures, HeightRatioIs192WhenTheInnerHeightEqualsTheSize) {
    Drawn d(3, 24);
    d.Fill(0, 0, 24, 24);
    Buf b{};
    ASSERT_EQ(d.Extract(22, b.data()), kFeaturesMade);  // inner height 22 rows
    EXPECT_EQ(b[kHeightRatioAt], 192);
}

TEST(GlyphFeatures, ASpeckAboveTheGlyphIsTrimmed) {
    // A one-pixel speck, a blank row, then a 16 x 20 letter: speck limit 8.
    GlyphRecord g{};
    Drawn d(2, 22);
    d.Set(5, 0);
    d.Fill(0, 2, 16, 22);
    g.rect = {100, 50, 116, 72};
    g.bitmap = d.bits.data();
    g.bytes_per_row = 2;
    Buf b{};
    ASSERT_EQ(FeaturesExtract(&g, 20, b.data()), kFeaturesTrimmed);
    EXPECT_EQ(g.rect.top, 52);
    EXPECT_EQ(g.rect.bottom, 72);
    EXPECT_EQ(g.bitmap, d.bits.data() + 4);
    // Seen again, the trimmed glyph is the letter alone: nothing more to cut.
    Buf again{};
    EXPECT_EQ(FeaturesExtract(&g, 20, again.data()), kFeaturesMade);
    EXPECT_EQ(g.rect.top, 52);
    // The same speck on a halved glyph moves the top by two rows a row.
    Drawn tall(2, 100);
    tall.Set(5, 0);
    tall.Fill(0, 4, 16, 100);
    FeatureTrim trim{};
    EXPECT_EQ(tall.Extract(80, b.data(), &trim), kFeaturesTrimmed);
    EXPECT_EQ(trim.top, 4);
    EXPECT_EQ(trim.bottom, 0);
}

TEST(GlyphFeatures, ThirtyRunsInARowRefuseTheGlyph) {
    for (int runs : {29, 30}) {
        Drawn d(8, 10);
        d.Fill(0, 0, 64, 2);
        d.Fill(0, 8, 64, 10);
        for (int i = 0; i < runs; ++i) {
            d.Set(2 * i, 5);
        }
        Buf b{};
        EXPECT_EQ(d.Extract(10, b.data()), runs == 30 ? kFeaturesRefused : kFeaturesMade) << runs;
    }
}

TEST(GlyphFeatures, DerivedFeaturesFollowTheTable) {
    ClassifierStateReset();
    Buf b{};
    for (int i = 0; i < 81; ++i) {
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    struct Case {
        uint16_t feature;
        uint8_t value;
    };
    const Case cases[] = {
        {85, (0 + 1 + 2 + 1) / 3},        {147, (78 + 79 + 80 + 1) / 3},
        {148, (0 + 9 + 18 + 1) / 3},      {210, (62 + 71 + 80 + 1) / 3},
        {211, (0 + 10 + 20 + 1) / 3},     {259, (60 + 70 + 80 + 1) / 3},
        {260, (7 + 17 + 1) / 2},          {261, (63 + 73 + 1) / 2},
        {262, (2 + 10 + 18 + 1) / 3},     {311, (1 + 9 + 1) / 2},
        {312, (71 + 79 + 1) / 2},         {313, (0 + 1 + 9 + 10 + 2) / 4},
        {376, (70 + 71 + 79 + 80 + 2) / 4}, {377, (10 + 1 + 19 + 9 + 11 + 2) / 5},
        {425, (70 + 61 + 79 + 69 + 71 + 2) / 5}, {426, (90 + 4) / 9},
        {474, (60 + 61 + 62 + 69 + 70 + 71 + 78 + 79 + 80 + 4) / 9},
        {81, 80},                         {0, 0},
        {475, 0},
    };
    FeatureStampNext();
    for (const Case& c : cases) {
        EXPECT_EQ(FeatureValue(b.data(), c.feature), c.value) << c.feature;
    }
    EXPECT_EQ(b[84], (0 + 1 + 2 + 1) / 3);  // stored at index - 1
    Buf all = b;
    DerivedFeaturesCompute(all.data());
    for (uint16_t f = kFirstDerivedFeature; f <= 474; ++f) {
        EXPECT_EQ(all[f - 1u], FeatureValue(b.data(), f)) << f;
    }
}

TEST(GlyphFeatures, DerivedFeaturesAreFreshOncePerCallAndAfterTheStampWraps) {
    ClassifierStateReset();
    Buf b{};
    b[0] = 30;
    // Before any call nothing counts as computed.
    EXPECT_EQ(FeatureValue(b.data(), 85), (30 + 1) / 3);
    b[0] = 90;
    EXPECT_EQ(FeatureValue(b.data(), 85), (90 + 1) / 3);
    FeatureStampNext();
    EXPECT_EQ(FeatureValue(b.data(), 85), (90 + 1) / 3);
    b[0] = 3;
    EXPECT_EQ(FeatureValue(b.data(), 85), (90 + 1) / 3);  // cached within the call
    FeatureStampNext();
    EXPECT_EQ(FeatureValue(b.data(), 85), (3 + 1) / 3);
    // 65,536 calls later the stamp has gone round: the old stamp must not
    // make a stale value fresh.
    b[0] = 60;
    for (int i = 0; i < 65536; ++i) {
        FeatureStampNext();
    }
    EXPECT_EQ(FeatureValue(b.data(), 85), (60 + 1) / 3);
}

}  // namespace
}  // namespace qel::testing
