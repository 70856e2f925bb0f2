// Barcode reading: the module arithmetic, then symbols drawn by zint and by
// GNU barcode (rasterized by Ghostscript), scaled, turned and degraded by
// ImageMagick, read by both of our methods and by zbarimg on the same crop.
// Each test writes its table of cases to the build tree
// (barcode_table/<test>.md).
#include "barcode.h"

#include "engine_client.h"
#include "region_text.h"

#include "api/qel_test_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

namespace markora {
namespace {

using scrivix::testing::RunProgram;

TEST(BarcodeModules, RoundedRuleTable) {
    struct Case {
        int32_t w, u, modules;
    };
    const Case cases[] = {
        {2, 3, 1},   // under one module still counts one
        {3, 3, 1},  {4, 3, 2},  // a remainder of a third rounds up when u / 2 is 1
         {5, 3, 2},  {6, 3, 2},  {9, 4, 2},
        {10, 4, 3},  // a remainder of half a module rounds up
        {24, 3, 8}, {26, 3, 9},  // the rule rounds past 8; only q > 8 is refused
        {27, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BarcodeModulesOf(c.w, c.u), c.modules) << c.w << "/" << c.u;
    }
}

// Elements straight from a module string, every module u pixels wide.
std::vector<CBarcode::Element> ElementsOf(const std::string& modules, double u) {
    std::vector<CBarcode::Element> e;
    for (size_t i = 0; i < modules.size();) {
        size_t j = i;
        while (j < modules.size() && modules[j] == modules[i]) {
            ++j;
        }
        const int32_t rows = 20;
        e.push_back({static_cast<int32_t>(std::lround((j - i) * u * rows)), rows, modules[i]});
        i = j;
    }
    return e;
}

// 5901234123457: the modules of the EAN-13 symbol (left digits 901234 with
// the parities LGGLLG of the first digit 5, then 123457).
const char* const kEan5901234123457 =
    "101" "0001011" "0100111" "0110011" "0010011" "0111101" "0011101"
    "01010" "1100110" "1101100" "1000010" "1011100" "1001110" "1000100" "101";

TEST(BarcodeDecode, ShortSymbolsGiveQuestionMarksNotReadsPastTheEnd) {
    // Both decoders on the first half of a symbol only.
    const std::string half(kEan5901234123457, 3 + 7 * 6 + 5);
    const std::string rounded = CBarcode::DecodeRounded(ElementsOf(half, 6));
    EXPECT_EQ(rounded, "5901234??????");
    const std::string full = CBarcode::DecodeRounded(ElementsOf(kEan5901234123457, 6));
    EXPECT_EQ(full, "5901234123457");
    EXPECT_EQ(CBarcode::DecodeMeasured(ElementsOf(kEan5901234123457, 3.3)), "5901234123457");
    // A Code 39 start character and half a character: the group cut short is
    // not read.
    std::vector<CBarcode::Element> c39;
    const std::string star = "010010100";
    for (size_t k = 0; k < star.size(); ++k) {
        const int32_t w = star[k] == '1' ? 6 : 3;
        c39.push_back({w * 10, 10, k % 2 == 0 ? '1' : '0'});
    }
    c39.push_back({30, 10, '0'});
    for (int k = 0; k < 4; ++k) {
        c39.push_back({30, 10, k % 2 == 0 ? '1' : '0'});
    }
    EXPECT_EQ(CBarcode::DecodeRounded(c39), "");
    EXPECT_EQ(CBarcode::DecodeMeasured(c39), "");
}

// --- rendered symbols ---

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;  // packed rows, 1 black
};

Bitmap ReadPbm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Bitmap b;
    in >> magic >> b.width >> b.height;
    in.get();
    if (magic != "P4" || b.width <= 0 || b.height <= 0) {
        return {};
    }
    b.bits.resize(static_cast<size_t>((b.width + 7) / 8) * b.height);
    in.read(reinterpret_cast<char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
    return b;
}

// A thresholded 8-bit PGM (every pixel 0 or 255) as a bitmap: ImageMagick
// writes one in a tenth of the time it takes for a PBM.
Bitmap ReadThresholdedPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Bitmap b;
    in >> magic >> b.width >> b.height >> maxval;
    in.get();
    if (magic != "P5" || b.width <= 0 || b.height <= 0 || maxval != 255) {
        return {};
    }
    const size_t row = static_cast<size_t>((b.width + 7) / 8);
    b.bits.assign(row * b.height, 0);
    std::vector<char> gray(static_cast<size_t>(b.width));
    for (int32_t y = 0; y < b.height; ++y) {
        in.read(gray.data(), static_cast<std::streamsize>(gray.size()));
        for (int32_t x = 0; x < b.width; ++x) {
            const auto v = static_cast<uint8_t>(gray[static_cast<size_t>(x)]);
            EXPECT_TRUE(v == 0 || v == 255) << path << " is not thresholded";
            if (v == 0) {
                b.bits[y * row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return in ? b : Bitmap{};
}

struct Symbol {
    std::string symbology;  // "EAN-13", "UPC-A", "Code 39"
    std::string generator;  // "zint", "barcode"
    std::string data;       // what is encoded
    std::string expected;   // what a reader gives
};

class BarcodeImages : public ::testing::Test {
  protected:
    // Symbols are drawn once each for all the tests of the suite.
    static void SetUpTestSuite() {
        drawings_ = std::make_unique<scrivix::testing::TempDir>();
        drawn_.clear();
    }
    static void TearDownTestSuite() {
        drawn_.clear();
        drawings_.reset();
    }

    // The test's table of cases, named after the test.
    void TearDown() override {
        if (table_.empty()) {
            return;
        }
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') {
                c = '-';
            }
        }
        const std::filesystem::path dir =
            std::filesystem::path(SCRIVIX_BINARY_DIR) / "barcode_table";
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / (name + ".md"));
        out << "| symbology | generator | module px | skew | print | rounded | measured | "
               "zbarimg |\n|---|---|---|---|---|---|---|---|\n";
        for (const std::string& row : table_) {
            out << row << "\n";
        }
    }

    void SetUp() override {
        for (const char* p : {"zint", "barcode", "gs", "convert", "zbarimg"}) {
            if (!scrivix::testing::FindProgram(p)) {
                if (scrivix::testing::UnderCi()) {
                    FAIL() << "peer program " << p << " is missing";
                }
                GTEST_SKIP() << "peer program " << p << " is not installed";
            }
        }
    }

    // The symbol drawn at module pixels a module, with a quiet zone, as a
    // PNG; each symbol and module is drawn once in the suite.
    std::string Draw(const Symbol& s, int module) {
        std::ostringstream key;
        key << s.generator << "-" << s.symbology.substr(0, 3) << "-" << s.data << "-" << module;
        std::string& raw = drawn_[key.str()];
        if (raw.empty()) {
            raw = DrawOnce(s, module, drawings_->file(key.str()));
        }
        return raw;
    }
    std::string DrawOnce(const Symbol& s, int module, const std::string& name) {
        const std::string raw = name + "-raw.png";
        if (s.generator == "zint") {
            const char* type = s.symbology == "EAN-13" ? "EANX" : s.symbology == "UPC-A" ? "UPCA" : "CODE39";
            std::ostringstream scale;
            scale << module / 2.0;
            auto r = RunProgram({"zint", std::string("--barcode=") + type, "--data=" + s.data,
                                 "--scale=" + scale.str(), "--height=60", "-o", raw});
            EXPECT_EQ(r.exit_code, 0) << r.err;
        } else {
            const char* enc = s.symbology == "EAN-13" ? "ean13" : s.symbology == "UPC-A" ? "upc" : "39";
            const std::string eps = name + ".eps";
            auto r = RunProgram({"barcode", "-b", s.data, "-e", enc, "-E", "-o", eps});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            // GNU barcode draws one module a point: the resolution sets its pixels.
            r = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pngmono",
                            "-r" + std::to_string(72 * module), "-dEPSCrop",
                            "-sOutputFile=" + raw, eps});
            EXPECT_EQ(r.exit_code, 0) << r.err;
        }
        return raw;
    }

    // The drawn symbol turned, printed thin, heavy or noisy, with a white
    // margin, thresholded to black and white in an 8-bit PGM.
    std::string Prepare(const std::string& raw, double skew, const std::string& print,
                        const std::string& name) {
        const std::string pgm = work_.file(name + ".pgm");
        std::vector<std::string> argv = {"convert", raw, "-colorspace", "Gray", "-bordercolor",
                                         "white", "-border", "40"};
        if (skew != 0) {
            std::ostringstream a;
            a << skew;
            argv.insert(argv.end(), {"-background", "white", "-rotate", a.str()});
        }
        if (print == "thin") {
            argv.insert(argv.end(), {"-morphology", "Dilate", "Rectangle:2x1+0+0"});
        } else if (print == "heavy") {
            argv.insert(argv.end(), {"-morphology", "Erode", "Rectangle:2x1+0+0"});
        } else if (print == "noisy") {
            argv.insert(argv.end(), {"-seed", "7", "-attenuate", "0.4", "+noise", "Impulse"});
        }
        argv.insert(argv.end(), {"-threshold", "50%", "-depth", "8", "pgm:" + pgm});
        auto r = RunProgram(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return pgm;
    }

    std::string Zbar(const std::string& image) {
        auto r = RunProgram({"zbarimg", "-q", "--raw", image});
        std::string text = r.out;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // More than one symbol found: one line each, kept on the table's row.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
            text.replace(at, 1, " + ");
        }
        return text;
    }

    struct Reading {
        std::string rounded, measured, zbar;
    };
    Reading ReadAll(const Symbol& s, int module, double skew, const std::string& print) {
        std::ostringstream name;
        name << s.generator << "-" << s.symbology.substr(0, 3) << "-" << module << "-" << skew
             << "-" << print;
        const std::string pgm = Prepare(Draw(s, module), skew, print, name.str());
        const Bitmap b = ReadThresholdedPgm(pgm);
        EXPECT_GT(b.width, 0) << pgm;
        CBarcode reader;
        Reading r;
        r.rounded = reader.Decode(b.bits.data(), b.width, b.height, BarcodeMethod::kRounded);
        r.measured = reader.Decode(b.bits.data(), b.width, b.height, BarcodeMethod::kMeasured);
        r.zbar = Zbar(pgm);
        // UPC-A is compared as 12 digits (zbarimg reports it as EAN-13).
        if (s.symbology == "UPC-A" && r.zbar.size() == 13 && r.zbar[0] == '0') {
            r.zbar.erase(0, 1);
        }
        std::ostringstream row;
        row << "| " << s.symbology << " | " << s.generator << " | " << module << " | " << skew
            << " | " << print << " | " << Verdict(r.rounded, s.expected) << " | "
            << Verdict(r.measured, s.expected) << " | " << Verdict(r.zbar, s.expected) << " |";
        table_.push_back(row.str());
        return r;
    }

    static std::string Verdict(const std::string& got, const std::string& want) {
        if (got == want) {
            return "right";
        }
        if (got.empty()) {
            return "empty";
        }
        if (got.size() == want.size() && got.find('?') != std::string::npos) {
            bool agree = true;
            for (size_t i = 0; i < got.size(); ++i) {
                agree = agree && (got[i] == '?' || got[i] == want[i]);
            }
            if (agree) {
                return "partly";
            }
        }
        return "wrong (" + got + ")";
    }

    scrivix::testing::TempDir work_;
    std::vector<std::string> table_;
    static std::unique_ptr<scrivix::testing::TempDir> drawings_;
    static std::map<std::string, std::string> drawn_;  // the drawings by symbol and module
};
std::unique_ptr<scrivix::testing::TempDir> BarcodeImages::drawings_;
std::map<std::string, std::string> BarcodeImages::drawn_;

const Symbol kSymbols[] = {
    {"EAN-13", "zint", "590123412345", "5901234123457"},
    {"UPC-A", "zint", "03600029145", "036000291452"},
    {"Code 39", "zint", "ABC-12", "ABC-12"},
    {"EAN-13", "barcode", "590123412345", "5901234123457"},
    {"UPC-A", "barcode", "03600029145", "036000291452"},
    // GNU barcode adds a check character (here "T").
    {"Code 39", "barcode", "ABC-12", "ABC-12T"},
};

TEST_F(BarcodeImages, CleanSymbolsReadFromThreePixelsAModule) {
    for (const Symbol& s : kSymbols) {
        for (int module : {2, 3, 4, 6, 8}) {
            SCOPED_TRACE(s.generator + " " + s.symbology + " module " + std::to_string(module));
            const Reading r = ReadAll(s, module, 0, "clean");
            if (module >= 3) {
                EXPECT_EQ(r.measured, s.expected);
            }
            // Whatever the rounded method reads, the measured one reads too.
            if (r.rounded == s.expected) {
                EXPECT_EQ(r.measured, s.expected);
            }
        }
    }
}

// The table of symbols turned and degraded: every symbol at two module
// widths, turned by 0, 2 and 5 degrees, printed clean, thin, heavy and noisy
// (less the straight clean prints of the test above); each symbol's cases
// are a test of their own.
struct TurnedCase {
    size_t symbol;  // in kSymbols
    int module;
    double skew;
    const char* print;
};

std::vector<TurnedCase> TurnedTable() {
    std::vector<TurnedCase> all;
    for (size_t symbol = 0; symbol < std::size(kSymbols); ++symbol) {
        for (int module : {3, 5}) {
            for (double skew : {0.0, 2.0, 5.0}) {
                for (const char* print : {"clean", "thin", "heavy", "noisy"}) {
                    if (skew == 0 && std::string(print) == "clean") {
                        continue;  // CleanSymbolsReadFromThreePixelsAModule
                    }
                    all.push_back({symbol, module, skew, print});
                }
            }
        }
    }
    return all;
}

class BarcodeTurnedImages : public BarcodeImages, public ::testing::WithParamInterface<size_t> {};

TEST_P(BarcodeTurnedImages, TurnedAndDegradedSymbols) {
    const Symbol& s = kSymbols[GetParam()];
    int right = 0;
    int total = 0;
    for (const TurnedCase& c : TurnedTable()) {
        if (c.symbol != GetParam()) {
            continue;
        }
        SCOPED_TRACE(s.generator + " " + s.symbology + " " + std::to_string(c.module) + " " +
                     std::to_string(c.skew) + " " + c.print);
        const Reading r = ReadAll(s, c.module, c.skew, c.print);
        if (r.rounded == s.expected) {
            EXPECT_EQ(r.measured, s.expected);
        }
        // Never a wrong full reading: unreadable digits are "?".
        if (!r.measured.empty() && r.measured.find('?') == std::string::npos) {
            EXPECT_EQ(r.measured, s.expected);
        }
        right += r.measured == s.expected ? 1 : 0;
        ++total;
    }
    EXPECT_GT(total, 0);
    std::cout << "measured right on " << right << " of " << total << " turned or degraded cases\n";
}

INSTANTIATE_TEST_SUITE_P(Symbols, BarcodeTurnedImages,
                         ::testing::Range<size_t>(0, std::size(kSymbols)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             const Symbol& s = kSymbols[info.param];
                             std::string name = s.symbology + "_" + s.generator;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(BarcodeImages, TheCasesOfTheReader) {
    // The human-readable digits in the rectangle's upper third: zint's
    // symbol upside down carries its digits above the bars.
    const Symbol ean = kSymbols[0];
    const std::string raw = Draw(ean, 4);
    const std::string flipped = work_.file("flipped.png");
    ASSERT_EQ(RunProgram({"convert", raw, "-flip", flipped}).exit_code, 0);
    Bitmap b = ReadThresholdedPgm(Prepare(flipped, 0, "clean", "flipped"));
    CBarcode reader;
    // Upside down the digits come out in another order; what matters is that
    // the rows scanned hold bars, not digits: a full, "?"-free reading.
    const std::string got = reader.Decode(b.bits.data(), b.width, b.height);
    EXPECT_EQ(got.size(), 13u) << got;

    // Code 39 with a percent sign.
    const Symbol pct{"Code 39", "zint", "A%B", "A%B"};
    EXPECT_EQ(ReadAll(pct, 4, 0, "clean").measured, "A%B");

    // Only text: far more runs than bars.
    const std::string text = work_.file("text.pbm");
    ASSERT_EQ(RunProgram({"convert", "-size", "900x160", "xc:white", "-fill", "black",
                          "-pointsize", "40", "-annotate", "+10+60", "The quick brown fox jumps",
                          "-annotate", "+10+120", "over the lazy dog 0123456789",
                          "-threshold", "50%", "-type", "bilevel", "pbm:" + text})
                  .exit_code,
              0);
    b = ReadPbm(text);
    EXPECT_EQ(reader.Decode(b.bits.data(), b.width, b.height), "");

    // A black border wider than 50 pixels makes every scanned row useless.
    const std::string framed = work_.file("framed.pbm");
    ASSERT_EQ(RunProgram({"convert", Draw(ean, 4), "-bordercolor", "white", "-border", "10",
                          "-bordercolor", "black", "-border", "60", "-threshold", "50%", "-type",
                          "bilevel", "pbm:" + framed})
                  .exit_code,
              0);
    b = ReadPbm(framed);
    EXPECT_EQ(reader.Decode(b.bits.data(), b.width, b.height), "");
}

// Through the engine's page: scaling from the view, clipping, the size limit.
TEST_F(BarcodeImages, ReadFromAnEnginePage) {
    qel_test::EngineFolders folders;
    EngineClient client;
    ASSERT_EQ(client.Start(folders.ProgramDir(), folders.TempDirPath()), 0);
    // A letter-size page with the symbol at (800, 1000).
    const std::string symbol = Prepare(Draw(kSymbols[0], 4), 0, "clean", "page-symbol");
    const std::string tif = work_.file("page.tif");
    ASSERT_EQ(RunProgram({"convert", "-size", "2480x3300", "xc:white", symbol, "-geometry",
                          "+800+1000", "-composite", "-threshold", "50%", "-type", "bilevel",
                          "-compress", "Group4", "-density", "300", "-units", "PixelsPerInch", tif})
                  .exit_code,
              0);
    const Bitmap sb = ReadThresholdedPgm(symbol);
    ASSERT_EQ(QelClientPageInsert(client.get(), 0), 0);
    QelPage page = nullptr;
    ASSERT_EQ(QelClientPageNLock(client.get(), 0, &page), 0);
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(page), tif.c_str(), 1, 0), 0);
    CBarcode reader;
    // The view at 25 % (four image pixels a view pixel).
    const int32_t l = 800 / 4, t = 1000 / 4;
    const int32_t r = (800 + sb.width) / 4 + 1, btm = (1000 + sb.height) / 4 + 1;
    EXPECT_EQ(reader.Read(page, l, t, r, btm, 4), "5901234123457");
    // At 1:1 the same place.
    EXPECT_EQ(reader.Read(page, 800, 1000, 800 + sb.width, 1000 + sb.height, 1), "5901234123457");
    // Reaching past the page's right and bottom edges: what is inside reads.
    EXPECT_EQ(reader.Read(page, 2000 / 4, 3000 / 4, 30000, 30000, 4), "");
    // A rectangle starting left of and above the page is clipped, not wrapped,
    // and so is one whose scaled rows pass 32 bits.
    EXPECT_EQ(reader.Read(page, -40000, -40000, 5, 5, 4), "");
    EXPECT_EQ(reader.Read(page, 0, 1 << 30, 100, (1 << 30) + 10, 16), "");
    // Too large after scaling: refused unread (1300 x 200 image pixels).
    EXPECT_EQ(reader.Read(page, 700, 1000, 700 + 1300, 1200, 1), "");
    // Empty and inverted rectangles.
    EXPECT_EQ(reader.Read(page, 300, 300, 300, 400, 1), "");
    EXPECT_EQ(reader.Read(page, 400, 400, 300, 300, 1), "");
    // Through the document's way: the rectangle becomes the page's only text
    // region, its sides rounded down to whole bytes.
    EXPECT_EQ(ReadBarcodeOnPage(client.get(), l, t, r, btm, 4), "5901234123457");
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 1);
    QelRect region{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &region), 0);
    EXPECT_EQ(region.left, l * 4 / 8 * 8);
    EXPECT_EQ(region.right, r * 4 / 8 * 8);
    EXPECT_EQ(region.top, t * 4);
    EXPECT_EQ(ReadBarcodeOnPage(client.get(), -40000, -40000, -30000, -30000, 4), "");
    ASSERT_EQ(QelClientPageNUnlock(client.get(), 0), 0);
    client.Stop();
}

}  // namespace
}  // namespace markora
