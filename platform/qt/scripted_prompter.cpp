/*
 * Answers each question from a queue that the test fills beforehand, without waiting for a user.
 * Each question method copies the request into a record and hands it to Take, which alone pops the
 * queue and appends to the records. The method then turns a missing answer into its own refusal:
 * Cancel, no value or Rejected. Progress calls bypass the queue and work from a step counter and a
 * preset cancel step.
 */
#include "platform/qt/scripted_prompter.h"

#include <QDialog>

namespace platform {

// The type held by the front entry decides whether it fits, so one text answer serves SaveFile and
// ChooseFolder alike. An entry that doesn't fit stays at the front and holds back those behind it
// until a question of its type comes.
template <typename T>
std::optional<T> ScriptedPrompter::Take(PromptRecord record) {
    std::optional<T> answer;
    if (!queue_.empty() && std::holds_alternative<T>(queue_.front())) {
        answer = std::get<T>(std::move(queue_.front()));
        queue_.pop_front();
    } else {
        record.unexpected = true;
    }
    // The record is stored before the answer is acted on, so questions asked by a dialog script
    // are recorded after the dialog itself.
    records_.push_back(std::move(record));
    return answer;
}

std::vector<PromptRecord> ScriptedPrompter::unexpected() const {
    std::vector<PromptRecord> out;
    for (const PromptRecord& r : records_) {
        if (r.unexpected) {
            out.push_back(r);
        }
    }
    return out;
}

MessageAnswer ScriptedPrompter::Message(const MessageRequest& request) {
    PromptRecord r;
    r.kind = PromptKind::kMessage;
    r.caption = request.caption;
    r.text = request.text;
    r.buttons = request.buttons;
    r.icon = request.icon;
    r.default_button = request.default_button;
    return Take<MessageAnswer>(std::move(r)).value_or(MessageAnswer::kCancel);
}

std::optional<QStringList> ScriptedPrompter::OpenFiles(const FileRequest& request) {
    PromptRecord r;
    r.kind = PromptKind::kOpenFiles;
    r.caption = request.caption;
    r.text = request.filter;
    auto a = Take<FilesAnswer>(std::move(r));
    // A queued Cancel and a missing answer both come back as no value; only the record's
    // unexpected flag tells them apart.
    return a ? a->files : std::nullopt;
}

std::optional<QString> ScriptedPrompter::SaveFile(const FileRequest& request) {
    PromptRecord r;
    r.kind = PromptKind::kSaveFile;
    r.caption = request.caption;
    r.text = request.filter;
    auto a = Take<TextAnswer>(std::move(r));
    return a ? a->text : std::nullopt;
}

std::optional<SaveAsAnswer> ScriptedPrompter::SaveFileAs(const SaveAsRequest& request) {
    PromptRecord r;
    r.kind = PromptKind::kSaveFile;
    r.caption = request.caption;
    // Here the text is the initial path, while SaveFile, which records the same kind, puts its
    // filter there.
    r.text = request.initial;
    r.filters = request.filters;
    r.selected_filter = request.selected_filter;
    auto a = Take<SaveAsEntry>(std::move(r));
    return a ? a->answer : std::nullopt;
}

std::optional<QString> ScriptedPrompter::ChooseFolder(const QString& caption,
                                                      const QString& start) {
    PromptRecord r;
    r.kind = PromptKind::kFolder;
    r.caption = caption;
    r.text = start;
    auto a = Take<TextAnswer>(std::move(r));
    return a ? a->text : std::nullopt;
}

std::optional<uint32_t> ScriptedPrompter::ChooseColour(uint32_t initial) {
    PromptRecord r;
    r.kind = PromptKind::kColour;
    // Bare hexadecimal without prefix or padding: 0x12 is recorded as "12".
    r.text = QString::number(initial, 16);
    auto a = Take<ColourAnswer>(std::move(r));
    return a ? a->colour : std::nullopt;
}

std::optional<FontChoice> ScriptedPrompter::ChooseFont(const FontChoice& initial) {
    PromptRecord r;
    r.kind = PromptKind::kFont;
    r.text = initial.face;
    auto a = Take<FontAnswer>(std::move(r));
    return a ? a->font : std::nullopt;
}

ReplaceAnswer ScriptedPrompter::AskReplace(const ReplaceRequest& request) {
    PromptRecord r;
    r.kind = PromptKind::kReplace;
    r.caption = request.source;
    r.text = request.target;
    return Take<ReplaceAnswer>(std::move(r)).value_or(ReplaceAnswer::kCancel);
}

void ScriptedPrompter::ProgressBegin(const QString& title) {
    progress_titles_ << title;
    // Only the count restarts; the cancel step and the item list carry over to the next progress.
    steps_ = 0;
}

bool ScriptedPrompter::ProgressStep(const QString& item) {
    progress_items_ << item;
    ++steps_;
    // With a cancel step of 2, step 1 gives 1 < 2 and goes on; step 2 gives 2 < 2 and stops.
    return cancel_at_step_ == 0 || steps_ < cancel_at_step_;
}

int ScriptedPrompter::RunDialog(QDialog& dialog) {
    PromptRecord r;
    r.kind = PromptKind::kDialog;
    r.caption = dialog.windowTitle();
    r.text = dialog.objectName();
    auto script = Take<DialogScript>(std::move(r));
    if (!script) {
        return QDialog::Rejected;
    }
    // The dialog is shown (not run modally) so that its widgets exist and
    // react as they would for a user; the script decides the result.
    dialog.show();
    // The script's own return value is the result, whatever the dialog's result() holds.
    int result = (*script)(dialog);
    dialog.hide();
    return result;
}

}  // namespace platform
