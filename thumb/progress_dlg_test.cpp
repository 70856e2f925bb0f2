// The progress window: cancel requests, Enter and Escape, the owner disabled
// while it exists, texts shown at the next pump.
#include "progress_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace thumb {
namespace {

// Covers each way of asking for a cancel and checks that none of them hides the window.
TEST(ProgressDlg, CancelIsOneRequestUntilChecked) {
    CProgressDlg dlg(CProgressDlg::Layout::kBatch, "Scrivix\u00AE EZ");
    ASSERT_TRUE(dlg.Create(nullptr));
    QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
    // Both clicks set the same flag, so the first check answers true and clears it, and the second
    // finds nothing.
    QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg.CheckCancel());
    EXPECT_FALSE(dlg.CheckCancel());
    // Escape is Cancel; Enter does nothing and the window stays.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_FALSE(dlg.CheckCancel());
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.CheckCancel());
    // close() sends a close event, which the dialog refuses and turns into a cancel request.
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.CheckCancel());
}

TEST(ProgressDlg, ThumbnailWindowIgnoresCancelAndMovesItsBar) {
    CProgressDlg dlg(CProgressDlg::Layout::kThumbnail, "Create Thumbnail");
    ASSERT_TRUE(dlg.Create(nullptr));
    // This layout creates no button, so the getter answers null.
    EXPECT_EQ(dlg.cancelButton(), nullptr);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.CheckCancel());
    EXPECT_TRUE(dlg.isVisible());
    // Each call answers the position before its move: the default step of 10 takes the bar from 0
    // to 10, then 25 more make 35, then it is set to 90.
    EXPECT_EQ(dlg.StepIt(), 0);
    EXPECT_EQ(dlg.OffsetPos(25), 10);
    EXPECT_EQ(dlg.SetStagePos(90), 35);
    EXPECT_EQ(dlg.StepIt(), 90);
    EXPECT_EQ(dlg.stagePos(), 100);  // held to the range
    dlg.SetRange(0, 10);
    dlg.SetStep(3);
    // Narrowing the range pulled the bar from 100 down to 10, which is the previous position
    // answered here.
    EXPECT_EQ(dlg.SetStagePos(9), 10);
    // 9 plus the step of 3 would be 12, so the bar stops at 10.
    EXPECT_EQ(dlg.StepIt(), 9);
    EXPECT_EQ(dlg.stagePos(), 10);
}

TEST(ProgressDlg, OwnerIsDisabledWhileTheWindowExists) {
    QWidget owner;
    owner.show();
    {
        CProgressDlg dlg(CProgressDlg::Layout::kBatch, "x");
        ASSERT_TRUE(dlg.Create(&owner));
        EXPECT_FALSE(owner.isEnabled());
        // The dialog has no parent widget, so disabling the owner cannot pass down to it.
        EXPECT_TRUE(dlg.isEnabled());
        dlg.DestroyWindow();
        EXPECT_TRUE(owner.isEnabled());
    }
    // An owner that was disabled already stays disabled.
    owner.setEnabled(false);
    {
        CProgressDlg dlg(CProgressDlg::Layout::kBatch, "x");
        // Create finds the owner disabled and does not mark it, so the destructor leaves it alone.
        ASSERT_TRUE(dlg.Create(&owner));
    }
    EXPECT_FALSE(owner.isEnabled());
    owner.setEnabled(true);
    {
        // Destroyed without DestroyWindow: the owner comes back all the same.
        CProgressDlg dlg(CProgressDlg::Layout::kThumbnail, "x");
        ASSERT_TRUE(dlg.Create(&owner));
        EXPECT_FALSE(owner.isEnabled());
    }
    EXPECT_TRUE(owner.isEnabled());
}

TEST(ProgressDlg, BatchLayoutControls) {
    CProgressDlg dlg(CProgressDlg::Layout::kBatch, "Scrivix\u00AE EZ");
    ASSERT_TRUE(dlg.Create(nullptr));
    dlg.SetFileText("OCRing a.tif...");
    dlg.SetCountText("Processing 1 of 2 files...");
    dlg.SetStepText("Reading image...");
    EXPECT_EQ(dlg.SetOverallPos(50), 0);
    EXPECT_EQ(dlg.SetStagePos(45), 0);
    // The controls are looked up by object name, which ties each setter to its control id.
    EXPECT_EQ(dlg.findChild<QLabel*>("control1015")->text(), "OCRing a.tif...");
    EXPECT_EQ(dlg.findChild<QLabel*>("control1017")->text(), "Processing 1 of 2 files...");
    EXPECT_EQ(dlg.findChild<QLabel*>("control1005")->text(), "Reading image...");
    EXPECT_EQ(dlg.findChild<QProgressBar*>("control1016")->value(), 50);
    EXPECT_EQ(dlg.findChild<QProgressBar*>("control1003")->value(), 45);
    EXPECT_EQ(dlg.windowTitle(), "Scrivix\u00AE EZ");
    // 232 x 3 / 2 is 348, and 111 x 13 / 8 is 180 with the fraction dropped.
    EXPECT_EQ(dlg.size(), QSize(348, 180));
}

}  // namespace
}  // namespace thumb
