#include "foundation/g4_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/t4_decode.h"
#include "foundation/t4_tables.h"
#include "foundation/writer_test_pages.h"

namespace qel {
namespace {

// The coded bits of a buffer as a string of '0' and '1'.
std::string BitString(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) {
            s += ((b >> i) & 1) ? '1' : '0';
        }
    }
    return s;
}

std::string RunBits(uint32_t run, T4Colour colour) {
    std::vector<uint8_t> buf(64);
    G4BitBuffer out;
    out.data = buf.data();
    T4RunWrite(run, colour, out);
    uint32_t total = static_cast<uint32_t>(out.pos * 8 + out.bits);
    G4BitsPad(out);
    buf.resize(out.pos);
    return BitString(buf).substr(0, total);
}

TEST(RowChangesFind, FindsEveryColourChange) {
    struct Case {
        std::vector<uint8_t> row;
        uint32_t width;
        std::vector<uint32_t> want;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x00}, 16, {}},
        {{0xFF, 0xFF}, 16, {0}},
        {{0x0F, 0xF0}, 16, {4, 12}},
        {{0xAA}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        // Bits beyond the width do not count.
        {{0x00, 0x01}, 12, {}},
        // A long white run crossed eight bytes at a time, then one black pixel.
        {std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 144, {143}},
        // A long black run ending inside the last byte.
        {std::vector<uint8_t>(17, 0xFF), 136, {0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> changes(c.width + 3);
        uint32_t n = RowChangesFind(c.row.data(), c.width, changes.data());
        std::vector<uint32_t> got(changes.begin(), changes.begin() + n);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(changes[n], c.width);
        EXPECT_EQ(changes[n + 2], c.width);
    }
}

TEST(T4RunWrite, MakeUpAndTerminatingCodes) {
    EXPECT_EQ(RunBits(0, T4Colour::kWhite), "00110101");
    EXPECT_EQ(RunBits(0, T4Colour::kBlack), "0000110111");
    EXPECT_EQ(RunBits(3, T4Colour::kBlack), "10");
    // 64 = make-up 64 + terminating 0.
    EXPECT_EQ(RunBits(64, T4Colour::kWhite),
              "11011"
              "00110101");
    EXPECT_EQ(RunBits(1730, T4Colour::kBlack),
              "0000001100101"
              "11");
    // Extended make-up codes are shared by both colours.
    EXPECT_EQ(RunBits(1792, T4Colour::kBlack),
              "00000001000"
              "0000110111");
    // Above 2560: make-up codes of 2560 first.
    EXPECT_EQ(RunBits(2560 + 2560 + 65, T4Colour::kWhite),
              "000000011111"
              "000000011111"
              "11011"
              "000111");
}

// Every run code of the coder agrees with the decoder's code table.
TEST(T4RunWrite, AgreesWithTheDecoderTables) {
    for (int colour = 0; colour < 2; ++colour) {
        const auto c = static_cast<T4Colour>(colour);
        const std::string zero = T4CodeString(colour, 0);
        for (int index = 0; index <= 103; ++index) {
            const char* code = T4CodeString(colour, index);
            ASSERT_NE(code, nullptr) << colour << " " << index;
            uint32_t run = index < 64    ? index
                           : index <= 90 ? 64 * (index - 63)
                                         : 1792 + 64 * (index - 91);
            std::string want = index < 64 ? std::string(code) : std::string(code) + zero;
            EXPECT_EQ(RunBits(run, c), want) << colour << " " << index;
        }
    }
}

TEST(G4RowEncode, ModesOfSimpleRows) {
    const uint32_t width = 16;
    // Row 1 all white: V0. Row 2 black at 4..11: horizontal (white 4, black 8).
    // Row 3 the same: V0, V0. Row 4 black at 5..12: VR1, VR1.
    std::vector<uint8_t> rows = {0x00, 0x00, 0x0F, 0xF0, 0x0F, 0xF0, 0x07, 0xF8};
    std::vector<uint8_t> out;
    G4EncodeRows(rows.data(), 4, 2, width, out);
    std::string want =
        "1"  // V0 to the end of an all-white row
        "001"
        "1011"
        "000101"  // H: white 4, black 8
        "1"       // V0 to the end
        "1"
        "1"
        "1"  // V0 V0 V0
        "011"
        "011"
        "1";  // VR1 VR1 V0
    std::string got = BitString(out);
    EXPECT_EQ(got.substr(0, want.size()), want);
    EXPECT_EQ(got.size(), (want.size() + 7) / 8 * 8);
    EXPECT_EQ(got.find('1', want.size()), std::string::npos);
}

TEST(G4RowEncode, PassModeWhenReferenceRunEndsBeforeA1) {
    const uint32_t width = 16;
    // Row 1: black at 2..3. Row 2: black at 8..9. b1 = 2, b2 = 4 lie left of a1 = 8.
    std::vector<uint8_t> rows = {0x30, 0x00, 0x00, 0xC0};
    std::vector<uint8_t> out;
    G4EncodeRows(rows.data(), 2, 2, width, out);
    std::string want =
        "001"
        "0111"
        "11"
        "1"     // H: white 2, black 2; V0 to the end
        "0001"  // pass to b2 = 4
        "001"
        "1011"
        "11"
        "1";  // H: white 4 from a0, black 2; V0
    std::string got = BitString(out);
    EXPECT_EQ(got.substr(0, want.size()), want);
}

// Decodes a coded page with the engine's Group 4 row decoder.
testpages::Page Decode(const std::vector<uint8_t>& coded, uint32_t width, uint32_t height) {
    T4TablesInit();
    testpages::Page page = testpages::Blank(width, height);
    std::vector<uint16_t> ref(width + 4, static_cast<uint16_t>(width));
    std::vector<uint16_t> coding(width + 4);
    BitCursor c{coded.data(), coded.data() + coded.size(), 7};
    for (uint32_t y = 0; y < height; ++y) {
        ChangeList out{coding.data(), static_cast<uint32_t>(coding.size()), 0};
        if (T4Row2DDecode(page.bits.data() + y * page.row_bytes, static_cast<int32_t>(width), c,
                          ref.data(), &out) != 0) {
            return {};
        }
        std::swap(ref, coding);
    }
    return page;
}

TEST(G4RowEncode, RandomPagesOfEveryWidthDecodeBack) {
    testpages::Lcg rng(3);
    for (uint32_t width = 1; width <= 130; width += 3) {
        for (uint32_t percent : {2u, 30u, 50u, 90u}) {
            testpages::Page page = testpages::Noise(width, 12, percent, rng.Next());
            // Bits past the width are not pixels; the decoder leaves them white.
            for (uint32_t y = 0; y < page.height && width % 8 != 0; ++y) {
                page.bits[y * page.row_bytes + page.row_bytes - 1] &=
                    static_cast<uint8_t>(0xFF00 >> (width % 8));
            }
            std::vector<uint8_t> coded;
            G4EncodeRows(page.bits.data(), page.height, page.row_bytes, width, coded);
            EXPECT_EQ(testpages::FirstDifferentRow(Decode(coded, width, page.height), page), -1)
                << width << " " << percent;
        }
    }
}

}  // namespace
}  // namespace qel
