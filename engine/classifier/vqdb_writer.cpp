/*
 * Turns in-memory descriptions of fonts, class trees and shape keys into little-endian byte
 * blocks, then joins finished blocks into one database image. The part writers run first and hand
 * over plain byte vectors; VqdbWrite checks those vectors again and appends them, filling in
 * directory entries that it reserved beforehand. Links inside a part are offsets, so the font and
 * tree writers lay out all positions before they emit a record. The first broken rule ends a write
 * through Fail, which carries the message and returns false up the call chain.
 */
#include "classifier/vqdb_writer.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "classifier/shape_key.h"
#include "classifier/vqdb_check.h"
#include "foundation/byte_io.h"

namespace qel {
namespace {

// Returning false lets a caller report and leave in one statement. A null error just drops the
// message, so callers that only need the verdict may pass nullptr.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// Must agree with the bytes WriteClusters emits, because LayRuns computes every child position
// from it: 1 + 1 + 8 + 2 = 12 for a leaf, and 8 more for the low feature bytes of an inner node,
// 20.
size_t ClusterSize(const VqdbCluster& c) {
    return c.children.empty() ? kClusterLeafBytes : kClusterInnerBytes;
}

size_t RunSize(const std::vector<VqdbCluster>& run) {
    size_t n = 0;
    for (const VqdbCluster& c : run) {
        n += ClusterSize(c);
    }
    return n;
}

// Breadth-first runs of clusters: the top run at 20, every inner node's
// children as one run after it.
std::vector<std::pair<const std::vector<VqdbCluster>*, size_t>> LayRuns(const VqdbFont& font,
                                                                        size_t* end) {
    std::vector<std::pair<const std::vector<VqdbCluster>*, size_t>> runs{
        {&font.top, kProtoBlockHeadBytes}};
    size_t pos = kProtoBlockHeadBytes + RunSize(font.top);
    // Indexed because the loop appends to runs while walking it. The inner loop refers to a vector
    // owned by the font, so a reallocation of runs does not disturb it. Example: a top run at 20
    // with one inner node (20 bytes) and one leaf (12) puts the inner node's children at 52.
    for (size_t i = 0; i < runs.size(); ++i) {
        for (const VqdbCluster& c : *runs[i].first) {
            if (!c.children.empty()) {
                runs.push_back({&c.children, pos});
                pos += RunSize(c.children);
            }
        }
    }
    *end = pos;
    return runs;
}

// Packs ascending prototype numbers into one byte each. Numbers up to 255 stand as they are; a
// single 0 byte then switches the rest of the list to number - 255. So 3, 255, 256, 300 become 3,
// 255, 0, 1, 45. The ceiling of 510 is the largest number that still fits after the switch, and
// since numbers start at 1, a 0 can only be the switch.
bool EncodeIndexList(const VqdbCluster& leaf, uint32_t total, std::vector<uint8_t>* out,
                     std::string* error) {
    bool biased = false;
    uint32_t previous = 0;
    for (uint16_t number : leaf.prototypes) {
        // Starting previous at 0 and requiring a strict rise also refuses duplicates. The order
        // matters for the encoding too: once biased, a number of 255 or less could no longer be
        // written.
        if (number < 1 || number > total || number <= previous || number > 510) {
            return Fail(error, "leaf prototype numbers must ascend within 1.." +
                                   std::to_string(total) + " and 510");
        }
        previous = number;
        if (number > 255 && !biased) {
            out->push_back(0);
            biased = true;
        }
        out->push_back(static_cast<uint8_t>(biased ? number - 255 : number));
    }
    return true;
}

// Appends one record: 4 bytes of code and ratios, two 10-byte planes, 6 expected values and 6
// packed terms, 42 bytes in all. A long record adds its other 10 terms and then their 10 expected
// values, reaching 72. All checks come before the first byte is written.
bool WritePrototype(const VqdbPrototype& p, size_t number, ByteWriter* w, std::string* error) {
    std::string which = "prototype " + std::to_string(number) + ": ";
    size_t terms = p.features.size();
    // The three vectors must have equal length before the loops below index them with one shared
    // counter.
    if ((terms != kShortFeatureTerms && terms != kLongFeatureTerms) ||
        p.tolerances.size() != terms || p.expected.size() != terms) {
        return Fail(error, which + "a prototype has 6 or 16 feature terms");
    }
    if (!VqdbPrototypeCodeOk(p.code)) {
        return Fail(error, which + "code " + std::to_string(p.code) + " is no reading");
    }
    if (p.width_ratio == 0) {
        return Fail(error, which + "a prototype's width ratio is 1 to 255");
    }
    if (p.size_tolerance > kSizeToleranceMax) {
        return Fail(error, which + "the size tolerance is 0 to 15");
    }
    for (size_t i = 0; i < terms; ++i) {
        if (p.tolerances[i] < 1 || p.tolerances[i] > 127) {
            return Fail(error, which + "feature tolerances lie in 1..127");
        }
        if (p.features[i] < 1 || p.features[i] > kFeatureIndexMax) {
            return Fail(error, which + "feature numbers lie in 1..474");
        }
    }
    w->U8(p.code);
    w->U8(static_cast<uint8_t>(p.size_tolerance << 4));
    w->U8(p.height_ratio);
    w->U8(p.width_ratio);
    w->Bytes(p.value_plane.data(), 10);
    w->Bytes(p.certainty_plane.data(), 10);
    w->Bytes(p.expected.data(), kShortFeatureTerms);
    // Packs a feature number into the upper 9 bits and its tolerance into the lower 7. Feature 474
    // with tolerance 5 gives 474 * 128 + 5 = 60677; the limits checked above keep the sum within
    // 16 bits.
    auto term = [&](size_t i) {
        return static_cast<uint16_t>((p.features[i] << 7) | (p.tolerances[i] & 0x7F));
    };
    for (size_t i = 0; i < kShortFeatureTerms; ++i) {
        w->U16(term(i));
    }
    // The first 6 terms sit at the same place in both record kinds, so the long part is a pure
    // extension at the end.
    if (terms == kLongFeatureTerms) {
        for (size_t i = kShortFeatureTerms; i < terms; ++i) {
            w->U16(term(i));
        }
        w->Bytes(p.expected.data() + kShortFeatureTerms, terms - kShortFeatureTerms);
    }
    return true;
}

// Emits the cluster records in the order LayRuns placed them and collects the leaves' number lists
// in index, which the caller appends after the last record. The writer must stand at the end of
// the block head on entry, or the computed child positions would not match the bytes.
bool WriteClusters(const VqdbFont& font, uint32_t total, ByteWriter* w, std::vector<uint8_t>* index,
                   std::string* error) {
    size_t end = 0;
    auto runs = LayRuns(font, &end);
    // Keyed by the address of each children vector, so the font must stay unmoved and unchanged
    // for the whole call.
    std::map<const std::vector<VqdbCluster>*, size_t> run_at(runs.begin(), runs.end());
    for (const auto& [run, at] : runs) {
        for (const VqdbCluster& c : *run) {
            if (c.children.empty()) {
                if (c.prototypes.size() > 255) {
                    return Fail(error, "a leaf holds at most 255 prototypes");
                }
                size_t offset = index->size() + 1;  // entry j lies at P - 1 + offset + j
                // The count is that of prototypes, not of bytes: the list takes one byte more if
                // it contains the 0 switch. The second byte is the child count in an inner record,
                // so the 0 here tells a leaf apart.
                w->U8(static_cast<uint8_t>(c.prototypes.size()));
                w->U8(0);
                w->Bytes(c.centre.data(), 8);
                w->U16(static_cast<uint16_t>(offset));
                if (!EncodeIndexList(c, total, index, error)) {
                    return false;
                }
                continue;
            }
            if (c.children.size() > 255) {
                return Fail(error, "a cluster has at most 255 children");
            }
            uint8_t high_bits = 0;
            for (size_t i = 0; i < 8; ++i) {
                if (c.features[i] < 1 || c.features[i] > kFeatureIndexMax) {
                    return Fail(error, "cluster feature numbers lie in 1..474");
                }
                // Feature numbers need 9 bits, so the ninth bits of all eight are gathered in one
                // byte, the first feature in the top bit. Feature 300 at i = 2 sets 0x20 here and
                // leaves 300 - 256 = 44 as its low byte.
                high_bits |= c.features[i] >= 256 ? static_cast<uint8_t>(0x80 >> i) : 0;
            }
            w->U8(high_bits);
            w->U8(static_cast<uint8_t>(c.children.size()));
            w->Bytes(c.centre.data(), 8);
            for (uint16_t f : c.features) {
                w->U8(static_cast<uint8_t>(f & 0xFF));
            }
            // Each non-empty children vector was queued by LayRuns, so the lookup finds an entry.
            // Narrowing to 16 bits loses nothing in a block that is kept, as VqdbWriteFont refuses
            // one that is too large.
            w->U16(static_cast<uint16_t>(run_at[&c.children]));
        }
    }
    return true;
}

// Must agree with the record VqdbWriteClassTree writes: 20 bytes of planes, two 16-bit words and
// two radius bytes make 26, and a second signature adds 20 more.
size_t NodeSize(const VqdbTreeNode& n) {
    return n.terminal && n.second ? kTreeNodeLongBytes : kTreeNodeBytes;
}

// Encodes a leaf's classes into the list area; answers the leaf reference.
bool LeafReference(const std::vector<uint16_t>& classes, std::vector<uint8_t>* area, uint16_t* ref,
                   std::string* error) {
    // 271 is 255 + 16, the most that the one-byte count of a long list can express.
    if (classes.empty() || classes.size() > 271) {
        return Fail(error, "a tree leaf names 1 to 271 classes");
    }
    for (size_t i = 0; i < classes.size(); ++i) {
        if (classes[i] < 1 || classes[i] > kPrototypeClassCount ||
            (i > 0 && classes[i] <= classes[i - 1])) {
            return Fail(error, "leaf classes must ascend within 1..890");
        }
    }
    if (classes.size() == 1) {
        *ref = static_cast<uint16_t>((kLeafKindSingle << 12) | classes[0]);
        return true;
    }
    // Taken before a count byte is added, so for a long list the reference leads to the count and
    // not to the first class.
    size_t value = area->size() + 1;  // lists count from L - 1
    if (value > 0x0FFF) {
        return Fail(error, "a leaf list lies beyond the 12-bit reference");
    }
    // Lists of 2 to 15 classes carry their size in the top four bits of the reference. From 16 on
    // the kind is 0 and a byte of size - 16 precedes the list: 20 classes store 4.
    uint16_t kind = classes.size() <= 15 ? static_cast<uint16_t>(classes.size()) : 0;
    if (kind == 0) {
        area->push_back(static_cast<uint8_t>(classes.size() - 16));
    }
    uint32_t previous = 0;
    for (uint16_t c : classes) {
        // Stores the steps between classes, where a 0 byte means "add 255 and go on". Classes 3
        // and 600 become 3, 0, 0, 87, since 597 = 255 + 255 + 87. A step of exactly 255 is written
        // as 255. Strictly ascending classes never give a step of 0, which keeps the 0 byte
        // unambiguous.
        uint32_t delta = c - previous;
        for (; delta > 255; delta -= 255) {
            area->push_back(0);
        }
        area->push_back(static_cast<uint8_t>(delta));
        previous = c;
    }
    *ref = static_cast<uint16_t>((kind << 12) | value);
    return true;
}

}  // namespace

// Block order is head, cluster records, index lists, then the prototype table with its count of
// short records in front. The head's two offsets are patched once the sizes are known. On failure
// out keeps its former content.
bool VqdbWriteFont(const VqdbFont& font, std::vector<uint8_t>* out, std::string* error) {
    if (font.top.size() > 255) {
        return Fail(error, "a font has at most 255 top-level clusters");
    }
    if (font.top.empty()) {
        return Fail(error, "a font has at least one top-level cluster");
    }
    ByteWriter w(ByteOrder::kLittle);
    w.U8(font.head_byte);
    w.U8(static_cast<uint8_t>(font.top.size()));
    w.U16(0);
    w.U16(0);  // P, patched below
    w.U16(0);  // T, patched below
    w.Bytes(font.description.data(), kFontDescriptionBytes);
    std::vector<uint8_t> index;
    uint32_t total = static_cast<uint32_t>(font.prototypes.size());
    if (!WriteClusters(font, total, &w, &index, error)) {
        return false;
    }
    size_t index_base = w.size();
    w.Bytes(index.data(), index.size());
    size_t table = w.size();
    size_t shorts = 0;
    // Only the leading run of short records is counted. The reader needs no length per record:
    // numbers up to this count are short and later ones long, which is why a short record after a
    // long one is refused below.
    while (shorts < font.prototypes.size() &&
           font.prototypes[shorts].features.size() == kShortFeatureTerms) {
        ++shorts;
    }
    w.U16(static_cast<uint16_t>(shorts));
    for (size_t i = 0; i < font.prototypes.size(); ++i) {
        if (i >= shorts && font.prototypes[i].features.size() != kLongFeatureTerms) {
            return Fail(error, "short prototypes come before long ones");
        }
        if (!WritePrototype(font.prototypes[i], i + 1, &w, error)) {
            return false;
        }
    }
    // Offsets and counts were narrowed to 16 bits before this point, so the size check has to come
    // before the block is handed out.
    if (w.size() > kVqdbMaxSetBytes) {
        return Fail(error, "a font block is larger than 65535 bytes");
    }
    w.PutU16(kProtoBlockIndexAt, static_cast<uint16_t>(index_base));
    w.PutU16(kProtoBlockTableAt, static_cast<uint16_t>(table));
    if (!VqdbPrototypeBlockOk(w.bytes())) {
        return Fail(error, "the font block fails the reader's checks");
    }
    *out = std::move(w.bytes());
    return true;
}

// Works in two passes over the same pair list: the first fixes the position of every pair and the
// start of the leaf lists, the second writes nodes and collects the lists. On failure out is left
// as it was.
bool VqdbWriteClassTree(const VqdbClassTree& tree, std::vector<uint8_t>* out, std::string* error) {
    if (tree.root.size() != 2) {
        return Fail(error, "a class tree starts with a pair of nodes");
    }
    // Breadth-first pairs: the root pair after the head, each pair's children
    // after every pair queued before them, so every child link points forward.
    std::vector<const std::vector<VqdbTreeNode>*> pairs{&tree.root};
    std::map<const std::vector<VqdbTreeNode>*, size_t> pair_at;
    size_t lists_at = kClassTreeHeadBytes;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // lists_at runs ahead over all nodes queued so far, so on reaching a pair it is that
        // pair's position, and after the loop it is the end of the nodes, where the lists begin.
        pair_at[pairs[i]] = lists_at;
        for (const VqdbTreeNode& n : *pairs[i]) {
            lists_at += NodeSize(n);
            if (n.children.empty() && !n.terminal) {
                return Fail(error, "a non-terminal node has a pair of children (the search would "
                                   "read the tree head as one)");
            }
            if (n.children.empty()) {
                continue;
            }
            if (n.children.size() != 2 || n.terminal) {
                return Fail(error, "children come in pairs under non-terminal nodes");
            }
            pairs.push_back(&n.children);
        }
    }
    ByteWriter w(ByteOrder::kLittle);
    w.Fill(0, kClassTreeHeadBytes);
    w.PutU16(kClassTreeListsAt, static_cast<uint16_t>(lists_at));
    w.PutU16(kClassTreeRootAt, static_cast<uint16_t>(kClassTreeHeadBytes));
    std::vector<uint8_t> area;
    for (const auto* pair : pairs) {
        for (const VqdbTreeNode& n : *pair) {
            uint16_t leaf = 0;
            uint16_t leaf2 = 0;
            // Runs for inner nodes as well, so they too must name at least one class. The lists
            // are appended in node order, each node getting its own even where two are equal.
            if (!LeafReference(n.classes, &area, &leaf, error) ||
                (n.second && !LeafReference(n.classes2, &area, &leaf2, error))) {
                return false;
            }
            // NodeSize counts the long form only for terminal nodes; a second signature on an
            // inner node would shift all positions after it.
            if (n.second && !n.terminal) {
                return Fail(error, "only a terminal node carries a second signature");
            }
            if (n.r2 > kTreeNodeRadius2Max) {
                // The writer already holds everything before this node, so its size is the node's
                // offset within the tree.
                return Fail(error, "node at " + std::to_string(w.size()) +
                                       ": radius r2 is 0 to 127 (bit 7 marks a terminal node)");
            }
            w.Bytes(n.value_plane.data(), 10);
            w.Bytes(n.certainty_plane.data(), 10);
            // One word serves three cases: the second signature's leaf reference, the position of
            // the child pair, or 0 for a terminal node with neither.
            w.U16(n.second ? leaf2
                           : static_cast<uint16_t>(n.children.empty() ? 0 : pair_at[&n.children]));
            w.U16(leaf);
            w.U8(n.r1);
            w.U8(static_cast<uint8_t>(n.r2 | (n.terminal ? kTreeNodeTerminal : 0)));
            if (n.second) {
                w.Bytes(n.value_plane2.data(), 10);
                w.Bytes(n.certainty_plane2.data(), 10);
            }
        }
    }
    w.Bytes(area.data(), area.size());
    if (w.size() > kVqdbMaxSetBytes || lists_at > 0xFFFF) {
        return Fail(error, "a class tree is larger than 65535 bytes");
    }
    if (!VqdbClassTreeOk(w.bytes())) {
        return Fail(error, "the class tree fails the reader's checks");
    }
    *out = std::move(w.bytes());
    return true;
}

// Sorts the entries by key bytes 0-1 and then 2-3, writes one record per key and builds a
// two-level index over them. The records hold only key bytes 4 and 5, because the first four are
// implied by the index path that leads to them.
bool VqdbWriteShapeKeySets(const std::vector<VqdbShapeKeyEntry>& entries,
                           std::vector<uint8_t>* lists, std::vector<uint8_t>* index,
                           std::string* error) {
    auto pair_a = [&](size_t i) { return entries[i].key[0] << 8 | entries[i].key[1]; };
    auto pair_b = [&](size_t i) { return entries[i].key[2] << 8 | entries[i].key[3]; };
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Bytes 4 and 5 take no part in the order, so keys that share their first four bytes stay in
    // the order given by the caller.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return pair_a(x) != pair_a(y) ? pair_a(x) < pair_a(y) : pair_b(x) < pair_b(y);
    });
    ByteWriter records(ByteOrder::kLittle);
    std::vector<std::pair<uint16_t, uint16_t>> first_level;   // pair A, first entry
    std::vector<std::pair<uint16_t, uint16_t>> second_level;  // pair B, offset
    for (size_t k = 0; k < order.size(); ++k) {
        const VqdbShapeKeyEntry& e = entries[order[k]];
        size_t n = e.chars.size();
        if (n < 1 || n > kShapeAlphabetSize) {
            return Fail(error, "a shape key lists 1 to 53 characters");
        }
        std::vector<uint8_t> indexes;
        for (char c : e.chars) {
            int i = ShapeAlphabetIndex(static_cast<uint8_t>(c));
            if (i < 0 || std::find(indexes.begin(), indexes.end(), i) != indexes.end()) {
                return Fail(error,
                            "shape-key lists hold distinct characters of the shape alphabet");
            }
            indexes.push_back(static_cast<uint8_t>(i));
        }
        for (size_t j = 0; j < k; ++j) {
            if (entries[order[j]].key == e.key) {
                return Fail(error, "a shape key is stored twice");
            }
        }
        bool new_a = k == 0 || pair_a(order[k - 1]) != pair_a(order[k]);
        // A change of the first pair must open a new second-level entry even if the second pair
        // repeats. Keys starting 1,1,2,2 and 1,2,2,2 would otherwise share one group.
        bool new_b = new_a || pair_b(order[k - 1]) != pair_b(order[k]);
        if (new_a) {
            first_level.push_back({static_cast<uint16_t>(pair_a(order[k])),
                                   static_cast<uint16_t>(second_level.size())});
        }
        // The offset fits 16 bits because the size is checked after every record, before the next
        // one can start.
        if (new_b) {
            second_level.push_back(
                {static_cast<uint16_t>(pair_b(order[k])), static_cast<uint16_t>(records.size())});
        }
        records.U8(e.key[4]);
        records.U8(e.key[5]);
        // The top two bits of the third byte tell the form. Up to 3 characters they hold n - 1 and
        // the low six bits hold the first index, so indexes 5 and 9 become 0x45, 9. Longer lists
        // use 3 in the top bits with the count below: 4 characters start with 0xC4.
        if (n <= 3) {
            records.U8(static_cast<uint8_t>((n - 1) << 6 | indexes[0]));
            records.Bytes(indexes.data() + 1, n - 1);
        } else {
            records.U8(static_cast<uint8_t>(0xC0 | n));
            records.Bytes(indexes.data(), n);
        }
        if (records.size() > kShapeKeySetMaxBytes) {
            return Fail(error, "the shape-key lists are larger than 65532 bytes");
        }
    }
    ByteWriter ix(ByteOrder::kLittle);
    // Each level is bounded by the word pair that follows it: a group reaches from its own start
    // value to that of the next entry. The pair after the first level holds the second level's
    // length, and the last one holds the records' length.
    ix.U16(0);
    ix.U16(static_cast<uint16_t>(first_level.size()));
    for (const auto& [a, first] : first_level) {
        ix.U16(a);
        ix.U16(first);
    }
    ix.U16(0);
    ix.U16(static_cast<uint16_t>(second_level.size()));
    for (const auto& [b, offset] : second_level) {
        ix.U16(b);
        ix.U16(offset);
    }
    ix.U16(0);
    ix.U16(static_cast<uint16_t>(records.size()));
    if (ix.size() > kShapeKeySetMaxBytes) {
        return Fail(error, "the shape-key index is larger than 65532 bytes");
    }
    *lists = std::move(records.bytes());
    // Without entries the index still gives a length of 0 for the records, so the extra byte
    // belongs to no group.
    if (lists->empty()) {
        lists->push_back(0);  // a set holds at least one byte
    }
    *index = std::move(ix.bytes());
    if (!ShapeKeySetsOk(*lists, *index)) {
        return Fail(error, "the shape-key sets fail the reader's checks");
    }
    return true;
}

// Checks every part before writing any byte, then lays out header, class-to-font map, set
// directory, tree directory, the sets, the trees and finally the section B tables. Sets are
// numbered from 1: the fonts, then the shape-key lists, the shape-key index and the symbols.
bool VqdbWrite(const VqdbContents& db, std::vector<uint8_t>* out, std::string* error) {
    size_t fonts = db.fonts.size();
    size_t n = fonts + 3;
    if (fonts < 1 || fonts > kVqdbMaxFonts) {
        return Fail(error, "a database holds 1 to " + std::to_string(kVqdbMaxFonts) + " fonts");
    }
    if (db.shape_key_lists.size() > kShapeKeySetMaxBytes ||
        db.shape_key_index.size() > kShapeKeySetMaxBytes) {
        return Fail(error, "set " + std::to_string(db.shape_key_lists.size() > kShapeKeySetMaxBytes ? n - 2 : n - 1) +
                               ": a shape-key set holds at most " +
                               std::to_string(kShapeKeySetMaxBytes) + " bytes");
    }
    if (db.seg_table.size() != kSegTableBytes ||
        db.char_widths.size() != fonts * kCharWidthRecordBytes ||
        db.morph_tables[0].size() != kMorphTableBytes[0] ||
        db.morph_tables[1].size() != kMorphTableBytes[1] ||
        db.morph_tables[2].size() != kMorphTableBytes[2]) {
        return Fail(error, "section B tables have fixed sizes");
    }
    // Only numbers above the font count are refused; 0, the default in class_fonts, passes.
    for (uint16_t font : db.class_fonts) {
        if (font > fonts) {
            return Fail(error, "a class maps to a font the database does not hold");
        }
    }
    // The total size was checked above, so each font is known to have a whole record here.
    for (size_t k = 0; k < fonts; ++k) {
        const uint8_t* r = db.char_widths.data() + k * kCharWidthRecordBytes;
        if (r[kWidthRecordUprightRefAt] == 0 || r[kWidthRecordItalicRefAt] == 0) {
            return Fail(error, "width record of font " + std::to_string(k + 1) +
                                   ": a reference height is 1 to 255 (the widths divide by it)");
        }
    }
    std::string why;
    std::vector<uint8_t> morphology;
    for (const auto& t : db.morph_tables) {
        morphology.insert(morphology.end(), t.begin(), t.end());
    }
    if (!VqdbMorphologyTablesOk(morphology, &why)) {
        return Fail(error, "morphology: " + why);
    }
    std::vector<const std::vector<uint8_t>*> sets;
    for (size_t k = 0; k < fonts; ++k) {
        // The order of the two checks matters: VqdbPrototypeLimitsOk follows the table offset
        // stored in the block without testing it. It sets a reason whenever it fails, so an empty
        // why means that the first check refused the block.
        if (!VqdbPrototypeBlockOk(db.fonts[k]) || !VqdbPrototypeLimitsOk(db.fonts[k], &why)) {
            return Fail(error, "set " + std::to_string(k + 1) + ": " +
                                   (why.empty() ? "the font block fails the reader's checks" : why));
        }
        sets.push_back(&db.fonts[k]);
    }
    if (!VqdbPrototypeBlockOk(db.symbols) || !VqdbPrototypeLimitsOk(db.symbols, &why)) {
        return Fail(error, "set " + std::to_string(n) + " (symbols): " +
                               (why.empty() ? "the block fails the reader's checks" : why));
    }
    if (!ShapeKeySetsOk(db.shape_key_lists, db.shape_key_index)) {
        return Fail(error, "sets " + std::to_string(n - 2) + " and " + std::to_string(n - 1) +
                               ": the shape-key sets are out of order, hold bad indexes or point "
                               "outside their set");
    }
    // Must follow the numbering used in the messages, since the loop below gives sets[k] directory
    // entry k.
    sets.push_back(&db.shape_key_lists);
    sets.push_back(&db.shape_key_index);
    sets.push_back(&db.symbols);
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        if (!VqdbClassTreeOk(db.class_trees[i])) {
            return Fail(error, std::string("class tree '") + kClassList[i].class_char +
                                   "' fails the reader's checks");
        }
    }
    ByteWriter w(ByteOrder::kLittle);
    static constexpr char kProducer[] = "Scrivix recognition database";
    w.Bytes(kProducer, sizeof(kProducer) - 1);
    w.Fill(0, kVqdbHeaderBytes - (sizeof(kProducer) - 1));
    w.PutU32(kVqdbOffsetAAt, kVqdbHeaderBytes);
    w.PutU16(kVqdbSetCountAt, static_cast<uint16_t>(n));
    for (uint16_t font : db.class_fonts) {
        w.U16(0);
        w.U16(font);
    }
    w.Fill(0, kVqdbLeadEntryBytes);
    size_t set_dir = w.size();
    // Both directories are reserved as zeros first, because a part's offset is known only when the
    // part is appended.
    w.Fill(0, n * kVqdbDirEntryBytes);
    size_t tree_dir = w.size();
    w.Fill(0, kClassTreeCount * kVqdbDirEntryBytes);
    // Notes the current end of the image as the part's offset, with its length in the two bytes
    // after it, and then appends the part. The offset must be taken before the bytes go in.
    auto place = [&](size_t dir_at, const std::vector<uint8_t>& part) {
        if (part.size() > kVqdbMaxSetBytes) {
            return false;
        }
        w.PutU32(dir_at, static_cast<uint32_t>(w.size()));
        w.PutU16(dir_at + 4, static_cast<uint16_t>(part.size()));
        w.Bytes(part.data(), part.size());
        return true;
    };
    for (size_t k = 0; k < n; ++k) {
        if (!place(set_dir + k * kVqdbDirEntryBytes, *sets[k])) {
            return Fail(error, "set " + std::to_string(k + 1) + " is larger than 65535 bytes");
        }
    }
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        place(tree_dir + i * kVqdbDirEntryBytes, db.class_trees[i]);
    }
    // The tables of section B have no directory entries. They are found by their fixed sizes and,
    // for the widths, by the font count, so their order here is part of the format.
    w.PutU32(kVqdbOffsetBAt, static_cast<uint32_t>(w.size()));
    w.Bytes(db.seg_table.data(), db.seg_table.size());
    w.Bytes(db.char_widths.data(), db.char_widths.size());
    for (const auto& t : db.morph_tables) {
        w.Bytes(t.data(), t.size());
    }
    *out = std::move(w.bytes());
    return true;
}

// Shared by WritePrototype and VqdbPrototypeLimitsOk, so a block built elsewhere meets the same
// rule as one built here.
bool VqdbPrototypeCodeOk(uint8_t code) {
    return code >= 32 && code != 127 && code != 207 && code != 247 && code != 250;
}

// Expects a block that has passed VqdbPrototypeBlockOk, and a non-null why, which is cleared first
// and set on each failure.
bool VqdbPrototypeLimitsOk(std::span<const uint8_t> block, std::string* why) {
    why->clear();
    if (block.size() < kProtoBlockHeadBytes || block[kProtoBlockTopCountAt] == 0) {
        *why = "no top-level cluster";
        return false;
    }
    size_t table = static_cast<size_t>(block[kProtoBlockTableAt] | block[kProtoBlockTableAt + 1] << 8);
    uint32_t shorts = static_cast<uint32_t>(block[table] | block[table + 1] << 8);
    size_t at = table + 2;
    // Walks the table with the record length that follows from the number: the first shorts
    // records are short, the rest long. The code is the first byte of either kind.
    for (uint32_t number = 1; at < block.size(); ++number) {
        size_t size = number <= shorts ? kShortPrototypeBytes : kLongPrototypeBytes;
        if (at + size > block.size()) {
            break;
        }
        if (!VqdbPrototypeCodeOk(block[at])) {
            *why = "prototype " + std::to_string(number) + ": code " + std::to_string(block[at]) +
                   " is no reading";
            return false;
        }
        at += size;
    }
    return true;
}

// Nodes A, B, C give a root pair of A and an inner copy of B, whose children are B and C. The copy
// is needed because B itself must still appear as a terminal node one level down. No nodes leave
// an empty root, which VqdbWriteClassTree refuses.
VqdbClassTree VqdbChainTree(std::vector<VqdbTreeNode> nodes) {
    VqdbClassTree tree;
    if (nodes.size() == 1) {
        nodes.push_back(nodes[0]);
    }
    std::vector<VqdbTreeNode>* pair = &tree.root;
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        if (i + 2 == nodes.size()) {
            *pair = {nodes[i], nodes[i + 1]};
            break;
        }
        // The copy keeps the planes, r2 and classes of the node; the classes are needed because
        // the tree writer demands a list from inner nodes too. Only r1 is raised, to the largest
        // value a byte holds.
        VqdbTreeNode inner = nodes[i + 1];
        inner.terminal = false;
        inner.r1 = 255;
        *pair = {nodes[i], inner};
        // Moves into the vector just stored. The pair above it is not assigned again, so the
        // pointer stays valid through the next round.
        pair = &(*pair)[1].children;
    }
    return tree;
}

}  // namespace qel
