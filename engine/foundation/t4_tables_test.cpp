// The T.4 tables: every code is found at every table index that begins with
// it, no two codes share a prefix, and the codes fill the code space exactly
// as far as the recommendation defines it.
#include "foundation/t4_tables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

TEST(T4TablesTest, CodesArePrefixFreeAndFoundWhereTheyBegin) {
    const T4CodeTables& t = T4Tables();
    for (int color = 0; color < 2; ++color) {
        const uint8_t* table = color == 0 ? t.white : t.black;
        const uint8_t* bits = color == 0 ? t.white_bits : t.black_bits;
        double kraft = 0;
        for (int c = 0; c <= kT4Eol; ++c) {
            const char* code = T4CodeString(color, c);
            ASSERT_NE(code, nullptr);
            int len = static_cast<int>(std::strlen(code));
            ASSERT_EQ(bits[c], len) << color << ":" << c;
            kraft += 1.0 / (1 << len);
            uint32_t prefix = 0;
            for (int i = 0; i < len; ++i) {
                prefix = (prefix << 1) | static_cast<uint32_t>(code[i] - '0');
            }
            for (uint32_t j = 0; j < (1u << (13 - len)); ++j) {
                ASSERT_EQ(table[(prefix << (13 - len)) | j], c) << color << ":" << c;
            }
        }
        EXPECT_LE(kraft, 1.0);
        int invalid = 0;
        for (int i = 0; i < 8192; ++i) {
            invalid += table[i] == kT4Invalid;
        }
        // Only the seven-zero-bit prefixes that no code begins with stay invalid.
        EXPECT_EQ(invalid, 8192 - static_cast<int>(kraft * 8192 + 0.5));
    }
    EXPECT_EQ(t.run_length[63], 63);
    EXPECT_EQ(t.run_length[kT4MakeupFirst + 26], 1728);
    EXPECT_EQ(t.run_length[kT4ExtendedFirst + 12], 2560);
    EXPECT_EQ(t.mode[0x7F], kModeV0);
    EXPECT_EQ(t.mode[0x08], kModePass);        // 0001000
    EXPECT_EQ(t.mode[0x10], kModeHorizontal);  // 0010000
    EXPECT_EQ(t.mode[0x01], kModeEolOrExtension);
    EXPECT_EQ(t.reverse[0x01], 0x80);
    EXPECT_EQ(t.reverse[0xC4], 0x23);
}

}  // namespace
}  // namespace qel
