/*
 * Writes fixture fonts, class trees and whole databases and compares the bytes with offsets, sizes
 * and field values worked out by hand. The layout tests read the output back through U16,
 * LeafNumbers and VqdbLeafClasses at fixed positions, so a moved field shows up. The refusal tests
 * change one value of a valid fixture and expect the write to fail; the table of cases pairs many
 * limits with a value that is still accepted. The last test writes two separately built databases
 * and compares them.
 */
#include "classifier/vqdb_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "classifier/vqdb_check.h"
#include "classifier/vqdb_fixture.h"
#include "classifier/shape_key.h"

namespace qel {
namespace {

// The low byte comes first, so the bytes 0x2C 0x01 give 300. Both at and at + 1 must lie inside
// the vector.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A leaf's prototype numbers read back by the layout's rule: entry j at
// P - 1 + offset + j, the first 0 byte skipped and adding 255 after it.
std::vector<uint16_t> LeafNumbers(const std::vector<uint8_t>& block, size_t cluster) {
    std::vector<uint16_t> out;
    // Offsets count from 1: offset 1 leads to P itself, which is why 1 is taken off before the
    // offset is added.
    size_t at = U16(block, kProtoBlockIndexAt) - 1u + U16(block, cluster + 10);
    uint16_t bias = 0;
    // The loop counts decoded numbers, not bytes, because the 0 marker takes a byte without being
    // an entry. With a count of 2, the bytes 200, 0, 1 give 200 and then 1 + 255 = 256.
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
    // A feature number needs nine bits: the low eight stand here and the ninth in the node's first
    // byte. Feature 300 is stored as 44, with its 256 kept in one of bits 3 to 0.
    EXPECT_EQ(b[32 + 10 + 5], 300 - 256);
    EXPECT_EQ(LeafNumbers(b, 20), font.top[0].prototypes);
    EXPECT_EQ(LeafNumbers(b, 52), font.top[1].children[0].prototypes);
    EXPECT_EQ(LeafNumbers(b, 64), font.top[1].children[1].prototypes);
    // The prototype table: 200 short records of 42 bytes, then 100 long ones.
    size_t t = U16(b, kProtoBlockTableAt);
    EXPECT_EQ(U16(b, t), 200);
    // The count takes 2 bytes, the short records 8400 and the long ones 7200. That makes 15602
    // bytes from t to the end, so the table is the last part of the block.
    EXPECT_EQ(b.size(), t + 2 + 200 * 42 + 100 * 72);
    const VqdbPrototype& first_long = font.prototypes[200];
    size_t rec = t + 2 + 200 * 42;
    EXPECT_EQ(b[rec], first_long.code);
    EXPECT_EQ(b[rec + 1], first_long.size_tolerance << 4);
    // Feature number and tolerance share one word, nine bits above seven. Feature 474 with
    // tolerance 127 gives 60672 + 127 = 60799, which still fits 16 bits.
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
    // EXPECT_TRUE is used because the fatal ASSERT_TRUE returns void and cannot stand in a lambda
    // that returns a value.
    auto classes = [&](uint16_t leaf) {
        std::vector<uint16_t> out;
        EXPECT_TRUE(VqdbLeafClasses(b, leaf, [&](uint16_t c) { out.push_back(c); }));
        return out;
    };
    const VqdbTreeNode& inner = tree.root[0];
    EXPECT_EQ(classes(U16(b, 22 + 22)), inner.classes);
    EXPECT_EQ(classes(U16(b, 74 + 20)), inner.children[0].classes2);
    EXPECT_EQ(classes(U16(b, 120 + 22)), inner.children[1].classes);  // 17: counted kind 0
    // The top four bits of the reference tell the kind of list, 0 for a counted one and 1 for a
    // single class, so the kind is checked apart from the classes it yields.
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
    // Each step starts again from a valid fixture, so a refusal can come only from the one value
    // changed after it.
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
    ASSERT_TRUE(VqdbFixtureContents(2, &db, &error)) << error;
    db.morph_tables[1][kMorphSuffixBytes + kMorphSuffixRuleAt] = '0';  // no restore rule
    EXPECT_FALSE(VqdbWrite(db, &out, &error));
    EXPECT_NE(error.find("morphology: suffix entry 2: the rule"), std::string::npos) << error;
}

// Shape-key entries whose lists come to exactly `bytes` bytes: records of 53
// characters (56 bytes) and short ones of 2 or 3 characters (4 or 5 bytes).
std::vector<VqdbShapeKeyEntry> ShapeKeysOfSize(size_t bytes) {
    std::vector<VqdbShapeKeyEntry> out;
    uint32_t k = 0;
    // Keys count up from 1 with the high byte first, so they are distinct and already in ascending
    // order; a k of 300 gives the bytes 1 and 44.
    auto key = [&]() {
        ++k;
        return std::array<uint8_t, 6>{static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k), 0, 0,
                                      0, 0};
    };
    // Stopping below 64 leaves a rest of 8 to 63 bytes for the short records to fill. From 65532,
    // 1170 long records take 65520 and leave 12; from 65533 they leave 13.
    while (bytes >= 56 + 8) {
        out.push_back({key(), std::string(kShapeAlphabet, kShapeAlphabetSize)});
        bytes -= 56;
    }
    while (bytes > 0) {
        // A 3-character record is taken at 5 or 9 to absorb the odd byte: 12 is 4 + 4 + 4, and 13
        // is 4 + 5 + 4. This works for sizes that are 0 or 1 modulo 4, as both sizes used are. A
        // new size must keep to that, or bytes, being unsigned, wraps past 0.
        size_t n = bytes == 5 || bytes == 9 ? 3 : 2;
        out.push_back({key(), std::string(kShapeAlphabet, n)});
        bytes -= n + 2;
    }
    return out;
}

// Every limit of the layout that the writer checks: at the limit the database
// is written, one step past it refused with a message.
TEST(VqdbWriter, RefusesEachLimitJustPastIt) {
    struct Case {
        const char* name;
        std::function<void(VqdbContents*, VqdbFont*, VqdbClassTree*)> change;
        bool ok;
    };
    auto code = [](uint8_t c) {
        return [c](VqdbContents*, VqdbFont* f, VqdbClassTree*) { f->prototypes[3].code = c; };
    };
    auto suffix = [](uint8_t rule, uint8_t min, uint8_t restore) {
        return [=](VqdbContents* db, VqdbFont*, VqdbClassTree*) {
            uint8_t* r = db->morph_tables[1].data();
            // Under rule '2' minimum and restore depend on each other: restoring 1 with a minimum
            // of 1 is refused and with a minimum of 2 accepted, while rules '1' and '5' are
            // accepted with both at 3.
            r[11] = rule, r[13] = min, r[14] = restore;
        };
    };
    const std::vector<Case> cases = {
        {"code 32", code(32), true},
        {"code 31", code(31), false},
        {"code 0", code(0), false},
        {"code 126", code(126), true},
        {"code 127", code(127), false},
        {"code 206", code(206), true},
        {"code 207", code(207), false},
        {"code 247", code(247), false},
        {"code 248", code(248), true},
        {"code 250", code(250), false},
        {"width ratio 1", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].width_ratio = 1; }, true},
        {"width ratio 0", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].width_ratio = 0; }, false},
        {"size tolerance 15", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].size_tolerance = 15; }, true},
        {"size tolerance 16", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].size_tolerance = 16; }, false},
        {"feature tolerance 1", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].tolerances[0] = 1; }, true},
        {"feature tolerance 0", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].tolerances[0] = 0; }, false},
        {"feature tolerance 127", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].tolerances[0] = 127; }, true},
        {"feature tolerance 128", [](auto*, VqdbFont* f, auto*) { f->prototypes[1].tolerances[0] = 128; }, false},
        {"one top-level cluster", [](auto*, VqdbFont* f, auto*) { f->top.resize(1); }, true},
        {"no top-level cluster", [](auto*, VqdbFont* f, auto*) { f->top.clear(); }, false},
        {"r2 127", [](auto*, auto*, VqdbClassTree* t) { t->root[1].r2 = 127; }, true},
        {"r2 128", [](auto*, auto*, VqdbClassTree* t) { t->root[1].r2 = 128; }, false},
        {"inner node without children",
         [](auto*, auto*, VqdbClassTree* t) { t->root[0].children.clear(); }, false},
        {"155 fonts", [](VqdbContents* db, auto*, auto*) {
             std::string e;
             ASSERT_TRUE(VqdbFixtureContents(155, db, &e)) << e;
         }, true},
        {"156 fonts", [](VqdbContents* db, auto*, auto*) {
             std::string e;
             ASSERT_TRUE(VqdbFixtureContents(155, db, &e)) << e;
             // The copied font gets a width record of its own so that the two tables stay in step.
             // Its bytes are 1 because a width reference of 0 is refused by itself, which leaves
             // the font count as the value to refuse.
             db->fonts.push_back(db->fonts.back());
             db->char_widths.resize(db->char_widths.size() + kCharWidthRecordBytes, 1);
         }, false},
        {"shape-key lists of 65532 bytes", [](VqdbContents* db, auto*, auto*) {
             std::string e;
             ASSERT_TRUE(VqdbWriteShapeKeySets(ShapeKeysOfSize(65532), &db->shape_key_lists,
                                               &db->shape_key_index, &e)) << e;
             ASSERT_EQ(db->shape_key_lists.size(), 65532u);
         }, true},
        {"shape-key lists of 65533 bytes", [](VqdbContents* db, auto*, auto*) {
             std::string e;
             // VqdbWriteShapeKeySets already refuses this size, so the list is then stretched by
             // hand to show that VqdbWrite checks the limit too.
             EXPECT_FALSE(VqdbWriteShapeKeySets(ShapeKeysOfSize(65533), &db->shape_key_lists,
                                                &db->shape_key_index, &e));
             db->shape_key_lists.resize(65533);
         }, false},
        {"shape-key index out of order",
         [](VqdbContents* db, auto*, auto*) { db->shape_key_index[9] = 0; }, false},
        {"width reference 1", [](VqdbContents* db, auto*, auto*) { db->char_widths[8] = 1; }, true},
        {"upright width reference 0", [](VqdbContents* db, auto*, auto*) { db->char_widths[8] = 0; }, false},
        {"italic width reference 0", [](VqdbContents* db, auto*, auto*) { db->char_widths[19] = 0; }, false},
        {"suffix rule '1'", suffix('1', 3, 3), true},
        {"suffix rule '5'", suffix('5', 3, 3), true},
        {"suffix rule '0'", suffix('0', 3, 3), false},
        {"suffix rule '6'", suffix('6', 3, 3), false},
        {"suffix minimum 0", suffix('3', 0, 0), false},
        {"suffix minimum at its length", suffix('3', 3, 0), true},
        {"suffix minimum past its length", suffix('3', 4, 0), false},
        {"suffix rule 2 restoring the one letter it needs", suffix('2', 1, 1), false},
        {"suffix rule 2 restoring one of two", suffix('2', 2, 1), true},
        {"prefix minimum 0", [](VqdbContents* db, auto*, auto*) { db->morph_tables[0][11] = 0; }, false},
        {"prefix minimum past its length",
         [](VqdbContents* db, auto*, auto*) { db->morph_tables[0][11] = 3; }, false},
        {"prefixes out of order", [](VqdbContents* db, auto*, auto*) {
             // The first two 12-byte prefix records swap places whole, so only their order is
             // wrong.
             std::swap_ranges(db->morph_tables[0].begin(), db->morph_tables[0].begin() + 12,
                              db->morph_tables[0].begin() + 12);
         }, false},
        {"letter group after an unused entry",
         [](VqdbContents* db, auto*, auto*) { db->morph_tables[2][40] = 'x'; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        VqdbContents db;
        ASSERT_TRUE(VqdbFixtureContents(2, &db, &error)) << error;
        VqdbFont font = VqdbFixtureFont(1, 9);
        VqdbClassTree tree = VqdbFixtureTree(3);
        // The change comes before anything is serialised, so a bad font or tree fails in its own
        // writer and a bad table in VqdbWrite. An ASSERT inside a change ends only that lambda,
        // not the loop.
        c.change(&db, &font, &tree);
        bool ok = VqdbWriteFont(font, &db.fonts[0], &error) &&
                  VqdbWriteClassTree(tree, &db.class_trees[3], &error);
        std::vector<uint8_t> out;
        ok = ok && VqdbWrite(db, &out, &error);
        EXPECT_EQ(ok, c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Each database is built from scratch rather than copied, so equal bytes also need the fixture to
// give the same contents each time.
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
