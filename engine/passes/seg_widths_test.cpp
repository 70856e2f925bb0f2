// The segmenter's width model: ratios from measured widths and from the
// width records, the width range for a height, the junction-band table's
// indexing and the band of a cut.
#include "passes/seg_widths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "classifier/page_records.h"
#include "passes/font_width_stats.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

// Returns a reference so that a test can set a width, in the chosen style's block and under the
// same class index that the lookup uses.
uint16_t& Stat(FontWidthStats& s, char c, bool italic = false) {
    return (italic ? s.italic_widths : s.upright_widths)[CharClassIndex(static_cast<uint8_t>(c))];
}

// Each case writes two widths into one style, 0 meaning not measured. With t at 36 and r at 70 the
// answer is 36 x 10 / 12 = 30; had r been used it would be 50.
TEST(SegWidths, RatiosFromMeasuredWidthsTakeTheFirstMeasuredCharacter) {
    struct Case {
        const char* name;
        char c1;
        uint16_t v1;
        char c2;
        uint16_t v2;
        bool italic;
        int which;
        uint16_t ratio;
    } cases[] = {
        {"t unmeasured, r 70: 700 / 14", 't', 0, 'r', 70, false, kWidthRatioLowMin, 50},
        {"t measured wins over r", 't', 36, 'r', 70, false, kWidthRatioLowMin, 30},
        {"italic t divides by 11", 't', 33, 'r', 0, true, kWidthRatioLowMin, 30},
        {"upright W: x 100 / 95", 'W', 95, 'M', 0, false, kWidthRatioTallMax, 100},
        {"upright M when W is missing", 'W', 0, 'M', 80, false, kWidthRatioTallMax, 100},
        {"italic W divides by 9", 'W', 90, 'M', 0, true, kWidthRatioTallMax, 100},
        {"low max from w", 'm', 0, 'w', 40, false, kWidthRatioLowMax, 50},
        {"tall min from l", 'i', 0, 'l', 42, false, kWidthRatioTallMin, 30},
        {"nothing measured", 'x', 10, 'y', 10, false, kWidthRatioTallMin, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontWidthStats stats{};
        Stat(stats, c.c1, c.italic) = c.v1;
        Stat(stats, c.c2, c.italic) = c.v2;
        // The upright array is passed for italic cases too, so they also check that the italic
        // widths lie kWidthClasses entries further on.
        EXPECT_EQ(WidthRatioFromStats(stats.upright_widths, c.italic, c.which), c.ratio);
        // The other style's block is not read.
        EXPECT_EQ(WidthRatioFromStats(stats.upright_widths, !c.italic, c.which), 0);
    }
    EXPECT_EQ(WidthRatioFromStats(nullptr, false, kWidthRatioLowMin), 0);
}

// Runs both ways into the record: a job without statistics, and one whose statistics hold none of
// the characters looked for.
TEST(SegWidths, RatiosFromTheRecordWhenNothingIsMeasured) {
    // Upright tall 20 / 30, low 10 / 40; italic tall 30 / 20, low 16 / 8.
    const uint8_t upright[10] = {20, 30, 10, 40, 30, 20, 16, 8, 40, 64};
    // Only the two reference bytes are 0, yet the built-in record replaces all ten: the upright
    // low ratios become 15 and 55, whatever the other bytes here say.
    const uint8_t no_reference[10] = {20, 30, 10, 40, 30, 20, 16, 8, 0, 0};
    struct Case {
        const char* name;
        uint16_t word_flags;
        int which;
        uint16_t ratio;
    } cases[] = {
        // r = 20 x 64 / 40 = 32: min = 32 - 8, max = 8 + 30 x 64 / 40.
        {"tall min", 0, kWidthRatioTallMin, 24},
        {"tall max", 0, kWidthRatioTallMax, 56},
        // r = 16: min = 16 - 4, max = 4 + 40 x 64 / 40.
        {"low min", 0, kWidthRatioLowMin, 12},
        {"low max", 0, kWidthRatioLowMax, 68},
        // Italic against byte 9: r = 30 x 64 / 64 = 30: min 30 - 7; max 7 + 20.
        {"italic tall min", kWordItalic, kWidthRatioTallMin, 23},
        {"italic tall max", kWordItalic, kWidthRatioTallMax, 27},
        {"italic low max", kWordItalic, kWidthRatioLowMax, 4 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordJob job{};
        job.word_flags = c.word_flags;
        EXPECT_EQ(WidthRatio(&job, upright, c.which), c.ratio);
        // Measured widths of other characters leave the record in charge.
        FontWidthStats stats{};
        // No estimator list names x, so WidthRatioFromStats gives 0 and the record decides.
        Stat(stats, 'x') = 50;
        job.font_width_stats = &stats;
        EXPECT_EQ(WidthRatio(&job, upright, c.which), c.ratio);
    }
    // A record without reference heights still gives ordered, non-zero ratios.
    WordJob job{};
    // Both styles are run since each has its own reference byte. From the built-in record the
    // italic tall ratios come out as 14 - 3 = 11 and 3 + 60 = 63.
    for (uint16_t flags : {uint16_t{0}, kWordItalic}) {
        job.word_flags = flags;
        EXPECT_GT(WidthRatio(&job, no_reference, kWidthRatioLowMin), 0);
        EXPECT_LT(WidthRatio(&job, no_reference, kWidthRatioLowMin),
                  WidthRatio(&job, no_reference, kWidthRatioLowMax));
        EXPECT_LT(WidthRatio(&job, no_reference, kWidthRatioTallMin),
                  WidthRatio(&job, no_reference, kWidthRatioTallMax));
    }
}

// The records are told apart by their tall byte, 10, 20 or 30. With a reference of 64 a byte is
// its own ratio, so font 2 gives 20 - 5 = 15 and 5 + 40 = 45.
TEST(SegWidths, RecordOfAFontAndModelOfAWord) {
    std::array<uint8_t, 3 * kCharWidthRecordBytes> records{};
    for (size_t k = 0; k < 3; ++k) {
        uint8_t* r = records.data() + k * kCharWidthRecordBytes;
        const uint8_t tall_a = static_cast<uint8_t>(10 * (k + 1));
        const uint8_t rec[10] = {tall_a, 40, 16, 40, tall_a, 40, 16, 40, 64, 64};
        std::memcpy(r, rec, sizeof(rec));
    }
    RecognitionContext ctx{};
    ctx.seg_widths = records.data();
    ctx.set_count = 6;  // fonts 1..3
    struct Case {
        uint16_t font;
        size_t record;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {4, 0}, {0xFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        // Compares addresses, since the function returns a pointer into the context's array and
        // not a copy. Fonts 0, 4 and 0xFFFF lie outside 1..3 and land on record 0.
        EXPECT_EQ(WidthRecordOf(&ctx, c.font), records.data() + c.record * kCharWidthRecordBytes);
        WordJob job{};
        job.context = &ctx;
        job.font_id = c.font;
        WidthModel m{};
        WidthModelFill(&job, &m);
        const int r = static_cast<int>(10 * (c.record + 1));
        EXPECT_EQ(m.tall_min, r - r / 4);
        EXPECT_EQ(m.tall_max, r / 4 + 40);
        EXPECT_EQ(m.low_min, 16 - 4);
        EXPECT_EQ(m.low_max, 4 + 40);
    }
    // No records loaded: the built-in one, never a null.
    ctx.seg_widths = nullptr;
    // The set count still allows three fonts, so the null record pointer alone brings in the
    // built-in record here.
    EXPECT_NE(WidthRecordOf(&ctx, 1), nullptr);
    EXPECT_NE(WidthRecordOf(nullptr, 1), nullptr);
}

// The model is given directly, so no font data plays a part. In the last case sizes of 0 make
// height 32 tall and its own base: 24 x 32 / 64 = 12 and 56 x 32 / 64 = 28, widened by 32 / 16 =
// 2.
TEST(SegWidths, RangeForAHeight) {
    const WidthModel model{20, 60, 24, 56};
    struct Case {
        const char* name;
        uint8_t hi, lo;
        uint16_t mode;
        int height;
        int min, max;
    } cases[] = {
        // Tall (20 + 3 < 28), base 30 (45 > 28): 24 x 30 / 64 = 11, 56 x 30 / 64 = 26,
        // widened by 30 / 16 = 1 since 1 + 2 <= 11.
        {"tall, base high size", 30, 20, 0, 28, 10, 27},
        // Low (23 >= 22), base 30: 20 x 30 / 64 = 9, 60 x 30 / 64 = 28, widened by 1.
        {"low, base high size", 30, 20, 0, 22, 8, 29},
        // Tall, base = height 50 (45 <= 50): 18, 43, widened by 3.
        {"tall, base height", 30, 20, 0, 50, 15, 46},
        // Half size: sizes 15 and 10; tall (11 < 14), base 15: 5, 13; 0 + 2 <= 5 widens by 0.
        {"half size", 30, 20, 1, 14, 5, 13},
        // Quarter size: 7 and 5; tall (5 < 7), base 7 (7 x 3 / 2 = 10 > 7): 2, 6.
        {"quarter size", 30, 20, 2, 7, 2, 6},
        // The fallback mark does not scale: as mode 0.
        {"fallback", 30, 20, 4, 28, 10, 27},
        // Tall, base 8: 3, 7, nothing to widen by (8 / 16 = 0).
        {"small glyph", 8, 6, 0, 8, 3, 7},
        // Low, base 30: as the low case above.
        {"zero height", 30, 20, 0, 0, 8, 29},
        {"zero sizes and height", 0, 0, 0, 0, 0, 0},
        {"zero sizes", 0, 0, 0, 32, 12 - 2, 28 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordJob job{};
        job.high_size = c.hi;
        job.low_size = c.lo;
        // This overload takes the model, job and mode as arguments and does not read the
        // segmenter's state, so the test needs no fixture.
        WidthBounds r = WidthRange(model, &job, c.mode, c.height);
        EXPECT_EQ(r.min, c.min);
        EXPECT_EQ(r.max, c.max);
    }
}

// The rows cover the first and last entry of each block and the shared entries. The pair 'z' 's'
// lands on 162 + 52 x 51 + 44 = 2858, which also serves pairs such as 'a' '1'; 175 and 176 sit on
// either side of the high-code limit.
TEST(SegWidths, ClassAndPairIndices) {
    struct Case {
        uint8_t first, second;
        uint16_t index;
    } cases[] = {
        {'0', '0', 62},
        {'9', '9', 161},
        {'A', 'A', 162},
        {'z', 'z', 2865},
        {'a', 127, 36},
        {'-', 127, 2858},
        {200, 127, 1},
        {'0', 127, 0},
        {'Z', 127, 35},
        {'z', 127, 61},
        {'z', 's', 2858},
        {'A', 'a', 162 + 26},
        {'a', 'A', 162 + 52 * 26},
        {'a', '1', 2858},
        {'1', 'a', 2858},
        {'a', 200, 1},
        {200, '.', 1},
        {176, 176, 1},
        {175, '.', 2858},
        {255, 127, 1},
    };
    for (const Case& c : cases) {
        // The codes are streamed as int because a uint8_t would print as a raw character.
        SCOPED_TRACE(::testing::Message() << int{c.first} << "," << int{c.second});
        EXPECT_EQ(CharPairIndex(c.first, c.second), c.index);
    }
    // Every pair indexes inside the table.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // ASSERT ends the test at the first bad index; EXPECT could report up to 65,536
            // failures.
            ASSERT_LT(CharPairIndex(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                      kSegTableBytes);
        }
    }
    EXPECT_EQ(CharClassIndex('5'), 5);
    EXPECT_EQ(CharClassIndex('B'), 11);
    EXPECT_EQ(CharClassIndex('b'), 37);
    EXPECT_EQ(CharClassIndex('.'), '.');
    EXPECT_EQ(SegTableEntry(nullptr, 'a', 'b'), 0);
}

// Height 10 gives the divisor 128. Rows 10 and 10 make 640 / 128 = 5, taken back to band 4, while
// 12 and 12 make 6 and fall to band 0, as a negative quotient does. Height -4 makes the divisor
// negative, which yields no band.
TEST(SegWidths, BandOfACut) {
    struct Case {
        const char* name;
        int ya, yb, top, height;
        uint8_t band;
    } cases[] = {
        // Height 10: fifths of 128 / 64 rows; band = (ya + yb) / 4 rows.
        {"at the top", 0, 0, 0, 10, 0},
        {"second fifth", 2, 3, 0, 10, 1},
        {"middle", 4, 5, 0, 10, 2},
        {"last fifth", 9, 9, 0, 10, 4},
        {"at the bottom edge", 10, 10, 0, 10, 4},
        {"below the piece", 12, 12, 0, 10, 0},
        {"above the piece", 0, 0, 4, 10, 0},
        {"piece lower down", 14, 15, 10, 10, 2},
        {"one row", 0, 0, 0, 1, 0},
        {"no rows", 3, 3, 0, 0, kBandNone},
        {"negative height", 3, 3, 0, -4, kBandNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PieceBandCompute(c.ya, c.yb, c.top, c.height), c.band);
    }
    // The end bands have two bits and the inner ones three, as nothing lies beyond the top or
    // bottom; kBandNone matches no bit.
    EXPECT_EQ(BandMask(0), 0x03);
    EXPECT_EQ(BandMask(1), 0x07);
    EXPECT_EQ(BandMask(2), 0x0E);
    EXPECT_EQ(BandMask(3), 0x1C);
    EXPECT_EQ(BandMask(4), 0x18);
    EXPECT_EQ(BandMask(kBandNone), 0);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Adds nothing to the fixture, which supplies the state and the pool side that WidthModelBuild
// allocates from.
class SegWidthModelTest : public testing::SegGeometryTest {};

// Font 1's record is all zeros, so picking it by mistake would bring in the built-in ratios and
// fail the checks. The expected values come from 10 x 64 / 40 = 16 and 20 x 64 / 40 = 32.
TEST_F(SegWidthModelTest, ModelOfTheStateInWork) {
    // Font 2's record: tall 20 / 30, low 10 / 40, reference 40 (see above).
    uint8_t records[2 * kCharWidthRecordBytes] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                  20, 30, 10, 40, 20, 30, 10, 40, 40, 40};
    RecognitionContext ctx{};
    ctx.seg_widths = records;
    ctx.set_count = 5;
    WordJob job{};
    job.context = &ctx;
    job.font_id = 2;
    job.high_size = 30;
    job.low_size = 20;
    // Has to precede the build, which takes the font id and the context from this job.
    SegmenterGet().job = &job;
    WidthModelBuild(state_);
    // ASSERT stops the test on null, because the checks below read through the pointer.
    ASSERT_NE(state_->width_model, nullptr);
    EXPECT_EQ(SegmenterGet().width_model, state_->width_model);
    EXPECT_EQ(state_->width_model[kWidthRatioLowMin], 12);
    EXPECT_EQ(state_->width_model[kWidthRatioLowMax], 68);
    EXPECT_EQ(state_->width_model[kWidthRatioTallMin], 24);
    EXPECT_EQ(state_->width_model[kWidthRatioTallMax], 56);
    // Height 28, tall, base 30: 11 and 26, widened by 1.
    WidthBounds r = WidthRange(28);
    EXPECT_EQ(r.min, 10);
    EXPECT_EQ(r.max, 27);
    // At half size the word's sizes halve too: base 15: 5 and 13.
    SegmenterGet().mode = kSegModeHalf;
    r = WidthRange(14);
    EXPECT_EQ(r.min, 5);
    EXPECT_EQ(r.max, 13);
    SegmenterGet().mode = kSegModeNormal;
    // The job is a local while the segmenter's state outlives this function, so the pointer is
    // cleared before it would dangle.
    SegmenterGet().job = nullptr;
}

// Index 1 on both stretches selects rows 6 and 7; the points at index 0 (rows 2 and 9) would give
// 11 x 32 / 128 = band 2 instead.
TEST_F(SegWidthModelTest, BandOfACutOnAPiece) {
    SpanPoint upper_points[2] = {{3, 2, 0}, {4, 6, 0}};
    SpanPoint lower_points[2] = {{3, 9, 0}, {4, 7, 0}};
    OutlinePath upper{};
    upper.count = 2;
    upper.points = upper_points;
    OutlinePath lower{};
    lower.count = 2;
    lower.points = lower_points;
    SegCut cut{};
    cut.upper = &upper;
    cut.lower = &lower;
    cut.upper_index = 1;
    cut.lower_index = 1;
    SegPiece piece{};
    piece.rect = {0, 0, 5, 10};
    PieceBandSet(&piece, &cut);  // (6 + 7) x 32 / 128 = 3
    EXPECT_EQ(piece.extra, 3);
    // With the bottom equal to the top the divisor is 0, and PieceBandCompute answers before it
    // divides.
    piece.rect.bottom = 0;  // no rows: no band
    PieceBandSet(&piece, &cut);
    EXPECT_EQ(piece.extra, kBandNone);
    piece.rect.bottom = 10;
    // The stretch has two points, so index 2 must fail the bound check before a point is read.
    cut.lower_index = 2;  // past the stretch
    PieceBandSet(&piece, &cut);
    EXPECT_EQ(piece.extra, kBandNone);
}

}  // namespace
}  // namespace qel
