// Tarvik's string table and the texts of its messages and progress steps,
// exactly as the program shows them.
#pragma once

#include <QString>

#include "platform/base/string_table.h"

namespace tarvik {

enum StringId : unsigned {
    IDS_SHEET_CAPTION = 103,
    IDS_PROGRESS_CAPTION = 108,
    IDS_OCRING = 109,
    IDS_OCR_COMPLETED = 112,
    IDS_QEL_INIT_FAIL = 114,
};

const platform::StringTable& Strings();
QString LoadText(unsigned id);

// Messages of the wizard and the batch.
inline constexpr const char* kSelectFilesFirst = "Please select files first.";
inline constexpr const char* kConfirmCancel = "Are you sure you want to cancel?";
inline constexpr const char* kNoOcrDatabase = "Failed to find OCR database";
inline constexpr const char* kNoClient = "Cannot initialize OCR client.";
inline constexpr const char* kNoPage = "Cannot create OCR page.";
inline constexpr const char* kNoPageLock = "pQelPage == NULL";
inline constexpr const char* kBadLocateMethod = "Error setting Locate method";
inline constexpr const char* kBadRecognizeMethod = "Error setting Recognize method";
inline constexpr const char* kExportTitle = "Export OCR Result As";
// The document could not be written, with the engine's status in hex.
inline constexpr const char* kNotWritten = "The document %1 was not written (error %2).";
inline constexpr const char* kNothingRecognized =
    "No page was recognized, so the document %1 was not written.";
inline constexpr const char* kPathTooLong =
    "The file name %1 is too long (with its extension it must stay under 260 bytes).";
inline constexpr const char* kSkippedHeader = "These files gave no page:";
// One skipped file: its path and the reason.
inline constexpr const char* kSkippedFile = "%1: %2";
// Files that failed after some of their pages: those pages are in the
// document, the rest of the file is not.
inline constexpr const char* kStoppedHeader = "These files were not read to the end:";
inline constexpr const char* kStoppedFile = "%1: %2 (%3 of its pages are in the document)";

// Step texts of the progress window.
inline constexpr const char* kCountText = "Processing %1 of %2 files...";
inline constexpr const char* kReading = "Reading image...";
inline constexpr const char* kDeskewBegin = "Begin deskewing...";
inline constexpr const char* kDeskewing = "Deskewing image %1";
inline constexpr const char* kDeskewEnd = "End deskewing...";
inline constexpr const char* kLocateBegin = "Begin locating...";
inline constexpr const char* kLocating = "Locating image %1%2...";
inline constexpr const char* kLocateEnd = "End locating...";
inline constexpr const char* kRecognizeBegin = "Begin recognizing...";
inline constexpr const char* kRecognizing = "Recognizing %1%2...";
inline constexpr const char* kRecognizeEnd = "End Recognizing...";
inline constexpr const char* kSkippedStep = "Skipped %1: %2";
inline constexpr const char* kStoppedStep = "Stopped %1: %2";

// Captions of the five steps.
QString StepCaption(int step);

}  // namespace tarvik
