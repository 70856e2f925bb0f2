/*
 * Sorts the text regions of a page into bands from top to bottom, each a row of column blocks
 * whose boxes stand one under another, and judges whether that arrangement is regular enough to be
 * written as columns. ColumnOrderBuild makes the structure, PictureBoxesInsert then adds the
 * pictures to it, and the two irregularity tests read it. Bands, blocks and boxes come from the
 * caller's heap and are not freed one by one, so they last as long as that heap. Building the
 * order also changes the page, because short headings get their lines marked as centred;
 * HeadingsCentreOnPage and ParagraphsJoinAcrossColumns edit line formats too, but need no bands.
 */
#include "export/export_order.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "api/page_region_list.h"
#include "export/export_page.h"

namespace qel {
namespace {

// Vertical overlap up to this much is ignored, so regions that merely touch or slightly cross are
// treated as lying one below the other.
constexpr int32_t kBandSlack = 30;
constexpr int32_t kHeadingGap = 75;
constexpr int32_t kHeadingNeighbour = 19;
constexpr int32_t kPageHeadingGap = 151;
constexpr int32_t kPageHeadingNeighbour = 49;
constexpr int32_t kSetIn = 12;
constexpr int32_t kColumnOverlap = 8;
constexpr int32_t kWidthSlackLeast = 64;
constexpr uint16_t kMaxColumns = 5;

bool IsAsciiLetterOr(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == ',';
}

// Spans 100..200 and 165..300 share 35 and overlap; with the second starting at 170 they share
// exactly 30 and do not.
bool VOverlap(const int16_t* a, const int16_t* b) {
    return a[kBottom] > b[kTop] + kBandSlack && b[kBottom] > a[kTop] + kBandSlack;
}

int32_t Width(const ColumnBlock* b) {
    return b->right - b->left;
}

// The difference must exceed a quarter of the wider one: 400 and 300 still match, 400 and 299 do
// not.
bool WidthsDiffer(int32_t a, int32_t b) {
    int32_t wider = std::max(a, b);
    return std::abs(a - b) > wider / 4;
}

const PageRegion* RegionN(const PageRecord* page, uint16_t n) {
    return PageRegionGet(page, n, kAllRegionList);
}

void RectCopy(int16_t* to, const int16_t* from) {
    for (int i = 0; i < 4; ++i) {
        to[i] = from[i];
    }
}

void BlockGrow(ColumnBlock* b, const int16_t* r) {
    b->left = std::min(b->left, r[kLeft]);
    b->right = std::max(b->right, r[kRight]);
    b->top = std::min(b->top, r[kTop]);
    b->bottom = std::max(b->bottom, r[kBottom]);
}

// Starts a block with a single box and cuts the box loose from any list it was in, so a caller
// moving a box must read its next beforehand. The block's own next is not written, yet later walks
// follow it to null, so the record has to arrive zeroed.
Status BlockNew(MemHeapId heap, RegionBox* box, ColumnBlock** out) {
    Status st = MemHeapAllocRecord(heap, out);
    if (st != kOk) {
        return st;
    }
    ColumnBlock* b = *out;
    b->left = box->rect[kLeft];
    b->right = box->rect[kRight];
    b->top = box->rect[kTop];
    b->bottom = box->rect[kBottom];
    b->first = box;
    b->last = box;
    box->next = nullptr;
    return kOk;
}

// Puts the block in the first band it overlaps vertically by more than 30, or opens a new band.
// With a band of 100..500, a block starting at 450 joins and one starting at 480 does not. The
// band keeps the extent of the block that opened it.
Status BlockFile(MemHeapId heap, ColumnBox** bands, ColumnBlock* block) {
    for (ColumnBox* band = *bands; band != nullptr; band = band->next) {
        if (band->top + kBandSlack < block->bottom && band->bottom - kBandSlack > block->top) {
            // The search begins behind the first block, so the block that opened the band stays
            // first; the others follow by left edge, equal edges in order of arrival.
            ColumnBlock* at = band->first;
            while (at->next != nullptr && at->next->left <= block->left) {
                at = at->next;
            }
            block->next = at->next;
            at->next = block;
            return kOk;
        }
    }
    ColumnBox* band = nullptr;
    Status st = MemHeapAllocRecord(heap, &band);
    if (st != kOk) {
        return st;
    }
    band->top = block->top;
    band->bottom = block->bottom;
    band->first = block;
    // Walking the links rather than the bands lets a new band go in at the head without a special
    // case. Bands stay sorted by top.
    ColumnBox** link = bands;
    while (*link != nullptr && (*link)->top <= band->top) {
        link = &(*link)->next;
    }
    band->next = *link;
    *link = band;
    return kOk;
}

bool LinesContinueRow(const PageRegion* region) {
    for (uint16_t i = 1; i <= LinesOf(region); ++i) {
        if (LineHas(LineAt(region, i), kLineRowContinues)) {
            return true;
        }
    }
    return false;
}

// Centring excludes the other alignments, the list item, the first-line indent and the heading
// mark, so those flags are cleared in the same step.
void CentreLines(PageRegion* region) {
    for (uint16_t i = 1; i <= LinesOf(region); ++i) {
        PageLine* line = LineAt(region, i);
        line->format = static_cast<uint16_t>(
            (line->format | kLineCentred) &
            ~(kLineRight | kLineJustified | kLineListItem | kLineFirstIndent | kLineHeadingMark));
    }
}

// Neighbours are the regions numbered just before and after n, wherever they lie, pictures
// included. A shared left edge suggests text aligned with its surroundings rather than a centred
// heading.
bool NeighbourLeftNear(const PageRecord* page, uint16_t n, int32_t left, int32_t within) {
    for (int d : {-1, 1}) {
        const PageRegion* other = RegionN(page, static_cast<uint16_t>(n + d));
        if (n + d >= 1 && other != nullptr &&
            std::abs(RegionEdge(other, kLeft) - left) <= within) {
            return true;
        }
    }
    return false;
}

// Both gaps must reach least and differ by less than a quarter of the smaller: 200 and 240 pass,
// 200 and 250 do not.
bool GapsCentred(int32_t left_gap, int32_t right_gap, int32_t least) {
    int32_t smaller = std::min(left_gap, right_gap);
    return left_gap >= least && right_gap >= least && std::abs(left_gap - right_gap) < smaller / 4;
}

// Regions of three or more lines, or with lines that continue a row, are taken as body text or
// tabular matter and left alone.
void HeadingTry(PageRecord* page, uint16_t n, int32_t left, int32_t right) {
    auto* region = const_cast<PageRegion*>(RegionN(page, n));
    if (region == nullptr || LinesOf(region) >= 3 || LinesContinueRow(region)) {
        return;
    }
    int32_t lg = RegionEdge(region, kLeft) - left;
    int32_t rg = right - RegionEdge(region, kRight);
    if (GapsCentred(lg, rg, kHeadingGap + 1) &&
        !NeighbourLeftNear(page, n, RegionEdge(region, kLeft), kHeadingNeighbour)) {
        CentreLines(region);
    }
}

// A band with one block is measured against the page bounds, and just for regions with nothing
// beside them. In a band of several blocks each heading is measured against its own column.
void HeadingsCentreInBands(PageRecord* page, ColumnBox* bands) {
    for (ColumnBox* band = bands; band != nullptr; band = band->next) {
        if (band->first->next == nullptr) {
            ColumnBlock* block = band->first;
            for (RegionBox* box = block->first; box != nullptr; box = box->next) {
                if (!RegionHasNeighbour(page, box->region)) {
                    HeadingTry(page, box->region, page->bounds[kLeft], page->bounds[kRight]);
                }
            }
            continue;
        }
        for (ColumnBlock* block = band->first; block != nullptr; block = block->next) {
            // A lone region spans its whole block, so both gaps would be 0 and the test could
            // never succeed.
            if (block->first == block->last) {
                continue;
            }
            for (RegionBox* box = block->first; box != nullptr; box = box->next) {
                HeadingTry(page, box->region, block->left, block->right);
            }
        }
    }
}

// BlockGrow can only widen a rectangle, so after a box is taken out it has to be rebuilt from
// those that remain. The block must still hold at least one box.
void BlockRectRecompute(ColumnBlock* b) {
    RegionBox* box = b->first;
    b->left = box->rect[kLeft];
    b->right = box->rect[kRight];
    b->top = box->rect[kTop];
    b->bottom = box->rect[kBottom];
    for (box = box->next; box != nullptr; box = box->next) {
        BlockGrow(b, box->rect);
    }
}

// Moves region 1 into a band of its own at the top when it was filed as the start of the first
// column although nothing stands beside it, as with a short title above two columns. It needs a
// second block in the band and at most two lines in the region. *bands must not be null.
Status HeadlineLift(MemHeapId heap, PageRecord* page, ColumnBox** bands) {
    ColumnBox* band = *bands;
    ColumnBlock* block = band->first;
    if (block->first->region != 1 || block->next == nullptr || RegionHasNeighbour(page, 1) ||
        LinesOf(RegionN(page, 1)) > 2) {
        return kOk;
    }
    RegionBox* head = block->first;
    if (head->next != nullptr) {
        block->first = head->next;
        BlockRectRecompute(block);
    } else {
        // The headline was the only box, so its block leaves the band; the check above made sure
        // that another block follows.
        band->first = block->next;
    }
    // With the headline gone the band starts lower, at the highest top among the remaining blocks.
    band->top = band->first->top;
    for (ColumnBlock* b = band->first; b != nullptr; b = b->next) {
        band->top = std::min(band->top, b->top);
    }
    ColumnBlock* lifted = nullptr;
    Status st = BlockNew(heap, head, &lifted);
    if (st != kOk) {
        return st;
    }
    ColumnBox* top = nullptr;
    st = MemHeapAllocRecord(heap, &top);
    if (st != kOk) {
        return st;
    }
    top->top = lifted->top;
    top->bottom = lifted->bottom;
    top->first = lifted;
    top->next = *bands;
    *bands = top;
    return kOk;
}

}  // namespace

// An id of 0 means Create has not made a heap, so there is nothing to destroy.
ScratchHeap::~ScratchHeap() {
    if (id_ != 0) {
        MemHeapDestroy(id_);
    }
}

Status ScratchHeap::Create(uint32_t first, uint32_t growth) {
    return MemHeapCreate(0, first, growth, &id_);
}

// Boxes the text regions, finds how far each may reach sideways, chains consecutive regions into
// blocks and files the blocks in bands. A page without text regions answers kOk with *out null.
// After a later failure *out may hold a partial list, so check the status before using it.
Status ColumnOrderBuild(MemHeapId heap, PageRecord* page, ColumnBox** out) {
    *out = nullptr;
    std::vector<RegionBox*> boxes;
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t n = 1; n <= count; ++n) {
        const PageRegion* region = RegionN(page, n);
        if (region == nullptr || RegionIsPicture(region)) {
            continue;
        }
        RegionBox* box = nullptr;
        Status st = MemHeapAllocRecord(heap, &box);
        if (st != kOk) {
            return st;
        }
        box->region = n;
        // These are the limits for a region with nothing beside it: 0 and the largest int16_t
        // value.
        box->left_edge = 0;
        box->right_edge = 32767;
        RectCopy(box->rect, region->rect);
        boxes.push_back(box);
    }
    if (boxes.empty()) {
        return kOk;
    }
    // Narrows each box's free space to its nearest neighbours on the same height. With regions at
    // 200..1200 and 1300..2300, the left one gets right_edge 1300 and the right one left_edge
    // 1200.
    for (RegionBox* b : boxes) {
        for (RegionBox* o : boxes) {
            if (o == b || !VOverlap(b->rect, o->rect)) {
                continue;
            }
            if (b->rect[kLeft] > o->rect[kRight]) {
                b->left_edge = std::max(b->left_edge, o->rect[kRight]);
            } else {
                b->right_edge = std::min(b->right_edge, o->rect[kLeft]);
            }
        }
    }
    ColumnBox* bands = nullptr;
    ColumnBlock* block = nullptr;
    Status st = BlockNew(heap, boxes[0], &block);
    for (size_t i = 1; st == kOk && i < boxes.size(); ++i) {
        RegionBox* x = boxes[i];
        RegionBox* last = block->last;
        // The region must overlap the block sideways, fit in the free space of the block's last
        // box, and have free space of its own that covers the whole block. Under a title reaching
        // to 2300, a left column with right_edge 1300 fails the last test and starts a new block.
        bool joins = x->rect[kRight] > block->left && block->right > x->rect[kLeft] &&
                     last->left_edge < x->rect[kLeft] && last->right_edge > x->rect[kRight] &&
                     x->left_edge < block->left && x->right_edge > block->right;
        if (joins) {
            last->next = x;
            x->next = nullptr;
            block->last = x;
            BlockGrow(block, x->rect);
            // The new last box inherits the tighter limits, so testing the last box alone covers
            // every box already in the block.
            x->left_edge = std::max(x->left_edge, last->left_edge);
            x->right_edge = std::min(x->right_edge, last->right_edge);
            continue;
        }
        st = BlockFile(heap, &bands, block);
        if (st == kOk) {
            st = BlockNew(heap, x, &block);
        }
    }
    if (st == kOk) {
        // The loop files a block when the next one begins, so the final block is still waiting
        // here.
        st = BlockFile(heap, &bands, block);
    }
    if (st == kOk) {
        // This must come before the centring, so that a lifted title stands alone in its band and
        // is measured against the page rather than a column.
        st = HeadlineLift(heap, page, &bands);
    }
    *out = bands;
    if (st == kOk) {
        HeadingsCentreInBands(page, bands);
    }
    return st;
}

// Adds each picture at the place its region number gives it. Pictures are taken in rising order,
// so one inserted earlier can serve as predecessor of the next. Rectangles of existing blocks and
// bands are not enlarged, so the width and overlap tests still see the extent of the text.
Status PictureBoxesInsert(MemHeapId heap, const PageRecord* page, ColumnBox** bands) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t n = 1; n <= count; ++n) {
        const PageRegion* region = RegionN(page, n);
        if (region == nullptr || !RegionIsPicture(region)) {
            continue;
        }
        RegionBox* pic = nullptr;
        Status st = MemHeapAllocRecord(heap, &pic);
        if (st != kOk) {
            return st;
        }
        pic->region = n;
        pic->right_edge = 32767;
        RectCopy(pic->rect, region->rect);
        // On a page without text the first picture opens the first band, and the pictures after it
        // are linked relative to that one.
        if (*bands == nullptr) {
            ColumnBlock* block = nullptr;
            st = BlockNew(heap, pic, &block);
            if (st == kOk) {
                st = BlockFile(heap, bands, block);
            }
            if (st != kOk) {
                return st;
            }
            continue;
        }
        RegionBox* pred = nullptr;
        RegionBox* succ = nullptr;
        ColumnBlock* pred_block = nullptr;
        ColumnBlock* succ_block = nullptr;
        ColumnBox* succ_band = nullptr;
        for (ColumnBox* band = *bands; band != nullptr; band = band->next) {
            for (ColumnBlock* block = band->first; block != nullptr; block = block->next) {
                for (RegionBox* box = block->first; box != nullptr; box = box->next) {
                    if (box->region + 1 == n) {
                        pred = box;
                        pred_block = block;
                    }
                    // Keeps the lowest number above n, which need not be n + 1.
                    if (box->region > n && (succ == nullptr || box->region < succ->region)) {
                        succ = box;
                        succ_block = block;
                        succ_band = band;
                    }
                }
            }
        }
        if (pred != nullptr) {
            // A picture between two blocks goes to the head of the following block when it shares
            // height with that block's band; otherwise it stays right behind its predecessor.
            if (succ != nullptr && succ_block->first == succ &&
                succ_band->top < pic->rect[kBottom] && pic->rect[kTop] < succ_band->bottom) {
                pic->next = succ;
                succ_block->first = pic;
            } else {
                pic->next = pred->next;
                pred->next = pic;
                // last must follow the chain, because the numbering check stops at it and other
                // code compares first with last to recognize a single-box block.
                if (pred_block->last == pred) {
                    pred_block->last = pic;
                }
            }
        } else if (succ != nullptr) {
            pic->next = succ;
            if (succ_block->first == succ) {
                succ_block->first = pic;
            } else {
                RegionBox* at = succ_block->first;
                while (at->next != succ) {
                    at = at->next;
                }
                at->next = pic;
            }
        }
    }
    return kOk;
}

bool BlocksOverlap(const ColumnBlock* a, const ColumnBlock* b) {
    return b->right > a->left && a->right > b->left;
}

// True when m comes after n with nothing but pictures between them: 2 and 5 are adjacent if 3 and
// 4 are both pictures.
bool RegionsAdjacent(const PageRecord* page, uint16_t n, uint16_t m) {
    if (m <= n) {
        return false;
    }
    for (uint16_t k = static_cast<uint16_t>(n + 1); k < m; ++k) {
        const PageRegion* r = RegionN(page, k);
        if (r == nullptr || !RegionIsPicture(r)) {
            return false;
        }
    }
    return true;
}

bool BlockNumberingRegular(const PageRecord* page, const ColumnBlock* block) {
    for (const RegionBox* box = block->first; box != block->last && box->next != nullptr;
         box = box->next) {
        if (!RegionsAdjacent(page, box->region, box->next->region)) {
            return false;
        }
    }
    return true;
}

// Recognizes a row such as a header or footer: every block is one region of at most two text rows.
// Lines that continue a row are not counted as ends, and the last line is left out, so two rows
// give one end and three give two.
bool BandIsShortItemRow(const PageRecord* page, const ColumnBox* band) {
    for (const ColumnBlock* block = band->first; block != nullptr; block = block->next) {
        if (block->first != block->last) {
            return false;
        }
        const PageRegion* region = RegionN(page, block->first->region);
        if (region == nullptr) {
            return false;
        }
        int ends = 0;
        for (uint16_t i = 1; i < LinesOf(region); ++i) {
            if (!LineHas(LineAt(region, i), kLineRowContinues)) {
                ++ends;
            }
        }
        if (ends > 1) {
            return false;
        }
    }
    return true;
}

// Looks at height alone: any other text region sharing more than 30 vertically counts, however far
// to the side it is. Pictures are ignored.
bool RegionHasNeighbour(const PageRecord* page, uint16_t n) {
    const PageRegion* region = RegionN(page, n);
    if (region == nullptr) {
        return false;
    }
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t k = 1; k <= count; ++k) {
        const PageRegion* other = RegionN(page, k);
        if (k != n && other != nullptr && !RegionIsPicture(other) &&
            VOverlap(region->rect, other->rect)) {
            return true;
        }
    }
    return false;
}

// Checks every band: numbers must run on within a block and from one block to the next, and
// adjacent blocks must not overlap and must have similar widths. Unequal widths are forgiven in
// the first and last band if it is a short item row. Null bands give false.
bool ColumnOrderIsIrregular(const PageRecord* page, const ColumnBox* bands) {
    for (const ColumnBox* band = bands; band != nullptr; band = band->next) {
        bool end_band = band == bands || band->next == nullptr;
        for (const ColumnBlock* a = band->first; a != nullptr; a = a->next) {
            if (!BlockNumberingRegular(page, a)) {
                return true;
            }
            const ColumnBlock* b = a->next;
            if (b == nullptr) {
                continue;
            }
            if (BlocksOverlap(a, b) || !RegionsAdjacent(page, a->last->region, b->first->region)) {
                return true;
            }
            if (WidthsDiffer(Width(a), Width(b)) &&
                (!end_band || !BandIsShortItemRow(page, band))) {
                return true;
            }
        }
    }
    return false;
}

// Stricter than ColumnOrderIsIrregular: it accepts one band of up to five columns of similar
// width, with at most one short item row above it and one below. Null bands count as irregular
// here.
bool ColumnLayoutIsIrregular(const PageRecord* page, const ColumnBox* bands) {
    const ColumnBox* band = bands;
    if (band == nullptr) {
        return true;
    }
    if (BandIsShortItemRow(page, band)) {
        if (band->next == nullptr) {
            return true;  // a header band with nothing after it
        }
        band = band->next;
    }
    uint16_t blocks = 0;
    for (const ColumnBlock* a = band->first; a != nullptr; a = a->next) {
        ++blocks;
        if (!BlockNumberingRegular(page, a)) {
            return true;
        }
        const ColumnBlock* b = a->next;
        if (b != nullptr && (BlocksOverlap(a, b) ||
                             !RegionsAdjacent(page, a->last->region, b->first->region) ||
                             WidthsDiffer(Width(a), Width(b)))) {
            return true;
        }
    }
    if (blocks > kMaxColumns) {
        return true;
    }
    const ColumnBox* rest = band->next;
    // After the column band there may be nothing, or exactly one band that is a short item row.
    return rest != nullptr && (rest->next != nullptr || !BandIsShortItemRow(page, rest));
}

// Works from the page bounds without any bands and asks for gaps of at least 151 on both sides.
// Table rows and lines that continue a row are passed over.
void HeadingsCentreOnPage(PageRecord* page) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t n = 1; n <= count; ++n) {
        auto* region = const_cast<PageRegion*>(RegionN(page, n));
        if (region == nullptr || RegionIsPicture(region)) {
            continue;
        }
        uint16_t lines = LinesOf(region);
        if (lines < 1 || lines > 2 || LineHas(LineAt(region, 1), kLineTableRow) ||
            LinesContinueRow(region)) {
            continue;
        }
        int32_t lg = RegionEdge(region, kLeft) - page->bounds[kLeft];
        int32_t rg = page->bounds[kRight] - RegionEdge(region, kRight);
        if (!GapsCentred(lg, rg, kPageHeadingGap)) {
            continue;
        }
        if (lines == 2) {
            const PageLine* a = LineAt(region, 1);
            const PageLine* b = LineAt(region, 2);
            // The second line must either reach about as far as the first on both sides or be set
            // in by more than 12 on both. Below a first line of 500..1500, a second of 600..1400
            // passes, while 500..1200 is short on the right alone, like the end of an ordinary
            // paragraph, and is rejected.
            bool flush = LineEdge(b, kLeft) < LineEdge(a, kLeft) + kSetIn &&
                         LineEdge(b, kRight) > LineEdge(a, kRight) - kSetIn;
            bool set_in = LineEdge(b, kLeft) > LineEdge(a, kLeft) + kSetIn &&
                          LineEdge(b, kRight) < LineEdge(a, kRight) - kSetIn;
            if (!flush && !set_in) {
                continue;
            }
        }
        if (!NeighbourLeftNear(page, n, RegionEdge(region, kLeft), kPageHeadingNeighbour)) {
            CentreLines(region);
        }
    }
}

// A region without lines also answers true.
bool RegionAllParagraphEnds(const PageRegion* region) {
    for (uint16_t i = 1; i <= LinesOf(region); ++i) {
        if (!LineHas(LineAt(region, i), kLineParagraphEnd)) {
            return false;
        }
    }
    return true;
}

// Compares the style at the end of a with the style at the start of b, by font and size alone.
bool StylesMatch(const PageLine* a, const PageLine* b) {
    LineStyle x = LineLastStyle(a);
    LineStyle y = LineFirstStyle(b);
    return x.font == y.font && x.point_size == y.point_size;
}

// *index is the number of the region last returned; start with 0. At the end it stays at the
// count, so further calls keep answering null.
PageRegion* NextTextRegion(const PageRecord* page, uint16_t* index) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    while (*index < count) {
        ++*index;
        auto* region = const_cast<PageRegion*>(RegionN(page, *index));
        if (region != nullptr && !RegionIsPicture(region)) {
            return region;
        }
    }
    return nullptr;
}

// Takes text regions in pairs by number and clears the paragraph end on the last line of the first
// when its paragraph seems to run on at the top of the next column.
void ParagraphsJoinAcrossColumns(PageRecord* page) {
    uint16_t index = 0;
    PageRegion* a = NextTextRegion(page, &index);
    while (a != nullptr) {
        PageRegion* b = NextTextRegion(page, &index);
        if (b == nullptr) {
            break;
        }
        const int16_t* ra = a->rect;
        const int16_t* rb = b->rect;
        bool overlap = rb[kLeft] + kColumnOverlap < ra[kRight] &&
                       ra[kLeft] + kColumnOverlap < rb[kRight];
        int32_t wa = ra[kRight] - ra[kLeft];
        int32_t wb = rb[kRight] - rb[kLeft];
        // The second region must start more than 30 above the bottom of the first; together with
        // the sideways test this means it stands beside the first, not below it.
        bool skip = overlap || !(rb[kTop] < ra[kBottom] - kBandSlack) || LinesOf(a) == 0 ||
                    LinesOf(b) == 0;
        if (!skip && LinesOf(b) > 1) {
            // Widths may differ by a quarter of the wider one or by 64, whichever is more: 200 and
            // 140 still pass. A second region of one line is exempt, since its width says little
            // about the column.
            skip = std::abs(wa - wb) > std::max(std::max(wa, wb) / 4, kWidthSlackLeast);
        }
        if (!skip) {
            PageLine* la = LineAt(a, LinesOf(a));
            PageLine* lb = LineAt(b, 1);
            skip = LineHas(la, kLineTableRow | kLineHasTab) ||
                   LineHas(lb, kLineTableRow | kLineCentred | kLineListItem | kLineFirstIndent |
                                   kLineRight) ||
                   !StylesMatch(la, lb) || RegionAllParagraphEnds(a) || RegionAllParagraphEnds(b);
            uint16_t p_index = LinesOf(a);
            while (!skip && p_index > 1 &&
                   !LineHas(LineAt(a, static_cast<uint16_t>(p_index - 1)), kLineParagraphEnd)) {
                --p_index;
            }
            PageLine* p = LineAt(a, p_index);
            // A last paragraph of one line is weak evidence, so it must fill at least four fifths
            // of the region: 800 of 1000 passes, 790 does not. If the next line is a whole
            // paragraph too, a closing hyphen is also required.
            if (!skip && p == la) {
                skip = (LineEdge(p, kRight) - LineEdge(p, kLeft)) * 5 < wa * 4 ||
                       LineCharCount(p) == 0 ||
                       (LineHas(lb, kLineParagraphEnd) && !LineEndsWith(p, '-'));
            }
            uint16_t n = LineCharCount(la);
            auto last = static_cast<uint8_t>(n == 0 ? 0 : LineChars(la)[n - 1]);
            // The last line must have been full: the next line would not have fitted into the
            // space left. With the region ending at 1200, a line ending at 1150 followed by one
            // 900 wide passes; one ending at 300 followed by one 500 wide does not. It must also
            // close with a letter, hyphen or comma, so a full stop keeps the paragraph end.
            if (!skip && !LineHas(p, kLineCentred | kLineRight) &&
                LineEdge(la, kRight) + (LineEdge(lb, kRight) - LineEdge(lb, kLeft)) >= ra[kRight] &&
                (IsAsciiLetterOr(last))) {
                la->format = static_cast<uint16_t>(la->format & ~kLineParagraphEnd);
                if (LineHas(lb, kLineJustified)) {
                    // The flag goes on the first line of the joined paragraph, which may lie well
                    // above la.
                    p->format |= kLineJustified;
                }
            }
        }
        // The second region becomes the first of the next pair, so a paragraph can run through
        // several columns.
        a = b;
    }
}

bool ParagraphGapIsWide(const PageRegion* region, uint16_t next, bool double_spaced) {
    const PageLine* p = RegionLineGet(region, static_cast<uint16_t>(next - 1));
    const PageLine* nx = RegionLineGet(region, next);
    int32_t gap = LineEdge(nx, kTop) - LineEdge(p, kBottom);
    return double_spaced ? gap > 2 * (LineEdge(nx, kBottom) - LineEdge(nx, kTop))
                         : gap > (LineEdge(p, kBottom) - LineEdge(p, kTop)) / 2;
}

// Compares the average gap between the rows of the paragraph starting at line index with two
// thirds of the average row height. A paragraph of a single row has no gap to measure and answers
// false.
bool ParagraphIsDoubleSpaced(const PageRegion* region, uint16_t index) {
    uint16_t n = LinesOf(region);
    // Lines that continue a row are merged into it, so pieces side by side do not count as rows
    // with gaps between them. The search stops at the region's last line.
    auto row_end = [&](uint16_t i) {
        while (i < n && LineHas(LineAt(region, i), kLineRowContinues)) {
            ++i;
        }
        return i;
    };
    auto row_box = [&](uint16_t from, uint16_t to, int32_t* top, int32_t* bottom) {
        *top = LineEdge(LineAt(region, from), kTop);
        *bottom = LineEdge(LineAt(region, from), kBottom);
        for (uint16_t i = from; i <= to; ++i) {
            *top = std::min(*top, LineEdge(LineAt(region, i), kTop));
            *bottom = std::max(*bottom, LineEdge(LineAt(region, i), kBottom));
        }
    };
    if (index < 1 || index > n) {
        return false;
    }
    uint16_t end = row_end(index);
    if (LineHas(LineAt(region, end), kLineParagraphEnd) || end >= n) {
        return false;
    }
    int32_t top = 0;
    int32_t bottom = 0;
    row_box(index, end, &top, &bottom);
    int64_t heights = bottom - top;
    int64_t gaps = 0;
    int64_t rows = 0;
    int32_t prev_bottom = bottom;
    uint16_t i = static_cast<uint16_t>(end + 1);
    while (i <= n) {
        uint16_t e = row_end(i);
        row_box(i, e, &top, &bottom);
        heights += bottom - top;
        gaps += top - prev_bottom;
        ++rows;
        prev_bottom = bottom;
        if (LineHas(LineAt(region, e), kLineParagraphEnd)) {
            break;
        }
        i = static_cast<uint16_t>(e + 1);
    }
    if (rows == 0) {
        return false;
    }
    // heights covers rows + 1 rows but gaps only rows spaces, hence the two divisors. Three rows
    // 40 high with gaps of 30 give 240 / 3 / 3 = 26 against 60 / 2 = 30, which is double spaced;
    // gaps of 26 would not be.
    return heights * 2 / (rows + 1) / 3 < gaps / rows;
}

}  // namespace qel
