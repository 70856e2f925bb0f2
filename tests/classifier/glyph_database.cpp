/*
 * Builds the contents of a recognizer database from harvested glyphs. Each usable glyph becomes a
 * feature vector; per font, the vectors of one character code are reduced to medians and spreads,
 * these to a prototype, and the prototypes are grouped into clusters. The order matters: a
 * prototype is chosen against the medians of the font's other characters, and the clusters start
 * from the prototypes' size ratios. The class trees then reuse the prototypes' bit planes, while
 * the shape keys are counted from the vectors of all fonts together. Samples are pointers into one
 * vector list, which must outlive them and not grow meanwhile.
 */
#include "glyph_database.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>

#include "classifier/classifier_state.h"
#include "classifier/glyph_features.h"
#include "classifier/vqdb_fixture.h"
#include "classifier/prototype_search.h"
#include "classifier/shape_key.h"

namespace qel::testing {
namespace {

using Vector = std::array<uint8_t, kFeatureBufBytes>;
constexpr size_t kTerms = 16;
constexpr int kTopClusters = 16;

int Square(int x) {
    return x * x;
}

struct CodeStats {
    uint8_t code = 0;
    std::vector<const Vector*> samples;
    std::array<int, kFeatureBufBytes> median{};
    std::array<int, kFeatureBufBytes> spread{};
    VqdbPrototype proto;
};

// Sorts a copy, so the caller's order stays. v must not be empty. With 10 values, 50 picks index 5
// and 90 picks index 9; the cap keeps 100 percent in range.
int Percentile(std::vector<int> v, int percent) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100)];
}

void Measure(CodeStats* c) {
    for (size_t i = 0; i < kFeatureBufBytes; ++i) {
        // Holds the samples' values first and then their distances from the median. Values 10, 12
        // and 20 give the median 12, the distances 2, 0 and 8, and so a spread of 8.
        std::vector<int> v;
        for (const Vector* s : c->samples) {
            v.push_back((*s)[i]);
        }
        c->median[i] = Percentile(v, 50);
        for (int& x : v) {
            x = std::abs(x - c->median[i]);
        }
        c->spread[i] = Percentile(v, 90);
    }
}

// Value bits by majority; certain only where nearly every sample is at
// level 0 or at level 3.
void Planes(const CodeStats& c, std::array<uint8_t, 10>* value,
            std::array<uint8_t, 10>* certainty) {
    *value = {};
    *certainty = {};
    size_t n = c.samples.size();
    for (size_t j = 0; j < 80; ++j) {
        size_t high = 0, zero = 0, three = 0;
        for (const Vector* s : c.samples) {
            // Splits the byte range into four levels: 0 to 63 is level 0, 192 to 255 is level 3.
            // Samples at level 1 or 2 speak against certainty.
            int level = (*s)[j] / 64;
            high += level >= 2 ? 1 : 0;
            zero += level == 0 ? 1 : 0;
            three += level == 3 ? 1 : 0;
        }
        auto bit = static_cast<uint8_t>(1u << (j % 8));
        if (2 * high > n) {
            (*value)[j / 8] |= bit;
        }
        // At least 95 percent, in whole numbers: of 20 samples one may stray (20 * 19 = 19 * 20),
        // of 19 or fewer none.
        if (20 * zero >= 19 * n || 20 * three >= 19 * n) {
            (*certainty)[j / 8] |= bit;
            if (20 * three >= 19 * n) {
                (*value)[j / 8] |= bit;
            } else {
                (*value)[j / 8] &= static_cast<uint8_t>(~bit);
            }
        }
    }
}

void PrototypeMake(CodeStats* c, const std::vector<CodeStats>& font) {
    VqdbPrototype& p = c->proto;
    p.code = c->code;
    std::vector<int> hs, ws;
    for (const Vector* s : c->samples) {
        hs.push_back((*s)[kHeightRatioAt]);
        ws.push_back((*s)[kWidthRatioAt]);
    }
    int h = Percentile(hs, 50);
    int w = Percentile(ws, 50);
    // Rounds down to a multiple of 4, so 87 is stored as 84.
    p.height_ratio = static_cast<uint8_t>(h & ~3);
    p.width_ratio = static_cast<uint8_t>(std::max(1, w));
    std::vector<int> off;
    for (size_t k = 0; k < hs.size(); ++k) {
        // Distances are taken from the stored ratios, so the rounding counts as well. hs[k] and
        // ws[k] still belong to one sample because Percentile sorts copies.
        off.push_back(std::max(std::abs(hs[k] - p.height_ratio), std::abs(ws[k] - p.width_ratio)));
    }
    // Half the 90th-percentile distance, rounded up, less 2 and held to 0 to 15: 9 gives 3, 4
    // gives 0 and 40 gives 15.
    p.size_tolerance = static_cast<uint8_t>(std::clamp((Percentile(off, 90) + 1) / 2 - 2, 0, 15));
    Planes(*c, &p.value_plane, &p.certainty_plane);
    // The features that set this character apart from its nearest
    // neighbours in the font: those are the readings it competes with.
    std::vector<std::pair<long, const CodeStats*>> near;
    for (const CodeStats& d : font) {
        if (d.code == c->code) {
            continue;
        }
        long dist = 0;
        for (size_t i = 0; i < 83; ++i) {
            dist += Square(c->median[i] - d.median[i]);
        }
        near.push_back({dist, &d});
    }
    // Only the distance is compared and the sort is stable, so equally near characters keep the
    // font's order and do not depend on their addresses.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    near.resize(std::min<size_t>(near.size(), 6));
    // Round by round, each neighbour in order of nearness takes the unused
    // feature that best tells it from this character.
    std::vector<bool> used(kFeatureBufBytes, false);
    used[kHeightRatioAt] = used[kWidthRatioAt] = true;
    // With six neighbours the 16 terms take 16 rounds: the nearest four choose three features
    // each, the other two choose two.
    for (size_t round = 0; p.features.size() < kTerms && !near.empty(); ++round) {
        const CodeStats* d = near[round % near.size()].second;
        size_t best = 0;
        double best_sep = -1;
        for (size_t i = 0; i < kFeatureBufBytes; ++i) {
            if (used[i]) {
                continue;
            }
            // The difference of the medians is weighed against both spreads: medians 100 and 40
            // with spreads 6 and 6 give 60 / 20 = 3. The 8 keeps the divisor above 0 and holds
            // down small differences between features without spread.
            double sep = std::abs(c->median[i] - d->median[i]) /
                         static_cast<double>(c->spread[i] + d->spread[i] + 8);
            if (sep > best_sep) {
                best_sep = sep;
                best = i;
            }
        }
        used[best] = true;
        // Stored feature numbers count from 1, the arrays from 0.
        auto f = static_cast<uint16_t>(best + 1);
        p.features.push_back(f);
        p.expected.push_back(static_cast<uint8_t>(c->median[best]));
        p.tolerances.push_back(static_cast<uint8_t>(std::clamp(c->spread[best] + 6, 6, 127)));
    }
    for (uint16_t f = 1; p.features.size() < kTerms; ++f) {  // a font of one character
        p.features.push_back(f);
        p.expected.push_back(static_cast<uint8_t>(c->median[f - 1u]));
        p.tolerances.push_back(static_cast<uint8_t>(std::clamp(c->spread[f - 1u] + 6, 6, 127)));
    }
}

// Top-level clusters by height and width ratio; each leaf holds the
// prototypes of every character whose training glyphs reach it.
void Clusters(const std::vector<CodeStats>& codes, VqdbFont* font) {
    std::vector<std::pair<int, int>> points;
    for (const CodeStats& c : codes) {
        points.push_back({c.proto.height_ratio, c.proto.width_ratio});
    }
    std::vector<std::pair<int, int>> sorted = points;
    // Sorting spreads the starting centres over the range of sizes: with 40 characters and 16
    // centres they are entries 0, 2, 5, 7 and so on.
    std::stable_sort(sorted.begin(), sorted.end());
    size_t k = std::min<size_t>(kTopClusters, sorted.size());
    std::vector<std::pair<int, int>> centres;
    for (size_t i = 0; i < k; ++i) {
        centres.push_back(sorted[i * sorted.size() / k]);
    }
    auto nearest = [&](int h, int w) {
        size_t best = 0;
        int d = 1 << 30;
        for (size_t i = 0; i < centres.size(); ++i) {
            int e = Square(h - centres[i].first) + Square(w - centres[i].second);
            if (e < d) {
                d = e;
                best = i;
            }
        }
        return best;
    };
    // The number of rounds is fixed, with no test for whether the centres still move. Within a
    // round all points are assigned before any centre changes.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::array<long, 3>> sums(centres.size(), {0, 0, 0});
        for (auto [h, w] : points) {
            auto& s = sums[nearest(h, w)];
            s[0] += h;
            s[1] += w;
            ++s[2];
        }
        for (size_t i = 0; i < centres.size(); ++i) {
            // A centre without points keeps its place, which also avoids a division by zero.
            if (sums[i][2] > 0) {
                centres[i] = {static_cast<int>(sums[i][0] / sums[i][2]),
                              static_cast<int>(sums[i][1] / sums[i][2])};
            }
        }
    }
    std::vector<std::vector<uint16_t>> leaves(centres.size());
    for (size_t c = 0; c < codes.size(); ++c) {
        // The centres came from one point per character, but the leaves are filled by every
        // sample: a character whose samples fall on both sides of a border is listed in both
        // leaves, once in each.
        for (const Vector* s : codes[c].samples) {
            auto& leaf = leaves[nearest((*s)[kHeightRatioAt], (*s)[kWidthRatioAt])];
            auto number = static_cast<uint16_t>(c + 1);
            if (std::find(leaf.begin(), leaf.end(), number) == leaf.end()) {
                leaf.push_back(number);
            }
        }
    }
    for (size_t i = 0; i < centres.size(); ++i) {
        VqdbCluster leaf;
        leaf.centre[0] = static_cast<uint8_t>(centres[i].first);
        leaf.centre[1] = static_cast<uint8_t>(centres[i].second);
        leaf.prototypes = leaves[i];
        std::sort(leaf.prototypes.begin(), leaf.prototypes.end());
        font->top.push_back(leaf);
    }
}

VqdbTreeNode TreeNode(const VqdbPrototype& p, uint16_t klass, uint8_t radius, bool terminal) {
    VqdbTreeNode n;
    n.value_plane = p.value_plane;
    n.certainty_plane = p.certainty_plane;
    n.classes = {klass};
    n.r1 = terminal ? radius : 255;
    n.terminal = terminal;
    return n;
}

// Pools '1' with 'l' and eight capitals with their small letters, so 'O' and 'o' add to one count
// under a key.
uint8_t FoldedForShapeKeys(uint8_t c) {
    if (c == '1') {
        return 'l';
    }
    if (std::string_view("COSUVWXZ").find(static_cast<char>(c)) != std::string_view::npos) {
        return static_cast<uint8_t>(c - 'A' + 'a');
    }
    return c;
}

}  // namespace

bool GlyphDatabaseBuild(std::vector<HarvestedGlyph>& glyphs, int fonts, VqdbContents* db,
                        std::string* error) {
    // Entry i of this list and of owners belong to the same glyph; a glyph whose extraction result
    // has bit 0 clear is added to neither.
    std::vector<Vector> vectors;
    std::vector<const HarvestedGlyph*> owners;
    vectors.reserve(glyphs.size());
    for (HarvestedGlyph& g : glyphs) {
        GlyphRecord r = GlyphOf(g);
        Vector v{};
        if ((FeaturesExtract(&r, g.high, v.data()) & 1) == 0) {
            continue;
        }
        DerivedFeaturesCompute(v.data());
        vectors.push_back(v);
        owners.push_back(&g);
    }
    *db = VqdbContents{};
    std::vector<std::vector<CodeStats>> per_font(static_cast<size_t>(fonts));
    for (int f = 0; f < fonts; ++f) {
        // The map orders the characters by code, so prototype numbers do not depend on the order
        // of the glyphs.
        std::map<uint8_t, CodeStats> by_code;
        for (size_t i = 0; i < vectors.size(); ++i) {
            if (owners[i]->font == f) {
                CodeStats& c = by_code[owners[i]->code];
                c.code = owners[i]->code;
                c.samples.push_back(&vectors[i]);
            }
        }
        auto& codes = per_font[static_cast<size_t>(f)];
        for (auto& [code, stats] : by_code) {
            Measure(&stats);
            codes.push_back(std::move(stats));
        }
        for (CodeStats& c : codes) {
            PrototypeMake(&c, codes);
        }
        VqdbFont font;
        for (const CodeStats& c : codes) {
            font.prototypes.push_back(c.proto);
        }
        Clusters(codes, &font);
        std::vector<uint8_t> block;
        if (!VqdbWriteFont(font, &block, error)) {
            return false;
        }
        db->fonts.push_back(std::move(block));
    }
    // The class trees: per character class a chain of terminal nodes, one per
    // font, each with the radius its training glyphs need.
    for (size_t k = 0; k < kClassTreeCount; ++k) {
        auto ch = static_cast<uint8_t>(kClassList[k].class_char);
        std::vector<VqdbTreeNode> nodes;
        for (int f = 0; f < fonts; ++f) {
            for (const CodeStats& c : per_font[static_cast<size_t>(f)]) {
                if (c.code != ch) {
                    continue;
                }
                std::vector<int> d;
                for (const Vector* s : c.samples) {
                    ShapeSignature sig;
                    SignaturePack(s->data(), &sig);
                    std::array<uint8_t, 20> planes{};
                    std::copy(c.proto.value_plane.begin(), c.proto.value_plane.end(),
                              planes.begin());
                    std::copy(c.proto.certainty_plane.begin(), c.proto.certainty_plane.end(),
                              planes.begin() + 10);
                    d.push_back(SignatureNodeDistance(sig, planes.data()));
                }
                // Class numbers count from 1 and run through all classes of one font before the
                // next: the first class is 1 in font 0 and kClassTreeCount + 1 in font 1.
                auto klass = static_cast<uint16_t>(f * kClassTreeCount + k + 1);
                db->class_fonts[klass - 1u] = static_cast<uint16_t>(f + 1);
                // The radius is the 95th percentile of the samples' distances, at most 127, so a
                // few outliers among many samples do not widen the node.
                nodes.push_back(TreeNode(
                    c.proto, klass, static_cast<uint8_t>(std::min(127, Percentile(d, 95))), true));
            }
        }
        // A class character that no font has still gets a tree of one node, with every bit certain
        // and radius 0.
        if (nodes.empty()) {
            VqdbPrototype far;
            far.value_plane.fill(0xFF);
            far.certainty_plane.fill(0xFF);
            nodes.push_back(TreeNode(far, static_cast<uint16_t>(k + 1), 0, true));
        }
        VqdbClassTree tree = VqdbChainTree(nodes);
        if (!VqdbWriteClassTree(tree, &db->class_trees[k], error)) {
            return false;
        }
    }
    // Font numbers count from 1, so 0 marks a class that no glyph filled; it is given to the first
    // font.
    for (uint16_t& f : db->class_fonts) {
        f = f == 0 ? 1 : f;
    }
    // Shape keys: per key the characters seen with it often enough, most
    // frequent first.
    std::map<std::array<uint8_t, 6>, std::map<uint8_t, int>> keys;
    for (size_t i = 0; i < vectors.size(); ++i) {
        uint8_t c = FoldedForShapeKeys(owners[i]->code);
        if (ShapeAlphabetIndex(c) < 0) {
            continue;
        }
        ShapeDescription d;
        ShapeKeyCompute(vectors[i].data(), &d);
        ++keys[d.key][c];
    }
    std::vector<VqdbShapeKeyEntry> entries;
    for (const auto& [key, counts] : keys) {
        int total = 0;
        for (const auto& kv : counts) {
            total += kv.second;
        }
        std::vector<std::pair<int, uint8_t>> order;
        for (const auto& [c, n] : counts) {
            // Keeps characters with at least a tenth of the key's count: of 50, five are enough
            // and four are not.
            if (10 * n >= total) {
                // The negated count makes the ascending sort put the most frequent first; equal
                // counts go by the lower code.
                order.push_back({-n, c});
            }
        }
        std::sort(order.begin(), order.end());
        VqdbShapeKeyEntry e;
        e.key = key;
        for (const auto& o : order) {
            e.chars += static_cast<char>(o.second);
        }
        entries.push_back(e);
    }
    if (!VqdbWriteShapeKeySets(entries, &db->shape_key_lists, &db->shape_key_index, error)) {
        return false;
    }
    VqdbFont symbols;
    // The symbol font does not come from the glyphs: it holds a dot alone, which its only leaf
    // names as prototype 1, counted from 1.
    VqdbPrototype dot;
    dot.code = '.';
    dot.height_ratio = 20;
    dot.width_ratio = 20;
    for (uint16_t f = 1; f <= 6; ++f) {
        dot.features.push_back(f);
        dot.tolerances.push_back(10);
        dot.expected.push_back(0);
    }
    symbols.prototypes = {dot};
    VqdbCluster leaf;
    leaf.prototypes = {1};
    symbols.top = {leaf};
    if (!VqdbWriteFont(symbols, &db->symbols, error)) {
        return false;
    }
    db->seg_table.assign(kSegTableBytes, 0);
    // One record per font, one after another. The zeros would leave the reference heights at 0 as
    // divisors, so the loop below sets them.
    db->char_widths.assign(static_cast<size_t>(fonts) * kCharWidthRecordBytes, 0);
    for (int f = 0; f < fonts; ++f) {  // the widths divide by the reference heights
        uint8_t* r = db->char_widths.data() + static_cast<size_t>(f) * kCharWidthRecordBytes;
        r[kWidthRecordUprightRefAt] = 100;
        r[kWidthRecordItalicRefAt] = 100;
    }
    db->morph_tables = VqdbFixtureMorphology();
    return true;
}

}  // namespace qel::testing
