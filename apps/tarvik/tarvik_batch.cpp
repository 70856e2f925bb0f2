/*
 * Recognizes a list of image files into one OCR client and exports all their pages as a single
 * document. RunBatch() drives it: start the engine, call RecognizeFile() per path, then Export()
 * once, and close with one message that also lists skipped and stopped files. Each page is read,
 * deskewed, located and recognized in that order, every job being stepped until it reports a
 * nonzero status. The client is made at the first file, gathers pages across files and must be
 * destroyed before the engine is shut down.
 */
#include "tarvik_batch.h"

#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "export_paths.h"
#include "platform/base/suite_folders.h"
#include "platform/qt/prompter.h"
#include "progress_dlg.h"
#include "tarvik_strings.h"

namespace tarvik {
namespace {

constexpr uint16_t kTypeHint = 1;
constexpr uint16_t kLocatePictures = 6;
constexpr uint16_t kPictExportNone = 100;
constexpr int kShortPathLimit = 30;

uint16_t DeskewStep(QelPage page, QelClient client, uint16_t* result) {
    return QelPageDeskew(page, client, result);
}

// The result words go unused here; the parameter is there so that both steps fit the one function
// pointer RunJob() takes.
uint16_t LocateStep(QelPage page, QelClient client, uint16_t*) {
    return QelPageLocate(page, client);
}

QByteArray Local(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

QString StatusText(uint16_t status) {
    // Base 16 without a prefix: status 26 is shown as "1a".
    return QString::number(status, 16);
}

CTarvikBatch::CTarvikBatch(platform::Prompter& prompter, thumb::CProgressDlg& progress)
    : prompter_(prompter), progress_(progress) {}

// A missing program folder gives two messages, the cause and then the general failure; a failed
// QelInit() gives only the second. After false, RunBatch() returns at once, so QelTerm() runs only
// for an engine that started.
bool CTarvikBatch::StartEngine() {
    std::optional<std::string> program = platform::EngineProgramFolder();
    if (!program) {
        prompter_.Show(QString::fromUtf8(kNoOcrDatabase), platform::MessageIcon::kStop);
        prompter_.Show(LoadText(IDS_QEL_INIT_FAIL), platform::MessageIcon::kNone);
        return false;
    }
    const std::string temp = platform::TempFolder();
    if (QelInit(program->c_str(), temp.c_str()) != 0) {
        prompter_.Show(LoadText(IDS_QEL_INIT_FAIL), platform::MessageIcon::kNone);
        return false;
    }
    return true;
}

// Calls step until its status is no longer 0, updating text and bar after each call. Zero means
// more work, so the status returned is nonzero whether the job finished or failed, and the caller
// has to compare it with the job's own done code.
uint16_t CTarvikBatch::RunJob(QelPage page, const char* begin, const char* running, const char* end,
                              uint16_t (*step)(QelPage, QelClient, uint16_t*), bool percent_sign) {
    progress_.SetStepText(QString::fromUtf8(begin));
    // Declared outside the loop so that every step of one job gets the same words back.
    uint16_t result[5] = {};
    uint16_t st = 0;
    do {
        st = step(page, client_, result);
        const int percent = QelPageProgressGet(page);
        QString text = QString::fromUtf8(running).arg(percent);
        if (percent_sign) {
            // The percent sign is passed in as a second argument, for texts that have a second
            // place marker for it.
            text = QString::fromUtf8(running).arg(percent).arg(QStringLiteral("%"));
        }
        progress_.SetStepText(text);
        progress_.SetStagePos(percent);
    } while (st == 0);
    progress_.SetStepText(QString::fromUtf8(end));
    return st;
}

// Recognition of a located page: the recognize job, one step per call, with
// its own band of the stage bar.
uint16_t CTarvikBatch::RecognizePage(QelPage page, QString* reason_out) {
    uint16_t st = QelClientRecognizeMethodSet(client_, settings_.recognize_method);
    if (st != 0) {
        prompter_.Show(QString::fromUtf8(kBadRecognizeMethod), platform::MessageIcon::kNone);
        *reason_out = QStringLiteral("recognize method refused (error %1)").arg(StatusText(st));
        return st;
    }
    progress_.SetStepText(QString::fromUtf8(kRecognizeBegin));
    do {
        st = QelPageRecognize(page, client_);
        if (st == QelErrPictureClip) {
            // Recognized; only some picture regions were not cut out, and
            // the batch writes no picture files anyway.
            ++pictures_not_cut_;
            // Turned into the done code, which ends the loop and lets the page count as
            // recognized.
            st = QelRecognizeDone;
        }
        const int percent = QelPageProgressGet(page);
        progress_.SetStepText(QString::fromUtf8(kRecognizing).arg(percent).arg("%"));
        progress_.SetStagePos(percent);
    } while (st == 0);
    progress_.SetStepText(QString::fromUtf8(kRecognizeEnd));
    if (st != QelRecognizeDone) {
        *reason_out = QStringLiteral("could not be recognized (error %1)").arg(StatusText(st));
    }
    return st;
}

// Appends the images of one file to the client, one page each, until a page fails or the file has
// no more. The status returned is nonzero even after a complete run, so success is read from the
// outputs: pages above 0 with an empty reason means the whole file went in, and pages above 0 with
// a reason means it stopped part way.
uint16_t CTarvikBatch::RecognizeFile(const QString& path, int* pages_out, QString* reason_out) {
    *pages_out = 0;
    reason_out->clear();
    // Made once per batch and kept for later files. After a failure it is null again, so the next
    // file tries anew.
    if (client_ == nullptr) {
        uint16_t st = QelClientCreate(&client_);
        if (st != 0) {
            client_ = nullptr;
            prompter_.Show(QString::fromUtf8(kNoClient), platform::MessageIcon::kNone);
            *reason_out = QStringLiteral("no OCR client (error %1)").arg(StatusText(st));
            return st;
        }
    }
    const QByteArray local = Local(path);
    // k counts images within this file, n pages within the whole client. With 3 pages already
    // there, a two-image file fills n = 3 and 4 with k = 0 and 1; the try with k = 2 then finds no
    // such page and ends the loop.
    for (int16_t k = 0;; ++k) {
        const uint16_t n = QelClientPageTotalGet(client_);
        uint16_t st = QelClientPageInsert(client_, n);
        if (st != 0) {
            prompter_.Show(QString::fromUtf8(kNoPage), platform::MessageIcon::kNone);
            *reason_out = QStringLiteral("no page could be made (error %1)").arg(StatusText(st));
            return st;
        }
        QelPage page = nullptr;
        st = QelClientPageNLock(client_, n, &page);
        if (st != 0 || page == nullptr) {
            prompter_.Show(QString::fromUtf8(kNoPageLock), platform::MessageIcon::kNone);
            // An empty page left in the client would become a blank page of
            // the document.
            QelClientPageDelete(client_, n);
            *reason_out = QStringLiteral("page could not be locked (error %1)").arg(StatusText(st));
            // A null page with status 0 is still a failure, so a real error code takes the place
            // of the 0.
            return st != 0 ? st : QelErrBadPage;
        }
        progress_.SetStepText(QString::fromUtf8(kReading));
        st = QelImageFileRead(QelPageImageGet(page), local.constData(), kTypeHint, k);
        if (st == 0) {
            // A failed deskew leaves the page as read; it is located all the same.
            RunJob(page, kDeskewBegin, kDeskewing, kDeskewEnd, DeskewStep, false);
            st = QelClientLocateMethodSet(client_, settings_.locate_method);
            if (st != 0) {
                prompter_.Show(QString::fromUtf8(kBadLocateMethod), platform::MessageIcon::kNone);
                *reason_out =
                    QStringLiteral("locate method refused (error %1)").arg(StatusText(st));
            } else {
                QelClientLocatePicturesSet(client_, kLocatePictures);
                st = RunJob(page, kLocateBegin, kLocating, kLocateEnd, LocateStep, true);
                if (st != QelLocateDone) {
                    *reason_out =
                        QStringLiteral("could not be located (error %1)").arg(StatusText(st));
                } else {
                    st = RecognizePage(page, reason_out);
                }
            }
            // Only a fully recognized page stays in the client; it is unlocked, counted, and the
            // loop goes on to the next image. Every other outcome falls through to the removal
            // below.
            if (st == QelRecognizeDone) {
                QelClientPageNUnlock(client_, n);
                ++*pages_out;
                continue;
            }
        } else if (st != QelErrNoSuchPage || k == 0) {
            *reason_out =
                QStringLiteral("could not be read as an image (error %1)").arg(StatusText(st));
        }
        // The page that could not be completed leaves the client.
        QelClientPageNUnlock(client_, n);
        // This also runs at the normal end of a file, since the page was inserted before it was
        // known whether another image exists.
        QelClientPageDelete(client_, n);
        // The page number is added only from the second image on, counted from 1: a failure at k =
        // 2 reads "page 3: ...".
        if (k > 0 && !reason_out->isEmpty()) {
            *reason_out = QStringLiteral("page %1: %2").arg(k + 1).arg(*reason_out);
        }
        return st;
    }
}

namespace {

// Formats whose documents name their picture files by full path (HTML's
// image tags, Ami Pro's picture elements).
bool NamesPictureFiles(uint16_t format) {
    return format == 15 || format == 5;
}

// The document was written in the private folder, so its picture names
// hold that folder; the pictures move beside the output, and so must the
// names. The folder's name (".tv" and six letters or digits) is the same
// in a plain path and in a file URI.
bool DropFolderFromPictureNames(const QString& document, const QByteArray& folder_name) {
    QFile file(document);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    // The slashes on both sides keep the match to a whole folder name: "/out/.tvAb12Cd/p.bmp"
    // becomes "/out/p.bmp".
    const QByteArray inner = '/' + folder_name + '/';
    if (!bytes.contains(inner)) {
        // No mention of the folder means there is nothing to rewrite, which counts as success.
        return true;
    }
    bytes.replace(inner, QByteArrayLiteral("/"));
    // The size check and the flush catch a short write, so that a cut-off document is reported as
    // failed and not moved into place.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

// Writes the document into a private folder beside the output and moves it
// into place: the output is whole or absent, an old file of that name
// survives a failed export, and no temporary file stays behind. Picture
// files the writer put beside the document move first, so the document
// never names a picture that is not there.
uint16_t CTarvikBatch::Export(const QString& output) {
    const QFileInfo target(output);
    const QString out_folder = target.absolutePath();
    // Placed in the output's own folder so that the later moves are plain renames within one
    // directory. mkdtemp() writes the final name over the six X's, so from then on pattern holds
    // the real folder path.
    QByteArray pattern = Local(out_folder + QStringLiteral("/.tvXXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        return QelErrExportFailed;
    }
    const QString folder = QFile::decodeName(pattern);
    const QString inside = folder + QLatin1Char('/') + target.fileName();
    uint16_t st = QelClientExport(client_, settings_.export_format, Local(inside).constData());
    if (st == 0 && NamesPictureFiles(settings_.export_format) &&
        !DropFolderFromPictureNames(inside, pattern.mid(pattern.lastIndexOf('/') + 1))) {
        st = QelErrExportFailed;
    }
    QStringList moved;
    // Hidden files are listed too, as a file whose name starts with a dot would otherwise be left
    // behind and deleted with the folder.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QString from = folder + QLatin1Char('/') + name;
        const QString to = out_folder + QLatin1Char('/') + name;
        // The document is passed over here because it moves last. After a failure the remaining
        // files stay where they are and go with the folder.
        if (st != 0 || name == target.fileName()) {
            continue;
        }
        if (::rename(Local(from).constData(), Local(to).constData()) == 0) {
            moved << to;
        } else {
            st = QelErrExportFailed;
        }
    }
    // rename() replaces an existing file in one step, so a reader finds the old document or the
    // new one, never a part.
    if (st == 0 && ::rename(Local(inside).constData(), Local(output).constData()) != 0) {
        st = QelErrExportFailed;
    }
    if (st != 0) {
        // Without the document, pictures already moved out would be left with nothing that refers
        // to them.
        for (const QString& path : moved) {
            QFile::remove(path);
        }
    }
    std::error_code ec;
    // The error_code form does not throw, and its result is ignored, so a failed cleanup does not
    // change the status of the export.
    std::filesystem::remove_all(std::filesystem::path(pattern.constData()), ec);
    return st;
}

// The steps depend on their order: per-run state is reset before the engine starts, the client is
// needed until the export is over, and the closing message is put together last, from the recorded
// results.
BatchResult CTarvikBatch::RunBatch(const BatchInput& input) {
    BatchResult result;
    settings_ = input.settings;
    client_ = nullptr;
    pictures_not_cut_ = 0;
    if (!StartEngine()) {
        // StartEngine() has already told the user why, so no closing message follows.
        return result;
    }
    result.engine_started = true;
    const int count = static_cast<int>(input.paths.size());
    for (int i = 1; i <= count; ++i) {
        // Cancelling takes effect between files only, and the question appears only after a
        // request. Yes ends the loop but not the batch: pages recognized so far are still
        // exported.
        if (progress_.CheckCancel() &&
            prompter_.Show(QString::fromUtf8(kConfirmCancel), platform::MessageIcon::kQuestion,
                           platform::MessageButtons::kYesNo) == platform::MessageAnswer::kYes) {
            result.cancelled = true;
            break;
        }
        const QString& path = input.paths[i - 1];
        progress_.SetFileText(
            LoadText(IDS_OCRING).replace(QStringLiteral("%s"), ShortenPath(path, kShortPathLimit)));
        progress_.SetCountText(QString::fromUtf8(kCountText).arg(i).arg(count));
        // The bar counts the file being started: with 4 files it shows 25 during the first and 100
        // during the last. An empty list never gets here, so count is not 0.
        progress_.SetOverallPos(static_cast<int>(static_cast<double>(i) * 100.0 / count));
        // Set at the start of a file, so skipped files count as well; a cancel before file 3
        // leaves 2.
        result.files_done = i;
        int pages = 0;
        QString reason;
        RecognizeFile(path, &pages, &reason);
        // The returned status is not used. No pages means skipped; pages together with a reason
        // means stopped, and the pages gained before that stay in the document.
        if (pages == 0) {
            if (reason.isEmpty()) {
                reason = QStringLiteral("no page");
            }
            result.skipped.push_back({path, reason, 0});
            progress_.SetStepText(QString::fromUtf8(kSkippedStep).arg(path, reason));
        } else if (!reason.isEmpty()) {
            result.stopped.push_back({path, reason, pages});
            progress_.SetStepText(QString::fromUtf8(kStoppedStep).arg(path, reason));
        }
    }
    result.pictures_not_cut = pictures_not_cut_;
    result.output_path = SetExportExtension(input.export_name, settings_.export_format);
    // The client is still null when the list was empty, when the first file was cancelled, or when
    // no client could be made.
    result.pages = client_ != nullptr ? QelClientPageTotalGet(client_) : 0;
    QString message;
    platform::MessageIcon icon = platform::MessageIcon::kInformation;
    // Tested before the page count, so a path that is too long is what gets reported even when
    // nothing was recognized.
    if (!FitsOutputBuffer(result.output_path)) {
        message = QString::fromUtf8(kPathTooLong).arg(result.output_path);
        icon = platform::MessageIcon::kExclamation;
    } else if (result.pages == 0) {
        message = QString::fromUtf8(kNothingRecognized).arg(result.output_path);
        icon = platform::MessageIcon::kExclamation;
    } else {
        QelClientPictExportMethodSet(client_, kPictExportNone);
        result.export_run = true;
        result.export_status = Export(result.output_path);
        if (result.export_status == 0) {
            message = LoadText(IDS_OCR_COMPLETED);
        } else {
            message = QString::fromUtf8(kNotWritten)
                          .arg(result.output_path, StatusText(result.export_status));
            icon = platform::MessageIcon::kExclamation;
        }
    }
    // Reached whether or not an export ran. The client goes before QelTerm(), as it belongs to the
    // running engine.
    if (client_ != nullptr) {
        QelClientDestroy(client_);
        client_ = nullptr;
    }
    QelTerm();
    // The lists are added to whichever message was chosen above, so a successful export also names
    // the files that are missing from it or incomplete.
    if (!result.skipped.empty()) {
        message += QStringLiteral("\n\n") + QString::fromUtf8(kSkippedHeader);
        for (const SkippedFile& s : result.skipped) {
            message += QLatin1Char('\n') + QString::fromUtf8(kSkippedFile).arg(s.path, s.reason);
        }
    }
    if (!result.stopped.empty()) {
        message += QStringLiteral("\n\n") + QString::fromUtf8(kStoppedHeader);
        for (const SkippedFile& s : result.stopped) {
            message += QLatin1Char('\n') +
                       QString::fromUtf8(kStoppedFile).arg(s.path, s.reason).arg(s.pages);
        }
    }
    result.closing_message = message;
    prompter_.Show(message, icon);
    return result;
}

}  // namespace tarvik
