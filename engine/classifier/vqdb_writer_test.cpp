#include "classifier/vqdb_writer.h"

#include <gtest/gtest.h>

#include "classifier/vqdb_check.h"
#include "classifier/vqdb_fixture.h"

namespace qel {
namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A leaf's prototype numbers read back by the layout's rule: entry j at
// P - 1 + offset + j, the first 0 byte skipped and adding 255 after it.
std::vector<uint16_t> LeafNumbers(const std::vector<uint8_t>& block, size_t cluster) {
    std::vector<uint16_t> out;
    size_t at = U16(block, kProtoBlockIndexAt) - 1u + U16(block, cluster + 10);
    uint16_t bias = 0;
    while (out.size() < block[cluster]) {
        uint8_t b = block[at++];
        if (b == 0 && bias == 0) {
            bias = 255;
            continue;
        }
        out.push_back(static_cast<uint16_t>(b + bias));
    }
    return out;
}

TEST(VqdbWriter, LaysAFontBlockOutByteForByte) {
    VqdbFont font = VqdbFixtureFont(1, 300);
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(VqdbWriteFont(font, &b, &error)) << error;
    EXPECT_EQ(b[0], font.head_byte);
    EXPECT_EQ(b[1], 2);  // top-level clusters
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 20),
              std::vector<uint8_t>(font.description.begin(), font.description.end()));
    // Top level: a leaf (12 bytes) then an inner node (20 bytes) whose two
    // leaf children follow as one run.
    EXPECT_EQ(b[20 + 1], 0);
    EXPECT_EQ(b[32 + 1], 2);
    EXPECT_EQ(U16(b, 32 + 18), 52);
    EXPECT_EQ(b[32], 0x0F);  // features 256, 300, 400 and 474 carry 256: bits 3-0
    EXPECT_EQ(b[32 + 10 + 5], 300 - 256);
    EXPECT_EQ(LeafNumbers(b, 20), font.top[0].prototypes);
    EXPECT_EQ(LeafNumbers(b, 52), font.top[1].children[0].prototypes);
    EXPECT_EQ(LeafNumbers(b, 64), font.top[1].children[1].prototypes);
    // The prototype table: 200 short records of 42 bytes, then 100 long ones.
    size_t t = U16(b, kProtoBlockTableAt);
    EXPECT_EQ(U16(b, t), 200);
    EXPECT_EQ(b.size(), t + 2 + 200 * 42 + 100 * 72);
    const VqdbPrototype& first_long = font.prototypes[200];
    size_t rec = t + 2 + 200 * 42;
    EXPECT_EQ(b[rec], first_long.code);
    EXPECT_EQ(b[rec + 1], first_long.size_tolerance << 4);
    EXPECT_EQ(U16(b, rec + 30), (first_long.features[0] << 7) | first_long.tolerances[0]);
    EXPECT_EQ(U16(b, rec + 42), (first_long.features[6] << 7) | first_long.tolerances[6]);
    EXPECT_EQ(b[rec + 62], first_long.expected[6]);
    EXPECT_TRUE(VqdbPrototypeBlockOk(b));
}

TEST(VqdbWriter, LaysAClassTreeOutByteForByte) {
    VqdbClassTree tree = VqdbFixtureTree(52);
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(VqdbWriteClassTree(tree, &b, &error)) << error;
    EXPECT_EQ(U16(b, kClassTreeRootAt), 22);
    // Root pair at 22 (26 + 26 bytes); the inner node's pair at 74: a
    // terminal node with a second signature (46 bytes), then one of 26.
    EXPECT_EQ(U16(b, 22 + 20), 74);
    EXPECT_EQ(b[22 + 25] & kTreeNodeTerminal, 0);
    EXPECT_NE(b[48 + 25] & kTreeNodeTerminal, 0);
    EXPECT_NE(b[74 + 25] & kTreeNodeTerminal, 0);
    EXPECT_EQ(U16(b, kClassTreeListsAt), 74 + 46 + 26);
    auto classes = [&](uint16_t leaf) {
        std::vector<uint16_t> out;
        EXPECT_TRUE(VqdbLeafClasses(b, leaf, [&](uint16_t c) { out.push_back(c); }));
        return out;
    };
    const VqdbTreeNode& inner = tree.root[0];
    EXPECT_EQ(classes(U16(b, 22 + 22)), inner.classes);
    EXPECT_EQ(classes(U16(b, 74 + 20)), inner.children[0].classes2);
    EXPECT_EQ(classes(U16(b, 120 + 22)), inner.children[1].classes);  // 17: counted kind 0
    EXPECT_EQ(U16(b, 120 + 22) >> 12, 0);
    EXPECT_EQ(classes(U16(b, 48 + 22)), tree.root[1].classes);  // one class: kind 1
    EXPECT_EQ(U16(b, 48 + 22) >> 12, 1);
}

TEST(VqdbWriter, RefusesWhatTheReaderWouldRefuse) {
    std::string error;
    std::vector<uint8_t> out;
    VqdbFont font = VqdbFixtureFont(1, 9);
    font.top[1].features[0] = 475;
    EXPECT_FALSE(VqdbWriteFont(font, &out, &error));
    font = VqdbFixtureFont(1, 9);
    font.top[0].prototypes.push_back(10);  // beyond the table
    EXPECT_FALSE(VqdbWriteFont(font, &out, &error));
    VqdbClassTree tree = VqdbFixtureTree(0);
    tree.root[1].classes = {891};
    EXPECT_FALSE(VqdbWriteClassTree(tree, &out, &error));
    tree = VqdbFixtureTree(0);
    tree.root[1].children = {tree.root[0]};  // not a pair
    EXPECT_FALSE(VqdbWriteClassTree(tree, &out, &error));
    tree = VqdbFixtureTree(0);
    tree.root[0].children.clear();  // an inner node that leads nowhere
    EXPECT_FALSE(VqdbWriteClassTree(tree, &out, &error));
    font = VqdbFixtureFont(1, 9);
    font.prototypes[2].width_ratio = 0;  // the search divides by it
    EXPECT_FALSE(VqdbWriteFont(font, &out, &error));
    font = VqdbFixtureFont(1, 9);
    font.prototypes[2].tolerances[1] = 0;
    EXPECT_FALSE(VqdbWriteFont(font, &out, &error));
    VqdbContents db;
    ASSERT_TRUE(VqdbFixtureContents(2, &db, &error)) << error;
    db.class_fonts[5] = 3;  // a font the database does not hold
    EXPECT_FALSE(VqdbWrite(db, &out, &error));
    ASSERT_TRUE(VqdbFixtureContents(2, &db, &error)) << error;
    db.shape_key_index[9] = 0;  // first-level keys out of order
    EXPECT_FALSE(VqdbWrite(db, &out, &error));
}

TEST(VqdbWriter, IsDeterministic) {
    VqdbContents a, b;
    std::string error;
    ASSERT_TRUE(VqdbFixtureContents(5, &a, &error));
    ASSERT_TRUE(VqdbFixtureContents(5, &b, &error));
    std::vector<uint8_t> x, y;
    ASSERT_TRUE(VqdbWrite(a, &x, &error));
    ASSERT_TRUE(VqdbWrite(b, &y, &error));
    EXPECT_EQ(x, y);
}

}  // namespace
}  // namespace qel
