/*
 * Codes page bands into strips and links each page into a chain of IFDs that runs both ways.
 * ImageFile holds what outlives a page (first and last IFD, last next-IFD field, write position);
 * TiffPageWriter holds one page until linked. A page goes through setup, strips begin, one coding
 * call per band, strips end and IFD write, each building on the page.write_pos the last one left.
 * ImageFile's write position advances when the IFD write succeeds, so a page given up halfway
 * leaves its space to the next. Unlinking edits the same fields on disk first, then in ImageFile.
 */
#include "foundation/tiff_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_io.h"
#include "foundation/image.h"
#include "foundation/image_file_io.h"
#include "foundation/image_store.h"

namespace qel {
namespace {

constexpr uint32_t kStripBufferBytes = 32768;
constexpr uint32_t kStripBufferSlack = 1024;
constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint32_t kNewSubfilePage = 2;
constexpr uint16_t kResolutionInch = 2;
// Stops the walk of a chain that loops back on itself, and keeps the page count within its 16
// bits.
constexpr uint16_t kMaxChainWalk = 65535;

// Entry count, entries and next-IFD field, without the chain trailer: 15 entries give 2 + 180 + 4
// = 186.
uint32_t IfdBytes(uint16_t entries) {
    return 2 + entries * kTiffEntryBytes + 4;
}

// The file layer moves at most 65535 bytes per call.
Status WriteAt(FileSlot slot, uint32_t offset, const uint8_t* data, size_t size) {
    Status st = FileSeek(slot, offset, kFileSeekStart);
    // With size 0 only the seek happens. The first failing call ends the loop and its status is
    // returned.
    while (st == kOk && size > 0) {
        uint16_t n = static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
        st = FileWrite(slot, data, n);
        data += n;
        size -= n;
    }
    return st;
}

Status U32WriteAt(ImageFile* file, uint32_t offset, uint32_t value) {
    // The bytes below go out low byte first, so swapping the value beforehand yields Motorola
    // order on disk.
    if (file->swap) {
        value = ByteSwap32(value);
    }
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteAt(file->slot, offset, b, 4);
}

// The value is stored even when the read fails, so callers must test the status before using it.
Status U32ReadAt(ImageFile* file, uint32_t offset, uint32_t* value) {
    uint8_t b[4] = {};
    Status st = FileSeekRead(file->slot, offset, kFileSeekStart, b, 4);
    uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    *value = file->swap ? ByteSwap32(v) : v;
    return st;
}

Status HeaderWrite(ImageFile* file) {
    ByteWriter w(ByteOrder::kLittle);
    w.Bytes("II", 2);
    w.U16(kTiffMagic);
    w.U32(file->first_ifd);
    return WriteAt(file->slot, 0, w.bytes().data(), w.size());
}

// Finds the last page of an engine-written TIFF opened to add pages.
Status AppendStateRead(ImageFile* file) {
    Status st = ImageFileKindDetect(file->header, file->slot, &file->swap);
    // A TIFF without pages is a valid start for appending; the walk below then has nothing to
    // visit.
    if (st == kImageNoFirstIfd) {
        st = kOk;
    }
    if (st != kOk || file->header->kind != kKindTiffIntel) {
        return st != kOk ? st : kImageBadFile;
    }
    uint32_t size = 0;
    st = FileSizeGet(file->slot, &size);
    file->first_ifd = file->header->first_page;
    uint32_t ifd = file->first_ifd;
    // Walks from the first IFD to the one whose next field is 0. Each round records the page
    // before ifd is overwritten with the next offset, so after the loop last_ifd and
    // last_next_field describe the end of the chain, where a new page is attached.
    for (uint32_t walked = 0; st == kOk && ifd != 0; ++walked) {
        uint32_t ifd_size = 0;
        st = TiffIfdSizeGet(file, ifd, &ifd_size);
        if (st != kOk || walked >= kMaxChainWalk ||
            !ImageFileRangeOk(size, ifd, uint64_t{ifd_size} + kTiffChainTrailerBytes)) {
            return st != kOk ? st : kImageBadFile;
        }
        file->last_ifd = ifd;
        file->last_next_field = ifd + ifd_size;
        file->page_count = static_cast<uint16_t>(walked + 1);
        st = U32ReadAt(file, ifd + ifd_size, &ifd);
    }
    file->current_page = file->last_ifd;
    // New data starts at the end of the file, rounded up to an even offset: size 1001 gives 1002.
    file->write_pos = size + (size & 1);
    file->file_size = size;
    return st;
}

}  // namespace

Status ImageFileCreate(const char* path, uint16_t type, uint16_t mode, ImageFile** out) {
    *out = nullptr;
    if (path == nullptr || std::strlen(path) >= kImageFilePathBytes) {
        return kFileBadMode;
    }
    if (mode != kImageFileCreateNew && mode != kImageFileOpenAppend) {
        return kFileBadMode;
    }
    FileSlot slot = 0;
    Status st;
    if (mode == kImageFileCreateNew) {
        st = FileDelete(0, path);
        if (st == kOk) {
            st = FileCreate(0, path, &slot);
        }
    } else {
        st = FileExists(0, path) ? FileOpen(0, path, kFileModeReadWrite, &slot) : kFileBadMode;
    }
    if (st != kOk) {
        return st;
    }
    ImageFile* file = nullptr;
    st = ImageFileRecordCreate(path, slot, &file);
    // Until the record exists the slot belongs to this function and must be closed here; later
    // failures go through ImageFileClose.
    if (st != kOk) {
        FileClose(slot);
        return st;
    }
    // When appending, the type argument is ignored; the kind comes from the file itself.
    if (mode == kImageFileOpenAppend) {
        st = AppendStateRead(file);
    } else if (type == kCompressWriteDcx || type == kCompressWritePcx) {
        file->header->kind = type == kCompressWriteDcx ? kKindDcx : kKindPcx;
        file->write_pos = type == kCompressWriteDcx ? 4096 : 0;
    } else {
        file->header->kind = kKindTiffIntel;
        file->header->magic = kTiffMagic;
        file->write_pos = kTiffHeaderBytes;
        st = HeaderWrite(file);
    }
    if (st != kOk) {
        ImageFileClose(file);
        return st;
    }
    // The first page's trailer will record this position as its data start, which is what
    // unlinking the page later goes back to.
    file->page_data_start = file->write_pos;
    file->strip->write_pos = file->write_pos;
    *out = file;
    return kOk;
}

Status ImageFileCreateExclusive(const char* path, ImageFile** out) {
    *out = nullptr;
    if (path == nullptr || std::strlen(path) >= kImageFilePathBytes) {
        return kFileBadMode;
    }
    FileSlot slot = 0;
    Status st = FileCreateExclusive(path, &slot);
    ImageFile* file = nullptr;
    if (st == kOk) {
        st = ImageFileRecordCreate(path, slot, &file);
        if (st != kOk) {
            FileClose(slot);
        }
    }
    if (st == kOk) {
        file->header->kind = kKindTiffIntel;
        file->header->magic = kTiffMagic;
        file->write_pos = kTiffHeaderBytes;
        file->page_data_start = kTiffHeaderBytes;
        st = HeaderWrite(file);
        if (st != kOk) {
            ImageFileClose(file);
        }
    }
    if (st != kOk) {
        std::remove(path);
        return st;
    }
    *out = file;
    return kOk;
}

// Copies the geometry and sets worst_row_bytes, the most one coded row may take. The strip coder
// relies on that bound to keep a row from overrunning the buffer. An unknown compression returns
// before the geometry and tables are touched.
Status ImageFilePageSetup(TiffPageWriter& page, const ImageRecord& image, uint16_t compression,
                          uint16_t page_number, uint32_t write_pos) {
    const uint32_t row = image.bytes_per_row;
    switch (compression) {
        case kCompressNone:
            page.worst_row_bytes = row;
            break;
        case kCompressMh:
            page.worst_row_bytes = 5 * row;
            break;
        case kCompressG3:
            page.worst_row_bytes = 8 * row;
            break;
        case kCompressG4:
            page.worst_row_bytes = static_cast<uint32_t>(G4WorstRowBytes(row));
            G4EncoderInit(page.g4, image.width);
            break;
        case kCompressPackBits:
            // One extra byte for each started run of 128 literal bytes: a row of 216 bytes needs
            // at most 216 + 343 / 128 = 218.
            page.worst_row_bytes = row + (row + 127) / 128;
            break;
        case kCompressWritePcx:
        case kCompressWriteDcx:
            // A PCX byte that cannot stand alone is preceded by a count byte, so a row can at most
            // double.
            page.worst_row_bytes = 2 * row;
            break;
        default:
            return kImageBadCompression;
    }
    page.compression = compression;
    page.width = image.width;
    page.height = image.height;
    page.bytes_per_row = image.bytes_per_row;
    page.rows_per_strip = image.rows_per_band;
    page.strip_count = image.band_count;
    page.strip_index = 0;
    page.x_dpi = image.x_dpi;
    page.y_dpi = image.y_dpi;
    page.page_number = page_number;
    page.write_pos = write_pos;
    page.strip_offsets.assign(page.strip_count, 0);
    page.strip_byte_counts.assign(page.strip_count, 0);
    return kOk;
}

// Must run before the first strip of a page, and again after ImageFileStripsEnd, which frees the
// buffer. The size leaves room for a worst-case row plus slack even when such a row exceeds the
// usual 32768 bytes.
Status ImageFileStripsBegin(TiffPageWriter& page) {
    page.buffer.assign(std::max(kStripBufferBytes, page.worst_row_bytes + kStripBufferSlack), 0);
    if (page.compression == kCompressWritePcx || page.compression == kCompressWriteDcx) {
        page.write_pos += kPcxHeaderBytes;
    }
    return kOk;
}

Status StripEncode(ImageFile* file, const uint8_t* rows, uint16_t row_count, TiffPageWriter& page) {
    if (page.compression != kCompressG4) {
        return kImageNotBilevel;
    }
    return G4StripEncode(file, rows, row_count, page);
}

// Codes rows into the page buffer and spills it to the file whenever the next row might not fit,
// so a strip may be larger than the buffer. The strip's table entries, strip_index and write_pos
// change only after the last write succeeds; after a failure the page still stands at the start of
// this strip.
Status G4StripEncode(ImageFile* file, const uint8_t* rows, uint16_t row_count,
                     TiffPageWriter& page) {
    if (page.strip_index >= page.strip_count) {
        return kImageBandRange;
    }
    const uint32_t start = page.write_pos;
    uint32_t written = 0;
    // Each strip is coded independently of the one before, so no reference row may carry over from
    // the previous band.
    G4EncoderReset(page.g4);
    page.bits = G4BitBuffer{};
    page.bits.data = page.buffer.data();
    Status st = kOk;
    for (uint16_t r = 0; r < row_count && st == kOk; ++r) {
        // The size_t factor keeps the row offset from being computed in int, where two large
        // 16-bit values would overflow.
        G4RowEncode(rows + size_t{r} * page.bytes_per_row, page.g4, page.bits);
        // Keeps at least worst_row_bytes free before each row. With a 32768-byte buffer and a
        // bound of 2000, the spill comes once pos passes 30768.
        if (page.buffer.size() - page.bits.pos < page.worst_row_bytes) {
            st = WriteAt(file->slot, start + written, page.buffer.data(), page.bits.pos);
            written += static_cast<uint32_t>(page.bits.pos);
            // Only the byte position is rewound. The rest of the bit buffer's state stays, because
            // a row's code need not end on a byte boundary.
            page.bits.pos = 0;
        }
    }
    if (st == kOk) {
        // Padding comes once, after the last row; doing it at a spill would put stray bits in the
        // middle of the strip.
        G4BitsPad(page.bits);
        st = WriteAt(file->slot, start + written, page.buffer.data(), page.bits.pos);
        written += static_cast<uint32_t>(page.bits.pos);
    }
    if (st != kOk) {
        return st;
    }
    page.strip_offsets[page.strip_index] = start;
    page.strip_byte_counts[page.strip_index] = written;
    ++page.strip_index;
    page.write_pos = start + written;
    return kOk;
}

Status ImageFileStripsEnd(ImageFile* file, TiffPageWriter& page) {
    page.buffer.clear();
    page.buffer.shrink_to_fit();
    // Word-aligned tables, resolutions and IFD, as TIFF readers prefer.
    page.write_pos += page.write_pos & 1;
    // A single offset and byte count fit in the value fields of their IFD entries, so no tables
    // are needed.
    if (page.strip_count <= 1) {
        return kOk;
    }
    ByteWriter w(ByteOrder::kLittle);
    for (uint32_t offset : page.strip_offsets) {
        w.U32(offset);
    }
    for (uint32_t count : page.strip_byte_counts) {
        w.U32(count);
    }
    // Offsets first, counts right behind: three strips at write_pos 1000 put the tables at 1000
    // and 1012 and move write_pos to 1024.
    Status st = WriteAt(file->slot, page.write_pos, w.bytes().data(), w.size());
    if (st == kOk) {
        page.offsets_table = page.write_pos;
        page.counts_table = page.write_pos + 4u * page.strip_count;
        page.write_pos += static_cast<uint32_t>(w.size());
    }
    return st;
}

// Reserves 16 bytes at write_pos for the two resolutions and leaves write_pos at the IFD's own
// offset. Needs the strip tables already placed, and must run once per page because each call
// advances write_pos.
void ImageFileIfdBuild(TiffPageWriter& page) {
    const bool one = page.strip_count == 1;
    page.x_resolution = page.write_pos;
    page.y_resolution = page.write_pos + 8;
    page.write_pos += 16;
    const uint32_t strips = page.strip_count;
    // Entries must stay in ascending tag order, as TIFF requires, and their number must match
    // kTiffWriteEntries. SHORT values sit in the low half of the 32-bit value, which little-endian
    // output places first in the field; the pair in tag 297 becomes the bytes 00 00 01 00, that is
    // 0 and 1.
    const TiffIfdEntry entries[kTiffWriteEntries] = {
        {254, kTypeLong, 1, kNewSubfilePage},
        {256, kTypeLong, 1, page.width},
        {257, kTypeLong, 1, page.height},
        {258, kTypeShort, 1, 1},
        {259, kTypeShort, 1, page.compression},
        {262, kTypeShort, 1, 0},
        {266, kTypeShort, 1, 1},
        {273, kTypeLong, strips, one ? page.strip_offsets[0] : page.offsets_table},
        {277, kTypeShort, 1, 1},
        {278, kTypeShort, 1, page.rows_per_strip},
        {279, kTypeLong, strips, one ? page.strip_byte_counts[0] : page.counts_table},
        {282, kTypeRational, 1, page.x_resolution},
        {283, kTypeRational, 1, page.y_resolution},
        {296, kTypeShort, 1, kResolutionInch},
        {297, kTypeShort, 2, 0x00010000},  // page 0 of 1
    };
    std::copy(std::begin(entries), std::end(entries), page.entries);
}

// Writes resolutions, IFD and trailer as one block, then links it by patching a single offset.
// With write_pos 1000 the resolutions lie at 1000 and 1008, the IFD at 1016, its next field at
// 1198, the trailer at 1202, and the block ends at 1210. Up to the patch, a failure leaves the
// chain fields in ImageFile as they were.
Status ImageFileIfdWrite(ImageFile* file, TiffPageWriter& page) {
    ImageFileIfdBuild(page);
    const uint32_t ifd = page.write_pos;
    ByteWriter w(ByteOrder::kLittle);
    w.U32(page.x_dpi);
    w.U32(1);
    w.U32(page.y_dpi);
    w.U32(1);
    w.U16(kTiffWriteEntries);
    for (const TiffIfdEntry& e : page.entries) {
        w.U16(e.tag);
        w.U16(e.type);
        w.U32(e.count);
        w.U32(e.value);
    }
    w.U32(0);                      // next IFD
    w.U32(file->last_ifd);         // previous IFD
    w.U32(file->page_data_start);  // the page's data start
    const uint32_t end = page.x_resolution + static_cast<uint32_t>(w.size());
    Status st = WriteAt(file->slot, page.x_resolution, w.bytes().data(), w.size());
    // The page's bytes must be on disk before anything points at them.
    if (st == kOk) {
        st = ImageFileReopen(file);
    }
    uint32_t size = 0;
    if (st == kOk) {
        st = FileSizeGet(file->slot, &size);
    }
    // Catches data lost without an error from the write calls: the reopened file must reach the
    // end of the block.
    if (st == kOk && size < end) {
        st = kFileDiskFull;
    }
    if (st != kOk) {
        return st;
    }
    // The first page is pointed at by the header's offset field at byte 4, later ones by the
    // previous page's next field.
    st = file->first_ifd != 0 ? U32WriteAt(file, file->last_next_field, ifd)
                              : U32WriteAt(file, 4, ifd);
    if (st != kOk) {
        return st;
    }
    if (file->first_ifd == 0) {
        file->first_ifd = ifd;
        file->header->first_page = ifd;
    }
    file->last_ifd = ifd;
    file->current_page = ifd;
    // Steps back over the 4-byte next field counted by IfdBytes: 1016 + 186 - 4 = 1198.
    file->last_next_field = ifd + IfdBytes(kTiffWriteEntries) - 4;
    file->page_count = static_cast<uint16_t>(file->page_count + 1);
    file->write_pos = end;
    file->page_data_start = end;
    // A page written into space regained by unlinking may end before the file does, so the size
    // must not shrink here.
    file->file_size = std::max(file->file_size, end);
    file->strip->write_pos = end;
    return kOk;
}

// The object is freed whatever the status, so the caller must not use the pointer afterwards.
Status ImageFileFinish(ImageFile* file) {
    if (file == nullptr) {
        return kImageNoStore;
    }
    Status st = kOk;
    if (file->header->kind == kKindTiffIntel && file->slot != 0) {
        st = HeaderWrite(file);
    }
    if (file->slot != 0) {
        // Closed here rather than left to ImageFileClose so that the close status can be reported;
        // slot 0 then marks the file as no longer open.
        Status closed = FileClose(file->slot);
        file->slot = 0;
        if (st == kOk) {
            st = closed;
        }
    }
    ImageFileClose(file);
    return st;
}

Status ImageFileReopen(ImageFile* file) {
    if (file == nullptr) {
        return kImageNoStore;
    }
    Status st = kOk;
    if (file->slot != 0) {
        st = FileClose(file->slot);
        file->slot = 0;
    }
    // Tried even after a failed close, so the object may have an open slot again; the earlier
    // failure is still the one returned.
    Status opened = FileOpen(0, file->path, kFileModeReadWrite, &file->slot);
    // The new slot may differ from the old one, and the strip state keeps its own copy.
    file->strip->slot = file->slot;
    if (st == kOk) {
        st = opened;
    }
    if (st == kOk) {
        st = FileSeek(file->slot, file->write_pos, kFileSeekStart);
    }
    return st;
}

// The size covers the entry count and the entries but not the next-IFD field. So ifd + size is the
// next field, + 4 the previous IFD and + 8 the data start; 15 entries give 182. An IFD without
// entries is refused.
Status TiffIfdSizeGet(ImageFile* file, uint32_t ifd, uint32_t* size) {
    *size = 0;
    uint8_t b[2] = {};
    Status st = FileSeekRead(file->slot, ifd, kFileSeekStart, b, 2);
    if (st != kOk) {
        return st;
    }
    uint16_t count = static_cast<uint16_t>(b[0] | b[1] << 8);
    if (file->swap) {
        count = ByteSwap16(count);
    }
    if (count == 0) {
        return kImageBadFile;
    }
    *size = count * kTiffEntryBytes + 2;
    return kOk;
}

Status TiffFirstIfdSet(ImageFile* file, uint32_t ifd) {
    return U32WriteAt(file, 4, ifd);
}

Status TiffNextIfdSet(ImageFile* file, uint32_t ifd, uint32_t next) {
    uint32_t size = 0;
    Status st = TiffIfdSizeGet(file, ifd, &size);
    return st != kOk ? st : U32WriteAt(file, ifd + size, next);
}

Status TiffPrevIfdGet(ImageFile* file, uint32_t ifd, uint32_t* previous) {
    *previous = 0;
    uint32_t size = 0;
    Status st = TiffIfdSizeGet(file, ifd, &size);
    return st != kOk ? st : U32ReadAt(file, ifd + size + 4, previous);
}

Status TiffPrevIfdSet(ImageFile* file, uint32_t ifd, uint32_t previous) {
    uint32_t size = 0;
    Status st = TiffIfdSizeGet(file, ifd, &size);
    return st != kOk ? st : U32WriteAt(file, ifd + size + 4, previous);
}

namespace {

// The chain fields of an IFD: its size, next, previous and data start.
struct IfdLinks {
    // Without the next-IFD field, as TiffIfdSizeGet returns it.
    uint32_t size;
    uint32_t next;
    uint32_t prev;
    uint32_t data_start;
};

Status IfdLinksRead(ImageFile* file, uint32_t ifd, IfdLinks* links) {
    uint32_t file_size = 0;
    Status st = FileSizeGet(file->slot, &file_size);
    if (st == kOk) {
        st = TiffIfdSizeGet(file, ifd, &links->size);
    }
    // Next field and trailer must lie inside the file before they are read; the 64-bit sum cannot
    // wrap for large sizes.
    if (st == kOk &&
        !ImageFileRangeOk(file_size, ifd, uint64_t{links->size} + 4 + kTiffChainTrailerBytes)) {
        st = kImageBadFile;
    }
    if (st == kOk) {
        st = U32ReadAt(file, ifd + links->size, &links->next);
    }
    if (st == kOk) {
        st = U32ReadAt(file, ifd + links->size + 4, &links->prev);
    }
    if (st == kOk) {
        st = U32ReadAt(file, ifd + links->size + 8, &links->data_start);
    }
    return st;
}

// A page is in the chain when the header or its previous page points at it;
// a page taken out before (its links cleared) must not be taken out again.
Status IfdInChainCheck(ImageFile* file, uint32_t ifd, const IfdLinks& links) {
    // A page already taken out has previous 0 too, but first_ifd names another page or none, so it
    // is refused.
    if (links.prev == 0) {
        return file->first_ifd == ifd ? kOk : kImageBadFile;
    }
    IfdLinks prev{};
    Status st = IfdLinksRead(file, links.prev, &prev);
    return st != kOk ? st : (prev.next == ifd ? kOk : kImageBadFile);
}

}  // namespace

// Joins the neighbours of a page around it. Taking B out of A, B, C sets A's next to C and C's
// previous to A, then clears both links of B, which is how a second removal is recognised. The
// page's bytes stay in the file.
Status TiffIfdUnlink(ImageFile* file, uint32_t ifd) {
    if (file == nullptr || file->slot == 0 || ifd == 0) {
        return kImageNoStore;
    }
    IfdLinks links{};
    Status st = IfdLinksRead(file, ifd, &links);
    if (st == kOk) {
        st = IfdInChainCheck(file, ifd, links);
    }
    if (st != kOk) {
        return st;
    }
    // The file is changed first; the object's state follows only what the
    // file took (a document open for reading takes nothing).
    if (links.prev == 0) {
        st = TiffFirstIfdSet(file, links.next);
    } else {
        st = TiffNextIfdSet(file, links.prev, links.next);
    }
    if (st == kOk && links.next != 0) {
        st = TiffPrevIfdSet(file, links.next, links.prev);
    }
    if (st == kOk) {
        st = TiffNextIfdSet(file, ifd, 0);
    }
    if (st == kOk) {
        st = TiffPrevIfdSet(file, ifd, 0);
    }
    if (st != kOk) {
        return st;
    }
    if (links.prev == 0) {
        file->first_ifd = links.next;
        file->header->first_page = links.next;
    }
    // The removed page was the last, so its predecessor becomes the place where the next page is
    // attached.
    if (links.next == 0) {
        IfdLinks prev{};
        if (links.prev != 0) {
            st = TiffIfdSizeGet(file, links.prev, &prev.size);
        }
        file->last_ifd = links.prev;
        file->current_page = links.prev;
        file->next_page = 0;
        file->last_next_field = links.prev != 0 ? links.prev + prev.size : 0;
    }
    // An empty chain starts again right behind the header. Otherwise space is regained only if
    // this page's trailer ends at the write position: IFD 1016 with size 182 ends at 1210, and if
    // that is write_pos, writing resumes at the page's data start. A page further forward leaves a
    // gap.
    if (file->first_ifd == 0) {
        file->write_pos = kTiffHeaderBytes;
    } else if (ifd + links.size + 12 == file->write_pos) {
        file->write_pos = links.data_start;
    }
    file->page_data_start = file->write_pos;
    // Keeps the unsigned count from wrapping to 65535.
    if (file->page_count > 0) {
        file->page_count = static_cast<uint16_t>(file->page_count - 1);
    }
    return st;
}

// Ends the chain on disk at the page ImageFile holds as last, or empties it through the header
// when there is none.
Status TiffIfdChainCut(ImageFile* file) {
    if (file->last_ifd == 0) {
        file->first_ifd = 0;
        return TiffFirstIfdSet(file, 0);
    }
    return TiffNextIfdSet(file, file->last_ifd, 0);
}

namespace {

// A name beside the target that no file has yet: "<folder>/~qelNNNNNN.tmp".
Status TempNameBeside(const char* path, uint32_t attempt, std::string& name) {
    // Staying in the target's folder keeps the later rename within one file system. For
    // out/fax.tif and attempt 7 the name is out/~qel000007.tmp; without a slash it is relative to
    // the current directory. The name is only composed here, and whether it is free shows when the
    // caller creates it.
    std::string target(path);
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    char leaf[32];
    std::snprintf(leaf, sizeof(leaf), "~qel%06u.tmp", attempt % 1000000u);
    name = folder + leaf;
    return name.size() < kImageFilePathBytes ? kOk : kFileBadMode;
}

}  // namespace

Status ImageFileWriteTiff(uint32_t, const char* path, ImageRecord* image, uint16_t compression) {
    if (path == nullptr || image == nullptr) {
        return kFileBadMode;
    }
    // Kept between calls, so a later call goes on with new numbers instead of starting over.
    static uint32_t counter = 0;
    std::string temp;
    ImageFile* file = nullptr;
    Status st = kFileExistsAlready;
    // Only a name already taken leads to another try; after 64 of them that status is returned.
    for (int tries = 0; tries < 64 && st == kFileExistsAlready; ++tries) {
        st = TempNameBeside(path, counter++, temp);
        if (st == kOk) {
            st = ImageFileCreateExclusive(temp.c_str(), &file);
        }
    }
    if (st != kOk) {
        return st;
    }
    uint32_t ifd = 0;
    st = ImageStorePageWrite(image, compression, file, &ifd);
    // Runs even if the page failed, since it frees the object, and must come before the rename so
    // that the header and buffered data are in the file.
    Status finished = ImageFileFinish(file);
    if (st == kOk) {
        st = finished;
    }
    if (st == kOk && std::rename(temp.c_str(), path) != 0) {
        st = kFileIoError;
    }
    if (st != kOk) {
        std::remove(temp.c_str());
    }
    return st;
}

}  // namespace qel
