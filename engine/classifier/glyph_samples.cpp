/*
 * Keeps a page's glyph images as samples, grouped by font, so that a later glyph can take the
 * reading of an image already seen. SampleCreate turns a glyph into an aligned image with a
 * comparison mask, SampleStore sorts it into its font's tree, and SampleBestMatch searches the
 * trees; both rely on SampleDistance. Samples, groups and occurrence blocks live in the context's
 * pool, so SamplePoolOpen has to come first and ends the life of earlier ones. Match counts
 * gathered by SampleFindSimilar let SamplesAdaptiveDecide switch the page to adaptive matching.
 */
#include "classifier/glyph_samples.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/bit_tables.h"
#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/shape_key.h"
#include "classifier/word_verify_entry.h"
#include "foundation/column_counts.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

constexpr uint32_t kPoolFirstBytes = 32768;
constexpr uint32_t kPoolGrowBytes = 8192;
constexpr int kSampleMaxRows = 60;
constexpr int kSampleMaxBytes = 12;
constexpr int kProfileLimit = 128;
constexpr int kDistanceCap = 600;
// Above this size distance two images are not laid over each other at all.
constexpr int kSizeComparedBelow = 10;
// Search and insertion start with this radius and halve it at each level down: 64, 32, 16, 8.
constexpr int kTopRadius = 64;
constexpr int kOpenMargin = 15;
constexpr int kGroupStopDistance = 6;
constexpr int kFallbackBelow = 20;
// An aligned sample may be one byte wider than its glyph, 13 in all, and two samples may be offset
// by their balance points; 26 bytes by 120 rows hold every such overlay.
constexpr int kFrameBytes = 2 * (kSampleMaxBytes + 1);
constexpr int kFrameRows = 2 * kSampleMaxRows;
constexpr int kAdaptivePercent = 90;
constexpr int kMaskInkOnlyRows = 12;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

SampleGroup* Groups() {
    RecognitionContext* ctx = Ctx();
    return ctx != nullptr ? static_cast<SampleGroup*>(ctx->sample_groups) : nullptr;
}

// Callers count on zeroed memory: new samples and groups need null links, and SampleOccurrenceAdd
// needs empty slots.
void* PoolTake(uint32_t size) {
    RecognitionContext* ctx = Ctx();
    void* mem = nullptr;
    if (ctx == nullptr || ctx->sample_pool == 0 ||
        MemHeapAlloc(ctx->sample_pool, size, &mem) != 0 || mem == nullptr) {
        return nullptr;
    }
    std::memset(mem, 0, size);
    return mem;
}

void PoolGive(void* mem, uint32_t size) {
    RecognitionContext* ctx = Ctx();
    if (ctx != nullptr && ctx->sample_pool != 0 && mem != nullptr) {
        MemHeapFree(ctx->sample_pool, mem, size);
    }
}

// A packed row (in_bytes) copied into out_bytes with its bits moved `shift`
// places right (left when negative); bits moved past either end are dropped.
// Output byte j takes the eight bits from input bit 8j - shift on.
void RowShiftedCopy(const uint8_t* in, int in_bytes, uint8_t* out, int out_bytes, int shift) {
    for (int j = 0; j < out_bytes; ++j) {
        // With shift 3, output byte 1 starts at input bit 5: three bits of byte 0, then five of
        // byte 1. Byte 0 starts at -3, which becomes byte -1, bit 5, so three zero bits come
        // first.
        const int from = 8 * j - shift;
        const int b = from >> 3;
        const int o = from & 7;
        const uint32_t hi = b >= 0 && b < in_bytes ? in[b] : 0;
        const uint32_t lo = b + 1 >= 0 && b + 1 < in_bytes ? in[b + 1] : 0;
        out[j] = static_cast<uint8_t>((((hi << 8) | lo) << o) >> 8);
    }
}

// The edge of a run of inked rows (or columns) whose ink reaches `least`,
// scanning from `from` towards `to`; a run cut by an empty line first is
// passed over. -1 when no run reaches it.
int TrimmedEdge(const int* ink, int from, int to, int least) {
    int step = to >= from ? 1 : -1;
    for (int i = from; i != to + step;) {
        if (ink[i] == 0) {
            i += step;
            continue;
        }
        // For ink 2 0 5 6 and least 4 the first run stops at 2 and is passed over; the answer is
        // index 2, where the sum reaches 5. A least of 0 accepts the first inked line.
        int start = i;
        int sum = 0;
        while (i != to + step && ink[i] != 0 && sum < least) {
            sum += ink[i];
            i += step;
        }
        if (sum >= least) {
            return start;
        }
    }
    return -1;
}

// The ink balance point between first and last: the cursors walk in from
// both ends, the lighter side moving, until they meet.
int BalanceOf(const int* ink, int first, int last) {
    int left = first;
    int right = last;
    int lsum = 0;
    int rsum = 0;
    // Each pass moves at least one cursor, so the loop ends. With ink 4 1 1 2, left takes 4, right
    // takes 2 and 1, and they meet at index 1.
    while (left < right) {
        while (left < right && lsum <= rsum) {
            lsum += ink[left++];
        }
        while (right > left && rsum < lsum) {
            rsum += ink[right--];
        }
    }
    return left;
}

// Marks the pixels where differences between two images count: every pixel
// that is not an edge (an edge pixel differs from a neighbour, or is ink of
// the top or bottom row); small images and adaptive pages keep only inked
// edges.
void MaskMake(GlyphSample* s, bool ink_edges_only) {
    const int rows = s->rows;
    const int bpr = s->bytes_per_row;
    const uint8_t* img = s->bitmap;
    // The mask is the second half of the buffer, right behind the image; SampleDistance looks for
    // it there.
    uint8_t* edge = s->bitmap + rows * bpr;
    std::memset(edge, 0, static_cast<size_t>(rows * bpr));
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = img + y * bpr;
        uint8_t* e = edge + y * bpr;
        const bool top_or_bottom = y == 0 || y == rows - 1;
        for (int i = 0; i < bpr; ++i) {
            // A pixel unlike its left neighbour (blank left of the row):
            // both are edges.
            const uint8_t left =
                static_cast<uint8_t>((row[i] >> 1) | (i > 0 ? row[i - 1] << 7 : 0));
            // For 00111000 change is 00100100, and with its shifted copy 01101100: the blank and
            // the inked pixel at each border. The left neighbour of a byte's first pixel lies in
            // the byte before, hence change >> 7.
            const uint8_t change = static_cast<uint8_t>(row[i] ^ left);
            e[i] |= static_cast<uint8_t>(change | (change << 1));
            if (i > 0) {
                e[i - 1] |= static_cast<uint8_t>(change >> 7);
            }
            // A pixel unlike the one below it: both are edges.
            if (y + 1 < rows) {
                const uint8_t down = static_cast<uint8_t>(row[i] ^ row[i + bpr]);
                e[i] |= down;
                e[i + bpr] |= down;
            }
            if (top_or_bottom) {
                e[i] |= row[i];
            }
        }
    }
    for (int i = 0; i < rows * bpr; ++i) {
        // The stored mask is the inverse: a set bit lets a difference count. Keeping only inked
        // edges leaves blank edge pixels set, so ink growing outwards is counted.
        uint8_t e = edge[i];
        if (ink_edges_only) {
            e &= img[i];
        }
        edge[i] = static_cast<uint8_t>(~e);
    }
}

// The reading of a glyph's image: one code, a pair for an image read as two
// characters, and f-f-i / f-f-l kept as the ff ligature and the third.
void SampleCodes(const GlyphRecord* g, uint8_t* code, uint8_t* code2) {
    *code = GlyphCode(g);
    *code2 = kSampleSingle;
    const GlyphRecord* n = g->next;
    if ((g->flags & kGlyphContinues) == 0 || n == nullptr) {
        return;
    }
    *code2 = GlyphCode(n);
    const GlyphRecord* third = n->next;
    if (*code == 'f' && *code2 == 'f' && (n->flags & kGlyphContinues) != 0 && third != nullptr &&
        (GlyphCode(third) == 'i' || GlyphCode(third) == 'l')) {
        *code = kCodeLigatureFf;
        *code2 = GlyphCode(third);
    }
}

int Lower(uint8_t c) {
    return CodeToLower(c);
}

bool LookalikePair(const GlyphSample* a, const GlyphSample* b) {
    if (a->code2 != kSampleSingle || b->code2 != kSampleSingle) {
        return false;
    }
    static constexpr const char* kSets[] = {"0O", "1lI", "Y\xBE", "$S"};
    for (const char* set : kSets) {
        // strchr would find code 0 at the string's end, hence the second test.
        bool ha = std::strchr(set, a->code) != nullptr && a->code != 0;
        bool hb = std::strchr(set, b->code) != nullptr && b->code != 0;
        if (ha && hb) {
            return true;
        }
    }
    return false;
}

uint8_t DotStemDecide(const GlyphSample* s) {
    const GlyphRecord* g = s->glyph;
    if (g == nullptr || g->bitmap == nullptr) {
        return kCodeReject;
    }
    return ShapeDecideDotStem(g, g->bytes_per_row, static_cast<uint16_t>(GlyphHeight(g)));
}

// An i read against an l or I conflicts only when the i's glyph shows the
// dot and the other's does not.
bool IlSettledByShape(const GlyphSample* a, const GlyphSample* b) {
    if (a->code2 != kSampleSingle || b->code2 != kSampleSingle) {
        return false;
    }
    const GlyphSample* i = a->code == 'i' ? a : b->code == 'i' ? b : nullptr;
    const GlyphSample* other = i == a ? b : a;
    if (i == nullptr || (other->code != 'l' && other->code != 'I')) {
        return false;
    }
    return !(DotStemDecide(i) == 'i' && DotStemDecide(other) != 'i');
}

// Puts x into the open list, in ascending search distance, in front of
// equal ones.
void OpenInsert(std::vector<GlyphSample*>* open, GlyphSample* x) {
    // A sample already waiting is moved, not doubled; this can happen to the group's first sample,
    // which Group puts in before the scan.
    auto at = std::find(open->begin(), open->end(), x);
    if (at != open->end()) {
        open->erase(at);
    }
    auto pos = std::find_if(open->begin(), open->end(), [&](const GlyphSample* o) {
        return o->search_distance >= x->search_distance;
    });
    open->insert(pos, x);
}

// One search for a probe over the groups. code stays kSampleSingle until a sample matches, and the
// loops test it for that. answer may be set earlier, to the sample nearest in size within the
// probe's own font, so a non-null answer is no proof of a match.
struct MatchSearch {
    const GlyphSample* probe;
    uint16_t font_id;
    int threshold;
    uint8_t code = kSampleSingle;
    uint8_t code2 = kSampleSingle;
    uint8_t score = 255;
    GlyphSample* answer = nullptr;
    GlyphSample* fallback = nullptr;
    int fallback_distance = 255;
    int best = 0x7FFFFFFF;

    // Scans one level; true when the group's search is over.
    bool ScanLevel(GlyphSample* level, int radius, bool own_font, int* nearest, uint16_t* size,
                   std::vector<GlyphSample*>* open) {
        for (GlyphSample* x = level; x != nullptr; x = x->next) {
            // The probe may itself be stored; 32767 keeps it from matching itself, while size
            // keeps the value of the sample before.
            int d = 32767;
            if (x != probe) {
                d = SampleDistance(x, probe, size);
            }
            if (code == kSampleSingle && own_font && *size < *nearest) {
                *nearest = *size;
                answer = x;
            }
            // size below d means the images were overlaid and differed; when the size distance
            // alone ended the comparison, the two are equal. The closest such sample is kept for
            // SampleBestMatch to examine if no group matches.
            if (d < fallback_distance && *size < d) {
                fallback = x;
                fallback_distance = d;
            }
            // An equal distance goes to the later sample, unless that one is a rejected piece and
            // a reading is already held.
            bool tie_to_piece = d == best && code != kSampleSingle && x->code == kCodeRejectedPiece;
            if (d < threshold && d <= best && !tie_to_piece) {
                code = x->code;
                code2 = x->code2;
                score = static_cast<uint8_t>(d);
                answer = x;
                best = d;
                if (d < kGroupStopDistance) {
                    return true;
                }
            }
            // Only samples of similar size have their children looked at. At the top this means
            // under 64 + 15 = 79, so the byte field holds the distance and 255 is free as a mark.
            if (*size < radius + kOpenMargin) {
                x->search_distance = static_cast<uint8_t>(*size);
                x->search_radius = static_cast<uint8_t>(radius);
                OpenInsert(open, x);
            }
        }
        return false;
    }

    void Group(SampleGroup* g) {
        if (g->first == nullptr) {
            return;
        }
        std::vector<GlyphSample*> open{g->first};
        // 255 marks an entry not to be expanded. The first sample loses the mark if ScanLevel
        // finds it near enough in size; otherwise it stays at the end of the list and the search
        // stops on it.
        g->first->search_distance = 255;
        int nearest = 0x7FFFFFFF;
        uint16_t size = 255;
        bool own = g->font_id == font_id;
        if (ScanLevel(g->first, kTopRadius, own, &nearest, &size, &open)) {
            return;
        }
        while (!open.empty()) {
            GlyphSample* head = open.front();
            // The last entry stays in the list while its children are scanned; once it is alone
            // again, its mark ends the loop.
            if (open.size() == 1) {
                if (head->search_distance == 255) {
                    return;
                }
                head->search_distance = 255;  // the last entry stays, expanded once
            } else {
                open.erase(open.begin());
            }
            if (head->child != nullptr &&
                ScanLevel(head->child, head->search_radius / 2, own, &nearest, &size, &open)) {
                return;
            }
        }
    }
};

}  // namespace

Status SamplePoolOpen() {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return kHeapBad;
    }
    // Samples, groups and occurrences go with the old pool; pointers to them held elsewhere are
    // dead from here.
    if (ctx->sample_pool != 0) {
        MemHeapDestroy(ctx->sample_pool);
        ctx->sample_pool = 0;
    }
    // SampleStore and SampleGroupAdd append new groups behind an existing one, so while this is
    // null they add no group.
    ctx->sample_groups = nullptr;
    ctx->sample_code_index = nullptr;  // it lay in the old pool
    ctx->sample_pass_matches = 0;
    ctx->sample_pass_exact = 0;
    ctx->adaptive = 0;
    ctx->sample_matches = 0;
    return MemHeapCreate(kHeapZeroFill, kPoolFirstBytes, kPoolGrowBytes, &ctx->sample_pool);
}

void SamplesAdaptiveDecide() {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return;
    }
    // The test for matches guards the division. Whole percents are compared: 91 exact of 100 turn
    // the mode on, 181 of 200 round down to 90 and do not.
    uint32_t matches = ctx->sample_pass_matches;
    ctx->adaptive = matches > 0 && ctx->sample_pass_exact * 100u / matches > kAdaptivePercent;
}

// Returns null for glyphs unfit as samples and when the pool gives no memory. The sample belongs
// to the caller until it is put into a group, and it keeps pointers to word and glyph, not copies.
GlyphSample* SampleCreate(WordRecord* word, GlyphRecord* glyph) {
    RecognitionContext* ctx = Ctx();
    int rows = GlyphHeight(glyph);
    int bpr = glyph->bytes_per_row;
    // Width is limited to 2.5 times h, and a tall word makes room for a low glyph: 4 bytes are
    // refused at h = 12 (64 > 60) and accepted at 13 (64 < 65).
    int h = std::max<int>(rows, word != nullptr ? word->high_size : 0);
    if (ctx == nullptr || glyph->bitmap == nullptr || rows <= 0 || h > kSampleMaxRows ||
        bpr == 0 || bpr > kSampleMaxBytes || 16 * bpr > 5 * h) {
        return nullptr;
    }
    int width = 8 * bpr;
    if (width >= kProfileLimit || rows >= kProfileLimit) {
        return nullptr;
    }
    // Ink profile: columns, then rows over the inked byte columns.
    uint8_t col_bytes[kProfileLimit] = {};
    for (int y = 0; y < rows; ++y) {
        ColumnCountsAddRow(col_bytes, glyph->bitmap + y * bpr, static_cast<uint16_t>(bpr));
    }
    int col[kProfileLimit];
    int ink = 0;
    int first = -1;
    int last = -1;
    for (int x = 0; x < width; ++x) {
        col[x] = col_bytes[x];
        ink += col[x];
        if (col[x] != 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    if (ink == 0) {
        return nullptr;
    }
    int row_ink[kProfileLimit];
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = glyph->bitmap + y * bpr;
        row_ink[y] = static_cast<int>(
            BitCountBytes(row + first / 8, static_cast<uint32_t>(last / 8 - first / 8 + 1)));
    }
    // Runs of rows with less than a 24th of the ink do not move the vertical balance point; of 240
    // pixels a run needs 10. The image itself keeps all its rows.
    int bottom = TrimmedEdge(row_ink, rows - 1, 0, ink / 24);
    int top = TrimmedEdge(row_ink, 0, rows - 1, ink / 24);
    if (bottom < 0 || top < 0 || top > bottom) {  // ink in thin bands: keep every row
        top = 0;
        bottom = rows - 1;
    }
    int balance_col = BalanceOf(col, first, last);
    int balance_row = BalanceOf(row_ink, top, bottom);

    // Alignment: the balance column on the most significant bit of a byte.
    int s = balance_col % 8;
    // Moving left by s loses no ink when the first inked column lies beyond s; otherwise the image
    // moves right by 8 - s. Balance column 11 (s = 3) goes to 8 when first is 5, and to 16 when
    // first is 2.
    bool left_shift = first > s;
    int out_bpr = bpr;
    // The last inked column lands at last + 8 - s and needs a further byte if that reaches width:
    // 13 + 5 = 18 in 16 columns.
    if (!left_shift && width - last <= 8 - s) {
        ++out_bpr;
    }
    auto* sample = static_cast<GlyphSample*>(PoolTake(sizeof(GlyphSample)));
    if (sample == nullptr) {
        return nullptr;
    }
    uint32_t bytes = static_cast<uint32_t>(2 * rows * out_bpr);
    sample->bitmap = static_cast<uint8_t*>(PoolTake(bytes));
    if (sample->bitmap == nullptr) {
        PoolGive(sample, sizeof(GlyphSample));
        return nullptr;
    }
    int shift = left_shift ? -s : 8 - s;
    // Columns outside first..last hold no ink: whole rows move.
    for (int y = 0; y < rows; ++y) {
        RowShiftedCopy(glyph->bitmap + y * bpr, bpr, sample->bitmap + y * out_bpr, out_bpr, shift);
    }
    sample->rows = static_cast<uint8_t>(rows);
    sample->bytes_per_row = static_cast<uint8_t>(out_bpr);
    sample->balance_row = static_cast<uint8_t>(balance_row);
    sample->balance_byte = static_cast<uint8_t>(balance_col / 8 + (left_shift ? 0 : 1));
    sample->ink = static_cast<uint16_t>(ink);
    sample->ink_width = static_cast<uint8_t>(last - first + 1);
    SampleCodes(glyph, &sample->code, &sample->code2);
    sample->style = static_cast<uint8_t>(word != nullptr ? word->flags & 3 : 0);
    sample->count = 1;
    sample->word = word;
    sample->glyph = glyph;
    // Comes last because it reads the rows, the byte width and the finished image.
    MaskMake(sample, rows <= kMaskInkOnlyRows || ctx->adaptive != 0);
    PageWorkSampleMade();
    return sample;
}

void SampleFree(GlyphSample* sample) {
    if (sample == nullptr) {
        return;
    }
    // The bitmap goes first, as its size is read from the sample. Nothing is unlinked, so a sample
    // still in a group must not be passed.
    PoolGive(sample->bitmap, static_cast<uint32_t>(2 * sample->rows * sample->bytes_per_row));
    PoolGive(sample, sizeof(GlyphSample));
}

// Percent of differing box area plus, for boxes of like size, percent of differing ink. Only a's
// mask is applied, so the order matters: the callers here pass the stored sample first and the new
// one second.
uint16_t SampleDistance(const GlyphSample* a, const GlyphSample* b, uint16_t* size_out) {
    PageWorkDistance();
    int ha = a->rows, hb = b->rows, wa = a->ink_width, wb = b->ink_width;
    // Extra rows count at the taller one's width, extra columns at the wider one's height. For 20
    // rows each and widths 10 and 12, 40 over a mean area of 220 gives 18, and the images are not
    // compared.
    int d1 = hb < ha ? (ha - hb) * wa : (hb - ha) * wb;
    int d2 = wb < wa ? (wa - wb) * ha : (wb - wa) * hb;
    // The cap keeps 100 x sum at 60000 at most, which fits the 16-bit result.
    int sum = std::min((d1 + d2) & 0xFFFF, kDistanceCap);
    int area = std::max(1, (ha * wa + hb * wb) / 2);
    int size = sum * 100 / area;
    *size_out = static_cast<uint16_t>(size);
    if (size > kSizeComparedBelow) {
        return static_cast<uint16_t>(size);
    }
    // Both images over one frame, their balance points on one pixel.
    int bb = std::max(a->balance_byte, b->balance_byte);
    int br = std::max(a->balance_row, b->balance_row);
    int fw = bb + std::max(a->bytes_per_row - a->balance_byte, b->bytes_per_row - b->balance_byte);
    int fh = br + std::max(a->rows - a->balance_row, b->rows - b->balance_row);
    // Only the frame's first fw * fh bytes are written and counted: only
    // they are cleared.
    std::array<uint8_t, kFrameBytes * kFrameRows> frame;
    if (fw > kFrameBytes || fh > kFrameRows || fw <= 0 || fh <= 0) {
        return static_cast<uint16_t>(size + 100);
    }
    std::fill_n(frame.begin(), fw * fh, uint8_t{0});
    int bx = bb - b->balance_byte;
    int by = br - b->balance_row;
    for (int y = 0; y < b->rows; ++y)
        for (int j = 0; j < b->bytes_per_row; ++j)
            frame[static_cast<size_t>((by + y) * fw + bx + j)] = b->bitmap[y * b->bytes_per_row + j];
    int ax = bb - a->balance_byte;
    int ay = br - a->balance_row;
    // b lies in the frame unmasked, so its ink outside a's rows and bytes counts in full.
    const uint8_t* mask = a->bitmap + a->rows * a->bytes_per_row;
    for (int y = 0; y < a->rows; ++y) {
        for (int j = 0; j < a->bytes_per_row; ++j) {
            uint8_t& f = frame[static_cast<size_t>((ay + y) * fw + ax + j)];
            int at = y * a->bytes_per_row + j;
            f = static_cast<uint8_t>((f ^ a->bitmap[at]) & mask[at]);
        }
    }
    int count = static_cast<int>(BitCountBytes(frame.data(), static_cast<uint32_t>(fw * fh)));
    count = std::min(count, kDistanceCap);
    // 12 differing pixels between inks of 190 and 210 add 1200 / 200 = 6.
    int xor_term = count * 100 / std::max(1, (a->ink + b->ink) / 2);
    return static_cast<uint16_t>(size + xor_term);
}

// Looks for a stored sample with the same reading and nearly the same image. The first one within
// the limit is taken, not the nearest; once it is found the callback ignores the rest of the walk.
// A miss goes on to further groups of the font, which SampleGroupAdd can create.
GlyphSample* SampleFindSimilar(uint16_t font_id, const GlyphSample* probe) {
    RecognitionContext* ctx = Ctx();
    PageWorkSearch();
    for (SampleGroup* g = Groups(); g != nullptr; g = g->next) {
        if (g->font_id != font_id) {
            continue;
        }
        GlyphSample* found = nullptr;
        uint16_t found_d = 0;
        SampleTreeWalk(g->first, [&](GlyphSample* x) {
            if (found != nullptr || x->code != probe->code || x->code2 != probe->code2) {
                return;
            }
            uint16_t size = 0;
            uint16_t d = SampleDistance(x, probe, &size);
            if (d < kSampleMatchDistance) {
                found = x;
                found_d = d;
            }
        });
        if (found != nullptr) {
            // SamplesAdaptiveDecide works with the ratio of these two counts. ctx needs no test,
            // as a group can only come from a context.
            ++ctx->sample_pass_matches;
            if (found_d == 0) {
                ++ctx->sample_pass_exact;
            }
            if (probe->code == 'm' && probe->code2 == kSampleSingle) {
                ++g->m_matches;
            }
            return found;
        }
    }
    return nullptr;
}

// Walks down one level at a time, following the sample nearest in size, and links s where none is
// near enough or no child exists yet. On each level passed, a like image with a different reading
// is handed over for reconciling.
void SampleTreeInsert(REPage* page, SampleGroup* group, GlyphSample* s) {
    RecognitionContext* ctx = Ctx();
    int radius = kTopRadius;
    PageWorkSearch();
    GlyphSample* level = group->first;
    while (level != nullptr) {
        GlyphSample* nearest = nullptr;
        GlyphSample* closest = nullptr;
        GlyphSample* last = nullptr;
        uint16_t nearest_size = 0;
        uint16_t closest_d = 0;
        for (GlyphSample* x = level; x != nullptr; x = x->next) {
            uint16_t size = 0;
            uint16_t d = SampleDistance(x, s, &size);
            if (nearest == nullptr || size < nearest_size) {
                nearest = x;
                nearest_size = size;
            }
            if (closest == nullptr || d < closest_d) {
                closest = x;
                closest_d = d;
            }
            last = x;
        }
        // Left alone are differences of case, samples of one word, pairs settled by the dot or
        // listed as look-alikes, marks and dashes, and font 0.
        if (closest_d < kSampleMatchDistance && Lower(closest->code) != Lower(s->code) &&
            closest->word != s->word && !IlSettledByShape(closest, s) &&
            !LookalikePair(closest, s) && !CharShapeHas(closest->code, kShapeMarkOrDash) &&
            group->font_id != 0) {
            SampleReadingsReconcile(static_cast<PostProcContext*>(ctx->post_proc), page,
                                    closest, s);
        }
        // Radius 8 always ends here: a size distance above 8 meets the first condition, any other
        // the second, so insertion builds at most four levels.
        if ((radius < nearest_size) || (nearest_size < kSizeComparedBelow && radius < 10)) {
            last->next = s;
            return;
        }
        radius /= 2;
        if (nearest->child == nullptr) {
            nearest->child = s;
            return;
        }
        level = nearest->child;
    }
}

void SampleStore(REPage* page, GlyphSample* sample, uint16_t font_id) {
    SampleGroup* last = nullptr;
    for (SampleGroup* g = Groups(); g != nullptr; g = g->next) {
        if (g->font_id == font_id && g->first != nullptr) {
            SampleTreeInsert(page, g, sample);
            return;
        }
        last = g;
    }
    // Without a first group there is nothing to append to, and the sample stays unstored, as it
    // does when the pool gives no memory.
    if (last == nullptr) {
        return;
    }
    auto* group = static_cast<SampleGroup*>(PoolTake(sizeof(SampleGroup)));
    if (group == nullptr) {
        return;
    }
    group->font_id = font_id;
    group->first = sample;
    last->next = group;
}

void SampleGroupAdd(uint16_t font_id, GlyphSample* after, GlyphSample* sample) {
    // Placed as a sibling without measuring a distance; the sample's own next is overwritten. With
    // no neighbour given, a new group is opened even if the font has one.
    if (after != nullptr) {
        sample->next = after->next;
        after->next = sample;
        return;
    }
    SampleGroup* last = Groups();
    if (last == nullptr) {
        return;
    }
    while (last->next != nullptr) {
        last = last->next;
    }
    auto* group = static_cast<SampleGroup*>(PoolTake(sizeof(SampleGroup)));
    if (group != nullptr) {
        group->font_id = font_id;
        group->first = sample;
        last->next = group;
    }
}

GlyphSample* SampleBestMatch(REPage* page, const GlyphSample* probe, uint16_t font_id,
                             uint8_t* score, uint8_t* code, uint8_t* code2) {
    RecognitionContext* ctx = Ctx();
    bool adaptive = ctx != nullptr && ctx->adaptive != 0;
    PageWorkSearch();
    MatchSearch m{probe, font_id, adaptive ? kSampleAdaptiveMatch : kSampleMatchDistance};
    // The groups are searched in list order whatever their font, and the first to give a reading
    // ends the search.
    for (SampleGroup* g = Groups(); g != nullptr && m.code == kSampleSingle; g = g->next) {
        m.Group(g);
    }
    // A near miss under 20 is accepted if the probe's own reading or its shape agrees. It gets a
    // fixed score in place of its distance; adaptive pages do without it.
    if (m.score >= m.threshold && !adaptive && m.fallback != nullptr &&
        m.fallback_distance < kFallbackBelow &&
        (SampleCodesAgree(page, m.fallback, probe) || SampleShapeKeysClose(m.fallback, probe))) {
        m.code = m.fallback->code;
        m.code2 = m.fallback->code2;
        m.score = kFallbackScoreValue;
        m.answer = m.fallback;
    }
    *score = m.score;
    *code = m.code;
    *code2 = m.code2;
    // May be a sample that did not match, chosen by size only; code is then still kSampleSingle
    // and score 255.
    return m.answer;
}

SampleProbe SampleProbeMake(REPage* page, WordRecord* word, GlyphRecord* glyph) {
    // The defaults are what the caller sees if no sample can be made. One that was made is the
    // caller's to store or to give to SampleFree, and word must not be null then.
    SampleProbe p{SampleCreate(word, glyph), nullptr, 255, kSampleSingle, kSampleSingle};
    if (p.sample != nullptr) {
        p.match = SampleBestMatch(page, p.sample, word->font_id, &p.score, &p.code, &p.code2);
    }
    return p;
}

bool GlyphHasCode(const REPage* page, const GlyphRecord* glyph, uint8_t code) {
    if (GlyphCode(glyph) == code) {
        return true;
    }
    // Offset 0 means no alternates, and the whole string must lie inside the pool before a byte of
    // it is read.
    if (GlyphCode(glyph) != kCodeSeeAlternates || page == nullptr || page->alt_pool == nullptr ||
        glyph->alt_offset == 0 || glyph->alt_offset + kAltStringBytes > kAltPoolBytes) {
        return false;
    }
    for (int i = 0; i < kAltStringBytes && page->alt_pool[glyph->alt_offset + i] != 0; ++i) {
        if (page->alt_pool[glyph->alt_offset + i] == code) {
            return true;
        }
    }
    return false;
}

bool SampleCodesAgree(REPage* page, const GlyphSample* stored, const GlyphSample* probe) {
    if (stored->code2 != probe->code2 || stored->code == kCodeRejectedPiece) {
        return false;
    }
    if (stored->code == probe->code) {
        return true;
    }
    return probe->code == kCodeSeeAlternates && probe->glyph != nullptr &&
           stored->code != kCodeSeeAlternates && GlyphHasCode(page, probe->glyph, stored->code);
}

bool SampleShapeKeysClose(const GlyphSample* stored, const GlyphSample* probe) {
    RecognitionContext* ctx = Ctx();
    uint16_t size = ctx != nullptr ? ctx->line_high_size : 0;
    ShapeDescription d[2];
    const GlyphSample* both[2] = {stored, probe};
    for (int i = 0; i < 2; ++i) {
        std::array<uint8_t, kFeatureBufBytes> fb{};
        if ((FeaturesExtractBitmapMemo(both[i]->bitmap, both[i]->bytes_per_row, both[i]->rows, size,
                                   fb.data(), nullptr) &
             1) == 0) {
            return false;
        }
        ShapeKeyCompute(fb.data(), &d[i]);
    }
    int n = 0;
    int m = 0;
    int q = 0;
    for (size_t e = 0; e < kShapeCounts; ++e) {
        int a = d[0].cell_counts[e];
        int b = d[1].cell_counts[e];
        int diff = std::abs(a - b);
        // True when one count is 0, but also when one is twice the other: 0 and 3, or 2 and 4.
        if (diff != 0 && (diff == a || diff == b)) {
            ++n;
        }
        m = std::max(m, diff);
        q = (q + diff * diff) & 0xFFFF;
    }
    // For q from 11 to 14 with n below 2 the largest single difference decides: three cells off by
    // 2 (q = 12) pass, one off by 3 and three by 1 (also 12) do not.
    if (q < 11 && n < 3) {
        return true;
    }
    if (n >= 2 || q >= 15) {
        return false;
    }
    return m < 3;
}

Status SampleOccurrenceAdd(WordRecord* word, GlyphSample* sample, GlyphRecord* glyph) {
    SampleOccurrenceBlock* block = sample->occurrences;
    // Blocks fill in order, so only the last can have room. A null word marks the first free slot,
    // so word must not be null.
    while (block != nullptr && block->next != nullptr) {
        block = block->next;
    }
    int slot = kOccurrencesPerBlock;
    if (block != nullptr) {
        for (slot = 0; slot < kOccurrencesPerBlock && block->words[slot] != nullptr; ++slot) {
        }
    }
    // Reached with no block at all or with the last one full; a failure here changes neither the
    // list nor the count.
    if (slot == kOccurrencesPerBlock) {
        auto* fresh = static_cast<SampleOccurrenceBlock*>(PoolTake(sizeof(SampleOccurrenceBlock)));
        if (fresh == nullptr) {
            return kHeapPoolOutOfMemory;
        }
        if (block != nullptr) {
            block->next = fresh;
        } else {
            sample->occurrences = fresh;
        }
        block = fresh;
        slot = 0;
    }
    block->words[slot] = word;
    block->glyphs[slot] = glyph;
    if (sample->count < 255) {
        ++sample->count;
    }
    return 0;
}

bool SampleContextDiffers(const GlyphSample* sample, const GlyphRecord* glyph) {
    int agreements = 0;
    bool mismatch[2] = {false, false};
    // Goes forward from the glyph itself, then backward from its predecessor. Reaching a word's
    // end or a character other than a letter or digit is no disagreement.
    for (int dir = 0; dir < 2; ++dir) {
        const GlyphRecord* a = sample->glyph;
        const GlyphRecord* b = glyph;
        if (dir == 1) {
            a = a != nullptr ? a->prev : nullptr;
            b = b->prev;
        }
        while (a != nullptr && b != nullptr) {
            uint8_t ca = GlyphCode(a);
            uint8_t cb = GlyphCode(b);
            if (!CodeIsAlnum(cb)) {
                break;
            }
            bool agree = CodeIsLetter(cb) && CodeIsLetter(ca) ? Lower(ca) == Lower(cb) : ca == cb;
            if (!agree) {
                mismatch[dir] = true;
                break;
            }
            ++agreements;
            a = dir == 0 ? a->next : a->prev;
            b = dir == 0 ? b->next : b->prev;
        }
    }
    // A single disagreeing side is outweighed by 4 agreeing characters. For the a in main against
    // rain, a, i and n give 3, so the contexts differ; trained against grained gives 6 and they do
    // not.
    if (mismatch[0] && mismatch[1]) {
        return true;
    }
    if (!mismatch[0] && !mismatch[1]) {
        return false;
    }
    return agreements < 4;
}

void SampleMarkSettled(GlyphSample* sample) {
    sample->check = kSampleSettled;
}

void SampleCodePairCount(uint8_t c1, uint8_t c2) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr) {
        return;
    }
    uint16_t count = 0;
    uint16_t matches = 0;
    for (SampleGroup* g = Groups(); g != nullptr; g = g->next) {
        // These matches were counted by SampleFindSimilar; the walk below counts samples, not
        // their occurrences.
        if (g->first != nullptr) {
            matches = static_cast<uint16_t>(matches + g->m_matches);
        }
        SampleTreeWalk(g->first, [&](GlyphSample* s) {
            if (s->code == c1 && s->code2 == c2) {
                ++count;
            }
        });
    }
    ctx->first_identify = count;  // the word pass's sample count
    ctx->sample_matches = matches;
}

}  // namespace qel
