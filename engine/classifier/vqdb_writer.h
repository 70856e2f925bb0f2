// Writes vq.db and its variable parts (font prototype blocks, class trees) in
// the layout of vqdb_format.h. Shared by the database builders and the tests,
// so that the engine's reader and every producer agree byte for byte. Each
// part is checked against its limits and by the reader's own checks while
// writing; a description that breaks one is refused with a message.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "classifier/vqdb_format.h"

namespace qel {

struct VqdbPrototype {
    uint8_t code = 0;
    uint8_t size_tolerance = 0;  // high nibble of byte 1
    uint8_t height_ratio = 0;    // its two low bits are the style bits
    uint8_t width_ratio = 0;
    std::array<uint8_t, 10> value_plane{};
    std::array<uint8_t, 10> certainty_plane{};
    std::vector<uint16_t> features;   // 6 (short record) or 16 (long record) feature numbers
    std::vector<uint8_t> tolerances;  // one per feature, 1-127
    std::vector<uint8_t> expected;    // one per feature
};

struct VqdbCluster {
    std::array<uint8_t, 8> centre{};
    std::vector<uint16_t> prototypes;    // leaf: prototype numbers, ascending, at most 510
    std::array<uint16_t, 8> features{};  // inner node: feature numbers 1..474
    std::vector<VqdbCluster> children;   // empty for a leaf
};

struct VqdbFont {
    uint8_t head_byte = 0;
    std::array<uint8_t, kFontDescriptionBytes> description{};
    std::vector<VqdbCluster> top;
    std::vector<VqdbPrototype> prototypes;  // short records first, then long ones
};

struct VqdbTreeNode {
    std::array<uint8_t, 10> value_plane{};
    std::array<uint8_t, 10> certainty_plane{};
    std::vector<uint16_t> classes;  // the leaf's class numbers 1..890
    uint8_t r1 = 0;
    uint8_t r2 = 0;  // below 128; terminal sets bit 7
    bool terminal = false;
    // A terminal node may carry a second signature instead of children.
    bool second = false;
    std::array<uint8_t, 10> value_plane2{};
    std::array<uint8_t, 10> certainty_plane2{};
    std::vector<uint16_t> classes2;
    std::vector<VqdbTreeNode> children;  // none or a pair
};

struct VqdbClassTree {
    std::vector<VqdbTreeNode> root;  // the root's pair
};

// One stored shape key with its characters (distinct characters of the
// shape alphabet, 1 to 53, in the order the lookup answers them).
struct VqdbShapeKeyEntry {
    std::array<uint8_t, 6> key{};
    std::string chars;
};

struct VqdbContents {
    std::vector<std::vector<uint8_t>> fonts;  // prototype blocks of sets 1..N-3
    std::vector<uint8_t> shape_key_lists;     // set N-2
    std::vector<uint8_t> shape_key_index;     // set N-1
    std::vector<uint8_t> symbols;             // set N, a prototype block
    std::array<std::vector<uint8_t>, kClassTreeCount> class_trees;  // directory order
    std::array<uint16_t, kPrototypeClassCount> class_fonts{};       // font id of class c at c-1
    std::vector<uint8_t> seg_table;                                 // 2866 bytes
    std::vector<uint8_t> char_widths;                               // 10 bytes per font
    std::array<std::vector<uint8_t>, 3> morph_tables;               // 540, 1305 and 396 bytes
};

bool VqdbWriteFont(const VqdbFont& font, std::vector<uint8_t>* out, std::string* error);
bool VqdbWriteClassTree(const VqdbClassTree& tree, std::vector<uint8_t>* out, std::string* error);
// A tree that holds the given terminal nodes as a chain: each pair is a node
// beside an inner copy of the next one, whose children hold the rest (a
// single node is paired with itself; no nodes give an empty tree).
VqdbClassTree VqdbChainTree(std::vector<VqdbTreeNode> nodes);
// ShapeKeyLists and ShapeKeyIndex: keys grouped by their first two and next
// two bytes in ascending order, each level ending in its end entry, which
// bounds the last group. A key given twice is refused.
bool VqdbWriteShapeKeySets(const std::vector<VqdbShapeKeyEntry>& entries,
                           std::vector<uint8_t>* lists, std::vector<uint8_t>* index,
                           std::string* error);
// Refuses, naming the set, node or entry, what a reader cannot take: a code
// that is no reading, a size tolerance above 15, a tolerance outside 1-127, a
// width ratio or reference height of 0, a font without top-level cluster, a
// non-terminal tree node without children or with r2 of 128 or more, more
// than 155 fonts, shape-key sets over 65,532 bytes or out of order, and
// morphology entries that are out of order or could loop.
bool VqdbWrite(const VqdbContents& db, std::vector<uint8_t>* out, std::string* error);

// Codes a prototype may carry: no control code, reject, see-alternates,
// noise or rejected piece.
bool VqdbPrototypeCodeOk(uint8_t code);
// The writer's limits over a written prototype block (codes, a top level).
bool VqdbPrototypeLimitsOk(std::span<const uint8_t> block, std::string* why);

}  // namespace qel
