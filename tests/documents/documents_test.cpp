// VQF and VQX documents through libqel.so: pages read from a TIFF file with
// text regions are exported and opened again with the same sizes, regions and
// pixels (VQF) or without images (VQX); damaged documents answer 0xF02F.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "documents_fixture.h"

namespace documents_test {
namespace {

// Drives one client through export, reopening and page views, and compares what View() shows
// before and after. RoundTripTest's SetUp puts two pages in the client, so a test starts with a
// document ready to export. Opening a file replaces the client's pages, so views of the originals
// must be taken before QelClientFileOpen. The damage test keeps the good file's bytes in memory,
// writes altered copies over one path and reads the pixels of whatever still opens.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RoundTripTest : public DocumentsTest {
  protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        tiff_ = folders_.temp.file("in.tif");
        // The two pages differ in width, height, resolution and number of regions, so pages that
        // change places in the document fail the comparisons.
        ASSERT_TRUE(qel_test::WriteBytes(
            tiff_, qel_test::BilevelTiff({{200, 120, 300, 300}, {96, 300, 200, 200}})));
        PageAdd(tiff_, 0, {{1, 1, 50, 40}, {60, 10, 190, 100}});
        PageAdd(tiff_, 1, {{5, 5, 90, 290}});
    }
    std::string tiff_;
};

TEST_F(RoundTripTest, VqfKeepsPagesRegionsAndPixels) {
    PageView first = View(0);
    PageView second = View(1);
    ASSERT_FALSE(first.pixels.empty());
    std::string path = folders_.temp.file("doc.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, path.c_str()), 0);
    ASSERT_EQ(QelClientFileOpen(client_, path.c_str()), 0);
    ASSERT_EQ(QelClientPageTotalGet(client_), 2);
    PageView a = View(0);
    PageView b = View(1);
    EXPECT_EQ(a.regions, first.regions);
    EXPECT_EQ(b.regions, second.regions);
    EXPECT_EQ(a.width, first.width);
    EXPECT_EQ(a.height, first.height);
    EXPECT_EQ(a.x_dpi, first.x_dpi);
    EXPECT_TRUE(a.pixels == first.pixels) << "page image read back from the document";
    EXPECT_TRUE(b.pixels == second.pixels);

    // A document written from an open document copies its pages again.
    std::string again = folders_.temp.file("again.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, again.c_str()), 0);
    ASSERT_EQ(QelClientFileOpen(client_, again.c_str()), 0);
    EXPECT_TRUE(View(1).pixels == second.pixels);
}

TEST_F(RoundTripTest, VqxHasNoImages) {
    PageView first = View(0);
    std::string path = folders_.temp.file("doc.vqx");
    ASSERT_EQ(QelClientExport(client_, 13, path.c_str()), 0);
    ASSERT_EQ(QelClientFileOpen(client_, path.c_str()), 0);
    ASSERT_EQ(QelClientPageTotalGet(client_), 2);
    PageView a = View(0);
    EXPECT_EQ(a.width, 0) << "no page image in a VQX document";
    EXPECT_TRUE(a.regions.empty()) << "VQX keeps recognized regions only";
    // Unpacked, the two bitmaps alone would take 25 bytes x 120 rows + 12 bytes x 300 rows = 6600
    // bytes, far over this bound.
    EXPECT_LT(std::filesystem::file_size(path), 2000u);
    (void)first;
}

// Every cut and many single-byte changes of a document answer a code or open
// something; nothing crashes or reads outside the file.
TEST_F(RoundTripTest, DamagedDocumentsAreRefused) {
    std::string path = folders_.temp.file("doc.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, path.c_str()), 0);
    std::vector<uint8_t> good = FileBytes(path);
    std::string bad = folders_.temp.file("bad.vqf");
    size_t refused = 0;
    size_t tried = 0;
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(qel_test::WriteBytes(bad, bytes));
        QelStatus st = QelClientFileOpen(client_, bad.c_str());
        ++tried;
        if (st != 0) {
            ++refused;
            return;
        }
        // A document that opens may still hold a page that cannot be locked, which is passed over.
        // Reading the pixels takes the damage through the image calls too, not only through the
        // opening.
        for (uint16_t i = 0; i < QelClientPageTotalGet(client_); ++i) {
            QelPage page = nullptr;
            if (QelClientPageNLock(client_, i, &page) == 0) {
                Pixels(QelPageImageGet(page));
                QelClientPageNUnlock(client_, i);
            }
        }
    };
    // The range must not run past the end of the vector, so the good file has to be at least 330
    // bytes long.
    for (size_t cut : {size_t{0}, size_t{8}, size_t{60}, size_t{330}, good.size() / 2}) {
        attempt(std::vector<uint8_t>(good.begin(), good.begin() + cut));
    }
    for (size_t i = 0; i < 700 && i < good.size(); ++i) {
        std::vector<uint8_t> v = good;
        // The mask flips four bits, so the byte always changes: 0x00 becomes 0xA5 and 0xFF becomes
        // 0x5A.
        v[i] ^= 0xA5;
        attempt(v);
    }
    // A changed byte may leave a document that opens, so no exact count is asked for.
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(QelClientFileOpen(client_, path.c_str()), 0) << "the good file still opens";
}

}  // namespace
}  // namespace documents_test
