// Markora's barcode reading and scanning, one run, figures as a table.
//
// Barcodes: 100 crops (EAN-13, UPC-A and Code 39 from zint, 2 to 8 pixels a
// module, turned 0 to 5 degrees, some printed thin, heavy or noisy) as PBM
// files; our reader (file read and decode) against zbarimg given all 100
// files at once, both timed and scored.
//
// Scanning: SANE's test backend in a private configuration folder, a 300 dpi
// letter page: Markora's Acquire (headless, without the dialog) until the
// pages are files in the folder, against `scanimage --format=tiff` of the
// same page. Acquire turns the feeder on, so it scans the backend's ten
// pages; the figure compared is the time a page.
//
// Region recognition: the first five paragraphs of a rendered 300 dpi page
// (Liberation Serif 12 pt), each as the recognize rectangle through the
// engine's recognize job and read back as text, against tesseract on the
// same crop: time and character accuracy against the ground truth.
//
// Usage: markora_scan_bench [--runs N]
#include "barcode.h"
#include "engine_client.h"
#include "region_text.h"
#include "main_frame.h"
#include "markora_app.h"

#include "platform/base/codepage.h"
#include "platform/qt/scripted_prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds from the steady clock, which setting the system time does not move; a
// run shorter than a millisecond does not become 0.
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes a copy, so the caller's samples keep their order. With an even count it gives the upper of
// the two middle values: {1, 2, 3, 4} gives 3. No samples give 0, which the callers must keep out
// of a division.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program with arguments; its standard output, or nothing on failure.
std::optional<std::string> Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // The tests stop at the first that fails: 10 s to start, then 600 s to finish, then exit code
    // 0. On a timeout the QProcess destructor kills what still runs. A success that prints nothing
    // still returns a value, an empty string, so callers test the optional and not the text.
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000) || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput().toStdString();
}

// One PBM file and the text a reader has to return for it, check digit included.
struct Crop {
    std::string path;
    std::string expected;
};

// Makes 5 symbols x 5 module widths x 4 angles = 100 crops. A symbol that zint cannot draw, or a
// crop that convert cannot write, is left out, so callers must count with crops.size() and not
// with 100.
std::vector<Crop> MakeCrops(const std::string& dir) {
    // data goes to zint and expected is what a reader returns. The EAN and UPC data lack the check
    // digit, which zint adds: 590123412345 is read back as 5901234123457. The Code 39 entries are
    // the same in both.
    struct Symbol {
        const char* type;
        const char* data;
        const char* expected;
    };
    const Symbol symbols[] = {
        {"EANX", "590123412345", "5901234123457"},
        {"UPCA", "03600029145", "036000291452"},
        {"CODE39", "ABC-12", "ABC-12"},
        {"EANX", "400638133393", "4006381333931"},
        {"CODE39", "SCRIVIX 4", "SCRIVIX 4"},
    };
    const int modules[] = {2, 3, 4, 6, 8};
    const double skews[] = {0, 2, 5, 1};
    const char* prints[] = {"clean", "noisy"};
    std::vector<Crop> crops;
    // Numbers the crops across all symbols. A raw picture bears the number of the first crop cut
    // from it: raw-0 gives crop-0 to crop-3, raw-4 gives crop-4 to crop-7.
    int n = 0;
    for (const Symbol& s : symbols) {
        for (int m : modules) {
            const std::string raw = dir + "/raw-" + std::to_string(n) + ".png";
            std::ostringstream scale;
            // Divided as floating point, so a module of 3 pixels asks for scale 1.5 and not 1; 2
            // pixels a module is scale 1.
            scale << m / 2.0;
            if (!Run("zint", {QStringLiteral("--barcode=%1").arg(s.type), QStringLiteral("--data=%1").arg(s.data),
                              QStringLiteral("--scale=%1").arg(QString::fromStdString(scale.str())),
                              "--height=60", "-o", QString::fromStdString(raw)})) {
                continue;
            }
            for (double skew : skews) {
                // Changes the print every three crops while the angle repeats every four, so
                // neither angle nor print is tied to the other: the unturned crops 0, 4 and 8 come
                // out clean, noisy, clean.
                const char* print = prints[(n / 3) % 2];
                const std::string pbm = dir + "/crop-" + std::to_string(n++) + ".pbm";
                // The white border is added before the turn, which gives the bars a quiet zone and
                // keeps their corners inside the picture.
                QStringList a = {QString::fromStdString(raw), "-colorspace", "Gray", "-bordercolor", "white",
                                 "-border", "40"};
                // Turning opens empty corners; the white background fills them as paper. An angle
                // of 0 skips the step and leaves the pixels unresampled.
                if (skew != 0) a << "-background" << "white" << "-rotate" << QString::number(skew);
                if (std::string(print) == "noisy") a << "+noise" << "Gaussian" << "-attenuate" << "0.3";
                // The threshold comes last because turning and noise both leave grays, and a PBM
                // holds one bit a pixel.
                a << "-threshold" << "50%" << "-type" << "bilevel" << QString::fromStdString(pbm);
                if (Run("convert", a)) crops.push_back({pbm, s.expected});
            }
        }
    }
    return crops;
}

// A bitmap of one bit a pixel, each row padded to a whole byte. A width of 0 marks a file that
// could not be read.
struct Bits {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;
};

// Reads the binary kind of PBM (P4); another magic or a size that is not positive gives an empty
// Bits. BenchBarcodes calls it inside the timed loop, so its cost is part of our figure.
Bits ReadPbm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Bits b;
    in >> magic >> b.width >> b.height;
    // Extraction stops right after the height and leaves one whitespace byte in the stream.
    // Without this call that byte would become the first pixel byte and shift the whole picture by
    // eight pixels.
    in.get();
    if (magic != "P4" || b.width <= 0 || b.height <= 0) return {};
    // Rows are rounded up to bytes: a 17 x 10 picture takes 3 bytes a row and 30 in all. The
    // resize fills with zeros, so a file that ends early leaves the rest white.
    b.bits.resize(static_cast<size_t>((b.width + 7) / 8) * b.height);
    in.read(reinterpret_cast<char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
    return b;
}

// Used on both the reader's text and the expected one, so either way of reporting a UPC-A counts:
// 0036000291452 and 036000291452 both become the latter. An EAN-13 that starts with another digit
// and the short Code 39 texts pass unchanged.
std::string Normalized(const std::string& s) {
    // zbarimg reports UPC-A as EAN-13 with a leading 0.
    return s.size() == 13 && s[0] == '0' ? s.substr(1) : s;
}

// Times both readers on the same files, then prints the table. Our count of right answers comes
// from the timed runs, zbarimg's from a pass of its own.
void BenchBarcodes(int runs) {
    QTemporaryDir dir;
    const std::vector<Crop> crops = MakeCrops(dir.path().toStdString());
    std::printf("barcode crops made: %zu\n", crops.size());
    if (crops.empty()) return;
    // Ours: file read and decode, all crops, per run.
    std::vector<double> ours_ms;
    int ours_right = 0;
    for (int r = 0; r < runs; ++r) {
        // Starts again each run, so the count printed is that of the last run and cannot exceed
        // the number of crops.
        ours_right = 0;
        const auto t0 = Clock::now();
        for (const Crop& c : crops) {
            const Bits b = ReadPbm(c.path);
            // A new reader for each crop, so nothing is carried from one picture to the next, and
            // its construction is timed too.
            markora::CBarcode reader;
            const std::string text = reader.Decode(b.bits.data(), b.width, b.height);
            ours_right += Normalized(text) == Normalized(c.expected);
        }
        ours_ms.push_back(Ms(t0, Clock::now()));
    }
    // zbarimg: all files in one process.
    QStringList args = {"--raw", "-q"};
    for (const Crop& c : crops) args << QString::fromStdString(c.path);
    std::vector<double> zbar_ms;
    std::string zbar_out;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        // The clock starts before the process does: launching zbarimg is part of its time, spread
        // over all the crops given to it at once.
        const auto t0 = Clock::now();
        p.start("zbarimg", args);
        p.waitForFinished(600000);
        zbar_ms.push_back(Ms(t0, Clock::now()));
        zbar_out = p.readAllStandardOutput().toStdString();
    }
    // zbarimg prints one line per symbol found, without the file: it is
    // scored file by file in a separate, untimed pass.
    int zbar_right = 0;
    for (const Crop& c : crops) {
        const auto out = Run("zbarimg", {"--raw", "-q", QString::fromStdString(c.path)});
        // Takes the first line, so when several symbols are reported the first one counts. A run
        // that fails gives an empty string, which equals none of the expected texts and counts as
        // wrong.
        std::string line = out ? out->substr(0, out->find('\n')) : std::string();
        zbar_right += Normalized(line) == Normalized(c.expected);
    }
    const double ours = Median(ours_ms), zbar = Median(zbar_ms);
    std::printf("| reader | crops | right | time (median of %d) | per crop |\n|---|---|---|---|---|\n", runs);
    std::printf("| ours (read + decode) | %zu | %d | %.1f ms | %.2f ms |\n", crops.size(), ours_right, ours,
                ours / static_cast<double>(crops.size()));
    std::printf("| zbarimg (one process) | %zu | %d | %.1f ms | %.2f ms |\n", crops.size(), zbar_right, zbar,
                zbar / static_cast<double>(crops.size()));
    // Below 1 means that ours took less time; 0 is printed when there is no time to divide by.
    std::printf("ratio ours / zbarimg: %.3f\n\n", zbar > 0 ? ours / zbar : 0.0);
}

// Sets up a private home for SANE and Markora, times Acquire run by run, then scanimage from the
// same backend. A failure on either side prints a message and returns before the table.
void BenchScan(int runs) {
    // Holds the configuration as well as the scanned pages, and is deleted with its contents when
    // the function returns.
    QTemporaryDir root;
    const std::string home = root.path().toStdString();
    for (const char* sub : {"/sane", "/suite", "/windows", "/images", "/peer", "/runtime"}) fs::create_directories(home + sub);
    // The dll backend loads what this file lists; with just "test" in it, no real scanner is
    // looked for.
    std::ofstream(home + "/sane/dll.conf") << "test\n";
    // A letter page (215.9 x 279.4 mm) of the grid picture.
    std::ofstream(home + "/sane/test.conf")
        << "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \"Grid\"\n"
           "geometry_min 0.0\ngeometry_max 300.0\ngeometry_quant 0.1\ntl_x 0.0\ntl_y 0.0\n"
           "br_x 215.9\nbr_y 279.4\n";
    // These have to be set before InitInstance and before scanimage starts, since a child process
    // inherits the environment as it stands at its launch. The last argument, 1, replaces a value
    // that is already there.
    setenv("SANE_CONFIG_DIR", (home + "/sane").c_str(), 1);
    setenv("SCRIVIX_HOME", (home + "/suite").c_str(), 1);
    setenv("SCRIVIX_WINDIR", (home + "/windows").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    // Gives as Base Directory the same data folder that BenchRegions hands to the engine client.
    std::ofstream(home + "/windows/velpa.ini")
        << "[Scrivix Professional 4.0]\nBase Directory=" << MARKORA_BENCH_DATA_DIR << "\n";

    std::vector<double> page_ms;
    int pages = 0;
    for (int r = 0; r < runs; ++r) {
        // A folder for each run, so the count of NewScan files below starts from nothing and does
        // not take in pages of the run before.
        const std::string folder = home + "/images/run" + std::to_string(r);
        fs::create_directories(folder);
        platform::ScriptedPrompter prompter;
        // The answer has to be queued before InitInstance, because the question about the empty
        // folder comes while the application starts.
        prompter.Answer(platform::MessageAnswer::kYes);  // open the empty folder all the same
        markora::CMarkoraApp app(&prompter);
        if (!app.InitInstance({QString::fromStdString(folder)}, false)) {
            std::printf("Markora did not start%s\n",
                        prompter.records().empty() ? "" : (": " + prompter.records()[0].text.toStdString()).c_str());
            return;
        }
        // Starts after InitInstance, so the start of the application is not in the page time.
        const auto t0 = Clock::now();
        if (!app.twain().Acquire(0, 1)) {
            std::printf("Acquire failed\n");
            return;
        }
        while (app.twain().source_manager_open()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Acquire returns before the scan is over; the loop above runs the event queue until the
        // source manager is closed, and that moment ends the measurement.
        const double ms = Ms(t0, Clock::now());
        // Counts upwards from NewScan0.tif to the first number that is missing: files 0 to 9 give
        // 10.
        pages = 0;
        while (fs::exists(folder + "/NewScan" + std::to_string(pages) + ".tif")) ++pages;
        // A run of 5000 ms that left 10 pages counts as 500 ms. A run without files adds no
        // sample, which also avoids dividing by 0.
        if (pages > 0) page_ms.push_back(ms / pages);
        app.ExitInstance();
    }
    std::vector<double> peer_ms;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        // test:0 is the first of the two devices set up in test.conf. The page goes to a file,
        // which each run writes anew, so a good run returns an empty string and only a missing
        // value means failure.
        const auto out = Run("scanimage", {"-d", "test:0", "--mode", "Gray", "--depth", "1", "--resolution", "300",
                                           "--format=tiff", "-o", QString::fromStdString(home + "/peer/page.tif")});
        if (!out) {
            std::printf("scanimage failed\n");
            return;
        }
        peer_ms.push_back(Ms(t0, Clock::now()));
    }
    std::printf("| 300 dpi letter page | pages | per page (median of %d) |\n|---|---|---|\n", runs);
    std::printf("| Markora Acquire to NewScan*.tif | %d | %.1f ms |\n", pages, Median(page_ms));
    std::printf("| scanimage --format=tiff | 1 | %.1f ms |\n", Median(peer_ms));
    std::printf("ratio Markora / scanimage a page: %.3f\n", Median(page_ms) / std::max(Median(peer_ms), 1e-9));
}

// One minus the edit distance (insertions, deletions and replacements) over the length of the
// truth: "cut" for "cat" is one edit in three, 0.667. It compares bytes, so both texts must be in
// a single-byte code page. An empty truth gives 0.
double CharacterAccuracy(const std::string& text, const std::string& truth) {
    std::vector<size_t> row(text.size() + 1), next(text.size() + 1);
    // Against an empty truth, the first j characters of the text are j insertions.
    for (size_t j = 0; j <= text.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= truth.size(); ++i) {
        next[0] = i;
        for (size_t j = 1; j <= text.size(); ++j) {
            // The cheapest of three: a truth character the text lacks, a character the text has
            // too many, or a pair that costs 0 when equal and 1 when not.
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (truth[i - 1] == text[j - 1] ? 0 : 1)});
        }
        // After the swap row holds the line just finished, so the result is read from row and not
        // from next.
        std::swap(row, next);
    }
    // The distance can exceed the length of the truth, as when 10 characters are read for 3; the
    // floor keeps that at 0 and not below.
    return truth.empty() ? 0 : std::max(0.0, 1.0 - static_cast<double>(row[text.size()]) / truth.size());
}

// The lines of a text, blank ones dropped, joined by LF.
std::string Lines(const std::string& text) {
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The LF goes between lines and not after the last: "a\r\n\r\nb" becomes "a\nb", the shape
        // in which BenchRegions builds its truth.
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

// Renders a page, takes its text zones as truth, then has our engine and tesseract read the same
// rectangles. Each time is the sum over the zones of the median of its runs; the text scored is
// that of the last run.
void BenchRegions(int runs) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/page";
    // The renderer is given a base name; the picture is read back below from base.tif and the
    // ground truth from base.json. The fixed seed keeps the page the same from call to call.
    if (!Run(MARKORA_BENCH_RENDERER, {"--layout", "one-column", "--seed", "3", "--font", "Liberation Serif", "--size",
                                      "12", "-o", QString::fromStdString(base)})) {
        std::printf("pagerender failed\n");
        return;
    }
    // Flattens the JSON into lines that need no parser here: "Z x0 y0 x1 y1" opens a text zone and
    // each "L ..." after it is one of its lines. If python3 fails, no zones result and the test
    // below ends the function.
    const auto zones_out = Run("python3", {"-c",
                                           "import json,sys\n"
                                           "for z in json.load(open(sys.argv[1]))['zones']:\n"
                                           "  if z['kind']!='text': continue\n"
                                           "  print('Z',*z['box'])\n"
                                           "  for l in z['lines']: print('L',' '.join(w['text'] for w in l['words']))\n",
                                           QString::fromStdString(base + ".json")});
    struct Zone {
        int x0, y0, x1, y1;
        std::string truth;
    };
    std::vector<Zone> zones;
    std::istringstream in(zones_out.value_or(""));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Z ", 0) == 0) {
            Zone z{};
            std::istringstream(line.substr(2)) >> z.x0 >> z.y0 >> z.x1 >> z.y1;
            zones.push_back(z);
        } else if (line.rfind("L ", 0) == 0 && !zones.empty()) {
            // A line belongs to the zone opened last. It is converted to code page 1252 so that a
            // character is one byte, as CharacterAccuracy counts them.
            zones.back().truth += (zones.back().truth.empty() ? "" : "\n") + platform::Utf8ToCp1252(line.substr(2)).bytes;
        }
    }
    if (zones.size() > 5) zones.resize(5);
    QTemporaryDir tmp;
    markora::EngineClient client;
    // The engine is not started when there are no zones; Start returns 0 on success.
    if (zones.empty() || client.Start(MARKORA_BENCH_DATA_DIR, tmp.path().toStdString()) != 0) {
        std::printf("no zones or no engine\n");
        return;
    }
    QelPage page = nullptr;
    // The order matters: the page is inserted, then locked to get its pointer, then filled from
    // the file. The lock lasts until after the last zone, since the recognition works on this
    // page.
    if (QelClientPageInsert(client.get(), 0) != 0 || QelClientPageNLock(client.get(), 0, &page) != 0 ||
        QelImageFileRead(QelPageImageGet(page), (base + ".tif").c_str(), 1, 0) != 0) {
        std::printf("page not loaded\n");
        return;
    }
    double ours_ms = 0, peer_ms = 0, ours_acc = 0, peer_acc = 0;
    size_t chars = 0;
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        // Widens the box by 12 pixels a side, about 1 mm at 300 dpi. The crop for tesseract is cut
        // from these same four numbers, so both readers see the same area.
        const int l = z.x0 - 12, t = z.y0 - 12, r = z.x1 + 12, b = z.y1 + 12;
        std::vector<double> ours, peer;
        std::string text, peer_text;
        for (int k = 0; k < runs; ++k) {
            const auto t0 = Clock::now();
            markora::RecognizeRegionOnPage(client.get(), l, t, r, b, 1, QelPageRecognize);
            text = markora::RegionTextOfPage(client.get(), false);
            ours.push_back(Ms(t0, Clock::now()));
        }
        const QString crop = tmp.path() + QStringLiteral("/crop%1.tif").arg(i);
        // The geometry is width x height + left + top: a box of 300, 400, 1500, 700 gives
        // 1224x324+288+388. +repage drops the offset that the crop would otherwise keep. The
        // cutting is not timed.
        Run("convert", {QString::fromStdString(base + ".tif"), "-crop",
                        QStringLiteral("%1x%2+%3+%4").arg(r - l).arg(b - t).arg(l).arg(t), "+repage", crop});
        for (int k = 0; k < runs; ++k) {
            const auto t0 = Clock::now();
            // Each run starts a new process, and that start is part of the time. A failed run
            // counts as empty text and so scores 0.
            peer_text = Run("tesseract", {crop, "stdout", "--psm", "6"}).value_or("");
            peer.push_back(Ms(t0, Clock::now()));
        }
        ours_ms += Median(ours);
        peer_ms += Median(peer);
        const double n = static_cast<double>(z.truth.size());
        // Weighted by the length of the paragraph and divided by the total below: 0.9 over 100
        // characters and 1.0 over 300 give 390 / 400 = 0.975, not the plain mean of 0.95.
        ours_acc += CharacterAccuracy(Lines(text), z.truth) * n;
        peer_acc += CharacterAccuracy(Lines(platform::Utf8ToCp1252(peer_text).bytes), z.truth) * n;
        chars += z.truth.size();
    }
    // The page is released while the client still runs; Stop comes after.
    QelClientPageNUnlock(client.get(), 0);
    client.Stop();
    std::printf("\n| %zu paragraphs (%zu characters) | time (sum of medians of %d) | character accuracy |\n"
                "|---|---|---|\n",
                zones.size(), chars, runs);
    std::printf("| ours: recognize rectangle, read back | %.1f ms | %.3f |\n", ours_ms, ours_acc / chars);
    std::printf("| tesseract --psm 6 on the crop | %.1f ms | %.3f |\n", peer_ms, peer_acc / chars);
    std::printf("ratio ours / tesseract time: %.3f\n", ours_ms / std::max(peer_ms, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    // The bound leaves room for the value after --runs, so a --runs at the very end is ignored.
    // atoi gives 0 for text that is no number, which becomes 1 run.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // Qt picks its platform when the QApplication is constructed, so this must come first;
    // offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchBarcodes(runs);
    BenchScan(runs);
    BenchRegions(runs);
    return 0;
}
