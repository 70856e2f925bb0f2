// Markora's speed and memory, one run, figures printed as a table.
//
// In process (offscreen, the screen fixed at 1280 x 1024):
//   - open to first paint of a 300 dpi letter page (budget 100 ms);
//   - redraws: a scroll step inside the cached picture at 100 %, a step
//     across its edge (a refill), a change to a level already built (16 ms);
//   - with 200 marks of every kind on the page: a full redraw of the
//     page-plus-marks picture at 25 %, a refill of the screen-sized picture
//     at 100 %, erasing and drawing one moved mark, one drag step's feedback
//     (16 ms each, the feedback far below), saving and loading a mark file of
//     1000 marks.
// Under one Xvfb (when Xvfb, xdotool and ImageMagick are there):
//   - Markora and `display -sample 25%` from start until the page shows, as
//     a ratio;
//   - peak memory for a 100-page TIFF with every page visited, beside
//     `display` stepping through the same pages.
//
// Usage: markora_bench [--runs N] [--no-x]
#include "main_frame.h"
#include "mark_list.h"
#include "markora_app.h"
#include "marks.h"

#include "platform/qt/scripted_prompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace markora;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of fn, median of runs.
double Time(int runs, const std::function<void()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

void Row(const char* what, double value, const char* unit, const char* budget = "") {
    std::printf("%-58s %10.2f %-4s %s\n", what, value, unit, budget);
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A child started with an argument list; its peak resident size comes from wait4.
struct Child {
    pid_t pid = -1;
    bool Start(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
    }
    // Peak resident kilobytes, or -1.
    long Wait() {
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
        pid = -1;
        return usage.ru_maxrss;
    }
    void Kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            Wait();
        }
    }
};

std::string Which(const char* name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return path.toStdString();
}

struct Home {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    void Setup() {
        for (const char* sub : {"suite", "windows", "runtime", "config", "data", "images", "single"}) {
            QDir().mkpath(dir.path() + "/" + sub);
        }
        QFile::setPermissions(dir.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        std::ofstream ini((dir.path() + "/windows/velpa.ini").toStdString());
        ini << "[Scrivix Professional 4.0]\nBase Directory=" << MARKORA_BENCH_DATA_DIR << "\n";
        qputenv("HOME", dir.path().toUtf8());
        qputenv("SCRIVIX_HOME", (dir.path() + "/suite").toUtf8());
        qputenv("SCRIVIX_WINDIR", (dir.path() + "/windows").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (dir.path() + "/runtime").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    }
};

// 200 marks of every kind spread over a page of the level shown.
void AddMarks(CMarkoraDoc* doc, int count, std::mt19937& rng) {
    const ZoomLevel& l = doc->level();
    std::uniform_int_distribution<int> x(10, l.width - 240), y(10, l.height - 160), kind(0, 4);
    PageDC dc = doc->GetPageDC(nullptr);
    for (int i = 0; i < count; ++i) {
        const QPoint a(x(rng), y(rng));
        const QPoint b = a + QPoint(40 + i % 150, 30 + i % 100);
        std::unique_ptr<CMark> m;
        switch (kind(rng)) {
            case 0: m = std::make_unique<CLineMark>(); break;
            case 1: m = std::make_unique<CArrowMark>(true); break;
            case 2: m = std::make_unique<CBrushMark>(); break;
            case 3: {
                auto text = std::make_unique<CTextMark>();
                auto* edit = new CMarkEdit(MarkEnv().edit_parent);
                edit->hide();
                edit->setPlainText(QStringLiteral("Mark %1: a note of some words").arg(i));
                text->SetEdit(edit);
                m = std::move(text);
                break;
            }
            default: {
                auto poly = std::make_unique<CPolyLineMark>();
                poly->SetStartPoint(a);
                for (int k = 1; k <= 12; ++k) poly->AddPoint(dc, a + QPoint(k * 10, (k % 3) * 12));
                poly->SetEndPoint(a + QPoint(120, 0));
                doc->marks().AddMark(poly.release());
                continue;
            }
        }
        m->SetStartPoint(a);
        m->SetEndPoint(b);
        doc->marks().AddMark(m.release());
    }
    doc->marks().UnselectAll();
    MarkEnv().active_list = &doc->marks();
}

int InProcess(int runs, const QString& page, const QString& images) {
    platform::ScriptedPrompter prompter;
    for (int i = 0; i < 50; ++i) prompter.Answer(platform::MessageAnswer::kOk);
    CMarkoraApp markora(&prompter);
    if (!markora.InitInstance({images}, false)) {
        std::fprintf(stderr, "Markora did not start\n");
        return 1;
    }
    CMainFrame* frame = markora.frame();
    frame->resize(1280, 1024);
    frame->show();
    QApplication::processEvents();
    CMarkoraDoc* doc = markora.doc();
    CMarkViewerView* view = frame->mark_view();
    auto paint = [&] { view->viewport()->repaint(); };

    std::printf("%-58s %10s %-4s %s\n", "measure (median)", "value", "", "budget");
    // Open to first paint: the one image opens in the Mark view at 25 %.
    std::vector<double> open_ms;
    for (int i = 0; i < runs; ++i) {
        if (doc->view_mode() == 1) frame->Command(32777);
        QElapsedTimer t;
        t.start();
        doc->OnOpenDocument(page);
        paint();
        open_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    Row("open to first paint (300 dpi letter, 25 %)", Median(open_ms), "ms", "100 ms");
    if (doc->view_mode() != 1 || doc->picture().isNull()) {
        std::fprintf(stderr, "the page was not shown\n");
        return 1;
    }
    // Redraws at 100 %: inside the cached picture and across its edge.
    frame->Command(32800);
    paint();
    QScrollBar* v = view->verticalScrollBar();
    const int refills_before = doc->picture_refills();
    Row("redraw: scroll step inside the cached picture (100 %)", Time(runs, [&] {
            v->setValue(v->value() == 0 ? 20 : 0);
            paint();
        }), "ms", "16 ms");
    const int refills_inside = doc->picture_refills() - refills_before;
    Row("redraw: scroll step across the cached picture (100 %)", Time(runs, [&] {
            v->setValue(v->value() < v->maximum() / 2 ? v->maximum() : 0);
            paint();
        }), "ms", "16 ms");
    std::printf("  (refills while scrolling inside: %d)\n", refills_inside);
    // A change to a level already built.
    frame->Command(32798);
    paint();
    Row("redraw: change to a built level (100 % and 25 %)", Time(runs, [&] {
            frame->Command(doc->level().index == 2 ? 32800 : 32798);
            paint();
        }), "ms", "16 ms");

    // 200 marks of every kind.
    std::mt19937 rng(7);
    frame->Command(32798);
    AddMarks(doc, 200, rng);
    Row("marks: full redraw of the picture at 25 % (200 marks)", Time(runs, [&] {
            doc->RedrawPicture();
            paint();
        }), "ms", "16 ms");
    CMark* moved = doc->marks().marks()[100];
    Row("marks: erase and draw one moved mark (25 %)", Time(runs, [&] {
            PageDC dc = doc->GetPageDC(nullptr);
            std::vector<QPoint> pts = moved->GetHandles();
            for (QPoint& p : pts) p += QPoint(3, 2);
            moved->SetPoints(dc, pts);
            paint();
        }), "ms", "16 ms");
    // One drag step of a selected highlighter: the outline's feedback.
    CMark* drag = nullptr;
    for (CMark* m : doc->marks().marks()) {
        if (m->type() == kBrushMark) drag = m;
    }
    if (drag) {
        frame->Command(32775);
        const QPoint grab = view->PageToClient(drag->bounds().center());
        view->LButtonDown(grab);
        int step = 0;
        Row("marks: one drag step's feedback", Time(runs * 5, [&] {
                ++step;
                view->MouseMove(grab + QPoint(step % 7, step % 5), Qt::LeftButton);
                QApplication::processEvents();
            }), "ms", "far below 16 ms");
        view->LButtonUp(grab);
    }
    // The refill at 100 % with the marks.
    frame->Command(32800);
    paint();
    Row("marks: refill of the screen-sized picture (100 %, 200 marks)", Time(runs, [&] {
            v->setValue(v->value() < v->maximum() / 2 ? v->maximum() : 0);
            paint();
        }), "ms", "16 ms");
    // A mark file of 1000 marks.
    frame->Command(32798);
    AddMarks(doc, 800, rng);
    const std::string file = QDir::tempPath().toStdString() + "/markora_bench.qmk";
    Row("marks: save a mark file of 1000 marks", Time(runs, [&] { doc->marks().SaveFile(file, 1, 1); }), "ms");
    CMarkList list;
    list.SetDocument([doc] { return doc->GetPageDC(nullptr); }, [](const QString&) {});
    Row("marks: load a mark file of 1000 marks", Time(runs, [&] {
            list.DeleteAll();
            list.LoadFile(file, 1, 1);
        }), "ms");
    std::printf("  (%d marks read back)\n", list.count());
    list.DeleteAll();
    std::remove(file.c_str());
    MarkEnv().active_list = nullptr;
    return 0;
}

// Child mode: every page of a TIFF shown at the default level, then exit.
int VisitAll(const QString& tiff) {
    platform::ScriptedPrompter prompter;
    CMarkoraApp markora(&prompter);
    if (!markora.InitInstance({tiff}, false)) return 1;
    CMarkoraDoc* doc = markora.doc();
    CPageList* list = doc->GetActivePageList();
    if (!list) return 1;
    for (int i = 0; i < list->count(); ++i) {
        list->SelectNumber(i + 1);
        doc->GotoPage(i);
        markora.frame()->mark_view()->viewport()->repaint();
    }
    std::printf("%d pages visited\n", list->count());
    return 0;
}

// Polls the screen until check() finds the page; the milliseconds, or -1.
double UntilShown(const std::string& import, const std::string& display, QElapsedTimer& t,
                  const std::function<bool(const QImage&)>& check) {
    const std::string shot = QDir::tempPath().toStdString() + "/markora_bench_screen.png";
    while (t.elapsed() < 60000) {
        QProcess p;
        p.start(QString::fromStdString(import),
                {"-display", QString::fromStdString(display), "-window", "root", QString::fromStdString(shot)});
        p.waitForFinished(-1);
        const double at = static_cast<double>(t.nsecsElapsed()) / 1e6;
        QImage image(QString::fromStdString(shot));
        if (!image.isNull() && check(image)) return at;
    }
    return -1;
}

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return n;
}

int UnderX(int runs, const QString& self, const QString& page, const QString& multi) {
    const std::string xvfb = Which("Xvfb"), xdotool = Which("xdotool"), import = Which("import"),
                      display_program = Which("display");
    if (xvfb.empty() || xdotool.empty() || import.empty() || display_program.empty()) {
        std::printf("(Xvfb, xdotool or ImageMagick missing: start-up and memory against display skipped)\n");
        return 0;
    }
    const std::string display = ":" + std::to_string(500 + ::getpid() % 300);
    Child server;
    server.Start({xvfb, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    QTest::qWait(2000);
    qputenv("DISPLAY", display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Start until the page shows: Markora's page has its grey shadow, display's
    // window holds the page's ink.
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        Child markora;
        QElapsedTimer t;
        t.start();
        markora.Start({MARKORA_BENCH_PROGRAM, page.toStdString()});
        ours.push_back(UntilShown(import, display, t, [](const QImage& s) {
            return CountColour(s, qRgb(128, 128, 128)) > 200;
        }));
        markora.Kill();
        Child magick;
        t.restart();
        magick.Start({display_program, "-sample", "25%", page.toStdString()});
        theirs.push_back(UntilShown(import, display, t, [](const QImage& s) {
            return CountColour(s, qRgb(0, 0, 0)) > 2000;
        }));
        magick.Kill();
    }
    const double m = Median(ours), d = Median(theirs);
    Row("start until the page shows: Markora", m, "ms");
    Row("start until the page shows: display -sample 25%", d, "ms");
    Row("ratio Markora / display", d > 0 ? m / d : 0, "");
    // Peak memory over a 100-page TIFF, every page visited.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Child visit;
    visit.Start({self.toStdString(), "--visit-all", multi.toStdString()});
    const long ours_kb = visit.Wait();
    qputenv("QT_QPA_PLATFORM", "xcb");
    Child magick;
    magick.Start({display_program, multi.toStdString()});
    QTest::qWait(3000);
    QProcess find;
    find.start(QString::fromStdString(xdotool), {"search", "--sync", "--onlyvisible", "--name", "ImageMagick"});
    find.waitForFinished(30000);
    const QString window = QString::fromUtf8(find.readAllStandardOutput()).section('\n', 0, 0);
    for (int i = 1; i < 100 && !window.isEmpty(); ++i) {
        QProcess key;
        key.start(QString::fromStdString(xdotool), {"key", "--window", window, "space"});
        key.waitForFinished(10000);
        QTest::qWait(150);
    }
    QTest::qWait(1000);
    ::kill(magick.pid, SIGTERM);
    const long theirs_kb = magick.Wait();
    Row("peak memory, 100 pages visited: Markora", static_cast<double>(ours_kb) / 1024.0, "MiB");
    Row("peak memory, 100 pages visited: display", static_cast<double>(theirs_kb) / 1024.0, "MiB");
    server.Kill();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--visit-all") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return VisitAll(QString::fromLocal8Bit(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" MARKORA_BENCH_SCREEN);
    QApplication app(argc, argv);
    int runs = 7;
    bool x = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) runs = args[++i].toInt();
        if (args[i] == "--no-x") x = false;
    }
    Home home;
    home.Setup();
    // One 300 dpi letter page and a TIFF of 100 of them.
    const QString page = home.path() + "/single/page.tif";
    if (!Run(QStringLiteral(MARKORA_BENCH_RENDERER), {"-o", home.path() + "/single/page", "--seed", "3"}) ||
        !QFile::copy(page, home.path() + "/images/first.tif")) {
        std::fprintf(stderr, "pagerender failed\n");
        return 1;
    }
    QStringList copies;
    for (int i = 0; i < 100; ++i) copies << page;
    const QString multi = home.path() + "/multi.tif";
    const bool have_multi = Run(QStringLiteral("tiffcp"), copies + QStringList{multi});
    std::printf("Markora bench: %d runs per figure\n", runs);
    if (const int rc = InProcess(runs, page, home.path() + "/images"); rc != 0) return rc;
    if (x && have_multi) return UnderX(3, QString::fromLocal8Bit(argv[0]), page, multi);
    return 0;
}
