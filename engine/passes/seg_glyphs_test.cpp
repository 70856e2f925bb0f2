// Glyph preparation for the touching-character segmenter on hand-drawn
// bitmaps ('#' black, '.' white): reduction and enlargement with their
// boxes, the underline cut, ink-column trimming and the blank-band trim.
#include "passes/seg_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/glyph_edit.h"
#include "foundation/mem_test_fixture.h"

namespace qel {
namespace {

// A glyph drawn from rows of '#' and '.', its first column at page x = left.
struct Drawn {
    // g.bitmap points into this vector, so a Drawn has to outlive each use of its record.
    // Returning or moving one keeps the buffer in place, but a copied Drawn would still point at
    // the bits of the one it was copied from.
    std::vector<uint8_t> bits;
    GlyphRecord g{};
};

// The width comes from the first row, so the other rows must be at least as long. The right and
// bottom edges lie one past the last pixel.
Drawn Draw(const std::vector<std::string>& rows, int left = 0, int top = 0) {
    Drawn d;
    const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    d.g.rect = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                static_cast<int16_t>(left + width), static_cast<int16_t>(top + rows.size())};
    // The row size depends on the page position as well as the width: 20 pixels from x 12 end at
    // 31 and, counted from column 0 at page 8, take three bytes.
    d.g.bytes_per_row = BytesPerRowOf(left, left + width);
    d.bits.assign(rows.size() * d.g.bytes_per_row, 0);
    // The low three bits of left give the bit at which the drawing starts. For left 12 that is bit
    // 4, so the first pixel of a row is 0x08 in byte 0. Bits outside the rectangle stay white.
    const int x0 = left & 7;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int i = 0; i < width; ++i) {
            if (rows[r][static_cast<size_t>(i)] == '#') {
                const int x = x0 + i;
                d.bits[r * d.g.bytes_per_row + static_cast<size_t>(x >> 3)] |=
                    static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    d.g.bitmap = d.bits.data();
    return d;
}

// The glyph's pixels over its rectangle, as drawn.
std::vector<std::string> Picture(const GlyphRecord& g) {
    // The x passed on is a page column while r counts rows from the bitmap's top, so the picture
    // is independent of where the glyph stands. Two glyphs at different places compare equal when
    // their pixels over the rectangle do.
    std::vector<std::string> rows;
    for (int r = 0; r < g.rect.bottom - g.rect.top; ++r) {
        std::string s;
        for (int x = g.rect.left; x < g.rect.right; ++x) {
            s += GlyphInkAt(&g, x, r) ? '#' : '.';
        }
        rows.push_back(s);
    }
    return rows;
}

// A glyph that is solid over its columns is refused by the usability check, so tests that want
// such a block accepted whiten its first pixel or byte first.
std::vector<std::string> Solid(int width, int rows) {
    return std::vector<std::string>(static_cast<size_t>(rows),
                                    std::string(static_cast<size_t>(width), '#'));
}

// Supplies the bitmap heap for reduced, enlarged, re-cut and copied bitmaps. The tests free none
// of these singly; the heap is created after the base fixture is up and destroyed before the base
// is torn down, because it belongs to the memory manager.
class SegGlyphsTest : public testing::MemTest {
  protected:
    void SetUp() override {
        MemTest::SetUp();
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 16384, 16384, &heap_), kOk);
    }
    void TearDown() override {
        MemHeapDestroy(heap_);
        MemTest::TearDown();
    }
    MemHeapId heap_ = 0;
};

// The cases sit on both sides of the threshold. A full 2x2 block needs 3 black pixels and a full
// 4x4 block 9. In a last band of one row, factor 2 lowers the limit from 2 to 1, so 2 pixels
// suffice; factor 4 has three missing rows and lowers it from 8 to 2, so 3 suffice.
TEST_F(SegGlyphsTest, ReductionCountsTheBlackPixelsOfEachBlock) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // 8 pixels wide
        int factor;
        std::string first_row;  // of the reduced bitmap, 8 pixels
    } cases[] = {
        {"2x2, three black: black", {"##......", "#......."}, 2, "#......."},
        {"2x2, two black: white", {"##......", "........"}, 2, "........"},
        {"odd rows: last band of one row, two black",
         {"........", "........", "..##...."},
         2,
         "........"},
        {"4x4, nine black: black", {"####....", "####....", "#.......", "........"}, 4, "#......."},
        {"4x4, eight black: white",
         {"####....", "####....", "........", "........"},
         4,
         "........"},
    };
    // The comparison covers the first reduced row. In the odd-rows case it shows that the ink of
    // source row 2 does not leak into the first band; the result for a short last band is checked
    // in the second table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d = Draw(c.rows);
        const int rows = static_cast<int>(c.rows.size());
        // The fill 0xAA would read as "#.#.#.#.", so a destination byte that was not written, or
        // merely had bits added to it, cannot pass for a white result. The size is the row count
        // divided by the factor, rounded up.
        std::vector<uint8_t> out(static_cast<size_t>((rows + c.factor - 1) / c.factor), 0xAA);
        ASSERT_EQ(BitmapReduce(d.bits.data(), out.data(), 1, rows, c.factor), kOk);
        GlyphRecord r{};
        r.bitmap = out.data();
        r.bytes_per_row = 1;
        r.rect = {0, 0, 8, 1};
        EXPECT_EQ(Picture(r)[0], c.first_row);
    }
    // The short last band: its threshold drops by factor / 2 per missing row.
    struct Band {
        const char* name;
        std::string last_row;
        int factor;
        bool black;
    } bands[] = {
        {"f2, one row, two black", "##......", 2, true},
        {"f2, one row, one black", "#.......", 2, false},
        {"f4, one row, three black", "###.....", 4, true},
        {"f4, one row, two black", "##......", 4, false},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.name);
        // One full blank band followed by a single row gives factor + 1 rows, hence two reduced
        // rows. out[1] is the short band and 0x80 its first block.
        std::vector<std::string> rows(static_cast<size_t>(b.factor), "........");
        rows.push_back(b.last_row);
        Drawn d = Draw(rows);
        std::vector<uint8_t> out(2, 0);
        ASSERT_EQ(
            BitmapReduce(d.bits.data(), out.data(), 1, static_cast<int>(rows.size()), b.factor),
            kOk);
        EXPECT_EQ((out[1] & 0x80) != 0, b.black);
    }
    uint8_t byte = 0;
    EXPECT_EQ(BitmapReduce(&byte, &byte, 1, 1, 3), kSegGlyphRefused);
}

TEST_F(SegGlyphsTest, GlyphReductionScalesTheBoxAndKeepsEveryColumn) {
    // 20 pixels from page x 12: bitmap columns 4..23 of three bytes.
    std::vector<std::string> rows(5, "##....##....##....##");
    // The pairs of black pixels start at bitmap columns 4, 10, 16 and 22, all even, so with factor
    // 2 each pair fills one block's width and becomes reduced column 2, 5, 8 or 11. Seen from the
    // new left edge at column 2 this reads "#..#..#..#".
    Drawn d = Draw(rows, 12, 40);
    ASSERT_EQ(GlyphBitmapReduce(heap_, &d.g, 1), kOk);
    EXPECT_NE(d.g.bitmap, d.bits.data());
    // Column 0 (page 8) stays; left 8 + 4 / 2, right after the last reduced
    // column (bitmap 23 -> 11), bottom after the last row (5 rows -> 3).
    EXPECT_EQ(d.g.rect.left, 10);
    EXPECT_EQ(d.g.rect.right, 20);
    EXPECT_EQ(d.g.rect.top, 40);
    EXPECT_EQ(d.g.rect.bottom, 43);
    EXPECT_EQ(d.g.bytes_per_row, 2);
    EXPECT_EQ(Picture(d.g)[0], "#..#..#..#");

    // Widths that are no multiple of the factor keep bytes per row and box in
    // agreement: 17 columns by 2, 33 by 4, both into 2 bytes.
    struct Case {
        int width, shift, right, bottom;
    } cases[] = {{17, 1, 9, 8}, {33, 2, 9, 4}};
    // 17 columns take three bytes and 33 take five; both reduce to two. The last source column, 16
    // by 2 or 32 by 4, lands on reduced column 8, so the right edge is 9 and the second byte is
    // needed for that one column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Drawn q = Draw(Solid(c.width, 16), 0, 0);
        // Without this white pixel the glyph would count as solid and be refused. Its block still
        // has three of four, or fifteen of sixteen, pixels black and so stays black.
        q.bits[0] = 0x7F;  // not solid
        ASSERT_EQ(GlyphBitmapReduce(heap_, &q.g, c.shift), kOk);
        EXPECT_EQ(q.g.rect.right, c.right);
        EXPECT_EQ(q.g.rect.bottom, c.bottom);
        EXPECT_EQ(q.g.bytes_per_row, 2);
        EXPECT_EQ(q.g.bytes_per_row, BytesPerRowOf(q.g.rect.left, q.g.rect.right));
    }
}

// Each glyph breaks one condition and meets the others. That is why the first byte is whitened
// where solidity is not the point: otherwise the refusal could come from the solid check and prove
// nothing.
TEST_F(SegGlyphsTest, ReductionRefusesWhatTheSegmenterCannotTake) {
    Drawn wide = Draw(Solid(125 * 8, 4));
    wide.bits[0] = 0;
    Drawn short_rows = Draw(Solid(16, 3));
    short_rows.bits[0] = 0;
    Drawn no_bitmap = Draw(Solid(16, 8));
    no_bitmap.g.bitmap = nullptr;
    Drawn mismatch = Draw(Solid(16, 8));
    // The bits still hold 16 bytes, while eight rows of three would take 24. The refusal therefore
    // has to come from comparing the row size with the rectangle, before any pixels are read.
    mismatch.g.bytes_per_row = 3;
    Drawn empty = Draw(std::vector<std::string>(8, std::string(16, '.')));
    Drawn solid = Draw(Solid(16, 8));
    Drawn ok = Draw(Solid(16, 8));
    ok.bits[0] = 0;
    struct Case {
        const char* name;
        GlyphRecord* g;
        int shift;
    } cases[] = {
        {"125 bytes a row", &wide.g, 1}, {"3 rows", &short_rows.g, 1},
        {"no bitmap", &no_bitmap.g, 1},  {"bytes per row off", &mismatch.g, 1},
        {"no ink", &empty.g, 1},         {"solid", &solid.g, 1},
        {"shift 3", &ok.g, 3},           {"shift 0", &ok.g, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is compared with its earlier state because a refused glyph has to remain
        // usable as it was: same bitmap, same right and bottom edges.
        const GlyphRecord before = *c.g;
        EXPECT_EQ(GlyphBitmapReduce(heap_, c.g, c.shift), kSegGlyphRefused);
        EXPECT_EQ(c.g->bitmap, before.bitmap);
        EXPECT_EQ(c.g->rect.right, before.rect.right);
        EXPECT_EQ(c.g->rect.bottom, before.rect.bottom);
    }
    // 124 bytes a row is the widest size below the limit and is accepted, which pins the boundary
    // between it and the 125 refused above.
    Drawn widest = Draw(Solid(124 * 8, 4));
    widest.bits[0] = 0;
    EXPECT_EQ(GlyphBitmapReduce(heap_, &widest.g, 1), kOk);
    EXPECT_EQ(widest.g.bytes_per_row, 62);
}

// The pattern with every pixel as an f x f block.
std::vector<std::string> Blown(const std::vector<std::string>& rows, int f) {
    // Each character is repeated f times across, then the widened row f times down, which is the
    // expected picture of an enlarged bitmap.
    std::vector<std::string> out;
    for (const std::string& r : rows) {
        std::string big;
        for (char c : r) {
            big += std::string(static_cast<size_t>(f), c);
        }
        for (int k = 0; k < f; ++k) {
            out.push_back(big);
        }
    }
    return out;
}

TEST_F(SegGlyphsTest, EnlargementScalesPiecesAboutTheGlyph) {
    // Pieces of a glyph at page (21, 50), searched at reduced size, in the
    // reduced coordinates about the glyph's column 0 (page 16) and its top.
    const std::vector<std::string> left_piece = {".##.", "#..#", "####", "#..#"};
    const std::vector<std::string> right_piece = {"#...##", "#..#..", "###...", "#..##."};
    for (int shift : {1, 2}) {
        SCOPED_TRACE(shift);
        const int f = 1 << shift;
        // The reference glyph has a rectangle but no bitmap, since the scaling takes its column 0
        // and top from the rectangle alone. Column 0 is page 16, not the left edge 21; scaling
        // about 21 would shift the pieces.
        GlyphRecord glyph{};
        glyph.rect = {21, 50, 60, 70};
        // The pieces are drawn anew for each shift because the enlargement changes the records in
        // place. Offsets from column 0 and the top are multiplied: by 4, the left piece's 19..23
        // becomes 28..44 and the right piece's top 52 becomes 58.
        Drawn a = Draw(left_piece, 16 + 3, 50);
        Drawn b = Draw(right_piece, 16 + 9, 52);
        a.g.next = &b.g;
        ASSERT_EQ(PiecesEnlarge(heap_, &a.g, &glyph, shift), kOk);
        EXPECT_EQ(a.g.rect.left, 16 + 3 * f);
        EXPECT_EQ(a.g.rect.right, 16 + 7 * f);
        EXPECT_EQ(a.g.rect.top, 50);
        EXPECT_EQ(a.g.rect.bottom, 50 + 4 * f);
        EXPECT_EQ(b.g.rect.left, 16 + 9 * f);
        EXPECT_EQ(b.g.rect.right, 16 + 15 * f);
        EXPECT_EQ(b.g.rect.top, 50 + 2 * f);
        EXPECT_EQ(b.g.rect.bottom, 50 + 6 * f);
        for (Drawn* d : {&a, &b}) {
            // The row size cannot simply be multiplied. By 4, the left piece's one byte becomes
            // four counted from page 16, but its new box 28..44 starts in the byte column at page
            // 24 and needs three. The blank leading byte column has to go, or the pixels would be
            // read eight columns off.
            EXPECT_EQ(d->g.bytes_per_row, BytesPerRowOf(d->g.rect.left, d->g.rect.right));
        }
        EXPECT_EQ(Picture(a.g), Blown(left_piece, f));
        EXPECT_EQ(Picture(b.g), Blown(right_piece, f));
    }
}

// The round trip loses nothing because the blocks line up with the reduction grid: the box starts
// one whole block after column 0, and each block is all black or all white. With a left edge off
// the grid, blocks would mix neighbouring pixels.
TEST_F(SegGlyphsTest, ReductionThenEnlargementGivesTheGlyphBack) {
    const std::vector<std::string> small = {"..###..#", ".#...#.#", "#.....##", ".#...#.#",
                                            "..###..#"};
    for (int shift : {1, 2}) {
        SCOPED_TRACE(shift);
        const int f = 1 << shift;
        // A glyph whose box starts a block from its column 0 (page 16).
        Drawn glyph = Draw(Blown(small, f), 16 + f, 30);
        // This copies the record, not the pixels. The reduction gives the piece a bitmap of its
        // own from the heap, so the glyph keeps its original bits for the comparison at the end.
        GlyphRecord piece = glyph.g;
        ASSERT_EQ(GlyphBitmapReduce(heap_, &piece, shift), kOk);
        EXPECT_EQ(Picture(piece), small);
        ASSERT_EQ(PiecesEnlarge(heap_, &piece, &glyph.g, shift), kOk);
        EXPECT_EQ(piece.rect.left, glyph.g.rect.left);
        EXPECT_EQ(piece.rect.top, glyph.g.rect.top);
        EXPECT_EQ(piece.rect.right, glyph.g.rect.right);
        EXPECT_EQ(piece.rect.bottom, glyph.g.rect.bottom);
        // Reduction rounds the row size up, so the way back has bytes to drop. With shift 2 the
        // glyph covers 20..52 in five bytes, the reduced piece has two, and two by four would be
        // eight; the box still needs five.
        EXPECT_EQ(piece.bytes_per_row, glyph.g.bytes_per_row);
        EXPECT_EQ(Picture(piece), Picture(glyph.g));
    }
}

TEST_F(SegGlyphsTest, EnlargementLimitAndSharedBitmaps) {
    GlyphRecord glyph{};
    glyph.rect = {0, 0, 500, 300};
    Drawn fits = Draw(Solid(30 * 8, 30));  // 120 x 120 bytes by 4: 14,400
    ASSERT_EQ(PiecesEnlarge(heap_, &fits.g, &glyph, 2), kOk);
    EXPECT_EQ(fits.g.bytes_per_row, 120);
    EXPECT_EQ(fits.g.rect.bottom, 120);

    Drawn small = Draw(Solid(8, 4));
    Drawn too_big = Draw(Solid(60 * 8, 60));  // 240 x 240 by 4: 57,600
    // The glyph that fits comes first in the chain, so the failure strikes after one record is
    // done. A caller that gets this error holds a chain whose records are at two different scales.
    small.g.next = &too_big.g;
    EXPECT_EQ(PiecesEnlarge(heap_, &small.g, &glyph, 2), kSegEnlargeFailed);
    EXPECT_EQ(small.g.rect.right, 32);  // done before the failure stays done
    EXPECT_EQ(too_big.g.bitmap, too_big.bits.data());

    // A record that reads the second character of the same image shares the
    // enlarged bitmap instead of being enlarged again.
    Drawn fi = Draw({"#.#.", "#.#.", "###.", "#.#."}, 2, 0);
    // The copy is taken before the link is set, so its next stays null. In the other order the
    // second record would point to itself and the chain would have no end.
    GlyphRecord second = fi.g;
    fi.g.next = &second;
    ASSERT_EQ(PiecesEnlarge(heap_, &fi.g, &glyph, 1), kOk);
    EXPECT_EQ(second.bitmap, fi.g.bitmap);
    EXPECT_EQ(second.rect.left, fi.g.rect.left);
    EXPECT_EQ(second.rect.bottom, fi.g.rect.bottom);
    EXPECT_EQ(second.bytes_per_row, fi.g.bytes_per_row);
}

TEST_F(SegGlyphsTest, UnderlineCutFromTheBottom) {
    // 15 rows of a letter over 20 columns, then five rows (15..19) that vary.
    // A bar row holds more than 18 black pixels; the row above the bar is
    // light with at most 10 black pixels in runs of 4 or more on average.
    const std::string stem = "....####....####....";
    const std::string bar(20, '#');
    struct Case {
        const char* name;
        std::vector<std::string> bottom;
        int result;
        int height;
    } cases[] = {
        {"light row above the bar: up by 3", {stem, "#####.....#####.....", bar, bar, bar}, 1, 17},
        {"heavy row above the bar: up by 4", {stem, "##############......", bar, bar, bar}, 1, 16},
        {"short runs above the bar: up by 4", {stem, "#.#.#.#.............", bar, bar, bar}, 1, 16},
        {"blank row above the bar", {stem, std::string(20, '.'), bar, bar, bar}, 1, 17},
        {"two bar rows are enough", {stem, stem, "#####.....#####.....", bar, bar}, 1, 18},
        {"one bar row is no underline", {stem, stem, stem, stem, bar}, 0, 20},
        {"bar rows above three others", {bar, bar, stem, stem, stem}, 0, 20},
        {"bars of two runs",
         {stem, stem, "#########.##########", "#########.##########", "#########.##########"},
         0,
         20},
    };
    // In the first case the row above the three bars has 10 black pixels in two runs, 5 on
    // average, so it stays and 20 rows become 17. With 14 black pixels, or four runs of one pixel,
    // that row is cut too and 16 remain. The two-run bars have 19 black pixels, enough by count,
    // but a bar row must be one unbroken run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(15, stem);
        rows.insert(rows.end(), c.bottom.begin(), c.bottom.end());
        Drawn d = Draw(rows, 3, 100);
        EXPECT_EQ(UnderlineRemove(&d.g), c.result);
        EXPECT_EQ(GlyphHeight(&d.g), c.height);
        // The flag must agree with the answer: a copy that was not cut must not carry it.
        EXPECT_EQ((d.g.flags & kGlyphUnderlineCut) != 0, c.result == 1);
    }
    // Eleven letter rows and three bars make 14 rows, one below the minimum, so a bar thick enough
    // to be cut is left alone.
    std::vector<std::string> short_rows(11, stem);
    for (int i = 0; i < 3; ++i) {
        short_rows.push_back(bar);
    }
    Drawn too_short = Draw(short_rows);
    EXPECT_EQ(UnderlineRemove(&too_short.g), 0);
    // All rows of this block would pass as bars. It stays whole because the usability check
    // refuses solid glyphs before an underline is looked for.
    Drawn solid = Draw(Solid(20, 20));
    EXPECT_EQ(UnderlineRemove(&solid.g), 0);
    EXPECT_EQ(GlyphHeight(&solid.g), 20);
    Drawn empty = Draw(std::vector<std::string>(20, std::string(20, '.')));
    EXPECT_EQ(UnderlineRemove(&empty.g), 0);
}

TEST_F(SegGlyphsTest, InkColumnsTrimAndRecut) {
    struct Case {
        const char* name;
        std::string row;  // every one of 16 rows
        int left;
        int result;
        int new_left, new_right;
    } cases[] = {
        {"ink moves to another byte", "....####....", 6, 1, 10, 14},
        {"same bytes", "..###.", 8, 0, 10, 13},
        {"ink far from the left edge", "..........##", 0, 0, 0, 12},
        {"ink everywhere", "############", 1, 0, 1, 13},
    };
    // The answer tells whether a byte column changed, not whether the box did. In "same bytes" the
    // box narrows from 8..14 to 10..13, yet the first and last pixels stay in byte column 1, so
    // the old bitmap still fits and the answer is 0. In the far case the ink starts 10 columns in,
    // more than half of the 16 rows, and the box is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(16, c.row);
        // A blank first row keeps "ink everywhere" from being refused as solid, so its 0 comes
        // from the trimming itself.
        rows[0] = std::string(c.row.size(), '.');  // not solid
        Drawn d = Draw(rows, c.left, 0);
        EXPECT_EQ(InkColumnsTrim(&d.g), c.result);
        EXPECT_EQ(d.g.rect.left, c.new_left);
        EXPECT_EQ(d.g.rect.right, c.new_right);
    }
    // The re-cut bitmap holds the trimmed ink in its own byte columns.
    std::vector<std::string> rows(16, "....#..#....");
    rows[3] = "....####....";
    Drawn d = Draw(rows, 6, 0);
    ASSERT_EQ(InkColumnsTrim(&d.g), 1);
    // Between the trim and this call the record is inconsistent: the box is 10..14, with column 0
    // at page 8, while the bitmap still has three bytes a row counted from page 0. The old edges 6
    // and 18 are needed to find the ink in the old bitmap, and no pixel may be read through the
    // record before the re-cut.
    ASSERT_EQ(GlyphColumnsRecut(heap_, &d.g, 6, 18), kOk);
    EXPECT_EQ(d.g.bytes_per_row, 1);
    std::vector<std::string> want(16, "#..#");
    want[3] = "####";
    EXPECT_EQ(Picture(d.g), want);
    Drawn empty = Draw(std::vector<std::string>(16, "........"));
    EXPECT_EQ(InkColumnsTrim(&empty.g), 0);
}

TEST_F(SegGlyphsTest, BlankBandTrimKeepsTheLargestBand) {
    // Ink rows leave the outer two columns white, so even a pattern with a large band is not solid
    // and passes the usability check.
    auto rows_of = [](const std::string& pattern) {  // one char a row: '#' ink, '.' blank
        std::vector<std::string> rows;
        for (char c : pattern) {
            rows.push_back(c == '#' ? ".##." : "....");
        }
        return rows;
    };
    struct Case {
        const char* name;
        std::string rows;
        int result;
        int top, bottom;  // from 0
    } cases[] = {
        {"speck far above the band", "#.........######", 1, 10, 16},
        {"speck close above the band", "##....##########", 1, 0, 16},
        {"speck far below the band", "##########...#..", 1, 0, 11},
        {"speck on the second-to-last row", "##########....#.", 0, 0, 16},
        {"one band", "...##########...", 0, 0, 16},
        {"nothing", "................", 0, 0, 16},
        {"too short", "#........#####", 0, 0, 14},
    };
    // The answer reports a second band even when nothing is cut, as with the speck close above.
    // The two sides differ: a gap of four rows above is still close, while three below is already
    // far. A cut below also leaves one blank row, so a band ending at row 10 gets bottom 11.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d = Draw(rows_of(c.rows), 0, 0);
        // The start is remembered because cutting at the top moves the pointer within the same
        // block instead of copying: top 10 at one byte a row advances it by 10. Afterwards it no
        // longer marks the start of the block.
        const uint8_t* bitmap = d.g.bitmap;
        EXPECT_EQ(BlankBandTrim(&d.g), c.result);
        EXPECT_EQ(d.g.rect.top, c.top);
        EXPECT_EQ(d.g.rect.bottom, c.bottom);
        // The bitmap moves with the top.
        EXPECT_EQ(d.g.bitmap, bitmap + c.top * d.g.bytes_per_row);
    }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST_F(SegGlyphsTest, PiecesBecomeAChainOfPageGlyphs) {
    MemHeapId records = 0;
    ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 4096, 4096, &records), kOk);
    // Three pieces of a glyph at page (21, 50), in its bitmap's coordinates
    // (column 0 = page 16): 'a', the pair 'f' 'i' as one image, 'b'.
    Drawn a = Draw({"##", "##", "#."}, 5, 0);
    Drawn fi = Draw({"#.#", "###", "#.#"}, 8, 0);
    Drawn b = Draw({"#..", "###", "###"}, 12, 1);
    a.g.code = 'a';
    // The high byte 0x66 is 'f' and the low byte 0x69 is 'i'. The value is above 255, so this one
    // piece has to give two records, 'f' on the left.
    fi.g.code = 0x6669;
    b.g.code = 'b';
    for (Drawn* d : {&a, &fi, &b}) {
        // In a piece the classifier's score travels in font_id and must arrive in the new glyph's
        // score. The 99 and the 2 are decoys: neither the piece's score nor its extra byte may
        // show up in the result.
        d->g.font_id = 33;  // the classifier's own score
        d->g.score = 99;
        d->g.extra = 2;
    }
    b.g.next = &fi.g;  // rightmost first
    fi.g.next = &a.g;
    // Both rounds use the same pieces, so the conversion must leave them unchanged. The second
    // round gives the glyph the split flag already, to show that the rightmost record takes over
    // the glyph's flags rather than having them cleared.
    for (uint8_t glyph_flags : {uint8_t{0}, kGlyphPieceOfSplit}) {
        SCOPED_TRACE(int{glyph_flags});
        GlyphRecord glyph{};
        glyph.rect = {21, 50, 40, 54};
        glyph.font_id = 7;
        glyph.extra = 0x08;
        glyph.flags = glyph_flags;
        GlyphRecord* first = PiecesToGlyphs(records, heap_, &b.g, &glyph);
        ASSERT_NE(first, nullptr);
        std::string codes;
        std::vector<GlyphRecord*> chain;
        for (GlyphRecord* g = first; g != nullptr; g = g->next) {
            codes += static_cast<char>(g->code);
            chain.push_back(g);
            EXPECT_EQ(g->score, 33);
            EXPECT_EQ(g->font_id, 7);
            EXPECT_EQ(g->extra, 0x08);
        }
        // The pieces went in from right to left, so this order also proves that the chain was
        // reversed and that the pair was split in reading order.
        ASSERT_EQ(codes, "afib");
        EXPECT_EQ(chain[0]->prev, nullptr);
        for (size_t i = 1; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i]->prev, chain[i - 1]);
        }
        // Flag 0x04 on all but the rightmost, which keeps the glyph's; the
        // 'f' goes on in the 'i' of its image.
        const uint8_t want_flags[4] = {kGlyphPieceOfSplit, kGlyphPieceOfSplit | kGlyphContinues,
                                       kGlyphPieceOfSplit, glyph_flags};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(chain[i]->flags, want_flags[i]) << i;
        }
        EXPECT_EQ(chain[1]->bitmap, chain[2]->bitmap);
        EXPECT_EQ(chain[1]->rect.left, chain[2]->rect.left);
        EXPECT_EQ(chain[1]->rect.right, chain[2]->rect.right);
        // On the page: x + 16, y + 50, with bitmaps of their own.
        EXPECT_EQ(chain[0]->rect.left, 21);
        EXPECT_EQ(chain[0]->rect.right, 23);
        EXPECT_EQ(chain[3]->rect.left, 28);
        EXPECT_EQ(chain[3]->rect.top, 51);
        EXPECT_EQ(chain[3]->rect.bottom, 54);
        EXPECT_NE(chain[3]->bitmap, b.g.bitmap);
        // Moving by column 0 shifts x by a multiple of 8, so a pixel keeps its bit within the byte
        // and the rows can be copied unshifted. 'b' goes from 12 to 28, bit 4 in both.
        EXPECT_EQ(Picture(*chain[3]), Picture(b.g));
        EXPECT_EQ(Picture(*chain[0]), Picture(a.g));
        EXPECT_EQ(chain[0]->bytes_per_row,
                  BytesPerRowOf(chain[0]->rect.left, chain[0]->rect.right));
    }
    // A piece without a bitmap gives no chain.
    fi.g.bitmap = nullptr;
    GlyphRecord glyph{};
    glyph.rect = {21, 50, 40, 54};
    EXPECT_EQ(PiecesToGlyphs(records, heap_, &b.g, &glyph), nullptr);
    MemHeapDestroy(records);
}

}  // namespace
}  // namespace qel
