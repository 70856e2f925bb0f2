// The wizard offscreen, driven through its buttons with the scripted
// prompter: first-start defaults, each step's buttons, the choices saved at
// exit (also after Cancel), Export As preselecting the stored format, files
// dropped while a later step shows, and screenshots of every page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include "platform/base/drop_files.h"
#include "platform/qt/instance_channel.h"
#include "tarvik_harness.h"
#include "wizard_pages.h"

namespace tarvik {
namespace {

using platform::SaveAsAnswer;
using testing::Click;
using testing::TarvikHarness;

// Opens the harness's settings file anew, so it shows what was written and not what the wizard
// holds in memory; the tests call it after Run has returned. QSettings cannot be copied, so the
// object is returned directly from the expression that creates it.
QSettings Saved(const TarvikHarness& h) {
    return QSettings(h.SettingsFile(), QSettings::IniFormat);
}

TEST(Wizard, FirstStartShowsTheDefaultsAndCancelStartsNothing) {
    TarvikHarness h;
    h.Run([&](CTarvik& sheet) {
        // Answers are queued in the order the wizard will ask: the message about the empty list,
        // the file choice, then Export As, where nullopt stands for Cancel.
        h.prompter().Answer(platform::MessageAnswer::kOk);
        h.prompter().AnswerFiles(QStringList{"/scans/b.tif", "/scans/a.tif"});
        h.prompter().AnswerSaveAs(std::nullopt);
        EXPECT_EQ(sheet.windowTitle(), "Scrivix\u00AE EZ - Step 1 of 5");
        EXPECT_EQ(sheet.wizardButtons(), kWizNext);
        EXPECT_FALSE(sheet.backButton()->isEnabled());
        // An empty list keeps the page.
        sheet.PressNext();
        EXPECT_EQ(sheet.activeIndex(), 0);
        EXPECT_EQ(h.MessageTexts(), QStringList{"Please select files first."});
        EXPECT_FALSE(sheet.source().removeButton()->isEnabled());
        EXPECT_FALSE(sheet.source().clearButton()->isEnabled());
        EXPECT_TRUE(Click(sheet.source().findChild<QPushButton*>("control1001")));
        // Chosen as b, a and listed as a, b, because the list sorts its items.
        EXPECT_EQ(sheet.source().listedPaths(), (QStringList{"/scans/a.tif", "/scans/b.tif"}));
        EXPECT_TRUE(sheet.source().clearButton()->isEnabled());
        EXPECT_TRUE(Click(sheet.nextButton()));
        EXPECT_EQ(sheet.windowTitle(), "Scrivix\u00AE EZ - Step 2 of 5");
        EXPECT_EQ(sheet.wizardButtons(), kWizBack | kWizNext);
        EXPECT_TRUE(sheet.locate().multiple()->isChecked());
        EXPECT_TRUE(Click(sheet.nextButton()));
        EXPECT_TRUE(sheet.recognize().letter()->isChecked());
        EXPECT_TRUE(sheet.recognize().degraded()->isChecked());
        EXPECT_TRUE(Click(sheet.nextButton()));
        // Step 4 opens "Export As" by itself; cancelled, Next stays off.
        EXPECT_EQ(sheet.windowTitle(), "Scrivix\u00AE EZ - Step 4 of 5");
        EXPECT_EQ(sheet.wizardButtons(), kWizBack);
        EXPECT_FALSE(sheet.nextButton()->isEnabled());
        Click(sheet.cancelButton());
        return sheet.result();
    });
    ASSERT_EQ(h.prompter().records().size(), 4u);
    const platform::PromptRecord& save = h.prompter().records()[3];
    EXPECT_EQ(save.kind, platform::PromptKind::kSaveFile);
    EXPECT_EQ(save.caption, "Export OCR Result As");
    // Derived from the first path in sorted order, /scans/a.tif, without its extension.
    EXPECT_EQ(save.text, "/scans/a");
    // A row in the filter list, not a format code: row 6 belongs to format 2, the value found in
    // the settings below.
    EXPECT_EQ(save.selected_filter, 6);
    EXPECT_EQ(save.filters.value(6), "Plain Text (*.TXT) (*.txt)");
    EXPECT_TRUE(h.prompter().unexpected().empty());
    EXPECT_EQ(h.prompter().pending(), 0u);
    // The engine was never started, no progress window came up.
    QelClient client = nullptr;
    EXPECT_EQ(QelClientCreate(&client), QelErrInit);
    QSettings saved = Saved(h);
    EXPECT_EQ(saved.value("OCRSetting/Locate").toInt(), 1);
    // 131 is 0x83: 3 for Letter plus 0x80 for Degraded on, the two defaults seen on step 3.
    EXPECT_EQ(saved.value("OCRSetting/Recognize").toInt(), 131);
    EXPECT_EQ(saved.value("OCRSetting/ExportFormat").toInt(), 2);
}

// Changes the choice on every page that has one and then cancels on step 4, so the values found
// afterwards can only have been saved on the cancel path.
TEST(Wizard, ChoicesAreSavedAtExitAlsoAfterCancel) {
    TarvikHarness h;
    h.Run([&](CTarvik& sheet) {
        h.prompter().AnswerFiles(QStringList{"/scans/p.tif"});
        // Row 12 of the filter list is format 11, the number expected in the file at the end.
        h.prompter().AnswerSaveAs(SaveAsAnswer{"/out/name.wpf", 12});
        Click(sheet.source().findChild<QPushButton*>("control1001"));
        Click(sheet.nextButton());
        // click() emits clicked as a real press does, which the page needs to store the choice;
        // setChecked would move the mark without running that handler.
        sheet.locate().single()->click();
        Click(sheet.nextButton());
        sheet.recognize().draft()->click();
        // Degraded is on by default, so one click turns it off, and the saved value carries 0x40
        // instead of 0x80.
        sheet.recognize().degraded()->click();
        Click(sheet.nextButton());
        EXPECT_EQ(sheet.exportPage().edit()->text(), "/out/name.wpf");
        EXPECT_EQ(sheet.wizardButtons(), kWizBack | kWizNext);
        Click(sheet.nextButton());
        EXPECT_EQ(sheet.windowTitle(), "Scrivix\u00AE EZ - Step 5 of 5");
        EXPECT_EQ(sheet.wizardButtons(), kWizBack | kWizFinish);
        EXPECT_TRUE(sheet.finishButton()->isVisible());
        EXPECT_FALSE(sheet.nextButton()->isVisible());
        // Back to step 4: the dialog does not open again.
        Click(sheet.backButton());
        EXPECT_EQ(sheet.activeIndex(), 3);
        Click(sheet.cancelButton());
        return sheet.result();
    });
    // Only one Export As answer was queued, so a second dialog on the way back to step 4 would
    // have been left without one.
    EXPECT_TRUE(h.prompter().unexpected().empty());
    QSettings saved = Saved(h);
    EXPECT_EQ(saved.value("OCRSetting/Locate").toInt(), 2);
    EXPECT_EQ(saved.value("OCRSetting/Recognize").toInt(), 4 | 0x40);
    EXPECT_EQ(saved.value("OCRSetting/ExportFormat").toInt(), 11);
}

TEST(Wizard, StoredSettingsPreselectTheChoices) {
    // Each case holds the stored values, then what the pages must show for them. The quality
    // values include ones the wizard does not write itself: 0x87 has the Draft bit but shows as
    // Letter because its low bits are set, and 0x80 has no quality bits and shows as Letter too.
    const struct {
        int recognize;
        int format;
        bool draft;
        bool degraded;
        // The filter row that must be preselected for the stored format; the two numberings
        // differ, as with format 13 in row 4.
        int row;
    } cases[] = {
        {0x84, 13, true, true, 4},  {0x44, 8, true, false, 0},  {0x43, 11, false, false, 12},
        {0x83, 12, false, true, 3}, {0x87, 15, false, true, 2}, {0x80, 2, false, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recognize);
        TarvikHarness h;
        {
            // The inner scope destroys this object before the wizard starts, which writes the
            // values to the file for the wizard to read.
            QSettings s(h.SettingsFile(), QSettings::IniFormat);
            s.setValue("OCRSetting/Recognize", c.recognize);
            s.setValue("OCRSetting/ExportFormat", c.format);
            s.setValue("OCRSetting/Locate", 2);
        }
        h.Run([&](CTarvik& sheet) {
            h.prompter().AnswerFiles(QStringList{"/scans/p.tif"});
            h.prompter().AnswerSaveAs(std::nullopt);
            // Checked while step 1 still shows: the pages take their choices from the settings
            // when they are built, not when they become active.
            EXPECT_TRUE(sheet.locate().single()->isChecked());
            EXPECT_EQ(sheet.recognize().draft()->isChecked(), c.draft);
            EXPECT_EQ(sheet.recognize().degraded()->isChecked(), c.degraded);
            Click(sheet.source().findChild<QPushButton*>("control1001"));
            Click(sheet.nextButton());
            Click(sheet.nextButton());
            Click(sheet.nextButton());
            Click(sheet.cancelButton());
            return sheet.result();
        });
        ASSERT_EQ(h.prompter().records().size(), 3u);
        EXPECT_EQ(h.prompter().records()[2].selected_filter, c.row);
        // Leaving steps 2 and 3 stores their choice in its own form.
        QSettings saved = Saved(h);
        // The value is rebuilt from the buttons, so 0x87 and 0x80 both come back as 0x83, while
        // 0x84, 0x44, 0x43 and 0x83 stay as they were.
        EXPECT_EQ(saved.value("OCRSetting/Recognize").toInt(),
                  (c.draft ? 4 : 3) | (c.degraded ? 0x80 : 0x40));
        // Export As was cancelled, so the stored format has to survive unchanged.
        EXPECT_EQ(saved.value("OCRSetting/ExportFormat").toInt(), c.format);
    }
}

TEST(Wizard, ListButtonsAndALongNameRefused) {
    TarvikHarness h;
    const QString too_long = "/out/" + QString(251, 'n');  // 256 bytes, 260 with ".txt"
    h.Run([&](CTarvik& sheet) {
        // Out of order and with one path twice: the list must sort them and keep both copies.
        h.prompter().AnswerFiles(QStringList{"/s/c.tif", "/s/a.tif", "/s/b.tif", "/s/a.tif"});
        h.prompter().AnswerSaveAs(SaveAsAnswer{too_long, 6});
        h.prompter().Answer(platform::MessageAnswer::kOk);
        h.prompter().AnswerSaveAs(SaveAsAnswer{"/out/report", 6});
        CTarvikPageSetSource& source = sheet.source();
        Click(source.findChild<QPushButton*>("control1001"));
        EXPECT_EQ(source.listedPaths(),
                  (QStringList{"/s/a.tif", "/s/a.tif", "/s/b.tif", "/s/c.tif"}));
        // Rows 0 and 3 are the first a.tif and c.tif. Taking them out must leave the second a.tif
        // and b.tif, which works only if removing one row does not shift the other.
        source.list()->item(0)->setSelected(true);
        source.list()->item(3)->setSelected(true);
        EXPECT_TRUE(source.removeButton()->isEnabled());
        Click(source.removeButton());
        EXPECT_EQ(source.listedPaths(), (QStringList{"/s/a.tif", "/s/b.tif"}));
        EXPECT_TRUE(source.list()->selectedItems().isEmpty());
        EXPECT_FALSE(source.removeButton()->isEnabled());
        Click(sheet.nextButton());
        EXPECT_EQ(source.paths(), (QStringList{"/s/a.tif", "/s/b.tif"}));
        Click(sheet.nextButton());
        Click(sheet.nextButton());
        // The first name is refused with a message; the second is taken.
        EXPECT_EQ(sheet.exportPage().edit()->text(), "");
        // The automatic dialog has had its one turn, so the second name has to be asked for with
        // the button.
        Click(sheet.exportPage().exportAsButton());
        EXPECT_EQ(sheet.exportPage().edit()->text(), "/out/report");
        // Three steps back lead from step 4 to step 1, where Clear All can be pressed.
        Click(sheet.backButton());
        Click(sheet.backButton());
        Click(sheet.backButton());
        Click(source.clearButton());
        EXPECT_EQ(source.list()->count(), 0);
        Click(sheet.cancelButton());
        return sheet.result();
    });
    // Only the refused name may cause a message; /out/report must pass without one.
    ASSERT_EQ(h.MessageTexts().size(), 1);
    EXPECT_TRUE(h.MessageTexts()[0].startsWith("The file name /out/nnn"));
    EXPECT_TRUE(h.prompter().unexpected().empty());
}

// Paths handed over while step 3 shows join the list at once, and the batch's
// array only when step 1 is left with Next again.
TEST(Wizard, FilesHandedOverLaterJoinAfterStepOneIsLeftAgain) {
    TarvikHarness h;
    h.Run([&](CTarvik& sheet) {
        h.prompter().AnswerFiles(QStringList{"/s/a.tif"});
        h.prompter().AnswerSaveAs(SaveAsAnswer{"/out/x", 3});
        Click(sheet.source().findChild<QPushButton*>("control1001"));
        Click(sheet.nextButton());
        Click(sheet.nextButton());
        EXPECT_EQ(sheet.activeIndex(), 2);
        auto block = platform::EncodeDropFiles({"/s/c.tif", "/s/b.tif"});
        sheet.PostDropBlock(QByteArray(reinterpret_cast<const char*>(block->data()),
                                       static_cast<qsizetype>(block->size())));
        // A damaged block adds nothing.
        sheet.PostDropBlock(QByteArray("\x14\0\0\0garbage", 11));
        // A real drop of text/uri-list on the sheet.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/s/d.tif")});
        sheet.DropMimeData(data);
        EXPECT_EQ(sheet.source().list()->count(), 1);  // posted, not yet taken
        // Handed-over paths are taken from the event queue, so the list grows only once the events
        // are processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.source().listedPaths(),
                  (QStringList{"/s/a.tif", "/s/b.tif", "/s/c.tif", "/s/d.tif"}));
        // The list has four entries now, but the copy made by step 1's Next still has one.
        EXPECT_EQ(sheet.source().paths(), QStringList{"/s/a.tif"});
        // From step 3 to step 4, which opens Export As and uses the queued answer; the name it
        // sets is what lets the next click reach step 5.
        Click(sheet.nextButton());
        Click(sheet.nextButton());
        // Next on later pages must not refresh the copy; only step 1 does that.
        EXPECT_EQ(sheet.source().paths(), QStringList{"/s/a.tif"});
        // Four steps back lead from step 5, index 4, to step 1, index 0.
        for (int i = 0; i < 4; ++i) {
            Click(sheet.backButton());
        }
        EXPECT_EQ(sheet.activeIndex(), 0);
        Click(sheet.nextButton());
        EXPECT_EQ(sheet.source().paths(),
                  (QStringList{"/s/a.tif", "/s/b.tif", "/s/c.tif", "/s/d.tif"}));
        Click(sheet.cancelButton());
        return sheet.result();
    });
}

// The open wizard holds the hand-off channel and gives it up when it closes;
// a wizard started while another holds it runs without it.
TEST(Wizard, HandOffChannelLivesWithTheWizard) {
    TarvikHarness h;
    // Switched on for this test, before the wizard is run.
    h.app().SetListenForHandOff(true);
    using Claim = platform::InstanceServer::Claim;
    h.Run([&](CTarvik& sheet) {
        platform::InstanceServer other("#32770");
        // A second server on the same name must find it taken while the wizard is open.
        EXPECT_EQ(other.Start(), Claim::kAlreadyRunning);
        Click(sheet.cancelButton());
        return sheet.result();
    });
    platform::InstanceServer holder("#32770");
    // Claiming the name now succeeds, which shows that the closed wizard gave it up. The holder
    // lives until the end of the test, so the next wizard starts with the name taken.
    ASSERT_EQ(holder.Start(), Claim::kClaimed);
    bool ran = false;
    h.Run([&](CTarvik& sheet) {
        // Set inside the callback, so the check at the end proves that the second wizard really
        // opened and did not give up at the taken name.
        ran = true;
        Click(sheet.cancelButton());
        return sheet.result();
    });
    EXPECT_TRUE(ran);
}

TEST(Wizard, ScreenshotsOfEveryPage) {
    TarvikHarness h;
    h.Run([&](CTarvik& sheet) {
        h.prompter().AnswerFiles(QStringList{"/scans/letter.tif", "/scans/fax.tif"});
        // Without a name step 4 would keep Next disabled, and step 5 could not be reached for its
        // picture.
        h.prompter().AnswerSaveAs(SaveAsAnswer{"/out/letters.txt", 6});
        Click(sheet.source().findChild<QPushButton*>("control1001"));
        testing::SaveScreenshot(sheet, "step1");
        Click(sheet.nextButton());
        testing::SaveScreenshot(sheet, "step2-multiple");
        // Render draws the frame into an image without a screen, so the drawings for two choices
        // can be compared directly.
        const QImage multiple = sheet.locate().picture()->Render();
        sheet.locate().single()->click();
        testing::SaveScreenshot(sheet, "step2-single");
        EXPECT_NE(sheet.locate().picture()->Render(), multiple);
        Click(sheet.nextButton());
        testing::SaveScreenshot(sheet, "step3-letter-degraded");
        const QImage degraded = sheet.recognize().picture()->Render();
        // Step 3 starts with Letter and Degraded on, so this click leaves the plain Letter
        // picture, which must differ from the combined one.
        sheet.recognize().degraded()->click();
        testing::SaveScreenshot(sheet, "step3-letter");
        const QImage clean = sheet.recognize().picture()->Render();
        EXPECT_NE(clean, degraded);
        sheet.recognize().draft()->click();
        testing::SaveScreenshot(sheet, "step3-draft");
        // Degraded goes back on, now over Draft, which completes the four combinations of step 3.
        sheet.recognize().degraded()->click();
        testing::SaveScreenshot(sheet, "step3-draft-degraded");
        Click(sheet.nextButton());
        testing::SaveScreenshot(sheet, "step4");
        Click(sheet.nextButton());
        testing::SaveScreenshot(sheet, "step5");
        Click(sheet.cancelButton());
        return sheet.result();
    });
}

}  // namespace
}  // namespace tarvik
