// Markora over files it did not write: images without tags get their tiles
// from the thumbnail library, damaged and foreign files are refused with the
// program's messages and stay as they were.
#include "markora_test_fixture.h"

#include "image_files.h"
#include "tiff_pages.h"

#include "support/run_program.h"

#include <sys/stat.h>

namespace markora {
namespace {

using namespace markora::testing;
using markora_test::ReadBytes;

class MarkoraFiles : public MarkoraApp {
  protected:
    void SetUp() override {
        MarkoraApp::SetUp();
        fs::remove(folder_ + "/a.tif");
        fs::remove(folder_ + "/b.tif");
    }
    std::vector<QString> Messages() const {
        std::vector<QString> out;
        for (const auto& r : prompter_.records()) out.push_back(r.text);
        return out;
    }
};

// Patches a little-endian u32 or u16 in place.
void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
[[maybe_unused]] void Put16At(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Offset of entry `tag` in the IFD at ifd (BilevelTiff's layout).
size_t EntryAt(const std::vector<uint8_t>& b, size_t ifd, uint16_t tag) {
    const uint16_t n = static_cast<uint16_t>(b[ifd] | (b[ifd + 1] << 8));
    for (size_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if ((b[e] | (b[e + 1] << 8)) == tag) return e;
    }
    return 0;
}

// Images without private tags: the thumbnail library makes the side file
// with the application's client, the page list is marked changed for a
// writable image only, and the save stores the thumbnails in the tags, from
// which the next start takes them without the library.
TEST_F(MarkoraFiles, TilesMadeByTheThumbnailLibrary) {
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    const std::string plain = folder_ + "/plain.tif", locked = folder_ + "/locked.tif";
    WriteBytes(plain, qel_test::BilevelTiff({{1280, 1650, 150, 150}, {640, 480, 300, 300}}));
    WriteBytes(locked, qel_test::BilevelTiff({{640, 480, 300, 300}}));
    ::chmod(locked.c_str(), 0444);
    const auto locked_before = ReadBytes(locked);
    std::vector<QImage> made;
    {
        auto app = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app);
        CMarkoraDoc* doc = app->doc();
        ASSERT_EQ(TileNames(*app), (std::vector<std::string>{"locked.tif", "plain.tif"}));
        CImg* ro = doc->tiles()[0];
        CImg* tile = doc->tiles()[1];
        ASSERT_TRUE(doc->EnsureImageTile(ro));
        EXPECT_TRUE(doc->IsImageReadOnly(ro));
        EXPECT_FALSE(ro->pages()->modified());
        doc->SetActive(tile);
        ASSERT_TRUE(tile->pages());
        ASSERT_EQ(tile->pages()->count(), 2);
        EXPECT_TRUE(tile->pages()->modified());
        // 8 pixels per inch, at least 20 x 14.
        const ThumbEntry* first = tile->pages()->GetAt(1)->entry();
        const ThumbEntry* second = tile->pages()->GetAt(2)->entry();
        EXPECT_EQ(first->bitmap.size(), QSize(68, 88));
        EXPECT_EQ(second->bitmap.size(), QSize(20, 14));
        EXPECT_EQ(first->info.width, 1280);
        EXPECT_EQ(first->info.height, 1650);
        EXPECT_EQ(first->info.x_dpi, 150);
        EXPECT_EQ(second->info.y_dpi, 300);
        EXPECT_EQ(QelClientPageTotalGet(app->client().get()), 0);
        EXPECT_EQ(tile->pages()->GetAt(1)->size(), QSize(80, 100));
        made = {first->bitmap, second->bitmap};
        tile->TurnPage({150, 50}, false);
        Shot(tile, QStringLiteral("tile_thumb_made"));
        Shot(app->frame(), QStringLiteral("strip_thumb_made"));
        EXPECT_TRUE(doc->IsModified());
        ASSERT_TRUE(app->frame()->Command(57603));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(prompter_.unexpected().empty());
    }
    const auto info = scrivix::testing::RunProgram({tiffinfo, plain});
    EXPECT_NE(info.out.find("61434"), std::string::npos) << info.out;
    EXPECT_EQ(ReadBytes(locked), locked_before);
    // The next start takes the thumbnails from the tags.
    SetThumbMaker([](const std::string&, const std::string&, QelClient, bool) -> uint16_t {
        ADD_FAILURE() << "the thumbnail library was asked again";
        return 0xF014;
    });
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CImg* tile = app->doc()->tiles()[1];
    ASSERT_TRUE(app->doc()->EnsureImageTile(tile));
    ASSERT_EQ(tile->pages()->count(), 2);
    EXPECT_FALSE(tile->pages()->modified());
    for (int p = 0; p < 2; ++p) {
        const QImage& got = tile->pages()->GetAt(p + 1)->entry()->bitmap;
        ASSERT_EQ(got.size(), made[static_cast<size_t>(p)].size());
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                ASSERT_EQ(got.pixelColor(x, y), made[static_cast<size_t>(p)].pixelColor(x, y)) << p;
            }
        }
    }
    SetThumbMaker(nullptr);
}

// Damaged and foreign files: each tile that cannot be loaded says why with the
// program's message, and no file is touched by the attempt, a Save or the exit.
TEST_F(MarkoraFiles, BadFilesTable) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    const auto good = qel_test::BilevelTiff({{640, 480, 300, 300}, {320, 200, 300, 300}});
    const size_t ifd2 = Get32At(good, EntryAt(good, 8, 273) + 8) + 640 / 8 * 480;
    const QString thumb_failed = QStringLiteral("Create thumbnail error! [error code f014]");
    const QString tags_failed = QStringLiteral("Error in getting thumbnail from TIFF file.");
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        QString message;  // empty: the tile loads
        int pages;
    };
    std::vector<Case> cases;
    {
        auto b = qel_test::BilevelTiff({{640, 480, 300, 300}});
        b.resize(b.size() - 20000);
        cases.push_back({"truncated.tif", b, thumb_failed, 0});
    }
    {
        auto b = good;
        Put32At(b, ifd2 + 2 + 12 * 12, 8);
        cases.push_back({"loop.tif", b, tags_failed, 0});
    }
    {
        auto b = good;
        Put32At(b, 4, static_cast<uint32_t>(good.size() + 100));
        cases.push_back({"ifd_past_end.tif", b, tags_failed, 0});
    }
    {
        auto b = good;
        Put32At(b, EntryAt(b, 8, 273) + 8, static_cast<uint32_t>(good.size() + 100));
        cases.push_back({"strip_past_end.tif", b, thumb_failed, 0});
    }
    {
        auto b = qel_test::BilevelTiff({{64, 40, 300, 300}});
        Put32At(b, EntryAt(b, 8, 256) + 8, 9000);
        cases.push_back({"wide9000.tif", b, thumb_failed, 0});
    }
    {
        auto b = qel_test::BilevelTiff({{64, 40, 300, 300}});
        Put32At(b, EntryAt(b, 8, 256) + 8, 65535);
        Put32At(b, EntryAt(b, 8, 257) + 8, 65535);
        cases.push_back({"huge65535.tif", b, thumb_failed, 0});
    }
    {
        const std::string little = folder_ + "/little.tmp", big = folder_ + "/big.tmp";
        WriteBytes(little, good);
        const auto r = scrivix::testing::RunProgram({tiffcp, "-B", little, big});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        cases.push_back({"big_endian.tif", ReadBytes(big), tags_failed, 0});
        fs::remove(little);
        fs::remove(big);
    }
    {
        QImage png(20, 20, QImage::Format_RGB32);
        png.fill(Qt::red);
        const std::string path = folder_ + "/png.tmp";
        ASSERT_TRUE(png.save(QString::fromStdString(path), "PNG"));
        cases.push_back({"png.tif", ReadBytes(path), tags_failed, 0});
        fs::remove(path);
    }
    {
        // A document of two pages, made by a save, whose header claims 5 or 1.
        WriteBytes(folder_ + "/made.tif", good);
        auto maker = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(maker);
        maker->doc()->SetActive(maker->doc()->tiles()[0]);
        ASSERT_TRUE(maker->doc()->OnSaveDocument());
        maker.reset();
        auto vqf = ReadBytes(folder_ + "/made.tif");
        fs::remove(folder_ + "/made.tif");
        ASSERT_EQ(vqf[10] | (vqf[11] << 8), 2);
        vqf[10] = 5;
        cases.push_back({"count5.vqf", vqf, {}, 2});
        vqf[10] = 1;
        cases.push_back({"count1.vqf", vqf, {}, 2});
    }
    for (const Case& c : cases) WriteBytes(folder_ + "/" + c.name, c.bytes);
    prompter_.ClearRecords();
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMarkoraDoc* doc = app->doc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImg* tile = nullptr;
        for (CImg* t : doc->tiles()) {
            if (t->file_name().toStdString() == c.name) tile = t;
        }
        ASSERT_NE(tile, nullptr);
        prompter_.ClearRecords();
        const bool loaded = doc->EnsureImageTile(tile);
        EXPECT_EQ(loaded, c.message.isEmpty());
        if (!c.message.isEmpty()) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], c.message);
            // A tile that failed is tried again at the next need.
            EXPECT_FALSE(doc->EnsureImageTile(tile));
            continue;
        }
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(tile->pages()->count(), c.pages);
        // Every page of the chain shows.
        doc->SetActive(tile);
        ASSERT_TRUE(app->frame()->Command(32779));
        for (int p = c.pages - 1; p >= 0; --p) {
            doc->GotoPage(p);
            EXPECT_EQ(doc->current_page(), p);
            EXPECT_FALSE(doc->picture().isNull());
        }
        ASSERT_TRUE(app->frame()->Command(32777));
        EXPECT_TRUE(Messages().empty());
    }
    EXPECT_FALSE(doc->IsModified());
    app->frame()->Command(57603);
    app.reset();
    for (const Case& c : cases) {
        EXPECT_EQ(ReadBytes(folder_ + "/" + c.name), c.bytes) << c.name;
    }
}

}  // namespace
}  // namespace markora
