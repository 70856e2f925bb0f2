/*
 * Turns one glyph's features into a reading from one font by filling a candidate list and then
 * narrowing it. PrototypesSearch fills the list; a list whose best total is within the limit is
 * pruned and put through a look-alike rule, while a worse one is only pruned with a wider margin.
 * The survivor at the front must then pass the size check. The list belongs to the caller, but its
 * count and best index live in the shared SearchState, which the steps read and change, so they
 * have to run in this order on the same list.
 */
#include "classifier/font_classify.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "classifier/char_tables.h"
#include "classifier/glyph_features.h"
#include "classifier/prototype_search.h"
#include "classifier/recognizer.h"
#include "classifier/shape_key.h"

namespace qel {
namespace {

// Width scales from 77 to 123 leave the ratio as it is.
constexpr int kWidthScaleMargin = 24;
constexpr int kRefinePruneMargin = 48;
constexpr int kFallbackPruneMargin = 96;
constexpr uint8_t kGroupCommas = 2;
constexpr uint8_t kGroupPeriod = 3;
constexpr uint8_t kGroupDashes = 5;
constexpr uint8_t kGroupBars = 1;
constexpr uint8_t kGroupRoundish = 9;

SearchState& State() {
    return ClassifierStateGet().search;
}

int SizePart(const ClassCandidate& c) {
    return c.height_term + c.width_term;
}

// Letters, digits and round codes are the readings whose size terms may be
// scaled down.
bool Reducible(uint8_t code) {
    return CodeIsAlnum(code) || CharShapeHas(code, kShapeRound);
}

uint8_t Group(uint8_t code) {
    return kLookalikeGroupTable[code];
}

// A height plus nine, kept in a byte as the rule has it.
uint8_t ByteSum(int a, int b) {
    return static_cast<uint8_t>((a + b) & 0xFF);
}

// The index of the least key(i) over the candidates that pass keep(i);
// first of equals; -1 when none passes.
template <typename Key, typename Keep>
int LeastIndex(uint16_t n, Key key, Keep keep) {
    int best = -1;
    for (int i = 0; i < n; ++i) {
        if (keep(i) && (best < 0 || key(i) < key(best))) {
            best = i;
        }
    }
    return best;
}

// Cuts the list to candidate i, at the front.
void SettleOn(ClassCandidate* list, int i) {
    list[0] = list[i];
    State().count = 1;
    State().best = 0;
}

// Height over width in 32nds: 48 by 32 gives 48. A zero width gives 0 instead of a division by
// zero.
int Aspect(int h, int w) {
    return w == 0 ? 0 : h * 32 / w;
}

// The width ratio as the current word's width scale sees it, for one call.
uint8_t ScaledWidthRatio(uint8_t width_ratio) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->cur_word == nullptr) {
        return width_ratio;
    }
    // A width ratio of 200 becomes 152 at scale 76, and at scale 150 it stops at 255 instead of
    // wrapping in the byte.
    int scale = static_cast<const WordRecord*>(ctx->cur_word)->width_scale;
    if (scale == 0 || std::abs(scale - 100) < kWidthScaleMargin) {
        return width_ratio;
    }
    return static_cast<uint8_t>(std::clamp(width_ratio * scale / 100, 0, 255));
}

// Picks one candidate by the numbered rule and settles the list on it, answering 1; 0 leaves the
// choice to the caller. The list must not be empty, as several rules index it with the least entry
// found. Rules 1 to 5 first find the least value of one measure, keep the candidates close to it,
// and choose among those by a second key.
uint8_t RuleChoose(int rule, ClassCandidate* list, uint8_t gb, const uint8_t* feature_buf) {
    uint16_t n = State().count;
    int pick = -1;
    auto all = [](int) { return true; };
    switch (rule) {
        case 1: {
            // With a least size part of 5, candidates below 19 stay in, and the lowest total among
            // them wins. The least one itself passes, so there is a pick.
            int m = SizePart(list[LeastIndex(n, [&](int i) { return SizePart(list[i]); }, all)]);
            pick = LeastIndex(n, [&](int i) { return list[i].total; },
                              [&](int i) { return SizePart(list[i]) < 2 * m + 9; });
            break;
        }
        case 2: {
            int m = list[LeastIndex(n, [&](int i) { return list[i].feature_distance; }, all)]
                        .feature_distance;
            pick = LeastIndex(n, [&](int i) { return list[i].total; },
                              [&](int i) { return list[i].feature_distance < m + 4; });
            break;
        }
        case 3: {
            int m =
                list[LeastIndex(n, [&](int i) { return list[i].height_term; }, all)].height_term;
            pick = gb == kGroupRoundish
                       ? 0
                       : LeastIndex(n, [&](int i) { return list[i].height_term + list[i].total; },
                                    [&](int i) { return list[i].height_term < 2 * m + 9; });
            break;
        }
        case 4: {
            int m = list[LeastIndex(n, [&](int i) { return list[i].width_term; }, all)].width_term;
            pick = LeastIndex(n, [&](int i) { return list[i].width_term + list[i].total; },
                              [&](int i) { return list[i].width_term < 2 * m + 9; });
            break;
        }
        case 5: {
            int m = list[LeastIndex(n, [&](int i) { return list[i].total; }, all)].total;
            // Here the total only admits candidates; the one whose prototype has the aspect
            // nearest to the glyph's wins, even with a higher total.
            int ga = Aspect(feature_buf[kHeightRatioAt], feature_buf[kWidthRatioAt]);
            pick = LeastIndex(
                n,
                [&](int i) {
                    return std::abs(ga - Aspect(list[i].proto_height, list[i].proto_width));
                },
                [&](int i) { return list[i].total < 2 * m + 9; });
            break;
        }
        case 6:
            pick = LeastIndex(n, [&](int i) { return list[i].feature_distance; }, all);
            break;
        case 7:
            pick = LeastIndex(n, [&](int i) { return list[i].mismatch; }, all);
            break;
        case 9:
            // ECResolve changes the list and the best index itself, so its answer is passed on
            // without settling again.
            return ECResolve(list, feature_buf);
        default:
            return 0;
    }
    if (pick < 0) {
        return 0;
    }
    SettleOn(list, pick);
    return 1;
}

}  // namespace

// Drops candidates at or above the limit, and those whose size terms are much worse than the
// reference candidate r, the one with the least size part. Before that, size terms may be scaled
// down when the features fit well but the size does not. The order of the list is not kept.
void CandidatesPrune(ClassCandidate* list, uint16_t limit) {
    SearchState& s = State();
    int n = s.count;
    auto below = [&](int i) { return list[i].total < limit; };
    int r = LeastIndex(s.count, [&](int i) { return SizePart(list[i]); }, below);
    int q = LeastIndex(s.count, [&](int i) { return list[i].total - SizePart(list[i]); },
                       [](int) { return true; });
    if (q >= 0) {
        int sq = SizePart(list[q]);
        int fq = list[q].total - sq;
        // k grows as size outweighs features in the candidate that fits best by features. With a
        // size part of 30 and 4 for the rest, k is 30 / 10 = 3.
        int k = sq / (2 * fq + 2);
        if (Reducible(list[q].code) && fq < 32 && k >= 2) {
            int least = r >= 0 ? SizePart(list[r]) : 0x7FFFFFFF;
            for (int i = 0; i < n; ++i) {
                ClassCandidate& c = list[i];
                if (!Reducible(c.code)) {
                    continue;
                }
                int size = SizePart(c);
                // For that candidate with k = 3 the total goes from 34 to 14, and terms of 18 and
                // 12 become 6 and 4. The total is lowered along with the terms so that later sums
                // still agree.
                c.total = static_cast<uint16_t>(c.total - (k - 1) * size / k);
                c.height_term = static_cast<uint8_t>(c.height_term / k);
                c.width_term = static_cast<uint8_t>(c.width_term / k);
                if (size / k < least) {
                    least = size / k;
                    r = i;
                }
            }
        }
    }
    // Nothing is below the limit and nothing was scaled, so there is no reference to measure
    // against and the list stays whole.
    if (r < 0) {
        return;
    }
    uint8_t h9 = ByteSum(list[r].height_term, 9);
    uint8_t w9 = ByteSum(list[r].width_term, 9);
    auto stays = [&](const ClassCandidate& c) {
        // Upright bars with a low total get more room in height. If r has height term 4, h9 is 13
        // and others may reach 13, but a bar passes with anything under 32.
        bool bar = c.total < 48 && c.total < limit && CharShapeHas(c.code, kShapeVerticalBar) &&
                   (c.height_term < ByteSum(h9, h9) || c.height_term < 32) && c.width_term < w9;
        return bar || (c.total < limit && c.height_term <= h9 && c.width_term <= w9);
    };
    int i = 0;
    while (i < n) {
        if (stays(list[i])) {
            ++i;
            continue;
        }
        // Later candidates at or above the limit go; the last one below it
        // takes the place and is examined in turn.
        while (n - 1 > i && list[n - 1].total >= limit) {
            --n;
        }
        if (n - 1 > i) {
            list[i] = list[n - 1];
            // The best candidate was the last one and has just moved to i, so the index follows
            // it.
            if (s.best == n - 1) {
                s.best = static_cast<uint16_t>(i);
            }
        }
        --n;
    }
    s.count = static_cast<uint16_t>(n);
    if (s.best >= s.count) {
        s.best = 0;
    }
}

// Leaves the best index alone; FontClassify sets it to 0 after the call.
void CandidateBestToFront(ClassCandidate* list) {
    int least = LeastIndex(State().count, [&](int i) { return list[i].total; },
                           [](int) { return true; });
    if (least > 0) {
        std::swap(list[0], list[least]);
    }
}

// Answers 0 when the list is still open, and the caller then takes the lowest total. The rule
// comes from a matrix indexed by two look-alike groups: that of the best candidate and that of the
// strongest candidate outside it.
uint8_t CandidatesRefine(uint8_t* feature_buf, ClassCandidate* list) {
    SearchState& s = State();
    CandidatesPrune(list, static_cast<uint16_t>(std::min(255, s.best_total + kRefinePruneMargin)));
    // Pruning can also empty the list; the answer is 1 then too, and CandidateSizeCheck turns the
    // empty list into a reject.
    if (s.count <= 1) {
        s.best = 0;
        return 1;
    }
    uint8_t b = list[s.best].code;
    uint8_t gb = Group(b);
    bool differs = false;
    int other = -1;
    for (int i = 0; i < s.count; ++i) {
        differs |= list[i].code != b;
        if (Group(list[i].code) != gb && (other < 0 || list[i].total < list[other].total)) {
            other = i;
        }
    }
    // All candidates read the same code, so no rule is needed to tell them apart.
    if (!differs) {
        return 0;
    }
    uint8_t go = other >= 0 ? Group(list[other].code) : gb;
    return RuleChoose(kConfusionRuleMatrix[go][gb], list, gb, feature_buf);
}

// Judges only the front candidate, so the chosen one has to be there before the call. No test
// rejects a candidate unless its height term is above 9.
uint8_t CandidateSizeCheck(ClassCandidate* list, uint8_t glyph_height, uint8_t high_size,
                           uint8_t low_size) {
    SearchState& s = State();
    if (s.count == 0) {
        return kCodeReject;
    }
    ClassCandidate& c = list[0];
    int h = glyph_height;
    int H = high_size;
    int lo = low_size;
    int t = c.height_term;
    int T = c.total;
    int dl = std::abs(h - lo);
    int dh = std::abs(h - H);
    uint8_t g = Group(c.code);
    bool reject = false;
    if ((g == kGroupCommas || g == kGroupDashes || g == kGroupPeriod) && h >= H / 2 && t > 9) {
        // With sizes 40 and 28, a comma, dash or period 20 high is let through (80 < 84). At 22 a
        // dash is rejected, and a comma only if its height term is 18 or more or the rest of its
        // total reaches 48.
        if (h <= (H + 1) / 2 && 4 * h < 3 * lo) {
            reject = false;
        } else if (g == kGroupCommas && h < lo) {
            reject = T - t >= 48 || t >= 18;
        } else {
            reject = true;
        }
    } else if ((c.code == 'n' || c.code == 'u' || c.code == 'm') && t > 9 && T >= 33 && dl > dh) {
        // With sizes 40 and 28, a glyph 36 high is 4 from the high size and 8 from the low one,
        // too tall for these letters.
        reject = true;
    } else if ((CodeIsAlnum(c.code) || c.code == '&' || c.code == '/') && h <= H / 2 && t > 9) {
        reject = true;
    } else if (g != kGroupBars) {
        if (c.code == '/') {
            c.proto_height |= 0x02;
            return '/';
        }
    } else if (c.code == 'i' ? h < lo && t > 9 : dl + 1 < dh && t > 9) {
        reject = true;
    }
    if (reject) {
        s.count = 0;
        s.best = 0;
        return kCodeReject;
    }
    return c.code;
}

uint8_t EShapeTest(const uint8_t* feature_buf) {
    ShapeDescription d;
    ShapeKeyCompute(feature_buf, &d);
    bool e = (d.key[5] & kHoleAboveRightOpening) != 0 && d.cell_counts[3] != 0 &&
             d.cell_counts[15] != 0;
    return e ? 'e' : kCodeReject;
}

// Settles between 'e' and 'c' by the glyph's shape, which outranks the totals, and may rewrite
// codes in the list to do so.
uint8_t ECResolve(ClassCandidate* list, const uint8_t* feature_buf) {
    SearchState& s = State();
    uint8_t b = list[s.best].code;
    bool all_same = true;
    for (int i = 0; i < s.count; ++i) {
        all_same &= list[i].code == b;
    }
    if (all_same) {
        return 0;
    }
    auto total = [&](int i) { return list[i].total; };
    int e = LeastIndex(s.count, total, [&](int i) { return list[i].code == 'e'; });
    int c = LeastIndex(s.count, total, [&](int i) { return list[i].code == 'c'; });
    if (EShapeTest(feature_buf) == 'e') {
        // The shape says 'e', so the best 'e' wins, or failing that the best 'c' or the best
        // candidate, relabelled.
        int pick = e >= 0 ? e : c;
        if (pick < 0) {
            pick = s.best;
        }
        list[pick].code = 'e';
        SettleOn(list, pick);
        return 1;
    }
    if (e < 0) {
        return 0;
    }
    if (c < 0) {
        s.best = static_cast<uint16_t>(e);
    } else if (list[c].total <= list[e].total) {
        s.best = static_cast<uint16_t>(c);
    } else {
        // The shape is not an 'e' but 'e' has the lower total, so the codes trade places: the
        // better total now reads 'c' and wins when the caller picks the lowest.
        list[e].code = 'c';
        list[c].code = 'e';
        s.best = static_cast<uint16_t>(e);
    }
    return 0;
}

uint8_t FontClassify(const uint8_t* font, uint8_t* feature_buf, ClassCandidate* list,
                     uint16_t* count, uint16_t* best, uint8_t high_size, uint8_t low_size,
                     uint16_t glyph_height, uint16_t limit) {
    SearchState& s = State();
    FeatureStampNext();
    s.count = 0;
    s.best = 0;
    // The scaled ratio is put into the caller's buffer for the search and the rules, and the saved
    // one is put back at the end. A return in between would leave the buffer changed.
    uint8_t saved_width = feature_buf[kWidthRatioAt];
    feature_buf[kWidthRatioAt] = ScaledWidthRatio(saved_width);
    uint8_t answer = kCodeReject;
    uint8_t height = static_cast<uint8_t>(std::min<uint16_t>(glyph_height, 255));
    if (feature_buf[kHeightRatioAt] != 0 && feature_buf[kWidthRatioAt] != 0) {
        SignaturePack(feature_buf, &s.signature);
        s.limit = limit;
        // Starts above the limit (289 for 144), so the first branch below is taken only if the
        // search has found something better.
        s.best_total = static_cast<uint16_t>(std::min(2 * limit + 1, 0xFFFF));
        PrototypesSearch(font, static_cast<uint16_t>(2 * limit / 5), list, feature_buf);
        if (s.count > 0 && s.best_total <= limit) {
            if (s.count == 1) {
                ClassCandidate& c = list[0];
                int size = SizePart(c);
                int f = c.total - size;
                // A lone candidate skips pruning, so its size terms are cut to a third here. With
                // 30 for size and 5 for the rest, the total drops from 35 to 15.
                if (f < 32 && 3 * f < size && Reducible(c.code)) {
                    c.total = static_cast<uint16_t>(c.total - size * 2 / 3);
                    c.height_term = static_cast<uint8_t>(c.height_term / 3);
                    c.width_term = static_cast<uint8_t>(c.width_term / 3);
                }
            } else if (CandidatesRefine(feature_buf, list) == 0) {
                CandidateBestToFront(list);
                s.best = 0;
            }
            if (CandidateSizeCheck(list, height, high_size, low_size) != kCodeReject) {
                answer = list[s.best].code;
            }
        } else if (s.count > 0) {
            // Scaling inside the pruning can still bring a total under the limit, which the last
            // test below demands.
            CandidatesPrune(list, static_cast<uint16_t>(s.best_total + kFallbackPruneMargin));
            if (s.count >= 2) {
                CandidateBestToFront(list);
                s.best = 0;
            }
            // The order matters: a failed size check empties the list before its front would be
            // read. A total still too high rejects the glyph but leaves the candidates for the
            // caller.
            if (s.count > 0 &&
                CandidateSizeCheck(list, height, high_size, low_size) != kCodeReject &&
                list[0].total < limit) {
                answer = list[0].code;
            }
        }
    }
    feature_buf[kWidthRatioAt] = saved_width;
    *count = s.count;
    *best = s.best;
    return answer;
}

}  // namespace qel
