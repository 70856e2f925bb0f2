/*
 * Decodes one page's TIFF directory into a DocIfd, from which the document reader builds a page.
 * DocPageIfdParse fetches the entry count, then the whole entry block in one read, and goes
 * through it by tag: image size and unit are taken on the spot, and tags it does not handle itself
 * go to RecordNote. The two resolutions are only remembered in that pass and followed to their
 * rationals afterwards, once it is known whether the page has an image. Record data is not loaded
 * here, only its size and position.
 */
#include "api/document_ifd.h"

#include "api/doc_status.h"
#include "api/file_range.h"
#include "api/page_record.h"
#include "foundation/byte_io.h"
#include "foundation/tiff_reader.h"

namespace qel {
namespace {

constexpr uint16_t kTiffUnitInch = 2;
constexpr uint16_t kTiffUnitCentimetre = 3;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;    // as a LONG
    uint16_t value16;  // the first SHORT of the value field
};

// The first value of a SHORT or LONG entry (in the entry when it fits).
bool ScalarOf(const Entry& e, uint32_t* out) {
    if (e.count == 0 || (e.type != kTiffShort && e.type != kTiffLong)) {
        return false;
    }
    *out = e.type == kTiffShort ? e.value16 : e.value;
    return true;
}

Status ResolutionRead(FileSlot slot, ByteOrder order, const Entry& e, uint16_t* dpi) {
    if (e.type != kTiffRational || e.count == 0) {
        return kDocRecordsBad;
    }
    std::vector<uint8_t> bytes;
    Status st = FileRangeReadShared(slot, e.value, 8, bytes);
    if (st != kOk) {
        return st == kFileEnd ? kDocRecordsBad : st;
    }
    ByteReader r(bytes, order);
    uint32_t numerator = r.U32();
    uint32_t denominator = r.U32();
    if (denominator == 0) {
        return kDocNotTiff;
    }
    // The fraction is cut off, so 2999/10 gives 299, and 70000/1 is held at 65535 so that the cast
    // cannot wrap.
    uint32_t v = numerator / denominator;
    *dpi = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
    return kOk;
}

uint8_t UnitOf(uint32_t tiff_unit) {
    if (tiff_unit == kTiffUnitInch) {
        return kPageUnitInch;
    }
    return tiff_unit == kTiffUnitCentimetre ? kPageUnitCentimetre : kPageUnitOther;
}

void RecordNote(DocIfd* out, const Entry& e) {
    // A tag that is not in kRecordTagList matches no slot, which is how unknown entries are passed
    // over.
    for (int i = 0; i < kRecordTags; ++i) {
        if (kRecordTagList[i] == e.tag) {
            uint32_t bytes = e.count;  // BYTE entries: up to 4 bytes sit in the entry
            out->records[i] = {e.tag, bytes, bytes <= 4 ? 0 : e.value};
        }
    }
}

}  // namespace

const RecordEntry* DocIfdRecord(const DocIfd& ifd, uint16_t tag) {
    for (const RecordEntry& e : ifd.records) {
        // An absent record has count 0, so an entry written with no bytes looks the same as a
        // missing one.
        if (e.tag == tag && e.count != 0) {
            return &e;
        }
    }
    return nullptr;
}

Status DocPageIfdParse(FileSlot slot, uint32_t position, bool big_endian, DocIfd* out) {
    *out = DocIfd{};
    ByteOrder order = big_endian ? ByteOrder::kBig : ByteOrder::kLittle;
    std::vector<uint8_t> bytes;
    Status st = FileRangeReadShared(slot, position, 2, bytes);
    if (st != kOk) {
        return st == kFileEnd ? kDocRecordsBad : st;
    }
    uint16_t count = ByteReader(bytes, order).U16();
    if (count == 0 || count > kDocIfdMaxEntries) {
        return kDocRecordsBad;
    }
    // The extra 4 bytes are the link to the next IFD, which directly follows the last entry.
    st = FileRangeReadShared(slot, position + 2, kTiffEntryBytes * count + 4u, bytes);
    if (st != kOk) {
        return st == kFileEnd ? kDocRecordsBad : st;
    }
    ByteReader r(bytes, order);
    bool has_width = false;
    uint16_t first_tag = 0;
    Entry x_res{};
    Entry y_res{};
    for (uint16_t i = 0; i < count; ++i) {
        Entry e{};
        e.tag = r.U16();
        e.type = r.U16();
        e.count = r.U32();
        size_t value_at = r.position();
        e.value = r.U32();
        // A SHORT fills the first two bytes of the value field, so the LONG view is wrong for it
        // in an "MM" file: bytes 00 02 00 00 read as 0x20000, while the SHORT is 2. A second
        // reader is used so that r keeps its place.
        ByteReader v16(bytes, order);
        v16.Seek(value_at);
        e.value16 = v16.U16();
        first_tag = i == 0 ? e.tag : first_tag;
        uint32_t scalar = 0;
        switch (e.tag) {
            case kTagImageWidth:
                has_width = ScalarOf(e, &scalar);
                out->width = static_cast<uint16_t>(scalar > 0xFFFF ? 0xFFFF : scalar);
                break;
            case kTagImageLength:
                ScalarOf(e, &scalar);
                out->height = static_cast<uint16_t>(scalar > 0xFFFF ? 0xFFFF : scalar);
                break;
            case kTagXResolution:
                x_res = e;
                break;
            case kTagYResolution:
                y_res = e;
                break;
            case kTagResolutionUnit:
                if (ScalarOf(e, &scalar)) {
                    out->unit = UnitOf(scalar);
                }
                break;
            default:
                RecordNote(out, e);
                break;
        }
    }
    out->next = r.U32();
    if (!r.ok()) {
        return kDocRecordsBad;
    }
    // TIFF entries ascend by tag, so an image page starts at 256 or below, while a page without an
    // image starts higher, for example at 297.
    out->has_image = first_tag <= kTagImageWidth && has_width;
    if (out->has_image && x_res.tag != 0) {
        st = ResolutionRead(slot, order, x_res, &out->x_dpi);
    }
    if (st == kOk && out->has_image && y_res.tag != 0) {
        st = ResolutionRead(slot, order, y_res, &out->y_dpi);
    }
    return st;
}

}  // namespace qel
