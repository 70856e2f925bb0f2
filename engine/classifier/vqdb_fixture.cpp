/*
 * Builds database parts by arithmetic on font, class and entry numbers, so the same arguments give
 * the same contents. VqdbFixtureContents drives the rest: fonts, trees and shape keys are made as
 * structures and passed to the writer functions, while the tables of section B are filled in
 * directly as bytes. The generated values stay within the format's limits and also reach its less
 * common cases, such as long records, prototype numbers above 255 and leaves with two class lists.
 */
#include "classifier/vqdb_fixture.h"

#include <algorithm>
#include <string>

namespace qel {
namespace {

// Prototype numbers start at 1; codes run 'a' to 'z' and begin again at 27. The width ratio lies
// between 60 and 109, so it is never the zero that the checker refuses.
VqdbPrototype FixturePrototype(uint16_t font, uint16_t number, bool long_record) {
    VqdbPrototype p;
    p.code = static_cast<uint8_t>('a' + (number - 1) % 26);
    // The remainder keeps this within 0 to 15, the format's largest size tolerance.
    p.size_tolerance = static_cast<uint8_t>(number % 16);
    p.height_ratio = static_cast<uint8_t>(100 + number % 50);
    p.width_ratio = static_cast<uint8_t>(60 + font % 50);
    for (size_t i = 0; i < 10; ++i) {
        p.value_plane[i] = static_cast<uint8_t>(number * 7 + i);
        p.certainty_plane[i] = static_cast<uint8_t>(font * 3 + i);
    }
    size_t terms = long_record ? kLongFeatureTerms : kShortFeatureTerms;
    for (size_t i = 0; i < terms; ++i) {
        // Indexes stay within 1 to 474 and tolerances within 1 to 127, so neither is zero and a
        // tolerance fits its 7 bits. Prototype 1 starts with index 32 and tolerance 2.
        p.features.push_back(static_cast<uint16_t>(1 + (number * 31 + i * 29) % kFeatureIndexMax));
        p.tolerances.push_back(static_cast<uint8_t>(1 + (number + i) % 127));
        p.expected.push_back(static_cast<uint8_t>(number + i));
    }
    return p;
}

// Makes a cluster without children; the seed gives each leaf a centre of its own.
VqdbCluster Leaf(std::vector<uint16_t> prototypes, uint8_t seed) {
    VqdbCluster c;
    c.prototypes = std::move(prototypes);
    for (size_t i = 0; i < 8; ++i) {
        c.centre[i] = static_cast<uint8_t>(seed + i);
    }
    return c;
}

VqdbTreeNode Node(std::vector<uint16_t> classes, uint8_t seed, bool terminal) {
    VqdbTreeNode n;
    n.classes = std::move(classes);
    n.terminal = terminal;
    n.r1 = static_cast<uint8_t>(seed);
    // Halving keeps the value at 127 or less, because the terminal flag takes the top bit of the
    // same byte in the stored node.
    n.r2 = static_cast<uint8_t>(seed / 2);
    for (size_t i = 0; i < 10; ++i) {
        n.value_plane[i] = static_cast<uint8_t>(seed + i);
        n.certainty_plane[i] = static_cast<uint8_t>(seed ^ i);
    }
    return n;
}

// Fills a table with bytes that rise by 13 and wrap at 256, so zeros do occur in longer ones.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return v;
}

}  // namespace

VqdbFont VqdbFixtureFont(uint16_t font, uint16_t prototypes) {
    VqdbFont f;
    f.head_byte = static_cast<uint8_t>(font % 2 == 0 ? 0x80 : 0x00);
    for (size_t i = 0; i < kFontDescriptionBytes; ++i) {
        f.description[i] = static_cast<uint8_t>(font + i);
    }
    // The last third are long records: 9 prototypes make 6 short and 3 long ones. The short ones
    // come first because the stored table has that order.
    uint16_t shorts = static_cast<uint16_t>(prototypes - prototypes / 3);
    for (uint16_t k = 1; k <= prototypes; ++k) {
        f.prototypes.push_back(FixturePrototype(font, k, k > shorts));
    }
    // One leaf at the top, one inner node with two leaves below it; the
    // prototypes are spread over the three leaves.
    std::vector<uint16_t> lists[3];
    for (uint16_t k = 1; k <= prototypes; ++k) {
        // Prototypes 1, 4, 7 and so on go to list 1. With 300 of them each list passes 255, which
        // calls for the bias byte in a leaf's index.
        lists[k % 3].push_back(k);
    }
    VqdbCluster inner;
    inner.centre = {static_cast<uint8_t>(font), 90, 1, 2, 3, 4, 5, 6};
    // Covers both ends of the index range and values on either side of 256, where the ninth bit is
    // needed.
    inner.features = {1, 81, 82, 200, 256, 300, 400, kFeatureIndexMax};
    inner.children = {Leaf(lists[1], 10), Leaf(lists[2], 20)};
    f.top = {Leaf(lists[0], 30), inner};
    return f;
}

VqdbClassTree VqdbFixtureTree(size_t class_index) {
    // Gives 1 for the first tree and 833 for the last, so base + 3 stays below the limit of 890 in
    // every tree.
    auto base = static_cast<uint16_t>(1 + class_index * 16);
    std::vector<uint16_t> many;  // a counted list whose deltas pass 255
    // The classes are 1, 51, 101 and on to 801. Seventeen are more than the 15 a reference can
    // count by itself, so the list needs a count byte.
    for (uint16_t k = 0; k < 17; ++k) {
        many.push_back(static_cast<uint16_t>(1 + k * 50));
    }
    VqdbTreeNode inner = Node({base, static_cast<uint16_t>(base + 1)}, 40, false);
    VqdbTreeNode second = Node({base}, 60, true);
    second.second = true;
    // In the first tree these are classes 3 and 301, a step of 298 that takes a 0 byte for 255 and
    // then 43. From the 38th tree on, the second class is capped at 890.
    second.classes2 = {static_cast<uint16_t>(base + 2),
                       static_cast<uint16_t>(std::min(base + 300, int{kPrototypeClassCount}))};
    inner.children = {second, Node(many, 70, true)};
    VqdbClassTree t;
    t.root = {inner, Node({static_cast<uint16_t>(base + 3)}, 50, true)};
    return t;
}

// The entries stand in ascending key order, with lists of one to four characters.
std::vector<VqdbShapeKeyEntry> VqdbFixtureShapeKeys() {
    // Two keys share their first four bytes; the lists come to 19 bytes, not
    // a multiple of 4.
    return {
        {{1, 2, 3, 4, 5, 6}, "a"},
        {{1, 2, 3, 4, 7, 8}, "bd"},
        {{1, 2, 9, 9, 0, 0}, "eo0"},
        {{2, 0, 0, 0, 0, 0}, "HNMK"},
    };
}

std::array<std::vector<uint8_t>, 3> VqdbFixtureMorphology() {
    std::array<std::vector<uint8_t>, 3> t;
    for (size_t i = 0; i < 3; ++i) {
        // Zeroing the full size supplies the letters' padding and the unused entries that end each
        // table.
        t[i].assign(kMorphTableBytes[i], 0);
    }
    // Prefixes "re" (2) and "un" (2); suffixes "ing" and "ies" (rule 1,
    // restoring y); letter groups "tch" and "th".
    const char* prefixes[] = {"re", "un"};
    for (size_t k = 0; k < 2; ++k) {
        std::copy(prefixes[k], prefixes[k] + 2, t[0].begin() + static_cast<std::ptrdiff_t>(k * 12));
        // Byte 11 holds the minimum, here both letters of the prefix.
        t[0][k * 12 + 11] = 2;
    }
    const char* suffixes[] = {"gni", "sei"};  // spelled from the last letter
    const uint8_t rules[] = {'3', '1'};
    const uint8_t restores[] = {0, 3};
    // Both stored forms keep the rules: 'g' comes before 's', the minimum equals the three
    // letters, and a restore length of 3 is below the limit of 4.
    for (size_t k = 0; k < 2; ++k) {
        std::copy(suffixes[k], suffixes[k] + 3, t[1].begin() + static_cast<std::ptrdiff_t>(k * 15));
        t[1][k * 15 + 11] = rules[k];
        t[1][k * 15 + 13] = 3;
        t[1][k * 15 + 14] = restores[k];
    }
    const char* groups[] = {"tch", "th"};
    // Both groups start with 't', which the order rule allows. Copying by length leaves the bytes
    // after "th" zero.
    for (size_t k = 0; k < 2; ++k) {
        std::copy(groups[k], groups[k] + std::char_traits<char>::length(groups[k]),
                  t[2].begin() + static_cast<std::ptrdiff_t>(k * 4));
    }
    return t;
}

// Needs at least one font, as the class map divides by the count. On failure *db holds the parts
// made so far.
bool VqdbFixtureContents(uint16_t fonts, VqdbContents* db, std::string* error) {
    *db = VqdbContents{};
    for (uint16_t k = 1; k <= fonts; ++k) {
        std::vector<uint8_t> block;
        // Only the first font gets 300 prototypes, enough to pass 255; the others get 9 and stay
        // small.
        if (!VqdbWriteFont(VqdbFixtureFont(k, static_cast<uint16_t>(k == 1 ? 300 : 9)), &block,
                           error)) {
            return false;
        }
        db->fonts.push_back(std::move(block));
    }
    if (!VqdbWriteFont(VqdbFixtureFont(0, 12), &db->symbols, error)) {
        return false;
    }
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        if (!VqdbWriteClassTree(VqdbFixtureTree(i), &db->class_trees[i], error)) {
            return false;
        }
    }
    for (size_t c = 0; c < kPrototypeClassCount; ++c) {
        // Deals the classes out to the fonts in turn: with three fonts the map reads 1, 2, 3, 1
        // and so on.
        db->class_fonts[c] = static_cast<uint16_t>(c % fonts + 1);
    }
    if (!VqdbWriteShapeKeySets(VqdbFixtureShapeKeys(), &db->shape_key_lists,
                               &db->shape_key_index, error)) {
        return false;
    }
    db->seg_table = Pattern(kSegTableBytes, 3);
    db->char_widths = Pattern(size_t{fonts} * kCharWidthRecordBytes, 4);
    for (size_t k = 0; k < fonts; ++k) {  // the reference heights are divisors
        uint8_t* r = db->char_widths.data() + k * kCharWidthRecordBytes;
        // The pattern can put a 0 here: byte 748, the upright reference of the 75th font, is 4 +
        // 748 * 13 = 9728, a multiple of 256. Raising it to 1 keeps it usable as a divisor.
        r[kWidthRecordUprightRefAt] = std::max<uint8_t>(r[kWidthRecordUprightRefAt], 1);
        r[kWidthRecordItalicRefAt] = std::max<uint8_t>(r[kWidthRecordItalicRefAt], 1);
    }
    db->morph_tables = VqdbFixtureMorphology();
    return true;
}

}  // namespace qel
