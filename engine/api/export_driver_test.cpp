// The export driver's format table and the settings it hands the writers;
// formats without a writer in the engine answer 0xF00E and write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/engine_lifecycle.h"
#include "api/engine_settings.h"
#include "api/engine_test_env.h"
#include "api/export_driver.h"
#include "qel.h"

namespace qel {
namespace {

using ExportDriverTest = testing::EngineTest;

// Samples eight of the table's fifteen rows, among them the text formats 2, 3 and 14, which are
// told apart by their variants.
TEST_F(ExportDriverTest, FormatTableGivesWritersTheirVariants) {
    struct Row {
        uint16_t code, internal;
        uint8_t text_variant, line_variant;
    } rows[] = {{1, 10, 0, 1}, {2, 5, 0, 0},   {3, 6, 1, 0},  {6, 26, 0, 1},
                {9, 13, 0, 1}, {11, 22, 0, 1}, {14, 6, 1, 1}, {15, 31, 0, 1}};
    for (const Row& r : rows) {
        const ExportFormat* f = ExportFormatFind(r.code);
        ASSERT_NE(f, nullptr) << r.code;
        EXPECT_EQ(f->internal, r.internal) << r.code;
        EXPECT_EQ(f->text_variant, r.text_variant) << r.code;
        EXPECT_EQ(f->line_variant, r.line_variant) << r.code;
    }
    // 0 and 16 lie just outside the codes 1 to 15 and must find no row.
    EXPECT_EQ(ExportFormatFind(0), nullptr);
    EXPECT_EQ(ExportFormatFind(16), nullptr);
}

TEST_F(ExportDriverTest, SettingsFollowTheClient) {
    ExportSettings s;
    ASSERT_EQ(ExportSettingsMake(Client(), *ExportFormatFind(15), &s), kOk);
    EXPECT_EQ(s.ansi, 1);
    EXPECT_EQ(s.picture_mode, 13) << "HTML with locate pictures on";
    EXPECT_EQ(std::string(s.work_path), std::string(TempDirGet()) + "~vqtmp00.tmp")
        << "the work file lies in the engine's private temp folder";
    ASSERT_EQ(ExportSettingsMake(Client(), *ExportFormatFind(1), &s), kOk);
    EXPECT_EQ(s.picture_mode, Client()->settings->picture_export_method_100 != 0 ? 1 : 8);
    ASSERT_EQ(QelClientCodePageSet(client_, 2), 0);
    // This must leave locate_pictures at 0 for the mode below to be 0, as pictures off wins over
    // the HTML format.
    ASSERT_EQ(QelClientLocatePicturesSet(client_, 5), 0);
    ASSERT_EQ(ExportSettingsMake(Client(), *ExportFormatFind(15), &s), kOk);
    EXPECT_EQ(s.ansi, 0) << "code page 2: the writers convert to OEM";
    EXPECT_EQ(s.picture_mode, 0);
}

// A path the job cannot hold, a missing folder or a folder: 0xF00E and
// nothing written or deleted.
TEST_F(ExportDriverTest, BadPathsFailAndTouchNothing) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    // With 170 characters the name alone passes the 160-byte limit, so ExportPathFits refuses it
    // whatever the folder. That check does not look at the disk, so a missing folder, or a folder
    // given as the path, is left to the writer to refuse.
    std::string long_name(170, 'x');
    std::string paths[] = {folders_.temp.file(long_name), folders_.temp.file("no/such/out.txt"),
                           folders_.temp.path().string()};
    for (uint16_t format : {1, 2, 3, 6, 8, 9, 14}) {
        for (const std::string& path : paths) {
            EXPECT_EQ(QelClientExport(client_, format, path.c_str()), QelErrExportFailed)
                << format << " " << path;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folders_.temp.path()));
    // The null path is refused before format 12 is handed to DocumentExport, so the answer is the
    // bad argument code and not the export failure.
    EXPECT_EQ(QelClientExport(client_, 12, nullptr), QelErrBadArgument);
}

TEST_F(ExportDriverTest, UnknownInternalCodeHasNoWriter) {
    ExportSettings s;
    ASSERT_EQ(ExportSettingsMake(Client(), *ExportFormatFind(1), &s), kOk);
    for (uint16_t internal : {0, 2, 3, 11, 12, 14, 20, 23, 30, 32}) {
        // Only the internal code changes between rounds. ExportRun is called directly, since
        // ExportRunFormat would turn kExportNoWriter into QelErrExportFailed.
        s.internal = internal;
        EXPECT_EQ(ExportRun(Client(), folders_.temp.file("x").c_str(), s), kExportNoWriter);
    }
    // The writer check comes before any file work, so the path must still be unused.
    EXPECT_FALSE(std::filesystem::exists(folders_.temp.file("x")));
}

}  // namespace
}  // namespace qel
