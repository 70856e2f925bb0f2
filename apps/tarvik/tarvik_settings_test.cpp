// The three settings: defaults, 16-bit values, kept in "OCRSetting".
#include "tarvik_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "platform/qt/program_settings.h"
#include "tarvik_harness.h"

namespace tarvik {
namespace {

TEST(TarvikSettings, DefaultsThenSavedValuesUnderTheProgramName) {
    // Must come before the store: the harness points XDG_CONFIG_HOME at its temporary home, so the
    // defaults below are read from an empty folder and not from the developer's own settings.
    testing::TarvikHarness h;
    platform::ProgramSettings store("tarvik");
    TarvikSettings s = LoadSettings(store);
    EXPECT_EQ(s.locate_method, 1);
    EXPECT_EQ(s.recognize_method, 131);
    EXPECT_EQ(s.export_format, 2);
    s.locate_method = 2;
    // kRecognizeDraft | kDegradedOn, that is 4 + 0x80.
    s.recognize_method = 0x84;
    s.export_format = 11;
    SaveSettings(store, s);
    EXPECT_TRUE(h.SettingsFile().endsWith("/config/Veltrane/tarvik.ini"));
    QSettings raw(h.SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("OCRSetting/Locate").toInt(), 2);
    EXPECT_EQ(raw.value("OCRSetting/Recognize").toInt(), 0x84);
    EXPECT_EQ(raw.value("OCRSetting/ExportFormat").toInt(), 11);
    // Values are 16-bit; text that is no number gives the default.
    raw.setValue("OCRSetting/Recognize", 0x10083);
    raw.setValue("OCRSetting/Locate", "many");
    // Puts the two edited values into the file before a fresh store reads it.
    raw.sync();
    platform::ProgramSettings again("tarvik");
    TarvikSettings t = LoadSettings(again);
    // LoadSettings casts to 16 bits, so the 0x10000 part of 0x10083 is lost.
    EXPECT_EQ(t.recognize_method, 0x83);
    EXPECT_EQ(t.locate_method, 1);
}

}  // namespace
}  // namespace tarvik
