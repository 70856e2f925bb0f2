// TIFF IFD reading. Tags are looked up in ascending order from a moving
// position, as a conforming file lists them; each accepted value is checked
// against the file and the engine's limits before it reaches the StripState.
#include "foundation/tiff_reader.h"

#include <algorithm>
#include <span>

#include "foundation/byte_io.h"
#include "foundation/image_file_io.h"

namespace qel {
namespace {

// Listed in ascending order, which is also the order in which the functions below ask for them;
// FindNext does not go back to earlier entries.
constexpr uint16_t kTagWidth = 256;
constexpr uint16_t kTagLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagT4Options = 292;
constexpr uint16_t kTagT6Options = 293;
constexpr uint16_t kTagResolutionUnit = 296;

constexpr uint32_t kT4TwoDimensional = 1;
constexpr uint32_t kT4Uncompressed = 2;
constexpr uint32_t kT6Uncompressed = 2;
constexpr uint16_t kDefaultDpi = 300;
// A resolution outside 75..600 is replaced by one derived from the page size, see DpiFallback.
constexpr uint32_t kMinDpi = 75;
constexpr uint32_t kMaxDpi = 600;
// Limits a strip table of 4-byte values to 16250 strips and a change list of 2-byte values to
// 32500 entries.
constexpr uint32_t kMaxTableBytes = 65000;
constexpr uint32_t kWidthLimit = 65535;  // LONG widths must lie below it

// The value field keeps the bytes as they stand in the file, because how to convert them depends
// on the type and count, and they may be an offset instead of a value.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t field[4];
};

// State passed through the tag functions. They share pos, so the order in which they run decides
// which entries are still in reach.
struct IfdScan {
    ImageFile* file;
    StripState* s;
    ByteOrder order;
    TiffEntry* entries;
    uint16_t count;
    uint16_t pos;  // entry after the tag handled last
};

// A SHORT sits at the start of the value field in either byte order, so the first two bytes are
// read: 01 00 in a little-endian file and 00 01 in a big-endian one both give 1.
uint16_t FieldU16(const IfdScan& scan, const uint8_t* field) {
    ByteReader r(std::span<const uint8_t>(field, 4), scan.order);
    return r.U16();
}

uint32_t FieldU32(const IfdScan& scan, const uint8_t* field) {
    ByteReader r(std::span<const uint8_t>(field, 4), scan.order);
    return r.U32();
}

// Finds a tag from an entry on: skips smaller tags; absent when the first tag
// at or above it is another one or the entries end.
const TiffEntry* Find(IfdScan& scan, uint16_t tag, uint16_t from, bool move) {
    uint16_t i = from;
    while (i < scan.count && scan.entries[i].tag < tag) {
        ++i;
    }
    if (i >= scan.count || scan.entries[i].tag != tag) {
        return nullptr;
    }
    // Only a hit moves the position. A missing optional tag leaves it alone, so the next larger
    // tag can still be found.
    if (move) {
        scan.pos = static_cast<uint16_t>(i + 1);
    }
    return &scan.entries[i];
}

const TiffEntry* FindNext(IfdScan& scan, uint16_t tag) {
    return Find(scan, tag, scan.pos, true);
}

// The first value of a SHORT or LONG entry, read from the file when it does
// not fit the value field.
Status FirstValue(const IfdScan& scan, const TiffEntry& e, uint32_t* value) {
    if (e.count == 0) {
        return kImageBadFile;
    }
    bool is_short = e.type == kTiffShort;
    if (!is_short && e.type != kTiffLong) {
        return kImageBadFile;
    }
    // Up to four bytes of values are stored in the field itself: two SHORTs or one LONG. Beyond
    // that, as with three SHORTs, the field holds a file offset.
    if ((is_short && e.count <= 2) || e.count == 1) {
        *value = is_short ? FieldU16(scan, e.field) : FieldU32(scan, e.field);
        return kOk;
    }
    // Only the first value is fetched, however many the entry has.
    uint8_t raw[4] = {};
    Status st = ImageFileReadAt(scan.file->slot, scan.file->file_size, FieldU32(scan, e.field), raw,
                                is_short ? 2 : 4);
    if (st != kOk) {
        return st;
    }
    *value = is_short ? FieldU16(scan, raw) : FieldU32(scan, raw);
    return kOk;
}

// A missing tag counts as 300 dpi, while a tag of the wrong type or an unreadable value is an
// error.
Status RationalDpi(const IfdScan& scan, const TiffEntry* e, uint32_t* dpi) {
    if (e == nullptr) {
        *dpi = kDefaultDpi;
        return kOk;
    }
    if (e->type != kTiffRational) {
        return kImageBadFile;
    }
    uint8_t raw[8] = {};
    Status st =
        ImageFileReadAt(scan.file->slot, scan.file->file_size, FieldU32(scan, e->field), raw, 8);
    if (st != kOk) {
        return st;
    }
    // A RATIONAL is two LONGs, numerator then denominator. The division drops the fraction, so
    // 2039/10 gives 203, and a zero denominator gives 0, which DpiFallback then replaces.
    ByteReader r(std::span<const uint8_t>(raw, 8), scan.order);
    uint32_t num = r.U32();
    uint32_t den = r.U32();
    *dpi = den == 0 ? 0 : num / den;
    return kOk;
}

// A strip table of count values, inline or at the value offset.
Status StripTable(const IfdScan& scan, const TiffEntry& e, uint16_t count, uint32_t** out) {
    if (e.type != kTiffShort && e.type != kTiffLong) {
        return kImageBadFile;
    }
    // The result is always 32 bits per strip, even when the file stores SHORTs, so the limit is
    // applied to that size.
    uint32_t bytes = static_cast<uint32_t>(count) * 4;
    if (bytes > kMaxTableBytes) {
        return kImageBadFile;
    }
    void* mem = nullptr;
    Status st = MemHeapAlloc(scan.s->page_heap, bytes, &mem);
    if (st != kOk) {
        return st;
    }
    auto* table = static_cast<uint32_t*>(mem);
    bool is_short = e.type == kTiffShort;
    // The same inline rule as in FirstValue; a count of 2 gets here only for SHORTs, the second of
    // which lies in bytes 2 and 3 of the field.
    if (count == 1 || (is_short && count == 2)) {
        table[0] = is_short ? FieldU16(scan, e.field) : FieldU32(scan, e.field);
        if (count == 2) {
            table[1] = FieldU16(scan, e.field + 2);
        }
        *out = table;
        return kOk;
    }
    uint32_t width = is_short ? 2 : 4;
    uint32_t offset = FieldU32(scan, e.field);
    // Checked before the raw buffer is allocated, with the size computed in 64 bits so that the
    // product cannot wrap.
    if (!ImageFileRangeOk(scan.file->file_size, offset, static_cast<uint64_t>(count) * width)) {
        return kImageBadFile;
    }
    // Holds the table as stored in the file until it is widened below. Neither buffer is freed
    // here, on success or failure; both stay in the page heap.
    void* raw_mem = nullptr;
    st = MemHeapAlloc(scan.s->page_heap, count * width, &raw_mem);
    if (st != kOk) {
        return st;
    }
    st = ImageFileReadAt(scan.file->slot, scan.file->file_size, offset, raw_mem, count * width);
    if (st != kOk) {
        return st;
    }
    ByteReader r(std::span<const uint8_t>(static_cast<uint8_t*>(raw_mem), count * width),
                 scan.order);
    for (uint16_t i = 0; i < count; ++i) {
        table[i] = is_short ? r.U16() : r.U32();
    }
    *out = table;
    return kOk;
}

// Keeps a plausible value as it is. Otherwise the derived one is clamped to 100..600 and rounded
// to the nearest 50: 203 gives 228 / 50 * 50 = 200.
uint32_t DpiFallback(uint32_t dpi, uint32_t derived) {
    if (dpi >= kMinDpi && dpi <= kMaxDpi) {
        return dpi;
    }
    derived = std::clamp<uint32_t>(derived, 100, 600);
    return (derived + 25) / 50 * 50;
}

// Upper estimate of the coded size of one row from its unpacked bytes. For 216 bytes it gives 1080
// for MH, 1728 for G3 and G4, and 218 for PackBits.
uint32_t WorstRowBytes(uint16_t compression, uint32_t bpr) {
    switch (compression) {
        case kCompressMh:
            // Alternating single pixels cost 6 bits for white and 3 for black, 4.5 bits per pixel,
            // which stays under this factor.
            return 5 * bpr;
        case kCompressG3:
        case kCompressG4:
            return 8 * bpr;
        case kCompressPackBits:
            // PackBits adds one header byte for each literal run of up to 128 bytes.
            return bpr + (bpr + 127) / 128;
        default:
            return bpr;
    }
}

// Reads the directory at current_page into records in the page heap and stores the link that
// follows it in next_page. The later stages work on these records and go back to the file only for
// values that do not fit an entry.
Status EntriesLoad(IfdScan& scan) {
    ImageFile* f = scan.file;
    uint8_t raw_count[2] = {};
    Status st = ImageFileReadAt(f->slot, f->file_size, f->current_page, raw_count, 2);
    if (st != kOk) {
        return st;
    }
    scan.count = FieldU16(scan, raw_count);
    // Bounds the two allocations below as well as refusing an empty directory.
    if (scan.count == 0 || scan.count > kTiffMaxEntries) {
        return kImageBadFile;
    }
    // The extra 4 bytes are the offset of the next directory, which directly follows the last
    // entry, so one read fetches both.
    uint32_t bytes = scan.count * kTiffEntryBytes + 4;
    void* raw = nullptr;
    void* recs = nullptr;
    st = MemHeapAlloc(scan.s->page_heap, bytes, &raw);
    if (st == kOk) {
        st = MemHeapAlloc(scan.s->page_heap, sizeof(TiffEntry) * scan.count, &recs);
    }
    if (st == kOk) {
        st = ImageFileReadAt(f->slot, f->file_size, f->current_page + 2, raw, bytes);
    }
    if (st != kOk) {
        return st;
    }
    ByteReader r(std::span<const uint8_t>(static_cast<uint8_t*>(raw), bytes), scan.order);
    scan.entries = static_cast<TiffEntry*>(recs);
    for (uint16_t i = 0; i < scan.count; ++i) {
        TiffEntry& e = scan.entries[i];
        e.tag = r.U16();
        e.type = r.U16();
        e.count = r.U32();
        r.Bytes(e.field, 4);
    }
    // The reader has consumed exactly the entries by now, so the next LONG is the link.
    f->next_page = r.U32();
    return r.ok() ? kOk : kImageBadFile;
}

// Has to run before the other tag stages: StripTags uses the width, height and compression set
// here, and ResolutionTags the compression and the page size.
Status SizeTags(IfdScan& scan) {
    StripState* s = scan.s;
    const TiffEntry* e = Find(scan, kTagWidth, 0, true);
    uint32_t v = 0;
    // Width and length are mandatory, and a failed read is also reported as kImageBadFile. The
    // bound keeps the width within 16 bits.
    if (e == nullptr || FirstValue(scan, *e, &v) != kOk || v >= kWidthLimit) {
        return kImageBadFile;
    }
    s->width = static_cast<uint16_t>(v);
    // Rounds the row up to whole bytes and then to an even number: 1728 pixels give 216, and 1729
    // give 217, raised to 218.
    s->bytes_per_row = static_cast<uint16_t>(((v + 7) / 8 + 1) & ~1u);
    e = Find(scan, kTagLength, scan.pos, true);
    if (e == nullptr || FirstValue(scan, *e, &v) != kOk || v > 0xFFFF) {
        return kImageBadFile;
    }
    s->height = static_cast<uint16_t>(v);
    // When the tag is absent the page is taken as one bit per sample, the default in TIFF.
    if ((e = FindNext(scan, kTagBitsPerSample)) != nullptr) {
        if (FirstValue(scan, *e, &v) != kOk || v != 1) {
            return kImageNotBilevel;
        }
    }
    // Set before the lookup so that a file without the tag is read as uncompressed.
    s->compression = kCompressNone;
    if ((e = FindNext(scan, kTagCompression)) != nullptr) {
        if (e->type != kTiffShort) {
            return kImageBadFile;
        }
        uint16_t c = FieldU16(scan, e->field);
        if (c != kCompressNone && c != kCompressMh && c != kCompressG3 && c != kCompressG4 &&
            c != kCompressPackBits) {
            return kImageBadCompression;
        }
        s->compression = c;
    }
    // Needs both the compression and the row size, so it cannot move further up.
    s->worst_row_bytes = WorstRowBytes(s->compression, s->bytes_per_row);
    // Searched from the first entry without moving the position, so the search for the fill order
    // still starts where the compression search ended. An absent tag counts as 0.
    e = Find(scan, kTagPhotometric, 0, false);
    s->photometric = e == nullptr ? 0 : FieldU16(scan, e->field);
    if ((e = FindNext(scan, kTagFillOrder)) != nullptr) {
        uint16_t fo = FieldU16(scan, e->field);
        if (fo != 1 && fo != 2) {
            return kImageBadFile;
        }
        // Fill order 2 puts the first pixel in the lowest bit of each byte. Without the tag the
        // field is not written here.
        s->fill_reversed = fo == 2 ? 1 : 0;
    }
    return kOk;
}

Status StripTags(IfdScan& scan) {
    StripState* s = scan.s;
    const TiffEntry* offsets = Find(scan, kTagStripOffsets, scan.pos, true);
    // The upper bound makes the 16-bit strip count below exact; StripTable then applies its own
    // lower limit.
    if (offsets == nullptr || offsets->count == 0 || offsets->count > 0xFFFF) {
        return kImageBadFile;
    }
    s->strip_count = static_cast<uint16_t>(offsets->count);
    Status st = StripTable(scan, *offsets, s->strip_count, &s->strip_offsets);
    if (st != kOk) {
        return st;
    }
    const TiffEntry* e = FindNext(scan, kTagSamplesPerPixel);
    if (e != nullptr) {
        if (e->type != kTiffShort) {
            return kImageBadFile;
        }
        if (FieldU16(scan, e->field) != 1) {
            return kImageNotBilevel;
        }
    }
    e = FindNext(scan, kTagRowsPerStrip);
    if (e != nullptr) {
        uint32_t v = 0;
        if (FirstValue(scan, *e, &v) != kOk || v == 0) {
            return kImageBadFile;
        }
        // Writers may give a huge value such as 0xFFFFFFFF to mean a single strip. Cutting it to
        // the height makes it fit 16 bits: for 1100 rows it becomes 1100.
        s->rows_per_strip = static_cast<uint16_t>(std::min<uint32_t>(v, s->height));
    } else if (s->strip_count == 1) {
        // Without the tag only two layouts are unambiguous: one strip holding the whole page, or
        // one row in each strip. Other strip counts are refused.
        s->rows_per_strip = s->height;
    } else if (s->strip_count == s->height) {
        s->rows_per_strip = 1;
    } else {
        return kImageBadFile;
    }
    e = FindNext(scan, kTagStripByteCounts);
    if (e != nullptr) {
        // Offsets and byte counts are paired by index, so both tables must have the same length.
        if (e->count != offsets->count) {
            return kImageBadFile;
        }
        return StripTable(scan, *e, s->strip_count, &s->strip_byte_counts);
    }
    // Sizes can be worked out only for uncompressed strips, where they follow from the rows.
    if (s->compression != kCompressNone) {
        return kImageBadFile;
    }
    void* mem = nullptr;
    st = MemHeapAlloc(s->page_heap, static_cast<uint32_t>(s->strip_count) * 4, &mem);
    if (st != kOk) {
        return st;
    }
    s->strip_byte_counts = static_cast<uint32_t*>(mem);
    // Rows in the file are padded to whole bytes only, so 1729 pixels count as 217 here and not as
    // the even 218 of bytes_per_row.
    uint32_t row_bytes = (s->width + 7u) / 8;
    for (uint16_t i = 0; i < s->strip_count; ++i) {
        // The last strip may be short and surplus strips are empty: 1100 rows at 512 per strip
        // give 512, 512, 76 and then 0.
        uint32_t first = static_cast<uint32_t>(i) * s->rows_per_strip;
        uint32_t rows =
            first >= s->height ? 0 : std::min<uint32_t>(s->rows_per_strip, s->height - first);
        s->strip_byte_counts[i] = row_bytes * rows;
    }
    return kOk;
}

Status ResolutionTags(IfdScan& scan) {
    StripState* s = scan.s;
    uint32_t x = 0;
    uint32_t y = 0;
    Status st = RationalDpi(scan, FindNext(scan, kTagXResolution), &x);
    if (st == kOk) {
        st = RationalDpi(scan, FindNext(scan, kTagYResolution), &y);
    }
    if (st != kOk) {
        return st;
    }
    const TiffEntry* e = nullptr;
    // The options tag is looked up only for its own compression. It lies between the resolution
    // tags and the unit, so the search order still ascends.
    if (s->compression == kCompressG3 && (e = FindNext(scan, kTagT4Options)) != nullptr) {
        uint32_t opts = 0;
        if (FirstValue(scan, *e, &opts) != kOk || (opts & kT4Uncompressed) != 0) {
            return kImageBadFile;
        }
        s->g3_2d = (opts & kT4TwoDimensional) != 0 ? 1 : 0;
    }
    if (s->compression == kCompressG4 && (e = FindNext(scan, kTagT6Options)) != nullptr) {
        uint32_t opts = 0;
        // For G4 the options are only tested for uncompressed mode, which is refused; nothing is
        // stored.
        if (FirstValue(scan, *e, &opts) != kOk || (opts & kT6Uncompressed) != 0) {
            return kImageBadFile;
        }
    }
    // 2 means inches, the TIFF default when the tag is missing.
    s->resolution_unit = 2;
    if ((e = FindNext(scan, kTagResolutionUnit)) != nullptr) {
        uint16_t unit = FieldU16(scan, e->field);
        if (e->type != kTiffShort || unit > 3) {
            return kImageBadFile;
        }
        s->resolution_unit = unit;
    }
    // The fallbacks treat the page as 8.5 by 11 inches: 2550 pixels * 2 / 17 and 3300 rows / 11
    // both give 300. They are used only when the tag value is out of range.
    s->x_dpi = static_cast<uint16_t>(DpiFallback(x, s->width * 2u / 17));
    s->y_dpi = static_cast<uint16_t>(DpiFallback(y, s->height / 11u));
    s->k = s->y_dpi > 150 ? 4 : 2;
    return kOk;
}

// Every strip the page needs must lie inside the file.
Status StripsCheck(const ImageFile* f, const StripState* s) {
    // Rounds up, so 1100 rows at 512 per strip need 3 strips. A page of height 0 has
    // rows_per_strip 0 and would otherwise divide by zero.
    uint32_t needed =
        s->rows_per_strip == 0
            ? 0
            : (static_cast<uint32_t>(s->height) + s->rows_per_strip - 1) / s->rows_per_strip;
    // Surplus strips that the page does not need are not checked, and a table shorter than needed
    // is checked as far as it goes.
    uint32_t count = std::min<uint32_t>(needed, s->strip_count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ImageFileRangeOk(f->file_size, s->strip_offsets[i], s->strip_byte_counts[i])) {
            return kImageBadFile;
        }
    }
    return kOk;
}

// Only two-dimensional coding compares a row with the one above, so only G4 and two-dimensional G3
// get the pair of lists. It depends on g3_2d, which ResolutionTags sets.
Status ChangeListsAlloc(StripState* s) {
    if (s->compression != kCompressG4 && !(s->compression == kCompressG3 && s->g3_2d)) {
        return kOk;
    }
    // One slot per pixel plus four: a width of 1728 gives 1732 entries, 3464 bytes for each list.
    // The widest page that gets lists is 32496 pixels.
    uint32_t entries = static_cast<uint32_t>(s->width) + 4;
    if (entries * 2 > kMaxTableBytes) {
        return kOk;  // too wide for the engine; the size check refuses the page
    }
    void* ref = nullptr;
    void* coding = nullptr;
    Status st = MemHeapAlloc(s->page_heap, entries * 2, &ref);
    if (st == kOk) {
        st = MemHeapAlloc(s->page_heap, entries * 2, &coding);
    }
    if (st != kOk) {
        return st;
    }
    // Stored only when both allocations succeeded, so the state never holds one list without the
    // other.
    s->ref_line = static_cast<uint16_t*>(ref);
    s->coding_line = static_cast<uint16_t*>(coding);
    s->change_capacity = static_cast<uint16_t>(entries);
    return kOk;
}

}  // namespace

// Each stage relies on fields stored by the stages before it, so their order matters. The first
// error ends the chain and is returned; fields already filled in by then are not reset.
Status TiffIfdRead(ImageFile* file) {
    StripState* s = file->strip;
    IfdScan scan = {file, s, file->swap ? ByteOrder::kBig : ByteOrder::kLittle, nullptr, 0, 0};
    Status st = EntriesLoad(scan);
    if (st == kOk) {
        st = SizeTags(scan);
    }
    if (st == kOk) {
        st = StripTags(scan);
    }
    if (st == kOk) {
        st = ResolutionTags(scan);
    }
    if (st == kOk) {
        st = StripsCheck(file, s);
    }
    if (st == kOk) {
        st = ChangeListsAlloc(s);
    }
    return st;
}

// Follows the chain without loading a directory: it reads the entry count, skips the entries and
// reads the link, with no heap memory and no change to the file's state. The result is 0 after any
// error.
Status TiffNextIfdGet(ImageFile* file, uint32_t ifd, uint32_t* next) {
    *next = 0;
    ByteOrder order = file->swap ? ByteOrder::kBig : ByteOrder::kLittle;
    uint8_t raw[4] = {};
    Status st = ImageFileReadAt(file->slot, file->file_size, ifd, raw, 2);
    if (st != kOk) {
        return st;
    }
    uint16_t count = ByteReader(std::span<const uint8_t>(raw, 2), order).U16();
    if (count == 0) {
        return kImageBadFile;
    }
    // With 12-byte entries, a directory at 8 with 10 entries has its link at 8 + 2 + 120 = 130.
    st = ImageFileReadAt(file->slot, file->file_size, ifd + 2 + count * kTiffEntryBytes, raw, 4);
    if (st != kOk) {
        return st;
    }
    *next = ByteReader(std::span<const uint8_t>(raw, 4), order).U32();
    return kOk;
}

// Converts directory entries in place from big-endian to little-endian. A second call would not
// undo the first, because the type and count are read as little-endian after their swap.
void TiffEntriesSwap(uint8_t* entries, uint16_t count) {
    auto swap2 = [](uint8_t* p) { std::swap(p[0], p[1]); };
    auto swap4 = [](uint8_t* p) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    };
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* e = entries + i * kTiffEntryBytes;
        // Tag, type and count come first, since the last two decide how the value field is to be
        // treated.
        swap2(e);
        swap2(e + 2);
        swap4(e + 4);
        uint16_t type = static_cast<uint16_t>(e[2] | (e[3] << 8));
        uint32_t n = static_cast<uint32_t>(e[4] | (e[5] << 8) | (e[6] << 16)) |
                     (static_cast<uint32_t>(e[7]) << 24);
        // Up to four single bytes are stored in the field itself and have no byte order to change.
        if ((type == kTiffByte || type == kTiffAscii) && n <= 4) {
            continue;
        }
        // One or two SHORTs sit in the field, so each half is swapped on its own; swapping all
        // four bytes would also exchange the two values.
        if (type == kTiffShort && n <= 2) {
            swap2(e + 8);
            swap2(e + 10);
        } else if (type >= kTiffByte && type <= 12) {
            // The remaining types up to 12 are swapped as one 32-bit quantity, which suits a LONG
            // value or a file offset. A type outside the range keeps its field unchanged.
            swap4(e + 8);
        }
    }
}

}  // namespace qel
