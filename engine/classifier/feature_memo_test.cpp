/*
 * Holds the memo to direct extraction: the same drawn bitmaps go through both, and results, trims
 * and buffers must agree. Asking again for a bitmap moves the test from the extracting path to the
 * kept entry. Further tests take bitmaps that nearly match, a glyph that is moved by its trim, and
 * more bitmaps than the table has entries.
 */
#include "classifier/feature_memo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "classifier/feature_extract_test_support.h"

namespace qel::testing {
namespace {

using Buf = ExtractBuf;
using Drawn = DrawnBitmap;
using Outcome = ExtractOutcome;

Outcome Direct(const Drawn& d, uint16_t size, uint8_t fill) {
    return Extracted(FeaturesExtractBitmap, d.bits, d.bytes_per_row, d.rows, size, fill);
}

Outcome Memo(const Drawn& d, uint16_t size, uint8_t fill) {
    return Extracted(FeaturesExtractBitmapMemo, d.bits, d.bytes_per_row, d.rows, size, fill);
}

// Each test starts with an empty memo, so its first request for a bitmap cannot be answered by
// what another test left.
class FeatureMemoTest : public ::testing::Test {
  protected:
    void SetUp() override { FeatureMemoOpen(); }
    void TearDown() override { FeatureMemoClose(); }
};

TEST_F(FeatureMemoTest, AnswersAreThoseOfExtractionFirstTimeAndAgain) {
    struct Case {
        const char* name;
        Drawn drawn;
        uint16_t size;
        uint16_t result;
    };
    Drawn letter(3, 24);
    letter.Fill(2, 0, 20, 24);
    letter.Fill(6, 6, 16, 18);
    Drawn specked(2, 22);
    specked.Set(5, 0);
    specked.Fill(0, 2, 16, 22);
    Drawn specks(2, 6);
    specks.Set(1, 1);
    specks.Set(9, 4);
    // At 21 bytes by 10 rows this takes 210 bytes, within the memo's limit, so the refusal itself
    // is kept and given again.
    Drawn wide(21, 10);
    wide.Fill(0, 0, 160, 10);
    Drawn large(4, 80);  // more bytes than the memo keeps
    large.Fill(3, 0, 29, 80);
    const Case cases[] = {
        {"letter", letter, 24, kFeaturesMade},
        {"letter at another size", letter, 30, kFeaturesMade},
        {"speck trimmed", specked, 20, kFeaturesTrimmed},
        {"too little ink", specks, 20, kFeaturesNone},
        {"size zero", letter, 0, kFeaturesNone},
        {"too wide", wide, 20, kFeaturesRefused},
        {"larger than the memo keeps", large, 40, kFeaturesMade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome direct = Direct(c.drawn, c.size, 0xA5);
        // Pins the kind of answer first, so that a case cannot pass while exercising another path
        // than its name says.
        ASSERT_EQ(direct.result, c.result);
        EXPECT_EQ(Memo(c.drawn, c.size, 0xA5), direct) << "first, extracted";
        EXPECT_EQ(Memo(c.drawn, c.size, 0xA5), direct) << "again, kept";
        // A buffer of other bytes: the vector written is the kept one, the
        // bytes extraction leaves alone stay.
        EXPECT_EQ(Memo(c.drawn, c.size, 0x3C), Direct(c.drawn, c.size, 0x3C));
    }
}

TEST_F(FeatureMemoTest, ABitmapOneByteApartIsNotTakenForAKeptOne) {
    Drawn a(3, 24);
    a.Fill(2, 0, 20, 24);
    Drawn b = a;
    // Byte 40 is the middle byte of row 13 (13 * 3 + 1). It was 0xFF from the fill, so columns 8
    // to 11 go blank.
    b.bits[40] = 0x0F;
    Drawn taller(3, 25);  // the same bytes and one blank row more
    taller.Fill(2, 0, 20, 24);
    // If the two extractions agreed, a mix-up of a and b would go unnoticed below.
    ASSERT_NE(Direct(a, 24, 0), Direct(b, 24, 0));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Memo(a, 24, 0), Direct(a, 24, 0));
        EXPECT_EQ(Memo(b, 24, 0), Direct(b, 24, 0));
        EXPECT_EQ(Memo(taller, 24, 0), Direct(taller, 24, 0));
    }
}

TEST_F(FeatureMemoTest, AGlyphIsTrimmedAsExtractionTrimsIt) {
    Drawn d(2, 22);
    d.Set(5, 0);
    d.Fill(0, 2, 16, 22);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The record is rebuilt in each round because a trim moves its rectangle and bitmap;
        // otherwise the second round would ask for a shorter bitmap.
        GlyphRecord g{};
        g.rect = {100, 50, 116, 72};
        g.bitmap = d.bits.data();
        g.bytes_per_row = 2;
        GlyphRecord plain = g;
        Buf memo_buf{};
        Buf plain_buf{};
        EXPECT_EQ(FeaturesExtractMemo(&g, 20, memo_buf.data()), kFeaturesTrimmed);
        EXPECT_EQ(FeaturesExtract(&plain, 20, plain_buf.data()), kFeaturesTrimmed);
        // The speck's row and the blank row under it go: top moves from 50 to 52, the address by 2
        // rows of 2 bytes.
        EXPECT_EQ(g.rect.top, 52);
        EXPECT_EQ(g.rect.bottom, plain.rect.bottom);
        EXPECT_EQ(g.bitmap, d.bits.data() + 4);
        EXPECT_EQ(memo_buf, plain_buf);
    }
}

TEST_F(FeatureMemoTest, AnswersStayRightWhenMoreBitmapsCameThanItKeeps) {
    // Every bitmap a bar at its own place and height: each reads differently.
    auto bar = [](int i) {
        Drawn d(4, 20 + i % 11);
        d.Fill(i % 23, 0, i % 23 + 6, 8 + i % 13);
        d.Set(31 - i % 7, 19);
        return d;
    };
    // That makes 1324 different bitmaps for 1024 entries, so at least 300 entries are replaced on
    // the way.
    const int n = static_cast<int>(kFeatureMemoEntries) + 300;
    for (int i = 0; i < n; ++i) {
        Memo(bar(i), 24, 0);
    }
    for (int i : {0, 1, 150, n / 2, n - 2, n - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Memo(bar(i), 24, 0), Direct(bar(i), 24, 0));
    }
    // Closed, it extracts every time.
    FeatureMemoClose();
    // TearDown closes the memo a second time, which only clears an empty table.
    EXPECT_EQ(Memo(bar(3), 24, 7), Direct(bar(3), 24, 7));
}

}  // namespace
}  // namespace qel::testing
