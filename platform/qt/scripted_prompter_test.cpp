/*
 * Checks the scripted prompter from the caller's side: answers are queued, questions asked, and
 * then both the replies and the records compared. Several tests turn on the difference between a
 * queued Cancel, which is a fitting answer, and a question that finds none. The dialog test drives
 * real widgets, and the last test checks the byte order of colour values.
 */
#include "platform/qt/scripted_prompter.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace platform {
namespace {

TEST(ScriptedPrompter, AnswersInOrderAndRecordsWhatWasAsked) {
    ScriptedPrompter p;
    p.Answer(MessageAnswer::kYes);
    p.AnswerFiles(QStringList{"/a", "/b c"});
    // An empty text answer is a scripted Cancel: ChooseFolder returns nothing, yet the question
    // isn't flagged.
    p.AnswerText(std::nullopt);
    p.AnswerReplace(ReplaceAnswer::kSkip);
    EXPECT_EQ(p.Show("Are you sure?", MessageIcon::kQuestion, MessageButtons::kYesNoCancel, {}, 1),
              MessageAnswer::kYes);
    EXPECT_EQ(p.OpenFiles({"Open", "/", {}, true}), (QStringList{"/a", "/b c"}));
    EXPECT_FALSE(p.ChooseFolder("Please select a folder...", "/").has_value());
    EXPECT_EQ(p.AskReplace({"/src/x", "/dst/x"}), ReplaceAnswer::kSkip);
    // Together with the empty unexpected list below, this shows that each queued answer met a
    // question of its own kind.
    EXPECT_EQ(p.pending(), 0u);
    ASSERT_EQ(p.records().size(), 4u);
    const PromptRecord& m = p.records()[0];
    EXPECT_EQ(m.kind, PromptKind::kMessage);
    EXPECT_EQ(m.text, "Are you sure?");
    EXPECT_EQ(m.icon, MessageIcon::kQuestion);
    EXPECT_EQ(m.buttons, MessageButtons::kYesNoCancel);
    EXPECT_EQ(m.default_button, 1);
    EXPECT_EQ(p.records()[2].caption, "Please select a folder...");
    EXPECT_TRUE(p.unexpected().empty());
}

TEST(ScriptedPrompter, SaveFileAsRecordsTheRowsAndAnswersTheRow) {
    ScriptedPrompter p;
    p.AnswerSaveAs(SaveAsAnswer{"/out/report", 12});
    p.AnswerSaveAs(std::nullopt);
    SaveAsRequest request{"Export OCR Result As", "/in/scan", {"A (*.a)", "B (*.b)"}, 1};
    auto a = p.SaveFileAs(request);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, "/out/report");
    // The chosen row is handed back as queued and not checked against the request, which offers
    // only two rows.
    EXPECT_EQ(a->filter, 12);
    EXPECT_FALSE(p.SaveFileAs(request));
    ASSERT_EQ(p.records().size(), 2u);
    EXPECT_EQ(p.records()[0].kind, PromptKind::kSaveFile);
    EXPECT_EQ(p.records()[0].caption, "Export OCR Result As");
    EXPECT_EQ(p.records()[0].text, "/in/scan");
    EXPECT_EQ(p.records()[0].filters, (QStringList{"A (*.a)", "B (*.b)"}));
    EXPECT_EQ(p.records()[0].selected_filter, 1);
    // A save-as question meets a plain text answer: unexpected, Cancel.
    p.AnswerText(QString("/x"));
    EXPECT_FALSE(p.SaveFileAs(request));
    // The count is 1 because the scripted Cancel taken by the second question was a fitting
    // answer.
    EXPECT_EQ(p.unexpected().size(), 1u);
}

TEST(ScriptedPrompter, QuestionsWithoutAFittingAnswerAreFlagged) {
    ScriptedPrompter p;
    p.AnswerFiles(QStringList{"/x"});
    // The front entry holds files, so the message gets Cancel and the entry isn't used up.
    EXPECT_EQ(p.Show("Error: Failed to delete.", MessageIcon::kStop), MessageAnswer::kCancel);
    EXPECT_EQ(p.pending(), 1u);  // the files answer is still waiting
    ASSERT_EQ(p.unexpected().size(), 1u);
    EXPECT_EQ(p.unexpected()[0].text, "Error: Failed to delete.");
}

TEST(ScriptedPrompter, DialogScriptsDriveRealWidgets) {
    QDialog dialog;
    dialog.setWindowTitle("Create New Folder");
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("name");
    auto* ok = new QPushButton("&Create", &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(ok);
    QString taken;
    // The text is copied at the click, and accept() sets the result code that the script reads
    // back through d.result().
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        taken = edit->text();
        dialog.accept();
    });
    ScriptedPrompter p;
    p.AnswerDialog([](QDialog& d) {
        // The simulated input needs visible widgets, which RunDialog provides by showing the
        // dialog before it calls the script.
        QTest::keyClicks(d.findChild<QLineEdit*>("name"), "New Folder");
        QTest::mouseClick(d.findChild<QPushButton*>(), Qt::LeftButton);
        return d.result();
    });
    EXPECT_EQ(p.RunDialog(dialog), QDialog::Accepted);
    EXPECT_EQ(taken, "New Folder");
    EXPECT_EQ(p.records()[0].caption, "Create New Folder");
    // The first run used up the script, so this one returns Rejected without showing the dialog,
    // whose earlier result was Accepted.
    EXPECT_EQ(p.RunDialog(dialog), QDialog::Rejected);  // nothing queued
}

TEST(ScriptedPrompter, ProgressCanBeCancelled) {
    ScriptedPrompter p;
    p.CancelProgressAtStep(2);
    p.ProgressBegin("Scrivix Manager is copying files ...");
    EXPECT_TRUE(p.ProgressStep("/a"));
    EXPECT_FALSE(p.ProgressStep("/b"));
    EXPECT_EQ(p.progress_titles(), QStringList{"Scrivix Manager is copying files ..."});
}

TEST(ColourRef, RedIsTheLowByte) {
    uint32_t c = ColourRefFromRgb(0x12, 0x34, 0x56);
    // Red 0x12 stays in the low byte, green 0x34 moves up 8 bits and blue 0x56 up 16, giving
    // 0x563412.
    EXPECT_EQ(c, 0x563412u);
    EXPECT_EQ(ColourRefRed(c), 0x12);
    EXPECT_EQ(ColourRefGreen(c), 0x34);
    EXPECT_EQ(ColourRefBlue(c), 0x56);
}

}  // namespace
}  // namespace platform
