/*
 * Computes parts of a recognition database from labelled samples: shape key lists, a tree of
 * reference signatures per class character, and a width record per set. The three build functions
 * fill separate fields of one VqdbContents and do not read each other's results. For the trees,
 * Balls groups a set's glyphs, each group becomes a median signature with a radius, and MakeNode
 * halves the items down to single ones. InputHash digests strings and files, and HeaderHashSet and
 * HeaderHash write and read a text tag in the database bytes.
 */
#include "database.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>

#include "classifier/classifier_state.h"
#include "classifier/prototype_search.h"
#include "classifier/shape_key.h"

namespace trainer {
namespace {

constexpr int kShapeShareMin = 3;  // percent of a key's samples a listed character needs
constexpr size_t kShapeListMax = 4;
constexpr size_t kSetLimit = 65535;

qel::ShapeSignature Signature(const uint8_t* features) {
    qel::ShapeSignature s{};
    qel::SignaturePack(features, &s);
    return s;
}

// Value bytes take places 0-9 and certainty bytes 10-19, the layout handed to
// SignatureNodeDistance as a node.
std::array<uint8_t, 20> Planes(const qel::ShapeSignature& s) {
    std::array<uint8_t, 20> p{};
    std::copy(s.value.begin(), s.value.end(), p.begin());
    std::copy(s.certainty.begin(), s.certainty.end(), p.begin() + 10);
    return p;
}

// A feature vector of per-zone medians.
std::array<uint8_t, 84> MedianVector(const std::vector<const Sample*>& group) {
    std::array<uint8_t, 84> m{};
    std::vector<uint8_t> v;
    for (size_t i = 0; i < 84; ++i) {
        v.clear();
        for (const Sample* s : group) {
            v.push_back(s->features[i]);
        }
        std::sort(v.begin(), v.end());
        // The lower median: of four sorted values the one at index 1 is taken. The group must not
        // be empty, since the size is unsigned and 0 - 1 would wrap.
        m[i] = v[(v.size() - 1) / 2];
    }
    return m;
}

int PlaneDistance(const std::array<uint8_t, 20>& a, const std::array<uint8_t, 20>& b) {
    // The node distance with a's planes read as a glyph's signature.
    qel::ShapeSignature g{};
    std::copy(a.begin(), a.begin() + 10, g.value.begin());
    std::copy(a.begin() + 10, a.end(), g.certainty.begin());
    return qel::SignatureNodeDistance(g, b.data());
}

// One group of one set's glyphs: cls is the set number, planes the signature of the group's median
// vector.
struct TreeItem {
    uint16_t cls;
    std::array<uint8_t, 20> planes;
    int radius;  // of the set's samples around the node
};

qel::VqdbTreeNode MakeNode(const std::vector<TreeItem>& items, int* count);

// Two groups by 2-medoids over the items' planes (first item seeds one, the
// farthest from it the other).
void SplitItems(const std::vector<TreeItem>& items, std::vector<TreeItem>* a,
                std::vector<TreeItem>* b) {
    // The seeds are not moved afterwards; one pass over the items settles the groups.
    size_t far = 0;
    // Starting below zero lets even a distance of 0 pick an item other than the first, so two
    // equal items still get separate seeds.
    int fd = -1;
    for (size_t i = 1; i < items.size(); ++i) {
        int d = PlaneDistance(items[0].planes, items[i].planes);
        if (d > fd) {
            fd = d;
            far = i;
        }
    }
    // Item 0 always goes to a and the far item to b, whatever the distances; ties go to a. With
    // two or more items neither group is empty, which is what ends the recursion in MakeNode.
    for (size_t i = 0; i < items.size(); ++i) {
        int d0 = PlaneDistance(items[0].planes, items[i].planes);
        int d1 = PlaneDistance(items[far].planes, items[i].planes);
        (i != far && (i == 0 || d0 <= d1) ? a : b)->push_back(items[i]);
    }
    if (b->empty()) {
        b->push_back(a->back());
        a->pop_back();
    }
}

// Builds the tree top down: a single item becomes a leaf, more items become a node standing for
// all of them with two children. Each call adds one to count, so n items add 2n - 1. The items
// must not be empty.
qel::VqdbTreeNode MakeNode(const std::vector<TreeItem>& items, int* count) {
    ++*count;
    qel::VqdbTreeNode n;
    if (items.size() == 1) {
        std::copy(items[0].planes.begin(), items[0].planes.begin() + 10, n.value_plane.begin());
        std::copy(items[0].planes.begin() + 10, items[0].planes.end(), n.certainty_plane.begin());
        n.classes = {items[0].cls};
        n.terminal = true;
        n.r1 = static_cast<uint8_t>(std::min(items[0].radius, 127));
        n.r2 = 0;
        return n;
    }
    // The medoid item stands for the group.
    size_t med = 0;
    // Picks the item with the least summed distance to the others; on a tie the earlier one stays.
    int best = INT_MAX;
    for (size_t i = 0; i < items.size(); ++i) {
        int sum = 0;
        for (const TreeItem& t : items) {
            sum += PlaneDistance(items[i].planes, t.planes);
        }
        if (sum < best) {
            best = sum;
            med = i;
        }
    }
    std::copy(items[med].planes.begin(), items[med].planes.begin() + 10, n.value_plane.begin());
    std::copy(items[med].planes.begin() + 10, items[med].planes.end(), n.certainty_plane.begin());
    int reach = 0;
    for (const TreeItem& t : items) {
        // An item's own radius is added to its distance, so the reach takes in the item's samples
        // and not just its centre. A medoid with radius 10 and an item 14 away with radius 6 give
        // 20.
        reach = std::max(reach, PlaneDistance(items[med].planes, t.planes) + t.radius);
    }
    n.classes = {items[med].cls};
    // r1 is the reach of the whole group, r2 below only the medoid's own radius; both are capped
    // before they are narrowed to a byte.
    n.r1 = static_cast<uint8_t>(std::min(reach, 255));
    n.r2 = static_cast<uint8_t>(std::min(items[med].radius, 127));
    std::vector<TreeItem> a, b;
    SplitItems(items, &a, &b);
    n.children = {MakeNode(a, count), MakeNode(b, count)};
    return n;
}

// A set's glyphs of one character in at most `max_balls` groups: k-medoids
// over their signatures, k growing until nine in ten glyphs lie within 12 of
// their medoid. Every group keeps at least a tenth of the glyphs.
std::vector<std::vector<const Sample*>> Balls(const std::vector<const Sample*>& glyphs,
                                              int max_balls) {
    // Too few glyphs to split sensibly also covers an empty list, which comes back as one empty
    // group.
    if (max_balls <= 1 || glyphs.size() < 20) {
        return {glyphs};
    }
    std::vector<const Sample*> pick;
    // The distance table grows with the square of n, so at most 160 glyphs take part in finding
    // the medoids. They are spread over the whole list: of 400 glyphs the picks are 0, 2, 5, 7 and
    // so on.
    size_t n = std::min<size_t>(glyphs.size(), 160);
    for (size_t i = 0; i < n; ++i) {
        pick.push_back(glyphs[i * glyphs.size() / n]);
    }
    std::vector<std::array<uint8_t, 20>> planes;
    std::vector<qel::ShapeSignature> sigs;
    for (const Sample* s : pick) {
        sigs.push_back(Signature(s->features));
        planes.push_back(Planes(sigs.back()));
    }
    std::vector<int> d(n * n);
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
            // The row is the glyph and the column the node. Later lookups keep that order, so the
            // distance need not be symmetric.
            d[a * n + b] = qel::SignatureNodeDistance(sigs[a], planes[b].data());
        }
    }
    std::vector<size_t> medoids;
    std::vector<size_t> assign(n, 0);
    // Four rounds of k-medoids: each pick goes to its nearest medoid, then each group takes the
    // member with the least summed distance as its medoid. Medoids are indexes into pick, not into
    // glyphs.
    auto settle = [&]() {
        for (int iter = 0; iter < 4; ++iter) {
            for (size_t x = 0; x < n; ++x) {
                size_t bi = 0;
                for (size_t k = 1; k < medoids.size(); ++k) {
                    if (d[x * n + medoids[k]] < d[x * n + medoids[bi]]) {
                        bi = k;
                    }
                }
                assign[x] = bi;
            }
            for (size_t k = 0; k < medoids.size(); ++k) {
                // A group that got no picks never passes the test below and keeps its old medoid.
                long best = -1;
                for (size_t m = 0; m < n; ++m) {
                    if (assign[m] != k) {
                        continue;
                    }
                    long sum = 0;
                    for (size_t x = 0; x < n; ++x) {
                        sum += assign[x] == k ? d[x * n + m] : 0;
                    }
                    if (best < 0 || sum < best) {
                        best = sum;
                        medoids[k] = m;
                    }
                }
            }
        }
    };
    // First medoid: least summed distance.
    long best = -1;
    for (size_t m = 0; m < n; ++m) {
        long sum = 0;
        for (size_t x = 0; x < n; ++x) {
            sum += d[x * n + m];
        }
        if (best < 0 || sum < best) {
            best = sum;
            medoids.assign(1, m);
        }
    }
    settle();
    auto near_enough = [&]() {
        size_t near = 0;
        for (size_t x = 0; x < n; ++x) {
            near += d[x * n + medoids[assign[x]]] <= 12 ? 1 : 0;
        }
        // Whole-number form of nine in ten: of 160 picks at least 144 have to be near.
        return near * 10 >= n * 9;
    };
    // The pick lying farthest from its medoid seeds the next group, then all groups settle again.
    // The limit max_balls ends the loop even if the glyphs stay scattered.
    while (!near_enough() && static_cast<int>(medoids.size()) < max_balls) {
        size_t far = 0;
        for (size_t x = 0; x < n; ++x) {
            if (d[x * n + medoids[assign[x]]] > d[far * n + medoids[assign[far]]]) {
                far = x;
            }
        }
        medoids.push_back(far);
        settle();
    }
    // Every glyph to its nearest medoid; small groups join the largest.
    std::vector<std::vector<const Sample*>> out(medoids.size());
    // Goes over all glyphs, including those left out of the picks, so no sample is lost from the
    // result.
    for (const Sample* s : glyphs) {
        qel::ShapeSignature g = Signature(s->features);
        size_t bi = 0;
        int bd = INT_MAX;
        for (size_t k = 0; k < medoids.size(); ++k) {
            int dk = qel::SignatureNodeDistance(g, planes[medoids[k]].data());
            if (dk < bd) {
                bd = dk;
                bi = k;
            }
        }
        out[bi].push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // With the largest group first, the smallest is at the back and the loop can stop at the first
    // one big enough. Of 400 glyphs a group of 39 is merged and one of 40 stays.
    while (out.size() > 1 && out.back().size() * 10 < glyphs.size()) {
        out.front().insert(out.front().end(), out.back().begin(), out.back().end());
        out.pop_back();
    }
    return out;
}

}  // namespace

// Folds characters that share a class: '1' becomes 'l', and the capitals listed below become their
// small letters, so 'S' gives 's' while 'A' stays 'A'. A code outside digits and letters gives 0,
// which callers take as "skip this sample".
uint8_t ClassCharOf(uint8_t code) {
    if (code >= '0' && code <= '9') {
        return code == '1' ? 'l' : code;
    }
    if (code >= 'a' && code <= 'z') {
        return code;
    }
    if (code >= 'A' && code <= 'Z') {
        static const std::string kFolded = "COSUVWXZ";
        return kFolded.find(static_cast<char>(code)) != std::string::npos
                   ? static_cast<uint8_t>(code - 'A' + 'a')
                   : code;
    }
    return 0;
}

// Counts which class characters occur under each shape key, keeps the frequent ones and writes the
// keys as two levels of sets. The samples and longest figures build on what stats already holds,
// so it should start out zeroed.
bool ShapeKeySetsBuild(const std::vector<Sample>& samples, qel::VqdbContents* db,
                       ShapeKeyStats* stats, std::string* error) {
    // An ordered map makes the result repeatable: keys with equal totals keep their key order
    // through the stable sort.
    std::map<std::array<uint8_t, 6>, std::map<uint8_t, int>> counts;
    for (const Sample& s : samples) {
        uint8_t c = ClassCharOf(s.code);
        if (c == 0) {
            continue;
        }
        qel::ShapeDescription d{};
        qel::ShapeKeyCompute(s.features, &d);
        ++counts[d.key][c];
        ++stats->samples;
    }
    struct Keyed {
        int total;
        qel::VqdbShapeKeyEntry entry;
    };
    std::vector<Keyed> keyed;
    for (const auto& [key, chars] : counts) {
        int total = 0;
        for (const auto& [c, n] : chars) {
            total += n;
        }
        // The negated count makes an ascending sort put the most frequent character first; equal
        // counts go by alphabet index.
        std::vector<std::pair<int, int>> ranked;  // (-count, alphabet index)
        for (const auto& [c, n] : chars) {
            // Of 200 samples under a key a character needs 6: 600 >= 600 passes, 500 does not.
            if (n * 100 >= total * kShapeShareMin) {
                ranked.push_back({-n, qel::ShapeAlphabetIndex(c)});
            }
        }
        std::sort(ranked.begin(), ranked.end());
        Keyed k{total, {key, {}}};
        for (size_t i = 0; i < ranked.size() && i < kShapeListMax; ++i) {
            k.entry.chars.push_back(qel::kShapeAlphabet[ranked[i].second]);
        }
        // The list can be empty: if 34 characters share a key evenly, none of them reaches 3
        // percent.
        if (!k.entry.chars.empty()) {
            keyed.push_back(std::move(k));
        }
    }
    // Keys seen most often stay when the sets would pass their limit.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.total > b.total; });
    size_t bytes = 0;
    std::vector<qel::VqdbShapeKeyEntry> entries;
    for (const Keyed& k : keyed) {
        size_t need = k.entry.chars.size() + 3 + 8;
        // Stops at the first key that does not fit, so no rarer key overtakes it. A key with four
        // characters counts 15 bytes, which leaves room for 4364 of them. The guard key added
        // below is not counted.
        if (bytes + need > kSetLimit - 64) {
            break;
        }
        bytes += need;
        entries.push_back(k.entry);
    }
    // A guard key ends the first level: no glyph's key reaches it, so a near
    // search over every first-level entry and one over all but the last meet
    // the same keys.
    entries.push_back({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "o"});
    // The guard key is left out of the statistics, here and in the loop below.
    stats->keys = static_cast<int>(entries.size()) - 1;
    size_t total_len = 0;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        total_len += entries[i].chars.size();
        stats->longest = std::max(stats->longest, static_cast<int>(entries[i].chars.size()));
    }
    stats->mean_length = stats->keys > 0 ? static_cast<double>(total_len) / stats->keys : 0;
    if (!qel::VqdbWriteShapeKeySets(entries, &db->shape_key_lists, &db->shape_key_index, error)) {
        return false;
    }
    stats->lists_bytes = db->shape_key_lists.size();
    stats->index_bytes = db->shape_key_index.size();
    return true;
}

// Builds a tree for each character of kClassList, with one or more items per set. It fails when a
// character has no set with at least three samples, or when a tree cannot be written.
bool ClassTreesBuild(const std::vector<Sample>& samples, uint16_t sets, int max_balls,
                     qel::VqdbContents* db, ClassTreeStats* stats, std::string* error) {
    // samples of (class char, set)
    std::map<std::pair<uint8_t, uint16_t>, std::vector<const Sample*>> groups;
    for (const Sample& s : samples) {
        uint8_t c = ClassCharOf(s.code);
        // Set numbers start at 1; samples of other sets or without a class character are passed
        // over.
        if (c != 0 && s.set >= 1 && s.set <= sets) {
            groups[{c, s.set}].push_back(&s);
        }
    }
    for (size_t t = 0; t < qel::kClassTreeCount; ++t) {
        uint8_t ch = static_cast<uint8_t>(qel::kClassList[t].class_char);
        std::vector<TreeItem> items;
        for (uint16_t set = 1; set <= sets; ++set) {
            auto it = groups.find({ch, set});
            // A set with fewer than three samples is simply absent from this character's tree.
            if (it == groups.end() || it->second.size() < 3) {
                continue;
            }
            for (const std::vector<const Sample*>& ball : Balls(it->second, max_balls)) {
                auto med = MedianVector(ball);
                TreeItem item{set, Planes(Signature(med.data())), 0};
                std::vector<int> d;
                for (const Sample* s : ball) {
                    qel::ShapeSignature g = Signature(s->features);
                    d.push_back(qel::SignatureNodeDistance(g, item.planes.data()));
                }
                std::sort(d.begin(), d.end());
                // Leaves out the farthest samples so that a few outliers do not widen the node: of
                // 21 sorted distances the one at index 19 is taken.
                item.radius = d[(d.size() - 1) * 95 / 100];
                items.push_back(item);
            }
        }
        if (items.empty()) {
            *error = std::string("no samples for the class tree of '") + static_cast<char>(ch) + "'";
            return false;
        }
        // The root has two children, so a lone item is doubled to give SplitItems one for each
        // side.
        if (items.size() == 1) {
            items.push_back(items[0]);
        }
        std::vector<TreeItem> a, b;
        SplitItems(items, &a, &b);
        qel::VqdbClassTree tree;
        tree.root = {MakeNode(a, &stats->nodes), MakeNode(b, &stats->nodes)};
        if (!qel::VqdbWriteClassTree(tree, &db->class_trees[t], error)) {
            *error = std::string("class tree '") + static_cast<char>(ch) + "': " + *error;
            return false;
        }
        stats->largest_tree = std::max(stats->largest_tree, db->class_trees[t].size());
    }
    for (uint16_t c = 1; c <= qel::kPrototypeClassCount; ++c) {
        // Each class belongs to the font of the same number; classes beyond the last set get 0.
        db->class_fonts[c - 1u] = c <= sets ? c : 0;
    }
    stats->classes = sets;
    return true;
}

namespace {

// The segmenter's width estimators (upright or italic; low min, low max,
// tall min, tall max): the first listed character that has a statistic,
// statistic x 10 / divisor, in 1/64 of the high size (x 100 / 95 for an
// upright W).
struct Estimator {
    char c;
    // The estimate is the statistic times 10 over this: 24 with divisor 12 gives 20. 0 marks the
    // case scaled by 100 / 95 and is tested before dividing.
    int divisor;
};
const std::vector<Estimator> kEstimators[2][4] = {
    {{{'t', 12}, {'r', 14}, {'s', 16}}, {{'m', 9}, {'w', 8}}, {{'i', 13}, {'l', 14}, {'I', 15}},
     {{'W', 0}, {'M', 8}}},
    {{{'t', 11}, {'r', 16}, {'s', 17}}, {{'m', 9}, {'w', 8}}, {{'i', 12}, {'l', 12}},
     {{'W', 9}, {'M', 9}}},
};

// The width model's ratio from a record, as the segmenter computes it.
int RecordRatio(const uint8_t* r, bool italic, int which) {
    int ref = r[italic ? qel::kWidthRecordItalicRefAt : qel::kWidthRecordUprightRefAt];
    bool tall = which >= 2;
    // The italic half starts at byte 4. In each half the tall pair comes first and the low pair
    // two bytes later, a before b.
    int a = r[(italic ? 4 : 0) + (tall ? 0 : 2)];
    int b = r[(italic ? 4 : 0) + (tall ? 0 : 2) + 1];
    int ratio = a * 64 / ref;
    // Even values of which are minimums, odd ones maximums. With a = 20 and ref = 100 the ratio is
    // 12 and the minimum 12 - 3 = 9.
    return which % 2 == 0 ? ratio - ratio / 4 : ratio / 4 + b * 64 / ref;
}

}  // namespace

// Derives each set's width record from a few letters' median widths, then measures how far it lies
// from the estimators. The check only reports and does not change the records. Style_bits needs an
// entry for every set.
bool WidthRecordsBuild(const std::vector<Sample>& samples, uint16_t sets,
                       const std::vector<uint8_t>& style_bits, qel::VqdbContents* db,
                       WidthCheck* check, std::string* error) {
    std::map<std::pair<uint16_t, uint8_t>, std::vector<int>> widths;  // at high size 100
    std::map<std::pair<uint16_t, uint8_t>, std::pair<long, long>> stats;  // 1/64 sums, counts
    for (const Sample& s : samples) {
        if (s.set >= 1 && s.set <= sets && s.high > 0 && s.degrade == kClean) {
            // Scales by the high size so that samples of different sizes compare: width 18 at high
            // 40 gives 45 here and 28 in the 1/64 sums below.
            widths[{s.set, s.code}].push_back(s.width * 100 / s.high);
            auto& [sum, n] = stats[{s.set, s.code}];
            sum += s.width * 64 / s.high;
            ++n;
        }
    }
    db->char_widths.assign(size_t{sets} * qel::kCharWidthRecordBytes, 0);
    for (uint16_t set = 1; set <= sets; ++set) {
        // Median width of a character in this set, or the fallback, on the same scale of 100, if
        // no clean sample shows it.
        auto w = [&](uint8_t code, int fallback) {
            auto it = widths.find({set, code});
            if (it == widths.end() || it->second.empty()) {
                return fallback;
            }
            std::vector<int> v = it->second;
            std::sort(v.begin(), v.end());
            return v[(v.size() - 1) / 2];
        };
        bool italic = (style_bits[set - 1u] & 2) != 0;
        int wi = w('i', 20), wW = w('W', 90), wt = w('t', 28), wm = w('m', 80);
        // Keeps each value within a byte and above 0.
        auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 1, 255)); };
        // Tall: a from the narrowest tall letter, b from the widest.
        int ta = (italic ? 1110 : 1026) * wi / 1000;
        // A quarter of a is taken off because RecordRatio adds it back for the maximum. Upright
        // with wi = 20 and wW = 90: ta is 20, tb is 94 - 5 = 89.
        int tb = (italic ? 1110 : 1053) * wW / 1000 - ta / 4;
        int la = (italic ? 1210 : 1110) * wt / 1000;
        int lb = 1110 * wm / 1000 - la / 4;
        uint8_t* r = db->char_widths.data() + (set - 1u) * qel::kCharWidthRecordBytes;
        // The upright and italic halves get the same values, since a set has just one style.
        r[0] = clamp(ta), r[1] = clamp(tb), r[2] = clamp(la), r[3] = clamp(lb);
        r[4] = clamp(ta), r[5] = clamp(tb), r[6] = clamp(la), r[7] = clamp(lb);
        r[8] = 100, r[9] = 100;
        // The record against the estimators over the set's statistics (the
        // mean width of a character in 1/64 of the high size).
        for (int which = 0; which < 4; ++which) {
            // Only the first character with a statistic counts, then the loop breaks. If none has
            // one, this ratio is left out of the check.
            for (const Estimator& e : kEstimators[italic ? 1 : 0][which]) {
                auto it = stats.find({set, static_cast<uint8_t>(e.c)});
                if (it == stats.end() || it->second.second == 0) {
                    continue;
                }
                int stat = static_cast<int>(it->second.first / it->second.second);
                int est = e.divisor == 0 ? stat * 100 / 95 : stat * 10 / e.divisor;
                int diff = std::abs(RecordRatio(r, italic, which) - est);
                ++check->ratios;
                check->sum += diff;
                if (diff > check->largest) {
                    check->largest = diff;
                    check->largest_set = set;
                }
                break;
            }
        }
    }
    (void)error;
    return true;
}

// Takes the bytes one by one into the running state, so their order matters but not how they are
// divided over calls. The multiplication wraps at 64 bits.
void InputHash::Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        h_ ^= p[i];
        h_ *= 1099511628211ULL;
    }
}

void InputHash::AddString(const std::string& s) {
    // The length goes in first, so "ab" then "c" differs from "a" then "bc".
    uint64_t n = s.size();
    Add(&n, sizeof n);
    Add(s.data(), s.size());
}

bool InputHash::AddFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The path is part of the hash: the same content under another name gives another result. A
    // file that cannot be opened leaves the state untouched.
    AddString(path);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and ends the loop; gcount still gives the bytes it
        // delivered, so the tail is hashed.
        Add(buf.data(), static_cast<size_t>(in.gcount()));
    }
    return true;
}

std::string InputHash::Hex() const {
    // Sixteen digits, padded with zeros, and the terminator.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h_));
    return buf;
}

// Returns the stored tag up to its first zero byte, or the whole field if it has none. A database
// too short to hold the field gives an empty string.
std::string HeaderHash(const std::vector<uint8_t>& db) {
    if (db.size() < kHashAt + kHashBytes) {
        return {};
    }
    std::string s(db.begin() + kHashAt, db.begin() + kHashAt + kHashBytes);
    return s.substr(0, s.find('\0'));
}

// Writes the tag that HeaderHash reads back, "inputs " included, so compare against the prefixed
// form. The db must already reach past the field. A longer tag is cut, and zeros fill the rest so
// that nothing of an older one remains.
void HeaderHashSet(std::vector<uint8_t>* db, const std::string& hex) {
    std::string tag = "inputs " + hex;
    for (size_t i = 0; i < kHashBytes; ++i) {
        (*db)[kHashAt + i] = i < tag.size() ? static_cast<uint8_t>(tag[i]) : 0;
    }
}

}  // namespace trainer
