// The real prompter: Qt message boxes and standard dialogs, owned by the
// program's main window, and a modal progress dialog for file operations.
#pragma once

#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

#include "platform/qt/prompter.h"

namespace platform {

class QtPrompter : public Prompter {
  public:
    explicit QtPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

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
    void ProgressEnd() override;
    int RunDialog(QDialog& dialog) override;

  private:
    QPointer<QWidget> owner_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace platform
