/*
 * Converts between the bytes of a mark file and MarkRecordData, scales mark dimensions between
 * zoom levels, and reads the default width and colour of a mark kind from a profile. ParseMarkFile
 * and EncodeMarkFile mirror each other field by field, so a change to a record's layout has to be
 * made in both. Numbers are stored with the low byte first whatever the host uses. Parsing is all
 * or nothing: one damaged record rejects the whole file. The profile readers also write, storing a
 * default when they find no usable setting.
 */
#include "mark_file.h"

#include "platform/base/profile_file.h"

#include <cstring>
#include <limits>

namespace markora {
namespace {

// Widths and font heights beyond these cannot be drawn on any page; a record
// that holds one is damaged.
constexpr int32_t kMaxReferenceWidth = 1000;
constexpr int32_t kMaxFontHeight = 2000;

// Each byte is widened to unsigned before the shift, since shifting a byte of 128 or more by 24
// would not fit a signed int. The bytes EE FF FF FF give -18.
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A cursor over a buffer it does not own; the pointers from Take are valid only as long as that
// buffer. at_ never passes size_, so left() cannot wrap. Take compares n with what is left instead
// of adding to at_, which could overflow, and a refused Take moves nothing.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - at_; }
    bool Take(size_t n, const uint8_t** p) {
        if (n > left()) return false;
        *p = data_ + at_;
        at_ += n;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Level factors as fractions: widths to the screen 1/4, 1/2, 1, 2, 3.
struct Factor {
    int num;
    int den;
};
constexpr Factor kWidthToScreen[5] = {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {3, 1}};
constexpr Factor kWidthToReference[5] = {{3, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}};
constexpr Factor kSizeToScreen[5] = {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}};
constexpr Factor kSizeToReference[5] = {{4, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}};

// A level outside 0 to 4 uses entry 2, the factor 1. The product is formed in 64 bits and clamped
// to int, and the division truncates toward zero, so scaling there and back can lose a little:
// size 7 at level 1 becomes 3 on screen and 6 on the way back.
int Convert(int v, int level, const Factor (&table)[5]) {
    const Factor f = table[level < 0 || level > 4 ? 2 : level];
    const int64_t r = static_cast<int64_t>(v) * f.num / f.den;
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

}  // namespace

// The font is kept as raw bytes in the layout of the Windows LOGFONTA structure: height at 0,
// weight at 16, the three style flags from 20 and the face name in the 32 bytes from 28. The
// accessors work on those offsets, and bytes they do not know pass through a load and save
// unchanged.
int32_t LogFont::height() const { return Get32(bytes.data()); }
void LogFont::set_height(int32_t h) {
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(h) >> (8 * i));
}
int32_t LogFont::weight() const { return Get32(bytes.data() + 16); }
void LogFont::set_weight(int32_t w) {
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(16 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
}
void LogFont::set_style(bool italic, bool underline, bool strike_out) {
    bytes[20] = italic;
    bytes[21] = underline;
    bytes[22] = strike_out;
}
std::string LogFont::face() const {
    const char* p = reinterpret_cast<const char*>(bytes.data() + 28);
    return std::string(p, strnlen(p, 32));
}
void LogFont::set_face(const std::string& face) {
    // Clearing first removes the tail of a longer earlier name. At most 31 bytes are copied, so
    // the last one stays NUL.
    std::fill(bytes.begin() + 28, bytes.end(), 0);
    std::memcpy(bytes.data() + 28, face.data(), std::min<size_t>(face.size(), 31));
}
LogFont LogFont::Default() {
    LogFont f;
    // In this structure a negative height asks for the character height, a positive one for the
    // cell height.
    f.set_height(-18);
    f.set_weight(400);
    f.bytes[24] = 3;  // stroke output precision
    f.bytes[25] = 2;  // stroke clip precision
    f.bytes[26] = 1;  // draft quality
    f.set_face("Arial");
    return f;
}

// Computes v * n / d, multiplying first to keep precision: 7 scaled by 3/2 gives 10, while
// dividing first would give 9. The product must fit in 64 bits. A zero divisor or a result beyond
// the coordinate limit on either side gives nullopt.
std::optional<int32_t> ScaleCoordinate(int64_t v, int n, int d) {
    if (d == 0) return std::nullopt;
    if (n != d) {
        if (n != 1) v *= n;
        if (d != 1) v /= d;
    }
    if (v > kMaxMarkCoordinate || v < -kMaxMarkCoordinate) return std::nullopt;
    return static_cast<int32_t>(v);
}

// Empty input is a valid file without marks. On failure nothing is returned, not even the records
// already read, and error, which may be null, says why.
std::optional<std::vector<MarkRecordData>> ParseMarkFile(const uint8_t* data, size_t size,
                                                         MarkFileError* error) {
    MarkFileError dummy;
    MarkFileError& err = error ? *error : dummy;
    err = MarkFileError::kNone;
    std::vector<MarkRecordData> out;
    Reader in(data, size);
    auto fail = [&](MarkFileError e) {
        err = e;
        return std::nullopt;
    };
    while (in.left() > 0) {
        const uint8_t* p = nullptr;
        // Each record starts with a 2-byte type and a 2-byte link; one to three stray bytes at the
        // end fail here.
        if (!in.Take(4, &p)) return fail(MarkFileError::kShortHeader);
        MarkRecordData r;
        r.type = Get16(p);
        r.link = Get16(p + 2);
        switch (r.type) {
            case kLineMark:
            case kArrowMark:
                // 24 bytes: colour, width and two points of 8 bytes each.
                if (!in.Take(24, &p)) return fail(MarkFileError::kShortPayload);
                r.colour = static_cast<uint32_t>(Get32(p));
                r.width = Get32(p + 4);
                r.points = {{Get32(p + 8), Get32(p + 12)}, {Get32(p + 16), Get32(p + 20)}};
                break;
            case kPolyLineMark: {
                if (!in.Take(12, &p)) return fail(MarkFileError::kShortPayload);
                r.colour = static_cast<uint32_t>(Get32(p));
                r.width = Get32(p + 4);
                const int32_t n = Get32(p + 8);
                // The count is checked against the bytes really left before resize, so a damaged
                // count cannot cause a huge allocation. Three points need 24 bytes. This check is
                // also why the Take in the loop cannot fail.
                if (n < 0 || static_cast<uint64_t>(n) * 8 > in.left()) return fail(MarkFileError::kBadCount);
                r.points.resize(static_cast<size_t>(n));
                for (auto& pt : r.points) {
                    in.Take(8, &p);
                    pt = {Get32(p), Get32(p + 4)};
                }
                break;
            }
            case kBrushMark:
            case kTextMark:
                if (!in.Take(20, &p)) return fail(MarkFileError::kShortPayload);
                r.colour = static_cast<uint32_t>(Get32(p));
                r.left = Get32(p + 4);
                r.top = Get32(p + 8);
                r.right = Get32(p + 12);
                r.bottom = Get32(p + 16);
                if (r.type == kTextMark) {
                    // 68 bytes: the text colour, the 60 font bytes and the length of the text that
                    // follows.
                    if (!in.Take(68, &p)) return fail(MarkFileError::kShortPayload);
                    r.text_colour = static_cast<uint32_t>(Get32(p));
                    std::memcpy(r.font.bytes.data(), p + 4, 60);
                    // A face name without its NUL ends at the last byte.
                    r.font.bytes[59] = 0;
                    const int32_t c = Get32(p + 64);
                    if (c < 0 || static_cast<uint64_t>(c) > in.left()) return fail(MarkFileError::kBadCount);
                    if (c > 0) {
                        in.Take(static_cast<size_t>(c), &p);
                        const char* text = reinterpret_cast<const char*>(p);
                        // The stored length normally includes a NUL, but the text ends at the
                        // first NUL or at c bytes, whichever comes first. A length of 6 with
                        // "Hello" and its NUL gives five characters.
                        r.text.assign(text, strnlen(text, static_cast<size_t>(c)));
                    }
                    const int32_t h = r.font.height();
                    if (h < -kMaxFontHeight || h > kMaxFontHeight) return fail(MarkFileError::kBadValue);
                }
                break;
            default:
                return fail(MarkFileError::kUnknownType);
        }
        // Brush and text records carry no width in the file, so there is nothing to check for
        // them.
        if (r.type != kBrushMark && r.type != kTextMark &&
            (r.width < 0 || r.width > kMaxReferenceWidth)) {
            return fail(MarkFileError::kBadValue);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<uint8_t> EncodeMarkFile(const std::vector<MarkRecordData>& records) {
    std::vector<uint8_t> out;
    for (const MarkRecordData& r : records) {
        Put16(out, r.type);
        Put16(out, r.link);
        switch (r.type) {
            case kLineMark:
            case kArrowMark:
                Put32(out, r.colour);
                Put32(out, static_cast<uint32_t>(r.width));
                for (size_t i = 0; i < 2; ++i) {
                    // A line or arrow always gets two points, because the parser expects a fixed
                    // size: missing ones are written as a default MarkPoint and extra ones are
                    // dropped.
                    const MarkPoint pt = i < r.points.size() ? r.points[i] : MarkPoint{};
                    Put32(out, static_cast<uint32_t>(pt.x));
                    Put32(out, static_cast<uint32_t>(pt.y));
                }
                break;
            case kPolyLineMark:
                Put32(out, r.colour);
                Put32(out, static_cast<uint32_t>(r.width));
                Put32(out, static_cast<uint32_t>(r.points.size()));
                for (const MarkPoint& pt : r.points) {
                    Put32(out, static_cast<uint32_t>(pt.x));
                    Put32(out, static_cast<uint32_t>(pt.y));
                }
                break;
            // Brush and text share this start. Any other type would land here too and be refused
            // when read back, so records must hold one of the types ParseMarkFile knows.
            default:
                Put32(out, r.colour);
                Put32(out, static_cast<uint32_t>(r.left));
                Put32(out, static_cast<uint32_t>(r.top));
                Put32(out, static_cast<uint32_t>(r.right));
                Put32(out, static_cast<uint32_t>(r.bottom));
                if (r.type == kTextMark) {
                    Put32(out, r.text_colour);
                    out.insert(out.end(), r.font.bytes.begin(), r.font.bytes.end());
                    // Empty text is stored as length 0 without a NUL; "Hi" is stored as length 3
                    // with one.
                    if (r.text.empty()) {
                        Put32(out, 0);
                    } else {
                        Put32(out, static_cast<uint32_t>(r.text.size() + 1));
                        out.insert(out.end(), r.text.begin(), r.text.end());
                        out.push_back(0);
                    }
                }
                break;
        }
    }
    return out;
}

// A width never falls below 1, so a thin line stays visible: 3 at level 0 is 3/4, truncated to 0
// and raised to 1. Sizes below have no such floor and keep their sign, so -18 at level 1 gives -9.
int MarkWidthToScreen(int width, int level) { return std::max(1, Convert(width, level, kWidthToScreen)); }
int MarkWidthToReference(int width, int level) { return std::max(1, Convert(width, level, kWidthToReference)); }
int MarkSizeToScreen(int size, int level) { return Convert(size, level, kSizeToScreen); }
int MarkSizeToReference(int size, int level) { return Convert(size, level, kSizeToReference); }

namespace {
constexpr const char* kSection = "Mark Information";
}  // namespace

// Red is in the lowest byte, then green, then blue, so 0x00FFFF is red plus green.
uint32_t DefaultMarkColor(const std::string& kind) {
    if (kind == "Brush") return 0x00FFFF;      // yellow
    if (kind == "TextMark") return 0xC0C0C0;   // light grey
    return 0x0000FF;                           // red
}

int ReadMarkWidth(const std::string& profile, const std::string& kind) {
    const std::string key = kind + " Width";
    // Zero stands for both a missing key and a stored 0; either way 3 is written back. The key for
    // Brush is "Brush Width".
    const int32_t w = platform::ReadProfileInt(profile, kSection, key, 0);
    if (w != 0) return w;
    platform::WriteProfileString(profile, kSection, key, std::string("3"));
    return 3;
}

uint32_t ReadMarkColor(const std::string& profile, const std::string& kind) {
    const char* parts[3] = {" R Color", " G Color", " B Color"};
    uint32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        // A missing part reads as 255, and only the low 8 bits of a stored value count, so 300
        // becomes 44.
        const int32_t v = platform::ReadProfileInt(profile, kSection, kind + parts[i], 255);
        colour |= (static_cast<uint32_t>(v) & 0xFF) << (8 * i);
    }
    // White means that nothing is set, so a white stored on purpose is also replaced by the
    // default. If only some parts are missing, the colour is used with 255 in their place.
    if (colour != 0xFFFFFF) return colour;
    colour = DefaultMarkColor(kind);
    for (int i = 0; i < 3; ++i) {
        platform::WriteProfileString(profile, kSection, kind + parts[i],
                                     std::to_string((colour >> (8 * i)) & 0xFF));
    }
    return colour;
}

}  // namespace markora
