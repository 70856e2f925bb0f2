/*
 * Moves per-page thumbnail and mark records between a TIFF file and a flat side file of headers
 * with their data. For a copy out, the directory chain is read and checked, the blocks found are
 * gathered in a SideBlockList, and they are written to a temporary file that is renamed into
 * place. For a merge, the side file is parsed into the same kind of list, and blocks and rebuilt
 * directories are appended to the TIFF before anything points to them. Both ways rely on
 * ReadTiffDirectories, which also notes where each directory's pointer is stored.
 */
#include "side_records.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <unordered_set>

#include <unistd.h>

namespace markora {
namespace {

// A directory entry is tag (2 bytes), type (2), count (4) and value or offset (4).
constexpr size_t kEntrySize = 12;
// The TIFF type BYTE: the entry's count is then the length in bytes.
constexpr uint16_t kTypeByte = 1;
// Page numbers are kept in 16 bits, so the chain may not grow longer than they can count.
constexpr uint32_t kMaxDirectories = 65535;

// A non-empty path means that there is a file to remove. The destructor therefore cleans up after
// every early return, and Commit clears the path once the rename has worked.
struct TempFile {
    std::string path;
    RawFile file;
    ~TempFile() {
        if (!path.empty()) {
            file.Close();
            ::unlink(path.c_str());
        }
    }
    // A new private file beside target, created exclusively.
    bool Create(const std::string& target) {
        // A name that cannot be created, perhaps left over from another run, leads to the next
        // number; after 100 attempts the caller gets false.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, ".~%d-%d.tmp", static_cast<int>(::getpid()),
                          attempt);
            const std::string candidate = target + suffix;
            if (file.Open(candidate, RawFile::Mode::kCreateExclusive)) {
                path = candidate;
                return true;
            }
        }
        return false;
    }
    // Flushes and renames over target; afterwards nothing is left to remove.
    bool Commit(const std::string& target) {
        // The data is flushed and the close checked before the rename, so that target is not
        // replaced by a file whose contents failed to reach the disk.
        if (!file.Sync() || !file.CloseChecked()) {
            return false;
        }
        if (::rename(path.c_str(), target.c_str()) != 0) {
            return false;
        }
        path.clear();
        return true;
    }
};

// A block whose bytes hold a side record of the expected kind and exactly
// the tag's length.
bool BlockHoldsRecord(const RawFile& file, uint64_t file_length, int kind, uint32_t count,
                      uint32_t offset) {
    // The sum is formed in 64 bits, because offset and count can each be close to 2^32.
    if (count < kSideHeaderSize || offset == 0 ||
        static_cast<uint64_t>(offset) + count > file_length) {
        return false;
    }
    uint8_t bytes[kSideHeaderSize];
    if (!file.ReadAt(offset, bytes, sizeof bytes)) {
        return false;
    }
    const SideRecordHeader header = DecodeSideHeader(bytes);
    // The header's length leaves out the header itself while the tag's count includes it: with an
    // 8-byte header, a length of 100 needs a count of 108.
    return header.kind == kind && header.length >= 0 &&
           static_cast<uint64_t>(header.length) + kSideHeaderSize == count;
}

// A TIFF field in the file's byte order.
uint16_t FileU16(const uint8_t* p, bool big_endian) {
    return big_endian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : GetU16(p);
}
uint32_t FileU32(const uint8_t* p, bool big_endian) {
    return big_endian ? (static_cast<uint32_t>(FileU16(p, true)) << 16) | FileU16(p + 2, true)
                      : GetU32(p);
}

void PutEntry(uint8_t* p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutU16(p, tag);
    PutU16(p + 2, type);
    PutU32(p + 4, count);
    PutU32(p + 8, value);
}

}  // namespace

// Kind is at byte 0, page at 2, and the length of the data after the header at 4. The fields are
// signed, so callers test for negative values before they use them as sizes.
SideRecordHeader DecodeSideHeader(const uint8_t* bytes) {
    SideRecordHeader h;
    h.kind = static_cast<int16_t>(GetU16(bytes));
    h.page = static_cast<int16_t>(GetU16(bytes + 2));
    h.length = static_cast<int32_t>(GetU32(bytes + 4));
    return h;
}

void EncodeSideHeader(const SideRecordHeader& header, uint8_t* bytes) {
    PutU16(bytes, static_cast<uint16_t>(header.kind));
    PutU16(bytes + 2, static_cast<uint16_t>(header.page));
    PutU32(bytes + 4, static_cast<uint32_t>(header.length));
}

// There is one entry per page, in the order in which pages are first set. Setting the same kind
// again replaces the block, so the last call for a page wins.
int SideBlockList::Set(uint16_t page, int kind, SideBlock block) {
    if (kind != kThumbRecord && kind != kMarksRecord) {
        return kSideBadKind;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [page](const SideBlockEntry& e) { return e.page == page; });
    try {
        if (it == entries_.end()) {
            entries_.push_back(SideBlockEntry{page, {}, {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            it = entries_.end() - 1;
        }
    } catch (const std::bad_alloc&) {
        return kSideNoMemory;
    }
    (kind == kThumbRecord ? it->thumb : it->marks) = block;
    return kSideOk;
}

const SideBlockEntry* SideBlockList::Find(uint16_t page) const {
    for (const SideBlockEntry& e : entries_) {
        if (e.page == page) {
            return &e;
        }
    }
    return nullptr;
}

// A null big_endian means that the caller handles little-endian files alone: "MM" is then refused
// here like any damaged header. MergeSideFile relies on this, as it writes its fields in one byte
// order.
int TiffHeaderRead(const RawFile& tiff, uint32_t* first_ifd, uint64_t* file_length,
                   bool* big_endian) {
    uint8_t header[8];
    if (!tiff.ReadAt(0, header, sizeof header)) {
        return kSideFileError;
    }
    const bool intel = header[0] == 'I' && header[1] == 'I';
    const bool motorola = big_endian != nullptr && header[0] == 'M' && header[1] == 'M';
    // 42 is the TIFF signature, read in the byte order that the first two bytes announce.
    if ((!intel && !motorola) || FileU16(header + 2, motorola) != 42) {
        return kSideFileError;
    }
    if (big_endian != nullptr) {
        *big_endian = motorola;
    }
    *first_ifd = FileU32(header + 4, motorola);
    *file_length = tiff.Size();
    return *first_ifd == 0 ? kSideFileError : kSideOk;
}

int ReadTiffDirectories(const RawFile& tiff, uint32_t first_ifd, std::vector<TiffDirectory>* out,
                        bool big_endian) {
    out->clear();
    const uint64_t length = tiff.Size();
    std::unordered_set<uint32_t> seen;
    uint32_t offset = first_ifd;
    // The first directory is pointed to from byte 4 of the file header; later ones from the next
    // field of the directory before them.
    uint32_t link = 4;
    while (offset != 0) {
        // An offset met before means that the chain loops; without this check the walk would go
        // round until the page limit.
        if (out->size() >= kMaxDirectories || !seen.insert(offset).second) {
            return kSideFileError;
        }
        uint8_t count_bytes[2];
        if (static_cast<uint64_t>(offset) + 2 > length || !tiff.ReadAt(offset, count_bytes, 2)) {
            return kSideFileError;
        }
        const uint16_t count = FileU16(count_bytes, big_endian);
        // The next field follows the count and the entries: a directory at 8 with 10 entries has
        // it at 8 + 2 + 120 = 130, and its 4 bytes must still lie in the file.
        const uint64_t next_field = static_cast<uint64_t>(offset) + 2 + count * kEntrySize;
        if (next_field + 4 > length) {
            return kSideFileError;
        }
        TiffDirectory dir;
        dir.offset = offset;
        dir.link_position = link;
        try {
            dir.entries.resize(count * kEntrySize);
        } catch (const std::bad_alloc&) {
            return kSideNoMemory;
        }
        uint8_t next_bytes[4];
        if ((count > 0 && !tiff.ReadAt(offset + 2, dir.entries.data(), dir.entries.size())) ||
            !tiff.ReadAt(next_field, next_bytes, 4)) {
            return kSideFileError;
        }
        dir.next = FileU32(next_bytes, big_endian);
        // The directory read next remembers this position, so MergeSideFile can redirect the
        // pointer without searching for it.
        link = static_cast<uint32_t>(next_field);
        offset = dir.next;
        out->push_back(std::move(dir));
    }
    // Directories that overlap each other or the header are damage: a write
    // to one would change another.
    std::vector<std::pair<uint64_t, uint64_t>> spans = {{0, 8}};
    // Each span runs from the count to the end of the next field, and the first one covers the
    // 8-byte file header.
    for (const TiffDirectory& d : *out) {
        spans.emplace_back(d.offset, static_cast<uint64_t>(d.offset) + 2 + d.entries.size() + 4);
    }
    // Sorted by start, an overlap anywhere shows up between two neighbours; spans that merely
    // touch are accepted.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            return kSideFileError;
        }
    }
    return kSideOk;
}

int FindSideTags(const RawFile& tiff, uint32_t first_ifd, SideBlockList* list) {
    std::vector<TiffDirectory> dirs;
    if (const int rc = ReadTiffDirectories(tiff, first_ifd, &dirs); rc != kSideOk) {
        return rc;
    }
    const uint64_t length = tiff.Size();
    for (size_t page = 0; page < dirs.size(); ++page) {
        const TiffDirectory& dir = dirs[page];
        // Going backwards lets the first usable entry win when a tag occurs twice, because Set
        // replaces what a later entry stored.
        for (int i = dir.count() - 1; i >= 0; --i) {
            const uint8_t* e = dir.entries.data() + static_cast<size_t>(i) * kEntrySize;
            const uint16_t tag = GetU16(e);
            if ((tag != kThumbnailDataTag && tag != kMarkDataTag) || GetU16(e + 2) != kTypeByte) {
                continue;
            }
            const int kind = tag == kThumbnailDataTag ? kThumbRecord : kMarksRecord;
            const uint32_t count = GetU32(e + 4);
            const uint32_t value = GetU32(e + 8);
            // A tag whose block does not hold a matching record is passed over. The page then
            // counts as having no such block, and the rest of the file can still be used.
            if (!BlockHoldsRecord(tiff, length, kind, count, value)) {
                continue;
            }
            if (const int rc = list->Set(static_cast<uint16_t>(page), kind, SideBlock{count, value});
                rc != kSideOk) {
                return rc;
            }
        }
    }
    return kSideOk;
}

// Leaves side_path untouched unless the new file is complete. kSideNoBlocks is returned before any
// file is created.
int CopyTiffSideData(const std::string& tiff_path, const std::string& side_path) {
    RawFile tiff;
    if (!tiff.Open(tiff_path, RawFile::Mode::kRead)) {
        return kSideFileError;
    }
    uint32_t first = 0;
    uint64_t length = 0;
    bool big_endian = false;
    if (const int rc = TiffHeaderRead(tiff, &first, &length, &big_endian); rc != kSideOk) {
        return rc;
    }
    if (big_endian) {
        // The suite writes its tags into little-endian files only, so a
        // big-endian one has no blocks: its chain is checked as any other
        // and the caller makes the thumbnails.
        std::vector<TiffDirectory> dirs;
        const int rc = ReadTiffDirectories(tiff, first, &dirs, true);
        return rc == kSideOk ? kSideNoBlocks : rc;
    }
    SideBlockList list;
    if (const int rc = FindSideTags(tiff, first, &list); rc != kSideOk) {
        return rc;
    }
    if (list.empty()) {
        return kSideNoBlocks;
    }
    TempFile out;
    if (!out.Create(side_path)) {
        return kSideFileError;
    }
    // All thumbnails are written before the first marks record. FindSideRecord depends on this
    // order to stop early.
    for (int kind : {kThumbRecord, kMarksRecord}) {
        for (const SideBlockEntry& e : list.entries()) {
            const SideBlock& b = kind == kThumbRecord ? e.thumb : e.marks;
            if (b.length == 0) {
                continue;
            }
            // The record belongs to the directory it hangs from, whatever
            // page its header names.
            uint8_t header[kSideHeaderSize];
            if (!tiff.ReadAt(b.offset, header, sizeof header)) {
                return kSideFileError;
            }
            SideRecordHeader h = DecodeSideHeader(header);
            h.page = static_cast<int16_t>(e.page);
            EncodeSideHeader(h, header);
            // The corrected header is written first and the data copied from behind the old one,
            // which is why the offset moves up and the length shrinks by the header size.
            if (!out.file.Append(header, sizeof header) ||
                !CopyFileRange(tiff, out.file, b.offset + kSideHeaderSize,
                               b.length - kSideHeaderSize)) {
                return kSideFileError;
            }
        }
    }
    return out.Commit(side_path) ? kSideOk : kSideFileError;
}

// Lists where the records lie without loading their data. If a page has two records of one kind,
// the later one remains in the list. A file of length 0 gives an empty list and counts as success.
int ReadSideFile(const RawFile& side, SideBlockList* list) {
    const uint64_t size = side.Size();
    uint64_t pos = 0;
    while (pos < size) {
        uint8_t bytes[kSideHeaderSize];
        // The remainder is compared first, so that the subtraction of the header size below cannot
        // wrap.
        if (size - pos < kSideHeaderSize || !side.ReadAt(pos, bytes, sizeof bytes)) {
            return kSideFileError;
        }
        const SideRecordHeader h = DecodeSideHeader(bytes);
        if (h.length < 0 || h.page < 0 ||
            static_cast<uint64_t>(h.length) > size - pos - kSideHeaderSize ||
            pos > UINT32_MAX) {
            return kSideFileError;
        }
        // The block length includes the header, in the same form as the TIFF tag's count. It is at
        // least the header size, so the loop advances even over a record without data.
        const uint64_t whole = static_cast<uint64_t>(h.length) + kSideHeaderSize;
        if (const int rc = list->Set(static_cast<uint16_t>(h.page), h.kind,
                                     SideBlock{static_cast<uint32_t>(whole),
                                               static_cast<uint32_t>(pos)});
            rc != kSideOk) {
            return rc;
        }
        pos += whole;
    }
    return kSideOk;
}

// Works in three stages: append the blocks, append rebuilt directories, then switch the pointers.
// An error before the last stage leaves the old chain in force, with unused bytes at the end of
// the file. The side file is parsed in full before the TIFF is opened for writing.
int MergeSideFile(const std::string& tiff_path, const std::string& side_path) {
    RawFile side;
    if (!side.Open(side_path, RawFile::Mode::kRead)) {
        return kSideFileError;
    }
    SideBlockList list;
    if (const int rc = ReadSideFile(side, &list); rc != kSideOk) {
        return rc;
    }
    RawFile tiff;
    if (!tiff.Open(tiff_path, RawFile::Mode::kReadWrite)) {
        return kSideFileError;
    }
    uint32_t first = 0;
    // From here on this is the running end of the file. It has to keep step with what is appended,
    // because offsets are taken from it before the bytes are written.
    uint64_t end = 0;
    if (const int rc = TiffHeaderRead(tiff, &first, &end); rc != kSideOk) {
        return rc;
    }
    std::vector<TiffDirectory> dirs;
    if (const int rc = ReadTiffDirectories(tiff, first, &dirs); rc != kSideOk) {
        return rc;
    }

    struct Plan {
        int thumb_entry = -1;  // index of the existing entries, -1 none
        int marks_entry = -1;
        bool has_blocks = false;
        SideBlock thumb;  // where the blocks land in the TIFF
        SideBlock marks;
        bool copy = false;  // the directory is rewritten at the end of the file
        uint32_t location = 0;
        std::vector<uint8_t> new_entries;
    };
    std::vector<Plan> plans(dirs.size());

    // 1. Append every block. Nothing links to them yet.
    auto append_block = [&](const SideBlock& from, SideBlock* to) -> bool {
        if (from.length == 0) {
            return true;
        }
        // TIFF offsets have 32 bits, so a block that would end beyond them is refused before it is
        // copied.
        if (end + from.length > UINT32_MAX) {
            return false;
        }
        to->offset = static_cast<uint32_t>(end);
        to->length = from.length;
        if (!CopyFileRange(side, tiff, from.offset, from.length)) {
            return false;
        }
        end += from.length;
        return true;
    };
    for (size_t page = 0; page < dirs.size(); ++page) {
        Plan& p = plans[page];
        const TiffDirectory& dir = dirs[page];
        for (int i = 0; i < dir.count(); ++i) {
            const uint16_t tag = GetU16(dir.entries.data() + static_cast<size_t>(i) * kEntrySize);
            if (tag == kThumbnailDataTag) {
                p.thumb_entry = i;
            } else if (tag == kMarkDataTag) {
                p.marks_entry = i;
            }
        }
        // The lookup goes by the TIFF's pages, so records for pages that the file does not have
        // are left out.
        const SideBlockEntry* blocks = list.Find(static_cast<uint16_t>(page));
        p.has_blocks = blocks != nullptr;
        if (blocks && (!append_block(blocks->thumb, &p.thumb) ||
                       !append_block(blocks->marks, &p.marks))) {
            return kSideFileError;
        }
        // A tag with a count of 0 stores nothing and troubles TIFF readers, so
        // a page carries exactly the entries of the blocks it has; when its
        // directory holds another set, it is rewritten at the end.
        const bool want_thumb = p.thumb.length != 0;
        const bool want_marks = p.marks.length != 0;
        // A page with a new thumbnail and neither entry is copied, and so is one with old entries
        // but no blocks, which loses them that way. If the entries present match the blocks, they
        // are just overwritten in stage 3.
        p.copy = want_thumb != (p.thumb_entry >= 0) || want_marks != (p.marks_entry >= 0);
    }

    // 2. Append the directory copies of pages that lack the two entries, in
    // tag order, each pointing on to the next page's final place.
    for (size_t page = 0; page < dirs.size(); ++page) {
        Plan& p = plans[page];
        if (!p.copy) {
            // A directory that stays has its final place already; the copies before it need it for
            // their next field.
            p.location = dirs[page].offset;
            continue;
        }
        std::vector<std::pair<uint16_t, size_t>> kept;
        for (int i = 0; i < dirs[page].count(); ++i) {
            const uint16_t tag =
                GetU16(dirs[page].entries.data() + static_cast<size_t>(i) * kEntrySize);
            if (tag != kThumbnailDataTag && tag != kMarkDataTag) {
                kept.emplace_back(tag, static_cast<size_t>(i));
            }
        }
        const size_t added = (p.thumb.length != 0 ? 1 : 0) + (p.marks.length != 0 ? 1 : 0);
        const size_t count = kept.size() + added;
        // The entry count of a directory is a 16-bit field.
        if (count > 65535) {
            return kSideFileError;
        }
        std::vector<uint8_t> entries;
        entries.reserve(count * kEntrySize);
        uint8_t made[2][kEntrySize];
        PutEntry(made[0], kThumbnailDataTag, kTypeByte, p.thumb.length, p.thumb.offset);
        PutEntry(made[1], kMarkDataTag, kTypeByte, p.marks.length, p.marks.offset);
        auto insert_made = [&] {
            if (p.thumb.length != 0) {
                entries.insert(entries.end(), made[0], made[0] + kEntrySize);
            }
            if (p.marks.length != 0) {
                entries.insert(entries.end(), made[1], made[1] + kEntrySize);
            }
        };
        bool placed = false;
        for (const auto& [tag, index] : kept) {
            // TIFF wants entries in ascending tag order, so the new ones go in front of the first
            // kept tag above kMarkDataTag, or after the loop if there is none.
            if (!placed && tag > kMarkDataTag) {
                insert_made();
                placed = true;
            }
            const uint8_t* e = dirs[page].entries.data() + index * kEntrySize;
            entries.insert(entries.end(), e, e + kEntrySize);
        }
        if (!placed) {
            insert_made();
        }
        // TIFF directories start at an even offset, so a block that ends at 1001 is followed by
        // one zero byte and the directory goes to 1002.
        if (end % 2 != 0) {
            const uint8_t pad = 0;
            if (!tiff.WriteAt(end, &pad, 1)) {
                return kSideFileError;
            }
            ++end;
        }
        // 6 is the 2-byte count plus the 4-byte next field.
        if (end + 6 + entries.size() > UINT32_MAX) {
            return kSideFileError;
        }
        // Just the place is reserved here. The bytes are written in a second pass, since the next
        // field needs the final place of the following page, which is not known yet.
        p.location = static_cast<uint32_t>(end);
        p.new_entries = std::move(entries);
        end += 2 + p.new_entries.size() + 4;
    }
    for (size_t page = 0; page < dirs.size(); ++page) {
        Plan& p = plans[page];
        if (!p.copy) {
            continue;
        }
        // For the last page this is the old value 0, with which the chain ended when it was read.
        const uint32_t next = page + 1 < dirs.size() ? plans[page + 1].location : dirs[page].next;
        std::vector<uint8_t> bytes(2 + p.new_entries.size() + 4);
        PutU16(bytes.data(), static_cast<uint16_t>(p.new_entries.size() / kEntrySize));
        std::copy(p.new_entries.begin(), p.new_entries.end(), bytes.begin() + 2);
        PutU32(bytes.data() + 2 + p.new_entries.size(), next);
        if (!tiff.WriteAt(p.location, bytes.data(), bytes.size())) {
            return kSideFileError;
        }
    }
    // All appended data has to be on disk before the first pointer to it is written; otherwise an
    // interruption could leave the chain pointing at bytes that never arrived.
    if (!tiff.Sync()) {
        return kSideFileError;
    }

    // 3. Link: entries rewritten in place, then the pointers to moved
    // directories. Each write leaves a whole, readable chain behind it.
    for (size_t page = 0; page < dirs.size(); ++page) {
        const Plan& p = plans[page];
        if (p.copy) {
            continue;
        }
        // The entries start behind the directory's 2-byte count.
        const uint32_t base = dirs[page].offset + 2;
        uint8_t entry[kEntrySize];
        // As this directory was not marked for copying, an existing entry means that there is a
        // new block for it, so no count of 0 is written here.
        if (p.thumb_entry >= 0) {
            PutEntry(entry, kThumbnailDataTag, kTypeByte, p.thumb.length, p.thumb.offset);
            if (!tiff.WriteAt(base + static_cast<uint32_t>(p.thumb_entry) * kEntrySize, entry,
                              kEntrySize)) {
                return kSideFileError;
            }
        }
        if (p.marks_entry >= 0) {
            PutEntry(entry, kMarkDataTag, kTypeByte, p.marks.length, p.marks.offset);
            if (!tiff.WriteAt(base + static_cast<uint32_t>(p.marks_entry) * kEntrySize, entry,
                              kEntrySize)) {
                return kSideFileError;
            }
        }
    }
    // Walk from the last page back so that a moved directory is reachable
    // only once everything behind it is in place.
    for (size_t page = dirs.size(); page-- > 0;) {
        const Plan& p = plans[page];
        if (!p.copy) {
            continue;
        }
        // The link of page 0 is the header; a later page's link is the next
        // field of the page before it, which only needs writing when that
        // page stayed where it was (a copy already points at the right place).
        if (page > 0 && plans[page - 1].copy) {
            continue;
        }
        uint8_t bytes[4];
        PutU32(bytes, p.location);
        // If page 2 was moved and page 1 was not, this overwrites the next field of page 1. For
        // page 0 it is byte 4 of the file header, and that single write brings in the moved start
        // of the chain.
        if (!tiff.WriteAt(dirs[page].link_position, bytes, 4)) {
            return kSideFileError;
        }
    }
    if (!tiff.Sync() || !tiff.CloseChecked()) {
        return kSideFileError;
    }
    return kSideOk;
}

// Returns the first match as header and data together. A missing file, a damaged record on the way
// and no match all give nothing, so the caller cannot tell them apart.
std::optional<std::vector<uint8_t>> FindSideRecord(const std::string& side_path, int kind,
                                                   int page) {
    RawFile side;
    if (!side.Open(side_path, RawFile::Mode::kRead)) {
        return std::nullopt;
    }
    const uint64_t size = side.Size();
    uint64_t pos = 0;
    while (pos < size) {
        uint8_t bytes[kSideHeaderSize];
        if (size - pos < kSideHeaderSize || !side.ReadAt(pos, bytes, sizeof bytes)) {
            return std::nullopt;
        }
        const SideRecordHeader h = DecodeSideHeader(bytes);
        if (h.length < 0 || static_cast<uint64_t>(h.length) > size - pos - kSideHeaderSize) {
            return std::nullopt;
        }
        if (h.kind == kind && h.page == page) {
            std::vector<uint8_t> record(kSideHeaderSize + static_cast<size_t>(h.length));
            std::copy(bytes, bytes + kSideHeaderSize, record.begin());
            if (h.length > 0 &&
                !side.ReadAt(pos + kSideHeaderSize, record.data() + kSideHeaderSize,
                             static_cast<size_t>(h.length))) {
                return std::nullopt;
            }
            return record;
        }
        // Thumbnails stand before all other records in the side file, so the first record of
        // another kind ends the search for one. Marks are searched to the end.
        if (kind == kThumbRecord && h.kind != kThumbRecord) {
            return std::nullopt;
        }
        pos += kSideHeaderSize + static_cast<uint64_t>(h.length);
    }
    return std::nullopt;
}

// All or nothing: one damaged record discards those read before it, while an empty file gives an
// empty list.
std::optional<std::vector<SideRecord>> ReadAllSideRecords(const std::string& side_path) {
    RawFile side;
    if (!side.Open(side_path, RawFile::Mode::kRead)) {
        return std::nullopt;
    }
    const uint64_t size = side.Size();
    std::vector<SideRecord> out;
    uint64_t pos = 0;
    while (pos < size) {
        uint8_t bytes[kSideHeaderSize];
        if (size - pos < kSideHeaderSize || !side.ReadAt(pos, bytes, sizeof bytes)) {
            return std::nullopt;
        }
        SideRecord r;
        r.header = DecodeSideHeader(bytes);
        if (r.header.length < 0 ||
            static_cast<uint64_t>(r.header.length) > size - pos - kSideHeaderSize) {
            return std::nullopt;
        }
        // The length was compared with the rest of the file above, so a damaged header cannot ask
        // for more memory than the file has bytes.
        r.data.resize(static_cast<size_t>(r.header.length));
        if (!r.data.empty() && !side.ReadAt(pos + kSideHeaderSize, r.data.data(), r.data.size())) {
            return std::nullopt;
        }
        pos += kSideHeaderSize + r.data.size();
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace markora
