// How Shelvix asks the user: message boxes with its icons and buttons, and the
// file and folder choosers, all through the platform prompter (Qt dialogs for
// the user, a scripted prompter for the tests).
#pragma once

#include "platform/qt/prompter.h"

#include <QString>
#include <QStringList>

namespace shelvix {

using platform::Prompter;

enum class MsgIcon { None, Stop, Information, Question, Exclamation };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// Asks a message box; `defaultAnswer` names the default button.
MsgAnswer AskMessage(Prompter& prompter, const QString& caption, const QString& text, MsgIcon icon,
                     MsgButtons buttons, MsgAnswer defaultAnswer);
// Existing files chosen by the user (empty when cancelled).
QStringList ChooseFiles(Prompter& prompter, bool multiple);
// A folder chosen by the user (empty when cancelled).
QString ChooseFolder(Prompter& prompter, const QString& title);

}  // namespace shelvix
