// PointSizeEstimate: word sizes measured, line sizes voted and clustered over
// the page, then assigned line by line with the snap and smoothing rules.
#include "passes/point_size.h"

#include <algorithm>
#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/recognizer.h"
#include "passes/word_styles.h"

namespace qel {
namespace {

constexpr uint32_t kTenthsPerPoint96 = 96;  // 30 px at 300 dpi: 9.6 points
// The test is strict: a center at 100 accepts a mode of 119, while 120 starts a cluster of its own
// if there is room.
constexpr int kClusterReach = 20;           // tenths
constexpr int kSnapModeReach = 11;          // tenths
// The tighter limit serves two tests: handing on the page size from a line that was itself
// snapped, and matching a word's measure to its line's mode.
constexpr int kSnapModeNear = 6;            // tenths
constexpr int kBlockHighSpread = 3;         // pixels
constexpr int kWordNearHeight = 4;          // pixels
constexpr int kSmoothNearHeight = 6;        // pixels
constexpr int kSmoothTolMin = 4;            // pixels
// Stands in for the gap left of a line's first word, so that word counts as much nearer to its
// follower whenever the gap after it is below 250 pixels.
constexpr int kFirstGap = 1000;

// The lines of one block in the page's line records.
struct BlockSizeRecord {
    uint32_t first;
    uint32_t line_count;
};

// Votes stay in the order their values first appeared, which is what lets ties go to the earliest.
// Entries from `distinct` upward are uninitialized and must not be read.
struct ModeVote {
    uint16_t values[kSizeVoteMax];
    uint32_t counts[kSizeVoteMax];
    int distinct = 0;

    void Add(uint16_t v) {
        for (int i = 0; i < distinct; ++i) {
            if (values[i] == v) {
                ++counts[i];
                return;
            }
        }
        // Once the table is full a new value is dropped, but values already held keep gaining
        // votes.
        if (distinct < kSizeVoteMax) {
            values[distinct] = v;
            counts[distinct++] = 1;
        }
    }
    // An answer of 0 means either no votes or that 0 itself won. Words without a height vote 0, so
    // a line made up mainly of them can count as having no size; PagePointSize treats both cases
    // alike.
    uint16_t Mode() const {
        int best = -1;
        for (int i = 0; i < distinct; ++i) {
            if (best < 0 || counts[i] > counts[best]) {
                best = i;
            }
        }
        return best < 0 ? 0 : values[best];
    }
};

uint8_t Saturate8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

int WordHeight(const WordRecord* w) {
    return w->rect.bottom - w->rect.top;
}

// The alternates marker is not a character itself, so the reading is fetched from the page's pool;
// without a pool the marker is returned as it stands.
uint8_t GlyphReading(const REPage* page, const GlyphRecord* g) {
    const uint8_t c = GlyphCode(g);
    if (c != kCodeSeeAlternates || page->alt_pool == nullptr) {
        return c;
    }
    return GlyphAltCode(page->alt_pool, g);
}

// When the records cannot be had, every word still gets a size: its own
// measure (the line's height for a word without one), never the passes'
// work byte.
void WordSizesOwn(REPage* page, uint16_t r) {
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                const uint16_t t = SizeTenths(w->high_size != 0 ? w->high_size : l->high_size, r);
                w->join_kind = static_cast<int16_t>(t);
                w->size = SizePoints(t);
            }
        }
    }
}

// Nearest cluster (the first on ties) less than kClusterReach away, or a new
// one while there is room; kSizeNoCluster otherwise.
uint8_t ClusterJoin(int* centers, int* count, int v) {
    int best = -1;
    int dist = 0;
    for (int c = 0; c < *count; ++c) {
        const int d = std::abs(v - centers[c]);
        if (best < 0 || d < dist) {
            best = c;
            dist = d;
        }
    }
    if (best >= 0 && dist < kClusterReach) {
        return static_cast<uint8_t>(best);
    }
    if (*count < kSizeVoteMax) {
        centers[*count] = v;
        return static_cast<uint8_t>((*count)++);
    }
    return kSizeNoCluster;
}

// A line whose high size was set by its brackets: its low size is the
// previous line's high size and its brackets stand as tall as its high size.
// Then the line and its words take the previous line's sizes (the words
// losing their own measure), and true is answered.
bool BracketLineFix(const REPage* page, const RELine* prev, RELine* line) {
    if (std::abs(line->low_size - prev->high_size) > 1) {
        return false;
    }
    int sum = 0;
    int n = 0;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            const uint8_t c = GlyphReading(page, g);
            if (c == '(' || c == ')' || c == '[' || c == ']') {
                sum += GlyphHeight(g);
                ++n;
            }
        }
    }
    if (n == 0 || std::abs(sum / n - line->high_size) > 2) {
        return false;
    }
    line->high_size = prev->high_size;
    line->low_size = prev->low_size;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        w->high_size = prev->high_size;
        w->low_size = prev->low_size;
        // A measure of 0 makes WordFirstSize give the word the line's size without further tests.
        w->join_kind = 0;
    }
    return true;
}

// Values shared by all blocks of the page. `page_line` counts lines across blocks, which is why
// BlockSizesAssign takes this struct by non-const reference.
struct SizeAssign {
    const REPage* page;
    uint16_t r;
    uint16_t dominant;  // D, tenths
    int page_points;    // P
    LineStyleTable* styles;
    uint32_t page_line = 0;
};

// The block's own size when its lines' sizes disagree while their high
// sizes do not: the mean high size in whole points (P when within 1 of it);
// 0 otherwise.
int BlockSize(const SizeAssign& a, const LineSizeRecord* lines, uint32_t n) {
    int first = 0;
    bool differ = false;
    int high_min = 255;
    int high_max = 0;
    uint32_t high_sum = 0;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const RELine* l = lines[i].line;
        if (l->word_count == 0 || l->first_word == nullptr) {
            continue;
        }
        const int points = SizePoints(lines[i].clustered);
        // A line of 0 points neither sets the reference nor counts as a disagreement, though its
        // high size still enters the spread and the mean.
        if (first == 0) {
            first = points;
        } else if (points != 0 && points != first) {
            differ = true;
        }
        high_min = std::min<int>(high_min, l->high_size);
        high_max = std::max<int>(high_max, l->high_size);
        high_sum += l->high_size;
        ++counted;
    }
    // `differ` needs two counted lines, so passing this test also keeps `counted` from being zero
    // in the division below.
    if (!differ || high_max - high_min >= kBlockHighSpread) {
        return 0;
    }
    // The division truncates: at 300 dpi, highs of 30, 31 and 32 give 93 * 96 / 900 = 9.92, so 9.
    // The one-point tolerance below then turns that into 10 on a 10-point page.
    const int b =
        static_cast<int>(uint64_t{high_sum} * kTenthsPerPoint96 / (uint64_t{counted} * a.r * 10));
    return std::abs(b - a.page_points) <= 1 ? a.page_points : std::min(b, 255);
}

// The snap rule of line i of a block whose size L is not the page's size P.
void SnapToPage(const SizeAssign& a, const REPage* page, LineSizeRecord* lines, uint32_t n,
                uint32_t i, int p, int* size, int* delta) {
    const int P = a.page_points;
    const int M = lines[i].mode;
    // Here `delta` is kept, so word measures are still shifted towards the cluster; the later
    // snaps clear it because they rest on a neighbour instead of the line's own closeness to the
    // page.
    if (std::abs(*size - P) < 2 || std::abs(a.dominant - M) < kSnapModeReach) {
        *size = P;
        return;
    }
    // The first line has no predecessor in its block, so it looks ahead to the second.
    if (i == 0) {
        if (n > 1 && SizePoints(lines[1].clustered) == P &&
            std::abs(lines[1].mode - M) < kSnapModeReach) {
            *size = P;
            *delta = 0;
        }
    } else {
        // A previous line clustered at P vouches for this one within 11 tenths. One that merely
        // ended up at P, as `p` tells, does so only within 6, which limits how far the page size
        // spreads through a run of snapped lines.
        const int d = std::abs(lines[i - 1].mode - M);
        if (SizePoints(lines[i - 1].clustered) == P) {
            if (d < kSnapModeReach) {
                *size = P;
                *delta = 0;
            }
        } else if (p == P && d < kSnapModeNear) {
            *size = P;
            *delta = 0;
        }
    }
    // BracketLineFix rewrites the line and its words, so it comes last and behind the cheaper
    // tests, when no other rule has given the line the page's size.
    if (*size != P && i > 0) {
        const int prev_points = SizePoints(lines[i - 1].clustered);
        if (std::abs(prev_points - SizePoints(lines[i].clustered)) > 1 && prev_points == P &&
            BracketLineFix(page, lines[i - 1].line, lines[i].line)) {
            *size = P;
            *delta = 0;
        }
    }
}

// A word whose own size is near its line's takes the line's.
int WordFirstSize(const LineSizeRecord& ln, const WordRecord* w, int size, int delta, int p,
                  int P) {
    const int s = std::max<int>(w->join_kind, 0);
    if (s == 0) {
        return size;
    }
    // Half of `delta` moves the measure towards the line's cluster before rounding. With mode 100
    // and cluster 102, a word of 140 gives (140 + 5 + 1) / 10 = 14.
    const int sw = std::max(0, (s + 5 + delta / 2) / 10);
    const int rs = SizePoints(static_cast<uint32_t>(s));
    if (std::abs(sw - size) < 2 || std::abs(rs - size) < 2 ||
        std::abs(ln.mode - s) < kSnapModeNear) {
        return size;
    }
    // A line size equal to P would already have returned above, so this concerns a line of another
    // size following one at the page's size: a word within a point of P takes P.
    if (p == P && p != 0 && std::abs(rs - p) <= 1) {
        return p;
    }
    // The word's box decides last. In a line with high size 30 and low size 20, a word measuring
    // 14 points takes the line's size when its box is 33 high, but keeps 14 when it is 44 high.
    const int h = WordHeight(w);
    if (std::abs(h - ln.line->high_size) < kWordNearHeight ||
        std::abs(h - ln.line->low_size) < kWordNearHeight) {
        return size;
    }
    return sw;
}

// Smoothing along the line: a word whose size differs from its neighbours'
// takes theirs unless its height sets it apart.
void LineSmooth(const LineSizeRecord& ln, int size, int delta) {
    RELine* line = ln.line;
    int prev = size;
    int prev_h = line->high_size;
    int prev_gap = kFirstGap;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        int x = w->size;
        const int h = WordHeight(w);
        int next_size = size;
        int next_h = line->high_size;
        int gap = prev_gap;
        if (w->next != nullptr) {
            next_size = w->next->size;
            next_h = WordHeight(w->next);
            gap = w->next->rect.left - w->rect.right;
        }
        // True when height and size contradict each other: one word is more than half as tall
        // again as the other yet has the smaller size. Against a neighbour 30 high, a word must be
        // at least 46 high.
        auto apart = [&](int other_h, int other) {
            return (other_h * 3 / 2 < h && x < other) || (h * 3 / 2 < other_h && other < x);
        };
        if (x != prev || x != next_size) {
            // Both neighbours agree, so the word gives way if the heights match within the
            // tolerance, if its size contradicts its height, or if its shifted measure is within a
            // point of theirs.
            if (prev == next_size) {
                const int tol = std::max(std::min(prev_h, h) / 10, kSmoothTolMin);
                const int s = std::max<int>(w->join_kind, 0);
                if (std::abs(prev_h - h) < tol && std::abs(next_h - h) < tol) {
                    x = prev;
                } else if (apart(prev_h, prev)) {
                    x = prev;
                } else if (std::abs((s + 5 + delta / 2) / 10 - prev) < 2) {
                    x = prev;
                }
            } else if (apart(prev_h, prev)) {
                x = prev;
            } else if (apart(next_h, next_size)) {
                x = next_size;
            } else if (gap * 4 < prev_gap && x == prev &&
                       std::abs(h - next_h) < kSmoothNearHeight) {
                x = next_size;
            } else if (prev_gap * 4 < gap && x == next_size &&
                       std::abs(h - prev_h) < kSmoothNearHeight) {
                x = prev;
            }
        }
        prev = x;
        prev_gap = gap;
        prev_h = h;
        w->size = Saturate8(x);
    }
}

void BlockSizesAssign(SizeAssign& a, LineSizeRecord* lines, uint32_t n) {
    const int P = a.page_points;
    const int block = BlockSize(a, lines, n);
    // Starting at 0 for each block keeps a line from snapping on the strength of the block before
    // it.
    int p = 0;
    for (uint32_t i = 0; i < n; ++i) {
        LineSizeRecord& ln = lines[i];
        int delta = static_cast<int>(ln.clustered) - static_cast<int>(ln.mode);
        int size = SizePoints(ln.clustered);
        // A block size overrides every line's clustered size and bypasses snapping, so the block's
        // lines come out uniform.
        if (block != 0) {
            size = block;
        } else if (size != P) {
            SnapToPage(a, a.page, lines, n, i, p, &size, &delta);
        }
        // The style table is matched by page-wide position and then by line pointer, so a missing,
        // shorter or differently ordered table is not written to wrongly. The counter advances
        // whether or not a record matched.
        if (a.styles != nullptr && a.page_line < a.styles->line_count &&
            a.styles->lines[a.page_line].line == ln.line) {
            a.styles->lines[a.page_line].point_size = Saturate8(size);
        }
        ++a.page_line;
        // All words need their first size before smoothing starts, because LineSmooth reads the
        // size of the word ahead.
        for (WordRecord* w = ln.line->first_word; w != nullptr; w = w->next) {
            w->size = Saturate8(WordFirstSize(ln, w, size, delta, p, P));
        }
        LineSmooth(ln, size, delta);
        p = size;
    }
}

}  // namespace

// Never returns 0, which BlockSize relies on when it divides by the result: 300 dpi gives 30, and
// 9 dpi gives 0 and so the default.
uint16_t PointSizeDivisor(const REPage* page) {
    const auto r = static_cast<uint16_t>(page->y_dpi / 10);
    return r == 0 ? kPointSizeDefaultDivisor : r;
}

uint16_t SizeTenths(uint8_t high_size, uint16_t divisor) {
    if (high_size == 0 || divisor == 0) {
        return 0;
    }
    // The fraction is dropped: a height of 44 with divisor 30 is 140.8 and gives 140. Even 255
    // with divisor 1 gives 24480, which fits the signed `join_kind`.
    return static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{high_size} * kTenthsPerPoint96 / divisor, INT16_MAX));
}

uint8_t SizePoints(uint32_t tenths) {
    return static_cast<uint8_t>(std::min<uint32_t>((tenths + 5) / 10, 255));
}

uint16_t SizeMode(const uint16_t* values, uint32_t n) {
    ModeVote vote;
    for (uint32_t i = 0; i < n; ++i) {
        vote.Add(values[i]);
    }
    return vote.Mode();
}

// Modes of 100, 104 and 140 start clusters at 100 and 140; averaging moves the first to 102, and
// the second pass assigns the lines afresh. The result is 102, 102 and 140, with 102 dominant.
uint16_t PagePointSize(LineSizeRecord* lines, uint32_t n) {
    int centers[kSizeVoteMax] = {};
    int count = 0;
    // First pass: clusters around the first value of each.
    for (uint32_t i = 0; i < n; ++i) {
        lines[i].cluster =
            lines[i].mode == 0 ? kSizeNoCluster : ClusterJoin(centers, &count, lines[i].mode);
    }
    for (int c = 0; c < count; ++c) {
        int64_t sum = 0;
        int64_t members = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (lines[i].cluster == c) {
                sum += lines[i].mode;
                ++members;
            }
        }
        if (members > 0) {
            centers[c] = static_cast<int>(sum / members);
        }
    }
    // Second pass with the means as centers.
    uint32_t members[kSizeVoteMax] = {};
    // A moved center can leave a line out of reach, so this pass may still add clusters. Their
    // centers stay at the founding value, as no averaging follows.
    for (uint32_t i = 0; i < n; ++i) {
        lines[i].cluster =
            lines[i].mode == 0 ? kSizeNoCluster : ClusterJoin(centers, &count, lines[i].mode);
        if (lines[i].cluster != kSizeNoCluster) {
            ++members[lines[i].cluster];
        }
    }
    // Labelling: a line without a cluster takes the value before it, or at
    // the start the first clustered value after it.
    uint32_t first = n;
    for (uint32_t i = 0; i < n && first == n; ++i) {
        if (lines[i].cluster != kSizeNoCluster) {
            first = i;
        }
    }
    if (first == n) {
        for (uint32_t i = 0; i < n; ++i) {
            lines[i].clustered = 0;
        }
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (lines[i].cluster != kSizeNoCluster) {
            lines[i].clustered = static_cast<uint16_t>(centers[lines[i].cluster]);
        } else if (i < first) {
            lines[i].clustered = static_cast<uint16_t>(centers[lines[first].cluster]);
        } else {
            // The entry before is already labelled, as this branch is reached only after `first`;
            // a run of unmeasured lines thus inherits one value.
            lines[i].clustered = lines[i - 1].clustered;
        }
    }
    // The strict comparison lets the earliest cluster win a tie. Inherited labels are not counted
    // as members.
    int best = 0;
    for (int c = 1; c < count; ++c) {
        if (members[c] > members[best]) {
            best = c;
        }
    }
    return static_cast<uint16_t>(centers[best]);
}

uint8_t PointSizeEstimate(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    const uint16_t r = PointSizeDivisor(page);
    // Counted beforehand to size both work blocks; the filling loop below must walk the same lists
    // in the same order.
    uint32_t block_count = 0;
    uint32_t line_count = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ++block_count;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++line_count;
        }
    }
    if (line_count == 0) {
        return 0;
    }
    WorkBlock block_block(block_count * static_cast<uint32_t>(sizeof(BlockSizeRecord)));
    WorkBlock line_block(line_count * static_cast<uint32_t>(sizeof(LineSizeRecord)));
    if (!block_block.ok() || !line_block.ok()) {
        WordSizesOwn(page, r);
        return 0;
    }
    auto* blocks = block_block.as<BlockSizeRecord>();
    auto* lines = line_block.as<LineSizeRecord>();
    uint32_t bi = 0;
    uint32_t li = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next, ++bi) {
        blocks[bi].first = li;
        for (RELine* l = b->first_line; l != nullptr; l = l->next, ++li) {
            LineSizeRecord& ln = lines[li];
            ln.line = l;
            ModeVote vote;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                const uint16_t s = SizeTenths(w->high_size, r);
                // The measure stays in `join_kind` for WordFirstSize and LineSmooth, which read it
                // after the whole page has been clustered.
                w->join_kind = static_cast<int16_t>(s);
                vote.Add(s);
            }
            ln.mode = vote.Mode();
        }
        blocks[bi].line_count = li - blocks[bi].first;
    }
    // PagePointSize fills `clustered` for every line, so it has to run before any block is
    // assigned. The page's points start at 0 and are set from the dominant size just below.
    SizeAssign a{page, r, PagePointSize(lines, line_count), 0,
                 LineStylesGet(RecognizerContextGet())};
    a.page_points = SizePoints(a.dominant);
    for (uint32_t b = 0; b < block_count; ++b) {
        BlockSizesAssign(a, lines + blocks[b].first, blocks[b].line_count);
    }
    return static_cast<uint8_t>(a.page_points);
}

}  // namespace qel
