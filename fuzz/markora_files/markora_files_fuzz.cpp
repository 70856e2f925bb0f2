// Feeds arbitrary bytes to Markora's file readers (mark files included). Byte 0 selects the
// reader; the rest is the file. Tag merging works on a private copy.
#include "drag_data.h"
#include "folder_save.h"
#include "mark_file.h"
#include "raw_file.h"
#include "scan_bitmap.h"
#include "side_records.h"
#include "thumb_record.h"
#include "tiff_pages.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/markora-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        return std::string(made);
    }();
    return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A small side file with one record of each kind for page 0 and 1.
void WriteSide(const std::string& path) {
    std::vector<uint8_t> bytes;
    for (int kind = 0; kind < 2; ++kind) {
        for (int page = 0; page < 2; ++page) {
            uint8_t h[8];
            markora::EncodeSideHeader({static_cast<int16_t>(kind), static_cast<int16_t>(page), 4}, h);
            bytes.insert(bytes.end(), h, h + 8);
            bytes.insert(bytes.end(), 4, static_cast<uint8_t>(page + 1));
        }
    }
    Write(path, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0] % 8;
    data += 1;
    size -= 1;
    const std::string folder = Folder();
    const std::string file = folder + "/input";
    const std::string side = folder + "/side.sub";
    const std::string out = folder + "/out.sub";
    switch (which) {
        case 0:
            (void)markora::CountTiffPagesInBytes(data, size);
            break;
        case 1: {  // find and copy the tags
            Write(file, data, size);
            std::remove(out.c_str());
            (void)markora::CopyTiffSideData(file, out);
            break;
        }
        case 2: {  // merge a good side file into the bytes as a TIFF
            Write(file, data, size);
            WriteSide(side);
            if (markora::MergeSideFile(file, side) == markora::kSideOk) {
                // What was merged must read back.
                std::remove(out.c_str());
                if (markora::CopyTiffSideData(file, out) != markora::kSideOk) std::abort();
            }
            break;
        }
        case 3: {  // the bytes as a side file
            Write(side, data, size);
            markora::RawFile f;
            if (f.Open(side, markora::RawFile::Mode::kRead)) {
                markora::SideBlockList list;
                (void)markora::ReadSideFile(f, &list);
            }
            (void)markora::FindSideRecord(side, 0, 1);
            (void)markora::FindSideRecord(side, 1, 0);
            (void)markora::ReadAllSideRecords(side);
            break;
        }
        case 4:
            (void)markora::DecodeThumbRecord(data, size);
            break;
        case 5:
            (void)markora::DecodeDragData(data, size);
            break;
        case 6: {
            markora::ScanBitmapError error;
            if (auto b = markora::ParseScanBitmap(data, size, &error)) {
                volatile uint8_t sink = 0;
                for (int y = 0; y < b->height; ++y) {
                    const uint8_t* row = markora::ScanBitmapRow(*b, data, y);
                    sink = static_cast<uint8_t>(sink ^ row[0] ^ row[b->row_stride - 1]);
                }
            }
            break;
        }
        case 7: {  // a mark file: what parses must encode to bytes that parse the same
            if (auto records = markora::ParseMarkFile(data, size)) {
                const auto bytes = markora::EncodeMarkFile(*records);
                const auto again = markora::ParseMarkFile(bytes.data(), bytes.size());
                if (!again || *again != *records) std::abort();
            }
            break;
        }
    }
    return 0;
}
