// The side file's records: written and read back, and every kind of damage
// answered as such (the fuzzer covers the rest).
#include "thumb_file.h"

#include <gtest/gtest.h>

#include <functional>

namespace thumb {
namespace {

// Clears the bit, so draws black, where x + 2y is a multiple of 7: x = 0, 7, 14 in row 0, but 5,
// 12, 19 in row 1. The slant makes flipped rows or a reversed bit order change the picture.
MonoBitmap Pattern(int32_t w, int32_t h) {
    MonoBitmap b = MonoBitmap::White(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if ((x + 2 * y) % 7 == 0) {
                b.Row(y)[x / 8] = static_cast<uint8_t>(b.Row(y)[x / 8] & ~(0x80 >> (x % 8)));
            }
        }
    }
    return b;
}

// Page p has a source height of 3300 + p and a thumbnail width of 68 + p, so a record read for the
// wrong page shows. The two resolutions differ so that a swap of them shows too. Widths 68 to 70
// all take 12-byte rows, which makes each record 8 + 16 + 62 + 12 * 88 = 1142 bytes.
std::vector<uint8_t> ThreePages() {
    std::vector<uint8_t> file;
    for (uint16_t p = 0; p < 3; ++p) {
        auto r = ThumbRecordEncode(p, ThumbInfo{2560, 3300 + p, 300, 200}, Pattern(68 + p, 88));
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

// The source only points into the file's bytes, which outlive it here because both last for the
// whole call.
ThumbReadStatus ReadPage(const std::vector<uint8_t>& file, int32_t page, ThumbRecordData& out) {
    MemorySource source(file.data(), file.size());
    return ThumbRecordRead(source, page, out);
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    // A byte is promoted to int before it is shifted, so the top byte is cast first: 0x80 or more
    // shifted by 24 would not fit a signed int. The caller keeps at + 3 inside the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, and never grows the vector, so at + 3 must already
// exist.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

TEST(ThumbFile, BmpHeaderFieldsOfAThumbnail) {
    // These widths lie around the 32-pixel row boundary: 20, 31 and 32 give 4-byte rows, 33 gives
    // 8 and 68 gives 12.
    for (int32_t w : {20, 31, 32, 33, 68}) {
        SCOPED_TRACE(w);
        MonoBitmap b = Pattern(w, 14);
        std::vector<uint8_t> bmp = BmpFileEncode(b);
        const uint32_t pixels = MonoBitmap::Stride(w) * 14;
        // The 62 bytes are the 14-byte file header, the 40-byte info header and two 4-byte
        // colours. At width 33 the pixels add 8 * 14 = 112, so the file has 174 bytes.
        EXPECT_EQ(bmp.size(), 62u + pixels);
        EXPECT_EQ(Get32(bmp, 2), 62u + pixels);  // file size
        EXPECT_EQ(Get32(bmp, 10), 62u);          // pixel offset
        EXPECT_EQ(Get32(bmp, 14), 40u);
        EXPECT_EQ(Get32(bmp, 18), static_cast<uint32_t>(w));
        EXPECT_EQ(Get32(bmp, 22), 14u);  // positive: bottom-up
        EXPECT_EQ(bmp[28], 1);           // bits per pixel
        EXPECT_EQ(Get32(bmp, 34), pixels);
        EXPECT_EQ(Get32(bmp, 54), 0x000000u);  // black first
        EXPECT_EQ(Get32(bmp, 58), 0xFFFFFFu);
    }
}

TEST(ThumbFile, ThreePagesReadBackInPageOrder) {
    std::vector<uint8_t> file = ThreePages();
    for (int32_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ThumbRecordData rec;
        ASSERT_EQ(ReadPage(file, page, rec), ThumbReadStatus::kOk);
        EXPECT_EQ(rec.info.width, 2560);
        EXPECT_EQ(rec.info.height, 3300 + page);
        EXPECT_EQ(rec.info.x_resolution, 300);
        EXPECT_EQ(rec.info.y_resolution, 200);
        DecodedDib dib;
        ASSERT_EQ(DibDecode(rec.dib, dib), ThumbReadStatus::kOk);
        MonoBitmap want = Pattern(68 + page, 88);
        ASSERT_EQ(dib.width, want.width);
        ASSERT_EQ(dib.height, 88);
        EXPECT_EQ(dib.bit_count, 1);
        EXPECT_EQ(dib.colours, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
        // Compares whole rows with their padding, so the decoder must turn the stored bottom-up
        // rows round and keep the 4-byte row layout.
        EXPECT_EQ(dib.rows, want.rows);
    }
    ThumbRecordData rec;
    // Page 3 would start exactly at the end of the file, which counts as a truncated record, while
    // a negative page is answered as having no record.
    EXPECT_EQ(ReadPage(file, 3, rec), ThumbReadStatus::kTruncated);
    EXPECT_EQ(ReadPage(file, -1, rec), ThumbReadStatus::kNoRecord);
}

TEST(ThumbFile, MarksRecordsEndTheWalk) {
    std::vector<uint8_t> file = ThreePages();
    // A kind-1 record for page 3, as the viewer appends its marks.
    std::vector<uint8_t> marks = {1, 0, 3, 0, 4, 0, 0, 0, 'm', 'a', 'r', 'k'};
    // The marks stand where page 3's thumbnail would, and even carry page number 3, so only their
    // kind can end the walk. Page 2 is still found because the walk reaches it first.
    file.insert(file.end(), marks.begin(), marks.end());
    ThumbRecordData rec;
    EXPECT_EQ(ReadPage(file, 3, rec), ThumbReadStatus::kNoRecord);
    EXPECT_EQ(ReadPage(file, 2, rec), ThumbReadStatus::kOk);
}

// One way to spoil the file from ThreePages. Where read is not kOk, decode is not looked at and
// its kOk is only a filler.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    ThumbReadStatus read;    // of ThumbRecordRead for page 0
    ThumbReadStatus decode;  // of DibDecode when the read succeeds
};

// Each case changes page 0's record in a fresh copy of the file. The DIB block there has 40 + 8 +
// 12 * 88 = 1104 bytes, so a height of 89 needs 12 bytes more than it holds.
TEST(ThumbFile, DamagedRecordsAreRefused) {
    // Offsets in the first record: header 0, info 8, BMP file header 24,
    // info header 38 (width 42, height 46, planes 50, bits 52, compression 54,
    // colours used 70), colour table 78, pixels 86.
    const std::vector<Damage> cases = {
        {"length below the ThumbInfo", [](auto& b) { Set32(b, 4, 8); }, ThumbReadStatus::kBadBmp,
         ThumbReadStatus::kOk},
        {"length just a ThumbInfo", [](auto& b) { Set32(b, 4, 16); }, ThumbReadStatus::kBadBmp,
         ThumbReadStatus::kOk},
        {"length beyond the file", [](auto& b) { Set32(b, 4, 0xFFFFFFF0u); },
         ThumbReadStatus::kTruncated, ThumbReadStatus::kOk},
        {"no BM", [](auto& b) { b[24] = 'X'; }, ThumbReadStatus::kBadBmp, ThumbReadStatus::kOk},
        {"negative width", [](auto& b) { Set32(b, 42, static_cast<uint32_t>(-68)); },
         ThumbReadStatus::kOk, ThumbReadStatus::kNegativeSize},
        {"negative height", [](auto& b) { Set32(b, 46, static_cast<uint32_t>(-88)); },
         ThumbReadStatus::kOk, ThumbReadStatus::kNegativeSize},
        {"height past the pixels", [](auto& b) { Set32(b, 46, 89); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"huge width", [](auto& b) { Set32(b, 42, 0x7FFFFFFF); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"three colours for one bit", [](auto& b) { Set32(b, 70, 3); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"colour count past the block",
         [](auto& b) {
             // Eight bits allow 256 colours, so the count itself passes. The table then takes 1024
             // bytes and leaves 40 of the 1104 for 88 rows of 68 bytes.
             b[52] = 8;
             Set32(b, 70, 256);
         },
         ThumbReadStatus::kOk, ThumbReadStatus::kBadBmp},
        {"two bits per pixel", [](auto& b) { b[52] = 2; }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"compressed", [](auto& b) { Set32(b, 54, 1); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"unknown header size", [](auto& b) { Set32(b, 38, 20); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"zero width", [](auto& b) { Set32(b, 42, 0); }, ThumbReadStatus::kOk,
         ThumbReadStatus::kBadBmp},
        {"marks record first", [](auto& b) { b[0] = 1; }, ThumbReadStatus::kNoRecord,
         ThumbReadStatus::kOk},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = ThreePages();
        c.apply(file);
        ThumbRecordData rec;
        ASSERT_EQ(ReadPage(file, 0, rec), c.read);
        if (c.read == ThumbReadStatus::kOk) {
            DecodedDib dib;
            EXPECT_EQ(DibDecode(rec.dib, dib), c.decode);
        }
    }
}

TEST(ThumbFile, EveryTruncationOfTheLastRecordIsRefused) {
    std::vector<uint8_t> whole = ThreePages();
    ThumbRecordData rec;
    MemorySource all(whole.data(), whole.size());
    ASSERT_EQ(ThumbRecordRead(all, 2, rec), ThumbReadStatus::kOk);
    // Adds back the parts that dib leaves out: record header 8, ThumbInfo 16 and BMP file header
    // 14. With 1104 bytes of dib, the last record starts 1142 bytes before the end.
    const size_t last_start = whole.size() - (8 + rec.dib.size() + 16 + 14);
    // Runs from a cut that removes the whole record, header included, to one that lacks only the
    // last byte. A refused read must also leave dib empty.
    for (size_t cut = last_start; cut < whole.size(); ++cut) {
        MemorySource part(whole.data(), cut);
        ThumbRecordData r;
        EXPECT_EQ(ThumbRecordRead(part, 2, r), ThumbReadStatus::kTruncated) << cut;
        EXPECT_TRUE(r.dib.empty());
    }
}

// Nine pixels need a second byte in each row, and rows are still padded to 4 bytes, so the pixels
// follow the 12-byte header and 6 bytes of colours as two 4-byte rows.
TEST(ThumbFile, CoreHeaderBitmapsAreRead) {
    // 12-byte core header: 16-bit width and height, 3-byte colour entries.
    std::vector<uint8_t> dib = {12, 0, 0, 0, 9, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 255, 255, 255};
    dib.insert(dib.end(), {0x80, 0x00, 0, 0});  // bottom row: one white pixel at the left
    dib.insert(dib.end(), {0xFF, 0x80, 0, 0});  // top row: all white
    DecodedDib out;
    ASSERT_EQ(DibDecode(dib, out), ThumbReadStatus::kOk);
    EXPECT_EQ(out.width, 9);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.colours, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    // The output has the top row first, so rows[0] comes from the row stored last, and the bottom
    // row starts at 4, one stride on.
    EXPECT_EQ(out.rows[0], 0xFF);
    EXPECT_EQ(out.rows[4], 0x80);
}

}  // namespace
}  // namespace thumb
