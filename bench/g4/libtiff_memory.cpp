/*
 * Codes and decodes one-strip Group 4 TIFFs wholly in memory, so that no disk access enters the
 * times. libtiff does its input and output through callbacks that work on a byte vector and a
 * position, both owned by the calling function. Encoding returns that vector once the TIFF is
 * closed; decoding starts from a copy of the given bytes.
 */
#include "libtiff_memory.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace g4bench {
namespace {

struct MemFile {
    std::vector<uint8_t> data;
    toff_t pos = 0;
};

// A read at or past the end gives 0 bytes, and one that crosses it is cut short.
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    toff_t left = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
    tsize_t n = static_cast<tsize_t>(std::min<toff_t>(left, static_cast<toff_t>(size)));
    std::memcpy(buf, f->data.data() + f->pos, static_cast<size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}

tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<MemFile*>(h);
    // The vector grows only for writes past its end, so libtiff can seek back and patch bytes in
    // place.
    if (f->pos + static_cast<toff_t>(size) > f->data.size()) {
        f->data.resize(f->pos + static_cast<toff_t>(size));
    }
    std::memcpy(f->data.data() + f->pos, buf, static_cast<size_t>(size));
    f->pos += static_cast<toff_t>(size);
    return size;
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) {
        f->pos = off;
    } else if (whence == SEEK_CUR) {
        f->pos += off;
    } else {
        f->pos = f->data.size() + off;
    }
    return f->pos;
}

int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t h) {
    return static_cast<MemFile*>(h)->data.size();
}
// Returning 0 says that mapping is not available, and libtiff then uses MemRead.
int MemMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* Open(MemFile& f, const char* mode) {
    return TIFFClientOpen("mem", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

}  // namespace

std::vector<uint8_t> LibtiffEncode(const uint8_t* bits, uint32_t width, uint32_t height) {
    MemFile f;
    TIFF* t = Open(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the page: 319 bytes by 3300 rows is 1,052,700 bytes.
    tmsize_t size = static_cast<tmsize_t>((width + 7) / 8) * height;
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(bits), size);
    // Closing writes out the directory, so the data is complete only after this call.
    TIFFClose(t);
    return f.data;
}

bool LibtiffDecode(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& rows) {
    MemFile f;
    f.data = tiff;
    // The m turns off memory mapping.
    TIFF* t = Open(f, "rm");
    if (t == nullptr) {
        return false;
    }
    tmsize_t got = TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    TIFFClose(t);
    return got > 0;
}

}  // namespace g4bench
