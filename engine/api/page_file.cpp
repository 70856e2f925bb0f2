// The swap file of a page: "II*\0", the directory position 8, a directory of
// five BYTE entries (page header, all-region data, text-region data and two
// tags a swap file never holds), then the records themselves. A page of an
// open document reads the same records from its IFD's private tags.
#include "api/page_file.h"

#include "api/client_record.h"
#include "api/doc_status.h"
#include "api/document_ifd.h"
#include "api/file_range.h"
#include "api/page_record.h"
#include "api/page_record_source.h"
#include "api/page_records_decode.h"
#include "api/page_records_encode.h"
#include "api/page_store_status.h"
#include "foundation/byte_io.h"
#include "foundation/image_file.h"
#include "foundation/tiff_reader.h"

namespace qel {
namespace {

// Saves a page's encoded records to its swap file and loads them back from that file or from the
// open document. Writing runs from PageRecordsEncode to SwapFileWrite, which puts a directory in
// front of the three parts. Reading fills a PageRecordFile, whose entries look the same for both
// sources, copies the parts into memory, closes the file and then decodes. Each successful
// PageRecordFileOpen needs a PageRecordFileClose, which knows from the owned mark whether the slot
// is its to close.
constexpr uint8_t kSwapMagic[4] = {'I', 'I', '*', 0};

std::vector<uint8_t> SwapPrefixBuild(const PageRecordBytes& parts) {
    ByteWriter w(ByteOrder::kLittle);
    w.Bytes(kSwapMagic, sizeof(kSwapMagic));
    w.U32(kSwapDirectoryPos);
    w.U16(kRecordTags);
    // The prefix takes 8 + 66 = 74 bytes and the page header 207, so the all-region data starts at
    // 281; if it has 100 bytes, the text-region data starts at 381. SwapFileWrite must write the
    // parts in this order and without gaps.
    uint32_t all_at = kSwapHeaderPos + kPageHeaderBytes;
    uint32_t text_at = all_at + static_cast<uint32_t>(parts.all_regions.size());
    const RecordEntry entries[kRecordTags] = {
        {kTagPageHeader, kPageHeaderBytes, kSwapHeaderPos},
        {kTagAllRegions, static_cast<uint32_t>(parts.all_regions.size()),
         parts.all_regions.empty() ? 0 : all_at},
        {kTagTextRegions, static_cast<uint32_t>(parts.text_regions.size()),
         parts.text_regions.empty() ? 0 : text_at},
        {kTagCopied1, 0, 0},
        {kTagCopied2, 0, 0},
    };
    for (const RecordEntry& e : entries) {
        w.U16(e.tag);
        w.U16(kTiffByte);
        w.U32(e.count);
        w.U32(e.position);
    }
    w.U32(0);
    return w.bytes();
}

Status SwapFileWrite(const char* path, const PageRecordBytes& parts) {
    // An earlier save has the same name and would stand in the way of the exclusive create. The
    // result is ignored, since there may be no such file yet.
    FileDelete(0, path);
    FileSlot slot = 0;
    Status st = FileCreateExclusive(path, &slot);
    if (st != kOk) {
        return st;
    }
    const std::vector<uint8_t> prefix = SwapPrefixBuild(parts);
    for (const std::vector<uint8_t>* bytes :
         {&prefix, &parts.header, &parts.all_regions, &parts.text_regions}) {
        if (st == kOk) {
            st = FileBytesWrite(slot, bytes->data(), static_cast<uint32_t>(bytes->size()));
        }
    }
    uint64_t expected =
        prefix.size() + parts.header.size() + parts.all_regions.size() + parts.text_regions.size();
    uint32_t size = 0;
    if (st == kOk) {
        st = FileSeek(slot, 0, kFileSeekEnd);
    }
    if (st == kOk) {
        st = FileSizeGet(slot, &size);
    }
    Status closed = FileClose(slot);
    st = st != kOk ? st : closed;
    // A file shorter than the sum of its parts counts as a full disk even when each write answered
    // kOk.
    if (st == kOk && size < expected) {
        st = kFileDiskFull;
    }
    return st;
}

// The five directory entries of a swap file.
Status SwapDirectoryRead(FileSlot slot, uint32_t size, RecordEntry entries[kRecordTags]) {
    std::vector<uint8_t> bytes;
    Status st = FileRangeRead(slot, size, 0, 8, bytes);
    if (st != kOk) {
        return st;
    }
    ByteReader h(bytes, ByteOrder::kLittle);
    uint8_t magic[4];
    h.Bytes(magic, 4);
    uint32_t directory = h.U32();
    if (magic[0] != 'I' || magic[1] != 'I' || magic[2] != '*' || magic[3] != 0) {
        return kDocRecordsBad;
    }
    st = FileRangeRead(slot, size, directory, kSwapDirectoryBytes, bytes);
    if (st != kOk) {
        return st;
    }
    ByteReader r(bytes, ByteOrder::kLittle);
    uint16_t count = r.U16();
    for (int i = 0; i < kRecordTags; ++i) {
        entries[i] = {};
        // Entries that a short directory lacks stay zeroed, which PageRecordEntry treats as
        // absent; those past the fifth are not read.
        if (i >= count) {
            continue;
        }
        entries[i].tag = r.U16();
        r.U16();
        entries[i].count = r.U32();
        entries[i].position = r.U32();
    }
    return kOk;
}

bool IsDocumentPage(const PageRecord* page) {
    return page->doc_page_state == kDocPagePending || page->doc_page_state == kDocPageReadAgain;
}

// Reads the three parts that the entries name.
Status PartsRead(const PageRecordFile& file, PageRecordSource* src) {
    const RecordEntry& first = file.entries[0];
    // Without a page header src stays empty, and DocPageRecordsRead takes that as success with
    // nothing to decode.
    if (first.tag != kTagPageHeader || first.count == 0) {
        return kOk;
    }
    // A longer header is cut to 207 bytes; a shorter one is read as it is, so the decoder can get
    // fewer.
    uint32_t header_bytes = first.count < kPageHeaderBytes ? first.count : kPageHeaderBytes;
    src->header.position = first.position;
    Status st = FileRangeReadShared(file.slot, first.position, header_bytes, src->header.bytes);
    RecordPart* parts[2] = {&src->all_regions, &src->text_regions};
    const uint16_t tags[2] = {kTagAllRegions, kTagTextRegions};
    for (int i = 0; st == kOk && i < 2; ++i) {
        const RecordEntry* e = PageRecordEntry(file, tags[i]);
        if (e != nullptr) {
            parts[i]->position = e->position;
            st = FileRangeReadShared(file.slot, e->position, e->count, parts[i]->bytes);
        }
    }
    return st == kFileEnd ? kFileRangeBad : st;
}

}  // namespace

Status DocPageRecordsWrite(PageRecord* page) {
    char path[kFilePathMax + 1];
    uint16_t mode = 0;
    PageSwapPathGet(page, &mode, path);
    if (path[0] == '\0') {
        return kPageNoSwapName;
    }
    PageRecordBytes parts;
    Status st = PageRecordsEncode(page, &parts);
    if (st == kOk) {
        st = SwapFileWrite(path, parts);
    }
    if (st != kOk) {
        // This also runs when encoding failed, so a swap file from an earlier save is removed as
        // well.
        FileDelete(0, path);
        return st;
    }
    page->doc_page_state = 0;  // the records now come from the swap file
    return kOk;
}

Status DocPageRecordsRead(PageRecord* page) {
    PageRecordFile file;
    Status st = PageRecordFileOpen(page, &file);
    if (st != kOk || file.slot == 0) {
        return st;
    }
    PageRecordSource src;
    st = PartsRead(file, &src);
    // The parts are in memory by now, so the file is closed before decoding, and also when
    // PartsRead failed.
    PageRecordFileClose(&file);
    if (st != kOk || src.header.bytes.empty()) {
        return st;
    }
    return PageRecordsDecode(page, src);
}

Status PageRecordFileOpen(const PageRecord* page, PageRecordFile* out) {
    *out = PageRecordFile{};
    // A swap file takes precedence over the document, because it holds the page as last saved.
    if (page->swap_name[0] != '\0') {
        char path[kFilePathMax + 1];
        uint16_t mode = 0;
        PageSwapPathGet(page, &mode, path);
        Status st = FileOpen(0, path, kFileModeRead, &out->slot);
        if (st != kOk) {
            return st;
        }
        // Set before the next step that can fail, because PageRecordFileClose closes the slot only
        // when owned is true.
        out->owned = true;
        uint32_t size = 0;
        st = FileSizeGet(out->slot, &size);
        if (st == kOk) {
            st = SwapDirectoryRead(out->slot, size, out->entries);
        }
        if (st != kOk) {
            PageRecordFileClose(out);
        }
        return st;
    }
    if (!IsDocumentPage(page)) {
        return kOk;
    }
    if (page->client == nullptr) {
        return kPageNoDocument;
    }
    ImageFile* document = page->client->document;
    if (document == nullptr) {
        return kFileIoError;
    }
    DocIfd ifd;
    Status st = DocPageIfdParse(document->slot, page->doc_word, document->swap != 0, &ifd);
    if (st != kOk) {
        return st;
    }
    // The slot stays the document's: owned is not set, so PageRecordFileClose leaves it open.
    out->slot = document->slot;
    for (int i = 0; i < kRecordTags; ++i) {
        out->entries[i] = ifd.records[i];
        // PartsRead tests the first tag and PageRecordEntry searches by tag, so each entry gets
        // its tag from the list.
        out->entries[i].tag = kRecordTagList[i];
    }
    return kOk;
}

void PageRecordFileClose(PageRecordFile* file) {
    if (file->owned && file->slot != 0) {
        FileClose(file->slot);
    }
    *file = PageRecordFile{};
}

const RecordEntry* PageRecordEntry(const PageRecordFile& file, uint16_t tag) {
    for (const RecordEntry& e : file.entries) {
        // A count of 0 is skipped, so null means absent or empty. The pointer leads into file and
        // is valid no longer than file is.
        if (e.tag == tag && e.count != 0) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace qel
