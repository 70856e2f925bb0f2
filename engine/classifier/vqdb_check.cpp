/*
 * Walks raw database parts and answers whether their offsets, counts and numbers stay within the
 * limits the engine relies on. A prototype block has its prototype table checked first, because
 * that yields the total against which leaf numbers are measured; its clusters are then taken from
 * a worklist. Class trees go through a similar worklist of node pairs. In both walks an item's
 * size is checked before it is queued, so its fields can be read later without another bounds
 * test, and child links must point forward. The morphology tables have fixed sizes and are checked
 * entry by entry, with a text naming the first fault.
 */
#include "classifier/vqdb_check.h"

#include <algorithm>
#include <vector>

#include "classifier/vqdb_format.h"

namespace qel {
namespace {

// Reads a little-endian value: bytes 0x34 0x12 give 0x1234. There is no bounds check, so callers
// must already know that at + 1 lies inside the span.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A term packs the feature index in its upper 9 bits and the tolerance in its lower 7: 133 is
// index 1 with tolerance 5. Nine bits reach 511, so the index needs its own limit of 474.
bool FeatureTermOk(uint16_t term) {
    uint16_t index = term >> 7;
    uint16_t tolerance = term & 0x7F;
    return index >= 1 && index <= kFeatureIndexMax && tolerance >= 1;
}

bool TermsOk(std::span<const uint8_t> b, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!FeatureTermOk(U16(b, at + 2 * i))) {
            return false;
        }
    }
    return true;
}

// The search divides by a prototype's width ratio.
bool WidthRatioOk(std::span<const uint8_t> b, size_t record) {
    return b[record + kPrototypeWidthRatioAt] != 0;
}

// The prototype table: n short records, then as many long ones as fit.
bool PrototypesOk(std::span<const uint8_t> b, size_t table, uint32_t* total) {
    // The caller has made sure that the two count bytes lie inside the block.
    uint32_t n = U16(b, table);
    size_t at = table + 2;
    // One test covers all the short records, so the loop below can read them unchecked.
    if (at + size_t{n} * kShortPrototypeBytes > b.size()) {
        return false;
    }
    for (uint32_t k = 0; k < n; ++k, at += kShortPrototypeBytes) {
        // Six two-byte terms from byte 30 end exactly at the short record's 42 bytes.
        if (!WidthRatioOk(b, at) || !TermsOk(b, at + 30, kShortFeatureTerms)) {
            return false;
        }
    }
    // The long records have no stored count; it follows from the bytes left. With 150 left there
    // are two records of 72, and the last 6 bytes are ignored.
    uint32_t m = static_cast<uint32_t>((b.size() - at) / kLongPrototypeBytes);
    for (uint32_t k = 0; k < m; ++k, at += kLongPrototypeBytes) {
        // A long record keeps its first six terms where a short one does and its other ten from
        // byte 42 to 61.
        if (!WidthRatioOk(b, at) || !TermsOk(b, at + 30, kShortFeatureTerms) ||
            !TermsOk(b, at + 42, kLongFeatureTerms - kShortFeatureTerms)) {
            return false;
        }
    }
    *total = n + m;
    return true;
}

// Size of the cluster at `at`, or 0 when it does not fit in the block. A child count of 0 in the
// second byte marks a 12-byte leaf; any other count means a 20-byte inner cluster.
size_t ClusterBytes(std::span<const uint8_t> b, size_t at) {
    if (at + 2 > b.size()) {
        return 0;
    }
    size_t size = b[at + 1] == 0 ? kClusterLeafBytes : kClusterInnerBytes;
    return at + size <= b.size() ? size : 0;
}

// A leaf's index bytes: `count` prototype numbers; the first 0 byte adds 255
// to those after it.
bool LeafIndexOk(std::span<const uint8_t> b, size_t index_base, size_t at, uint32_t total) {
    uint32_t count = b[at];
    size_t pos = index_base + U16(b, at + 10);
    // Index positions count from 1, so base 0 with offset 0 has no byte before it. Only an empty
    // leaf may carry that pair; for others the subtraction below would wrap.
    if (index_base == 0 && U16(b, at + 10) == 0) {
        return count == 0;
    }
    pos -= 1;
    uint32_t bias = 0;
    for (uint32_t seen = 0; seen < count; ++pos) {
        if (pos >= b.size()) {
            return false;
        }
        // The first 0 is a marker and is not counted as a number: 250, 0, 45 gives prototypes 250
        // and 300. Once the bias is set, a further 0 is an ordinary entry and means 255.
        if (b[pos] == 0 && bias == 0) {
            bias = 255;
            continue;
        }
        // Numbers start at 1 and may not pass the prototypes found in the table.
        uint32_t number = b[pos] + bias;
        if (number < 1 || number > total) {
            return false;
        }
        ++seen;
    }
    return true;
}

// Checks the eight feature indexes and the child link of an inner cluster whose 20 bytes are known
// to fit.
bool InnerClusterOk(std::span<const uint8_t> b, size_t at) {
    for (size_t i = 0; i < kClusterFeatureCount; ++i) {
        // The cluster's first byte supplies the ninth bit of each index, highest bit first: 0x80
        // there with a low byte of 44 makes the first index 300.
        uint32_t index = b[at + 10 + i] + (((b[at] >> (7 - i)) & 1) != 0 ? 256u : 0u);
        if (index < 1 || index > kFeatureIndexMax) {
            return false;
        }
    }
    return U16(b, at + 18) > at;  // children lie after their parent
}

// Queues `count` consecutive clusters starting at `at`.
bool QueueRun(std::span<const uint8_t> b, size_t at, size_t count, std::vector<size_t>* todo) {
    for (size_t k = 0; k < count; ++k) {
        // Leaves and inner clusters differ in length, so the run has to be stepped through; each
        // start depends on the size before it.
        size_t size = ClusterBytes(b, at);
        if (size == 0) {
            return false;
        }
        todo->push_back(at);
        at += size;
    }
    return true;
}

// Each node's leaf reference must decode, inner nodes included. In a long node the field that
// otherwise links to children holds a second leaf reference, so it is decoded as one too.
bool TreeNodeLeavesOk(std::span<const uint8_t> t, size_t at, bool long_node) {
    auto ignore = [](uint16_t) {};
    if (!VqdbLeafClasses(t, U16(t, at + kTreeNodeLeafAt), ignore)) {
        return false;
    }
    return !long_node || VqdbLeafClasses(t, U16(t, at + kTreeNodeChildrenAt), ignore);
}

// Size of the node at `at`, or 0 when it does not fit in the tree. A terminal node has no
// children, so a nonzero children field there means the 46-byte form; every other node takes 26.
size_t TreeNodeBytes(std::span<const uint8_t> t, size_t at) {
    if (at + kTreeNodeBytes > t.size()) {
        return 0;
    }
    bool terminal = (t[at + kTreeNodeR2At] & kTreeNodeTerminal) != 0;
    size_t size =
        terminal && U16(t, at + kTreeNodeChildrenAt) != 0 ? kTreeNodeLongBytes : kTreeNodeBytes;
    return at + size <= t.size() ? size : 0;
}

// Queues the pair of nodes at `at`.
bool QueuePair(std::span<const uint8_t> t, size_t at, std::vector<size_t>* todo) {
    // The second node starts where the first ends, 26 or 46 bytes on, so the first must be
    // measured before the second. Nothing is queued unless both fit.
    size_t first = TreeNodeBytes(t, at);
    if (first == 0 || TreeNodeBytes(t, at + first) == 0) {
        return false;
    }
    todo->push_back(at);
    todo->push_back(at + first);
    return true;
}

// One morphology table's layout.
struct MorphShape {
    const char* name;
    size_t entries;
    size_t width;
    size_t letters;  // letters an entry holds at most
    size_t padded;   // bytes that hold the letters and their zero padding
};

// The order is that of the raw tables and of kMorphTableBytes; MorphEntryFault also relies on 0
// being the prefixes and 1 the suffixes.
constexpr MorphShape kMorphShapes[3] = {
    {"prefix", kMorphPrefixEntries, kMorphPrefixBytes, kMorphLettersMax, kMorphLettersMax},
    {"suffix", kMorphSuffixEntries, kMorphSuffixBytes, kMorphLettersMax, kMorphLettersMax},
    // A group's fourth byte ends its letters.
    {"letter group", kMorphGroupEntries, kMorphGroupBytes, kMorphGroupLettersMax, kMorphGroupBytes},
};

bool IsLowerAz(uint8_t c) {
    return c >= 'a' && c <= 'z';
}

// What breaks the format in an entry in use (r[0] != 0); null when nothing.
const char* MorphEntryFault(size_t table, const uint8_t* r) {
    // The caller has dealt with r[0] == 0, so at least one letter is present and len ends at 1 or
    // more.
    const MorphShape& shape = kMorphShapes[table];
    size_t len = 0;
    while (len < shape.letters && r[len] != 0) {
        if (!IsLowerAz(r[len])) {
            return "letters are a-z";
        }
        ++len;
    }
    // For "re" len is 2 and bytes 2 to 10 must be zero. A group is padded over four bytes but
    // holds three letters, so its last byte must be zero even when it is full.
    for (size_t i = len; i < shape.padded; ++i) {
        if (r[i] != 0) {
            return "letters are zero-padded and end within the entry";
        }
    }
    if (table == 0) {
        const uint8_t min = r[kMorphPrefixMinAt];
        return min >= 1 && min <= len ? nullptr : "the minimum is 1 to the entry's letters";
    }
    if (table == 1) {
        const uint8_t rule = r[kMorphSuffixRuleAt];
        const uint8_t min = r[kMorphSuffixMinAt];
        const uint8_t restore = r[kMorphSuffixRestoreAt];
        if (rule < '1' || rule > '5') {
            return "the rule is '1' to '5'";
        }
        if (min < 1 || min > len) {
            return "the minimum is 1 to the entry's letters";
        }
        // A three-letter suffix may therefore have a restore length of up to 4.
        if (restore > len + 1) {
            return "the restore length passes the entry";
        }
        // A round that matches one letter and restores it as e gives the stem
        // its length back: the suffix rounds would not end.
        if (rule == '2' && restore == 1 && min == 1) {
            return "the entry can apply without shortening the stem";
        }
    }
    return nullptr;
}

// Returns false in every case, so a check can return its result directly. Entries are numbered
// from 1 in the text, and a null `why` skips it.
bool MorphRefuse(std::string* why, const MorphShape& shape, size_t entry, const char* fault) {
    if (why != nullptr) {
        *why = std::string(shape.name) + " entry " + std::to_string(entry + 1) + ": " + fault;
    }
    return false;
}

}  // namespace

bool VqdbMorphologyTablesOk(std::span<const uint8_t> raw, std::string* why) {
    // The exact size, 2241 bytes, is what lets the loops below index entries without bounds
    // checks.
    if (raw.size() != kMorphTablesBytes) {
        if (why != nullptr) {
            *why = "the three tables hold " + std::to_string(kMorphTablesBytes) + " bytes";
        }
        return false;
    }
    const uint8_t* table = raw.data();
    for (size_t t = 0; t < 3; ++t) {
        const MorphShape& shape = kMorphShapes[t];
        bool ended = false;
        // Starts again for each table. Only first stored letters are compared, so entries sharing
        // one may stand in any order; for suffixes, stored backwards, that is the word's last
        // letter.
        uint8_t last_key = 0;
        for (size_t k = 0; k < shape.entries; ++k) {
            const uint8_t* r = table + k * shape.width;
            if (r[0] == 0) {
                if (std::any_of(r, r + shape.width, [](uint8_t b) { return b != 0; })) {
                    return MorphRefuse(why, shape, k, "an unused entry is all zero");
                }
                ended = true;
                continue;
            }
            if (ended) {
                // An unused entry ends its table, so a used one after it is refused.
                return MorphRefuse(why, shape, k, "an entry follows an unused one");
            }
            if (r[0] < last_key) {
                return MorphRefuse(why, shape, k, "the lists are out of alphabetical order");
            }
            if (const char* fault = MorphEntryFault(t, r); fault != nullptr) {
                return MorphRefuse(why, shape, k, fault);
            }
            last_key = r[0];
        }
        table += kMorphTableBytes[t];
    }
    return true;
}

bool VqdbPrototypeBlockOk(std::span<const uint8_t> b) {
    // The lower limit makes the head fields readable; the upper one keeps the size within 16 bits.
    if (b.size() < kProtoBlockHeadBytes || b.size() > kVqdbMaxSetBytes) {
        return false;
    }
    size_t index_base = U16(b, kProtoBlockIndexAt);
    size_t table = U16(b, kProtoBlockTableAt);
    uint32_t total = 0;
    if (table + 2 > b.size() || !PrototypesOk(b, table, &total)) {
        return false;
    }
    std::vector<size_t> todo;
    // One flag per byte offset. Two parents may link to the same cluster, which is then checked
    // once, so shared links cannot multiply the work.
    std::vector<bool> seen(b.size(), false);
    // The top clusters follow the head directly, and their count comes from the head.
    if (!QueueRun(b, kProtoBlockHeadBytes, b[kProtoBlockTopCountAt], &todo)) {
        return false;
    }
    while (!todo.empty()) {
        size_t at = todo.back();
        todo.pop_back();
        if (seen[at]) {
            continue;
        }
        seen[at] = true;
        uint8_t children = b[at + 1];
        if (children == 0) {
            if (!LeafIndexOk(b, index_base, at, total)) {
                return false;
            }
        } else if (!InnerClusterOk(b, at) || !QueueRun(b, U16(b, at + 18), children, &todo)) {
            return false;
        }
    }
    return true;
}

bool VqdbClassTreeOk(std::span<const uint8_t> t) {
    if (t.size() < kClassTreeHeadBytes || t.size() > kVqdbMaxSetBytes) {
        return false;
    }
    // The root's pair must lie past the head, or head fields would be read as nodes.
    size_t root = U16(t, kClassTreeRootAt);
    std::vector<size_t> todo;
    if (root < kClassTreeHeadBytes || !QueuePair(t, root, &todo)) {
        return false;
    }
    std::vector<bool> seen(t.size(), false);
    while (!todo.empty()) {
        size_t at = todo.back();
        todo.pop_back();
        if (seen[at]) {
            continue;
        }
        seen[at] = true;
        // Cannot be 0 here, since QueuePair measured every node it queued.
        size_t size = TreeNodeBytes(t, at);
        bool long_node = size == kTreeNodeLongBytes;
        if (!TreeNodeLeavesOk(t, at, long_node)) {
            return false;
        }
        size_t children = U16(t, at + kTreeNodeChildrenAt);
        bool terminal = (t[at + kTreeNodeR2At] & kTreeNodeTerminal) != 0;
        // This must come before the children field is used as a link, because a long terminal node
        // keeps a leaf reference there.
        if (terminal) {
            continue;
        }
        if (children == 0) {
            return false;  // an inner node leads somewhere
        }
        // A link to the node itself or backwards could make a search loop, so children must start
        // at a higher offset.
        if (children <= at || !QueuePair(t, children, &todo)) {
            return false;
        }
    }
    return true;
}

}  // namespace qel
