// The mark file: the marks of one page as a sequence of records, no header,
// little-endian (also the data of a marks side record and of the MarkData
// tag). Reading is in two steps: ParseMarkFile turns bytes into plain
// records, checking every count and length against the bytes there are;
// the mark list then builds its marks from them. Coordinates in the file are
// at the reference zoom level; ScaleCoordinate moves them to another level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace markora {

enum MarkType : uint16_t {
    kLineMark = 1,
    kPolyLineMark = 2,
    kArrowMark = 3,
    kRectMark = 4,  // the recognize rectangle; never stored
    kBrushMark = 5,
    kTextMark = 6,
};

// The 60-byte LOGFONT as stored: height, width, escapement, orientation and
// weight as 32-bit values, then italic, underline, strike-out, character
// set, output, clip and quality precision, pitch and family, and a 32-byte
// face name.
struct LogFont {
    std::array<uint8_t, 60> bytes{};
    int32_t height() const;
    void set_height(int32_t h);
    int32_t weight() const;
    void set_weight(int32_t w);
    bool italic() const { return bytes[20] != 0; }
    bool underline() const { return bytes[21] != 0; }
    bool strike_out() const { return bytes[22] != 0; }
    void set_style(bool italic, bool underline, bool strike_out);
    // The face name up to its NUL (the last byte is always NUL).
    std::string face() const;
    void set_face(const std::string& face);
    // Height -18 at the reference level, weight 400, output precision 3, clip
    // precision 2, draft quality, "Arial".
    static LogFont Default();
    bool operator==(const LogFont&) const = default;
};

struct MarkPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const MarkPoint&) const = default;
};

// One record. Lines and arrows use points[0..1] (an arrow's tip first), a
// polyline all its points; highlighters and text boxes the rectangle.
struct MarkRecordData {
    uint16_t type = 0;
    uint16_t link = 0;  // 0 single, 1 first of a pair, 2 second
    uint32_t colour = 0;
    int32_t width = 0;  // reference width of line kinds
    std::vector<MarkPoint> points;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t text_colour = 0;
    LogFont font;  // height: the reference font height
    std::string text;  // Windows-1252, without its NUL; empty: count 0, no bytes
    bool operator==(const MarkRecordData&) const = default;
};

enum class MarkFileError {
    kNone,
    kShortHeader,    // fewer than 4 bytes where a header belongs
    kUnknownType,    // a type other than 1, 2, 3, 5, 6
    kShortPayload,   // the payload reaches past the end
    kBadCount,       // a negative point or text count, or one the bytes cannot hold
    kBadValue,       // a width or font height no page can show
};

// The records of a mark file; nothing when any record is damaged.
std::optional<std::vector<MarkRecordData>> ParseMarkFile(const uint8_t* data, size_t size,
                                                         MarkFileError* error = nullptr);
// The bytes of the records, as they stand (type 4 records are the caller's
// to leave out).
std::vector<uint8_t> EncodeMarkFile(const std::vector<MarkRecordData>& records);

// v x n (when n is not 1), then / d (when d is not 1), truncating toward
// zero; nothing when n equals d is a no-op. Nothing at all when the result
// lies beyond what a page coordinate can hold (2^24 either way) or d is 0.
std::optional<int32_t> ScaleCoordinate(int64_t v, int n, int d);
inline constexpr int32_t kMaxMarkCoordinate = 1 << 24;

// Width and font-height conversions between the reference level and the
// zoom level shown (0-4; -1 counts as the reference level 2).
int MarkWidthToScreen(int width, int level);
int MarkWidthToReference(int width, int level);
int MarkSizeToScreen(int size, int level);
int MarkSizeToReference(int size, int level);

// The mark defaults of the program's profile, section "Mark Information".
// A width that is missing or 0 is 3 and is written back; a colour whose
// three keys give white (missing keys do) is the kind's default, written
// back. Kinds: "Line", "Arrow", "PolyLine", "Brush", "TextMark".
int ReadMarkWidth(const std::string& profile, const std::string& kind);
uint32_t ReadMarkColor(const std::string& profile, const std::string& kind);
uint32_t DefaultMarkColor(const std::string& kind);

}  // namespace markora
