/*
 * Turns the saved bytes of a page back into header fields, regions, lines and picture files.
 * PageRecordsDecode applies the header, then has ListRead build the all-region list and the
 * text-region list, finding each region through the offset table at the start of its part. Regions
 * of the first list bring styles, tab stops, a picture and lines; those of the second may bring a
 * tree of items. Regions are made in the page's heap, so PageListsCreate must have run. A region
 * record that runs past its bytes ends the read with kDocRecordsBad.
 */
#include "api/page_records_decode.h"

#include <cstring>
#include <span>

#include "api/doc_status.h"
#include "api/file_range.h"
#include "api/line_text.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "foundation/byte_io.h"

namespace qel {
namespace {

void RectRead(ByteReader& r, int16_t rect[4]) {
    for (int i = 0; i < 4; ++i) {
        rect[i] = r.S16();
    }
}

// Where a base-relative offset lands inside a part, or false.
bool IndexIn(const RecordPart& part, uint32_t base, uint32_t offset, size_t* index) {
    // Added in 64 bits so that the sum cannot wrap. With base 900, offset 150 and a part of 200
    // bytes at position 1000, the place is 1050 and the index 50; offset 300 gives index 200, just
    // past the end, and fails.
    uint64_t pos = static_cast<uint64_t>(base) + offset;
    if (pos < part.position || pos - part.position >= part.bytes.size()) {
        return false;
    }
    *index = static_cast<size_t>(pos - part.position);
    return true;
}

// Fills the text run by run, each run being a length and a style index read from r. Ten characters
// with runs 4/0 and 3/1 become four in style 0, three in style 1 and three without style. The
// caller must have limited chars to kLineTextMaxBytes, or piece would overflow.
Status TextRebuild(LineText* text, const ArrayList* styles, std::span<const uint8_t> chars,
                   ByteReader& r, uint16_t runs) {
    char piece[kLineTextMaxBytes + 1];
    size_t done = 0;
    // One round more than there are runs, for the tail; i is 32 bits wide, so the loop also ends
    // when runs is 65535.
    for (uint32_t i = 0; i <= runs; ++i) {
        bool tail = i == runs;  // characters that no run covers keep no style
        size_t length = tail ? chars.size() - done : r.U16();
        uint16_t style_index = tail ? 0 : r.U16();
        // An overlong run is cut to the characters left. Later runs then get length 0, but their
        // words are still read, which leaves r at the suspects.
        if (length > chars.size() - done) {
            length = chars.size() - done;
        }
        if (length == 0) {
            continue;
        }
        std::memcpy(piece, chars.data() + done, length);
        piece[length] = '\0';
        done += length;
        const LineStyle* style = tail ? nullptr : ListItem<LineStyle>(styles, style_index);
        uint16_t end = LineTextLengthGet(text);
        LineTextSelectionSet(text, end, end, end);
        Status st = LineTextInsert(text, piece, style);
        if (st != kOk) {
            return st;
        }
    }
    LineTextSelectionSet(text, 0, 0, 0);
    return kOk;
}

Status LineDecode(PageRegion* region, std::span<const uint8_t> record) {
    ByteReader r(record, ByteOrder::kLittle);
    int16_t rect[4];
    RectRead(r, rect);
    uint16_t flags = r.U16();
    uint16_t tab_stop = r.U16();
    uint16_t format = r.U16();
    uint16_t text_size = r.U16();
    uint16_t runs = r.U16();
    r.U32();
    uint16_t suspects = r.U16();
    r.U32();
    r.Skip(6);
    uint16_t layout = r.U16();
    uint16_t format_low = r.U16();
    uint16_t format_high = r.U16();
    uint64_t need = static_cast<uint64_t>(kLineRecordBytes) + text_size + kRunBytes * runs +
                    static_cast<uint64_t>(kSuspectBytes) * suspects;
    // The fixed part, text, runs and suspects must fit in the record together before a line is
    // made.
    if (!r.ok() || text_size > kLineTextMaxBytes || need > record.size()) {
        return kDocRecordsBad;
    }
    std::span<const uint8_t> text_bytes = r.View(text_size);
    size_t length = 0;
    // The text ends at its first zero byte, but View has taken all text_size bytes: with 12 bytes
    // and a zero at index 9, nine characters are kept and the runs are still read after the
    // twelfth byte.
    while (length < text_bytes.size() && text_bytes[length] != 0) {
        ++length;
    }
    PageLine* line = nullptr;
    Status st = LineCreate(region->heap, region->styles, &line);
    if (st != kOk) {
        return st;
    }
    LineRectSet(line, rect);
    LineTabStopSet(line, tab_stop);
    line->format = format;
    line->flags = static_cast<uint16_t>(flags & kLineFlagsKept);
    LineText* text = LineTextObjectGet(line);
    LineTextLayoutWordSet(text, layout);
    LineTextFormatSet(text, kLineTextFormatLow, format_low & kLineTextFormatLow);
    LineTextFormatSet(text, kLineTextFormatHigh, format_high & kLineTextFormatHigh);
    st = TextRebuild(text, region->styles, text_bytes.first(length), r, runs);
    for (uint16_t i = 0; st == kOk && i < suspects; ++i) {
        uint16_t position = r.U16();
        int16_t s_rect[4];
        RectRead(r, s_rect);
        uint16_t aux = r.U16();
        uint8_t confidence = r.U8();
        st = r.ok() ? LineSuspectAdd(text, position, confidence, s_rect, aux) : kDocRecordsBad;
    }
    if (st == kOk) {
        st = RegionLineInsert(region, line, kLineAtEnd);
    }
    // Until RegionLineInsert succeeds the line belongs to no region, so a failure in any step
    // since LineCreate ends here and frees it.
    if (st != kOk) {
        LineDestroy(line);
    }
    return st;
}

// Copies the picture's bytes into a new temporary file and gives the region its name. The file is
// closed even after a failed write, and deleted when writing, closing or naming failed; the first
// error is answered.
Status PictureFileMake(PageRegion* region, std::span<const uint8_t> bytes) {
    char name[kImagePathBytes];
    Status st = PictTempNameMake(name);
    if (st != kOk) {
        return st;
    }
    FileSlot slot = 0;
    st = FileCreateExclusive(name, &slot);
    if (st != kOk) {
        return st;
    }
    // FileWrite takes a 16-bit length, so the bytes go out in pieces.
    for (size_t done = 0; st == kOk && done < bytes.size(); done += kFileCopyPiece) {
        size_t n = bytes.size() - done < kFileCopyPiece ? bytes.size() - done : kFileCopyPiece;
        st = FileWrite(slot, bytes.data() + done, static_cast<uint16_t>(n));
    }
    Status closed = FileClose(slot);
    st = st != kOk ? st : closed;
    if (st == kOk) {
        st = RegionPictureNameSet(region, name);
    }
    if (st != kOk) {
        FileDelete(0, name);
    }
    return st;
}

// Must run before the lines are decoded: their runs pick styles from region->styles by index, so
// the record's order matters.
Status StylesAndStopsRead(PageRegion* region, ByteReader& r, uint16_t styles, uint16_t tabs) {
    for (uint16_t i = 0; i < styles; ++i) {
        LineStyle s{};
        s.font = r.U16();
        s.attributes = r.U16();
        s.point_size = r.U8();
        s.zero = r.U8();
        uint16_t index = 0;
        Status st =
            r.ok() ? LineStyleAppend(region->styles, region->heap, s, &index) : kDocRecordsBad;
        if (st != kOk) {
            return st;
        }
    }
    for (uint16_t i = 0; i < tabs; ++i) {
        uint16_t position = r.U16();
        uint8_t kind = r.U8();
        uint8_t leader = r.U8();
        if (!r.ok()) {
            return kDocRecordsBad;
        }
        TabStop* stop = nullptr;
        Status st = TabStopCreate(region->heap, &stop);
        if (st != kOk) {
            return st;
        }
        TabStopSet(stop, position, kind);
        stop->leader = leader;
        st = ArrayListInsert(region->tab_stops, ListCount(region->tab_stops), stop);
        if (st != kOk) {
            TabStopFree(region->heap, stop);
            return st;
        }
    }
    return kOk;
}

// After the fixed fields come the styles, the tab stops, one size for each line and then the line
// records, possibly with the picture in between. r covers the whole part, not just this region.
Status RegionBodyRead(PageRegion* region, const RecordPart& part, uint32_t base, ByteReader& r) {
    r.U16();  // flags are not restored
    int16_t rect[4];
    RectRead(r, rect);
    uint16_t lines = r.U16();
    r.U32();
    uint16_t styles = r.U16();
    r.U32();
    uint16_t tabs = r.U16();
    r.U32();
    uint32_t picture_bytes = r.U32();
    uint32_t picture_at = r.U32();
    uint16_t style = r.U16();
    r.U16();
    if (!r.ok() || lines > kRegionMaxLines) {
        return kDocRecordsBad;
    }
    RegionStyleSet(region, style);
    RegionRectSet(region, rect);
    Status st = StylesAndStopsRead(region, r, styles, tabs);
    if (st != kOk) {
        return st;
    }
    std::vector<uint16_t> sizes(lines);
    for (uint16_t& size : sizes) {
        size = r.U16();
    }
    if (!r.ok()) {
        return kDocRecordsBad;
    }
    if (picture_bytes != 0) {
        size_t at = 0;
        if (!IndexIn(part, base, picture_at, &at) || picture_bytes > part.bytes.size() - at) {
            return kDocRecordsBad;
        }
        std::span<const uint8_t> bytes(part.bytes.data() + at, picture_bytes);
        // Both are indexes into the part. A picture stored right here must be stepped over to
        // reach the first line; one stored elsewhere leaves r where it is.
        if (at == r.position()) {
            r.Skip(picture_bytes);  // the line records follow the picture
        }
        st = PictureFileMake(region, bytes);
        if (st != kOk) {
            return st;
        }
    }
    for (uint16_t size : sizes) {
        // Each line gets a view of its own size, so LineDecode cannot read into the next line, and
        // r moves on by the full size even when the line uses less.
        std::span<const uint8_t> record = r.View(size);
        st = r.ok() ? LineDecode(region, record) : kDocRecordsBad;
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

Status TreeItemsRead(ByteReader& r, MemHeapId heap, uint16_t count, int depth, FixedArray** out);

// Reads one item and then at once the whole subtree below it: of two children, the first comes
// with all its descendants before the second.
Status TreeItemRead(ByteReader& r, MemHeapId heap, int depth, RegionTreeItem* item) {
    std::memset(item, 0, sizeof(*item));
    r.U16();
    RectRead(r, item->rect);
    uint16_t children = r.U16();
    r.Skip(24);
    item->kind = r.U16();
    r.U16();
    item->depth = static_cast<uint16_t>(depth);
    if (!r.ok()) {
        return kDocRecordsBad;
    }
    if (children == 0) {
        return kOk;
    }
    return TreeItemsRead(r, heap, children, depth + 1, &item->children);
}

// Reads count items, each followed by its children; empty slots are read and
// dropped.
Status TreeItemsRead(ByteReader& r, MemHeapId heap, uint16_t count, int depth, FixedArray** out) {
    *out = nullptr;
    // Bounds both the recursion and the allocation: a count whose items could not fit in the bytes
    // left is refused before the array is made.
    if (depth > kTreeMaxDepth || static_cast<uint64_t>(count) * kTreeItemBytes > r.remaining()) {
        return kDocRecordsBad;
    }
    FixedArray* items = nullptr;
    Status st = FixedArrayCreate(heap, sizeof(RegionTreeItem), count, &items);
    for (uint16_t i = 0; st == kOk && i < count; ++i) {
        RegionTreeItem item;
        st = TreeItemRead(r, heap, depth, &item);
        // The children had to be read as well, to bring r to the next item. Kept items close up:
        // when slot 1 of 3 is empty, slots 0 and 2 land at 0 and 1.
        if (st == kOk && item.kind == kTreeSlotEmpty) {
            RegionTreeDestroy(item.children);
            continue;
        }
        if (st == kOk) {
            st = FixedArrayInsert(items, items->count, &item);
        }
        if (st != kOk) {
            // The failed item is not in the array, so its children are freed here, apart from the
            // array below.
            RegionTreeDestroy(item.children);
        }
    }
    if (st != kOk) {
        RegionTreeDestroy(items);
        return st;
    }
    *out = items;
    return kOk;
}

Status TextRegionBodyRead(PageRegion* region, ByteReader& r) {
    r.U16();
    int16_t rect[4];
    RectRead(r, rect);
    uint16_t items = r.U16();
    r.Skip(24);
    uint16_t style = r.U16();
    uint16_t flags2 = r.U16();
    if (!r.ok()) {
        return kDocRecordsBad;
    }
    RegionStyleSet(region, style);
    RegionRectSet(region, rect);
    // Bits in kRegionFlags2Kept come from the record; the others stay as the region has them.
    region->flags2 =
        static_cast<uint16_t>((region->flags2 & ~kRegionFlags2Kept) | (flags2 & kRegionFlags2Kept));
    // An item count without the tree bit in the style is ignored.
    if ((style & kRegionStyleTree) == 0 || items == 0) {
        return kOk;
    }
    return TreeItemsRead(r, region->heap, items, 0, &region->tree);
}

// Reads count regions of one part into a list; a table entry is mapped into
// the part by `index_of`.
template <typename IndexOf>
Status ListRead(PageRecord* page, const RecordPart& part, uint32_t base, uint16_t count,
                uint16_t list, IndexOf index_of) {
    ByteReader table(part.bytes, ByteOrder::kLittle);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t offset = table.U32();
        size_t at = 0;
        if (!table.ok() || !index_of(offset, &at)) {
            return kDocRecordsBad;
        }
        ByteReader r(part.bytes, ByteOrder::kLittle);
        r.Seek(at);
        PageRegion* region = nullptr;
        Status st = RegionCreate(page->heap, &region);
        if (st != kOk) {
            return st;
        }
        st = list == kAllRegionList ? RegionBodyRead(region, part, base, r)
                                    : TextRegionBodyRead(region, r);
        if (st == kOk) {
            st = PageRegionInsert(page, region, kRegionAppend, list);
        }
        // A region that did not reach the list is destroyed here. Those inserted earlier stay with
        // the page, and PageLock frees them through PageListsFree when a load fails.
        if (st != kOk) {
            RegionDestroy(region);
            return st;
        }
    }
    return kOk;
}

}  // namespace

// Copying into a zeroed block of full size lets a short header be read to its end, with the absent
// fields as 0. PageRecordsDecode passes false for with_document, so there the page keeps its own
// illegible character and region counts.
void PageHeaderApply(PageRecord* page, const std::vector<uint8_t>& header, bool with_document) {
    uint8_t bytes[kPageHeaderBytes] = {};
    std::memcpy(bytes, header.data(),
                header.size() < kPageHeaderBytes ? header.size() : kPageHeaderBytes);
    ByteReader r(std::span<const uint8_t>(bytes, kPageHeaderBytes), ByteOrder::kLittle);
    uint16_t flags = r.U16();
    page->flags = static_cast<uint16_t>((flags & kPageFlagsKept) | (page->flags & ~kPageFlagsKept));
    page->width = r.S16();
    page->height = r.S16();
    page->x_dpi = r.S16();
    page->y_dpi = r.S16();
    page->unit = r.U8();
    page->locate_state = r.U8();
    page->recognize_kind = r.U8();
    r.Seek(kHdrBounds);
    RectRead(r, page->bounds);
    page->chars_61 = r.U16();
    page->chars_81 = r.U16();
    page->chars_121 = r.U16();
    page->chars_illegible = r.U16();
    uint16_t all_count = r.U16();
    r.U32();
    uint16_t text_count = r.U16();
    r.U32();
    page->chars_total = r.U16();
    uint16_t flags2 = r.U16();
    // Bit 0x0001 (illegible character pending) is not among the kept bits,
    // so it keeps its value.
    page->flags2 =
        static_cast<uint16_t>((flags2 & kPageFlags2Kept) | (page->flags2 & ~kPageFlags2Kept));
    uint8_t illegible = r.U8();
    if (with_document) {
        page->illegible = illegible;
        page->all_region_count = all_count;
        page->text_region_count = text_count;
    }
}

Status PageRecordsDecode(PageRecord* page, const PageRecordSource& source) {
    const std::vector<uint8_t>& header = source.header.bytes;
    PageHeaderApply(page, header, false);
    if (header.size() < kPageHeaderBytes) {
        return kOk;  // a short header names no regions
    }
    ByteReader h(header, ByteOrder::kLittle);
    h.Seek(kHdrAllCount);
    uint16_t all_count = h.U16();
    h.U32();
    uint16_t text_count = h.U16();
    uint32_t text_table = h.U32();
    uint32_t base = source.header.position;
    const RecordPart& all = source.all_regions;
    const RecordPart& text = source.text_regions;
    Status st = kOk;
    // A count whose part is empty is no error; the list just gets no regions.
    if (all_count != 0 && !all.bytes.empty()) {
        st = ListRead(page, all, base, all_count, kAllRegionList,
                      [&](uint32_t o, size_t* at) { return IndexIn(all, base, o, at); });
    }
    if (st == kOk && text_count != 0 && !text.bytes.empty()) {
        st = ListRead(page, text, base, text_count, kTextRegionList, [&](uint32_t o, size_t* at) {
            // Entries here are measured from text_table, not from base: with text_table 5000, an
            // entry of 5120 is index 120. One below text_table fails, which also keeps the
            // subtraction from wrapping.
            if (o < text_table || o - text_table >= text.bytes.size()) {
                return false;
            }
            *at = o - text_table;
            return true;
        });
    }
    return st;
}

}  // namespace qel
