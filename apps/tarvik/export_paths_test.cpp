// Forced extensions, extension replacement, shortened paths and the initial
// export name, as tables.
#include "export_paths.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// The path edge cases are a dot in a folder name, a trailing dot and a name that starts with a
// dot. Code 11 turns ".wpf" into ".wp1", although its filter row shows "*.wpf". Codes 15 and 99
// force nothing, so their paths come back as given.
TEST(ExportPaths, ExtensionForcedByFormat) {
    const struct {
        const char* path;
        uint16_t format;
        const char* out;
    } cases[] = {
        {"/out/report", 2, "/out/report.txt"},
        {"/out/report", 15, "/out/report"},
        {"/out/name.wpf", 11, "/out/name.wp1"},
        {"/out/name.wpf", 10, "/out/name.wp0"},
        {"/out/a.b.c", 1, "/out/a.b.rtf"},
        {"/out/dir.x/name", 1, "/out/dir.x/name.rtf"},
        {"/out/name.", 1, "/out/name.rtf"},
        {"/out/x.htm", 15, "/out/x.htm"},
        {"/out/x.doc", 9, "/out/x.doc"},
        {"/out/x", 3, "/out/x.txt"},
        {"/out/x", 6, "/out/x.txt"},
        {"/out/x", 8, "/out/x.txt"},
        {"/out/x", 14, "/out/x.txt"},
        {"/out/x", 4, "/out/x.wk1"},
        {"/out/x", 5, "/out/x.ami"},
        {"/out/x", 7, "/out/x.xls"},
        {"/out/x.txt", 12, "/out/x.vqf"},
        {"/out/x.txt", 13, "/out/x.vqx"},
        {"/out/.hidden", 2, "/out/.txt"},
        {"/out/x", 99, "/out/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SetExportExtension(c.path, c.format), QString(c.out)) << c.format;
    }
}

// In the first case the tail "/page0001.tif" has 13 characters, so 30 - 13 - 2 = 15 characters of
// the start remain. In the fifth the tail has 29, more than 24, so the path is cut after 28
// characters; the last one kept is the dot of ".tif", hence three dots in a row. The sixth has a
// tail of exactly 24, the longest that is kept whole.
TEST(ExportPaths, ShortenedForDisplay) {
    const struct {
        const char* path;
        int limit;
        const char* out;
    } cases[] = {
        {"C:/scans/a_rather_long_folder_name/page0001.tif", 30, "C:/scans/a_rath../page0001.tif"},
        {"C:/scans/x/a_very_long_file_name_for_test.tif", 30, "C:/scans/x/a_very_long_file_.."},
        {"/short/path.tif", 30, "/short/path.tif"},
        {"no_separator_in_this_very_long_name.tif", 30, "no_separator_in_this_very_long_name.tif"},
        {"/a/123456789012345678901234.tif", 30, "/a/123456789012345678901234..."},
        {"/abcdefghij/klmnopqrstuvwxyz/1234567890123456789.tif", 30,
         "/abc../1234567890123456789.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString out = ShortenPath(c.path, c.limit);
        EXPECT_EQ(out, QString(c.out));
        // The limit alone would be too strict a bound: a name without a separator is returned
        // uncut, even when it is longer.
        EXPECT_LE(out.size(), std::max<qsizetype>(c.limit, QString(c.path).size()));
    }
}

TEST(ExportPaths, InitialNameAndFilterRows) {
    EXPECT_EQ(InitialExportName("/scans/page1.tif"), "/scans/page1");
    EXPECT_EQ(InitialExportName("/scans/a.b.tif"), "/scans/a.b");
    EXPECT_EQ(InitialExportName("/scans/page1"), "");
    EXPECT_EQ(InitialExportName("/scans.old/page1"), "");
    const QStringList filters = ExportFilterList();
    ASSERT_EQ(filters.size(), 13);
    EXPECT_EQ(filters[6], "Plain Text (*.TXT) (*.txt)");
    EXPECT_EQ(filters[12], "WordPerfect 5.1(*.WPF) (*.wpf)");
    // The last three codes (8, 10 and 0) have no row and expect 0, the same answer as code 9,
    // which really is in row 0.
    const struct {
        uint16_t code;
        int row;
    } rows[] = {{9, 0},  {1, 1}, {15, 2}, {12, 3}, {13, 4},  {3, 5}, {2, 6},  {6, 7},
                {14, 8}, {7, 9}, {4, 10}, {5, 11}, {11, 12}, {8, 0}, {10, 0}, {0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(ExportRowOfFormat(r.code), r.row) << r.code;
    }
}

// Checks both sides of the limit, first with one-byte characters, then with two-byte ones: 130 of
// them make 260 bytes and fail, 129 make 258 and fit.
TEST(ExportPaths, OutputBufferHolds259Bytes) {
    EXPECT_TRUE(FitsOutputBuffer(QString(259, 'a')));
    EXPECT_FALSE(FitsOutputBuffer(QString(260, 'a')));
    // Bytes, not characters: each of these takes two bytes in UTF-8.
    EXPECT_FALSE(FitsOutputBuffer(QString(130, QChar(0xE9))));
    EXPECT_TRUE(FitsOutputBuffer(QString(129, QChar(0xE9))));
}

}  // namespace
}  // namespace tarvik
