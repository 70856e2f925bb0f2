/*
 * Checks the settings against real INI files in a temporary home. One test writes values, looks at
 * the raw file and reads them back through a second object; the other starts from a hand-written
 * file with values that do not convert.
 */
#include "platform/qt/program_settings.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/qt/temp_home.h"

namespace platform {
namespace {

TEST(ProgramSettings, ValuesLiveInTheConfigFolderUnderTheirOwnNames) {
    testing::TempHome home;
    QString expected = home.qpath("config/Veltrane/Scrivix Manager.ini");
    {
        ProgramSettings s(QStringLiteral("Scrivix Manager"));
        EXPECT_EQ(s.file_path(), expected);
        EXPECT_EQ(s.ReadInt("Settings", "ViewShortCurtBar", 1), 1);
        s.WriteInt("Settings", "Maximized", 1);
        s.WriteInt("Settings", "ListViewStyle", 3);
        QByteArray rect(16, '\0');
        // Zero bytes and a byte above 0x7F at the very end show that binary data survives the text
        // format without being cut short or re-encoded.
        rect[0] = 10;
        rect[15] = static_cast<char>(0x80);
        s.WriteBinary("Settings", "WindowPos", rect);
        s.WriteString("OCRSetting", "Some Key", "a value");
        ASSERT_TRUE(s.Sync());
    }
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[Settings]"));
    EXPECT_TRUE(text.contains("Maximized=1"));
    // Reading ViewShortCurtBar with a default above must not store that default in the file.
    EXPECT_TRUE(text.contains("ViewShortCurtBar") == false);

    ProgramSettings again(QStringLiteral("Scrivix Manager"));
    EXPECT_EQ(again.ReadInt("Settings", "Maximized", 0), 1);
    EXPECT_EQ(again.ReadInt("Settings", "ListViewStyle", 1), 3);
    auto rect = again.ReadBinary("Settings", "WindowPos");
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->size(), 16);
    EXPECT_EQ(static_cast<unsigned char>((*rect)[15]), 0x80);
    EXPECT_EQ(again.ReadString("OCRSetting", "Some Key", {}), "a value");
}

TEST(ProgramSettings, OddValuesFallBackToTheDefault) {
    testing::TempHome home;
    QString path = ProgramSettings::FilePathFor("Tarvik");
    platform::CreateFolderPath(home.file("config/Veltrane"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Covers text, a number and an empty value: only Recognize converts, so the other two must
    // give the default 7.
    f.write("[OCRSetting]\nLocate=abc\nRecognize=2\nExportFormat=\n");
    f.close();
    ProgramSettings s(QStringLiteral("Tarvik"));
    EXPECT_EQ(s.ReadInt("OCRSetting", "Locate", 7), 7);
    EXPECT_EQ(s.ReadInt("OCRSetting", "Recognize", 7), 2);
    EXPECT_EQ(s.ReadInt("OCRSetting", "ExportFormat", 7), 7);
    EXPECT_FALSE(s.ReadBinary("OCRSetting", "Recognize").has_value());
}

}  // namespace
}  // namespace platform
