// The prompter of the tests: every question takes the next queued answer and
// is recorded with its caption, text, buttons and icon. A question whose
// queued answer is of another kind, or that finds the queue empty, is
// recorded as unexpected and answered with Cancel (or nothing).
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "platform/qt/prompter.h"

namespace platform {

enum class PromptKind {
    kMessage,
    kOpenFiles,
    kSaveFile,
    kFolder,
    kColour,
    kFont,
    kReplace,
    kDialog,
};

struct PromptRecord {
    PromptKind kind = PromptKind::kMessage;
    QString caption;  // message caption, file dialog caption, dialog window title
    QString text;     // message text; replace: the target; dialog: its object name
    MessageButtons buttons = MessageButtons::kOk;
    MessageIcon icon = MessageIcon::kNone;
    int default_button = 0;
    QStringList filters;       // SaveFileAs: the filter rows
    int selected_filter = -1;  // SaveFileAs: the preselected row
    bool unexpected = false;   // no fitting answer was queued
};

// A scripted dialog: fills in the dialog's fields (found by object name),
// presses its buttons or calls done(); answers the dialog's result code.
using DialogScript = std::function<int(QDialog&)>;

class ScriptedPrompter : public Prompter {
  public:
    // Queue answers, in the order the questions will come.
    void Answer(MessageAnswer a) { queue_.emplace_back(a); }
    void AnswerFiles(std::optional<QStringList> files) { queue_.emplace_back(FilesAnswer{files}); }
    void AnswerText(std::optional<QString> text) { queue_.emplace_back(TextAnswer{text}); }
    // SaveFileAs: the path and the filter row chosen (nothing: Cancel).
    void AnswerSaveAs(std::optional<SaveAsAnswer> a) { queue_.emplace_back(SaveAsEntry{a}); }
    void AnswerColour(std::optional<uint32_t> c) { queue_.emplace_back(ColourAnswer{c}); }
    void AnswerFont(std::optional<FontChoice> f) { queue_.emplace_back(FontAnswer{f}); }
    void AnswerReplace(ReplaceAnswer a) { queue_.emplace_back(a); }
    void AnswerDialog(DialogScript script) { queue_.emplace_back(std::move(script)); }
    // ProgressStep answers false from the n-th step on (1-based); 0: never.
    void CancelProgressAtStep(int n) { cancel_at_step_ = n; }

    const std::vector<PromptRecord>& records() const { return records_; }
    size_t pending() const { return queue_.size(); }
    // Records of questions that found no fitting answer.
    std::vector<PromptRecord> unexpected() const;
    const QStringList& progress_titles() const { return progress_titles_; }
    const QStringList& progress_items() const { return progress_items_; }
    void ClearRecords() { records_.clear(); }

    MessageAnswer Message(const MessageRequest& request) override;
    std::optional<QStringList> OpenFiles(const FileRequest& request) override;
    std::optional<QString> SaveFile(const FileRequest& request) override;
    std::optional<SaveAsAnswer> SaveFileAs(const SaveAsRequest& request) override;
    std::optional<QString> ChooseFolder(const QString& caption, const QString& start) override;
    std::optional<uint32_t> ChooseColour(uint32_t initial) override;
    std::optional<FontChoice> ChooseFont(const FontChoice& initial) override;
    ReplaceAnswer AskReplace(const ReplaceRequest& request) override;
    void ProgressBegin(const QString& title) override;
    bool ProgressStep(const QString& item) override;
    void ProgressEnd() override {}
    int RunDialog(QDialog& dialog) override;

  private:
    struct FilesAnswer {
        std::optional<QStringList> files;
    };
    struct TextAnswer {
        std::optional<QString> text;
    };
    struct SaveAsEntry {
        std::optional<SaveAsAnswer> answer;
    };
    struct ColourAnswer {
        std::optional<uint32_t> colour;
    };
    struct FontAnswer {
        std::optional<FontChoice> font;
    };
    using Entry = std::variant<MessageAnswer, FilesAnswer, TextAnswer, SaveAsEntry, ColourAnswer,
                               FontAnswer, ReplaceAnswer, DialogScript>;

    // Pops the front answer when it holds a T; records the question either way.
    template <typename T>
    std::optional<T> Take(PromptRecord record);

    std::deque<Entry> queue_;
    std::vector<PromptRecord> records_;
    QStringList progress_titles_;
    QStringList progress_items_;
    int cancel_at_step_ = 0;
    int steps_ = 0;
};

}  // namespace platform
