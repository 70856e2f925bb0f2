/*
 * Reduces a line group's words and glyphs to a few figures and judges from them whether the group
 * is text. GroupStatistics drops noise and yields scores, rejects and other-font counts; TextRule
 * weighs these against a ring of the last three recorded entries, or against fixed limits while
 * that ring holds no usable entry. A lower score is a better reading throughout. A word's size
 * field first counts ratio measurements and later holds a 0 or 1 flag, so the ratio sums must
 * become means before the clusters are formed. History, block doubt, quality sums and font votes
 * live in the shared recognition context, so results depend on what earlier groups left there.
 */
#include "passes/line_figures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

constexpr int kOneRatioScoreAtMost = 27;
// Equal to kNoCluster, so the valid cluster indexes 0 to 4 can never be mistaken for "no cluster";
// raising one without the other breaks that.
constexpr int kMaxClusters = 5;
// LineDoubtTest compares this with the group's glyph count, not with a number of lines.
constexpr int kGroupOfLinesFrom = 4;
constexpr int kWideGapFrom = 3;
constexpr uint8_t kCountedLineHighFrom = 20;
constexpr uint16_t kLeaderGlyphsFrom = 9;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A word's ratio sums into means (join_kind, width_scale; size counts).
void WordRatioMeans(WordRecord* w) {
    int n = w->size;
    if (n >= 2) {
        w->join_kind = static_cast<int16_t>(w->join_kind / n);
        w->width_scale = static_cast<int16_t>(w->width_scale / n);
        return;
    }
    int read = 0;
    int score = 255;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        uint8_t c = GlyphCode(g);
        if (c != kCodeReject && c != kCodeNoise) {
            ++read;
            score = g->score;
        }
    }
    // A single measurement has nothing to average against, so it is kept only when the word has
    // exactly one read glyph and that glyph scored 27 or better. Otherwise both ratios become 0,
    // which the later steps take as "not measured".
    if (!(n == 1 && read == 1 && score <= kOneRatioScoreAtMost)) {
        w->join_kind = 0;
        w->width_scale = 0;
    }
}

// How far a word's sizes lie from its font's: the farther of its height
// scale and its width scale weighted by 5/8 (0 = not measured).
int WordDeviation(const WordRecord* w) {
    int d = 0;
    if (w->join_kind > 0) {
        d = std::abs(w->join_kind - 100);
    }
    if (w->width_scale > 0) {
        d = std::max(d, std::abs((w->width_scale - 100) * 5 / 8));
    }
    return d;
}

struct ClusterSet {
    int centres[kMaxClusters] = {};
    int count = 0;
};

// Puts v in the nearest cluster if it lies strictly closer than t, otherwise opens a new cluster
// with v as its centre. With t = 12 and a centre at 100, 111 joins and 112 opens a second cluster.
// On a tie the earlier cluster wins, and once all five are taken a distant value gets kNoCluster.
uint8_t ClusterOf(ClusterSet* set, int v, int t) {
    int best = -1;
    int dist = 0;
    for (int c = 0; c < set->count; ++c) {
        int d = std::abs(v - set->centres[c]);
        if (best < 0 || d < dist) {
            best = c;
            dist = d;
        }
    }
    if (best >= 0 && dist < t) {
        return static_cast<uint8_t>(best);
    }
    if (set->count < kMaxClusters) {
        set->centres[set->count] = v;
        return static_cast<uint8_t>(set->count++);
    }
    return kNoCluster;
}

// The values a word hands to a neighbour without a cluster.
struct WordSizeValues {
    uint8_t high;
    uint8_t low;
    uint8_t size;
    int16_t join_kind;
    int16_t width_scale;
};

WordSizeValues ValuesOf(const WordRecord* w) {
    return {w->high_size, w->low_size, w->size, w->join_kind, w->width_scale};
}

// The height and width passes run separately, so each hands over only its own fields; copying all
// of them would overwrite what the other pass worked out.
void ValuesTake(WordRecord* w, const WordSizeValues& v, bool height) {
    if (height) {
        w->high_size = v.high;
        w->low_size = v.low;
        w->size = v.size;
        w->join_kind = v.join_kind;
    } else {
        w->width_scale = v.width_scale;
    }
}

// Groups the words' scales in two rounds, replaces each scale by a value drawn from its cluster's
// centre, then lets words without a cluster borrow from a neighbour. The tolerance also selects
// the field: exactly kHeightTolerance means heights, any other value means widths.
void LineSizeClusters(RELine* line, uint16_t t) {
    bool height = t == kHeightTolerance;
    std::array<WordRecord*, 256> words{};
    std::array<uint8_t, 256> cluster{};
    int n = 0;
    // Words past the 256th stay out of the arrays and keep the values they came with.
    for (WordRecord* w = line->first_word; w != nullptr && n < 256; w = w->next) {
        words[static_cast<size_t>(n++)] = w;
    }
    auto value = [&](const WordRecord* w) { return height ? w->join_kind : w->width_scale; };
    ClusterSet set;
    for (int i = 0; i < n; ++i) {
        int v = value(words[i]);
        cluster[i] = v > 0 ? ClusterOf(&set, v, t) : kNoCluster;
    }
    // The first round's centres are just the first value met, which depends on word order.
    // Averaging the members and assigning again evens this out: 100, 108 and 115 at tolerance 12
    // give centres 100 and 115, then 104 and 115. The second round may still open a cluster for a
    // value that its moved centre no longer reaches.
    for (int c = 0; c < set.count; ++c) {
        int sum = 0;
        int members = 0;
        for (int i = 0; i < n; ++i) {
            if (cluster[i] == c) {
                sum += value(words[i]);
                ++members;
            }
        }
        set.centres[c] = members > 0 ? sum / members : set.centres[c];
    }
    for (int i = 0; i < n; ++i) {
        int v = value(words[i]);
        cluster[i] = v > 0 ? ClusterOf(&set, v, t) : kNoCluster;
    }
    // Words without sizes of their own take the last own ones (the line's
    // before the first).
    uint8_t last_high = line->high_size;
    uint8_t last_low = line->low_size;
    int pending = -1;  // first word of a run waiting for values
    for (int i = 0; i < n; ++i) {
        WordRecord* w = words[i];
        if (height) {
            if (w->high_size == 0) {
                w->high_size = last_high;
                w->low_size = last_low;
            } else {
                // Remembered before the scaling below, so a later word without sizes borrows the
                // unscaled ones and is then scaled by its own cluster's centre, not twice.
                last_high = w->high_size;
                last_low = w->low_size;
            }
        }
        if (cluster[i] != kNoCluster) {
            int centre = set.centres[cluster[i]];
            if (height) {
                w->join_kind = static_cast<int16_t>(centre);
                // A high size of 20 in a cluster centred on 110 becomes 22; the clamp keeps large
                // products within the byte field.
                w->high_size = Clamp8(w->high_size * centre / 100);
                w->low_size = Clamp8(w->low_size * centre / 100);
                w->size = std::abs(centre - 100) >= kHeightTolerance ? 1 : 0;
            } else if (centre > 0) {
                // The result is the word's height scale as a percentage of the width centre: 110
                // over a centre of 125 gives 88. It reads join_kind, so it depends on whether a
                // height pass has already replaced that by its cluster centre.
                w->width_scale = static_cast<int16_t>(w->join_kind * 100 / centre);
            }
            if (pending >= 0) {
                // The waiting words take the values after this word's own update, so they receive
                // the cluster's scale and not the raw measurement.
                for (int k = pending; k < i; ++k) {
                    ValuesTake(words[k], ValuesOf(w), height);
                }
                pending = -1;
            }
            continue;
        }
        // A word without a cluster leans to the side it stands closer to, judged by blanks: if the
        // gap before it is no smaller than the gap before its left neighbour, it copies that
        // neighbour at once. Otherwise it opens a run that waits for the next clustered word, and
        // later unclustered words join that run whatever their gaps.
        if (pending < 0 && i > 0 && w->blanks_before >= words[i - 1]->blanks_before) {
            ValuesTake(w, ValuesOf(words[i - 1]), height);
        } else if (pending < 0) {
            pending = i;
        }
    }
    // A run that reaches the line's end has no right neighbour and falls back on the word before
    // it. A run starting at word 0 means that no word had a cluster, so there is nothing to copy.
    if (pending > 0) {
        for (int k = pending; k < n; ++k) {
            ValuesTake(words[k], ValuesOf(words[pending - 1]), height);
        }
    }
}

// Figures of part of a line: the words from `from` up to `to`.
struct PartFigures {
    int sum = 0;
    int read = 0;
    int rejects = 0;
    int other = 0;
    int total = 0;
};

// Rejects count towards the total but not towards the score sum or the other-font count, so a mean
// must be taken over `read` and percentages over `total`. A null `to` runs to the line's end.
PartFigures PartCount(const RELine* line, const WordRecord* from, const WordRecord* to) {
    PartFigures p;
    for (const WordRecord* w = from; w != nullptr && w != to; w = w->next) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            uint8_t c = GlyphCode(g);
            if (c == kCodeNoise) {
                continue;
            }
            ++p.total;
            if (c == kCodeReject) {
                ++p.rejects;
                continue;
            }
            p.sum += g->score;
            ++p.read;
            p.other += g->font_id != line->font_id ? 1 : 0;
        }
    }
    return p;
}

// The representative word size of a line: the words' common high size, or
// the middle of their sizes when those lie at most 4 apart; false for a
// wider spread. The current line is looked at up to its first word that
// differs.
bool RepresentativeSize(const RELine* line, bool up_to_first_difference, int* size) {
    int lo = -1;
    int hi = -1;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        int h = w->high_size;
        // Tested before lo and hi take in this word, so the first differing word still widens the
        // range before the loop stops. Sizes 18 and 21 give 19, while 18 and 23 are too far apart.
        bool differs = lo >= 0 && (h != lo || h != hi);
        lo = lo < 0 ? h : std::min(lo, h);
        hi = hi < 0 ? h : std::max(hi, h);
        if (differs && up_to_first_difference) {
            break;
        }
    }
    if (lo < 0) {
        lo = hi = 0;
    }
    if (hi - lo > 4) {
        return false;
    }
    *size = (lo + hi) / 2;
    if (*size == 0) {
        *size = line->high_size;
    }
    return true;
}

}  // namespace

REBlock* LinePassBlock() {
    return static_cast<REBlock*>(Ctx()->next_block);
}

bool BlockKeepsLines() {
    REBlock* b = LinePassBlock();
    return b != nullptr && (b->flags & kBlockKeepLines) != 0;
}

LineHistory* LineHistoryGet() {
    // Views the context's line_stats block through the struct, so the field order and size of
    // LineHistory must match that block's layout.
    return reinterpret_cast<LineHistory*>(Ctx()->line_stats);
}

// Overwrites the oldest of the three entries once the ring is full. Groups without counted glyphs
// are skipped, since g is the divisor of both percentages.
void LineHistoryRecord(const GroupFigures& f) {
    LineHistory* h = LineHistoryGet();
    if (h == nullptr || f.g <= 0) {
        return;
    }
    int i = h->count % kHistoryLines;
    h->other_percent[i] = static_cast<uint16_t>(f.o * 100 / f.g);
    h->mean_score[i] = static_cast<uint16_t>(f.s);
    h->reject_percent[i] = static_cast<uint16_t>(f.r * 100 / f.g);
    h->count = static_cast<uint16_t>(h->count + 1);
    // The sum runs on over the whole page, unlike the ring; LinePassPageEnd divides it by the
    // recorded count to get the page's mean.
    Ctx()->mean_score_sum = static_cast<uint16_t>(Ctx()->mean_score_sum + f.s);
}

HistoryFigures LineHistoryFigures() {
    HistoryFigures f;
    LineHistory* h = LineHistoryGet();
    if (h == nullptr) {
        return f;
    }
    int n = 0;
    int entries = std::min<int>(h->count, kHistoryLines);
    for (int i = 0; i < entries; ++i) {
        if (h->mean_score[i] == 0) {
            continue;  // an entry without a mean is no figure, and never a divisor
        }
        ++n;
        f.mean_s += h->mean_score[i];
        f.mean_o += h->other_percent[i];
        f.mean_r += h->reject_percent[i];
        f.max_s = std::max<int>(f.max_s, h->mean_score[i]);
        f.max_o = std::max<int>(f.max_o, h->other_percent[i]);
        f.max_r = std::max<int>(f.max_r, h->reject_percent[i]);
    }
    if (n > 0) {
        f.any = true;
        f.mean_s /= n;
        f.mean_o /= n;
        f.mean_r /= n;
    }
    return f;
}

uint16_t LineHistoryMean() {
    HistoryFigures f = LineHistoryFigures();
    return static_cast<uint16_t>(f.any ? std::max<int>(f.mean_s, kHistoryMeanFloor)
                                       : kHistoryMeanFloor);
}

// Modifies the group as well as measuring it: noise glyphs are unlinked, reject flags and ink
// densities are renewed, and font votes are added, so a repeated call votes again. The group's
// mean is written to its lines in a second loop, because it is known only after the last line.
GroupFigures GroupStatistics(RELine* first, RELine* end, uint16_t mode) {
    RecognitionContext* ctx = Ctx();
    GroupFigures f;
    int sum = 0;
    int deviation = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        l->mean_score = kNoScoreMean;
        int total = 0;
        int rejects = 0;
        int read = 0;
        bool noise_left = false;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (mode < 2) {
                WordRatioMeans(w);
            }
            deviation = std::max(deviation, WordDeviation(w));
            w->flags = static_cast<uint16_t>(w->flags & ~kWordHoldsReject);
            uint16_t before = w->glyph_count;
            int ink = 0;
            int inked = 0;
            bool lost = false;
            for (GlyphRecord* g = w->first_glyph; g != nullptr;) {
                uint8_t c = GlyphCode(g);
                if (c == kCodeNoise) {
                    // Unlinking hands back the glyph to go on with, so the loop must not advance
                    // by g->next here. The glyph count was saved beforehand because WordNoiseDrop
                    // needs the count from before the removal.
                    g = GlyphUnlink(w, g);
                    lost = true;
                    continue;
                }
                if (g->extra != 0) {
                    ink += g->extra;
                    ++inked;
                }
                ++total;
                if (c == kCodeReject) {
                    ++rejects;
                    w->flags |= kWordHoldsReject;
                } else {
                    sum += g->score;
                    ++read;
                    // Guards the vote table: a line's unidentified font id is set_count + 1, and
                    // an id of set_count or more has no vote here. Votes stop at 0xFFFF instead of
                    // wrapping to 0.
                    if (ctx->font_votes != nullptr && g->font_id < ctx->set_count) {
                        ctx->font_votes[g->font_id] = static_cast<uint16_t>(
                            std::min(0xFFFF, ctx->font_votes[g->font_id] + 1));
                    }
                    f.o += g->font_id != l->font_id ? 1 : 0;
                }
                g = g->next;
            }
            w->ink_density = static_cast<uint8_t>(inked > 0 ? ink / inked : 0);
            if (lost) {
                WordBoundsUpdate(w);
                WordNoiseDrop(w, before);
                noise_left = true;
            }
        }
        // A line with nothing read counts only if it is at least 20 high, so small specks do not
        // raise the reject share. Such a line holds rejects only, so g - r stays the number of
        // read glyphs. A line with 8 readings summing to 240 and 2 rejects, next to a 14-high line
        // of 5 rejects, gives g = 10, r = 2 and s = 30.
        if (read > 0 || l->high_size >= kCountedLineHighFrom) {
            f.g += total;
            f.r += rejects;
        }
        if (noise_left) {
            // Left until the word loop is over, so that the loop does not walk a list whose words
            // are being taken out.
            LineEmptyWordsDrop(l);
        }
    }
    f.s = f.g - f.r > 0 ? sum / (f.g - f.r) : kNoScoreMean;
    f.d = deviation;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        l->mean_score = Clamp8(f.s);
    }
    return f;
}

void GroupSizeClusters(RELine* first, RELine* end, uint16_t tolerance) {
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        LineSizeClusters(l, tolerance);
    }
}

// Raises zero sizes to 1 and settles the size flag from both scales, replacing whatever the field
// held. A height scale of 112 or 88 sets it, as does a width scale of 124 or 76; 111 with 123 does
// not.
void GroupSizesFinish(RELine* first, RELine* end) {
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        l->high_size = l->high_size == 0 ? 1 : l->high_size;
        l->low_size = l->low_size == 0 ? 1 : l->low_size;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            w->high_size = w->high_size == 0 ? 1 : w->high_size;
            w->low_size = w->low_size == 0 ? 1 : w->low_size;
            bool tall = w->join_kind > 0 && std::abs(w->join_kind - 100) >= kHeightTolerance;
            bool wide = w->width_scale > 0 && std::abs(w->width_scale - 100) > kWidthTolerance - 1;
            w->size = tall || wide ? 1 : 0;
        }
    }
}

// Needs line heights more than 3 apart and words uniform enough to give each line one size. The
// jump must then exceed a fifth of both sizes together: from 20 to 31 the difference 11 beats 6 +
// 4, while from 20 to 30 it does not.
bool SizeJumpTest(const RELine* previous, const RELine* current) {
    if (previous == nullptr || current == nullptr ||
        std::abs(previous->high_size - current->high_size) <= 3) {
        return false;
    }
    int prev = 0;
    int cur = 0;
    if (!RepresentativeSize(previous, false, &prev) || !RepresentativeSize(current, true, &cur)) {
        return false;
    }
    return std::abs(cur - prev) > cur / 5 + prev / 5;
}

// The tests run from clear cases to finer ones, and the first that applies decides, so reordering
// them changes results. The early acceptances shield a group from the later refusals.
bool TextRule(int s, int o, int r, const HistoryFigures& h, RELine* line) {
    RecognitionContext* ctx = Ctx();
    if (s < 24 && o < 20 && r == 0) {
        return true;
    }
    // This is also kNoScoreMean, so a group in which nothing was read is refused here, before any
    // history or block doubt can accept it.
    if (s >= 96) {
        return false;
    }
    if (!h.any) {
        // Without history, score and rejects share one budget of 50: s = 36 uses 25 and leaves
        // room for 25 percent rejects, and 26 percent is refused.
        return !(r + s * 50 / 72 > 50);
    }
    // The limits lie 40 percent above the history's mean but never below its maximum: mean 30 and
    // maximum 38 give 42. For rejects, a history whose mean equals its maximum gets one point of
    // slack.
    int s3 = std::max(h.mean_s * 140 / 100, h.max_s);
    int o4 = std::max(h.mean_o * 140 / 100, h.max_o);
    int r5 = h.mean_r < h.max_r ? h.max_r : h.max_r + 1;
    bool doubtful = ctx->block_doubtful != 0;
    bool undegraded = ctx->degraded == 0;
    // A doubtful block whose kept groups read poorly all through keeps its
    // lines as text in either quality: against its own poor history no line
    // stands out.
    if (doubtful && ctx->block_quality_count > 3 &&
        ctx->block_quality_sum / ctx->block_quality_count < 650) {
        return true;
    }
    if ((s > s3 && o > o4 && r > r5) || (s > s3 && o > h.mean_o && r > r5) ||
        (s > h.mean_s && o > 2 * o4 && o > 40) || o > 50 || (s > 54 && s > h.mean_s && r > 30) ||
        (s > h.mean_s && r > 55) || (s > h.max_s && r5 != 0 && r > 30 && r > r5) || r == 100 ||
        (s > 64 && s > h.max_s * 110 / 100) ||
        (s > h.max_s * 3 / 2 && s > 32 && o > h.mean_o && r > h.mean_r)) {
        return false;
    }
    // Figures only somewhat worse than the history are not enough by themselves here; the line
    // must also jump in size against the previous group. Without a previous group SizeJumpTest
    // answers false and this refusal drops out.
    if (((s > h.max_s && s > 32) || (s > h.mean_s && s > 48)) && (o > h.max_o || r > h.max_r) &&
        SizeJumpTest(static_cast<RELine*>(ctx->prev_group), line)) {
        return false;
    }
    // Lines that confirmed their font one after another are print that reads
    // well, degraded quality or not; a doubtful block or a draft read is text
    // here only in letter quality.
    if (ctx->font_confirm_run > 2 ||
        (undegraded && (doubtful || (ctx->options & kOptionDraft) != 0))) {
        return true;
    }
    // Milder refusals, reached only when neither a run of confirmed fonts nor the letter-quality
    // exception above has accepted the line.
    if ((s > h.mean_s && o > o4 && r > r5) || (s > h.mean_s && o > o4 && o > 30 && r > h.mean_r) ||
        (s > s3 && s > 48 && o > h.mean_o && r > h.mean_r) ||
        (s * 50 / 72 + r > 50 && s > h.mean_s * 140 / 100)) {
        return false;
    }
    return true;
}

bool RejectOfLettersRunTogether(const RELine* line, const GlyphRecord* g) {
    const int h = g->rect.bottom - g->rect.top;
    const int w = g->rect.right - g->rect.left;
    const int high = line->high_size;
    return high > 0 && 2 * h >= high && 2 * h <= 3 * high && w >= 2 * h;
}

bool NotTextRule(const uint8_t* alt_pool, RELine* first, RELine* end) {
    int total = 0;
    int rejects = 0;
    int punct = 0;
    int bars = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            // Long dotted leaders consist of punctuation by nature and would push a normal
            // contents line over the limits, so they are left out of the total too.
            if ((w->flags & kWordDottedLeader) != 0 && w->glyph_count >= kLeaderGlyphsFrom) {
                continue;
            }
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                uint8_t c = GlyphCode(g);
                if (c == kCodeSeeAlternates) {
                    c = GlyphAltCode(alt_pool, g);
                }
                ++total;
                if (c == kCodeReject && !RejectOfLettersRunTogether(l, g)) {
                    ++rejects;
                } else if (c == kCodeReject) {
                    // Already added to the total but to none of the bad counts, so it lowers the
                    // share of noise.
                    continue;
                } else if (CharShapeHas(c, kShapePunctuation)) {
                    ++punct;
                } else if (CharShapeHas(c, kShapeVerticalBar)) {
                    ++bars;
                }
            }
        }
    }
    // Of 10 glyphs, 9 rejects or punctuation marks suffice, or 6 rejects when bars and punctuation
    // make up the other 4. An empty group compares 0 with 0 and is not called noise.
    return rejects + punct > total * 8 / 10 ||
           (rejects > total / 2 && rejects + bars + punct > total * 9 / 10);
}

// Finds the gap from which a line is cut into parts, about halfway between its mean and widest
// gap. Four words with gaps 1, 1 and 7 have mean 9 / 4 = 2 and threshold (7 + 1 + 2) / 2 = 5. The
// blanks before the first word are ignored, and the result is never below 2.
uint16_t LineGapThreshold(const RELine* line) {
    if (line->first_word == nullptr) {
        return 2;
    }
    int most = 2;
    int sum = 0;
    for (const WordRecord* w = line->first_word->next; w != nullptr; w = w->next) {
        most = std::max<int>(most, w->blanks_before);
        sum += w->blanks_before;
    }
    int mean = line->word_count > 0 ? sum / line->word_count : 0;
    return static_cast<uint16_t>(mean != 0 && mean < most ? (most + 1 + mean) / 2 : most);
}

// Judges a single line part by part, so that noise beside good text is not hidden in the line's
// average; one failing part makes the answer false. Groups of several lines or of fewer than 4
// glyphs pass untested.
bool LineDoubtTest(const uint8_t* /*alt_pool*/, RELine* first, RELine* end, const GroupFigures& f) {
    if (f.g < kGroupOfLinesFrom || (first != nullptr && first->next != end)) {
        return true;
    }
    HistoryFigures h = LineHistoryFigures();
    uint16_t gap = LineGapThreshold(first);
    if (gap < kWideGapFrom) {
        return f.g == 0 || TextRule(f.s, f.o * 100 / f.g, f.r * 100 / f.g, h, first);
    }
    const WordRecord* from = first->first_word;
    while (from != nullptr) {
        const WordRecord* to = from->next;
        while (to != nullptr && to->blanks_before < gap) {
            to = to->next;
        }
        PartFigures p = PartCount(first, from, to);
        if (p.total > 0) {
            // A part without readings consists of rejects only. It borrows the history's mean
            // score so that its reject share decides; without history it gets 96, which TextRule
            // refuses.
            int s = p.read > 0 ? p.sum / p.read : (h.any ? h.mean_s : kNoScoreMean);
            if (!TextRule(s, p.other * 100 / p.total, p.rejects * 100 / p.total, h, first)) {
                return false;
            }
        }
        from = to;
    }
    return true;
}

// Sets the flag that TextRule reads for the following groups and that BlockLeave copies into the
// block's flags.
void BlockDoubtRule(uint32_t quality, int rejects, int glyphs) {
    RecognitionContext* ctx = Ctx();
    uint32_t kept = ctx->block_quality_count;
    // The test for fewer than 2 entries must come first, as it keeps kept - 1 from being a zero
    // divisor.
    if (kept < 2 || (quality == 0 && ctx->block_quality_sum / (kept - 1) > 900)) {
        ctx->block_doubtful = 0;
        return;
    }
    uint32_t mean = ctx->block_quality_sum / kept;
    if (mean < 651) {
        ctx->block_doubtful = glyphs < 11 || quality < 901 ? 1 : 0;
        return;
    }
    // At a middling mean, doubt needs everything to point the same way: a mean of 700 with 25
    // rejects among 100 glyphs at line height 16 is doubtful, but at height 18 it is not. Testing
    // for zero glyphs first protects the division.
    bool fine = glyphs == 0 || rejects * 100 / glyphs < 21 || ctx->line_high_size > 17 ||
                rejects < 21 || mean > 749;
    ctx->block_doubtful = fine ? 0 : 1;
}

bool SizeDropRule(uint32_t quality, const RELine* line) {
    bool small = (quality < 750 && line->high_size < 14) || (quality < 550 && line->high_size < 16);
    return small && line->first_word != nullptr && !BlockKeepsLines() &&
           (line->first_word->flags & kWordDottedLeader) == 0;
}

}  // namespace qel
