// The questions and choosers Shelvix puts to the user: message boxes with
// their icon and buttons, the file-open chooser and the folder browser. The
// real prompter shows Qt dialogs; tests answer through a scripted one.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace shelvix {

enum class MsgIcon { None, Stop, Information, Question, Exclamation };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    QString title;
    QString text;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual MsgAnswer Message(QWidget* owner, const MessageRequest& request) = 0;
    // Existing files chosen by the user (empty when cancelled).
    virtual QStringList OpenFiles(QWidget* owner, bool multiple) = 0;
    // A folder chosen by the user (empty when cancelled).
    virtual QString BrowseFolder(QWidget* owner, const QString& title) = 0;
};

// The interactive prompter (Qt's message boxes and file dialogs).
class WidgetPrompter : public Prompter {
  public:
    MsgAnswer Message(QWidget* owner, const MessageRequest& request) override;
    QStringList OpenFiles(QWidget* owner, bool multiple) override;
    QString BrowseFolder(QWidget* owner, const QString& title) override;
};

}  // namespace shelvix
