/*
 * Loads a document into the client as a run of pages whose pixels and records stay in the file.
 * DocRead opens it, HeaderRead checks the fixed front part and yields the first IFD, and PagesRead
 * walks the IFD chain, making one page per link through PageRead and PageImageMake.
 * client->document has to be set before the walk, because the images are tied to it; it is simply
 * overwritten, so an earlier document must be dealt with before the call. Failures after opening
 * are unwound in one place, at the end of DocRead.
 */
#include "api/document_read.h"

#include <cstring>
#include <vector>

#include "api/doc_status.h"
#include "api/document_format.h"
#include "api/document_ifd.h"
#include "api/file_range.h"
#include "api/page_list.h"
#include "api/page_records_decode.h"
#include "foundation/byte_io.h"
#include "foundation/image.h"
#include "foundation/image_file.h"
#include "foundation/progress.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

// Takes the place of the page count when the header says 0; ten pages then move the progress by
// one percent.
constexpr uint16_t kProgressUnknownPages = 1000;

bool SameIgnoringCase(const char* a, const char* b) {
    return StringCompareNoCase(a, b) == 0;
}

void PrefsTake(const std::vector<uint8_t>& bytes, ClientPreferences* prefs) {
    ByteReader r(bytes, ByteOrder::kLittle);
    prefs->zero = r.U16();
    r.Bytes(prefs->serif, kFontNameBytes);
    r.Bytes(prefs->sans_serif, kFontNameBytes);
    r.Bytes(prefs->monospaced, kFontNameBytes);
    prefs->zero2 = r.U8();
    prefs->illegible = r.U8();
    r.Bytes(prefs->reserved, sizeof(prefs->reserved));
    // Names from a file end inside their fields.
    prefs->serif[kFontNameBytes - 1] = '\0';
    prefs->sans_serif[kFontNameBytes - 1] = '\0';
    prefs->monospaced[kFontNameBytes - 1] = '\0';
}

// Header, version block and preference block; the first IFD and page count.
Status HeaderRead(ClientRecord* client, FileSlot slot, ClientPreferences* prefs, bool* found,
                  bool* big_endian, uint32_t* first_ifd, uint16_t* pages) {
    std::vector<uint8_t> bytes;
    // These 58 bytes cover the TIFF header and the version block; a file too short for them cannot
    // be a document.
    Status st = FileRangeReadShared(slot, 0, kDocPrefNamePos, bytes);
    if (st != kOk) {
        return kDocNotDocument;
    }
    *big_endian = bytes[0] == 'M' && bytes[1] == 'M';
    bool intel = bytes[0] == 'I' && bytes[1] == 'I';
    ByteReader r(bytes, *big_endian ? ByteOrder::kBig : ByteOrder::kLittle);
    r.Skip(2);
    uint16_t magic = r.U16();
    *first_ifd = r.U32();
    // The format version at bytes 8-9 is read only to get to the page count behind it.
    r.U16();
    *pages = r.U16();
    if ((!intel && !*big_endian) || magic != kTiffMagic42 || *first_ifd == 0) {
        return kDocNotTiff;
    }
    char version[kDocVersionBytes];
    std::memcpy(version, bytes.data() + kDocVersionPos, kDocVersionBytes);
    // The file need not end its text, and the compare and strlen below rely on a terminator inside
    // the array.
    version[kDocVersionBytes - 1] = '\0';
    if (!SameIgnoringCase(version, kDocVersionText)) {
        return kDocNotDocument;
    }
    size_t text = std::strlen(version);
    // The optional word follows the terminator of the version text: a text of 33 characters puts
    // it at index 34. The bound keeps the pointer inside the block if the text fills it.
    bool defer = text + 1 < kDocVersionBytes && SameIgnoringCase(version + text + 1, kDocDeferText);
    client->flags =
        static_cast<uint16_t>(defer ? client->flags | kClientDefer : client->flags & ~kClientDefer);
    if (prefs == nullptr) {
        return kOk;
    }
    st = FileRangeReadShared(slot, kDocPrefNamePos, kDocPrefNameBytes + kDocPrefBytes, bytes);
    if (st != kOk) {
        return kOk;  // a short file holds no preference block
    }
    char name[kDocPrefNameBytes + 1] = {};
    std::memcpy(name, bytes.data(), kDocPrefNameBytes);
    if (SameIgnoringCase(name, kDocPrefName)) {
        PrefsTake(std::vector<uint8_t>(bytes.begin() + kDocPrefNameBytes, bytes.end()), prefs);
        *found = true;
    }
    return kOk;
}

Status PageImageMake(ClientRecord* client, PageRecord* page, const DocIfd& ifd, uint32_t at) {
    if (!ifd.has_image) {
        return ImageCreate(0, 0, 0, 0, &page->image);
    }
    if (ifd.width == 0 || ifd.height == 0) {
        return kDocRecordsBad;
    }
    // ImageCreate keeps the engine's size limits for document pages too.
    Status st = ImageCreate(ifd.width, ifd.height, ifd.x_dpi, ifd.y_dpi, &page->image);
    if (st != kOk) {
        return st == kQelBadWidth || st == kQelBadHeight ? kDocRecordsBad : st;
    }
    ImageRecord* image = page->image;
    // No pixels are read here: the image record only names the open document and the IFD to fetch
    // them from.
    image->state_flags = kImageFileBacked;
    image->backing_file = client->document;
    image->backing_flags = kBackingOpenFile;
    image->ifd_offset = at;
    return kOk;
}

Status PageRead(ClientRecord* client, PageRecord* page, uint32_t at, bool big_endian,
                uint32_t* next) {
    DocIfd ifd;
    FileSlot slot = client->document->slot;
    Status st = DocPageIfdParse(slot, at, big_endian, &ifd);
    if (st != kOk) {
        return st;
    }
    *next = ifd.next;
    st = PageImageMake(client, page, ifd, at);
    if (st != kOk) {
        return st;
    }
    if (ifd.has_image) {
        PageGeometrySet(page, static_cast<int16_t>(ifd.width), static_cast<int16_t>(ifd.height),
                        ifd.unit, static_cast<int16_t>(ifd.x_dpi), static_cast<int16_t>(ifd.y_dpi));
    }
    const RecordEntry* header = DocIfdRecord(ifd, kTagPageHeader);
    if (header != nullptr) {
        std::vector<uint8_t> bytes;
        // A shorter header is taken as it is and a longer one is cut to the size known here.
        uint32_t count = header->count < kPageHeaderBytes ? header->count : kPageHeaderBytes;
        st = FileRangeReadShared(slot, header->position, count, bytes);
        if (st != kOk) {
            return st == kFileEnd ? kDocRecordsBad : st;
        }
        PageHeaderApply(page, bytes, true);
    }
    // The page's other records stay unread; the IFD position is kept so that they can be found
    // again.
    page->doc_page_state = kDocPagePending;
    page->doc_word = at;
    return kOk;
}

void PagesRemove(ClientRecord* client, uint16_t keep) {
    // Taking pages from the end leaves the client's earlier pages and their numbers as they were.
    while (ClientPageCount(client) > keep) {
        PageRecord* page = ClientPageGet(client, ClientPageCount(client));
        ClientPageRemove(client, page);
        PageDestroy(page);
    }
}

Status PagesRead(ClientRecord* client, uint32_t first_ifd, uint16_t pages, bool big_endian) {
    uint16_t total = pages == 0 ? kProgressUnknownPages : pages;
    uint16_t read = 0;
    uint32_t last_percent = 0;
    ProgressEventPost(kProgressDocReadStart, client, nullptr);
    // IFDs of a document lie one after the other, so the chain must move
    // forward; this also ends any loop in a damaged chain.
    for (uint32_t at = first_ifd, previous = 0; at != 0;) {
        if (at <= previous) {
            return kDocRecordsBad;
        }
        PageRecord* page = nullptr;
        Status st = PageCreate(0, client->heap, &page);
        if (st != kOk) {
            return st;
        }
        uint32_t next = 0;
        st = PageRead(client, page, at, big_endian, &next);
        if (st == kOk) {
            st = ClientPageAdd(client, page, 0);
        }
        // Until ClientPageAdd succeeds the page belongs to this loop; pages added earlier are left
        // to the cleanup in DocRead.
        if (st != kOk) {
            PageDestroy(page);
            return st;
        }
        previous = at;
        at = next;
        ++read;
        // Progress is posted only when the whole percent changes: with 300 pages the first two
        // give 0 and post nothing, and the third posts 1.
        uint32_t percent = 100u * read / total;
        if (percent != last_percent) {
            double value = percent;
            ProgressEventPost(kProgressDocPages, client, &value);
            last_percent = percent;
        }
    }
    // The status of the end event is the result, so an error from it makes DocRead undo the whole
    // read.
    return ProgressEventPost(kProgressDocReadEnd, client, nullptr);
}

// Damage found at any depth reaches the caller as the one code 0x6811, while other codes pass
// through unchanged.
Status NotDocumentOf(Status st) {
    return st == kImageBadFile || st == kDocNotTiff || st == kDocRecordsBad ? kDocNotDocument : st;
}

}  // namespace

Status DocRead(ClientRecord* client, const char* path, ClientPreferences* prefs, bool* found) {
    if (found != nullptr) {
        *found = false;
    }
    ImageFile* file = nullptr;
    Status st = ImageFileOpen(path, &file, 0);
    if (st != kOk) {
        return NotDocumentOf(st);
    }
    client->document = file;
    bool big_endian = false;
    uint32_t first_ifd = 0;
    uint16_t pages = 0;
    bool prefs_found = false;
    ClientPreferences read_prefs = {};
    uint16_t before = ClientPageCount(client);
    st = HeaderRead(client, file->slot, prefs != nullptr ? &read_prefs : nullptr, &prefs_found,
                    &big_endian, &first_ifd, &pages);
    if (st == kOk) {
        st = PagesRead(client, first_ifd, pages, big_endian);
    }
    if (st != kOk) {
        // The pages' images refer to the file, so the pages go before it is closed, and the
        // client's pointer is cleared so that it does not lead to a closed file.
        PagesRemove(client, before);
        client->document = nullptr;
        ImageFileClose(file);
        return NotDocumentOf(st);
    }
    // The caller's preferences are filled only after the pages are in, so a failed read leaves
    // them untouched.
    if (prefs_found) {
        *prefs = read_prefs;
        if (found != nullptr) {
            *found = true;
        }
    }
    StringCopy(client->last_read_path, path);
    return kOk;
}

}  // namespace qel
