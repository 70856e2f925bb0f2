// The reweighed copy against a pixel-by-pixel grow or thinning of the same
// page, on a page of several bands and a width that is not a whole number of
// bytes, with lone pixels after long white runs; the source stays as it was. Counting bits without a library call.
#include "foundation/image_strokes.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "foundation/bit_count.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using testing::BlankPage;
using testing::DrawPage;
using testing::ExpectImageEquals;
using testing::ImageChecksum;
using testing::ImageTest;
using testing::Page;

ImageRecord* ImageOf(const Page& page) {
    ImageRecord* image = testing::PageImageMake(page);
    image->state_flags |= kImageHoldsPixels;
    return image;
}

// Each black pixel of the page blackens the one right of it, the one below
// and the one right below; with amount 2 every pixel around it. Thinned
// (amount -1), a black pixel stays only when those three are black too. The
// copy is as wide as the image (whole bytes), so growing may reach its
// padding.
Page Reweighed(const Page& page, int padded_width, int amount) {
    Page out = BlankPage(padded_width, page.height);
    auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < page.width && y < page.height && page.Get(x, y);
    };
    const int before = amount == 2 ? 1 : 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (!at(x, y)) {
                continue;
            }
            if (amount < 0) {
                if (at(x + 1, y) && at(x, y + 1) && at(x + 1, y + 1)) {
                    out.Set(x, y);
                }
                continue;
            }
            for (int dy = -before; dy <= 1; ++dy) {
                for (int dx = -before; dx <= 1; ++dx) {
                    out.Set(x + dx, y + dy);
                }
            }
        }
    }
    return out;
}

class ImageStrokesTest : public ImageTest {};

TEST_F(ImageStrokesTest, CopyIsThePageGrownOrThinnedByTheAmount) {
    struct Case {
        int width, height;
        uint32_t seed;
    } cases[] = {{1000, 700, 3}, {45, 40, 7}};
    for (const Case& c : cases) {
        Page page = DrawPage(c.width, c.height, c.seed);
        // Ink against every edge, and a one-pixel gap in a stroke.
        for (int y = 0; y < c.height; ++y) {
            page.Set(0, y);
            page.Set(c.width - 1, y);
        }
        page.Set(10, 5);
        page.Set(12, 5);
        // Lone pixels after long white runs in the white rows above the
        // first line: a byte's first and last pixel, and a pair across two
        // bytes.
        for (const int x : {72, 135, 136, 207, 208, 400, 639}) {
            if (x < c.width) {
                page.Set(x, 2 + x % 3);
            }
        }
        ImageRecord* image = ImageOf(page);
        ASSERT_GT(image->band_count, c.height > 500 ? 1 : 0);
        const uint64_t before = ImageChecksum(image);
        for (int16_t amount : {int16_t{-kThinMax}, int16_t{1}, kThickenMax}) {
            SCOPED_TRACE(::testing::Message()
                         << c.width << "x" << c.height << " amount " << amount);
            ImageRecord* copy = nullptr;
            ASSERT_EQ(ImageStrokesCopy(image, amount, &copy), kOk);
            ASSERT_NE(copy, nullptr);
            ExpectImageEquals(copy, Reweighed(page, copy->width, amount));
            ImageDestroy(copy);
        }
        EXPECT_EQ(ImageChecksum(image), before);
        ImageDestroy(image);
    }
}

TEST_F(ImageStrokesTest, AmountOutsideTheRangeIsRefused) {
    ImageRecord* image = ImageOf(BlankPage(64, 64));
    for (int16_t amount : {-2, 0, 3}) {
        ImageRecord* copy = reinterpret_cast<ImageRecord*>(image);
        EXPECT_EQ(ImageStrokesCopy(image, amount, &copy), kQelBadRect);
        EXPECT_EQ(copy, nullptr);
    }
    ImageDestroy(image);
}

// The page (as wide as its image) with every pixel grown into the square
// `reach` around it, then kept only where that whole square is black (the
// world off the page white), its own black pixels black.
Page Closed(const Page& page, int reach) {
    auto square = [&](const Page& p, int x, int y, bool any) {
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const int xx = x + dx;
                const int yy = y + dy;
                const bool inside = xx >= 0 && yy >= 0 && xx < p.width && yy < p.height;
                const bool black = inside && p.Get(xx, yy);
                if (black == any) {
                    return any;
                }
            }
        }
        return !any;
    };
    Page grown = BlankPage(page.width, page.height);
    Page out = BlankPage(page.width, page.height);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (square(page, x, y, true)) {
                grown.Set(x, y);
            }
        }
    }
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            if (square(grown, x, y, false) || page.Get(x, y)) {
                out.Set(x, y);
            }
        }
    }
    return out;
}

// A 16-pixel-wide page from rows of '#' (black) and '.'.
Page Drawn(const std::vector<std::string>& rows) {
    Page page = BlankPage(16, static_cast<int>(rows.size()));
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < static_cast<int>(rows[y].size()) && x < page.width; ++x) {
            if (rows[y][x] == '#') {
                page.Set(x, y);
            }
        }
    }
    return page;
}

TEST_F(ImageStrokesTest, ClosedCopyBridgesGapsUpToTwiceTheReachAndGrowsNothingElse) {
    struct Case {
        const char* name;
        int16_t reach;
        std::vector<std::string> page, want;
    } cases[] = {
        {"row gap of two bridged", 1, {"....", "##..##", "...."}, {"....", "######", "...."}},
        {"row gap of three left", 1, {"....", "##...##", "...."}, {"....", "##...##", "...."}},
        {"row gap of four bridged at reach 2",
         2,
         {"", "", "..#....#", "", ""},
         {"", "", "..######", "", ""}},
        {"column gap of two bridged",
         1,
         {"", ".#", "", "", ".#", ""},
         {"", ".#", ".#", ".#", ".#", ""}},
        {"lone dot and thin stroke not grown",
         1,
         {"", ".#", "", "...####", ""},
         {"", ".#", "", "...####", ""}},
        {"counter wider than the gaps left open",
         1,
         {"", ".#####", ".#...#", ".#...#", ".#...#", ".#####", ""},
         {"", ".#####", ".#...#", ".#...#", ".#...#", ".#####", ""}},
        {"ink against the edges kept, nothing grown there",
         1,
         {"#..............#", "", "", "#.............##"},
         {"#..............#", "", "", "#.............##"}},
        {"gap on an edge left", 1, {"#", "", "#"}, {"#", "", "#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = ImageOf(Drawn(c.page));
        ImageRecord* copy = nullptr;
        ASSERT_EQ(ImageGapsClosedCopy(image, c.reach, &copy), kOk);
        ExpectImageEquals(copy, Drawn(c.want));
        ImageDestroy(copy);
        ImageDestroy(image);
    }
}

TEST_F(ImageStrokesTest, ClosedCopyOfAPageOfSeveralBandsIsItsClosing) {
    Page drawn = DrawPage(1000, 600, 5);
    Page page = BlankPage(1008, drawn.height);  // the image's whole width
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            if (drawn.Get(x, y)) {
                page.Set(x, y);
            }
        }
    }
    ImageRecord* image = ImageOf(page);
    ASSERT_GT(image->band_count, 1);
    const uint64_t before = ImageChecksum(image);
    for (int16_t reach = 1; reach <= kCloseReachMax; ++reach) {
        SCOPED_TRACE(reach);
        ImageRecord* copy = nullptr;
        ASSERT_EQ(ImageGapsClosedCopy(image, reach, &copy), kOk);
        ExpectImageEquals(copy, Closed(page, reach));
        ImageDestroy(copy);
    }
    EXPECT_EQ(ImageChecksum(image), before);
    for (int16_t reach : {int16_t{0}, int16_t{kCloseReachMax + 1}}) {
        ImageRecord* copy = reinterpret_cast<ImageRecord*>(image);
        EXPECT_EQ(ImageGapsClosedCopy(image, reach, &copy), kQelBadRect);
        EXPECT_EQ(copy, nullptr);
    }
    ImageDestroy(image);
}

TEST_F(ImageStrokesTest, ClosedCopyThatRunsOutOfMemoryLeavesNothing) {
    const Page page = Drawn({"", "##..##", "", ".#", "", "", ".#"});
    ImageRecord* image = ImageOf(page);
    const uint64_t held = MemHeldBytes();
    uint32_t failures = 0;
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 50u) << "the copy never succeeds";
        MemFailAfterSet(n);
        ImageRecord* copy = reinterpret_cast<ImageRecord*>(image);
        const Status st = ImageGapsClosedCopy(image, 1, &copy);
        MemFailAfterSet(0);
        if (st == kOk) {
            ExpectImageEquals(copy, Closed(page, 1));
            ImageDestroy(copy);
            break;
        }
        ++failures;
        EXPECT_EQ(st, kMemOutOfMemory) << n;
        EXPECT_EQ(copy, nullptr) << n;
        EXPECT_EQ(MemHeldBytes(), held) << n;
    }
    EXPECT_GT(failures, 0u);
    ImageDestroy(image);
}

TEST(BitCountTest, CountsEveryBit) {
    for (uint64_t v : {0ULL, 1ULL, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL,
                       0x0123456789ABCDEFULL, 0xF0F0F0F0F0F0F0F0ULL, 0x8000000000000001ULL}) {
        EXPECT_EQ(BitCount(v), std::popcount(v)) << std::hex << v;
    }
}

}  // namespace
}  // namespace qel
