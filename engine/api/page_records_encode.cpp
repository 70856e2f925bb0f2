/*
 * Serializes a page into three little-endian blocks: header, all-region part and text-region part.
 * PageRecordsEncode builds the all-region part first, because the text part's offsets start behind
 * it, and the header last, because it stores where both parts begin. ListWrite opens a part with
 * an offset table and fills it in while appending regions. Offsets inside a record are computed
 * ahead from size constants, so a change to the written fields must be matched in the constant.
 */
#include "api/page_records_encode.h"

#include "api/file_range.h"
#include "api/line_text.h"
#include "api/page_region.h"
#include "foundation/byte_io.h"

namespace qel {
namespace {

// Line sizes are stored in a table of 16-bit entries, so a longer record could not be described
// there.
constexpr uint32_t kLineSizeMax = 0xFFFF;

struct Part {
    ByteWriter w{ByteOrder::kLittle};
    uint32_t start;  // base-relative offset of the part's first byte
    uint32_t Rel(size_t pos) const { return static_cast<uint32_t>(start + pos); }
};

void RectWrite(ByteWriter& w, const int16_t rect[4]) {
    for (int i = 0; i < 4; ++i) {
        w.S16(rect[i]);
    }
}

// A region without a picture name succeeds with empty bytes, which RegionWrite stores as size 0
// and offset 0.
Status PictureBytesRead(const PageRegion* region, std::vector<uint8_t>& out) {
    out.clear();
    if (region->picture_name == nullptr || region->picture_name[0] == '\0') {
        return kOk;
    }
    FileSlot slot = 0;
    Status st = FileOpen(0, region->picture_name, kFileModeRead, &slot);
    if (st != kOk) {
        return st;
    }
    uint32_t size = 0;
    st = FileSizeGet(slot, &size);
    if (st == kOk) {
        st = FileRangeRead(slot, size, 0, size, out);
    }
    // Reached whether or not the size query and the read worked, so the slot is released on
    // failure too.
    FileClose(slot);
    return st;
}

// Must add up exactly what LineWrite emits, because RegionWrite stores this size before the line
// itself is written; the extra 1 is the zero byte after the text.
uint32_t LineRecordSize(const PageLine* line) {
    const LineText* text = LineTextObjectGet(line);
    return kLineRecordBytes + LineTextLengthGet(text) + 1u + kRunBytes * LineTextRunCountGet(text) +
           kSuspectBytes * LineTextSuspectCountGet(text);
}

void LineWrite(Part& p, const PageLine* line) {
    ByteWriter& w = p.w;
    const LineText* text = LineTextObjectGet(line);
    uint16_t length = LineTextLengthGet(text);
    uint16_t runs = LineTextRunCountGet(text);
    uint16_t suspects = LineTextSuspectCountGet(text);
    size_t start = w.size();
    // The fixed fields below take 40 bytes. In a part starting at 207, a line at position 100 with
    // 5 characters and 2 runs has its runs at 207 + 100 + 40 + 5 + 1 = 353 and its suspects 8
    // bytes later, at 361.
    uint32_t runs_at = p.Rel(start + kLineRecordBytes + length + 1u);
    RectWrite(w, line->rect);
    w.U16(static_cast<uint16_t>(line->flags & kLineFlagsKept));
    w.U16(line->tab_stop);
    w.U16(line->format);
    // Counts the terminating zero; the sum fits 16 bits because RegionWrite has already rejected
    // records above 65,535 bytes.
    w.U16(static_cast<uint16_t>(length + 1));
    w.U16(runs);
    w.U32(runs_at);
    w.U16(suspects);
    w.U32(runs_at + kRunBytes * runs);
    w.Fill(0, 6);
    w.U16(LineTextLayoutWordGet(text));
    w.U16(LineTextFormatGet(text, kLineTextFormatLow));
    w.U16(LineTextFormatGet(text, kLineTextFormatHigh));
    if (length > 0) {
        w.Bytes(LineTextStringPtrGet(text), length);
    }
    w.U8(0);
    for (uint16_t i = 0; i < runs; ++i) {
        w.U16(LineTextRunLengthGet(text, i));
        w.U16(LineTextRunStyleIndexGet(text, i));
    }
    for (uint16_t i = 0; i < suspects; ++i) {
        LineSuspect* s = nullptr;
        LineTextSuspectGet(text, i, &s);
        w.U16(s->position);
        RectWrite(w, s->rect);
        w.U16(s->aux);
        w.U8(s->confidence);
    }
}

Status RegionWrite(Part& p, const PageRegion* region) {
    std::vector<uint8_t> picture;
    Status st = PictureBytesRead(region, picture);
    if (st != kOk) {
        return st;
    }
    uint16_t lines = RegionLineCount(region);
    uint16_t styles = ListCount(region->styles);
    uint16_t tabs = ListCount(region->tab_stops);
    // Sizes are checked before this region's first byte is written, so the casts in the size table
    // below lose nothing.
    for (uint16_t l = 1; l <= lines; ++l) {
        if (LineRecordSize(RegionLineGet(region, l)) > kLineSizeMax) {
            return kDocRecordsBad;
        }
    }
    ByteWriter& w = p.w;
    // The blocks follow the 40-byte record as styles, tab stops, line sizes, picture, lines. For a
    // record at offset 1000 with 2 styles, 1 tab stop and 3 lines, the first four start at 1040,
    // 1052, 1056 and 1062.
    uint32_t styles_at = p.Rel(w.size() + kRegionRecordBytes);
    uint32_t tabs_at = styles_at + kStyleBytes * styles;
    uint32_t sizes_at = tabs_at + kTabStopBytes * tabs;
    uint32_t picture_at = sizes_at + 2u * lines;
    w.U16(static_cast<uint16_t>(region->flags & kRegionFlagsKept));
    RectWrite(w, region->rect);
    w.U16(lines);
    w.U32(sizes_at);
    w.U16(styles);
    w.U32(styles_at);
    w.U16(tabs);
    w.U32(tabs_at);
    w.U32(static_cast<uint32_t>(picture.size()));
    w.U32(picture.empty() ? 0 : picture_at);
    w.U16(region->style);
    w.U16(0);
    for (uint16_t i = 0; i < styles; ++i) {
        const LineStyle* s = ListItem<LineStyle>(region->styles, i);
        w.U16(s->font);
        w.U16(s->attributes);
        w.U8(s->point_size);
        w.U8(s->zero);
    }
    for (uint16_t i = 0; i < tabs; ++i) {
        const TabStop* t = ListItem<TabStop>(region->tab_stops, i);
        w.U16(t->position);
        w.U8(t->kind);
        w.U8(t->leader);
    }
    for (uint16_t l = 1; l <= lines; ++l) {
        w.U16(static_cast<uint16_t>(LineRecordSize(RegionLineGet(region, l))));
    }
    w.Bytes(picture.data(), picture.size());
    // The record holds no offset for the lines: they begin right after the picture and are told
    // apart by the size table, so both loops must use the same order.
    for (uint16_t l = 1; l <= lines; ++l) {
        LineWrite(p, RegionLineGet(region, l));
    }
    return kOk;
}

// Writes depth first: an item's 40 bytes are followed at once by its children, and the stored
// child count tells how many to expect. A null list writes nothing; fractions and depth are not
// stored.
void TreeItemsWrite(ByteWriter& w, const FixedArray* items) {
    for (uint16_t i = 0; items != nullptr && i < items->count; ++i) {
        void* address = nullptr;
        FixedArrayAt(items, i, &address);
        const auto* item = static_cast<const RegionTreeItem*>(address);
        w.U16(0);
        RectWrite(w, item->rect);
        w.U16(ListCount(item->children));
        w.Fill(0, 24);
        w.U16(item->kind);
        w.U16(0);
        TreeItemsWrite(w, item->children);
    }
}

void TextRegionWrite(ByteWriter& w, const PageRegion* region) {
    // Without the style bit a tree is not written: the count is 0 and no items follow.
    bool tree = (region->style & kRegionStyleTree) != 0 && region->tree != nullptr;
    w.U16(static_cast<uint16_t>(region->flags & kRegionFlagsKept));
    RectWrite(w, region->rect);
    w.U16(tree ? region->tree->count : 0);
    w.Fill(0, 24);
    w.U16(region->style);
    w.U16(static_cast<uint16_t>(region->flags2 & kRegionFlags2Kept));
    if (tree) {
        TreeItemsWrite(w, region->tree);
    }
}

// The offset table, then every region; answers the first failure.
Status ListWrite(Part& p, const ArrayList* regions, bool text) {
    uint16_t n = ListCount(regions);
    // Reserves a 4-byte slot per region, patched when that region's start is known. With 3 regions
    // in a part starting at 207, the first slot gets 207 + 12 = 219.
    p.w.Fill(0, 4u * n);
    for (uint16_t i = 0; i < n; ++i) {
        p.w.PutU32(4u * i, p.Rel(p.w.size()));
        const PageRegion* region = ListItem<PageRegion>(regions, i);
        if (text) {
            TextRegionWrite(p.w, region);
            continue;
        }
        Status st = RegionWrite(p, region);
        if (st != kOk) {
            return st;
        }
        if (p.w.size() > kFileRangeMaxBytes) {
            return kDocRecordsBad;
        }
    }
    return p.w.size() > kFileRangeMaxBytes ? kDocRecordsBad : kOk;
}

void HeaderWrite(const PageRecord* page, const PageRecordBytes& parts, uint16_t all_count,
                 uint16_t text_count, ByteWriter& w) {
    // Counts, bounds, kind and illegible character are written as zero unless the page is flagged
    // recognized, whatever the record holds.
    bool recognized = (page->flags & kPageRecognized) != 0;
    bool listed = (page->flags & (kPageRecognized | kPageTextListFilled)) != 0;
    w.U16(static_cast<uint16_t>(page->flags & kPageFlagsKept));
    w.S16(page->width);
    w.S16(page->height);
    w.S16(page->x_dpi);
    w.S16(page->y_dpi);
    w.U8(page->unit);
    w.U8(listed ? page->locate_state : 0);
    w.U8(recognized ? page->recognize_kind : 0);
    w.U8(0);
    // The other header fields sum to 47 bytes, so this gap has to be 160 for the header to reach
    // 207.
    w.Fill(0, kEmptyPathBytes);
    const int16_t none[4] = {0, 0, 0, 0};
    RectWrite(w, recognized ? page->bounds : none);
    w.U16(recognized ? page->chars_61 : 0);
    w.U16(recognized ? page->chars_81 : 0);
    w.U16(recognized ? page->chars_121 : 0);
    w.U16(recognized ? page->chars_illegible : 0);
    w.U16(all_count);
    w.U32(all_count != 0 ? kPageHeaderBytes : 0);
    w.U16(text_count);
    w.U32(text_count != 0 ? kPageHeaderBytes + static_cast<uint32_t>(parts.all_regions.size()) : 0);
    w.U16(recognized ? page->chars_total : 0);
    w.U16(static_cast<uint16_t>(page->flags2 & kPageFlags2Kept));
    w.U8(recognized ? page->illegible : 0);
}

}  // namespace

Status PageRecordsEncode(const PageRecord* page, PageRecordBytes* out) {
    out->header.clear();
    out->all_regions.clear();
    out->text_regions.clear();
    bool want_all = (page->flags & kPageRecognized) != 0 && ListCount(page->all_regions) > 0;
    bool want_text = (page->flags & kPageTextListFilled) != 0 && ListCount(page->text_regions) > 0;
    // Built aside and moved to out at the end, so a failure in either list leaves out with the
    // blocks emptied above.
    PageRecordBytes parts;
    if (want_all) {
        Part all{ByteWriter(ByteOrder::kLittle), kPageHeaderBytes};
        Status st = ListWrite(all, page->all_regions, false);
        if (st != kOk) {
            return st;
        }
        parts.all_regions = std::move(all.w.bytes());
    }
    if (want_text) {
        Part text{ByteWriter(ByteOrder::kLittle),
                  kPageHeaderBytes + static_cast<uint32_t>(parts.all_regions.size())};
        Status st = ListWrite(text, page->text_regions, true);
        if (st != kOk) {
            return st;
        }
        parts.text_regions = std::move(text.w.bytes());
    }
    ByteWriter header(ByteOrder::kLittle);
    HeaderWrite(page, parts, want_all ? ListCount(page->all_regions) : 0,
                want_text ? ListCount(page->text_regions) : 0, header);
    parts.header = header.bytes();
    *out = std::move(parts);
    return kOk;
}

}  // namespace qel
