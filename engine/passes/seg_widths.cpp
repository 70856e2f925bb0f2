/*
 * Turns font measurements into pixel width limits, and maps characters and cut positions to table
 * indexes and bands. Each ratio is sought first in the font's measured widths, then in a width
 * record, and a record without a reference height gives way to the built-in one. WidthModelBuild
 * stores the four ratios once the segmenter's job is set; the one-argument WidthRange then
 * combines them with the job and mode in work. All arithmetic is in truncating integers, so the
 * order of multiplication and division affects the results.
 */
#include "passes/seg_widths.h"

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "passes/font_width_stats.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

// A record in the form of vq.db's, from typical widths at height 100 (i 20,
// W 90, t 28, m 80), for fonts whose record cannot be used.
constexpr uint8_t kBuiltInWidthRecord[kCharWidthRecordBytes] = {20, 89, 31, 81,  22,
                                                                94, 33, 80, 100, 100};

constexpr size_t kRecordItalicAt = 4;  // the italic widths follow the upright ones
constexpr size_t kRecordLowAt = 2;     // within a style: tall a, tall b, low a, low b

// One estimator: the character whose mean width is read and what it is
// divided by (a ratio is width x 10 / divisor); divisor 0 stands for
// width x 100 / 95.
struct Estimator {
    char c;
    int divisor;
};
constexpr int kEstimatorsMax = 3;
struct EstimatorList {
    Estimator e[kEstimatorsMax];
    int n;
};
// Indexed by italic, then by ratio number, so the lists must keep the order of the kWidthRatio
// constants. Within a list the order is the preference: the first character with a width decides
// alone, without averaging.
constexpr EstimatorList kEstimators[2][4] = {
    {{{{'t', 12}, {'r', 14}, {'s', 16}}, 3},
     {{{'m', 9}, {'w', 8}}, 2},
     {{{'i', 13}, {'l', 14}, {'I', 15}}, 3},
     {{{'W', 0}, {'M', 8}}, 2}},
    {{{{'t', 11}, {'r', 16}, {'s', 17}}, 3},
     {{{'m', 9}, {'w', 8}}, 2},
     {{{'i', 12}, {'l', 12}}, 2},
     {{{'W', 9}, {'M', 9}}, 2}},
};

constexpr uint16_t kLetterPairBase = 162;
constexpr uint16_t kDigitPairBase = 62;
constexpr uint16_t kIndexHighCode = 1;  // shared with '1'
constexpr uint16_t kIndexOther = 2858;  // shared with the pair 'z' 's'
constexpr uint8_t kHighCodeAbove = 175;
// Each mask holds the band's own bit and those of its direct neighbours, so a cut one band off
// still matches: band 2 gives 0x0E, bits 1 to 3.
constexpr uint8_t kBandMasks[kBandCount] = {0x03, 0x07, 0x0E, 0x1C, 0x18};

uint16_t RatioFromRecord(const uint8_t* record, bool italic, int which) {
    const uint8_t* r = record;
    size_t ref_at = italic ? kWidthRecordItalicRefAt : kWidthRecordUprightRefAt;
    // A reference of 0 would make the divisions below fail, so the whole record is swapped and ref
    // is read from the new one.
    if (r[ref_at] == 0) {
        r = kBuiltInWidthRecord;
    }
    const int ref = r[ref_at];
    const size_t at =
        (italic ? kRecordItalicAt : 0) + (which >= kWidthRatioTallMin ? 0 : kRecordLowAt);
    const int a = r[at];
    const int b = r[at + 1];
    const int ratio = a * 64 / ref;
    // Even numbers are minimums, odd ones maximums. A quarter of the first ratio comes off the
    // minimum and goes into the maximum: the built-in upright low bytes give 31 x 64 / 100 = 19,
    // so 15 and 4 + 51 = 55.
    if (which % 2 == 0) {
        return static_cast<uint16_t>(ratio - ratio / 4);
    }
    return static_cast<uint16_t>(ratio / 4 + b * 64 / ref);
}

// A letter's number among the 52 of the pair index: 'A'-'Z' 0..25, 'a'-'z' 26..51.
uint16_t LetterNumber(uint8_t c) {
    return CodeIsUpper(c) ? static_cast<uint16_t>(c - 'A') : static_cast<uint16_t>(26 + c - 'a');
}

}  // namespace

const uint8_t* WidthRecordOf(const RecognitionContext* ctx, uint16_t font_id) {
    // With three sets or fewer the font count below would be zero or wrap around in 16 bits.
    if (ctx == nullptr || ctx->seg_widths == nullptr || ctx->set_count <= 3) {
        return kBuiltInWidthRecord;
    }
    const uint16_t fonts = static_cast<uint16_t>(ctx->set_count - 3);
    const uint16_t k = font_id >= 1 && font_id <= fonts ? static_cast<uint16_t>(font_id - 1) : 0;
    return ctx->seg_widths + size_t{k} * kCharWidthRecordBytes;
}

uint16_t WidthRatioFromStats(const uint16_t* stats, bool italic, int which) {
    if (stats == nullptr || which < 0 || which > kWidthRatioTallMax) {
        return 0;
    }
    const uint16_t* block = stats + (italic ? kWidthClasses : 0);
    const EstimatorList& list = kEstimators[italic ? 1 : 0][which];
    for (int i = 0; i < list.n; ++i) {
        const int stat = block[CharClassIndex(static_cast<uint8_t>(list.e[i].c))];
        if (stat == 0) {
            continue;
        }
        // Multiplying first keeps precision; a tiny width can still truncate to 0 (1 x 10 / 12),
        // which WidthRatio takes as nothing measured.
        const int ratio = list.e[i].divisor == 0 ? stat * 100 / 95 : stat * 10 / list.e[i].divisor;
        return static_cast<uint16_t>(ratio);
    }
    return 0;
}

uint16_t WidthRatio(const WordJob* job, const uint8_t* record, int which) {
    const bool italic = job != nullptr && (job->word_flags & kWordItalic) != 0;
    if (job != nullptr && job->font_width_stats != nullptr) {
        const auto* stats = static_cast<const FontWidthStats*>(job->font_width_stats);
        // The upright array serves both styles: the italic widths are reached by an offset of
        // kWidthClasses, so they must follow it directly in FontWidthStats.
        const uint16_t ratio = WidthRatioFromStats(stats->upright_widths, italic, which);
        if (ratio != 0) {
            return ratio;
        }
    }
    return RatioFromRecord(record != nullptr ? record : kBuiltInWidthRecord, italic, which);
}

void WidthModelFill(const WordJob* job, WidthModel* model) {
    const RecognitionContext* ctx = job != nullptr ? job->context : nullptr;
    const uint8_t* record = WidthRecordOf(ctx, job != nullptr ? job->font_id : 0);
    model->low_min = WidthRatio(job, record, kWidthRatioLowMin);
    model->low_max = WidthRatio(job, record, kWidthRatioLowMax);
    model->tall_min = WidthRatio(job, record, kWidthRatioTallMin);
    model->tall_max = WidthRatio(job, record, kWidthRatioTallMax);
}

WidthBounds WidthRange(const WidthModel& model, const WordJob* job, uint16_t mode, int height) {
    int hi = job != nullptr ? job->high_size : 0;
    int lo = job != nullptr ? job->low_size : 0;
    // Only modes 1 and 2 scale the glyph; the fallback mark (4) does not.
    if (mode == 1 || mode == 2) {
        hi >>= mode;
        lo >>= mode;
    }
    // Tall starts above a third of the way from the low to the high size: with 20 and 30, from 24
    // rows on.
    const bool tall = lo + (hi - lo) / 3 < height;
    // Below one and a half times the high size the base is that size and not the glyph's own
    // height, so the height then matters only for the choice between low and tall.
    const int base = hi * 3 / 2 > height ? hi : (height > 0 ? height : 0);
    const int min_ratio = tall ? model.tall_min : model.low_min;
    const int max_ratio = tall ? model.tall_max : model.low_max;
    WidthBounds r{(min_ratio * base) >> 6, (max_ratio * base) >> 6};
    // Widening is skipped unless the minimum stays at 2 pixels or more, so it cannot push the
    // minimum to zero or below.
    if (base / 16 + 2 <= r.min) {
        r.min -= base / 16;
        r.max += base / 16;
    }
    return r;
}

uint16_t CharClassIndex(uint8_t code) {
    if (CodeIsDigit(code)) {
        return static_cast<uint16_t>(code - '0');
    }
    if (CodeIsUpper(code)) {
        return static_cast<uint16_t>(10 + code - 'A');
    }
    if (CodeIsLower(code)) {
        return static_cast<uint16_t>(36 + code - 'a');
    }
    // Unchanged codes overlap the letter numbers ('.' is 46, as is 'k'), which is why
    // CharPairIndex tests for alphanumerics before it uses this index.
    return code;
}

uint16_t CharPairIndex(uint8_t first, uint8_t second) {
    if (second == kPairSingle) {
        if (CodeIsAlnum(first)) {
            return CharClassIndex(first);
        }
        return first > kHighCodeAbove ? kIndexHighCode : kIndexOther;
    }
    if (CodeIsDigit(first) && CodeIsDigit(second)) {
        return static_cast<uint16_t>(kDigitPairBase + 10 * (first - '0') + (second - '0'));
    }
    if (CodeIsLetter(first) && CodeIsLetter(second)) {
        return static_cast<uint16_t>(kLetterPairBase + 52 * LetterNumber(first) +
                                     LetterNumber(second));
    }
    const bool high = (first > kHighCodeAbove && !CodeIsLetter(first)) ||
                      (second > kHighCodeAbove && !CodeIsLetter(second));
    return high ? kIndexHighCode : kIndexOther;
}

uint8_t SegTableEntry(const uint8_t* table, uint8_t first, uint8_t second) {
    if (table == nullptr) {
        return 0;
    }
    return table[CharPairIndex(first, second)];
}

uint8_t BandMask(uint8_t band) {
    return band < kBandCount ? kBandMasks[band] : 0;
}

uint8_t PieceBandCompute(int ya, int yb, int top, int height) {
    // Both sides of the division carry a factor of 64, so the mean of the two rows needs no
    // halving: height 10 gives 128, and rows 4 and 5 give 288 / 128 = band 2.
    const int divisor = 64 * height / 5;
    if (divisor <= 0) {
        return kBandNone;
    }
    const int band = (32 * (ya + yb) - 64 * top) / divisor;
    // A quotient of 5 is a cut on the bottom edge and counts as the last band; anything further
    // out, on either side, gives band 0.
    if (band == kBandNone) {
        return kBandCount - 1;
    }
    if (band < 0 || band > kBandNone) {
        return 0;
    }
    return static_cast<uint8_t>(band);
}

void WidthModelBuild(SegState* state) {
    SegmenterState& seg = SegmenterGet();
    // The job must be in work before this call. The array belongs to the state's pool side and
    // both pointers below share it.
    auto* ratios = SegPoolNew<uint16_t>(state->side, 4);
    WidthModel m{};
    WidthModelFill(seg.job, &m);
    ratios[kWidthRatioLowMin] = m.low_min;
    ratios[kWidthRatioLowMax] = m.low_max;
    ratios[kWidthRatioTallMin] = m.tall_min;
    ratios[kWidthRatioTallMax] = m.tall_max;
    state->width_model = ratios;
    seg.width_model = ratios;
}

WidthBounds WidthRange(int height) {
    const SegmenterState& seg = SegmenterGet();
    WidthModel m{};
    if (seg.width_model != nullptr) {
        m = {seg.width_model[kWidthRatioLowMin], seg.width_model[kWidthRatioLowMax],
             seg.width_model[kWidthRatioTallMin], seg.width_model[kWidthRatioTallMax]};
    } else {
        WidthModelFill(seg.job, &m);
    }
    return WidthRange(m, seg.job, seg.mode, height);
}

void PieceBandSet(SegPiece* piece, const SegCut* cut) {
    // The stretches are checked for null before their counts are read, and the indexes before the
    // points; a cut that fails gets kBandNone, whose mask is 0.
    if (cut == nullptr || cut->upper == nullptr || cut->lower == nullptr ||
        cut->upper_index >= cut->upper->count || cut->lower_index >= cut->lower->count) {
        piece->extra = kBandNone;
        return;
    }
    const int ya = cut->upper->points[cut->upper_index].y;
    const int yb = cut->lower->points[cut->lower_index].y;
    piece->extra = PieceBandCompute(ya, yb, piece->rect.top, GlyphHeight(piece));
}

}  // namespace qel
