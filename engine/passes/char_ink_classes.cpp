// ClassInkPass: per-class ink statistics of bold and plain characters, a
// refining round, and the word decisions they drive.
#include "passes/char_ink_classes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"

namespace qel {
namespace {

// Rows of the sums and counts.
constexpr int kBoldSum = 0;
// Add writes the squares to the row after the sum, so each squares row must directly follow its
// sum row.
constexpr int kBoldSquares = 1;
constexpr int kPlainSum = 2;
constexpr int kPlainSquares = 3;
// Second-round sums take rows 4 to 7, and their counts rows 2 and 3. Rows 0 to 3 turn from sums
// into means and variances once StatsStore has run.
constexpr int kRound2 = 4;
constexpr int kBoldCount = 0;
constexpr int kPlainCount = 1;
constexpr int kRound2Counts = 2;

// Second round: how far a glyph must lie from the only reference there is.
constexpr int64_t kNoBoldRefMinDistance = 14;
constexpr int64_t kNoPlainRefMinDistance = 19;
// The bold mean of a class with no bold side left.
constexpr int64_t kNoBoldMean = 1000;
constexpr int64_t kSeparateMinDistance = 10;
constexpr uint32_t kDropSideBelow = 6;
// From this size on, a bold word in an all-bold line is not made plain by its letters' votes.
constexpr uint8_t kBigPoints = 12;

// A mean of 0 marks a missing side after the first round. After the second, a missing bold side
// has mean kNoBoldMean and a missing plain side still has 0.
struct ClassStats {
    int64_t a;  // bold mean
    int64_t b;  // bold variance
    int64_t c;  // plain mean
    int64_t d;  // plain variance
};

// Without a pool of alternates the marker code itself comes back.
uint8_t Reading(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    if (c != kCodeSeeAlternates || page->alt_pool == nullptr) {
        return c;
    }
    return GlyphAltCode(page->alt_pool, g);
}

int64_t Square(int64_t v) {
    return v * v;
}

// With n = 0 both outputs keep the caller's values, which the rounds use as defaults for an empty
// side. Inks 80 and 100 give sum 180 and squares 16400, so mean 90 and variance 8200 - 8100 = 100.
// Cutting the mean down can't make the variance negative.
void MeanVariance(uint64_t sum, uint64_t squares, uint32_t n, int64_t* mean, int64_t* variance) {
    if (n == 0) {
        return;
    }
    *mean = static_cast<int64_t>(sum / n);
    *variance = static_cast<int64_t>(squares / n) - Square(*mean);
}

// Valid only after StatsStore has run for the class; until then the same rows hold raw sums.
ClassStats StatsOf(const InkClassTables* t, int k) {
    return {static_cast<int64_t>(t->sums[kBoldSum][k]),
            static_cast<int64_t>(t->sums[kBoldSquares][k]),
            static_cast<int64_t>(t->sums[kPlainSum][k]),
            static_cast<int64_t>(t->sums[kPlainSquares][k])};
}

void StatsStore(InkClassTables* t, int k, const ClassStats& s) {
    t->sums[kBoldSum][k] = static_cast<uint64_t>(s.a);
    t->sums[kBoldSquares][k] = static_cast<uint64_t>(s.b);
    t->sums[kPlainSum][k] = static_cast<uint64_t>(s.c);
    t->sums[kPlainSquares][k] = static_cast<uint64_t>(s.d);
}

void Add(InkClassTables* t, int row, int count_row, int k, uint8_t e) {
    t->sums[row][k] += e;
    t->sums[row + 1][k] += uint64_t{e} * e;
    ++t->counts[count_row][k];
}

template <typename F>
void ForEachLine(REPage* page, F f) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            f(b, l);
        }
    }
}

// First round: the classes' statistics by the words' current flags; the
// all-bold line flag.
void FirstRound(REPage* page, InkClassTables* t, GlyphInkMeasures& inks) {
    ForEachLine(page, [&](REBlock*, RELine* l) {
        // A line without words is not all bold.
        bool all_bold = l->first_word != nullptr;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            const bool bold = (w->flags & kWordBold) != 0;
            all_bold = all_bold && bold;
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                const int k = InkClassOf(Reading(page, g));
                if (k >= 0) {
                    Add(t, bold ? kBoldSum : kPlainSum, bold ? kBoldCount : kPlainCount, k,
                        inks.Of(g, w->high_size));
                }
            }
        }
        // Set or cleared on every line here and not refreshed when later steps change word flags,
        // so WordDecisions sees the lines as they stood before it began.
        l->flags = static_cast<uint16_t>(all_bold ? l->flags | kRELineAllBold
                                                  : l->flags & ~kRELineAllBold);
    });
    for (int k = 0; k < kInkClasses; ++k) {
        ClassStats s{};
        const uint32_t nb = t->counts[kBoldCount][k];
        const uint32_t np = t->counts[kPlainCount][k];
        MeanVariance(t->sums[kBoldSum][k], t->sums[kBoldSquares][k], nb, &s.a, &s.b);
        // With means 95 and 85 and variances 150 and 80, the squared distance 100 is below 150, so
        // the class is taken as one population.
        MeanVariance(t->sums[kPlainSum][k], t->sums[kPlainSquares][k], np, &s.c, &s.d);
        // A class whose two sides do not separate is one population: the
        // smaller side goes (the bold one on equal counts).
        if (s.a < s.c || Square(std::abs(s.c - s.a)) < std::max(s.b, s.d)) {
            (nb <= np ? s.a : s.c) = 0;
        }
        StatsStore(t, k, s);
    }
}

// Second round: every glyph of a class sorted to the side it lies nearer,
// and the classes measured again.
void SecondRound(REPage* page, InkClassTables* t, GlyphInkMeasures& inks) {
    ForEachLine(page, [&](REBlock*, RELine* l) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                const int k = InkClassOf(Reading(page, g));
                if (k < 0) {
                    continue;
                }
                // These are first-round figures. The glyphs are added to the second-round rows, so
                // the reference does not shift during the walk.
                const ClassStats s = StatsOf(t, k);
                const uint8_t ink = inks.Of(g, w->high_size);
                const int64_t e = ink;
                const int64_t d1 = Square(std::abs(s.a - e));
                const int64_t d2 = Square(std::abs(s.c - e));
                const bool proto_bold = (g->flags & kGlyphBold) != 0;
                bool bold = false;
                // With only a plain reference, a glyph is bold if it is clearly darker and its own
                // flag agrees. For plain mean 80 and variance 50, ink 95 passes (225 >= 100, 15 >
                // 14), while ink 94 fails on the distance of 14.
                if (s.a == 0) {
                    bold = d2 >= 2 * s.d && e >= s.c && std::abs(s.c - e) > kNoBoldRefMinDistance &&
                           proto_bold;
                } else if (s.c == 0) {
                    // The mirror case: with only a bold reference, a glyph stays bold unless it is
                    // clearly lighter and its own flag is not bold.
                    bold = !(d1 >= 2 * s.b && e <= s.a &&
                             std::abs(s.a - e) > kNoPlainRefMinDistance && !proto_bold);
                } else if (d2 < s.d || d2 == 0) {
                    // The plain spread is tested first, so a glyph inside both spreads counts as
                    // plain.
                    bold = false;
                } else if (d1 < s.b || d1 == 0) {
                    bold = true;
                } else {
                    // Each squared distance is measured in units of its side's variance; the + 1
                    // keeps a zero variance from dividing by zero. With 100 / (49 + 1) = 2 against
                    // 400 / (99 + 1) = 4 the glyph is bold; equal quotients give plain.
                    bold = d1 / (s.b + 1) < d2 / (s.d + 1);
                }
                Add(t, kRound2 + (bold ? kBoldSum : kPlainSum),
                    kRound2Counts + (bold ? kBoldCount : kPlainCount), k, ink);
            }
        }
    });
    for (int k = 0; k < kInkClasses; ++k) {
        // MeanVariance leaves these defaults on an empty side. A bold mean of 1000 lies far
        // outside the ink range of 0 to 255.
        ClassStats s{kNoBoldMean, 0, 0, 0};
        const uint32_t nb = t->counts[kRound2Counts + kBoldCount][k];
        const uint32_t np = t->counts[kRound2Counts + kPlainCount][k];
        MeanVariance(t->sums[kRound2 + kBoldSum][k], t->sums[kRound2 + kBoldSquares][k], nb, &s.a,
                     &s.b);
        MeanVariance(t->sums[kRound2 + kPlainSum][k], t->sums[kRound2 + kPlainSquares][k], np, &s.c,
                     &s.d);
        const int64_t d = std::abs(s.c - s.a);
        if (s.a < s.c || Square(d) < std::max(s.b, s.d) || d < kSeparateMinDistance) {
            // Sides that do not separate lose the smaller one only when it has fewer than six
            // glyphs: 4 bold against 40 plain drops the bold side, 10 against 40 keeps both. On
            // equal counts below six the plain side goes, unlike in the first round.
            if (nb < np) {
                if (nb < kDropSideBelow) {
                    s.a = kNoBoldMean;
                }
            } else if (np < kDropSideBelow) {
                s.c = 0;
            }
        }
        // Overwrites the first-round figures, so GlyphVote works from the second round.
        StatsStore(t, k, s);
    }
}

// The values index the four counters in WordDecide.
enum class Vote { kBold, kPlain, kTie, kOther };

Vote GlyphVote(const REPage* page, const InkClassTables* t, const GlyphRecord* g, uint8_t high,
               GlyphInkMeasures& inks) {
    const uint8_t r = Reading(page, g);
    const int k = InkClassOf(r);
    if (k < 0) {
        // A colon closing a word votes bold, so a label is not held back by it; other characters
        // without a class only count against a decision.
        return r == ':' && g->next == nullptr ? Vote::kBold : Vote::kOther;
    }
    const ClassStats s = StatsOf(t, k);
    const int64_t e = inks.Of(g, high);
    const int64_t d1 = std::abs(s.a - e);
    const int64_t d2 = std::abs(s.c - e);
    const int64_t q1 = Square(d1);
    const int64_t q2 = Square(d2);
    if (q1 <= s.b && q1 > s.d) {
        return Vote::kBold;
    }
    if (q2 <= s.d && q2 > s.b) {
        return Vote::kPlain;
    }
    // Whole-number quotients often tie, and then the plain distances below decide. With means 100
    // and 80, both variances 399 and ink 92, both quotients are 0, and distance 8 against 12 votes
    // bold.
    const int64_t r1 = q1 / (s.b + 1);
    const int64_t r2 = q2 / (s.d + 1);
    if (r2 < r1) {
        return Vote::kPlain;
    }
    if (r1 < r2) {
        return Vote::kBold;
    }
    return d1 < d2 ? Vote::kBold : d2 < d1 ? Vote::kPlain : Vote::kTie;
}

// The mean ink of a word's glyphs; 0 for a word without glyphs.
uint32_t MeanInk(const WordRecord* w, GlyphInkMeasures& inks) {
    uint32_t sum = 0;
    uint32_t n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        // Punctuation counts here too, unlike in the class statistics.
        sum += inks.Of(g, w->high_size);
        ++n;
    }
    return n == 0 ? 0 : sum / n;
}

bool Bold(const WordRecord* w) {
    return (w->flags & kWordBold) != 0;
}

void BoldSet(WordRecord* w, bool bold) {
    w->flags = static_cast<uint16_t>(bold ? w->flags | kWordBold : w->flags & ~kWordBold);
}

// a's mean ink below 5/4 of b's.
bool LighterThan(const WordRecord* a, const WordRecord* b, GlyphInkMeasures& inks) {
    // This also holds when the first word is somewhat darker: 99 against 80 passes (396 < 400),
    // 100 does not. Against a word of mean ink 0 it is false.
    return 4 * MeanInk(a, inks) < 5 * MeanInk(b, inks);
}

// Changes a word's flag only on a clear vote of its characters; otherwise the word keeps the flag
// it came with.
void WordDecide(const REPage* page, const InkClassTables* t, const RELine* line, WordRecord* w,
                GlyphInkMeasures& inks) {
    // A single character is not enough to decide on; such a word can still change in LineDecide's
    // smoothing.
    const uint32_t glyphs = WordGlyphTotal(w);
    if (glyphs <= 1) {
        return;
    }
    uint32_t votes[4] = {};
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ++votes[static_cast<int>(GlyphVote(page, t, g, w->high_size, inks))];
    }
    const uint32_t bold = votes[static_cast<int>(Vote::kBold)];
    const uint32_t plain = votes[static_cast<int>(Vote::kPlain)];
    const uint32_t ties = votes[static_cast<int>(Vote::kTie)];
    const uint32_t others = votes[static_cast<int>(Vote::kOther)];
    if (bold + plain > ties + others) {
        // The winning side must also hold more than half of all glyphs. Of five, 3 bold, 1 plain
        // and 1 other make the word bold; 2 bold, 1 plain and 2 others leave it as it is.
        if (!Bold(w) && bold > plain && 2 * bold > glyphs) {
            BoldSet(w, true);
        } else if (Bold(w) && plain > bold && 2 * plain > glyphs &&
                   (w->size < kBigPoints || (line->flags & kRELineAllBold) == 0)) {
            BoldSet(w, false);
        }
    }
    // Words made up wholly of signs, such as a run of dots, have no ink evidence and end up plain.
    if (others > 1 && bold == 0 && plain == 0 && ties == 0) {
        BoldSet(w, false);
    }
}

// The line's words decided by their characters, then smoothed.
void LineDecide(const REPage* page, const InkClassTables* t, RELine* line, GlyphInkMeasures& inks) {
    if (line->first_word == nullptr) {
        return;
    }
    // All words are decided before any smoothing, so the loop below compares settled neighbours.
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        WordDecide(page, t, line, w, inks);
    }
    WordRecord* first = line->first_word;
    WordRecord* second = first->next;
    uint32_t bold_words = 0;
    for (const WordRecord* w = first; w != nullptr; w = w->next) {
        // One-glyph words are left out, so a bold one among the later words keeps the count short
        // of word_count and stops the first-word rule below.
        bold_words += Bold(w) && WordGlyphTotal(w) > 1 ? 1 : 0;
    }
    // A plain first word before a line of bold words (a heading's number).
    if (second != nullptr && !Bold(first) && bold_words > 1 && bold_words + 1 == line->word_count &&
        LighterThan(second, first, inks)) {
        BoldSet(first, true);
    }
    // The first and last words stand in for their own missing neighbour, so neither can be changed
    // by this loop. Flags change from left to right, and a word sees its left neighbour already
    // smoothed.
    WordRecord* before = first;
    for (WordRecord* w = first; w != nullptr; before = w, w = w->next) {
        WordRecord* after = w->next != nullptr ? w->next : w;
        if (!Bold(w)) {
            if (Bold(before) && Bold(after)) {
                BoldSet(w, true);
            }
        } else if (!Bold(before) && !Bold(after) &&
                   (LighterThan(w, before, inks) || LighterThan(w, after, inks))) {
            // A lone bold word stays bold only if its ink is at least 5/4 of both neighbours': ink
            // 100 holds between two words of 80, but not beside one of 85.
            BoldSet(w, false);
        }
    }
}

void WordDecisions(REPage* page, const InkClassTables* t, GlyphInkMeasures& inks) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        RELine* prev = nullptr;
        for (RELine* l = b->first_line; l != nullptr; prev = l, l = l->next) {
            // At a block's edge the line is its own neighbour, so a block of one all-bold line is
            // skipped.
            const RELine* before = prev != nullptr ? prev : l;
            const RELine* after = l->next != nullptr ? l->next : l;
            // A heading among headings keeps its flags.
            if ((l->flags & before->flags & after->flags & kRELineAllBold) != 0) {
                continue;
            }
            LineDecide(page, t, l, inks);
        }
    }
}

WordRecord* LastWord(RELine* line) {
    WordRecord* w = line->first_word;
    while (w != nullptr && w->next != nullptr) {
        w = w->next;
    }
    return w;
}

// Runs after the word decisions so that it copies final flags. The flag is carried both ways: a
// plain hyphenated word also makes its continuation plain. Lines go from top to bottom, so a word
// broken over three lines passes its flag all the way, but not into the next block.
void HyphenCarry(REPage* page) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr && l->next != nullptr; l = l->next) {
            WordRecord* last = LastWord(l);
            if (last == nullptr || l->next->first_word == nullptr) {
                continue;
            }
            const GlyphRecord* g = last->first_glyph;
            while (g != nullptr && g->next != nullptr) {
                g = g->next;
            }
            if (g != nullptr && Reading(page, g) == '-') {
                BoldSet(l->next->first_word, Bold(last));
            }
        }
    }
}

}  // namespace

// An ink value already stored in the glyph wins. The result is 0 when there is nothing to measure
// or the features could not be made.
uint8_t GlyphInk(const GlyphRecord* g, uint8_t high_size) {
    if (g->extra != 0 || g->bitmap == nullptr || GlyphHeight(g) <= 0) {
        return g->extra;
    }
    uint8_t features[kFeatureBufBytes];
    const uint16_t r = FeaturesExtractBitmapMemo(g->bitmap, g->bytes_per_row, GlyphHeight(g),
                                             high_size != 0 ? high_size : GlyphHeight(g) & 0xFF,
                                             features, nullptr);
    return (r & kFeaturesMade) != 0 ? features[kInkDensityAt] : 0;
}

// Measures are kept by glyph address, so the object must not be used on after glyphs are freed or
// their bitmaps change. Another high_size measures again and replaces the entry.
uint8_t GlyphInkMeasures::Of(const GlyphRecord* g, uint8_t high_size) {
    if (g->extra != 0 || g->bitmap == nullptr) {
        return GlyphInk(g, high_size);
    }
    const auto found = measures_.find(g);
    if (found != measures_.end() && found->second.high_size == high_size) {
        return found->second.ink;
    }
    const uint8_t ink = GlyphInk(g, high_size);
    measures_[g] = {high_size, ink};
    return ink;
}

uint8_t GlyphStroke(const GlyphRecord* g) {
    if (g->bitmap == nullptr) {
        return 0;
    }
    // GlyphInkRunsAdd adds to both totals, so they start at zero. The result is ink per run in
    // sixteenths: 120 over 40 runs gives 48. It is capped at 255, just under 16 per run.
    uint64_t ink = 0;
    uint64_t runs = 0;
    GlyphInkRunsAdd(g, &ink, &runs);
    return runs == 0 ? 0 : static_cast<uint8_t>(std::min<uint64_t>(ink * 16 / runs, UINT8_MAX));
}

namespace {

// Words whose letters and digits measure clearly more than the same
// characters elsewhere on the page (the sum of their measures against the
// sum of their classes' page medians, in percent, at least percent(n) for a
// word of n measured glyphs) get the bold flag. A class needs
// kMedianGlyphsMin measured glyphs for a median; a word needs two glyphs of
// such classes.
template <typename Measure, typename Percent>
void HeavyWordsBold(REPage* page, Measure measure, Percent percent) {
    constexpr uint32_t kMedianGlyphsMin = 5;
    // One counter for each class and measure value. If the block can't be had, the page's flags
    // stay as they are.
    WorkBlock block(kInkClasses * 256 * static_cast<uint32_t>(sizeof(uint16_t)));
    if (page == nullptr || !block.ok()) {
        return;
    }
    auto* hist = block.as<uint16_t>();
    uint32_t totals[kInkClasses] = {};
    // The glyphs' measures in walking order, taken once for both walks (the
    // flags set between them change no measure).
    std::vector<uint8_t> measures;
    ForEachLine(page, [&](REBlock*, RELine* l) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                const int k = InkClassOf(Reading(page, g));
                const uint8_t e = k >= 0 ? measure(g, w) : 0;
                // Glyphs without a class push a 0 as well, to keep the second walk in step with
                // this list.
                measures.push_back(e);
                // A full counter stops the total too, so that the median still matches the
                // histogram.
                if (e != 0 && hist[k * 256 + e] < UINT16_MAX) {
                    ++hist[k * 256 + e];
                    ++totals[k];
                }
            }
        }
    });
    uint32_t median[kInkClasses] = {};
    for (int k = 0; k < kInkClasses; ++k) {
        if (totals[k] < kMedianGlyphsMin) {
            continue;
        }
        uint32_t seen = 0;
        // Starts at 1 because 0 means not measured. The median is the first value reaching half
        // the total: for 80, 80, 80, 110, 120 it is 80, as 2 * 3 >= 5.
        for (uint32_t e = 1; e < 256; ++e) {
            seen += hist[k * 256 + e];
            if (2 * seen >= totals[k]) {
                median[k] = e;
                break;
            }
        }
    }
    size_t at = 0;
    ForEachLine(page, [&](REBlock*, RELine* l) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            uint32_t sum = 0;
            uint32_t reference = 0;
            uint32_t n = 0;
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                const int k = InkClassOf(Reading(page, g));
                const uint8_t e = at < measures.size() ? measures[at++] : 0;
                // A glyph without a class has measure 0, so testing e first keeps k = -1 from
                // indexing the medians.
                if (e != 0 && median[k] != 0) {
                    sum += e;
                    reference += median[k];
                    ++n;
                }
            }
            // For three glyphs at 116 percent and a reference of 120, a sum of 140 is enough
            // (14000 >= 13920) and 139 is not. The flag is only set here, never cleared.
            if (n >= 2 && sum * 100 >= reference * percent(n)) {
                BoldSet(w, true);
            }
        }
    });
}

}  // namespace

void WordInkRule(REPage* page) {
    GlyphInkMeasures inks;
    WordInkRule(page, inks);
}

void WordInkRule(REPage* page, GlyphInkMeasures& inks) {
    HeavyWordsBold(
        page,
        [&inks](const GlyphRecord* g, const WordRecord* w) { return inks.Of(g, w->high_size); },
        [](uint32_t) { return kWordInkBoldPercent; });
}

// Short words need a wider margin, since one odd glyph weighs more in them. The caller asks only
// for two glyphs or more.
uint32_t WordStrokeBoldPercent(uint32_t glyphs) {
    return glyphs <= 2 ? 122 : glyphs == 3 ? 116 : glyphs == 4 ? 114 : 111;
}

void WordStrokeRule(REPage* page) {
    HeavyWordsBold(
        page, [](const GlyphRecord* g, const WordRecord*) { return GlyphStroke(g); },
        WordStrokeBoldPercent);
}

// Digits give 0 to 9, capitals 10 to 35, small letters 36 to 61, so 'C' is 12 and 'c' is 38.
// Callers must test for -1 before using the result as an index.
int InkClassOf(uint8_t r) {
    if (r >= '0' && r <= '9') {
        return r - '0';
    }
    if (r >= 'A' && r <= 'Z') {
        return 10 + (r - 'A');
    }
    if (r >= 'a' && r <= 'z') {
        return 36 + (r - 'a');
    }
    return -1;
}

void ClassInkPass(REPage* page, InkClassTables* tables) {
    GlyphInkMeasures inks;
    ClassInkPass(page, tables, inks);
}

// The tables must come in zeroed, since the rounds add to them without clearing. The order is
// fixed: the second round needs the first one's means, and the word decisions need the second's
// figures and the all-bold line flags.
void ClassInkPass(REPage* page, InkClassTables* tables, GlyphInkMeasures& inks) {
    if (page == nullptr || tables == nullptr) {
        return;
    }
    FirstRound(page, tables, inks);
    SecondRound(page, tables, inks);
    WordDecisions(page, tables, inks);
    HyphenCarry(page);
}

}  // namespace qel
