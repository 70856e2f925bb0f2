// PCX and DCX page headers. Sizes come from the header's window (Xmax - Xmin
// + 1), computed wide and checked, and the decoded line length must hold a row.
#include "foundation/pcx_reader.h"

#include <algorithm>
#include <span>

#include "foundation/byte_io.h"
#include "foundation/image_file_io.h"

namespace qel {
namespace {

constexpr uint8_t kPcxRle = 1;
constexpr uint8_t kPcxOneBit = 1;
constexpr uint32_t kHdpiHigh = 260;
constexpr uint32_t kVdpiLow = 150;
constexpr uint32_t kVdpiMid = 261;
constexpr uint32_t kLightSum = 3 * 128;  // red + green + blue of a light palette colour

// The status goes out through st and the number is the return value, so a caller has to look at st
// before it uses the entry.
uint32_t DcxEntry(ImageFile* file, uint32_t position, Status* st) {
    uint8_t raw[4] = {};
    *st = ImageFileReadAt(file->slot, file->file_size, position, raw, 4);
    return ByteReader(std::span<const uint8_t>(raw, 4), ByteOrder::kLittle).U32();
}

// A position is the byte offset of a table entry, not a page number: 4, 8, 12 and so on up to
// 4092. The slot at 4096 can only hold the closing 0, so it is refused as a page.
bool DcxPositionOk(uint32_t position) {
    return position >= kDcxTableStart && position < kDcxTableStart + 4 * kDcxMaxPages &&
           (position - kDcxTableStart) % 4 == 0;
}

// Page offset and the end of its data.
Status PageSpan(ImageFile* file, uint32_t* start, uint32_t* end) {
    *end = file->file_size;
    // Cleared before any return, so a plain PCX file and the last DCX page both end with no next
    // page.
    file->next_page = 0;
    if (file->header->kind != kKindDcx) {
        *start = 0;
        return kOk;
    }
    if (!DcxPositionOk(file->current_page)) {
        return kImageBadFile;
    }
    Status st = kOk;
    *start = DcxEntry(file, file->current_page, &st);
    if (st != kOk || *start == 0) {
        return kImageBadFile;
    }
    // For the page at 4092 this reads the closing slot at 4096; the position check below keeps
    // that slot from becoming a next page.
    uint32_t following = DcxEntry(file, file->current_page + 4, &st);
    if (st != kOk) {
        return st;
    }
    if (following != 0 && DcxPositionOk(file->current_page + 4)) {
        file->next_page = file->current_page + 4;
        // Pages need not be stored in table order. With start 5000 and a following entry of 3000,
        // the end stays at the file size.
        if (following > *start) {
            *end = std::min(following, file->file_size);
        }
    }
    return kOk;
}

}  // namespace

Status DcxNextPageGet(ImageFile* file, uint32_t position, uint32_t* next) {
    *next = 0;
    // Position 0 gives candidate 4, the first table entry.
    uint32_t candidate = position + 4;
    if (!DcxPositionOk(candidate)) {
        return kOk;
    }
    Status st = kOk;
    uint32_t entry = DcxEntry(file, candidate, &st);
    // A failed read is answered like the table's end: kOk with the next position left at 0.
    if (st == kOk && entry != 0) {
        *next = candidate;
    }
    return kOk;
}

Status PcxHeaderRead(ImageFile* file) {
    StripState* s = file->strip;
    s->compression = kCompressPcxRle;
    uint32_t start = 0;
    uint32_t end = 0;
    Status st = PageSpan(file, &start, &end);
    if (st != kOk) {
        return st;
    }
    st = ImageFileReadAt(file->slot, file->file_size, start, file->format, kPcxHeaderBytes);
    if (st != kOk) {
        return st;
    }
    uint32_t data = start + kPcxHeaderBytes;
    // The page must hold at least its own header; end equal to data passes and gives a strip of 0
    // bytes.
    if (end < data) {
        return kImageBadFile;
    }
    ByteReader r(std::span<const uint8_t>(file->format, kPcxHeaderBytes), ByteOrder::kLittle);
    r.Skip(2);
    uint8_t encoding = r.U8();
    uint8_t bits = r.U8();
    // The window corners are held in signed 32 bits so that a reversed window goes negative
    // instead of wrapping: xmin 10 and xmax 5 give width -4, which is refused below.
    int32_t xmin = r.U16();
    int32_t ymin = r.U16();
    int32_t xmax = r.U16();
    int32_t ymax = r.U16();
    uint32_t hdpi = r.U16();
    uint32_t vdpi = r.U16();
    uint32_t colour0 = 0;
    uint32_t colour1 = 0;
    for (int i = 0; i < 3; ++i) {
        colour0 += r.U8();
    }
    for (int i = 0; i < 3; ++i) {
        colour1 += r.U8();
    }
    // The reader stands at 22 after two palette colours; the plane count lies past the rest of the
    // 48-byte palette and one reserved byte.
    r.Seek(65);
    uint8_t planes = r.U8();
    uint32_t line_bytes = r.U16();
    if (encoding != kPcxRle) {
        return kImageBadFile;
    }
    if (bits != kPcxOneBit || planes != 1) {
        return kImageNotBilevel;
    }
    int32_t width = xmax - xmin + 1;
    int32_t height = ymax - ymin + 1;
    // These limits let both sizes fit the uint16_t fields they are cast to below.
    if (width < 1 || width > 0xFFFE || height < 1 || height > 0xFFFF) {
        return kImageBadFile;
    }
    if (line_bytes < static_cast<uint32_t>(width + 7) / 8) {
        return kImageBadFile;
    }
    s->width = static_cast<uint16_t>(width);
    s->height = static_cast<uint16_t>(height);
    // Rounded up to an even byte count: 1700 pixels need 213 bytes and get 214, while 1728 need
    // 216 and keep it.
    s->bytes_per_row = static_cast<uint16_t>(((width + 7) / 8 + 1) & ~1);
    s->pcx_line_bytes = static_cast<uint16_t>(line_bytes);
    // A 1 bit is white unless the header's palette says colour 0 is the light one.
    s->invert = colour0 > kLightSum && colour1 < kLightSum ? 0 : 1;
    // In PCX run-length coding a byte may need a count byte in front of it, so a row can take
    // twice its length.
    s->worst_row_bytes = 2 * std::max<uint32_t>(line_bytes, s->bytes_per_row);
    s->strip_count = 1;
    s->rows_per_strip = s->height;
    void* mem = nullptr;
    // One block of 8 bytes holds both one-entry arrays; strip_byte_counts points into its second
    // half and is not an allocation of its own.
    st = MemHeapAlloc(s->page_heap, 8, &mem);
    if (st != kOk) {
        return st;
    }
    s->strip_offsets = static_cast<uint32_t*>(mem);
    s->strip_byte_counts = s->strip_offsets + 1;
    s->strip_offsets[0] = data;
    s->strip_byte_counts[0] = end - data;
    s->bytes_left = end - data;
    // Resolutions snap to fixed steps: hdpi 260 gives 200 and 261 gives 300; vdpi 149 gives 100,
    // 150 to 260 give 200, and 261 gives 300.
    s->x_dpi = hdpi > kHdpiHigh ? 300 : 200;
    s->y_dpi = vdpi < kVdpiLow ? 100 : (vdpi < kVdpiMid ? 200 : 300);
    s->resolution_unit = 2;
    return kOk;
}

}  // namespace qel
