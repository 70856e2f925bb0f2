/*
 * Checks the mark file code from end to end: records encoded and parsed back, damaged bytes
 * refused with the right error, coordinates and sizes converted between zoom levels, and mark
 * defaults read through a profile. EveryKind supplies one fixed list of six records, which encode
 * to 28, 40, 28, 24, 103 and 92 bytes. The round-trip and damage tests compute their offsets from
 * those sizes, so a change to the list means working the offsets out again.
 */
#include "mark_file.h"

#include "support/temp_dir.h"

#include "platform/base/profile_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace markora {
namespace {

MarkRecordData Line(uint16_t type, uint16_t link, uint32_t colour, int32_t width,
                    std::vector<MarkPoint> points) {
    MarkRecordData r;
    r.type = type;
    r.link = link;
    r.colour = colour;
    r.width = width;
    r.points = std::move(points);
    return r;
}

// A brush record takes 4 + 20 bytes, with no room for a font, so its font must keep the zero
// default for the comparison after a round trip to hold.
MarkRecordData Box(uint16_t type, uint16_t link, uint32_t colour, int32_t l, int32_t t, int32_t r,
                   int32_t b, std::string text = {}) {
    MarkRecordData m;
    m.type = type;
    m.link = link;
    m.colour = colour;
    m.left = l;
    m.top = t;
    m.right = r;
    m.bottom = b;
    if (type == kTextMark) m.font = LogFont::Default();
    m.text = std::move(text);
    return m;
}

// Order matters: the text record with characters must stay at index 4, where it starts at byte 28
// + 40 + 28 + 24 = 120, and the empty one must come last.
std::vector<MarkRecordData> EveryKind() {
    return {Line(kLineMark, 0, 0x0000FF, 3, {{10, 20}, {300, 400}}),
            Line(kPolyLineMark, 0, 0x00FF00, 5, {{1, 2}, {3, 4}, {50, 60}}),
            Line(kArrowMark, 2, 0xFF0000, 3, {{100, 100}, {100, 200}}),
            Box(kBrushMark, 0, 0x00FFFF, 5, 6, 70, 80),
            Box(kTextMark, 1, 0xC0C0C0, 120, 130, 320, 230, "Caf\xE9 notes"),
            Box(kTextMark, 0, 0xC0C0C0, 120, 130, 320, 230)};
}

TEST(MarkFile, EveryKindRoundTripsWithItsLayout) {
    const auto records = EveryKind();
    const auto bytes = EncodeMarkFile(records);
    // 4 + 24, 4 + 12 + 24, 4 + 24, 4 + 20, 4 + 88 + 11, 4 + 88.
    EXPECT_EQ(bytes.size(), 28u + 40 + 28 + 24 + 103 + 92);
    // The text record: its count holds the NUL; the empty one has count 0.
    const size_t text_at = 28 + 40 + 28 + 24;
    // The count follows the 4-byte header and 84 bytes of fixed fields, here at 120 + 88 = 208.
    // The text has 10 characters, so with its NUL the count is 11.
    EXPECT_EQ(bytes[text_at + 4 + 20 + 64], 11);
    EXPECT_EQ(bytes[text_at + 103 - 1], 0);
    // The empty record starts at 120 + 103 = 223, which puts its count at 311 and ends the file at
    // 315 with no text bytes after it.
    EXPECT_EQ(bytes[text_at + 103 + 4 + 20 + 64], 0);
    EXPECT_EQ(bytes.back(), 0);  // the last byte of the empty text's count
    MarkFileError error;
    const auto back = ParseMarkFile(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(back) << static_cast<int>(error);
    EXPECT_EQ(*back, records);
    EXPECT_EQ((*back)[4].font.face(), "Arial");
    EXPECT_EQ((*back)[4].font.height(), -18);
    EXPECT_EQ((*back)[4].font.weight(), 400);
}

TEST(MarkFile, DamagedFilesAreRefusedWhole) {
    const auto good = EncodeMarkFile(EveryKind());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MarkFileError error;
    };
    // Overwrites bytes in a copy of the good file and never changes its length, so a patched case
    // differs from a valid file in just one field.
    auto with = [&](size_t at, std::vector<uint8_t> patch) {
        auto b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // Byte 40: the polyline starts at 28, and its header, colour and width come before the count.
    const size_t poly_count = 28 + 4 + 8;
    const size_t text_count = 28 + 40 + 28 + 24 + 4 + 20 + 64;
    // Patches are little-endian. FF FF FF 7F claims 2,147,483,647 points, F0 FF FF FF is a text
    // count of -16, and FF FF 00 00 asks for 65,535 text bytes where only 103 follow. The font
    // patch lands on the height, the first field of the LOGFONT at byte 148, and makes it
    // 0x40000000.
    const std::vector<Case> cases = {
        {"short header", {1, 0, 0}, MarkFileError::kShortHeader},
        {"unknown type", {7, 0, 0, 0}, MarkFileError::kUnknownType},
        {"recognize rectangle", {4, 0, 0, 0, 1, 2, 3, 4}, MarkFileError::kUnknownType},
        {"short line", {1, 0, 0, 0, 1, 2, 3}, MarkFileError::kShortPayload},
        {"negative points", with(poly_count, {0xFF, 0xFF, 0xFF, 0xFF}), MarkFileError::kBadCount},
        {"huge points", with(poly_count, {0xFF, 0xFF, 0xFF, 0x7F}), MarkFileError::kBadCount},
        {"negative text", with(text_count, {0xF0, 0xFF, 0xFF, 0xFF}), MarkFileError::kBadCount},
        {"text past the end", with(text_count, {0xFF, 0xFF, 0, 0}), MarkFileError::kBadCount},
        {"negative width", with(4 + 4, {0xFF, 0xFF, 0xFF, 0xFF}), MarkFileError::kBadValue},
        {"huge font", with(28 + 40 + 28 + 24 + 4 + 24, {0, 0, 0, 0x40}), MarkFileError::kBadValue},
    };
    for (const Case& c : cases) {
        MarkFileError error = MarkFileError::kNone;
        EXPECT_FALSE(ParseMarkFile(c.bytes.data(), c.bytes.size(), &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Every truncation of a good file is refused (the empty file is no marks).
    for (size_t n = 1; n < good.size(); ++n) {
        const auto parsed = ParseMarkFile(good.data(), n);
        // The file holds no record total, so a cut exactly between two records leaves a shorter
        // but valid file. The five exempted lengths are those boundaries: 28, 68, 96, 120 and 223.
        EXPECT_FALSE(parsed && n != 28 && n != 68 && n != 96 && n != 120 && n != 223) << n;
    }
    EXPECT_TRUE(ParseMarkFile(good.data(), 0)->empty());
    // A face name without its NUL is ended at the last byte.
    auto face = good;
    // The face name fills the 32 bytes just before the text count, 176 to 207. Filling them all
    // leaves no NUL, and 31 letters remain once the last byte is made one.
    std::fill(face.begin() + text_count - 32, face.begin() + text_count, 'A');
    const auto ended = ParseMarkFile(face.data(), face.size());
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)[4].font.face(), std::string(31, 'A'));
}

TEST(MarkFile, ScalingAndZoomConversions) {
    EXPECT_EQ(ScaleCoordinate(7, 1, 4), 1);
    // Rounding down would give -2 here; truncating keeps scaling symmetric around zero.
    EXPECT_EQ(ScaleCoordinate(-7, 1, 4), -1);
    EXPECT_EQ(ScaleCoordinate(7, 4, 1), 28);
    EXPECT_EQ(ScaleCoordinate(7, 4, 4), 7);
    // The product, 8,589,934,588, no longer fits 32 bits, so it has to be formed in 64 bits before
    // the range check.
    EXPECT_EQ(ScaleCoordinate(INT32_MAX, 4, 1), std::nullopt);
    EXPECT_EQ(ScaleCoordinate(kMaxMarkCoordinate, 2, 1), std::nullopt);
    EXPECT_EQ(ScaleCoordinate(1, 1, 0), std::nullopt);
    struct Row {
        int level;
        int width_screen, width_reference, size_screen, size_reference;
    };
    // Width 3 and font height -18 at each level.
    const Row rows[] = {{0, 1, 9, -4, -72}, {1, 1, 6, -9, -36}, {2, 3, 3, -18, -18},
                        {3, 6, 1, -36, -9},  {4, 9, 1, -72, -4},  {-1, 3, 3, -18, -18}};
    // Widths and font heights do not share their factors: at level 4 the width triples to 9, while
    // the height quadruples to -72.
    for (const Row& r : rows) {
        EXPECT_EQ(MarkWidthToScreen(3, r.level), r.width_screen) << r.level;
        EXPECT_EQ(MarkWidthToReference(3, r.level), r.width_reference) << r.level;
        EXPECT_EQ(MarkSizeToScreen(-18, r.level), r.size_screen) << r.level;
        EXPECT_EQ(MarkSizeToReference(-18, r.level), r.size_reference) << r.level;
    }
    // The reference height of a new text mark at level 0: -18 / 4 = -4, x 4.
    EXPECT_EQ(MarkSizeToReference(MarkSizeToScreen(-18, 0), 0), -16);
}

// The steps depend on their order: the first reads find no keys and write the defaults, the file
// text is checked after that, and the last lines build on the stored keys.
TEST(MarkFile, DefaultsAreWrittenOnFirstUse) {
    scrivix::testing::TempDir dir;
    const std::string ini = dir.file("markora.ini");
    EXPECT_EQ(ReadMarkWidth(ini, "Line"), 3);
    // Red sits in the low byte, so 0x0000FF is stored as R 255, G 0, B 0.
    EXPECT_EQ(ReadMarkColor(ini, "Line"), 0x0000FFu);
    EXPECT_EQ(ReadMarkColor(ini, "TextMark"), 0xC0C0C0u);
    EXPECT_EQ(ReadMarkColor(ini, "Brush"), 0x00FFFFu);
    // A plain INI reader sees the keys.
    std::ifstream in(ini);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[Mark Information]"), std::string::npos) << text;
    for (const char* line : {"Line Width=3", "Line R Color=255", "Line G Color=0", "Line B Color=0",
                             "TextMark R Color=192", "TextMark G Color=192", "TextMark B Color=192",
                             "Brush B Color=0"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Stored values are taken; white counts as unset.
    platform::WriteProfileString(ini, "Mark Information", "PolyLine Width", std::string("7"));
    platform::WriteProfileString(ini, "Mark Information", "Arrow R Color", std::string("255"));
    platform::WriteProfileString(ini, "Mark Information", "Arrow G Color", std::string("255"));
    platform::WriteProfileString(ini, "Mark Information", "Arrow B Color", std::string("255"));
    EXPECT_EQ(ReadMarkWidth(ini, "PolyLine"), 7);
    EXPECT_EQ(ReadMarkColor(ini, "Arrow"), 0x0000FFu);
    // Green was 255 and is now 0, which proves the default replaced the white; the fallback -1
    // would show a missing key.
    EXPECT_EQ(platform::ReadProfileInt(ini, "Mark Information", "Arrow G Color", -1), 0);
    platform::WriteProfileString(ini, "Mark Information", "Brush G Color", std::string("128"));
    // Only green is set here. Red 255 and blue 0 come from the brush default written back earlier
    // in this test, and 128 is 0x80.
    EXPECT_EQ(ReadMarkColor(ini, "Brush"), 0x0080FFu);
}

}  // namespace
}  // namespace markora
