/*
 * Runs real dialogs and operates them from inside. A dialog's exec() blocks the test, so each test
 * first queues a zero timer; it fires in the dialog's own event loop, notes how the dialog looks
 * and then clicks or accepts it, which lets the blocked call return.
 */
#include "platform/qt/qt_prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace platform {
namespace {

// Presses a button of the message box as soon as it is up, and notes how it
// looked.
struct BoxSpy {
    // Starting with NoIcon and NoButton makes a box that was never seen fail the comparisons.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString title;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Call it before the box is opened. The spy is captured by reference and must live until the box
// has closed.
void PressWhenShown(QMessageBox::StandardButton press, BoxSpy& spy) {
    QTimer::singleShot(0, [press, &spy] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible()) {
                spy.icon = box->icon();
                spy.text = box->text();
                spy.title = box->windowTitle();
                // Read before the click, while the box and its buttons are still in place.
                spy.default_button = box->standardButton(box->defaultButton());
                box->button(press)->click();
                return;
            }
        }
    });
}

TEST(QtPrompter, MessageBoxesShowTheTextIconAndButtonsAsked) {
    QtPrompter prompter;
    BoxSpy spy;
    PressWhenShown(QMessageBox::No, spy);
    // Index 1 of Yes, No, Cancel is No, and the empty caption must turn into the application's
    // name.
    MessageAnswer a = prompter.Show("Are you sure you want to remove selected files ?",
                                    MessageIcon::kQuestion, MessageButtons::kYesNoCancel, {}, 1);
    EXPECT_EQ(a, MessageAnswer::kNo);
    EXPECT_EQ(spy.icon, QMessageBox::Question);
    EXPECT_EQ(spy.text, "Are you sure you want to remove selected files ?");
    EXPECT_EQ(spy.title, QApplication::applicationName());
    EXPECT_EQ(spy.default_button, QMessageBox::No);

    PressWhenShown(QMessageBox::Ok, spy);
    EXPECT_EQ(
        prompter.Show("Error: Failed to delete.", MessageIcon::kStop, MessageButtons::kOk, "Print"),
        MessageAnswer::kOk);
    EXPECT_EQ(spy.icon, QMessageBox::Critical);
    EXPECT_EQ(spy.title, "Print");
}

// The save dialog opens on the preselected row; the answer names the row the
// user picked, whatever extension the typed name has.
TEST(QtPrompter, SaveFileAsAnswersTheChosenFilterRow) {
    QtPrompter prompter;
    QTemporaryDir dir;
    SaveAsRequest request;
    request.caption = "Export OCR Result As";
    request.initial = dir.path() + "/scan";
    request.filters = QStringList{"Word (*.doc)", "Plain Text (*.txt)", "WordPerfect (*.wpf)"};
    request.selected_filter = 1;
    QString preselected;
    QString title;
    // Captures by reference are fine here because SaveFileAs returns only after this has run and
    // the locals are still alive.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog != nullptr && dialog->isVisible()) {
                preselected = dialog->selectedNameFilter();
                title = dialog->windowTitle();
                dialog->selectNameFilter("WordPerfect (*.wpf)");
                // The name ends in .txt while the row chosen is WordPerfect: the answer must be
                // row 2, taken from the row and not from the extension.
                dialog->selectFile(dir.path() + "/out.txt");
                // accept() is protected in QFileDialog, so it is called by name as a slot.
                QMetaObject::invokeMethod(dialog, "accept");
                return;
            }
        }
    });
    auto answer = prompter.SaveFileAs(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(preselected, "Plain Text (*.txt)");
    EXPECT_EQ(title, "Export OCR Result As");
    EXPECT_EQ(answer->filter, 2);
    EXPECT_EQ(answer->path, dir.path() + "/out.txt");
}

}  // namespace
}  // namespace platform
