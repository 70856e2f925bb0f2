// Tarvik's batch over rendered pages, offscreen with the scripted prompter,
// against tesseract over the same pages (one run over a list of the images,
// writing text), in the same run. Prints pages per second of each and the
// ratio, and with format 2 the ISRI character and word accuracy of both
// texts against the renderer's truth, page by page (both put a form feed
// between pages). Usage: tarvik_bench [--pages N] [--format CODE] [--keep DIR]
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
#include <vector>

#include "isri_measures.h"
#include "platform/base/codepage.h"

#include "platform/qt/scripted_prompter.h"
#include "progress_dlg.h"
#include "tarvik_batch.h"

namespace {

// The defaults hold for each flag left off the command line. An empty keep means the work folder
// is temporary and goes away at exit.
struct Options {
    int pages = 50;
    uint16_t format = 2;
    QString keep;
};

// Arguments are taken strictly in flag and value pairs starting after the program name. An unknown
// flag is passed over together with its value, and a last flag without a value is ignored because
// the loop needs i + 1 to be in range.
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

// Runs the renderer as a child process that writes its files under the prefix dir/p. The wait has
// no time limit, since many pages can take long; a renderer that does not start makes
// waitForFinished return false.
bool Render(const QString& dir, int pages) {
    QProcess p;
    p.start(QStringLiteral(TARVIK_BENCH_RENDERER),
            {"--pages", QString::number(pages), "-o", dir + "/p"});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// toUcs4 joins surrogate pairs, so a character outside the basic plane counts as one character in
// the scores and not as two.
std::u32string Utf32(const QString& s) {
    std::u32string out;
    for (char32_t c : s.toUcs4()) {
        out += c;
    }
    return out;
}

// A file that cannot be opened gives an empty string, which the caller treats like an empty text.
QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = f.readAll();
    // The renderer's truth and tesseract write UTF-8; our plain text is
    // Windows-1252 unless the client asks for UTF-8.
    QString utf8 = QString::fromUtf8(bytes);
    // fromUtf8 puts U+FFFD where bytes are not valid UTF-8, and that decides the encoding. A
    // Windows-1252 e acute is the single byte E9, which is malformed before a plain letter, so
    // such a text falls through to the conversion below. Pure ASCII reads the same either way.
    if (!utf8.contains(QChar::ReplacementCharacter)) {
        return utf8;
    }
    return QString::fromStdString(
        platform::Cp1252ToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// Scores texts split at form feeds against the truth pages.
void Score(const char* who, const QString& text, const std::vector<QString>& truth) {
    QStringList pages = text.split(QChar('\f'));
    // A form feed after the last page leaves an empty tail: "a\fb\f" splits into three parts for
    // two pages. Only surplus blank parts are dropped, so a truly empty last page still keeps its
    // place.
    while (pages.size() > static_cast<qsizetype>(truth.size()) && pages.back().trimmed().isEmpty()) {
        pages.removeLast();
    }
    // Pages are paired by index, so a differing count would score texts against the wrong truth.
    if (pages.size() != static_cast<qsizetype>(truth.size())) {
        std::printf("%s: %d pages of text for %d pages, not scored\n", who,
                    static_cast<int>(pages.size()), static_cast<int>(truth.size()));
        return;
    }
    // Counts are summed over the pages and the accuracy is taken once from the sums, so a page of
    // 2000 characters weighs twice as much as one of 1000.
    accuracy::CharCount chars;
    accuracy::WordCount words;
    for (size_t i = 0; i < truth.size(); ++i) {
        const std::u32string t = Utf32(truth[i]);
        const std::u32string o = Utf32(pages[static_cast<qsizetype>(i)]);
        accuracy::CharCount c = accuracy::ScoreCharacters(t, o);
        accuracy::WordCount w = accuracy::ScoreWords(t, o);
        chars.characters += c.characters;
        chars.errors += c.errors;
        words.words += w.words;
        words.found += w.found;
    }
    std::printf("%s: character accuracy %.2f %% (%lld errors in %lld), word accuracy %.2f %%\n",
                who, 100.0 * accuracy::CharacterAccuracy(chars),
                static_cast<long long>(chars.errors), static_cast<long long>(chars.characters),
                100.0 * accuracy::WordAccuracy(words));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options o = Parse(app.arguments());
    // The folder is removed when this object is destroyed, so it has to live until the last text
    // has been read.
    QTemporaryDir temp;
    const QString root = o.keep.isEmpty() ? temp.path() : o.keep;
    for (const char* sub : {"/pages", "/windir", "/tmp", "/config", "/out", "/tesseract"}) {
        QDir().mkpath(root + sub);
    }
    // These are set before the batch is built, and child processes started later inherit them too.
    qputenv("SCRIVIX_WINDIR", QFile::encodeName(root + "/windir"));
    qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    {
        // The inner scope closes the file, which flushes it to disk before the batch starts.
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
    // This one sorted list feeds the batch, tesseract's list and the truth, which keeps page i the
    // same page in all three.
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
    // Started after the window and the input are ready, so that only RunBatch is timed.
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
    // Without closing here the buffered list might not be on disk when tesseract opens it.
    list.close();
    QProcess tess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tess.setProcessEnvironment(env);
    QElapsedTimer tess_timer;
    // Started before the process, so its start and the loading of its model count in its time.
    tess_timer.start();
    // The second argument is an output base: tesseract adds .txt itself, which gives the out.txt
    // read for scoring.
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
        // The page count cancels out of the two rates, leaving the inverse ratio of the times: 10
        // s against 40 s prints 4.0.
        std::printf("ratio ours / tesseract (pages per second): %.1f\n", theirs / ours);
    } else {
        std::printf("tesseract: did not run (%s)\n", tess.errorString().toUtf8().constData());
    }
    if (o.format == 2) {
        std::vector<QString> truth;
        for (const QString& image : images) {
            // Cuts the four characters of ".tif", so p1.tif leads to p1.txt, the truth beside the
            // image.
            truth.push_back(ReadText(image.left(image.size() - 4) + ".txt"));
        }
        Score("ours", ReadText(result.output_path), truth);
        if (tess_ok) {
            Score("tesseract", ReadText(root + "/tesseract/out.txt"), truth);
        }
    }
    return 0;
}
