// The batch that runs after Finish: the engine is started for it, every page
// of every selected file is read, deskewed, located and recognized into one
// client, all pages are exported into the one output file, the engine is
// stopped and the user is told how it went. The progress window shows each
// step and is served between engine steps; Cancel is honoured between files.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "qel.h"
#include "tarvik_settings.h"

namespace platform {
class Prompter;
}
namespace thumb {
class CProgressDlg;
}

namespace tarvik {

struct BatchInput {
    QStringList paths;    // the step-1 array as it stood when step 1 was last left
    QString export_name;  // the step-4 file name
    TarvikSettings settings;
};

// A file that gave no page, or that failed after some of its pages, and why
// ("page N: " leads the reason when the failure came after page 1).
struct SkippedFile {
    QString path;
    QString reason;
    int pages = 0;  // pages of the file in the document
};

struct BatchResult {
    bool engine_started = false;
    bool cancelled = false;
    int files_done = 0;  // files begun
    int pages = 0;       // pages in the client at the export
    QString output_path;
    bool export_run = false;
    uint16_t export_status = 0;
    std::vector<SkippedFile> skipped;  // files that gave no page
    std::vector<SkippedFile> stopped;  // files that failed after some pages
    // Pages recognized whose picture regions could not all be cut out
    // (0xF035); they are in the document like every other page.
    int pictures_not_cut = 0;
    QString closing_message;
};

class CTarvikBatch {
  public:
    CTarvikBatch(platform::Prompter& prompter, thumb::CProgressDlg& progress);

    BatchResult RunBatch(const BatchInput& input);
    // All pages of one file into the client; the status that ended the file
    // (0xF032 after its last page). pages_out: pages the file added.
    uint16_t RecognizeFile(const QString& path, int* pages_out, QString* reason_out);

  private:
    bool StartEngine();
    uint16_t RunJob(QelPage page, const char* begin, const char* running, const char* end,
                    uint16_t (*step)(QelPage, QelClient, uint16_t*), bool percent_sign);
    uint16_t RecognizePage(QelPage page, QString* reason_out);
    uint16_t Export(const QString& output);

    platform::Prompter& prompter_;
    thumb::CProgressDlg& progress_;
    TarvikSettings settings_;
    QelClient client_ = nullptr;
    int pictures_not_cut_ = 0;
};

// The engine's status as the messages show it ("f00e").
QString StatusText(uint16_t status);

}  // namespace tarvik
