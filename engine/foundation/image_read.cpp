// Reading a page into an image. The page is decoded into a new image first and
// its bands handed to the caller's image only when the whole read succeeded,
// so a file that turns out bad leaves the caller's image as it was.
#include "foundation/image_read.h"

#include <cstdio>
#include <cstring>

#include "foundation/strip_decode.h"

namespace qel {
namespace {

// Decodes image file pages into locked bands along two paths that share the strip decoder. A page
// read runs ImageReadBegin, then ImageReadStep until it answers kImageLastBand, then ImageReadEnd;
// the cursor returned here is one static object, so only one such read can be under way at a time.
// ImageBandLoad is the other path: it brings back a single band through a cursor of its own, and
// keeps the file open between calls, marked by kBackingSourceOpen, until ImageSourceFinish. On
// both paths a fax band is decoded into its upper half and then spread over the whole band.
ImageBandCursor& ReadCursor() {
    static ImageBandCursor cursor;
    return cursor;
}

bool IsFaxDoubled(const ImageRecord* image) {
    return (image->backing_flags & kBackingFaxDoubled) != 0;
}

// Hands the read image's bands, geometry and backing to the caller's image and
// destroys the read image.
void ImageContentsMove(ImageRecord* target, ImageRecord* source) {
    ImageRecord* next = target->next;
    uint16_t locks = target->lock_count;
    ImageRecord* source_next = source->next;
    // The target's old bands go with the source record.
    ImageBand** old_bands = target->bands;
    uint16_t old_count = target->band_count;
    // The copy overwrites every field, so the list link and lock count saved above must be put
    // back after it. Otherwise the target would carry the link of a record that is about to be
    // destroyed.
    std::memcpy(target, source, sizeof(ImageRecord));
    target->next = next;
    target->lock_count = locks;
    target->backing_file = nullptr;
    source->next = source_next;
    source->bands = old_bands;
    source->band_count = old_count;
    source->backing_file = nullptr;
    source->backing_flags = 0;
    ImageDestroy(source);
}

// Undoes a read that has got as far as a locked band and a read buffer. The results of the cleanup
// calls are dropped and st comes back unchanged, so the caller reports the first error.
Status ReadFail(ImageRecord* image, ImageFile* file, Status st) {
    ImageBandCursorEnd(image, &ReadCursor());
    ImageFileReadBufferFree(file->strip);
    ImageFilePageEnd(file);
    return st;
}

// The file must still hold the page the image was made from.
bool GeometryMatches(const ImageRecord* image, const StripState* s) {
    uint32_t rows = s->height;
    // An image reloaded by path holds each fax row twice: a file page of 1100 rows matches an
    // image height of 2200. With kBackingOpenFile the file's row count is compared as it is.
    if (IsFaxDoubled(image) && (image->backing_flags & kBackingOpenFile) == 0) {
        rows *= 2;
    }
    return s->bytes_per_row == image->bytes_per_row && rows == image->height;
}

// Opens (or positions) the image's backing file for band reloads.
Status SourcePrepare(ImageRecord* image) {
    ImageFile* file = image->backing_file;
    if ((image->backing_flags & kBackingOpenFile) != 0) {
        if (file == nullptr) {
            return kImageNoStore;
        }
        // ImageReadBegin stored this position in ifd_offset; putting it back makes the file stand
        // on the image's own page again.
        file->current_page = image->ifd_offset;
    } else {
        Status st = ImageFileOpen(image->source_path, &file, image->page_index);
        if (st != kOk) {
            return st;
        }
        image->backing_file = file;
    }
    Status st = ImageFileIfdRead(file);
    if (st == kOk && !GeometryMatches(image, file->strip)) {
        ImageFilePageEnd(file);
        st = kImageBadFile;
    }
    if (st == kOk) {
        st = ImageFileReadBufferAlloc(file->strip);
        if (st != kOk) {
            ImageFilePageEnd(file);
        }
    }
    // Only a file opened in this call is closed on failure. One that came with kBackingOpenFile
    // stays open and attached to the image.
    if (st != kOk && (image->backing_flags & kBackingOpenFile) == 0) {
        ImageFileClose(file);
        image->backing_file = nullptr;
    }
    // Set only once the page is read, checked and has its buffer, because ImageSourceFinish takes
    // the flag to mean that all of these are there to be released.
    if (st == kOk) {
        image->backing_flags |= kBackingSourceOpen;
    }
    return st;
}

}  // namespace

Status ImageSourceOpen(uint32_t, const char* path, ImageFile** out, uint16_t page) {
    return ImageFileOpen(path, out, page);
}

Status ImageSourceClose(ImageFile* file) {
    return ImageFileClose(file);
}

Status FaxBandLimit(ImageRecord* image, ImageBandCursor* cursor, Status* status) {
    (void)status;
    // Cuts the cursor down to the upper half of its band, so that the decoder delivers only as
    // many rows as the file has for it. Rows 64 to 127 are 64 rows, half is 32, and last_row
    // becomes 95.
    if (!IsFaxDoubled(image) || cursor->data == nullptr) {
        return kOk;
    }
    uint16_t rows = static_cast<uint16_t>(cursor->last_row - cursor->first_row + 1);
    uint16_t half = static_cast<uint16_t>(rows / 2);
    cursor->last_row = static_cast<uint16_t>(cursor->first_row + half - 1);
    cursor->byte_count = static_cast<uint16_t>(half * image->bytes_per_row);
    return kOk;
}

Status FaxBandSpread(ImageRecord* image, ImageBandCursor* cursor) {
    if (!IsFaxDoubled(image) || cursor->data == nullptr) {
        return kOk;
    }
    uint32_t bpr = image->bytes_per_row;
    int32_t half = cursor->last_row - cursor->first_row + 1;
    uint8_t* base = cursor->data;
    // Expects a cursor already cut by FaxBandLimit. It works from the last row up so that no row
    // is overwritten before it is copied: with half = 3, row 2 goes to 5 and 4, row 1 to 3 and 2,
    // and row 0 to 1. Row 0 already stands in its place, hence the test for j.
    for (int32_t j = half - 1; j >= 0; --j) {
        std::memcpy(base + (2 * j + 1) * bpr, base + j * bpr, bpr);
        if (j != 0) {
            std::memcpy(base + 2 * j * bpr, base + j * bpr, bpr);
        }
    }
    return kOk;
}

Status ImageReadBegin(ImageRecord* image, ImageBandCursor** out, ImageFile* file,
                      uint16_t release_others) {
    ImageBandCursor* cursor = &ReadCursor();
    std::memset(cursor, 0, sizeof(*cursor));
    *out = cursor;
    Status st = ImageFileIfdRead(file);
    if (st != kOk) {
        return st;
    }
    StripState* s = file->strip;
    if (s->width < 2 || s->height < 2) {
        ImageFilePageEnd(file);
        return kImageTooSmall;
    }
    st = ImageSizeSet(image, s->width, s->height, s->x_dpi, s->y_dpi);
    if (st != kOk) {
        ImageFilePageEnd(file);
        return st;
    }
    if (release_others != 0) {
        for (ImageRecord* other = ImageListHead(); other != nullptr; other = other->next) {
            if (other != image) {
                ImagePixelsRelease(other);
            }
        }
    }
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    // Locking all rows and unlocking them again is a trial: if some band cannot be locked, the
    // read fails here, before a buffer is allocated or a strip decoded.
    st = ImageRectLock(image, &all);
    if (st != kOk) {
        ImageFilePageEnd(file);
        return st;
    }
    ImageRectUnlock(image, &all);
    image->ifd_offset = file->current_page;
    st = ImageFileReadBufferAlloc(s);
    if (st != kOk) {
        ImageFilePageEnd(file);
        return st;
    }
    st = ImageBandFirst(image, cursor);
    if (st != kOk && st != kImageLastBand) {
        return ReadFail(image, file, st);
    }
    FaxBandLimit(image, cursor, &st);
    // The first band is decoded here already, so a caller loops over ImageReadStep only while the
    // answer is kOk. An image of one band is complete on return, with kImageLastBand.
    st = ImageReadStep(image, cursor, s);
    if (st != kOk && st != kImageLastBand) {
        return ReadFail(image, file, st);
    }
    return st;
}

Status ImageReadStep(ImageRecord* image, ImageBandCursor* cursor, StripState* s) {
    uint16_t rows = static_cast<uint16_t>(cursor->last_row - cursor->first_row + 1);
    Status st = StripDecode(cursor->data, rows, s);
    if (st != kOk) {
        return st;
    }
    FaxBandSpread(image, cursor);
    image->bands[cursor->band]->state = kBandLoaded;
    image->state_flags |= kImageHoldsPixels;
    // The cursor stays on the last band, still locked, and ImageReadEnd releases it.
    if (cursor->band + 1 >= image->band_count) {
        return kImageLastBand;
    }
    st = ImageBandNext(image, cursor);
    // Here kImageLastBand means that the cursor has just reached the last band, which is still to
    // be decoded, so the step answers kOk. With three bands, Begin fills band 0, the first step
    // fills band 1 and answers kOk, and the second fills band 2 and answers kImageLastBand.
    if (st != kOk && st != kImageLastBand) {
        return st;
    }
    FaxBandLimit(image, cursor, &st);
    return kOk;
}

Status ImageReadEnd(ImageRecord* image, ImageBandCursor* cursor, ImageFile* file) {
    Status st = ImageFileReadBufferFree(file->strip);
    if (st != kOk) {
        ImageFilePageEnd(file);
        ImageBandCursorEnd(image, cursor);
        return st;
    }
    Status end = ImageFilePageEnd(file);
    ImageBandCursorEnd(image, cursor);
    return end;
}

Status ImageFileReadPage(uint32_t, const char* path, ImageRecord* image, uint16_t page) {
    if (!ImageIsValid(image)) {
        return kQelBadImage;
    }
    // Closes a source held open for the image's old contents, since its backing fields are
    // replaced further down.
    ImageSourceFinish(image);
    ImageFile* file = nullptr;
    Status st = ImageSourceOpen(0, path, &file, page);
    if (st != kOk) {
        return st;
    }
    ImageRecord* read = nullptr;
    st = ImageCreate(0, 0, 0, 0, &read);
    if (st != kOk) {
        ImageSourceClose(file);
        return st;
    }
    read->page_index = page;
    ImageBandCursor* cursor = nullptr;
    st = ImageReadBegin(read, &cursor, file, 0);
    while (st == kOk) {
        st = ImageReadStep(read, cursor, file->strip);
    }
    if (st == kImageLastBand) {
        st = ImageReadEnd(read, cursor, file);
        // A file with further pages after this one is a normal end, not an error.
        st = st == kImageMorePages ? kOk : st;
    } else if (cursor->data != nullptr || file->strip->buffer_handle != 0) {
        ReadFail(read, file, st);
    }
    Status closed = ImageSourceClose(file);
    st = st != kOk ? st : closed;
    if (st != kOk) {
        ImageDestroy(read);
        return st;
    }
    std::snprintf(read->source_path, sizeof(read->source_path), "%s", path);
    read->state_flags |= kImageFileBacked | kImageHoldsPixels;
    // With both flags clear, a later reload opens the file anew from source_path and page_index.
    read->backing_flags &= static_cast<uint16_t>(~(kBackingOpenFile | kBackingSourceOpen));
    ImageContentsMove(image, read);
    return kOk;
}

Status ImageBandLoad(ImageRecord* image, uint16_t band) {
    if ((image->backing_flags & kBackingSourceOpen) == 0) {
        Status st = SourcePrepare(image);
        if (st != kOk) {
            return st;
        }
    }
    ImageFile* file = image->backing_file;
    StripState* s = file->strip;
    ImageBandCursor cursor = {};
    Status st = ImageBandCursorAt(image, &cursor, band);
    // For a fax image, rows of the band are translated to rows of the file: a band of rows 64 to
    // 127 needs 32 file rows from row 32 on.
    bool fax = IsFaxDoubled(image) && (image->backing_flags & kBackingOpenFile) == 0;
    uint16_t rows = static_cast<uint16_t>(cursor.last_row - cursor.first_row + 1);
    uint16_t file_rows = fax ? static_cast<uint16_t>(rows / 2) : rows;
    uint16_t file_row = fax ? static_cast<uint16_t>(cursor.first_row / 2) : cursor.first_row;
    if (st == kOk) {
        // The band's own memory serves as scratch space for the rows decoded only to be skipped.
        st = StripRowSeek(file_row, s, cursor.data, file_rows);
    }
    if (st == kOk) {
        st = StripDecode(cursor.data, file_rows, s);
    }
    if (st == kImageLastBand) {
        st = kOk;  // the file's strips end early: the rest stays white
    }
    if (st == kOk && fax) {
        FaxBandLimit(image, &cursor, &st);
        FaxBandSpread(image, &cursor);
    }
    if (st != kOk) {
        // After an error the source is closed, so the next load starts from a fresh open instead
        // of a decoder in an unknown position.
        ImageSourceFinish(image);
    }
    return st;
}

Status ImageSourceFinish(ImageRecord* image) {
    if ((image->backing_flags & kBackingSourceOpen) == 0) {
        return kOk;
    }
    ImageFile* file = image->backing_file;
    if (file != nullptr) {
        ImageFileReadBufferFree(file->strip);
        ImageFilePageEnd(file);
        if ((image->backing_flags & kBackingOpenFile) == 0) {
            ImageFileClose(file);
            image->backing_file = nullptr;
        }
    }
    image->backing_flags &= static_cast<uint16_t>(~kBackingSourceOpen);
    return kOk;
}

uint16_t StripRowPosition(uint16_t row, StripState* s) {
    if (s->compression == kCompressBmpRows) {
        return s->rows_done == kStripNone ? 0 : s->rows_done;
    }
    if (s->rows_per_strip == 0) {
        return 0;
    }
    uint16_t strip = static_cast<uint16_t>(row / s->rows_per_strip);
    uint32_t first = static_cast<uint32_t>(strip) * s->rows_per_strip;
    // Moves the decoder as well as answering: with 100 rows per strip and row 250, it answers 230
    // if strip 2 is current with 30 rows done; otherwise it switches to the start of strip 2 and
    // answers 200.
    if (strip == s->strip_index && s->rows_done != kStripNone) {
        return static_cast<uint16_t>(first + s->rows_done);
    }
    s->strip_index = strip;
    s->rows_done = 0;
    s->page_ended = 0;
    return static_cast<uint16_t>(first);
}

Status StripRowSeek(uint16_t row, StripState* s, uint8_t* scratch, uint16_t chunk) {
    if (s->compression == kCompressBmpRows) {
        s->rows_done = row;
        s->strip_index = 0;
        return kOk;
    }
    uint16_t at = StripRowPosition(row, s);
    if (at == row) {
        return kOk;
    }
    // Decoding only runs forward, so a target behind the decoder means starting the strip again.
    // The division is never by zero, since StripRowPosition answers 0 when rows_per_strip is 0,
    // and 0 is not above any row.
    if (at > row) {
        s->rows_done = 0;
        s->page_ended = 0;
        at = static_cast<uint16_t>(row / s->rows_per_strip * s->rows_per_strip);
    }
    if (chunk == 0) {
        return kImageBadFile;
    }
    // Skips in pieces that fit the scratch memory: from 200 to 250 with a chunk of 32 it decodes
    // 32 rows, then 18. A chunk of 0 would never advance.
    while (at < row) {
        uint16_t n = static_cast<uint16_t>(row - at < chunk ? row - at : chunk);
        Status st = StripDecode(scratch, n, s);
        if (st != kOk) {
            return st;
        }
        at = static_cast<uint16_t>(at + n);
    }
    // Wipes the skipped rows, so that they do not show if the decode that follows delivers fewer
    // rows than asked.
    std::memset(scratch, 0, static_cast<size_t>(s->bytes_per_row) * chunk);
    return kOk;
}

}  // namespace qel
