/*
 * Checks the block format from both sides: encoded blocks are compared byte by byte with the
 * expected layout and then decoded again, while wide and damaged blocks are built by hand because
 * the encoders write only narrow, well-formed ones. The damaged cases are mostly cut or patched
 * copies of one good block.
 */
#include "platform/base/drop_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

// Assembles a little-endian word without ByteReader, so the layout checks do not lean on the code
// under test. The top byte is widened first because shifting a promoted int by 24 could reach the
// sign bit.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(DropFiles, PlainBlockHasTheKnownLayoutAndSize) {
    auto block = EncodeDropFiles({"/a/one.tif", "/b/two three.tif", "/c/x"});
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->size(), 260u * 3 + 21);
    EXPECT_EQ(Word(*block, 0), 20u);
    for (size_t at : {4, 8, 12, 16}) {
        EXPECT_EQ(Word(*block, at), 0u);
    }
    const char expect[] = "/a/one.tif\0/b/two three.tif\0/c/x\0";
    // sizeof counts the literal's own closing NUL, so the comparison covers the last path's NUL
    // and the list terminator too.
    EXPECT_EQ(std::memcmp(block->data() + 20, expect, sizeof expect), 0);
    DropFiles out;
    ASSERT_EQ(DecodeDropFiles(*block, out), DropFilesStatus::kOk);
    EXPECT_EQ(out.paths, (std::vector<std::string>{"/a/one.tif", "/b/two three.tif", "/c/x"}));
    EXPECT_FALSE(out.cut);
}

TEST(DropFiles, FileListBlockCarriesTheCutFlag) {
    auto block = EncodeFileListBlock({"/only/path"}, true);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->size(), 285u);
    EXPECT_EQ(Word(*block, 0), 24u);
    EXPECT_EQ(Word(*block, 20), 1u);
    DropFiles out;
    ASSERT_EQ(DecodeDropFiles(*block, out), DropFilesStatus::kOk);
    EXPECT_TRUE(out.cut);
    EXPECT_EQ(out.paths, std::vector<std::string>{"/only/path"});
}

TEST(DropFiles, LongPathsGrowTheBlockInsteadOfOverrunningIt) {
    std::string longpath = "/" + std::string(400, 'x');
    auto block = EncodeDropFiles({longpath});
    ASSERT_TRUE(block.has_value());
    // 401 path bytes and two NULs after the header make 423 bytes, already above the reserved
    // minimum of 281, so no fill is added.
    EXPECT_EQ(block->size(), 20u + 401 + 1 + 1);
    DropFiles out;
    ASSERT_EQ(DecodeDropFiles(*block, out), DropFilesStatus::kOk);
    EXPECT_EQ(out.paths[0], longpath);
    EXPECT_FALSE(EncodeDropFiles({""}).has_value());
    EXPECT_FALSE(EncodeDropFiles({std::string("a\0b", 3)}).has_value());
}

TEST(DropFiles, WideBlocksAreRead) {
    std::vector<uint8_t> b(20, 0);
    b[0] = 20;
    b[16] = 1;
    for (char16_t u : std::u16string(u"/\u00e9\U0001F600")) {
        b.push_back(static_cast<uint8_t>(u & 0xFF));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    // Four zero bytes are two 16-bit NULs: one ends the path, the other ends the list.
    b.insert(b.end(), {0, 0, 0, 0});
    DropFiles out;
    ASSERT_EQ(DecodeDropFiles(b, out), DropFilesStatus::kOk);
    EXPECT_TRUE(out.wide);
    EXPECT_EQ(out.paths, std::vector<std::string>{"/\u00e9\U0001F600"});
    // Bytes 22 and 23 are the second text unit, just after the slash, so no high surrogate comes
    // before the patched value.
    b[22] = 0x00;
    b[23] = 0xDC;  // a lone low surrogate
    EXPECT_EQ(DecodeDropFiles(b, out), DropFilesStatus::kBadText);
}

TEST(DropFiles, BadBlocksAnswerErrors) {
    auto good = *EncodeDropFiles({"/p"});
    struct Case {
        std::vector<uint8_t> bytes;
        DropFilesStatus status;
    } cases[] = {
        {{}, DropFilesStatus::kTooShort},
        {std::vector<uint8_t>(good.begin(), good.begin() + 19), DropFilesStatus::kTooShort},
        {[&] {
             auto b = good;
             b[0] = 8;
             return b;
         }(),
         DropFilesStatus::kBadOffset},
        {[&] {
             auto b = good;
             // The offset becomes 0x1014 = 4116, far past the 281-byte block.
             b[1] = 0x10;
             return b;
         }(),
         DropFilesStatus::kBadOffset},
        {std::vector<uint8_t>(good.begin(), good.begin() + 22), DropFilesStatus::kUnterminated},
        {std::vector<uint8_t>(good.begin(), good.begin() + 23), DropFilesStatus::kUnterminated},
        {[&] {
             // The 24 bytes are the header, two path bytes and both NULs, the shortest prefix that
             // still decodes; the 22- and 23-byte cases each lack a terminator.
             auto b = std::vector<uint8_t>(good.begin(), good.begin() + 24);
             return b;
         }(),
         DropFilesStatus::kOk},
    };
    for (const Case& c : cases) {
        DropFiles out;
        EXPECT_EQ(DecodeDropFiles(c.bytes, out), c.status) << c.bytes.size();
    }
}

}  // namespace
}  // namespace platform
