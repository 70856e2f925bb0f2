/*
 * Turns the program's own icon, button and answer values into a platform request, hands it to the
 * prompter and maps the reply back. AskMessage relies on the two helpers for the icon and the
 * default button. The choosers flatten an optional result into a plain value, so callers test for
 * empty instead of for a missing result.
 */
#include "shelvix_prompter.h"

namespace shelvix {
namespace {

platform::MessageIcon IconOf(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Stop:
            return platform::MessageIcon::kStop;
        case MsgIcon::Information:
            return platform::MessageIcon::kInformation;
        case MsgIcon::Question:
            return platform::MessageIcon::kQuestion;
        case MsgIcon::Exclamation:
            return platform::MessageIcon::kExclamation;
        case MsgIcon::None:
            break;
    }
    return platform::MessageIcon::kNone;
}

// Index of the default button among the buttons shown.
int DefaultIndex(MsgButtons buttons, MsgAnswer answer) {
    if (buttons == MsgButtons::Ok) {
        return 0;
    }
    // An answer the box does not offer falls back to the first button. With YesNoCancel, Cancel
    // gives 2, but with YesNo it gives 0.
    switch (answer) {
        case MsgAnswer::No:
            return 1;
        case MsgAnswer::Cancel:
            return buttons == MsgButtons::YesNoCancel ? 2 : 0;
        default:
            return 0;
    }
}

}  // namespace

MsgAnswer AskMessage(Prompter& prompter, const QString& caption, const QString& text, MsgIcon icon,
                     MsgButtons buttons, MsgAnswer defaultAnswer) {
    platform::MessageRequest r;
    r.caption = caption;
    r.text = text;
    r.icon = IconOf(icon);
    r.buttons = buttons == MsgButtons::Ok      ? platform::MessageButtons::kOk
                : buttons == MsgButtons::YesNo ? platform::MessageButtons::kYesNo
                                               : platform::MessageButtons::kYesNoCancel;
    r.default_button = DefaultIndex(buttons, defaultAnswer);
    switch (prompter.Message(r)) {
        case platform::MessageAnswer::kOk:
            return MsgAnswer::Ok;
        case platform::MessageAnswer::kYes:
            return MsgAnswer::Yes;
        case platform::MessageAnswer::kNo:
            return MsgAnswer::No;
        // Every other reply becomes Cancel, even for an Ok or YesNo box, so callers should treat
        // Cancel as a possible result of each.
        default:
            return MsgAnswer::Cancel;
    }
}

QStringList ChooseFiles(Prompter& prompter, bool multiple) {
    platform::FileRequest r;
    r.multiple = multiple;
    return prompter.OpenFiles(r).value_or(QStringList());
}

QString ChooseFolder(Prompter& prompter, const QString& title) {
    return prompter.ChooseFolder(title, QString()).value_or(QString());
}

}  // namespace shelvix
