// Opening an image file, detecting its kind, walking to a page, reading the
// page's IFD or header, the page's read buffer, and closing.
#include "foundation/image_file.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <unordered_set>

#include "foundation/bmp_reader.h"
#include "foundation/byte_io.h"
#include "foundation/image_file_io.h"
#include "foundation/pcx_reader.h"
#include "foundation/tiff_reader.h"

namespace qel {
namespace {

constexpr uint32_t kFileHeapBytes = 32768;
constexpr uint32_t kPageHeapBytes = 32768;
constexpr uint16_t kTiffMagic = 42;
constexpr uint8_t kPcxManufacturer = 10;
constexpr uint16_t kBufferStep = 1024;
constexpr uint32_t kBufferSlack = 8;  // zeroed bytes past the buffer for bit peeks

// The kind is the raw byte-order mark; both marks repeat one byte, so they compare equal whichever
// order they were read in.
bool IsTiff(uint16_t kind) {
    return kind == kKindTiffIntel || kind == kKindTiffMotorola;
}

void FileDiscard(ImageFile* file, FileSlot slot, MemHeapId heap) {
    (void)file;
    FileClose(slot);
    MemHeapDestroy(heap);
}

// Walks n pages from the first; an IFD met twice is a loop in the chain.
Status PageWalk(ImageFile* file, uint16_t pages) {
    // The starting page goes in first so that a link back to it is caught too: with IFDs at 8 and
    // 200 linked in a circle, the second step meets 8 again and answers kImageBadFile.
    std::unordered_set<uint32_t> seen;
    seen.insert(file->current_page);
    for (uint16_t i = 0; i < pages; ++i) {
        uint32_t next = 0;
        Status st = ImageFileNextPageGet(file, file->current_page, &next);
        if (st != kOk) {
            return st;
        }
        // Tested before the set, because PCX and BMP start at page position 0: page 1 of a BMP
        // must answer kQelNoSuchPage and not be taken for a loop.
        if (next == 0) {
            return kQelNoSuchPage;
        }
        if (!seen.insert(next).second) {
            return kImageBadFile;
        }
        file->current_page = next;
    }
    return kOk;
}

}  // namespace

uint16_t ByteSwap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t ByteSwap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

Status ImageFileKindDetect(ImageFileHeader* header, FileSlot slot, uint8_t* swap) {
    uint8_t raw[8] = {};
    Status st = FileSeekRead(slot, 0, kFileSeekStart, raw, sizeof(raw));
    if (st != kOk) {
        return st == kFileEnd ? kImageBadFile : st;
    }
    *swap = 0;
    if ((raw[0] == 'M' && raw[1] == 'M') || (raw[0] == 'I' && raw[1] == 'I')) {
        *swap = raw[0] == 'M' ? 1 : 0;
        // The order must be known before the magic is read: after 4D 4D, the bytes 00 2A are 42 in
        // big order but 0x2A00 in little order.
        ByteReader r(std::span<const uint8_t>(raw, 8),
                     *swap ? ByteOrder::kBig : ByteOrder::kLittle);
        header->kind = r.U16();
        header->magic = r.U16();
        header->first_page = r.U32();
        if (header->magic != kTiffMagic) {
            return kImageBadFile;
        }
        return header->first_page == 0 ? kImageNoFirstIfd : kOk;
    }
    ByteReader r(std::span<const uint8_t>(raw, 8), ByteOrder::kLittle);
    header->magic = 0;
    if (r.U32() == kDcxMagic) {
        header->kind = kKindDcx;
        header->first_page = 4;
    } else if (raw[0] == kPcxManufacturer && raw[2] == 1 && raw[3] == 1) {
        // Bytes 2 and 3 narrow this to run-length coded files with one bit per pixel and plane;
        // the version in byte 1 is not tested.
        header->kind = kKindPcx;
        header->first_page = 0;
    } else if (raw[0] == 'B' && raw[1] == 'M') {
        header->kind = kKindBmp;
        header->first_page = 0;
    } else {
        return kImageBadFile;
    }
    return kOk;
}

// Everything acquired is handed over only on success; on a failure the slot is closed, the heap is
// destroyed and *out stays null.
Status ImageFileOpen(const char* path, ImageFile** out, uint16_t page) {
    *out = nullptr;
    // The terminator needs a place too, so 159 characters is the longest path, and the later copy
    // into file->path cannot be cut short.
    if (std::strlen(path) >= kImageFilePathBytes) {
        return kFileNotFound;
    }
    FileSlot slot = 0;
    Status st = FileOpen(0, path, kFileModeRead, &slot);
    if (st != kOk) {
        return st;
    }
    MemHeapId heap = 0;
    st = MemHeapCreate(kHeapZeroFill, kFileHeapBytes, kFileHeapBytes, &heap);
    if (st != kOk) {
        FileClose(slot);
        return st;
    }
    void* mem = nullptr;
    st = MemHeapAlloc(heap, sizeof(ImageFile), &mem);
    if (st != kOk) {
        FileDiscard(nullptr, slot, heap);
        return st;
    }
    auto* file = static_cast<ImageFile*>(mem);
    std::memset(file, 0, sizeof(ImageFile));
    file->heap = heap;
    file->slot = slot;
    // These pointers lead into the record itself, so a byte copy of an ImageFile would still refer
    // to the first one's blocks.
    file->header = &file->header_block;
    file->strip = &file->strip_block;
    file->format = file->format_block;
    file->strip->format = file->format;
    file->strip->slot = slot;
    std::snprintf(file->path, sizeof(file->path), "%s", path);
    st = FileSizeGet(slot, &file->file_size);
    if (st == kOk) {
        st = ImageFileKindDetect(file->header, slot, &file->swap);
    }
    if (st == kOk) {
        file->first_ifd = file->header->first_page;
        file->current_page = file->header->first_page;
        file->next_page = file->header->first_page;
        st = PageWalk(file, page);
    }
    if (st != kOk) {
        FileDiscard(file, slot, heap);
        return st;
    }
    file->strip->file_size = file->file_size;
    *out = file;
    return kOk;
}

// Release runs from the inside out: the read buffer and the page heap are reached through the
// StripState, which lies in the record and goes with the file's own heap at the end.
Status ImageFileClose(ImageFile* file) {
    if (file == nullptr) {
        return kOk;
    }
    StripState* s = file->strip;
    if (s != nullptr && s->buffer_handle != 0) {
        ImageFileReadBufferFree(s);
    }
    if (s != nullptr && s->page_heap != 0) {
        MemHeapDestroy(s->page_heap);
    }
    FileSlot slot = file->slot;
    MemHeapId heap = file->heap;
    if (slot != 0) {
        FileClose(slot);
    }
    MemHeapDestroy(heap);
    return kOk;
}

Status ImageFileNextPageGet(ImageFile* file, uint32_t position, uint32_t* next) {
    *next = 0;
    switch (file->header->kind) {
        case kKindDcx:
            return DcxNextPageGet(file, position, next);
        case kKindPcx:
        case kKindBmp:
            return kOk;
        default:
            return TiffNextIfdGet(file, position, next);
    }
}

Status ImageFileIfdRead(ImageFile* file) {
    // Zero is a valid position for PCX and BMP, so the test is limited to TIFF.
    if (IsTiff(file->header->kind) && file->current_page == 0) {
        return kImageNoPage;
    }
    StripState* s = file->strip;
    // Both must go before the memset below, which wipes the handle and the heap id needed to free
    // them. A read buffer has to be allocated anew after this call.
    if (s->buffer_handle != 0) {
        ImageFileReadBufferFree(s);
    }
    if (s->page_heap != 0) {
        MemHeapDestroy(s->page_heap);
    }
    // A file written while it is read (the image store) may have grown.
    uint32_t size = 0;
    if (FileSizeGet(file->slot, &size) == kOk) {
        file->file_size = size;
    }
    std::memset(s, 0, sizeof(StripState));
    s->slot = file->slot;
    s->format = file->format;
    s->file_size = file->file_size;
    Status st = MemHeapCreate(kHeapZeroFill, kPageHeapBytes, kPageHeapBytes, &s->page_heap);
    if (st != kOk) {
        s->page_heap = 0;
        return st;
    }
    switch (file->header->kind) {
        case kKindDcx:
        case kKindPcx:
            st = PcxHeaderRead(file);
            break;
        case kKindBmp:
            st = BmpHeaderRead(file);
            break;
        default:
            st = TiffIfdRead(file);
            break;
    }
    // A zero id keeps ImageFileClose, ImageFilePageEnd and the next read from destroying the heap
    // a second time.
    if (st != kOk) {
        MemHeapDestroy(s->page_heap);
        s->page_heap = 0;
    }
    // Zero would mean strip 0, so the cleared fields need the explicit mark for no strip yet.
    s->strip_index = kStripNone;
    s->rows_done = kStripNone;
    return st;
}

// The read buffer is not in the page heap and survives this call; the pointers into the heap are
// cleared with it. current_page does not move to next_page here.
Status ImageFilePageEnd(ImageFile* file) {
    StripState* s = file->strip;
    if (s->page_heap != 0) {
        MemHeapDestroy(s->page_heap);
    }
    s->page_heap = 0;
    s->strip_offsets = nullptr;
    s->strip_byte_counts = nullptr;
    s->ref_line = nullptr;
    s->coding_line = nullptr;
    s->change_capacity = 0;
    return file->next_page != 0 ? kImageMorePages : kOk;
}

Status ImageFileReadBufferAlloc(StripState* s) {
    // Returned unchanged when no size is tried, as with a worst_row_bytes of 63489, which puts the
    // floor just past kReadBufferBytes.
    Status st = kMemOutOfMemory;
    uint32_t floor = s->worst_row_bytes + kBufferStep;
    // Sizes fall from 64512 in steps of 1024 until one can be had. With worst_row_bytes 3000 the
    // floor is 4024, so 4096 is the last size tried.
    for (uint32_t size = kReadBufferBytes; size >= floor && size >= kBufferStep;
         size -= kBufferStep) {
        MemHandleId id = 0;
        st = MemHandleAlloc(0, kMemZeroFill, size + kBufferSlack, &id);
        if (st != kOk) {
            continue;
        }
        void* address = nullptr;
        st = MemHandleLock(id, size + kBufferSlack, &address);
        if (st == kMemDiscarded) {
            st = kOk;
        }
        if (st != kOk || address == nullptr) {
            MemHandleFree(id);
            st = st != kOk ? st : kMemOutOfMemory;
            continue;
        }
        std::memset(address, 0, size + kBufferSlack);
        s->buffer = static_cast<uint8_t*>(address);
        s->read_pos = s->buffer;
        s->data_end = s->buffer;
        s->buffer_size = static_cast<uint16_t>(size);
        s->buffer_handle = id;
        s->strip_index = kStripNone;
        s->rows_done = kStripNone;
        s->bit = 7;
        return kOk;
    }
    return st;
}

// A second call finds handle 0 and does nothing. The fields are cleared even when the free fails,
// and worst_row_bytes stays for a later allocation.
Status ImageFileReadBufferFree(StripState* s) {
    if (s->buffer_handle == 0) {
        return kOk;
    }
    MemHandleUnlock(s->buffer_handle);
    Status st = MemHandleFree(s->buffer_handle);
    s->buffer_handle = 0;
    s->buffer = nullptr;
    s->read_pos = nullptr;
    s->data_end = nullptr;
    s->buffer_size = 0;
    return st;
}

}  // namespace qel
