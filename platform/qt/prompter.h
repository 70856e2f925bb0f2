// The one place where a program asks the user something: message boxes, file,
// folder, colour and font choices, replace-file conflicts, progress of long
// file operations, and the program's own modal dialogs. The real prompter
// (QtPrompter) shows Qt dialogs; the scripted one (ScriptedPrompter) answers
// tests from a queue and records what was asked.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QDialog;

namespace platform {

enum class MessageIcon { kNone, kStop, kQuestion, kExclamation, kInformation };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore };
enum class MessageAnswer { kOk, kCancel, kYes, kNo, kRetry, kAbort, kIgnore };

struct MessageRequest {
    QString caption;  // empty: the application's name
    QString text;
    MessageButtons buttons = MessageButtons::kOk;
    MessageIcon icon = MessageIcon::kNone;
    int default_button = 0;  // 0-based index among the buttons
};

struct FileRequest {
    QString caption;
    QString folder;  // where the dialog starts
    QString filter;  // Qt filter text ("Images (*.tif *.bmp)"); empty: all files
    bool multiple = false;
};

// A font as the programs keep it: face, height in logical units (negative:
// character height), weight 100-900, effects, and a colour reference (red in
// the low byte, then green, then blue).
struct FontChoice {
    QString face;
    int height = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    uint32_t colour = 0;
};

// A save dialog over a list of filter rows, one of them preselected; the
// answer names the row the user had chosen when the dialog closed (a
// program may take the file's format from the row, not from the name typed).
struct SaveAsRequest {
    QString caption;
    QString initial;      // initial path or name; empty: the dialog's own folder
    QStringList filters;  // rows, each "Description (*.ext)"
    int selected_filter = 0;
};
struct SaveAsAnswer {
    QString path;
    int filter = 0;  // 0-based row of filters
};

struct ReplaceRequest {
    QString source;
    QString target;  // the existing item that would be replaced
};
enum class ReplaceAnswer { kReplace, kReplaceAll, kSkip, kCancel };

class Prompter {
  public:
    virtual ~Prompter() = default;

    virtual MessageAnswer Message(const MessageRequest& request) = 0;
    // Chosen files (several when multiple), or nothing when cancelled.
    virtual std::optional<QStringList> OpenFiles(const FileRequest& request) = 0;
    virtual std::optional<QString> SaveFile(const FileRequest& request) = 0;
    // By default SaveFile over the filters, answering the preselected row.
    virtual std::optional<SaveAsAnswer> SaveFileAs(const SaveAsRequest& request);
    virtual std::optional<QString> ChooseFolder(const QString& caption, const QString& start) = 0;
    virtual std::optional<uint32_t> ChooseColour(uint32_t initial) = 0;
    virtual std::optional<FontChoice> ChooseFont(const FontChoice& initial) = 0;
    virtual ReplaceAnswer AskReplace(const ReplaceRequest& request) = 0;

    // Progress of a long operation; ProgressStep answers false once the user
    // has cancelled.
    virtual void ProgressBegin(const QString& title) = 0;
    virtual bool ProgressStep(const QString& item) = 0;
    virtual void ProgressEnd() = 0;

    // Runs one of the program's modal dialogs and answers its result code.
    virtual int RunDialog(QDialog& dialog) = 0;

    // Shorthand for the common message forms.
    MessageAnswer Show(const QString& text, MessageIcon icon,
                       MessageButtons buttons = MessageButtons::kOk, const QString& caption = {},
                       int default_button = 0);
};

// Colour references and Qt colours: 0x00BBGGRR <-> QColor.
uint32_t ColourRefFromRgb(int red, int green, int blue);
int ColourRefRed(uint32_t colour);
int ColourRefGreen(uint32_t colour);
int ColourRefBlue(uint32_t colour);

}  // namespace platform
