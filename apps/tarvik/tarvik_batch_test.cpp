// The batch on rendered pages: read, deskew, locate and recognize, each with
// its band of the stage bar, into one document, with bad files among them;
// pages whose pictures could not be cut and failures after some pages of a
// file; Cancel between files; the output whole or absent; the closing
// messages. The documents' contents in every format are read back by the
// peer readers in tarvik_batch_peer_test.
#include "tarvik_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "export_paths.h"
#include "foundation/mem_state.h"
#include "progress_dlg.h"
#include "tarvik_harness.h"
#include "tarvik_strings.h"
#include "wizard_pages.h"

namespace tarvik {
namespace {

using platform::MessageAnswer;
using platform::MessageIcon;
using testing::TarvikHarness;

struct BatchRun {
    TarvikHarness& h;
    thumb::CProgressDlg progress{thumb::CProgressDlg::Layout::kBatch, "Scrivix\u00AE EZ"};
    CTarvikBatch batch{h.prompter(), progress};
    QStringList count_texts;
    QStringList step_texts;
    std::vector<int> overall;
    explicit BatchRun(TarvikHarness& harness) : h(harness) {
        progress.Create(nullptr);
        QObject::connect(&progress, &thumb::CProgressDlg::textChanged,
                         [this](int control, const QString& text) {
                             if (control == thumb::CProgressDlg::kCountText) {
                                 count_texts << text;
                                 overall.push_back(-1);
                             } else if (control == thumb::CProgressDlg::kStepText) {
                                 step_texts << text;
                                 if (!overall.empty() && overall.back() < 0) {
                                     overall.back() = progress.overallPos();
                                 }
                             }
                         });
    }
    BatchResult Run(const QStringList& paths, const QString& out, uint16_t format) {
        BatchInput input;
        input.paths = paths;
        input.export_name = out;
        input.settings.export_format = format;
        return batch.RunBatch(input);
    }
};

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(TarvikBatch, RenderedPagesAndBadFilesIntoOneDocument) {
    TarvikHarness h;
    const QString three = h.RenderMultiPage("three", 3);
    const QString single = h.Render("single", {"--seed", "11"});
    const QString fax = h.Render("fax", {"--fax", "--seed", "12"});
    const QString columns = h.Render("columns", {"--layout", "two-column", "--seed", "13"});
    // Bad files: a damaged TIFF, a text named .tif, one removed after Add,
    // a folder and a FIFO.
    const QString damaged = h.Path("pages/damaged.tif");
    {
        QFile in(single);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(600));
    }
    const QString text = h.Path("pages/text.tif");
    {
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("this is not an image\n");
    }
    const QString removed = h.Path("pages/removed.tif");
    const QString folder = h.Path("pages/folder.tif");
    QDir().mkpath(folder);
    const QString fifo = h.Path("pages/fifo.tif");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList paths = {columns, damaged, fax, fifo, folder, removed, single, text, three};
    const QString out_dir = h.Path("out");
    QDir().mkpath(out_dir);
    for (uint16_t format : {13, 12}) {
        SCOPED_TRACE(format);
        h.prompter().ClearRecords();
        BatchRun run(h);
        bool shot = false;
        QObject::connect(&run.progress, &thumb::CProgressDlg::textChanged,
                         [&](int, const QString& text) {
                             if (!shot && text == "Locating image 100%..." &&
                                 run.progress.countText() == "Processing 3 of 9 files...") {
                                 shot = true;
                                 run.progress.SetStagePos(100);
                                 testing::SaveScreenshot(run.progress, "progress-mid-batch");
                             }
                         });
        BatchResult r = run.Run(paths, out_dir + "/result", format);
        EXPECT_TRUE(shot);
        EXPECT_TRUE(r.engine_started);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.files_done, 9);
        EXPECT_EQ(r.pages, 6);
        EXPECT_EQ(r.export_status, 0);
        const QString doc = out_dir + (format == 12 ? "/result.vqf" : "/result.vqx");
        EXPECT_EQ(r.output_path, doc);
        EXPECT_EQ(TarvikHarness::DocumentPages(doc), 6);
        ASSERT_EQ(r.skipped.size(), 5u);
        QStringList skipped;
        for (const SkippedFile& s : r.skipped) {
            skipped << s.path;
            EXPECT_TRUE(s.reason.startsWith("could not be read as an image (error "))
                << s.reason.toStdString();
            EXPECT_TRUE(run.step_texts.contains("Skipped " + s.path + ": " + s.reason));
        }
        EXPECT_EQ(skipped, (QStringList{damaged, fifo, folder, removed, text}));
        // One closing message: done, and the files that gave no page.
        ASSERT_EQ(h.Messages().size(), 1u);
        EXPECT_EQ(h.Messages()[0].icon, MessageIcon::kInformation);
        EXPECT_TRUE(h.MessageTexts()[0].startsWith(
            "OCR completed !\n\nThese files gave no page:\n" + damaged + ": could not be read"));
        EXPECT_EQ(run.count_texts.first(), "Processing 1 of 9 files...");
        EXPECT_TRUE(run.step_texts.contains("Locating image 100%..."));
        EXPECT_TRUE(run.step_texts.contains("End locating..."));
        EXPECT_EQ(run.progress.fileText(), "OCRing " + ShortenPath(three, 30) + "...");
    }
    // Nothing left beside the documents.
    EXPECT_EQ(Entries(out_dir), (QStringList{"result.vqf", "result.vqx"}));
}

TEST(TarvikBatch, OverallBarShowsTheShareOfFilesBegun) {
    TarvikHarness h;
    const QString a = h.Render("a", {"--seed", "21", "--dpi", "150"});
    BatchRun run(h);
    BatchResult r = run.Run({a, a}, h.Path("two"), 13);
    EXPECT_EQ(r.pages, 2);  // the same file twice is recognized twice
    EXPECT_EQ(run.overall, (std::vector<int>{50, 100}));
}

// One band of the stage bar: the texts of one engine job on one page.
struct Band {
    QString begin;
    QString running;  // the text before the percentage
    QString end;
    bool percent_sign;
};

const Band kBands[] = {
    {"Begin deskewing...", "Deskewing image ", "End deskewing...", false},
    {"Begin locating...", "Locating image ", "End locating...", true},
    {"Begin recognizing...", "Recognizing ", "End Recognizing...", true},
};

// Every page of a three-page file goes through read, deskew, locate and
// recognize in that order; within each job the percentage never falls and
// the locate and recognize bands end at 100; a fourth read ends the file.
TEST(TarvikBatch, EveryPageRunsEachJobInItsOwnBand) {
    TarvikHarness h;
    const QString three = h.RenderMultiPage("bands", 3, {"--dpi", "150"});
    BatchRun run(h);
    std::vector<int> stage_at_end;
    QObject::connect(
        &run.progress, &thumb::CProgressDlg::textChanged, [&](int control, const QString& text) {
            if (control == thumb::CProgressDlg::kStepText && text == "End Recognizing...") {
                stage_at_end.push_back(run.progress.stagePos());
            }
        });
    BatchResult r = run.Run({three}, h.Path("bands"), 2);
    EXPECT_EQ(r.pages, 3);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(TarvikHarness::TextPages(h.Path("bands.txt")).size(), 3);
    EXPECT_EQ(stage_at_end, (std::vector<int>{100, 100, 100}));

    const QStringList& t = run.step_texts;
    qsizetype at = 0;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_LT(at, t.size());
        EXPECT_EQ(t[at++], "Reading image...");
        for (const Band& band : kBands) {
            SCOPED_TRACE(band.begin.toStdString());
            ASSERT_LT(at, t.size());
            EXPECT_EQ(t[at++], band.begin);
            std::vector<int> percents;
            while (at < t.size() && t[at].startsWith(band.running)) {
                QString number = t[at++].mid(band.running.size());
                number.chop(band.percent_sign ? 4 : 0);  // "%..."
                bool ok = false;
                percents.push_back(number.toInt(&ok));
                EXPECT_TRUE(ok) << t[at - 1].toStdString();
            }
            ASSERT_FALSE(percents.empty());
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_GE(percents.front(), 0);
            EXPECT_LE(percents.back(), 100);
            if (band.percent_sign) {
                EXPECT_EQ(percents.back(), 100);
            }
            ASSERT_LT(at, t.size());
            EXPECT_EQ(t[at++], band.end);
        }
    }
    // The read of page 4 answers that the file has no more pages.
    EXPECT_EQ(t.mid(at), QStringList{"Reading image..."});
}

// Makes request `fail_at` (counted from the start of recognize step
// `step`, from 1) of the first page fail.
void FailRecognizeRequest(BatchRun& run, int step, uint32_t fail_at) {
    auto steps = std::make_shared<int>(0);
    QObject::connect(&run.progress, &thumb::CProgressDlg::textChanged,
                     [steps, step, fail_at](int control, const QString& text) {
                         if (control != thumb::CProgressDlg::kStepText) {
                             return;
                         }
                         if (text == "Begin recognizing...") {
                             *steps = 0;
                         } else if (text.startsWith("Recognizing ")) {
                             ++*steps;
                         } else {
                             qel::MemFailAfterSet(0);
                             return;
                         }
                         qel::MemFailAfterSet(*steps == step - 1 ? fail_at : 0);
                     });
}

// A page whose recognize job answers 0xF035 (recognized, but its picture
// regions could not all be cut out) counts as recognized and stays. The
// pictures are cut at the end of the job, so the steps of a page with a
// picture are run again from the last, each of their memory requests failing
// in turn from the last, until the job answers so.
TEST(TarvikBatch, PageWhosePicturesCouldNotBeCutStays) {
    TarvikHarness h;
    const QString page =
        h.Render("picture", {"--layout", "picture", "--seed", "81", "--dpi", "150"});
    std::vector<uint32_t> counts;  // requests counted after each recognize step
    {
        BatchRun run(h);
        QObject::connect(
            &run.progress, &thumb::CProgressDlg::textChanged,
            [&](int control, const QString& text) {
                if (control == thumb::CProgressDlg::kStepText &&
                    (text == "Begin recognizing..." || text.startsWith("Recognizing "))) {
                    counts.push_back(qel::MemRequestCountGet());
                }
            });
        BatchResult r = run.Run({page}, h.Path("clean"), 2);
        ASSERT_EQ(r.pages, 1);
        ASSERT_EQ(r.pictures_not_cut, 0);
    }
    ASSERT_GE(counts.size(), 3u);
    bool clipped = false;
    int tries = 0;
    for (int step = static_cast<int>(counts.size()) - 1; step >= 1 && !clipped; --step) {
        for (uint32_t n = counts[step] - counts[step - 1]; n >= 1 && !clipped && tries < 100;
             --n, ++tries) {
            h.prompter().ClearRecords();
            BatchRun run(h);
            FailRecognizeRequest(run, step, n);
            BatchResult r = run.Run({page}, h.Path("clipped"), 2);
            qel::MemFailAfterSet(0);
            if (r.pictures_not_cut == 0) {
                continue;
            }
            clipped = true;
            SCOPED_TRACE(n);
            EXPECT_EQ(r.pictures_not_cut, 1);
            EXPECT_EQ(r.pages, 1);
            EXPECT_TRUE(r.skipped.empty());
            EXPECT_TRUE(r.stopped.empty());
            EXPECT_EQ(r.export_status, 0);
            EXPECT_EQ(h.MessageTexts(), QStringList{"OCR completed !"});
            EXPECT_EQ(TarvikHarness::TextPages(h.Path("clipped.txt")).size(), 1);
        }
    }
    RecordProperty("tries", tries);
    EXPECT_TRUE(clipped) << "no failing request of the last steps answered 0xF035";
}

// A page that cannot be recognized ends its file: the pages before it stay,
// the file is named with the page and the code in the step text and in the
// closing message, and the batch goes on with the next file.
TEST(TarvikBatch, RecognizeFailureStopsTheFileAndIsNamed) {
    TarvikHarness h;
    const QString two = h.RenderMultiPage("two", 2, {"--dpi", "150"});
    const QString next = h.Render("next", {"--seed", "91", "--dpi", "150"});
    BatchRun run(h);
    // The first memory request of page 2's recognize job fails.
    int begun = 0;
    QObject::connect(&run.progress, &thumb::CProgressDlg::textChanged,
                     [&](int control, const QString& text) {
                         if (control != thumb::CProgressDlg::kStepText) {
                             return;
                         }
                         if (text == "Begin recognizing...") {
                             qel::MemFailAfterSet(++begun == 2 ? 1 : 0);
                         } else {
                             qel::MemFailAfterSet(0);
                         }
                     });
    BatchResult r = run.Run({two, next}, h.Path("stopped"), 2);
    qel::MemFailAfterSet(0);
    EXPECT_EQ(r.files_done, 2);
    EXPECT_EQ(r.pages, 2);
    EXPECT_TRUE(r.skipped.empty());
    ASSERT_EQ(r.stopped.size(), 1u);
    EXPECT_EQ(r.stopped[0].path, two);
    EXPECT_EQ(r.stopped[0].pages, 1);
    const QString reason = r.stopped[0].reason;
    EXPECT_TRUE(reason.startsWith("page 2: could not be recognized (error f"))
        << reason.toStdString();
    EXPECT_TRUE(run.step_texts.contains("Stopped " + two + ": " + reason));
    EXPECT_EQ(h.MessageTexts(),
              QStringList{"OCR completed !\n\nThese files were not read to the end:\n" + two +
                          ": " + reason + " (1 of its pages are in the document)"});
    EXPECT_EQ(TarvikHarness::TextPages(h.Path("stopped.txt")).size(), 2);
}

// Cancel pressed during file 2 of 4: the file finishes, the question comes
// before file 3; Yes skips files 3 and 4, No goes on.
TEST(TarvikBatch, CancelBetweenFiles) {
    TarvikHarness h;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << h.Render(QStringLiteral("c%1").arg(i),
                          {"--seed", QString::number(30 + i), "--dpi", "150"});
    }
    for (MessageAnswer answer : {MessageAnswer::kYes, MessageAnswer::kNo}) {
        SCOPED_TRACE(answer == MessageAnswer::kYes ? "yes" : "no");
        h.prompter().ClearRecords();
        h.prompter().Answer(answer);
        BatchRun run(h);
        bool pressed = false;
        QObject::connect(
            &run.progress, &thumb::CProgressDlg::textChanged,
            [&](int control, const QString& text) {
                if (control == thumb::CProgressDlg::kStepText && text.startsWith("Recognizing ") &&
                    run.progress.countText() == "Processing 2 of 4 files..." && !pressed) {
                    pressed = true;
                    QTest::mouseClick(run.progress.cancelButton(), Qt::LeftButton);
                }
            });
        BatchResult r = run.Run(files, h.Path("cancel"), 2);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(r.cancelled, answer == MessageAnswer::kYes);
        EXPECT_EQ(r.files_done, answer == MessageAnswer::kYes ? 2 : 4);
        // The file being recognized when Cancel was pressed is finished.
        EXPECT_EQ(r.pages, r.files_done);
        EXPECT_EQ(TarvikHarness::TextPages(h.Path("cancel.txt")).size(), r.files_done);
        EXPECT_EQ(run.step_texts.count("End Recognizing..."), r.files_done);
        ASSERT_GE(h.Messages().size(), 2u);
        EXPECT_EQ(h.Messages()[0].text, "Are you sure you want to cancel?");
        EXPECT_EQ(h.Messages()[0].buttons, platform::MessageButtons::kYesNo);
        EXPECT_EQ(h.Messages()[0].icon, MessageIcon::kQuestion);
        EXPECT_EQ(h.Messages()[1].text, "OCR completed !");
    }
}

// A failed export leaves an old file of that name as it was and nothing
// beside it; with no page at all nothing is written.
TEST(TarvikBatch, FailedOrEmptyExportsKeepTheOldFile) {
    TarvikHarness h;
    const QString page = h.Render("p", {"--seed", "51", "--dpi", "150"});
    // The engine refuses document paths of 160 characters or more, so an
    // export into this folder fails while the old file sits there unharmed.
    QString out_dir = h.Path("keep");
    out_dir += "/" + QString(qMax(1, 170 - static_cast<int>(out_dir.size())), QChar('d'));
    QDir().mkpath(out_dir);
    const QString old = out_dir + "/report.txt";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old report\n");
    }
    {
        BatchRun run(h);
        BatchResult r = run.Run({page}, out_dir + "/report", 2);
        EXPECT_TRUE(r.export_run);
        EXPECT_NE(r.export_status, 0);
        EXPECT_EQ(h.MessageTexts().value(0), "The document " + old + " was not written (error " +
                                                 StatusText(r.export_status) + ").");
        EXPECT_EQ(h.Messages().at(0).icon, MessageIcon::kExclamation);
    }
    {
        h.prompter().ClearRecords();
        BatchRun run(h);
        BatchResult r = run.Run({h.Path("missing.tif")}, out_dir + "/report", 3);
        EXPECT_FALSE(r.export_run);
        EXPECT_TRUE(h.MessageTexts().value(0).startsWith(
            "No page was recognized, so the document " + old +
            " was not written.\n\nThese files gave no page:\n" + h.Path("missing.tif") +
            ": could not be read as an image (error "));
    }
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old report\n");
    EXPECT_EQ(Entries(out_dir), QStringList{"report.txt"});
}

TEST(TarvikBatch, NoProgramFolderStartsNoEngine) {
    TarvikHarness h(false);
    BatchRun run(h);
    BatchResult r = run.Run({h.Path("a.tif")}, h.Path("x"), 12);
    EXPECT_FALSE(r.engine_started);
    EXPECT_EQ(h.MessageTexts(), (QStringList{"Failed to find OCR database", "Qel init fail!"}));
    EXPECT_EQ(h.Messages()[0].icon, MessageIcon::kStop);
}

// The whole program: Finish runs the batch after the wizard has closed, with
// its progress window, and the settings are saved.
TEST(TarvikBatch, FinishRunsTheBatchWithItsProgressWindow) {
    TarvikHarness h;
    const QString page = h.Render("finish", {"--seed", "61"});
    const QString out = h.Path("finished");
    h.Run([&](CTarvik& sheet) {
        h.prompter().AnswerFiles(QStringList{page});
        h.prompter().AnswerSaveAs(platform::SaveAsAnswer{out + ".txt", 3});  // VQF row
        h.prompter().Answer(MessageAnswer::kOk);
        testing::Click(sheet.source().findChild<QPushButton*>("control1001"));
        for (int i = 0; i < 4; ++i) {
            testing::Click(sheet.nextButton());
        }
        testing::Click(sheet.finishButton());
        return sheet.result();
    });
    EXPECT_EQ(TarvikHarness::DocumentPages(out + ".vqf"), 1);
    EXPECT_EQ(h.MessageTexts(), QStringList{"OCR completed !"});
    QSettings saved(h.SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("OCRSetting/ExportFormat").toInt(), 12);
}

}  // namespace
}  // namespace tarvik
