// thumb checked by other programs: libthumb.so's dynamic symbols (nm), the
// BMP of every record (ImageMagick's identify), the ThumbInfo against the
// source page (identify), and the thumbnail's pixels against ImageMagick's
// own column- and row-dropping reduction of the same page (convert -sample).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QImage>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/scoped_env.h"
#include "thumb.h"

#include "support/run_program.h"
#include "thumb_reduce.h"
#include "thumb_test_support.h"
#include "thumbnail.h"

namespace thumb {
namespace {

using scrivix::testing::RunProgram;
using testing::EngineTest;
using testing::Records;

// Compares the whole set, so an extra exported symbol fails the test just as a missing one does.
TEST(ThumbLibraryPeer, ExportsExactlyTheTwoFunctions) {
    SCRIVIX_REQUIRE_PEER(nm, "nm");
    auto r = RunProgram({nm, "-D", "--defined-only", THUMB_LIBRARY_PATH});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> exported;
    std::istringstream lines(r.out);
    std::string address, kind, name;
    // Reads three words per symbol. This stays in step because --defined-only leaves out undefined
    // symbols, which nm prints without an address.
    while (lines >> address >> kind >> name) {
        exported.insert(name);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"CreateThumbnail", "LoadThumbnail"}));
}

// The library as a caller loads it: both exports found by name, a side file
// made with thumb's own engine and a page read back as a QImage the caller
// deletes.
TEST(ThumbLibraryPeer, ExportsWorkWhenLoadedByName) {
    qel_test::EngineFolders folders;
    scrivix::testing::TempDir work;
    // Declared after the two folder objects and so destroyed before them. The variables are set
    // before dlopen, so code that runs while the library loads sees them too.
    platform::testing::ScopedEnv env;
    env.Set("SCRIVIX_WINDIR", work.path().string());
    env.Set("TMPDIR", folders.TempDirPath());
    // The stream is a temporary, closed at the end of this statement, so the settings are on disk
    // before the library is loaded.
    std::ofstream(work.file("velpa.ini"))
        << "[Scrivix Professional 4.0]\nBase Directory=" << folders.ProgramDir() << "\n";
    const std::string tiff = work.file("p.tif");
    qel_test::WriteBytes(tiff,
                         qel_test::BilevelTiff({{640, 480, 300, 300}, {2560, 3300, 300, 300}}));
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call, and RTLD_LOCAL keeps
    // the library's symbols out of the lookup for others.
    void* library = ::dlopen(THUMB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // decltype takes only the function's type from the header and does not use the function, so
    // the calls below go through the address dlsym found.
    auto create = reinterpret_cast<decltype(&CreateThumbnail)>(::dlsym(library, "CreateThumbnail"));
    auto load = reinterpret_cast<decltype(&LoadThumbnail)>(::dlsym(library, "LoadThumbnail"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(load, nullptr);
    const std::string side = work.file("p.thb");
    EXPECT_EQ(create(tiff.c_str(), side.c_str(), nullptr, nullptr, 0), 0);
    int32_t size[2] = {};
    ThumbInfo info{};
    // Loads page 1, the letter-sized one: 2560 / 37.5 = 68.27 is cut to 68, and 3300 / 37.5 is 88.
    QImage* image = load(side.c_str(), size, nullptr, &info, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(68, 88));
    EXPECT_EQ(image->format(), QImage::Format_Mono);
    EXPECT_EQ(size[0], 68);
    EXPECT_EQ(info.height, 3300);
    // The image belongs to the caller and is freed while the library is still loaded.
    delete image;
    // The TIFF has pages 0 and 1, so page 2 lies past the last record and gives a null image.
    EXPECT_EQ(load(side.c_str(), size, nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(create(nullptr, side.c_str(), nullptr, nullptr, 0), 0xF014);
    ::dlclose(library);
}

// A 1-bit PBM (P4) as convert writes it: 1 = black.
struct Pbm {
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
    // PBM rows are padded to whole bytes only, so 68 pixels take 9 bytes here against 12 in the
    // BMP. The caller keeps x and y in range.
    bool Black(int x, int y) const { return (bits[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1; }
};

// Expects the plain header of magic, width and height, with no comment line, inside the first 64
// bytes.
Pbm ReadPbm(const std::string& path) {
    std::vector<uint8_t> b = testing::ReadBytes(path);
    Pbm p;
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
    std::istringstream in(head);
    std::string magic;
    in >> magic >> p.w >> p.h;
    // Exactly one whitespace byte parts the height from the pixels. After "P4", a newline and "68
    // 3300" the stream stands at 10, so the pixels start at 11. Skipping more whitespace could
    // swallow pixel bytes of the same value.
    size_t at = static_cast<size_t>(in.tellg()) + 1;
    p.bits.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return p;
}

// One document to compare. With a4_landscape the rendered page is turned by 90 degrees first, and
// with more than one page the pages are rendered singly and then joined into one TIFF.
struct PeerPage {
    const char* name;
    std::vector<std::string> render;  // pagerender options
    bool a4_landscape = false;
    int pages = 1;
};

class ThumbPeerTest : public EngineTest {
  protected:
    // The program gets the path without an extension, and the result is expected at that path with
    // ".tif" added. EXPECT is used because ASSERT cannot return from a function that has a value
    // to return.
    std::string Render(const std::string& base, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {THUMB_PAGERENDER, "-o", File(base)};
        argv.insert(argv.end(), options.begin(), options.end());
        auto r = RunProgram(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return File(base + ".tif");
    }
};

// For each document: render the pages, make the side file, then check every record's ThumbInfo,
// size, BMP file and pixels against what the other programs say of the single source pages.
TEST_F(ThumbPeerTest, RenderedPagesAgainstImageMagick) {
    SCRIVIX_REQUIRE_PEER(identify, "identify");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    const PeerPage cases[] = {
        {"letter", {"--sample", "letter", "--seed", "3"}},
        {"a4 landscape", {"--paper", "a4", "--columns", "2", "--seed", "4"}, true},
        {"fax", {"--fax", "--seed", "5"}},
        {"three pages", {"--seed", "6"}, false, 3},
    };
    for (const PeerPage& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two letters name the case's files: "le", "a4", "fa" and "th". A new case needs
        // a different pair, or it overwrites another's files.
        std::string base = std::string(c.name).substr(0, 2);
        std::vector<std::string> sources;
        for (int p = 0; p < c.pages; ++p) {
            std::vector<std::string> options = c.render;
            if (c.pages > 1) {
                options.push_back("--sample");
                // The middle page uses another sample than the outer two, so that a record made
                // from a neighbouring page can show in the pixel check.
                options.push_back(p == 1 ? "table" : "prose");
            }
            sources.push_back(Render(base + std::to_string(p), options));
            if (c.a4_landscape) {
                std::string turned = File(base + "-turned.tif");
                ASSERT_EQ(RunProgram({convert, sources.back(), "-rotate", "90", "-compress",
                                      "Group4", turned})
                              .exit_code,
                          0);
                // The turned page takes the place of the rendered one, so the later checks look at
                // the page the thumbnail was really made from.
                sources.back() = turned;
            }
        }
        std::string image = sources[0];
        if (c.pages > 1) {
            image = File(base + "-all.tif");
            std::vector<std::string> argv = {tiffcp};
            argv.insert(argv.end(), sources.begin(), sources.end());
            argv.push_back(image);
            ASSERT_EQ(RunProgram(argv).exit_code, 0);
        }
        std::string side = File(base + ".thb");
        CThumbnail worker(nullptr, false);
        ASSERT_EQ(worker.Create(image, side, client_), kThumbOk);
        auto records = Records(side);
        ASSERT_EQ(records.size(), static_cast<size_t>(c.pages));
        for (int p = 0; p < c.pages; ++p) {
            SCOPED_TRACE(p);
            // The source page as identify sees it.
            auto src = RunProgram(
                {identify, "-units", "PixelsPerInch", "-format", "%w %h %x %y\n", sources[p]});
            ASSERT_EQ(src.exit_code, 0) << src.err;
            int sw = 0, sh = 0;
            double sx = 0, sy = 0;
            ASSERT_EQ(std::sscanf(src.out.c_str(), "%d %d %lf %lf", &sw, &sh, &sx, &sy), 4)
                << src.out;
            ThumbInfo info{};
            int32_t size[2] = {};
            std::unique_ptr<QImage> thumb = worker.Load(side, size, &info, p);
            ASSERT_NE(thumb, nullptr);
            // A fax page has far fewer dots per inch down than across. Its ThumbInfo is expected
            // to describe the page with every row doubled, so height and vertical resolution are
            // both twice the file's.
            const bool fax = sy < 150 && sx > 150;
            // The expected width is rounded up to a multiple of 16: 2550 pixels become 2560.
            EXPECT_EQ(info.width, (sw + 15) / 16 * 16);
            EXPECT_EQ(info.height, fax ? 2 * sh : sh);
            // ThumbInfo holds whole numbers while identify may print fractions, so the resolutions
            // are compared with some room.
            EXPECT_NEAR(info.x_resolution, sx, 5);
            EXPECT_NEAR(info.y_resolution, fax ? 2 * sy : sy, 5);
            ThumbSize want =
                ThumbSizeOf(info.width, info.height, info.x_resolution, info.y_resolution);
            EXPECT_EQ(size[0], want.width);
            EXPECT_EQ(size[1], want.height);
            // The sizes above are checked against ThumbSizeOf itself; fixed numbers here also
            // catch a change in that formula.
            if (std::string(c.name) == "letter") {
                EXPECT_EQ(size[0], 68);
                EXPECT_EQ(size[1], 88);
            }
            // The record's BMP as identify sees it.
            std::string bmp = File(base + std::to_string(p) + ".bmp");
            qel_test::WriteBytes(bmp, testing::RecordBmp(side, records[p]));
            auto id = RunProgram({identify, "-format", "%m %w %h %z %B\n", bmp});
            ASSERT_EQ(id.exit_code, 0) << id.err;
            // For 68 by 88 this is 62 + 12 * 88 = 1118 bytes.
            const size_t file_size = 62 + MonoBitmap::Stride(size[0]) * size[1];
            std::ostringstream expect;
            expect << "BMP3 " << size[0] << " " << size[1] << " 1 " << file_size << "\n";
            EXPECT_EQ(id.out, expect.str());
            // Pixels: ImageMagick drops the columns (convert -sample on the
            // page widened to the engine's width), the rows are those the
            // walk of the reduction visits (a fax page's doubled rows are
            // the source's rows halved).
            std::string pbm = File(base + std::to_string(p) + ".pbm");
            std::ostringstream extent, geometry;
            extent << info.width << "x" << sh;
            // The height stays at sh, so convert drops columns only, and the "!" makes it take the
            // size as given without keeping the aspect.
            geometry << size[0] << "x" << sh << "!";
            ASSERT_EQ(RunProgram({convert, sources[p], "-background", "white", "-extent",
                                  extent.str(), "-sample", geometry.str(), pbm})
                          .exit_code,
                      0);
            Pbm ref = ReadPbm(pbm);
            ASSERT_EQ(ref.w, size[0]);
            ASSERT_EQ(ref.h, sh);
            std::vector<int> rows;
            // For 3300 rows and 88 wanted, q is 37 and r is 44, and the walk visits rows 0, 38,
            // 76, 113 and so on. It repeats the step rule of PageRowsSample and must change with
            // it.
            const int q = info.height / size[1];
            const int r = info.height % size[1];
            for (int y = 0; y < info.height && static_cast<int>(rows.size()) < size[1];
                 y += (y % size[1]) <= r ? q + 1 : q) {
                rows.push_back(fax ? y / 2 : y);
            }
            ASSERT_FALSE(rows.empty());
            int differ = 0;
            for (int k = 0; k < size[1]; ++k) {
                // When the walk ends before it has size[1] rows, the last one stands in for the
                // rest, as PageRowsSample fills its output.
                const int y = rows[std::min<size_t>(k, rows.size() - 1)];
                for (int x = 0; x < size[0]; ++x) {
                    // Black is index 0 in the thumbnail but a 1 bit in the PBM, so both sides are
                    // turned into "is black" before they are compared.
                    differ += ref.Black(x, y) != (thumb->pixelIndex(x, k) == 0);
                }
            }
            const double share = static_cast<double>(differ) / (size[0] * size[1]);
            RecordProperty(std::string(c.name) + std::to_string(p), std::to_string(share));
            std::printf("%s page %d: %dx%d, %.4f of the pixels differ from convert -sample\n",
                        c.name, p, size[0], size[1], share);
            // One percent of a 68 by 88 thumbnail's 5984 pixels lets 59 of them differ.
            EXPECT_LE(share, 0.01);
        }
    }
}

}  // namespace
}  // namespace thumb
