/*
 * Builds a font's prototype block from labelled glyph samples and tunes it by reading the samples
 * back with the engine's classifier. Samples are clustered by code around medoids, clusters become
 * prototypes with signature planes, tolerances and feature terms, and a tree of centres routes a
 * glyph to a short list of prototypes. The steps share one feature array, in which indices past
 * the training samples mean glyphs of other faces. The order within a round matters: number the
 * prototypes, hand out foreign glyphs, build records, build the tree, write, then read. Clusters
 * of misread glyphs join the next round.
 */
#include "train_font.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

#include "classifier/classifier_state.h"
#include "classifier/font_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/prototype_search.h"

namespace trainer {
namespace {

using Buf = std::array<uint8_t, qel::kFeatureBufBytes>;
// The correlation test squares sums that can reach about 5e10 for 900 glyphs and then multiplies
// by 10000, which does not fit 64 bits.
__extension__ typedef __int128 Wide;

constexpr int kTerms = 16;
// A node that needs this many prototypes or fewer is not split; kLeafMax is the hard cap once the
// leaves have been topped up.
constexpr int kLeafTarget = 10;
constexpr int kLeafMax = 16;
// Top nodes count as depth 1, so at most three levels of children hang below them.
constexpr int kMaxDepth = 4;
constexpr int kMaxK = 6;
// In Dist's units a zone that is one level (64) off costs 64 * 64 = 4096, so this equals 14 such
// zones, or 57344.
constexpr int64_t kClusterReach = 14 * 4096;
constexpr int64_t kForeignReach = 4 * kClusterReach;  // farther glyphs of other faces are not served  // 95 % of a cluster's samples lie this near its medoid
constexpr int kImpostors = 300;
constexpr int kImpostorPool = 6000;

int Hr(const Buf& b) {
    return b[qel::kHeightRatioAt];
}
int Wr(const Buf& b) {
    return b[qel::kWidthRatioAt];
}

// Distance of two glyphs in 1/4096 of a squared signature level: the zone
// grid, and the size ratios weighted like four zones.
int64_t Dist(const Buf& a, const Buf& b) {
    int64_t d = 0;
    for (size_t i = 0; i < 81; ++i) {
        int x = a[i] - b[i];
        d += x * x;
    }
    int dh = Hr(a) - Hr(b);
    int dw = Wr(a) - Wr(b);
    // A ratio difference of 8 costs 256 * 64 = 16384, as much as four zones that are 64 off.
    return d + 256 * (dh * dh + dw * dw);
}

// Lower-case letters take the first prototype numbers (the look-alike rule
// for c/C, s/S, ... settles on the first of the list); then every other code.
int CodeRank(uint8_t code) {
    return code >= 'a' && code <= 'z' ? code - 'a' : 26 + code;
}

// Takes the lower middle value, so the result occurs in the set: {10, 20} gives 10. An empty set
// gives 0.
uint8_t Median(std::vector<uint8_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[(v.size() - 1) / 2];
}

int Percentile(std::vector<int> v, int pct) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    // Rounds down: for ten values the 90th percentile is index 9 * 90 / 100 = 8, the second
    // largest.
    size_t at = (v.size() - 1) * static_cast<size_t>(pct) / 100;
    return v[at];
}

// Picks at most n of the indices, evenly spread.
std::vector<size_t> Spread(const std::vector<size_t>& from, size_t n) {
    if (from.size() <= n) {
        return from;
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) {
        // Ten indices thinned to four give positions 0, 2, 5 and 7. There are no repeats, since
        // the list is longer than n, and the order is kept.
        out.push_back(from[i * from.size() / n]);
    }
    return out;
}

// A reading that stands for several characters a face may draw alike; the order of the members has
// no meaning.
struct Lookalike {
    uint8_t code;
    const char* members;
};
// The look-alike classes of the engine's LookalikeTable (codes 201 and 202
// are the fi and fl ligatures).
constexpr Lookalike kLookalikes[] = {
    {176, ",'`"}, {177, ",'"}, {178, ",`"}, {179, "'`"}, {185, ".-_"}, {186, ".-"},
    {187, "._"},  {188, ":="},  {191, "lI1"}, {192, "I1"}, {193, "lI"},  {194, "l1"},
    {197, "\xC9\xCA"}, {217, "oO0"}, {218, "O0"}, {219, "oO"}, {220, "o0"},
};
// Groups whose members may share a cluster.
constexpr const char* kLookalikeGroups[] = {",'`", ".-_", ":=", "lI1", "\xC9\xCA", "oO0"};

// Indices point into Trainer::fb_, so a cluster can also consist of other faces' glyphs, whose
// indices start at the sample count.
struct Cluster {
    uint8_t code = 0;
    size_t medoid = 0;            // sample index
    std::vector<size_t> members;  // sample indices
};

// The order of prototype numbers. A leaf lists its prototypes by number and
// the search may stop after the first six, so the prototypes that most
// glyphs need come first; each capital of the c/C, s/S, ... look-alike group
// follows its small letter, as the list's first member settles such a pair.
std::tuple<int64_t, int> NumberRank(const Cluster& c) {
    // The negated size puts the largest cluster first in ascending order; equal sizes fall back to
    // CodeRank.
    return {-static_cast<int64_t>(c.members.size()), CodeRank(c.code)};
}

// Moves each capital of the group just after the last prototype of its
// small letter when it stands before it; the others keep their order.
void CapitalsAfterSmall(std::vector<Cluster>* all) {
    for (char capital : std::string("CSUVWXZ")) {
        auto small = static_cast<uint8_t>(capital - 'A' + 'a');
        // Searching from the back finds the last of several small-letter prototypes, so C c x c
        // becomes c x c C. Moving one capital keeps the relative order of the other codes, so
        // earlier passes stay valid.
        auto last_small = std::find_if(all->rbegin(), all->rend(),
                                       [&](const Cluster& c) { return c.code == small; });
        if (last_small == all->rend()) {
            continue;
        }
        auto end = last_small.base();  // just after the last small one
        auto is_capital = [&](const Cluster& c) { return c.code == static_cast<uint8_t>(capital); };
        // Capitals before `end` go, in their order, right after it.
        auto moved = std::stable_partition(all->begin(), end,
                                           [&](const Cluster& c) { return !is_capital(c); });
        (void)moved;
    }
}

struct Proto {
    uint8_t code = 0;
    size_t medoid = 0;
    std::vector<size_t> members;
    std::vector<size_t> foreign;  // glyphs of other faces nearest this prototype
    qel::VqdbPrototype rec;
};

// For a top node the first two places of centre hold the height and width ratios; for a child,
// centre holds the values of the eight features named by its parent's feat. Feature numbers start
// at 1, so feature f is byte f - 1 of a glyph buffer.
struct Node {
    std::array<uint8_t, 8> centre{};
    std::array<uint16_t, 8> feat{};
    std::vector<Node> children;
    std::vector<uint16_t> protos;  // leaf: prototype indices (0-based)
};

// Holds the samples by reference and pointers into the foreign list, so both must outlive the
// object.
class Trainer {
  public:
    Trainer(const std::vector<Sample>& samples, const TrainOptions& o) : s_(samples), o_(o) {
        fb_.resize(s_.size());
        for (size_t i = 0; i < s_.size(); ++i) {
            std::copy(s_[i].features, s_[i].features + 84, fb_[i].begin());
            // Works on the 84 bytes just copied, so it has to follow the copy.
            qel::DerivedFeaturesCompute(fb_[i].data());
        }
        for (size_t i = 0; i < s_.size(); ++i) {
            by_code_[s_[i].code].push_back(i);
        }
        if (o.foreign != nullptr) {
            for (const Sample& f : *o.foreign) {
                // A code without training samples gets no prototype, so foreign glyphs of that
                // code would have nothing to support.
                if (by_code_.count(f.code) == 0) {
                    continue;
                }
                Buf b{};
                std::copy(f.features, f.features + 84, b.begin());
                qel::DerivedFeaturesCompute(b.data());
                // The three lists grow together: foreign glyph j is fb_[s_.size() + j], fcode_[j]
                // and fsample_[j].
                fb_.push_back(b);
                fcode_.push_back(f.code);
                fsample_.push_back(&f);
            }
        }
    }

    bool Run(std::vector<uint8_t>* block, TrainStats* stats, std::string* error);

  private:
    std::vector<Cluster> ClusterCode(uint8_t code, const std::vector<size_t>& idx, int max_k);
    void BuildProto(Proto* p);
    void ChooseTerms(Proto* p, const std::vector<size_t>& own, const std::vector<size_t>& imp);
    std::vector<size_t> Impostors(const Proto& p);
    void BuildTree();
    void SplitNode(Node* n, const std::vector<size_t>& samples, int depth);
    const Node* Descend(size_t sample) const { return Descend(fb_[sample]); }
    const Node* Descend(const Buf& b) const;
    uint16_t RightProto(size_t sample) const { return NearestProto(fb_[sample], s_[sample].code, nullptr); }
    uint16_t NearestProto(const Buf& b, uint8_t code, int64_t* dist) const;
    bool Write(std::vector<uint8_t>* block, std::string* error);
    void ForeignClusters(const std::vector<uint8_t>& block, std::vector<Cluster>* out);
    bool Foreign(size_t sample) const { return sample >= s_.size(); }

    const std::vector<Sample>& s_;
    TrainOptions o_;
    std::vector<Buf> fb_;
    std::vector<uint8_t> fcode_;  // codes of the glyphs of other faces, fb_ from s_.size() on
    std::vector<const Sample*> fsample_;  // and the glyphs themselves
    std::map<uint8_t, std::vector<size_t>> by_code_;
    // Rebuilt each round. The leaves of top_ refer to it by index, so the tree must be rebuilt
    // after it changes.
    std::vector<Proto> protos_;
    std::vector<Node> top_;
};

// k-medoids with a growing k: starts from the single best centre and adds the farthest glyph until
// 95 % of the thinned set is near its medoid or max_k is reached. Centres are real glyphs, so
// later steps can measure distances to them. Expects at least one index. The result has no empty
// cluster and is sorted largest first.
std::vector<Cluster> Trainer::ClusterCode(uint8_t code, const std::vector<size_t>& all, int max_k) {
    std::vector<size_t> idx = Spread(all, static_cast<size_t>(o_.max_per_code));
    size_t n = idx.size();
    // The full matrix makes max_per_code govern memory and time: 1000 glyphs take 8 MB.
    std::vector<int64_t> d(n * n);
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            d[a * n + b] = d[b * n + a] = Dist(fb_[idx[a]], fb_[idx[b]]);
        }
    }
    auto sum_to = [&](size_t m, const std::vector<size_t>& among) {
        int64_t t = 0;
        for (size_t x : among) {
            t += d[m * n + x];
        }
        return t;
    };
    std::vector<size_t> everyone(n);
    std::iota(everyone.begin(), everyone.end(), size_t{0});
    std::vector<size_t> medoids;
    {
        size_t best = 0;
        int64_t best_sum = INT64_MAX;
        for (size_t m = 0; m < n; ++m) {
            int64_t t = sum_to(m, everyone);
            if (t < best_sum) {
                best_sum = t;
                best = m;
            }
        }
        medoids.push_back(best);
    }
    std::vector<size_t> assign(n, 0);
    auto assign_all = [&]() {
        for (size_t x = 0; x < n; ++x) {
            size_t bi = 0;
            for (size_t k = 1; k < medoids.size(); ++k) {
                // The comparison is strict, so a glyph equally near two medoids stays with the
                // older one.
                if (d[x * n + medoids[k]] < d[x * n + medoids[bi]]) {
                    bi = k;
                }
            }
            assign[x] = bi;
        }
    };
    auto covered = [&]() {
        size_t near = 0;
        for (size_t x = 0; x < n; ++x) {
            near += d[x * n + medoids[assign[x]]] <= kClusterReach ? 1 : 0;
        }
        // With 20 glyphs 19 must be near, as 19 * 100 equals 20 * 95.
        return near * 100 >= n * 95;
    };
    assign_all();
    while (!covered() && static_cast<int>(medoids.size()) < max_k && medoids.size() < n) {
        size_t far = 0;
        int64_t far_d = -1;
        // While the set is not covered, some glyph lies beyond kClusterReach, so the farthest one
        // has a positive distance and cannot already be a medoid.
        for (size_t x = 0; x < n; ++x) {
            int64_t dx = d[x * n + medoids[assign[x]]];
            if (dx > far_d) {
                far_d = dx;
                far = x;
            }
        }
        medoids.push_back(far);
        for (int iter = 0; iter < 4; ++iter) {
            assign_all();
            for (size_t k = 0; k < medoids.size(); ++k) {
                std::vector<size_t> mem;
                for (size_t x = 0; x < n; ++x) {
                    if (assign[x] == k) {
                        mem.push_back(x);
                    }
                }
                size_t best = medoids[k];
                // Starting from the current medoid's sum moves it on a strict gain alone, and a
                // medoid without members keeps its place.
                int64_t best_sum = sum_to(best, mem);
                for (size_t m : mem) {
                    int64_t t = sum_to(m, mem);
                    if (t < best_sum) {
                        best_sum = t;
                        best = m;
                    }
                }
                medoids[k] = best;
            }
        }
        // The last medoid moves left assign stale, and covered() reads it next.
        assign_all();
    }
    std::vector<Cluster> out(medoids.size());
    for (size_t k = 0; k < medoids.size(); ++k) {
        out[k].code = code;
        out[k].medoid = idx[medoids[k]];
    }
    // Members come from the full list, including the glyphs that thinning left out.
    for (size_t x : all) {
        size_t bi = 0;
        int64_t bd = INT64_MAX;
        for (size_t k = 0; k < out.size(); ++k) {
            int64_t dx = Dist(fb_[x], fb_[out[k].medoid]);
            if (dx < bd) {
                bd = dx;
                bi = k;
            }
        }
        out[bi].members.push_back(x);
    }
    std::vector<Cluster> kept;
    for (Cluster& c : out) {
        // Two medoids at distance 0 from each other leave the later one without members.
        if (!c.members.empty()) {
            kept.push_back(std::move(c));
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Cluster& a, const Cluster& b) {
        return a.members.size() > b.members.size();
    });
    return kept;
}

// Finds the glyphs a prototype is most easily confused with: the nearest kImpostors to its medoid
// in a thinned pool of glyphs whose code differs. Fewer, or none, come back when the set has few
// such glyphs, so callers must handle an empty list.
std::vector<size_t> Trainer::Impostors(const Proto& p) {
    std::vector<size_t> pool;
    for (size_t i = 0; i < s_.size(); ++i) {
        if (s_[i].code != p.code) {
            pool.push_back(i);
        }
    }
    pool = Spread(pool, kImpostorPool);
    if (Foreign(p.medoid)) {
        // A prototype made of other faces' glyphs keeps their other codes
        // out as well.
        std::vector<size_t> far;
        for (size_t i = s_.size(); i < fb_.size(); ++i) {
            if (fcode_[i - s_.size()] != p.code) {
                far.push_back(i);
            }
        }
        far = Spread(far, kImpostorPool);
        pool.insert(pool.end(), far.begin(), far.end());
    }
    std::vector<std::pair<int64_t, size_t>> near;
    near.reserve(pool.size());
    for (size_t i : pool) {
        near.push_back({Dist(fb_[i], fb_[p.medoid]), i});
    }
    size_t keep = std::min<size_t>(kImpostors, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
    std::vector<size_t> out;
    for (size_t k = 0; k < keep; ++k) {
        out.push_back(near[k].second);
    }
    return out;
}

// Cost of glyph level s against prototype level p, both 0 to 3. Levels on the same side of the
// middle cost nothing; across it, an outer level (0 or 3) adds one for each side: 3 against 0
// costs 2, 3 against 1 costs 1, 2 against 1 costs 0.
int LevelCost(int p, int s) {
    bool vp = p >= 2, cp = p == 0 || p == 3;
    bool vs = s >= 2, cs = s == 0 || s == 3;
    return vp != vs ? (cp ? 1 : 0) + (cs ? 1 : 0) : 0;
}

// Scores a feature by how much more impostors deviate from the median than own glyphs do, in steps
// of the tolerance, and prefers high scorers that do not repeat one another. own must not be
// empty. Results are appended to p->rec, so BuildProto resets the record first.
void Trainer::ChooseTerms(Proto* p, const std::vector<size_t>& own, const std::vector<size_t>& imp) {
    struct Cand {
        int64_t score;  // impostor cost minus own cost, scaled
        uint16_t feature;
        uint8_t expected;
        uint8_t tolerance;
    };
    std::vector<Cand> cands;
    for (uint16_t f = 1; f <= qel::kFeatureIndexMax; ++f) {
        std::vector<uint8_t> v;
        for (size_t i : own) {
            v.push_back(fb_[i][f - 1u]);
        }
        uint8_t e = Median(v);
        std::vector<int> dev;
        for (uint8_t x : v) {
            dev.push_back(std::abs(int{x} - e));
        }
        // One more than the deviation that about 90 % of the own glyphs stay within, so those
        // glyphs divide to 0 below.
        int tol = std::clamp(Percentile(dev, 90) + 1, 2, 127);
        int64_t own_cost = 0;
        for (uint8_t x : v) {
            // Division truncates toward zero: with e = 100 and tol = 10, values 91 to 109 cost 0,
            // 110 costs 1 and 125 costs 4.
            int q = (e - x) / tol;
            own_cost += q * q;
        }
        int64_t imp_cost = 0;
        for (size_t i : imp) {
            int q = (e - fb_[i][f - 1u]) / tol;
            // The cap, reached at eight tolerances, keeps a few far-off impostors from outweighing
            // many near ones.
            imp_cost += std::min(q * q, 64);
        }
        // Costs are means per glyph in thousandths, so the two sets may differ in size. Without
        // impostors the scores tie, and the stable sort leaves the lower feature numbers first.
        int64_t score = imp.empty() ? 0
                                    : imp_cost * 1000 / static_cast<int64_t>(imp.size()) -
                                          own_cost * 1000 / static_cast<int64_t>(own.size());
        cands.push_back({score, f, e, static_cast<uint8_t>(tol)});
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Cand& a, const Cand& b) { return a.score > b.score; });
    std::vector<size_t> both = own;
    both.insert(both.end(), imp.begin(), imp.end());
    // Measured over own glyphs and impostors together. A feature that is constant there has no
    // defined correlation and counts as correlated, which holds it back for the second pass unless
    // it is the first pick.
    auto correlated = [&](uint16_t a, uint16_t b) {
        int64_t n = static_cast<int64_t>(both.size());
        int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (size_t i : both) {
            int64_t x = fb_[i][a - 1u], y = fb_[i][b - 1u];
            sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
        }
        // The three values carry the same factor n * n, which cancels in the comparison; 7225 /
        // 10000 is 0.85 squared, which spares a square root.
        Wide cov = static_cast<Wide>(n * sab - sa * sb);
        Wide va = static_cast<Wide>(n * saa - sa * sa);
        Wide vb = static_cast<Wide>(n * sbb - sb * sb);
        if (va == 0 || vb == 0) {
            return true;
        }
        // |r| >= 0.85
        return cov * cov * 10000 >= va * vb * 7225;
    };
    std::vector<Cand> chosen;
    for (const Cand& c : cands) {
        if (static_cast<int>(chosen.size()) == kTerms) {
            break;
        }
        bool ok = true;
        for (const Cand& x : chosen) {
            if (correlated(c.feature, x.feature)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            chosen.push_back(c);
        }
    }
    for (const Cand& c : cands) {  // a flat glyph set may leave too few uncorrelated terms
        if (static_cast<int>(chosen.size()) == kTerms) {
            break;
        }
        // Takes the best remaining features regardless of correlation; the check keeps one from
        // being listed twice.
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const Cand& x) { return x.feature == c.feature; })) {
            chosen.push_back(c);
        }
    }
    for (const Cand& c : chosen) {
        // The three lists are parallel: the same position in each describes one term.
        p->rec.features.push_back(c.feature);
        p->rec.tolerances.push_back(c.tolerance);
        p->rec.expected.push_back(c.expected);
    }
}

// Fills the record to be written from the members, the impostors and the assigned foreign glyphs.
// The prototype needs at least one member, and p->foreign must be final.
void Trainer::BuildProto(Proto* p) {
    std::vector<size_t> own = Spread(p->members, 400);
    std::vector<size_t> imp = Impostors(*p);
    qel::VqdbPrototype& r = p->rec;
    r = qel::VqdbPrototype{};
    r.code = p->code;
    std::vector<uint8_t> hs, ws;
    for (size_t i : own) {
        hs.push_back(static_cast<uint8_t>(Hr(fb_[i])));
        ws.push_back(static_cast<uint8_t>(Wr(fb_[i])));
    }
    // Both medians are taken before foreign glyphs join own, so the stored size is that of the
    // prototype's own members.
    int h = Median(hs);
    int w = std::max<int>(1, Median(ws));
    // The height ratio's two low bits carry the style: the nearest value
    // that has them.
    int best_h = -1;
    // With h = 102 and style bits 3 the tries are 99, 103 and 107, and 103 wins. Neighbours on
    // both sides are tried because setting the bits can move a value away from h; tries below 0 or
    // above 255 are dropped.
    for (int c = (h & ~3) - 4; c <= (h & ~3) + 4; c += 4) {
        int v = c | o_.style_bits;
        if (v >= 0 && v <= 255 && (best_h < 0 || std::abs(v - h) < std::abs(best_h - h))) {
            best_h = v;
        }
    }
    r.height_ratio = static_cast<uint8_t>(best_h);
    r.width_ratio = static_cast<uint8_t>(w);
    // Levels and tolerances also take in the nearest glyphs of other faces
    // (a third of the whole at most), so that a face never trained on
    // still matches.
    // A prototype made of other faces' glyphs takes in no more of them.
    std::vector<size_t> foreign =
        Foreign(p->medoid) ? std::vector<size_t>{} : Spread(p->foreign, own.size() / 2);
    // From here on own includes the foreign glyphs, which therefore shape the size tolerance, the
    // levels and the terms.
    own.insert(own.end(), foreign.begin(), foreign.end());
    std::vector<int> spread;
    for (size_t i : own) {
        spread.push_back(std::max(std::abs(Hr(fb_[i]) - best_h), std::abs(Wr(fb_[i]) - w)));
    }
    int p90 = Percentile(spread, 90);
    // A 90th percentile of 9 gives 10 / 2 - 2 = 3; small spreads clamp to 0, and from 33 on the
    // result is 15.
    r.size_tolerance = static_cast<uint8_t>(std::clamp((p90 + 1) / 2 - 2, 0, 15));
    // A feature gets the level that costs the own glyphs least, and among equals the one that
    // costs the impostors most. Own glyphs at 192 or above cost 0 at levels 2 and 3; level 3 is
    // then taken if some impostor is below 128.
    for (size_t j = 0; j < qel::kSignatureFeatures; ++j) {
        int best_level = 1;
        int64_t best_own = INT64_MAX;
        int64_t best_imp = -1;
        for (int level = 0; level < 4; ++level) {
            int64_t oc = 0, ic = 0;
            for (size_t i : own) {
                oc += LevelCost(level, fb_[i][j] / 64);
            }
            for (size_t i : imp) {
                ic += LevelCost(level, fb_[i][j] / 64);
            }
            oc *= static_cast<int64_t>(imp.size() + 1);
            ic *= static_cast<int64_t>(own.size());
            if (oc < best_own || (oc == best_own && ic > best_imp)) {
                best_own = oc;
                best_imp = ic;
                best_level = level;
            }
        }
        // Two bits encode the level as LevelCost sees it: the value bit is set for 2 and 3, the
        // certainty bit for 0 and 3. Feature j = 10 is bit 2 of byte 1.
        if (best_level >= 2) {
            r.value_plane[j / 8] |= static_cast<uint8_t>(1 << (j % 8));
        }
        if (best_level == 0 || best_level == 3) {
            r.certainty_plane[j / 8] |= static_cast<uint8_t>(1 << (j % 8));
        }
    }
    ChooseTerms(p, own, imp);
}

// Finds the nearest medoid among the prototypes whose reading would be right for the code,
// look-alike classes included. If there is none it returns 0 with the distance INT64_MAX, so dist
// is what tells a match from no match.
uint16_t Trainer::NearestProto(const Buf& b, uint8_t code, int64_t* dist) const {
    uint16_t best = 0;
    int64_t bd = INT64_MAX;
    for (size_t k = 0; k < protos_.size(); ++k) {
        if (!ReadingCovers(protos_[k].code, code)) {
            continue;
        }
        int64_t d = Dist(b, fb_[protos_[k].medoid]);
        if (d < bd) {
            bd = d;
            best = static_cast<uint16_t>(k);
        }
    }
    if (dist != nullptr) {
        *dist = bd;
    }
    return best;
}

// Follows the centres down to a leaf, which lets BuildTree place a glyph's prototype in the leaf
// the glyph reaches. Returns null when there are no top nodes.
const Node* Trainer::Descend(const Buf& b) const {
    const Node* node = nullptr;
    int best = INT_MAX;
    for (const Node& t : top_) {
        int d = (Hr(b) - t.centre[0]) * (Hr(b) - t.centre[0]) +
                (Wr(b) - t.centre[1]) * (Wr(b) - t.centre[1]);
        if (d < best) {
            best = d;
            node = &t;
        }
    }
    while (node != nullptr && !node->children.empty()) {
        const Node* chosen = &node->children[0];
        int bsum = INT_MAX;
        for (const Node& c : node->children) {
            int sum = 0;
            // A partial sum that has reached the best so far cannot shrink, so stopping early does
            // not change the choice; ties stay with the earlier child.
            for (size_t i = 0; i < 8 && sum < bsum; ++i) {
                int x = b[node->feat[i] - 1u] - c.centre[i];
                sum += x * x;
            }
            if (sum < bsum) {
                bsum = sum;
                chosen = &c;
            }
        }
        node = chosen;
    }
    return node;
}

// Splits a node until its samples need at most kLeafTarget prototypes, or until depth or sample
// count stops it. A node without samples becomes an empty leaf. A leaf made here can list more
// than kLeafMax prototypes; BuildTree trims those its glyphs reach.
void Trainer::SplitNode(Node* n, const std::vector<size_t>& samples, int depth) {
    std::vector<uint16_t> needed;
    for (size_t i : samples) {
        needed.push_back(RightProto(i));
    }
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    if (static_cast<int>(needed.size()) <= kLeafTarget || depth >= kMaxDepth || samples.size() < 8) {
        n->protos = needed;
        return;
    }
    // Probe: the eight features that vary most between the prototypes the
    // node must tell apart.
    std::vector<std::pair<int64_t, uint16_t>> var;
    for (uint16_t f = 1; f <= qel::kFeatureIndexMax; ++f) {
        int64_t s1 = 0, s2 = 0;
        for (uint16_t k : needed) {
            int64_t v = fb_[protos_[k].medoid][f - 1u];
            s1 += v;
            s2 += v * v;
        }
        int64_t m = static_cast<int64_t>(needed.size());
        // m * s2 - s1 * s1 is the variance times m squared, and m is the same for each feature.
        // Negated, the largest variance sorts first, and ties go to the lower feature number.
        var.push_back({-(m * s2 - s1 * s1), f});
    }
    std::sort(var.begin(), var.end());
    std::vector<uint16_t> feats;
    for (const auto& [v, f] : var) {
        bool close = false;
        for (uint16_t g : feats) {
            close = close || g == f;
        }
        if (!close) {
            feats.push_back(f);
        }
        if (feats.size() == 8) {
            break;
        }
    }
    for (size_t i = 0; i < 8; ++i) {
        n->feat[i] = feats[i];
    }
    // Children: k-means of the samples' probes, seeded at the prototypes.
    size_t k = std::min<size_t>(8, (needed.size() + kLeafTarget - 1) / kLeafTarget + 1);
    // For 25 prototypes k is 34 / 10 + 1 = 4, one more than the leaves of target size they would
    // need.
    std::vector<std::array<int, 8>> centres;
    for (size_t c = 0; c < k; ++c) {
        std::array<int, 8> ce{};
        // More than kLeafTarget prototypes are needed here, hence more than k, so the seeds are
        // different ones: for 25 and k = 4, entries 0, 6, 12 and 18.
        const Buf& b = fb_[protos_[needed[c * needed.size() / k]].medoid];
        for (size_t i = 0; i < 8; ++i) {
            ce[i] = b[feats[i] - 1u];
        }
        centres.push_back(ce);
    }
    std::vector<size_t> assign(samples.size(), 0);
    for (int iter = 0; iter < 8; ++iter) {
        for (size_t x = 0; x < samples.size(); ++x) {
            int bsum = INT_MAX;
            for (size_t c = 0; c < centres.size(); ++c) {
                int sum = 0;
                for (size_t i = 0; i < 8; ++i) {
                    int d = fb_[samples[x]][feats[i] - 1u] - centres[c][i];
                    sum += d * d;
                }
                if (sum < bsum) {
                    bsum = sum;
                    assign[x] = c;
                }
            }
        }
        for (size_t c = 0; c < centres.size(); ++c) {
            std::array<int64_t, 8> sum{};
            int64_t cnt = 0;
            for (size_t x = 0; x < samples.size(); ++x) {
                if (assign[x] == c) {
                    for (size_t i = 0; i < 8; ++i) {
                        sum[i] += fb_[samples[x]][feats[i] - 1u];
                    }
                    ++cnt;
                }
            }
            // A centre without samples stays where it is; the others move to the rounded mean.
            if (cnt > 0) {
                for (size_t i = 0; i < 8; ++i) {
                    centres[c][i] = static_cast<int>((sum[i] + cnt / 2) / cnt);
                }
            }
        }
    }
    std::vector<std::vector<size_t>> parts(centres.size());
    for (size_t x = 0; x < samples.size(); ++x) {
        parts[assign[x]].push_back(samples[x]);
    }
    size_t used = 0;
    for (const auto& p : parts) {
        used += p.empty() ? 0 : 1;
    }
    // If the samples all fall to one centre, a split would separate nothing and merely add a
    // level.
    if (used < 2) {
        n->protos = needed;
        return;
    }
    for (size_t c = 0; c < centres.size(); ++c) {
        if (parts[c].empty()) {
            continue;
        }
        Node child;
        for (size_t i = 0; i < 8; ++i) {
            child.centre[i] = static_cast<uint8_t>(std::clamp(centres[c][i], 0, 255));
        }
        n->children.push_back(std::move(child));
    }
    // The engine routes by the stored centres: send the samples down again.
    std::vector<std::vector<size_t>> routed(n->children.size());
    // The last pass moved the centres after assigning, so these routes can differ from parts. The
    // loop repeats Descend's comparison, ties included, so a sample goes down the same way later.
    for (size_t x : samples) {
        int bsum = INT_MAX;
        size_t chosen = 0;
        for (size_t c = 0; c < n->children.size(); ++c) {
            int sum = 0;
            for (size_t i = 0; i < 8 && sum < bsum; ++i) {
                int d = fb_[x][feats[i] - 1u] - n->children[c].centre[i];
                sum += d * d;
            }
            if (sum < bsum) {
                bsum = sum;
                chosen = c;
            }
        }
        routed[chosen].push_back(x);
    }
    // The list of children is complete before the recursion starts, so the pointers handed down
    // stay valid.
    for (size_t c = 0; c < n->children.size(); ++c) {
        SplitNode(&n->children[c], routed[c], depth + 1);
    }
}

// Makes the top nodes by k-means over height and width ratios, splits them, then tops up the
// leaves with the prototypes their glyphs need. protos_ must be in its final order, since the
// leaves keep indices into it.
void Trainer::BuildTree() {
    top_.clear();
    std::vector<size_t> all(s_.size());
    std::iota(all.begin(), all.end(), size_t{0});
    std::vector<size_t> pts = Spread(all, 20000);
    // 200 prototypes give 25 centres to start from; up to 128 give 16, and 320 or more give 40.
    size_t k = std::clamp<size_t>(protos_.size() / 8, 16, 40);
    std::vector<std::pair<int, size_t>> order;
    for (size_t i : pts) {
        order.push_back({Hr(fb_[i]) * 256 + Wr(fb_[i]), i});
    }
    std::sort(order.begin(), order.end());
    std::vector<std::array<int, 2>> centres;
    for (size_t c = 0; c < k; ++c) {
        // Seeds are the middles of k equal slices of the size-sorted points: 320 points and k = 16
        // give positions 10, 30, 50 and so on. Repeated sizes are skipped, so there may be fewer
        // than k.
        size_t i = order[(2 * c + 1) * order.size() / (2 * k)].second;
        std::array<int, 2> ce{Hr(fb_[i]), Wr(fb_[i])};
        if (std::find(centres.begin(), centres.end(), ce) == centres.end()) {
            centres.push_back(ce);
        }
    }
    auto nearest = [&](size_t i) {
        size_t bi = 0;
        int bd = INT_MAX;
        for (size_t c = 0; c < centres.size(); ++c) {
            int dh = Hr(fb_[i]) - centres[c][0], dw = Wr(fb_[i]) - centres[c][1];
            int d = dh * dh + dw * dw;
            if (d < bd) {
                bd = d;
                bi = c;
            }
        }
        return bi;
    };
    for (int iter = 0; iter < 10; ++iter) {
        std::vector<std::array<int64_t, 3>> sum(centres.size(), {0, 0, 0});
        for (size_t i : pts) {
            auto& s = sum[nearest(i)];
            s[0] += Hr(fb_[i]);
            s[1] += Wr(fb_[i]);
            s[2] += 1;
        }
        std::vector<std::array<int, 2>> next;
        for (const auto& s : sum) {
            // Centres that lost their points or rounded onto another one are dropped, so the count
            // can shrink.
            if (s[2] > 0) {
                std::array<int, 2> ce{static_cast<int>((s[0] + s[2] / 2) / s[2]),
                                      static_cast<int>((s[1] + s[2] / 2) / s[2])};
                if (std::find(next.begin(), next.end(), ce) == next.end()) {
                    next.push_back(ce);
                }
            }
        }
        // The nearest lambda holds centres by reference, so the next pass and the final routing
        // use the new values.
        centres = next;
    }
    std::vector<std::vector<size_t>> parts(centres.size());
    for (size_t i = 0; i < s_.size(); ++i) {
        parts[nearest(i)].push_back(i);
    }
    for (size_t c = 0; c < centres.size(); ++c) {
        Node t;
        t.centre[0] = static_cast<uint8_t>(std::clamp(centres[c][0], 0, 255));
        t.centre[1] = static_cast<uint8_t>(std::clamp(centres[c][1], 0, 255));
        top_.push_back(std::move(t));
    }
    for (size_t c = 0; c < top_.size(); ++c) {
        // At most 4000 samples of a node shape its subtree, so a prototype that the others need
        // can be absent from its leaf until the steps below add it.
        SplitNode(&top_[c], Spread(parts[c], 4000), 1);
    }
    // Every sample's own prototype in the leaf it reaches.
    std::map<const Node*, std::vector<uint16_t>> extra;
    // Nodes are keyed by address, so the tree's shape must not change from here on.
    for (size_t i = 0; i < s_.size(); ++i) {
        extra[Descend(i)].push_back(RightProto(i));
    }
    // Glyphs of other faces too: the leaf that such a glyph reaches holds the
    // prototype of its code nearest to it, room permitting, so that the
    // descent of a face never trained on still finds a prototype to match.
    for (size_t i = s_.size(); i < fb_.size(); ++i) {
        int64_t d = 0;
        uint16_t p = NearestProto(fb_[i], fcode_[i - s_.size()], &d);
        // The limit also turns away codes without a prototype, whose distance is INT64_MAX.
        if (d <= kForeignReach) {
            extra[Descend(fb_[i])].push_back(p);
        }
    }
    for (auto& [node, list] : extra) {
        if (node == nullptr) {
            continue;
        }
        // The nodes belong to the non-const top_, so writing through the cast pointer is allowed.
        // The leaf's list changes but the routing does not.
        Node* n = const_cast<Node*>(node);
        // Prototypes most often needed come first when the leaf is full.
        std::map<uint16_t, int> count;
        for (uint16_t p : list) {
            ++count[p];
        }
        for (uint16_t p : n->protos) {
            // For counts below a million, the bonus puts the prototypes SplitNode chose ahead of
            // added ones. With 14 of them and five additions, the two additions wanted most often
            // fill the 16 places.
            count[p] += 1000000;
        }
        std::vector<std::pair<int, uint16_t>> ranked;
        for (const auto& [p, c] : count) {
            ranked.push_back({-c, p});
        }
        std::sort(ranked.begin(), ranked.end());
        n->protos.clear();
        for (size_t j = 0; j < ranked.size() && j < static_cast<size_t>(kLeafMax); ++j) {
            n->protos.push_back(ranked[j].second);
        }
        // Back to number order, which NumberRank and CapitalsAfterSmall arranged for the search.
        std::sort(n->protos.begin(), n->protos.end());
    }
}

// Copies a node and its subtree into the form to be written. Prototype numbers start at 1 there,
// so index 0 becomes 1. A leaf carries prototypes and an inner node carries features and children.
qel::VqdbCluster ToCluster(const Node& n) {
    qel::VqdbCluster c;
    c.centre = n.centre;
    if (n.children.empty()) {
        for (uint16_t p : n.protos) {
            c.prototypes.push_back(static_cast<uint16_t>(p + 1));
        }
        return c;
    }
    c.features = n.feat;
    for (const Node& ch : n.children) {
        c.children.push_back(ToCluster(ch));
    }
    return c;
}

// Prototypes go out in protos_ order, which the numbers in the leaves rely on; BuildProto must
// have filled the records.
bool Trainer::Write(std::vector<uint8_t>* block, std::string* error) {
    qel::VqdbFont f;
    for (const Node& t : top_) {
        f.top.push_back(ToCluster(t));
    }
    for (const Proto& p : protos_) {
        f.prototypes.push_back(p.rec);
    }
    return qel::VqdbWriteFont(f, block, error);
}

// Clean glyphs of other faces that the block still misreads: where a letter
// or digit misses often enough, clusters of its misread glyphs (up to four)
// join the list that the next round draws its foreign prototypes from. A face
// never trained on that draws a letter as another face does then finds it.
void Trainer::ForeignClusters(const std::vector<uint8_t>& block, std::vector<Cluster>* out) {
    std::map<uint8_t, std::vector<size_t>> missed;
    std::map<uint8_t, size_t> seen;
    for (size_t i = s_.size(); i < fb_.size(); ++i) {
        const Sample& f = *fsample_[i - s_.size()];
        if (f.degrade != kClean || f.code >= 128 || std::isalnum(f.code) == 0) {
            continue;
        }
        ++seen[f.code];
        uint16_t total = 0;
        // A look-alike reading that includes the code counts as right, so such glyphs ask for no
        // new prototype.
        if (!ReadingCovers(ClassifySample(block, f, &total), f.code)) {
            missed[f.code].push_back(i);
        }
    }
    for (const auto& [code, idx] : missed) {
        // At least four glyphs and one in twelve and a half of the code's.
        if (idx.size() < 4 || idx.size() * 100 < seen[code] * 8) {
            continue;
        }
        // The indices lie past the training samples, which is how Foreign() later recognises such
        // a prototype. New clusters are added to those of earlier rounds.
        for (Cluster& c : ClusterCode(code, idx, 4)) {
            if (c.members.size() >= 4) {
                out->push_back(std::move(c));
            }
        }
    }
}

// Trains in calibration_rounds + 1 rounds; the block and the counts describe the last one. The
// leaf count is added to what stats already holds, so stats should come in zeroed. A failed write
// ends the run with the writer's error.
bool Trainer::Run(std::vector<uint8_t>* block, TrainStats* stats, std::string* error) {
    if (s_.empty()) {
        *error = "no samples to train on";
        return false;
    }
    // Look-alikes: where two or more members of a group each take at least
    // a tenth of a joint cluster, the face draws them alike and the cluster
    // reads as the group's look-alike code; the other samples stay with
    // their own code.
    std::vector<Cluster> ambiguous;
    // A working copy: samples taken by joint clusters leave it, while by_code_ keeps the full
    // counts for the miss rates further down.
    std::map<uint8_t, std::vector<size_t>> own = by_code_;
    for (const char* group : kLookalikeGroups) {
        std::vector<size_t> joint;
        std::string present;
        for (const char* m = group; *m != 0; ++m) {
            auto it = by_code_.find(static_cast<uint8_t>(*m));
            if (it != by_code_.end() && it->second.size() >= 3) {
                joint.insert(joint.end(), it->second.begin(), it->second.end());
                present.push_back(*m);
            }
        }
        if (present.size() < 2) {
            continue;
        }
        // Sample order makes the thinning and ties in ClusterCode independent of the order of
        // characters in the group.
        std::sort(joint.begin(), joint.end());
        for (Cluster& c : ClusterCode(0, joint, kMaxK)) {
            std::map<uint8_t, size_t> share;
            for (size_t i : c.members) {
                ++share[s_[i].code];
            }
            std::string alike;
            for (char m : present) {
                // In a cluster of 50, five samples of a character are enough.
                if (share[static_cast<uint8_t>(m)] * 10 >= c.members.size()) {
                    alike.push_back(m);
                }
            }
            // Some combinations have no class: '-' with '_' gives 0, and those samples stay with
            // their own codes.
            uint8_t code = alike.size() >= 2 ? LookalikeCodeOf(alike) : 0;
            if (code == 0) {
                continue;
            }
            for (size_t i : c.members) {
                auto& list = own[s_[i].code];
                // Keeps a sample from supporting both the look-alike cluster and a first cluster
                // of its own code.
                list.erase(std::remove(list.begin(), list.end(), i), list.end());
            }
            c.code = code;
            ambiguous.push_back(std::move(c));
        }
    }
    // Clusters per code; the smallest codes get fewer when the budget is short.
    std::vector<Cluster> clusters;
    int max_k = kMaxK;
    while (true) {
        clusters = ambiguous;
        for (const auto& [code, idx] : own) {
            if (idx.size() < 3) {
                continue;
            }
            auto cs = ClusterCode(code, idx, max_k);
            clusters.insert(clusters.end(), cs.begin(), cs.end());
        }
        // Leaves a fifth of the budget for clusters of misread samples: with 200 allowed, 160 is
        // few enough. At max_k 1 the count is accepted as it is, and the rounds below cut it to
        // size.
        if (clusters.size() <= o_.max_prototypes * 4 / 5 || max_k == 1) {
            break;
        }
        --max_k;
    }
    std::vector<Cluster> extra_clusters;
    std::vector<Cluster> foreign_clusters;
    auto by_rank = [](const Cluster& a, const Cluster& b) { return NumberRank(a) < NumberRank(b); };
    for (int round = 0; round <= o_.calibration_rounds; ++round) {
        std::vector<Cluster> all = clusters;
        all.insert(all.end(), extra_clusters.begin(), extra_clusters.end());
        std::stable_sort(all.begin(), all.end(), by_rank);
        // The other faces' clusters keep their room; the set's own take the rest.
        size_t reserve =
            std::min<size_t>({o_.foreign_prototypes, foreign_clusters.size(), o_.max_prototypes});
        // With 200 allowed, a foreign quota of 20 and 12 foreign clusters found, the set's own
        // clusters are cut to 188, losing the smallest.
        if (all.size() + reserve > o_.max_prototypes) {
            all.resize(o_.max_prototypes - reserve);
        }
        if (reserve > 0) {
            all.insert(all.end(), foreign_clusters.begin(),
                       foreign_clusters.begin() + static_cast<std::ptrdiff_t>(reserve));
            std::stable_sort(all.begin(), all.end(), by_rank);
        }
        // Has to follow the last sort, which would undo it.
        CapitalsAfterSmall(&all);
        protos_.clear();
        for (const Cluster& c : all) {
            Proto p;
            p.code = c.code;
            p.medoid = c.medoid;
            p.members = c.members;
            protos_.push_back(std::move(p));
        }
        if (o_.foreign_shapes) {
            for (size_t i = s_.size(); i < fb_.size(); ++i) {
                int64_t d = 0;
                // Needs the complete protos_, since a glyph goes to the single nearest prototype
                // that covers its code.
                uint16_t k = NearestProto(fb_[i], fcode_[i - s_.size()], &d);
                if (d <= kForeignReach) {
                    protos_[k].foreign.push_back(i);
                }
            }
        }
        // The records use the foreign lists just filled, the tree uses medoids and order, and
        // Write needs both.
        for (Proto& p : protos_) {
            BuildProto(&p);
        }
        BuildTree();
        if (!Write(block, error)) {
            return false;
        }
        // The engine reads every training sample; its misses steer the next round.
        std::map<uint8_t, std::vector<size_t>> hard;
        int errors = 0, rejects = 0;
        for (size_t i = 0; i < s_.size(); ++i) {
            uint16_t total = 0;
            uint8_t got = ClassifySample(*block, s_[i], &total);
            if (ReadingCovers(got, s_[i].code)) {
                continue;
            }
            // 127 counts as a rejection and other wrong readings as errors; both steer the next
            // round alike.
            ++(got == 127 ? rejects : errors);
            hard[s_[i].code].push_back(i);
        }
        stats->training_errors = errors;
        stats->training_rejects = rejects;
        stats->training_total = static_cast<int>(s_.size());
        if (round == o_.calibration_rounds) {
            break;
        }
        if (o_.foreign_prototypes > 0) {
            ForeignClusters(*block, &foreign_clusters);
            std::stable_sort(foreign_clusters.begin(), foreign_clusters.end(), by_rank);
        }
        for (const auto& [code, idx] : hard) {
            // Misses must number at least three and make up 2 % of the code's samples: of 200
            // samples, four are needed.
            if (idx.size() < 3 || idx.size() * 50 < by_code_[code].size()) {
                continue;
            }
            // Checked before up to two clusters are added, so the sum can pass the limit by one;
            // the cut in the next round restores it.
            if (clusters.size() + extra_clusters.size() >= o_.max_prototypes) {
                break;
            }
            auto cs = ClusterCode(code, idx, 2);
            // The misread samples stay in their old clusters as well; the extra clusters give them
            // a nearer medoid.
            extra_clusters.insert(extra_clusters.end(), cs.begin(), cs.end());
        }
    }
    std::vector<const Node*> stack;
    for (const Node& t : top_) {
        stack.push_back(&t);
    }
    stats->top_clusters = static_cast<int>(top_.size());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->children.empty()) {
            ++stats->leaves;
            stats->largest_leaf = std::max(stats->largest_leaf, static_cast<int>(n->protos.size()));
        }
        for (const Node& c : n->children) {
            stack.push_back(&c);
        }
    }
    stats->foreign_prototypes = static_cast<int>(std::count_if(
        protos_.begin(), protos_.end(), [&](const Proto& p) { return Foreign(p.medoid); }));
    // Counts the codes present in the samples, including those too rare to get a prototype.
    stats->codes = static_cast<int>(by_code_.size());
    stats->prototypes = static_cast<int>(protos_.size());
    stats->block_bytes = block->size();
    return true;
}

}  // namespace

// Finds the class made of the given characters in whatever order: "1I" and "I1" both give 192.
// Length and containment are compared, so members must not repeat a character. The answer is 0
// when no class fits.
uint8_t LookalikeCodeOf(const std::string& members) {
    for (const Lookalike& l : kLookalikes) {
        std::string m = l.members;
        if (m.size() == members.size() &&
            std::all_of(members.begin(), members.end(),
                        [&](char c) { return m.find(c) != std::string::npos; })) {
            return l.code;
        }
    }
    return 0;
}

// Tells whether a reading is right for a glyph's code. The test is one-sided: reading 191 covers
// 'l', but reading 'l' does not cover 191.
bool ReadingCovers(uint8_t reading, uint8_t code) {
    if (reading == code) {
        return true;
    }
    for (const Lookalike& l : kLookalikes) {
        if (l.code == reading) {
            return std::string(l.members).find(static_cast<char>(code)) != std::string::npos;
        }
    }
    return false;
}

// Reads one sample with the engine's classifier. It works in the engine's own state, so a call
// overwrites the feature buffer there. best_total receives the winner's total, or 0xFFFF when
// there was no candidate.
uint8_t ClassifySample(const std::vector<uint8_t>& block, const Sample& s, uint16_t* best_total) {
    qel::ClassifierState& st = qel::ClassifierStateGet();
    std::copy(s.features, s.features + 84, st.feature_buf.begin());
    uint16_t count = 0, best = 0;
    uint8_t code = qel::FontClassify(block.data(), st.feature_buf.data(), st.candidates.data(),
                                     &count, &best, s.high, s.low,
                                     static_cast<uint16_t>(std::min<int>(s.height, 255)),
                                     qel::kClassifyLimit);
    *best_total = count > 0 ? st.candidates[best].total : 0xFFFF;
    return code;
}

// The trainer lives within this call, so its references to samples and to the foreign list stay
// valid.
bool TrainPrototypeBlock(const std::vector<Sample>& samples, const TrainOptions& options,
                         std::vector<uint8_t>* block, TrainStats* stats, std::string* error) {
    Trainer t(samples, options);
    return t.Run(block, stats, error);
}

}  // namespace trainer
