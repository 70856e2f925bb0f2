// Tarvik's batch over rendered pages, offscreen with the scripted prompter,
// against tesseract over the same pages (one run over a list of the images,
// writing text), in the same run. Prints pages per second of each and the
// ratio. Usage: tarvik_bench [--pages N] [--format CODE] [--keep DIR]
// (defaults: 50 pages, format 2 plain text).
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/scripted_prompter.h"
#include "progress_dlg.h"
#include "tarvik_batch.h"

namespace {

struct Options {
    int pages = 50;
    uint16_t format = 2;
    QString keep;
};

Options Parse(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--pages") {
            o.pages = args[i + 1].toInt();
        } else if (args[i] == "--format") {
            o.format = static_cast<uint16_t>(args[i + 1].toUInt());
        } else if (args[i] == "--keep") {
            o.keep = args[i + 1];
        }
    }
    return o;
}

bool Render(const QString& dir, int pages) {
    QProcess p;
    p.start(QStringLiteral(TARVIK_BENCH_RENDERER),
            {"--pages", QString::number(pages), "-o", dir + "/p"});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options o = Parse(app.arguments());
    QTemporaryDir temp;
    const QString root = o.keep.isEmpty() ? temp.path() : o.keep;
    for (const char* sub : {"/pages", "/windir", "/tmp", "/config", "/out", "/tesseract"}) {
        QDir().mkpath(root + sub);
    }
    qputenv("SCRIVIX_WINDIR", QFile::encodeName(root + "/windir"));
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    {
        QFile ini(root + "/windir/velpa.ini");
        if (!ini.open(QIODevice::WriteOnly)) {
            return 1;
        }
        ini.write(QByteArray("[Scrivix Professional 4.0]\nBase Directory=") +
                  TARVIK_BENCH_DATA_DIR + "\n");
    }
    std::printf("rendering %d pages (300 dpi letter, pagerender seeds 1..%d)\n", o.pages,
                o.pages);
    if (!Render(root + "/pages", o.pages)) {
        std::fprintf(stderr, "pagerender failed\n");
        return 1;
    }
    QStringList images;
    for (const QString& name : QDir(root + "/pages").entryList({"*.tif"}, QDir::Files, QDir::Name)) {
        images << root + "/pages/" + name;
    }

    // Ours: the batch as Finish runs it, with its progress window.
    platform::ScriptedPrompter prompter;
    prompter.Answer(platform::MessageAnswer::kOk);
    thumb::CProgressDlg progress(thumb::CProgressDlg::Layout::kBatch, "Scrivix\u00AE EZ");
    progress.Create(nullptr);
    tarvik::CTarvikBatch batch(prompter, progress);
    tarvik::BatchInput input;
    input.paths = images;
    input.export_name = root + "/out/batch";
    input.settings.export_format = o.format;
    QElapsedTimer ours_timer;
    ours_timer.start();
    const tarvik::BatchResult result = batch.RunBatch(input);
    const double ours = ours_timer.nsecsElapsed() / 1e9;
    progress.DestroyWindow();

    // tesseract: one process over the list of images, one thread, text out.
    QFile list(root + "/tesseract/list.txt");
    if (!list.open(QIODevice::WriteOnly)) {
        return 1;
    }
    list.write(images.join('\n').toUtf8() + "\n");
    list.close();
    QProcess tess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tess.setProcessEnvironment(env);
    QElapsedTimer tess_timer;
    tess_timer.start();
    tess.start("tesseract", {root + "/tesseract/list.txt", root + "/tesseract/out", "--oem", "1",
                             "-l", "eng"});
    const bool tess_ok = tess.waitForFinished(-1) && tess.exitCode() == 0;
    const double theirs = tess_timer.nsecsElapsed() / 1e9;

    std::printf("ours: %d files, %d pages in the client, export %s (status %x), %.2f s, "
                "%.2f pages/s\n",
                static_cast<int>(images.size()), result.pages,
                result.export_status == 0 && result.export_run ? "written" : "not written",
                result.export_status, ours, images.size() / ours);
    std::printf("  closing message: %s\n",
                result.closing_message.section('\n', 0, 0).toUtf8().constData());
    if (tess_ok) {
        std::printf("tesseract: %d pages, %.2f s, %.2f pages/s\n", static_cast<int>(images.size()),
                    theirs, images.size() / theirs);
        std::printf("ratio ours / tesseract (pages per second): %.1f\n", theirs / ours);
    } else {
        std::printf("tesseract: did not run (%s)\n", tess.errorString().toUtf8().constData());
    }
    return 0;
}
