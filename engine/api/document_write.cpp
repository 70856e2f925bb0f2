/*
 * Writes the client's pages as one new little-endian document. DocWrite first has PagesSave make
 * sure the pages have a record source on disk, then writes the header and, through PageWrite, one
 * block per page: IFD, tables, image strips, page header, records. DocWriter::pos carries the file
 * position from block to block, and a page's offsets are computed from it before its bytes go out,
 * so computed sizes and written bytes must agree exactly. Strips and records are copied from the
 * files that hold them, not decoded. The result grows in a temporary file that is renamed to the
 * target at the end.
 */
#include "api/document_write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/doc_status.h"
#include "api/document_format.h"
#include "api/document_ifd.h"
#include "api/file_range.h"
#include "api/page_list.h"
#include "api/page_record_source.h"
#include "foundation/byte_io.h"
#include "foundation/image.h"
#include "foundation/image_file.h"
#include "foundation/progress.h"
#include "foundation/tiff_reader.h"

namespace qel {
namespace {

constexpr uint16_t kCopyPiece = 65000;
constexpr int kTempNameTries = 64;
constexpr uint16_t kTiffUnitNone = 1;
constexpr uint32_t kRationalBytes = 8;

struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[4];  // little-endian
};

// What a page's image contributes: the entries it keeps, its strips and its
// two resolutions, all read from the file that backs the image.
struct ImageIfd {
    std::vector<IfdEntry> kept;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    uint8_t x_res[kRationalBytes] = {};
    uint8_t y_res[kRationalBytes] = {};
    bool has_x = false;
    bool has_y = false;
};

uint32_t TypeBytes(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}

// Tags not carried over from the source image. PageWrite makes its own unit, page number and
// software entries, for instance, and a copy would put the same tag into the IFD twice.
bool TagReplaced(uint16_t tag) {
    return tag == kTagResolutionUnit || tag == kTagPageNumber || tag == kTagSoftware ||
           (tag >= kTagDocInfo && tag <= kTagCopied1) || tag == kTagCopied2;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

Status ValuesRead(FileSlot slot, ByteOrder order, const IfdEntry& e, std::vector<uint32_t>& out) {
    out.clear();
    uint32_t size = TypeBytes(e.type);
    // The limit of 65535 values keeps size * count well within 32 bits: 4 * 65535 is 262140.
    if ((e.type != kTiffShort && e.type != kTiffLong) || e.count == 0 || e.count > 0xFFFF) {
        return kImageBadFile;
    }
    std::vector<uint8_t> bytes;
    ByteOrder values_order = order;
    // Two SHORTs or one LONG fit in the entry; two LONGs need 8 bytes and lie elsewhere in the
    // file, still in its own byte order.
    if (size * e.count <= 4) {
        bytes.assign(e.value, e.value + 4);
        values_order = ByteOrder::kLittle;  // swapped into place with the entry
    } else {
        Status st = FileRangeReadShared(slot, Le32(e.value), size * e.count, bytes);
        if (st != kOk) {
            return st == kFileRangeBad ? kImageBadFile : st;
        }
    }
    ByteReader r(bytes, values_order);
    for (uint32_t i = 0; i < e.count; ++i) {
        out.push_back(size == 2 ? r.U16() : r.U32());
    }
    return r.ok() ? kOk : kImageBadFile;
}

Status RationalRead(FileSlot slot, ByteOrder order, const IfdEntry& e, uint8_t out[8]) {
    if (e.type != kTiffRational || e.count == 0) {
        return kImageBadFile;
    }
    std::vector<uint8_t> bytes;
    Status st = FileRangeReadShared(slot, Le32(e.value), kRationalBytes, bytes);
    if (st != kOk) {
        return st == kFileRangeBad ? kImageBadFile : st;
    }
    // The document is written as "II", so both halves are turned to low byte first whatever the
    // source's order was.
    ByteReader r(bytes, order);
    ByteWriter w(ByteOrder::kLittle);
    w.U32(r.U32());
    w.U32(r.U32());
    std::memcpy(out, w.bytes().data(), kRationalBytes);
    return kOk;
}

Status EntryTake(ImageFile* file, ByteOrder order, const IfdEntry& e, ImageIfd* out) {
    switch (e.tag) {
        case kTagStripOffsets:
            return ValuesRead(file->slot, order, e, out->offsets);
        case kTagStripByteCounts:
            return ValuesRead(file->slot, order, e, out->counts);
        case kTagXResolution:
            out->has_x = true;
            return RationalRead(file->slot, order, e, out->x_res);
        case kTagYResolution:
            out->has_y = true;
            return RationalRead(file->slot, order, e, out->y_res);
        default:
            break;
    }
    // One SHORT (2 bytes) is kept, three SHORTs (6 bytes) are left out. The product is taken in 64
    // bits so that a huge count cannot wrap round to a small size.
    uint32_t size = TypeBytes(e.type);
    // Values stored elsewhere in the source file would point nowhere in the
    // document, so only entries that hold their values are copied.
    if (!TagReplaced(e.tag) && size != 0 && static_cast<uint64_t>(size) * e.count <= 4) {
        out->kept.push_back(e);
    }
    return kOk;
}

Status ImageIfdRead(ImageFile* file, uint32_t position, ImageIfd* out) {
    ByteOrder order = file->swap != 0 ? ByteOrder::kBig : ByteOrder::kLittle;
    std::vector<uint8_t> bytes;
    Status st = FileRangeReadShared(file->slot, position, 2, bytes);
    uint16_t count = st == kOk ? ByteReader(bytes, order).U16() : 0;
    if (st == kOk && (count == 0 || count > kDocIfdMaxEntries)) {
        st = kImageBadFile;
    }
    if (st == kOk) {
        st = FileRangeReadShared(file->slot, position + 2, kTiffEntryBytes * count, bytes);
    }
    if (st != kOk) {
        return st == kFileRangeBad ? kImageBadFile : st;
    }
    // From here on the entries are little-endian in either case, but order is still passed along
    // because values stored outside an entry have not been swapped.
    if (file->swap != 0) {
        TiffEntriesSwap(bytes.data(), count);
    }
    ByteReader r(bytes, ByteOrder::kLittle);
    for (uint16_t i = 0; i < count && st == kOk; ++i) {
        IfdEntry e{};
        e.tag = r.U16();
        e.type = r.U16();
        e.count = r.U32();
        r.Bytes(e.value, 4);
        st = EntryTake(file, order, e, out);
    }
    // For an image, PageWrite pairs offsets[i] with counts[i] and writes both resolutions without
    // asking, so an IFD that lacks one of these is refused here.
    if (st == kOk && (out->offsets.empty() || out->offsets.size() != out->counts.size() ||
                      !out->has_x || !out->has_y)) {
        st = kImageBadFile;
    }
    return st;
}

IfdEntry EntryMake(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    IfdEntry e{tag, type, count, {}};
    ByteWriter w(ByteOrder::kLittle);
    w.U32(value);
    std::memcpy(e.value, w.bytes().data(), 4);
    return e;
}

// Two SHORTs need their own packing, since each takes two bytes of the value field in turn: page 3
// of 12 is stored as 03 00 0C 00.
IfdEntry ShortsMake(uint16_t tag, uint16_t count, uint16_t a, uint16_t b) {
    IfdEntry e{tag, kTiffShort, count, {}};
    ByteWriter w(ByteOrder::kLittle);
    w.U16(a);
    w.U16(b);
    std::memcpy(e.value, w.bytes().data(), 4);
    return e;
}

// The page header as it goes into the document: read from the source, or
// made from the page when it has none, then trimmed to the parts written.
std::vector<uint8_t> HeaderFor(const PageRecord* page, const PageRecordFile& src, bool all,
                               bool text, bool with_image) {
    std::vector<uint8_t> h(kPageHeaderBytes, 0);
    const RecordEntry* e = PageRecordEntry(src, kTagPageHeader);
    std::vector<uint8_t> read;
    if (e != nullptr && FileRangeReadShared(src.slot, e->position,
                                            std::min(e->count, kPageHeaderBytes), read) == kOk) {
        std::copy(read.begin(), read.end(), h.begin());
    }
    ByteWriter w(ByteOrder::kLittle);
    w.bytes() = std::move(h);
    if (e == nullptr) {
        w.PutU16(kHdrFlags, static_cast<uint16_t>(page->flags & kPageFlagsKept));
    }
    // With an image the page's own geometry replaces the stored one, as PagesSave has just taken
    // it from the image; otherwise a stored header keeps its values.
    if (e == nullptr || with_image) {
        const int16_t geometry[4] = {page->width, page->height, page->x_dpi, page->y_dpi};
        for (int i = 0; i < 4; ++i) {
            w.PutU16(kHdrWidth + 2u * i, static_cast<uint16_t>(geometry[i]));
        }
        w.bytes()[kHdrUnit] = page->unit;
    }
    std::vector<uint8_t>& b = w.bytes();
    // Without the all-regions record the header must not claim recognition results, so the kind,
    // the fields from kHdrBounds through kHdrAllCount, the character total and the recognized flag
    // are cleared together.
    if (!all) {
        b[kHdrRecognizeKind] = 0;
        std::fill(b.begin() + kHdrBounds, b.begin() + kHdrAllCount + 2, 0);
        w.PutU16(kHdrCharTotal, 0);
        uint16_t flags = static_cast<uint16_t>(b[0] | (b[1] << 8));
        w.PutU16(kHdrFlags, static_cast<uint16_t>(flags & ~kPageRecognized));
    }
    if (!text) {
        w.PutU16(kHdrTextCount, 0);
    }
    if (all && (page->flags2 & kPageIllegiblePending) != 0) {
        b[kHdrIllegible] = 0;
    }
    return b;
}

struct DocWriter {
    FileSlot slot = 0;
    uint32_t pos = 0;  // where the next bytes go
    uint16_t mode = 0;
    uint16_t page_count = 0;
};

// Picks the source records that follow the page header, indexed as in kRecordTagList. parts[0]
// stays null because PageWrite writes the header itself, and a source without a header yields no
// parts. A VQX document gets at most parts[1].
Status PartsChoose(const PageRecord* page, const DocWriter& d, const PageRecordFile& src,
                   const RecordEntry* parts[kRecordTags]) {
    for (int i = 0; i < kRecordTags; ++i) {
        parts[i] = nullptr;
    }
    if (PageRecordEntry(src, kTagPageHeader) == nullptr) {
        return kOk;
    }
    // Static because a pointer to it is handed back. A recognized page without a region record
    // gets this zero-length entry, which makes HeaderFor keep the recognition fields although
    // there are no bytes to copy.
    static const RecordEntry kEmpty = {kTagAllRegions, 0, 0};
    const RecordEntry* all = PageRecordEntry(src, kTagAllRegions);
    parts[1] = all != nullptr ? all : ((page->flags & kPageRecognized) != 0 ? &kEmpty : nullptr);
    if (d.mode == kDocModeVqf) {
        for (int i = 2; i < kRecordTags; ++i) {
            parts[i] = PageRecordEntry(src, kRecordTagList[i]);
        }
    }
    return kOk;
}

// Works in two passes. The first lays the page out: at moves past each piece and the piece's
// position goes into an entry. The second writes the pieces in that same order. A new piece
// therefore has to be added to both passes, and its entry to n_entries.
Status PageWrite(DocWriter& d, PageRecord* page, uint16_t number) {
    ImageRecord* image = page->image;
    bool with_image = d.mode == kDocModeVqf && image != nullptr && image->width != 0 &&
                      image->backing_file != nullptr &&
                      (image->backing_flags & kBackingOpenFile) != 0;
    ImageIfd img;
    Status st = with_image ? ImageIfdRead(image->backing_file, image->ifd_offset, &img) : kOk;
    if (st != kOk) {
        return st;
    }
    PageRecordFile src;
    st = PageRecordFileOpen(page, &src);
    if (st != kOk) {
        return st;
    }
    const RecordEntry* parts[kRecordTags];
    PartsChoose(page, d, src, parts);
    std::vector<uint8_t> header =
        HeaderFor(page, src, parts[1] != nullptr, parts[2] != nullptr, with_image);

    std::vector<IfdEntry> entries = img.kept;
    if (with_image) {
        // The TIFF unit is always written as 1 (none); the page's real unit travels in the page
        // header at kHdrUnit.
        entries.push_back(ShortsMake(kTagResolutionUnit, 1, kTiffUnitNone, 0));
    }
    entries.push_back(ShortsMake(kTagPageNumber, 2, number, d.page_count));
    entries.push_back(EntryMake(kTagSoftware, kTiffAscii, kDocVersionBytes, kDocVersionPos));
    entries.push_back(EntryMake(kTagDocInfo, kTiffByte, 4, kDocInfoPos));
    size_t strips = img.offsets.size();
    // Entries that point into the page's data are added once its layout is known.
    std::vector<IfdEntry> data_entries;
    // The 4 are strip offsets, strip byte counts and the two resolutions, and the 1 is the page
    // header. The sum has to equal entries.size() when the IFD is written, or the page's data
    // offsets are wrong.
    uint32_t n_entries = static_cast<uint32_t>(entries.size()) + (with_image ? 4 : 0) + 1;
    for (int i = 1; i < kRecordTags; ++i) {
        n_entries += parts[i] != nullptr ? 1 : 0;
    }
    // A VQX page with a region record has 3 + 1 + 1 = 5 entries, so its IFD takes 2 + 60 + 4 = 66
    // bytes; if it starts at 58, its data begins at 124.
    uint64_t at = static_cast<uint64_t>(d.pos) + 2 + kTiffEntryBytes * n_entries + 4;
    ByteWriter data(ByteOrder::kLittle);
    std::vector<uint32_t> strip_at(strips);
    if (with_image) {
        uint32_t offsets_table = 0;
        uint32_t counts_table = 0;
        // The offset and count of a single strip fit in their entries. Three strips need two
        // tables of 12 bytes each, so at moves on by 24.
        if (strips > 1) {
            offsets_table = static_cast<uint32_t>(at);
            counts_table = static_cast<uint32_t>(at + 4 * strips);
            at += 8 * strips;
        }
        uint32_t x_at = static_cast<uint32_t>(at);
        uint32_t y_at = static_cast<uint32_t>(at + kRationalBytes);
        at += 2 * kRationalBytes;
        for (size_t i = 0; i < strips; ++i) {
            strip_at[i] = static_cast<uint32_t>(at);
            at += img.counts[i];
        }
        uint32_t n = static_cast<uint32_t>(strips);
        data_entries.push_back(
            EntryMake(kTagStripOffsets, kTiffLong, n, n == 1 ? strip_at[0] : offsets_table));
        data_entries.push_back(
            EntryMake(kTagStripByteCounts, kTiffLong, n, n == 1 ? img.counts[0] : counts_table));
        data_entries.push_back(EntryMake(kTagXResolution, kTiffRational, 1, x_at));
        data_entries.push_back(EntryMake(kTagYResolution, kTiffRational, 1, y_at));
        if (strips > 1) {
            for (uint32_t v : strip_at) {
                data.U32(v);
            }
            for (uint32_t v : img.counts) {
                data.U32(v);
            }
        }
        data.Bytes(img.x_res, kRationalBytes);
        data.Bytes(img.y_res, kRationalBytes);
    }
    data_entries.push_back(
        EntryMake(kTagPageHeader, kTiffByte, kPageHeaderBytes, static_cast<uint32_t>(at)));
    at += kPageHeaderBytes;
    for (int i = 1; i < kRecordTags; ++i) {
        if (parts[i] == nullptr) {
            continue;
        }
        uint32_t count = parts[i]->count;
        data_entries.push_back(EntryMake(kRecordTagList[i], kTiffByte, count,
                                         count == 0 ? 0 : static_cast<uint32_t>(at)));
        at += count;
    }
    // The casts above may already have cut offsets short, but nothing of this page has been
    // written yet, so the check still comes in time.
    if (at > 0xFFFFFFFFull) {
        PageRecordFileClose(&src);
        return kFileDiskFull;
    }
    entries.insert(entries.end(), data_entries.begin(), data_entries.end());
    // TIFF wants ascending tags, and DocPageIfdParse uses the first tag to judge whether the page
    // has an image.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
    ByteWriter ifd(ByteOrder::kLittle);
    ifd.U16(static_cast<uint16_t>(entries.size()));
    for (const IfdEntry& e : entries) {
        ifd.U16(e.tag);
        ifd.U16(e.type);
        ifd.U32(e.count);
        ifd.Bytes(e.value, 4);
    }
    // By now at is the end of this page's data and so the start of the next IFD; 0 ends the chain.
    // The links therefore rise from page to page, as PagesRead demands.
    ifd.U32(number == d.page_count ? 0 : static_cast<uint32_t>(at));

    st = FileBytesWrite(d.slot, ifd.bytes().data(), static_cast<uint32_t>(ifd.size()));
    if (st == kOk) {
        st = FileBytesWrite(d.slot, data.bytes().data(), static_cast<uint32_t>(data.size()));
    }
    for (size_t i = 0; st == kOk && i < strips; ++i) {
        st = FileRangeCopy(image->backing_file->slot, img.offsets[i], img.counts[i], d.slot,
                           kCopyPiece);
        if (st == kFileRangeBad) {
            st = kImageBadFile;
        }
    }
    if (st == kOk) {
        st = FileBytesWrite(d.slot, header.data(), kPageHeaderBytes);
    }
    for (int i = 1; st == kOk && i < kRecordTags; ++i) {
        if (parts[i] != nullptr && parts[i]->count != 0) {
            st = FileRangeCopy(src.slot, parts[i]->position, parts[i]->count, d.slot, kCopyPiece);
        }
    }
    // Reached with or without a write error, so the source is closed either way.
    PageRecordFileClose(&src);
    d.pos = static_cast<uint32_t>(at);
    return st;
}

// The result must be exactly as long as the first IFD position it states, 58 bytes plain or 58 + 8
// + 256 = 322 with preferences, because the first page is written right behind it.
std::vector<uint8_t> DocHeaderBuild(const ClientRecord* client, uint16_t pages,
                                    const ClientPreferences* prefs) {
    ByteWriter w(ByteOrder::kLittle);
    w.U8('I');
    w.U8('I');
    w.U16(kTiffMagic42);
    w.U32(prefs != nullptr ? kDocFirstIfdWithPref : kDocFirstIfdPlain);
    w.U16(kDocFormatVersion);
    w.U16(pages);
    size_t version_at = w.size();
    w.Bytes(kDocVersionText, std::strlen(kDocVersionText) + 1);
    if ((client->flags & kClientDefer) != 0) {
        w.Bytes(kDocDeferText, std::strlen(kDocDeferText) + 1);
    }
    // Pads the version block to 46 bytes: the text and its terminator take 34 and the defer word 6
    // more, which leaves 12 or 6 zeros.
    w.Fill(0, version_at + kDocVersionBytes - w.size());
    if (prefs != nullptr) {
        char name[kDocPrefNameBytes] = {};
        std::memcpy(name, kDocPrefName, std::strlen(kDocPrefName));
        w.Bytes(name, sizeof(name));
        w.U16(prefs->zero);
        w.Bytes(prefs->serif, kFontNameBytes);
        w.Bytes(prefs->sans_serif, kFontNameBytes);
        w.Bytes(prefs->monospaced, kFontNameBytes);
        w.U8(prefs->zero2);
        w.U8(prefs->illegible);
        w.Bytes(prefs->reserved, sizeof(prefs->reserved));
    }
    return w.bytes();
}

// A fresh file beside the target: "<folder>/~vqdocNNNNNN.tmp".
Status TempBesideCreate(const char* path, std::string& temp, FileSlot* slot) {
    static uint32_t counter = 0;
    std::string target(path);
    size_t slash = target.rfind('/');
    // Staying in the target's folder keeps the final rename within one file system.
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    Status st = kFileExistsAlready;
    // Only a name that is already taken leads to another try; success or a different error ends
    // the loop at once.
    for (int tries = 0; tries < kTempNameTries && st == kFileExistsAlready; ++tries) {
        char leaf[32];
        std::snprintf(leaf, sizeof(leaf), "~vqdoc%06u.tmp", counter++ % 1000000u);
        temp = folder + leaf;
        st = FileCreateExclusive(temp.c_str(), slot);
    }
    return st;
}

// Brings the records of pages held in memory (or never saved) to a file, so
// that every page has a source to copy from.
Status PagesSave(ClientRecord* client) {
    for (uint16_t n = 1; n <= ClientPageCount(client); ++n) {
        PageRecord* page = ClientPageGet(client, n);
        // Pages in these states still have the document as their source, so they need saving only
        // when their records are in memory.
        bool document_page =
            page->doc_page_state == kDocPagePending || page->doc_page_state == kDocPageReadAgain;
        if (page->image != nullptr && page->image->width != 0) {
            PageGeometryFromImage(page, page->image);
        }
        if (page->heap != 0 || (!document_page && page->swap_name[0] == '\0')) {
            Status st = PageSave(page);
            if (st != kOk) {
                return st;
            }
        }
    }
    return kOk;
}

void PagesProgress(uint16_t done, uint16_t total) {
    // The integer division gives whole percents, 33 for page 1 of 3. total cannot be 0, because
    // DocWrite turns away a client without pages.
    double percent = static_cast<double>(100 * done / total);
    ProgressEventPost(kProgressDocPages, nullptr, &percent);
}

}  // namespace

Status DocWrite(ClientRecord* client, uint16_t mode, const ClientPreferences* prefs) {
    if (mode != kDocModeVqf && mode != kDocModeVqx) {
        return kDocBadMode;
    }
    uint16_t pages = ClientPageCount(client);
    if (pages == 0) {
        return kDocNoPages;
    }
    ProgressEventPost(kProgressDocWriteStart, client, nullptr);
    Status st = PagesSave(client);
    if (st != kOk) {
        return st;
    }
    DocWriter d;
    d.mode = mode;
    d.page_count = pages;
    std::string temp;
    // The target may be the very document that the pages are still copied from, so it is left
    // alone until the rename.
    st = TempBesideCreate(client->document_path, temp, &d.slot);
    if (st != kOk) {
        return st;
    }
    std::vector<uint8_t> head = DocHeaderBuild(client, pages, prefs);
    st = FileBytesWrite(d.slot, head.data(), static_cast<uint32_t>(head.size()));
    d.pos = static_cast<uint32_t>(head.size());
    for (uint16_t n = 1; st == kOk && n <= pages; ++n) {
        st = PageWrite(d, ClientPageGet(client, n), n);
        PagesProgress(n, pages);
    }
    // The file is closed even after an error. The first error is the one reported, and a failing
    // close counts too, since a write may fail only at that point.
    Status closed = FileClose(d.slot);
    st = st != kOk ? st : closed;
    if (st == kOk && std::rename(temp.c_str(), client->document_path) != 0) {
        st = kFileIoError;
    }
    if (st != kOk) {
        std::remove(temp.c_str());
    }
    Status posted = ProgressEventPost(kProgressDocWriteEnd, client, nullptr);
    // The file is already in place here, so an error from the end event is reported without
    // undoing the write.
    return st != kOk ? st : posted;
}

}  // namespace qel
