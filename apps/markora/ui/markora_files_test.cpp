// Markora over files it did not write: images without tags get their tiles
// from the thumbnail library, big-endian ("MM") files in every coding the
// engine reads go through a whole session, damaged and foreign files are
// refused with the program's messages and stay as they were.
#include "markora_test_fixture.h"

#include "image_files.h"
#include "tiff_pages.h"

#include "support/run_program.h"

#include <QImage>

#include <tiffio.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>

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
// The same in a big-endian ("MM") file.
uint32_t Get32BigAt(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}
void Put32BigAt(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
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

// The pages of a TIFF again in modified Huffman (CCITT RLE, compression 2),
// Intel order, written by libtiff: tiffcp cannot choose that coding, but a
// copy keeps it.
bool WriteModifiedHuffman(const std::string& from, const std::string& to) {
    TIFF* in = TIFFOpen(from.c_str(), "r");
    if (in == nullptr) {
        return false;
    }
    TIFF* out = TIFFOpen(to.c_str(), "wl");
    bool ok = out != nullptr;
    std::vector<uint8_t> row;
    while (ok) {
        uint32_t width = 0, height = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE, unit = RESUNIT_INCH;
        float x_res = 0, y_res = 0;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(in, TIFFTAG_XRESOLUTION, &x_res);
        TIFFGetField(in, TIFFTAG_YRESOLUTION, &y_res);
        TIFFGetFieldDefaulted(in, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(out, TIFFTAG_XRESOLUTION, x_res);
        TIFFSetField(out, TIFFTAG_YRESOLUTION, y_res);
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
        row.resize(static_cast<size_t>(TIFFScanlineSize(in)));
        for (uint32_t y = 0; ok && y < height; ++y) {
            ok = TIFFReadScanline(in, row.data(), y, 0) == 1 &&
                 TIFFWriteScanline(out, row.data(), y, 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(out) == 1;
        if (!TIFFReadDirectory(in)) {
            break;
        }
    }
    if (out != nullptr) {
        TIFFClose(out);
    }
    TIFFClose(in);
    return ok;
}

// ImageMagick's decode of every page of the files, in order, with one start
// of the program (each start costs more than the decoding).
std::vector<QImage> DecodedPages(const std::string& convert, const std::vector<std::string>& files,
                                 const std::string& scratch) {
    const std::string folder = scratch + "/decoded";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> args = {convert};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"+adjoin", "pbm:" + folder + "/%04d.pbm"});
    const auto r = scrivix::testing::RunProgram(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<QImage> pages;
    for (int n = 0;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.pbm", n);
        if (!fs::exists(folder + name)) {
            break;
        }
        pages.push_back(QImage(QString::fromStdString(folder + name))
                            .convertToFormat(QImage::Format_Grayscale8));
    }
    return pages;
}

// How libtiff sees each directory of a file.
struct Coding {
    bool big_endian = false;
    uint16_t compression = 0;
    uint16_t fill_order = 0;
    uint32_t t4_options = 0;
    bool operator==(const Coding&) const = default;
};
std::vector<Coding> CodingOf(const std::string& path) {
    std::vector<Coding> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return out;
    }
    do {
        Coding c;
        c.big_endian = TIFFIsBigEndian(tif) != 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &c.compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &c.fill_order);
        if (c.compression == COMPRESSION_CCITTFAX3) {
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &c.t4_options);
        }
        out.push_back(c);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// got shows truth, perhaps with white columns on the right (the engine keeps
// rows in whole words).
::testing::AssertionResult SamePixels(const QImage& got, const QImage& truth) {
    const QImage g = got.convertToFormat(QImage::Format_Grayscale8);
    const QImage t = truth.convertToFormat(QImage::Format_Grayscale8);
    if (g.height() != t.height() || g.width() < t.width() || t.isNull()) {
        return ::testing::AssertionFailure() << "size " << g.width() << "x" << g.height() << " for "
                                             << t.width() << "x" << t.height();
    }
    for (int y = 0; y < g.height(); ++y) {
        const uchar* a = g.constScanLine(y);
        const uchar* b = t.constScanLine(y);
        for (int x = 0; x < g.width(); ++x) {
            if ((a[x] < 128) != (x < t.width() && b[x] < 128)) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Big-endian ("MM") TIFF files, as scanners and archives write them, in every
// coding the engine reads, through a whole session: tiffcp -B copies of a
// part of a rendered page of text and a small pattern page at another size and
// resolution, one page and two pages each, and a read-only two-page copy.
// The thumbnail library makes the tiles (the same thumbnails as of the
// Intel-order pages), the pages turn in the tile and in the Mark view, the
// Mark view shows the page the engine reads (read-only: from the big-endian
// file itself), a mark is added and saved; the save rewrites each writable
// image as any tagless TIFF is rewritten, a VQF document with its
// thumbnails and marks in its tags. A new start shows the same pages (at
// 100 %, pixel for pixel ImageMagick's decode of the Intel-order pages), the
// same thumbnails, taken from the tags, and the same marks; the read-only
// files are unchanged.
TEST_F(MarkoraFiles, BigEndianFilesThroughAWholeSession) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    using scrivix::testing::RunProgram;
    const std::string sources = home_.path() + "/sources";
    fs::create_directories(sources);
    // Part of a rendered page of text (the whole would only slow the test).
    const std::string rendered = sources + "/rendered", text = sources + "/text.tif",
                      small = sources + "/small.tif";
    const auto render = RunProgram({SCRIVIX_BINARY_DIR "/tools/pagerender/pagerender", "--layout",
                                    "one-column", "--seed", "5", "-o", rendered});
    ASSERT_EQ(render.exit_code, 0) << render.err;
    const auto cut = RunProgram({convert, rendered + ".tif", "-crop", "1700x1100+300+250",
                                 "+repage", "-compress", "Group4", text});
    ASSERT_EQ(cut.exit_code, 0) << cut.err;
    WriteBytes(small, qel_test::BilevelTiff({{700, 450, 200, 200}}));
    // The Intel-order sources: as they are, and in modified Huffman.
    const std::vector<std::string> plain = {text, small};
    const std::vector<std::string> huffman = {sources + "/text-mh.tif", sources + "/small-mh.tif"};
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(WriteModifiedHuffman(plain[i], huffman[i]));
    }
    // What the pages are, and the thumbnails the library makes of them.
    const std::vector<QImage> truth = DecodedPages(convert, plain, sources);
    ASSERT_EQ(truth.size(), 2u);
    ASSERT_EQ(truth[0].size(), QSize(1700, 1100));
    std::vector<Thumbnail> thumbs;
    {
        auto app = Start({QString::fromStdString(sources)});
        ASSERT_TRUE(app);
        for (size_t i = 0; i < plain.size(); ++i) {
            const std::string side = sources + "/ref" + std::to_string(i) + ".sub";
            ASSERT_EQ(CreateThumbnailSeam(plain[i], side, app->client().Ready(), false), 0);
            const auto t = LoadThumbnailSeam(side, 0);
            ASSERT_TRUE(t);
            thumbs.push_back(*t);
        }
        EXPECT_EQ(thumbs[0].info.height, 1100);
        EXPECT_EQ(thumbs[1].info.x_dpi, 200);
    }

    struct Case {
        const char* name;
        std::vector<std::string> options;  // tiffcp's, besides -B
        bool modified_huffman;             // copied from the modified Huffman sources
        Coding coding;                     // of every page, as libtiff reads it
    };
    constexpr uint16_t kMsb = FILLORDER_MSB2LSB, kLsb = FILLORDER_LSB2MSB;
    const Case cases[] = {
        {"none", {"-c", "none"}, false, {true, COMPRESSION_NONE, kMsb, 0}},
        {"mh", {}, true, {true, COMPRESSION_CCITTRLE, kMsb, 0}},
        {"g3", {"-c", "g3"}, false, {true, COMPRESSION_CCITTFAX3, kMsb, 0}},
        {"g3-2d",
         {"-c", "g3:2d"},
         false,
         {true, COMPRESSION_CCITTFAX3, kMsb, GROUP3OPT_2DENCODING}},
        {"g3-2d-fill",
         {"-c", "g3:2d:fill"},
         false,
         {true, COMPRESSION_CCITTFAX3, kMsb, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS}},
        {"g4", {"-c", "g4"}, false, {true, COMPRESSION_CCITTFAX4, kMsb, 0}},
        {"g4-strips", {"-c", "g4", "-r", "64"}, false, {true, COMPRESSION_CCITTFAX4, kMsb, 0}},
        {"packbits", {"-c", "packbits"}, false, {true, COMPRESSION_PACKBITS, kMsb, 0}},
        {"none-lsb", {"-c", "none", "-f", "lsb2msb"}, false, {true, COMPRESSION_NONE, kLsb, 0}},
        {"mh-lsb", {"-f", "lsb2msb"}, true, {true, COMPRESSION_CCITTRLE, kLsb, 0}},
        {"g3-lsb", {"-c", "g3", "-f", "lsb2msb"}, false, {true, COMPRESSION_CCITTFAX3, kLsb, 0}},
        {"g3-2d-lsb",
         {"-c", "g3:2d", "-f", "lsb2msb"},
         false,
         {true, COMPRESSION_CCITTFAX3, kLsb, GROUP3OPT_2DENCODING}},
        {"g4-lsb", {"-c", "g4", "-f", "lsb2msb"}, false, {true, COMPRESSION_CCITTFAX4, kLsb, 0}},
        {"packbits-lsb",
         {"-c", "packbits", "-f", "lsb2msb"},
         false,
         {true, COMPRESSION_PACKBITS, kLsb, 0}},
    };
    // Each case's files: two pages, one page, two pages read-only.
    struct File {
        std::string name;
        std::vector<size_t> pages;  // indexes of truth
        bool read_only;
    };
    auto files_of = [](const Case& c) {
        const std::string n = c.name;
        return std::vector<File>{{n + "-2.tif", {0, 1}, false},
                                 {n + "-1.tif", {0}, false},
                                 {n + "-ro.tif", {1, 0}, true}};
    };
    std::map<std::string, std::vector<uint8_t>> made;
    for (const Case& c : cases) {
        for (const File& f : files_of(c)) {
            std::vector<std::string> args = {tiffcp, "-B"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            for (size_t p : f.pages) {
                args.push_back(c.modified_huffman ? huffman[p] : plain[p]);
            }
            const std::string path = folder_ + "/" + f.name;
            args.push_back(path);
            const auto r = RunProgram(args);
            ASSERT_EQ(r.exit_code, 0) << f.name << r.err;
            ASSERT_EQ(CodingOf(path), std::vector<Coding>(f.pages.size(), c.coding)) << f.name;
            made[f.name] = ReadBytes(path);
            if (f.read_only) {
                ::chmod(path.c_str(), 0444);
            }
        }
    }

    // An image opened alone opens in the Mark view (saved first, as a
    // tagless image is).
    {
        const std::string alone = home_.path() + "/alone/g3.tif";
        fs::create_directories(home_.path() + "/alone");
        fs::copy_file(folder_ + "/g3-2.tif", alone);
        auto app = Start({QString::fromStdString(alone)});
        ASSERT_TRUE(app);
        CMarkoraDoc* doc = app->doc();
        ASSERT_EQ(doc->view_mode(), 1);
        for (int p = 1; p >= 0; --p) {
            doc->tiles()[0]->pages()->SelectNumber(p + 1);
            doc->GotoPage(p);
            ASSERT_EQ(doc->current_page(), p);
            ASSERT_TRUE(app->frame()->Command(32800));
            EXPECT_TRUE(SamePixels(doc->level_image(), truth[static_cast<size_t>(p)])) << p;
        }
        EXPECT_TRUE(Messages().empty());
        app.reset();
        EXPECT_EQ(ReadBytes(alone)[0], 'I');
        EXPECT_EQ(CountTiffPages(alone), 2);
    }
    prompter_.ClearRecords();

    // The first session.
    struct Seen {
        std::vector<QImage> thumbs;
        int marked_page = -1;
        std::vector<QPoint> mark;
    };
    std::map<std::string, Seen> seen;
    {
        auto app = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app);
        CMarkoraDoc* doc = app->doc();
        CMainFrame* frame = app->frame();
        for (const Case& c : cases) {
            for (const File& f : files_of(c)) {
                SCOPED_TRACE(f.name);
                const int n = static_cast<int>(f.pages.size());
                CImg* tile = nullptr;
                for (CImg* t : doc->tiles()) {
                    if (t->file_name().toStdString() == f.name) {
                        tile = t;
                    }
                }
                ASSERT_NE(tile, nullptr);
                doc->SetActive(tile);
                ASSERT_NE(tile->pages(), nullptr) << Messages().size();
                ASSERT_EQ(tile->pages()->count(), n);
                EXPECT_EQ(tile->pages()->modified(), !f.read_only);
                Seen& s = seen[f.name];
                for (int p = 0; p < n; ++p) {
                    const ThumbEntry* e = tile->pages()->GetAt(p + 1)->entry();
                    const Thumbnail& want = thumbs[f.pages[static_cast<size_t>(p)]];
                    EXPECT_EQ(e->info.width, want.info.width) << p;
                    EXPECT_EQ(e->info.height, want.info.height) << p;
                    EXPECT_EQ(e->info.x_dpi, want.info.x_dpi) << p;
                    EXPECT_EQ(e->bitmap.size(), want.bitmap.size()) << p;
                    EXPECT_TRUE(e->bitmap.convertToFormat(QImage::Format_RGB32) ==
                                want.bitmap.convertToFormat(QImage::Format_RGB32))
                        << p;
                    s.thumbs.push_back(e->bitmap);
                }
                // The book opens and turns to its back cover.
                for (int p = 1; p <= n + 1; ++p) {
                    tile->TurnPage({150, 50}, false);
                    EXPECT_EQ(tile->position(), p);
                }
                EXPECT_EQ(tile->face(), 2);
                // The Mark view, every page shown from its end back to the first.
                ASSERT_TRUE(frame->Command(32779));
                ASSERT_EQ(doc->view_mode(), 1);
                CMarkViewerView* view = frame->mark_view();
                for (int p = n - 1; p >= 0; --p) {
                    tile->pages()->SelectNumber(p + 1);
                    doc->GotoPage(p);
                    ASSERT_EQ(doc->current_page(), p);
                    ASSERT_FALSE(doc->picture().isNull());
                    if (f.read_only) {
                        // Read from the big-endian file: at 100 % the level is the page.
                        ASSERT_TRUE(frame->Command(32800));
                        EXPECT_TRUE(
                            SamePixels(doc->level_image(), truth[f.pages[static_cast<size_t>(p)]]))
                            << p;
                    }
                }
                if (!f.read_only) {
                    // A line on the last page.
                    s.marked_page = n - 1;
                    tile->pages()->SelectNumber(n);
                    doc->GotoPage(n - 1);
                    ASSERT_TRUE(frame->Command(32772));
                    const QPoint from = view->PageToClient({30, 40}),
                                 to = view->PageToClient({180, 120});
                    view->MouseMove(from, Qt::NoButton);
                    view->LButtonDown(from);
                    for (int i = 1; i <= 4; ++i) {
                        view->MouseMove(from + (to - from) * i / 4, Qt::LeftButton);
                    }
                    view->LButtonUp(to);
                    ASSERT_EQ(doc->marks().marks().size(), 1u);
                    s.mark = doc->marks().marks()[0]->GetHandles();
                    EXPECT_TRUE(doc->IsModified());
                    ASSERT_TRUE(frame->Command(57603));
                    EXPECT_FALSE(doc->IsModified());
                }
                ASSERT_TRUE(frame->Command(32777));
                EXPECT_TRUE(Messages().empty());
                prompter_.ClearRecords();
            }
        }
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(prompter_.unexpected().empty());
    }

    // On disk: each writable image a VQF document (Intel order, Group 4)
    // with its thumbnails and marks in its tags; the read-only ones as they
    // were.
    for (const Case& c : cases) {
        for (const File& f : files_of(c)) {
            SCOPED_TRACE(f.name);
            const std::string path = folder_ + "/" + f.name;
            if (f.read_only) {
                EXPECT_EQ(ReadBytes(path), made[f.name]);
                continue;
            }
            const auto codings = CodingOf(path);
            ASSERT_EQ(codings.size(), f.pages.size());
            for (const Coding& coding : codings) {
                EXPECT_FALSE(coding.big_endian);
                EXPECT_EQ(coding.compression, COMPRESSION_CCITTFAX4);
            }
            const std::string copied = home_.path() + "/copied.sub";
            fs::remove(copied);
            ASSERT_EQ(CopyTiffSideData(path, copied), kSideOk);
            const auto records = ReadAllSideRecords(copied);
            ASSERT_TRUE(records);
            ASSERT_EQ(records->size(), f.pages.size() + 1);
            EXPECT_EQ(records->back().header.kind, kMarksRecord);
            EXPECT_EQ(records->back().header.page, seen[f.name].marked_page);
        }
    }
    // A new start: the same pages, thumbnails and marks, all from the tags.
    SetThumbMaker([](const std::string&, const std::string&, QelClient, bool) -> uint16_t {
        ADD_FAILURE() << "the thumbnail library was asked again";
        return 0xF014;
    });
    {
        auto app = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app);
        CMarkoraDoc* doc = app->doc();
        CMainFrame* frame = app->frame();
        for (const Case& c : cases) {
            for (const File& f : files_of(c)) {
                if (f.read_only) {
                    continue;
                }
                SCOPED_TRACE(f.name);
                const Seen& s = seen[f.name];
                const int n = static_cast<int>(f.pages.size());
                CImg* tile = nullptr;
                for (CImg* t : doc->tiles()) {
                    if (t->file_name().toStdString() == f.name) {
                        tile = t;
                    }
                }
                ASSERT_NE(tile, nullptr);
                doc->SetActive(tile);
                ASSERT_NE(tile->pages(), nullptr);
                ASSERT_EQ(tile->pages()->count(), n);
                EXPECT_FALSE(tile->pages()->modified());
                for (int p = 0; p < n; ++p) {
                    EXPECT_TRUE(
                        tile->pages()->GetAt(p + 1)->entry()->bitmap.convertToFormat(
                            QImage::Format_RGB32) ==
                        s.thumbs[static_cast<size_t>(p)].convertToFormat(QImage::Format_RGB32))
                        << p;
                }
                ASSERT_TRUE(frame->Command(32779));
                for (int p = n - 1; p >= 0; --p) {
                    tile->pages()->SelectNumber(p + 1);
                    doc->GotoPage(p);
                    ASSERT_EQ(doc->current_page(), p);
                    const auto marks = doc->marks().marks();
                    if (p == s.marked_page) {
                        ASSERT_EQ(marks.size(), 1u) << p;
                        EXPECT_EQ(marks[0]->type(), kLineMark);
                        EXPECT_EQ(marks[0]->GetHandles(), s.mark);
                    } else {
                        EXPECT_TRUE(marks.empty()) << p;
                    }
                    // The page as saved, at 100 %.
                    ASSERT_TRUE(frame->Command(32800));
                    EXPECT_TRUE(
                        SamePixels(doc->level_image(), truth[f.pages[static_cast<size_t>(p)]]))
                        << p;
                }
                ASSERT_TRUE(frame->Command(32777));
            }
        }
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(Messages().empty());
    }
    SetThumbMaker(nullptr);
}

// Damaged and foreign files: each tile that cannot be loaded says why with the
// program's message, and no file is touched by the attempt, a Save or the exit.
TEST_F(MarkoraFiles, BadFilesTable) {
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
        // A big-endian copy whose second directory points back at the first:
        // damage in either byte order.
        SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
        const std::string little = folder_ + "/little.tmp", big = folder_ + "/big.tmp";
        WriteBytes(little, good);
        const auto r = scrivix::testing::RunProgram({tiffcp, "-B", little, big});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto b = ReadBytes(big);
        const uint32_t first = Get32BigAt(b, 4);
        const uint32_t second = Get32BigAt(b, first + 2 + 12u * (b[first] << 8 | b[first + 1]));
        Put32BigAt(b, second + 2 + 12u * (b[second] << 8 | b[second + 1]), first);
        cases.push_back({"big_endian_loop.tif", b, tags_failed, 0});
        fs::remove(little);
        fs::remove(big);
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
