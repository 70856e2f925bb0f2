/*
 * Matches a glyph's feature vector against packed font data in two ways, both using a signature of
 * two bits per feature. For a font's prototypes, the search descends a cluster tree to one leaf,
 * scores the prototypes listed there and appends those within budget to a candidate list. Limit,
 * signature, count and best total live in the shared SearchState, which has to be prepared before
 * a search and carries over from one search to the next. For a class tree, nodes are expanded from
 * a stack under limits that tighten as nearer nodes turn up, and the surviving leaves write
 * distances for their classes.
 */
#include "classifier/prototype_search.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "classifier/glyph_features.h"
#include "classifier/vqdb_check.h"
#include "foundation/bit_count.h"

namespace qel {
namespace {

constexpr int kLevelStep = 64;
constexpr size_t kFirstScored = 6;
constexpr int kShapeScaleFrom = 48;
constexpr int kTermsAt = 30;
constexpr int kExpectedAt = 24;
constexpr int kLongTermsAt = 42;
constexpr int kLongExpectedAt = 62;
constexpr size_t kTreeStack = 255;
constexpr size_t kTreeRecords = 256;
constexpr int kTreeExpansionLimit = 40;

// Numbers in the font and tree data are stored low byte first and may lie at odd offsets, so they
// are put together from bytes.
uint16_t U16(const uint8_t* b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// An 80-bit plane as two words: bits 0-63 and 64-79.
struct Plane {
    uint64_t lo;
    uint64_t hi;
};

Plane LoadPlane(const uint8_t* b) {
    uint64_t lo = 0;
    for (int i = 7; i >= 0; --i) {
        lo = (lo << 8) | b[i];
    }
    return {lo, static_cast<uint64_t>(b[8] | (b[9] << 8))};
}

int PopCount(const Plane& p) {
    return BitCount(p.lo) + BitCount(p.hi);
}

Plane Xor(const Plane& a, const Plane& b) {
    return {a.lo ^ b.lo, a.hi ^ b.hi};
}

Plane And(const Plane& a, const Plane& b) {
    return {a.lo & b.lo, a.hi & b.hi};
}

// Leaf and inner clusters differ in length, so a list of siblings can only be walked one by one.
// The byte at +1 is the child count, 0 in a leaf.
size_t ClusterSize(const uint8_t* font, size_t at) {
    return font[at + 1] == 0 ? kClusterLeafBytes : kClusterInnerBytes;
}

int Square(int d) {
    return d * d;
}

// The top-level cluster nearest in height and width ratio; first of equals.
size_t TopClusterChoose(const uint8_t* font, int h, int w) {
    // Bytes 2 and 3 of a top-level cluster are its height and width ratios. With no cluster at all
    // the answer is 0, which is not a cluster, so callers need a count above 0.
    size_t at = kProtoBlockHeadBytes;
    size_t chosen = 0;
    int best = INT_MAX;
    for (int i = 0; i < font[kProtoBlockTopCountAt]; ++i) {
        int d = Square(h - font[at + 2]) + Square(w - font[at + 3]);
        if (d < best) {
            best = d;
            chosen = at;
        }
        at += ClusterSize(font, at);
    }
    return chosen;
}

// One step down: the child whose centre is nearest the probe of the node's
// eight features; a child's sum is given up once it reaches the best.
size_t ChildChoose(const uint8_t* font, size_t node, uint8_t* feature_buf) {
    int probe[kClusterFeatureCount];
    for (size_t i = 0; i < kClusterFeatureCount; ++i) {
        uint16_t index = font[node + 10 + i];
        // Feature indices need nine bits; the node's first byte holds the ninth bits, highest bit
        // first. An index byte of 5 with its bit set means feature 261.
        if (((font[node] >> (7 - i)) & 1) != 0) {
            index = static_cast<uint16_t>(index + 256);
        }
        probe[i] = FeatureValue(feature_buf, index);
    }
    size_t child = U16(font, node + 18);
    size_t chosen = child;
    int best = INT_MAX;
    for (int c = 0; c < font[node + 1]; ++c) {
        int sum = 0;
        // A sum cut short here is already no smaller than the best, so the test below cannot
        // choose that child, and among equals the first stays.
        for (size_t i = 0; i < kClusterFeatureCount && sum < best; ++i) {
            sum += Square(probe[i] - font[child + 2 + i]);
        }
        if (sum < best) {
            best = sum;
            chosen = child;
        }
        child += ClusterSize(font, child);
    }
    return chosen;
}

// Each term packs a feature index in its upper nine bits and a tolerance in the lower seven. The
// sum may stop part way once it passes the budget, so a result above the budget only says that the
// prototype is out.
int FeatureTermsDistance(const uint8_t* p, int terms_at, int expected_at, int terms,
                         uint8_t* feature_buf, int budget, int dist) {
    for (int i = 0; i < terms && dist <= budget; ++i) {
        uint16_t term = U16(p, static_cast<size_t>(terms_at + 2 * i));
        // A stored tolerance of 0 would divide by zero, hence at least 1.
        int tolerance = std::max(1, term & 0x7F);
        int v = FeatureValue(feature_buf, static_cast<uint16_t>(term >> 7));
        // The division drops the remainder, so differences below the tolerance cost nothing:
        // expected 100, value 130 and tolerance 12 give -2, which adds 4.
        int q = (p[expected_at + i] - v) / tolerance;
        dist += q * q;
    }
    return dist;
}

// Scores one prototype record and appends it when it beats its budget.
void PrototypeScore(const uint8_t* p, bool long_record, ClassCandidate* list,
                    uint8_t* feature_buf, int h, int w) {
    SearchState& s = ClassifierStateGet().search;
    // Once the list is full, later prototypes are ignored even if they are nearer.
    if (s.count >= kCandidateMax) {
        return;
    }
    int ph = p[2];
    int pw = p[3];
    if (pw == 0) {
        return;  // refused at load; never divide by it
    }
    int sig = 4 * SignatureMismatch(s.signature, p + 4);
    int pa = ph * 32 / pw;
    // Grows with the difference in proportion and with the smaller side. It is at least 1 because
    // callers turn away zero ratios, so the division below is sound.
    int shape = std::abs(pa - s.ga) + std::max(std::min(ph, pw), s.gmin);
    // Small shapes get a wider limit, and their distance is scaled down by the same measure
    // further on. With s.limit 100 and shape 24 the limit is 400, and a distance of 400 scales to
    // 200, the same ceiling that large shapes have.
    int limit = shape <= kShapeScaleFrom ? s.limit * 96 / shape : 2 * s.limit;
    if (sig > limit) {
        return;
    }
    int budget = limit - sig;
    // The upper four bits of byte 1 set how tolerant the size terms are: 0 gives a divisor of 4
    // and 15 gives 34. A height difference of 20 with divisor 4 costs 25 + 10 = 35.
    int div = ((p[1] >> 4) + 2) * 2;
    int dh = std::abs(h - ph);
    int dw = std::abs(w - pw);
    int height_term = Square(dh / div) + dh / 2;
    int width_term = Square(dw / div) + dw / 2;
    int feat = FeatureTermsDistance(p, kTermsAt, kExpectedAt, static_cast<int>(kShortFeatureTerms),
                                    feature_buf, budget, 0);
    // A long record begins with the same layout as a short one and adds more terms, which continue
    // the same sum and budget.
    if (long_record) {
        feat = FeatureTermsDistance(p, kLongTermsAt, kLongExpectedAt,
                                    static_cast<int>(kLongFeatureTerms - kShortFeatureTerms),
                                    feature_buf, budget, feat);
    }
    if (feat > budget) {
        return;
    }
    int s2 = shape <= kShapeScaleFrom ? (feat + sig) * shape / kShapeScaleFrom : feat + sig;
    int ht = std::min(height_term, 255);
    int wt = std::min(width_term, 255);
    // The size terms enter only the total; they never exclude a prototype, since the budget covers
    // signature and features alone.
    int total = std::min(ht + wt + s2, 0xFFFF);
    list[s.count] = {p[0],
                     static_cast<uint8_t>(sig / 4),
                     static_cast<uint8_t>(std::min(feat, 255)),
                     static_cast<uint8_t>(ht),
                     static_cast<uint8_t>(wt),
                     static_cast<uint8_t>(ph),
                     static_cast<uint8_t>(pw),
                     static_cast<uint16_t>(total)};
    // On equal totals the earlier candidate remains the best.
    if (total < s.best_total) {
        s.best_total = static_cast<uint16_t>(total);
        s.best = s.count;
    }
    ++s.count;
}

struct TreeRecord {
    uint16_t leaf;
    uint8_t d;
    uint8_t r;
};

struct TreeSearch {
    std::span<const uint8_t> tree;
    ShapeSignature sig;
    int m1, m2, lim1, lim2;
    int best = kTreeNoDistance;
    std::array<TreeRecord, kTreeRecords> records;
    size_t record_count = 0;
    std::array<uint16_t, kTreeStack> stack;
    size_t depth = 0;
    uint16_t* counter;

    int Distance(size_t planes_at) {
        // A new nearest distance narrows both limits, but only once it is below their margins.
        // With margins 12 and 10, a distance of 5 gives limits 17 and 15, while 11 gives 23 and
        // leaves the second at 20.
        int d = SignatureNodeDistance(sig, tree.data() + planes_at);
        if (d < best) {
            best = d;
            lim1 = d < m1 ? d + m1 : lim1;
            lim2 = d < m2 ? d + m2 : lim2;
        }
        return d;
    }

    // A full list keeps its nearest records: a nearer one replaces the
    // farthest.
    void Record(uint16_t leaf, int d, int r) {
        // Counts each leaf that came within its limit, including those a full list then turns
        // away.
        ++*counter;
        TreeRecord rec{leaf, static_cast<uint8_t>(d), static_cast<uint8_t>(r)};
        if (record_count < kTreeRecords) {
            records[record_count++] = rec;
            return;
        }
        auto far = std::max_element(records.begin(), records.end(),
                                    [](const TreeRecord& a, const TreeRecord& b) { return a.d < b.d; });
        if (rec.d < far->d) {
            *far = rec;
        }
    }

    void Push(uint16_t node) {
        // When the stack is full, the newest node takes the place of the top one, whose subtree is
        // then not searched.
        if (depth < kTreeStack) {
            stack[depth++] = node;
        } else {
            stack[kTreeStack - 1] = node;
        }
    }

    // Compares both nodes of the pair at `at`.
    void ExpandPair(size_t at) {
        // The two nodes of a pair lie back to back, and the first one's length decides where the
        // second begins.
        for (int k = 0; k < 2; ++k) {
            if (at + kTreeNodeBytes > tree.size()) {
                return;
            }
            uint16_t word = U16(tree.data(), at + kTreeNodeChildrenAt);
            uint16_t leaf = U16(tree.data(), at + kTreeNodeLeafAt);
            int r1 = tree[at + kTreeNodeR2At - 1];
            int r2 = tree[at + kTreeNodeR2At];
            bool terminal = (r2 & kTreeNodeTerminal) != 0;
            // In a terminal node the children field has another use: if it is not 0, it is the
            // leaf of a second set of planes stored right after the node.
            bool second = terminal && word != 0;
            if (second && at + kTreeNodeLongBytes > tree.size()) {
                return;
            }
            int d = Distance(at);
            if (!terminal) {
                // Distance has already run for this node, so the limit tested here takes the
                // node's own distance into account.
                if (d <= r2 + lim1) {
                    Record(leaf, d, r2);
                }
                // Children lie after their parent; a node without children is
                // never expanded.
                if (d < r1 + lim2 && word > at) {
                    Push(static_cast<uint16_t>(at));
                }
            } else {
                if (d <= r1 + lim1) {
                    Record(leaf, d, r1);
                }
                if (second) {
                    int d2 = Distance(at + kTreeNodeBytes);
                    // The second radius shares its byte with the terminal mark, which is taken off
                    // first.
                    int r = r2 - kTreeNodeTerminal;
                    if (d2 <= r + lim1) {
                        Record(word, d2, r);
                    }
                }
            }
            at += second ? kTreeNodeLongBytes : kTreeNodeBytes;
        }
    }
};

}  // namespace

void SignaturePack(const uint8_t* feature_vector, ShapeSignature* out) {
    *out = {};
    // A feature falls into one of four levels of 64. The value bit tells the upper half from the
    // lower and the certainty bit marks the outer levels: 200 is high and certain, 140 high and
    // uncertain, 70 low and uncertain, 10 low and certain.
    for (size_t j = 0; j < kSignatureFeatures; ++j) {
        int level = feature_vector[j] / kLevelStep;
        auto bit = static_cast<uint8_t>(1u << (j % 8));
        if (level >= 2) {
            out->value[j / 8] |= bit;
        }
        if (level == 0 || level == 3) {
            out->certainty[j / 8] |= bit;
        }
    }
}

int SignatureMismatch(const ShapeSignature& glyph, const uint8_t* planes) {
    Plane x = Xor(LoadPlane(planes), LoadPlane(glyph.value.data()));
    // A feature whose value bits differ counts once for each side that is certain, so 2, 1 or 0.
    return PopCount(And(x, LoadPlane(planes + kSignaturePlaneBytes))) +
           PopCount(And(x, LoadPlane(glyph.certainty.data())));
}

// Per feature this comes to the squared difference of the two levels: neighbouring levels cost 1,
// two apart cost 4, and the extremes cost 1 + 4 * 2 = 9.
int SignatureNodeDistance(const ShapeSignature& glyph, const uint8_t* planes) {
    Plane gc = LoadPlane(glyph.certainty.data());
    Plane nc = LoadPlane(planes + kSignaturePlaneBytes);
    Plane a = Xor(LoadPlane(glyph.value.data()), LoadPlane(planes));
    Plane b = Xor(gc, nc);
    int bracket = PopCount(And(a, gc)) + PopCount(And(a, nc));
    // From here four times the bracket is at least 256, past the cap of 255.
    if (bracket >= 64) {
        return 255;
    }
    return std::min(255, PopCount(Xor(a, b)) + 4 * bracket);
}

// The font must have at least one top-level cluster. The height and width ratios choose the
// starting cluster, and each inner node's own eight features choose the way down from there.
size_t PrototypeLeafFind(const uint8_t* font, uint8_t* feature_buf) {
    size_t node = TopClusterChoose(font, feature_buf[kHeightRatioAt], feature_buf[kWidthRatioAt]);
    while (font[node + 1] != 0) {
        node = ChildChoose(font, node, feature_buf);
    }
    return node;
}

void PrototypeNumberScore(const uint8_t* font, uint32_t number, ClassCandidate* list,
                          uint8_t* feature_buf) {
    SearchState& s = ClassifierStateGet().search;
    int h = feature_buf[kHeightRatioAt];
    int w = feature_buf[kWidthRatioAt];
    // Prototype numbers start at 1, and a width ratio of 0 could not be divided by.
    if (h == 0 || w == 0 || number == 0) {
        return;
    }
    s.ga = h * 32 / w;
    s.gmin = std::min(h, w);
    size_t table = U16(font, kProtoBlockTableAt);
    uint32_t shorts = U16(font, table);
    bool long_record = number > shorts;
    // The table starts with its count of short records, then come the short records and after them
    // the long ones. With 10 short records, number 12 lies 10 short records and 1 long record past
    // the count.
    size_t at = long_record ? table + 2 + kShortPrototypeBytes * shorts +
                                  kLongPrototypeBytes * (number - shorts - 1)
                            : table + 2 + kShortPrototypeBytes * (number - 1);
    PrototypeScore(font + at, long_record, list, feature_buf, h, w);
}

// Only the glyph's proportions are set here; signature, limit, count and best total must already
// be in the search state.
void PrototypesSearch(const uint8_t* font, uint16_t early_stop, ClassCandidate* list,
                      uint8_t* feature_buf) {
    SearchState& s = ClassifierStateGet().search;
    int h = feature_buf[kHeightRatioAt];
    int w = feature_buf[kWidthRatioAt];
    if (h == 0 || w == 0 || font[kProtoBlockTopCountAt] == 0) {
        return;
    }
    s.ga = h * 32 / w;
    s.gmin = std::min(h, w);
    size_t node = PrototypeLeafFind(font, feature_buf);
    // In a leaf the first byte is the number of prototypes listed, not index bits as in an inner
    // cluster.
    size_t count = font[node];
    size_t pos = U16(font, kProtoBlockIndexAt) + U16(font, node + 10) - 1u;
    size_t table = U16(font, kProtoBlockTableAt);
    uint32_t shorts = U16(font, table);
    uint32_t bias = 0;
    for (size_t j = 0; j < count; ++pos) {
        // Tested after six prototypes have been tried, whether or not they entered the list. If
        // the best total is not yet good enough, the rest of the leaf is scored.
        if (j == kFirstScored && s.best_total < early_stop) {
            return;
        }
        uint8_t b = font[pos];
        // The first 0 byte is a marker that adds 255 to the numbers after it and does not count as
        // an entry: bytes 7, 0, 3 name prototypes 7 and 258.
        if (b == 0 && bias == 0) {
            bias = 255;
            continue;
        }
        uint32_t number = b + bias;
        bool long_record = number > shorts;
        size_t at = long_record ? table + 2 + kShortPrototypeBytes * shorts +
                                      kLongPrototypeBytes * (number - shorts - 1)
                                : table + 2 + kShortPrototypeBytes * (number - 1);
        PrototypeScore(font + at, long_record, list, feature_buf, h, w);
        ++j;
    }
}

// Writes only the classes it reaches, so class_distances has to be filled beforehand. A tree too
// short for its head gives kTreeNoDistance.
uint16_t ClassTreeSearch(std::span<const uint8_t> tree, uint16_t* counter, uint16_t mode,
                         uint8_t* class_distances, uint8_t* feature_buf) {
    TreeSearch t;
    t.tree = tree;
    t.counter = counter;
    t.m1 = mode == kTreeModeWide ? 18 : 12;
    t.m2 = mode == kTreeModeWide ? 20 : 10;
    t.lim1 = 2 * t.m1;
    t.lim2 = 2 * t.m2;
    SignaturePack(feature_buf, &t.sig);
    if (tree.size() < kClassTreeHeadBytes) {
        return kTreeNoDistance;
    }
    t.ExpandPair(U16(tree.data(), kClassTreeRootAt));
    int expanded = 0;
    while (t.depth > 0) {
        // Only the limited mode bounds the work; the root pair is expanded before counting starts.
        if (mode == kTreeModeLimited && expanded >= kTreeExpansionLimit) {
            break;
        }
        uint16_t node = t.stack[--t.depth];
        t.ExpandPair(U16(tree.data(), node + kTreeNodeChildrenAt));
        ++expanded;
    }
    // Records taken early passed under looser limits, so they are tested again against the final
    // nearest distance.
    int lim1 = t.best + t.m1;
    for (size_t i = 0; i < t.record_count; ++i) {
        const TreeRecord& r = t.records[i];
        if (r.d <= r.r + lim1) {
            // Class numbers start at 1. A class named by several records keeps the distance of the
            // last one.
            VqdbLeafClasses(tree, r.leaf, [&](uint16_t c) { class_distances[c - 1] = r.d; });
        }
    }
    return static_cast<uint16_t>(t.best);
}

}  // namespace qel
