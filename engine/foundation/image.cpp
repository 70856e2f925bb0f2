// The image list, the image heap, image creation, sizing and destruction.
#include "foundation/image.h"

#include <cstdio>
#include <cstring>

#include "foundation/file_layer.h"
#include "foundation/image_file.h"
#include "foundation/image_read.h"

namespace qel {
namespace {

constexpr uint32_t kImageHeapInitial = 16384;
constexpr uint32_t kImageHeapGrow = 16384;
// The counter may run to twice the modulus within one PictTempNameMake call. From a start below
// 1000000 that allows at least 1000001 tries, so every six-digit number is tested before the
// search gives up.
constexpr uint32_t kTempNameLimit = 2000000;
constexpr uint32_t kTempNameModulus = 1000000;

struct ImageModelState {
    MemHeapId heap = 0;
    ImageRecord* head = nullptr;
    ImageStoreHooks hooks = {nullptr, nullptr};
    char temp_folder[kImagePathBytes] = {};
    uint32_t temp_counter = 0;
};

// The state is built on the first call, so hooks and the temp folder can be set before
// ImageHeapInit has run.
ImageModelState& Model() {
    static ImageModelState state;
    return state;
}

// Frees the band records and the band array of an image, dropping every
// outstanding band lock first.
void BandsFree(ImageRecord* image) {
    MemHeapId heap = Model().heap;
    if (image->bands == nullptr) {
        return;
    }
    for (uint16_t i = 0; i < image->band_count; ++i) {
        ImageBand* band = image->bands[i];
        if (band == nullptr) {
            continue;
        }
        if (band->slot != 0) {
            for (uint8_t n = band->lock_count; n > 0; --n) {
                MemBlockUnlock(band->slot);
            }
            MemBlockFree(band->slot);
        }
        MemHeapFree(heap, band, sizeof(ImageBand));
    }
    // The heap takes the size back with the pointer, so band_count must still be the count the
    // array was allocated with; it is cleared only afterwards.
    MemHeapFree(heap, image->bands, sizeof(ImageBand*) * image->band_count);
    image->bands = nullptr;
    image->band_count = 0;
}

// Allocates the band array and one zeroed record per band.
Status BandsAllocate(uint16_t count, ImageBand*** out) {
    MemHeapId heap = Model().heap;
    *out = nullptr;
    if (count == 0) {
        return kOk;
    }
    void* array = nullptr;
    Status st = MemHeapAlloc(heap, sizeof(ImageBand*) * count, &array);
    if (st != kOk) {
        return st;
    }
    auto** bands = static_cast<ImageBand**>(array);
    for (uint16_t i = 0; i < count; ++i) {
        void* rec = nullptr;
        st = MemHeapAlloc(heap, sizeof(ImageBand), &rec);
        if (st != kOk) {
            // Record i could not be had, so records 0 to i - 1 and the array go back and *out
            // stays null.
            for (uint16_t j = 0; j < i; ++j) {
                MemHeapFree(heap, bands[j], sizeof(ImageBand));
            }
            MemHeapFree(heap, array, sizeof(ImageBand*) * count);
            return st;
        }
        std::memset(rec, 0, sizeof(ImageBand));
        bands[i] = static_cast<ImageBand*>(rec);
    }
    *out = bands;
    return kOk;
}

// Fills the size fields and a fresh band array; fax doubling already applied.
Status GeometrySet(ImageRecord* image, uint16_t width, uint16_t height) {
    ImageGeometry g = {0, 0, 0, 0};
    // With either side 0 all geometry stays 0 and no bands are made. Width 0 must not reach
    // ImageGeometryCompute, which would divide by its zero row size.
    if (width != 0 && height != 0) {
        g = ImageGeometryCompute(width, height);
    }
    ImageBand** bands = nullptr;
    // The image is written only once the bands exist, so a failed allocation leaves its fields as
    // they were. An old band array is not freed here; callers arrive without one.
    Status st = BandsAllocate(g.band_count, &bands);
    if (st != kOk) {
        return st;
    }
    image->width = g.width;
    image->height = g.width == 0 ? 0 : height;
    image->bytes_per_row = g.bytes_per_row;
    image->rows_per_band = g.rows_per_band;
    image->band_count = g.band_count;
    for (uint16_t i = 0; i < g.band_count; ++i) {
        // For 1728 x 2200 a row has 216 bytes and a band 300 rows, which makes 8 bands; the last
        // starts at row 2100 and takes the remaining 100 rows, 2100 to 2199, or 21600 bytes.
        int32_t first = static_cast<int32_t>(i) * g.rows_per_band;
        int32_t rows = i + 1 == g.band_count ? height - first : g.rows_per_band;
        bands[i]->first_row = static_cast<uint16_t>(first);
        bands[i]->last_row = static_cast<uint16_t>(first + rows - 1);
        bands[i]->byte_count = static_cast<uint16_t>(rows * g.bytes_per_row);
    }
    image->bands = bands;
    image->current_band = 0;
    image->current_data = nullptr;
    return kOk;
}

}  // namespace

void ImageStoreHooksSet(const ImageStoreHooks& hooks) {
    Model().hooks = hooks;
}
const ImageStoreHooks& ImageStoreHooksGet() {
    return Model().hooks;
}

ImageGeometry ImageGeometryCompute(uint16_t width, uint16_t height) {
    ImageGeometry g;
    // Rounds the row up to a multiple of 16 pixels: width 17 gives 32 / 8 = 4 bytes, while width
    // 16 gives 31 / 8 = 3, cut to 2. Width 0 would give 0 and must be kept out by the caller.
    int32_t bpr = ((static_cast<int32_t>(width) + 15) / 8) & ~1;
    int32_t rpb = static_cast<int32_t>(kImageBandBytes) / bpr;
    // An even row count keeps both image rows made from one fax file row in the same band.
    rpb &= ~1;
    int32_t count = (static_cast<int32_t>(height) - 1) / rpb + 1;
    if (height < rpb) {
        rpb = height;
    }
    g.width = static_cast<uint16_t>(bpr * 8);
    g.bytes_per_row = static_cast<uint16_t>(bpr);
    g.rows_per_band = static_cast<uint16_t>(rpb);
    g.band_count = static_cast<uint16_t>(count);
    return g;
}

// Accepts 181 to 219 by 81 to 119, for example 204 x 98. A doubled y value lies between 162 and
// 238, outside that range, so passing a stored resolution back in does not double the height
// again.
bool ImageIsFaxResolution(uint16_t x_dpi, uint16_t y_dpi) {
    int32_t dx = static_cast<int32_t>(x_dpi) - 200;
    int32_t dy = static_cast<int32_t>(y_dpi) - 100;
    return dx > -20 && dx < 20 && dy > -20 && dy < 20;
}

Status ImageHeapInit() {
    ImageModelState& m = Model();
    if (m.head != nullptr || m.heap != 0) {
        return kOk;
    }
    return MemHeapCreate(kHeapZeroFill, kImageHeapInitial, kImageHeapGrow, &m.heap);
}

// Records go with the heap as a whole, without a call to ImageDestroy for each image. The state is
// reset even when the heap reports a failure, so ImageIsValid then answers 0 for every old
// pointer.
Status ImageHeapTerm() {
    ImageModelState& m = Model();
    Status st = kOk;
    if (m.heap != 0) {
        st = MemHeapDestroy(m.heap);
    }
    m.heap = 0;
    m.head = nullptr;
    m.temp_counter = 0;
    return st;
}

MemHeapId ImageHeapGet() {
    return Model().heap;
}
ImageRecord* ImageListHead() {
    return Model().head;
}

// Unlike ImageSizeSet this has no lower limit on the sides, so an empty image can be made first
// and sized later.
Status ImageCreate(uint16_t width, uint16_t height, uint16_t x_dpi, uint16_t y_dpi,
                   ImageRecord** out) {
    *out = nullptr;
    if (width > kImageMaxSide) {
        return kQelBadWidth;
    }
    if (height > kImageMaxSide) {
        return kQelBadHeight;
    }
    ImageModelState& m = Model();
    if (m.heap == 0) {
        return kHeapBad;
    }
    bool fax = ImageIsFaxResolution(x_dpi, y_dpi);
    // Doubling comes after the limit check, so a fax image may reach 16384 rows, which still fits
    // the int16_t fields of ImageRect.
    if (fax) {
        height = static_cast<uint16_t>(height * 2);
        y_dpi = static_cast<uint16_t>(y_dpi * 2);
    }
    void* mem = nullptr;
    Status st = MemHeapAlloc(m.heap, sizeof(ImageRecord), &mem);
    if (st != kOk) {
        return st;
    }
    auto* image = static_cast<ImageRecord*>(mem);
    std::memset(image, 0, sizeof(ImageRecord));
    st = GeometrySet(image, width, height);
    if (st != kOk) {
        MemHeapFree(m.heap, mem, sizeof(ImageRecord));
        return st;
    }
    image->x_dpi = x_dpi;
    image->y_dpi = y_dpi;
    image->releasable = 1;
    image->backing_flags = fax ? kBackingFaxDoubled : 0;
    // The record is linked only when complete, so the failure paths above never have to touch the
    // list.
    image->next = m.head;
    m.head = image;
    *out = image;
    return kOk;
}

// Locks do not stop the destruction: BandsFree drops those still held. The source and the backing
// page are dealt with first because they need fields of the record.
Status ImageDestroy(ImageRecord* image) {
    ImageModelState& m = Model();
    if (!ImageIsValid(image)) {
        return kQelBadImage;
    }
    ImageSourceFinish(image);
    if (image->backing_file != nullptr && m.hooks.page_unlink != nullptr &&
        (image->backing_flags & kBackingOpenFile) != 0) {
        m.hooks.page_unlink(image->backing_file, image->ifd_offset);
    }
    BandsFree(image);
    // The walk holds the address of the pointer that leads to each record, so removing the head
    // needs no case of its own.
    for (ImageRecord** link = &m.head; *link != nullptr; link = &(*link)->next) {
        if (*link == image) {
            *link = image->next;
            break;
        }
    }
    MemHeapFree(m.heap, image, sizeof(ImageRecord));
    return kOk;
}

// Only addresses are compared and the argument is never dereferenced, so a stale pointer can be
// tested. The cost grows with the length of the list.
uint16_t ImageIsValid(const ImageRecord* image) {
    if (image == nullptr) {
        return 0;
    }
    for (const ImageRecord* p = Model().head; p != nullptr; p = p->next) {
        if (p == image) {
            return 1;
        }
    }
    return 0;
}

uint16_t ImageIsEmpty(const ImageRecord* image) {
    return (image->state_flags & kImageHoldsPixels) == 0 ? 1 : 0;
}

// The old pixels are lost, not scaled. Sizes are checked before the image, so a bad width is
// reported even for an invalid image.
Status ImageSizeSet(ImageRecord* image, uint16_t width, uint16_t height, uint16_t x_dpi,
                    uint16_t y_dpi) {
    if (width > kImageMaxSide || width < kImageMinSide) {
        return kQelBadWidth;
    }
    if (height > kImageMaxSide || height < kImageMinSide) {
        return kQelBadHeight;
    }
    if (!ImageIsValid(image)) {
        return kQelBadImage;
    }
    bool fax = ImageIsFaxResolution(x_dpi, y_dpi);
    if (fax) {
        height = static_cast<uint16_t>(height * 2);
        y_dpi = static_cast<uint16_t>(y_dpi * 2);
    }
    BandsFree(image);
    // GeometrySet writes nothing when it fails, so the sizes are cleared here to match the bands
    // just freed.
    image->width = 0;
    image->height = 0;
    image->bytes_per_row = 0;
    image->rows_per_band = 0;
    image->state_flags = 0;
    Status st = GeometrySet(image, width, height);
    if (st != kOk) {
        return st;
    }
    image->x_dpi = x_dpi;
    image->y_dpi = y_dpi;
    image->releasable = 1;
    image->backing_flags = fax ? kBackingFaxDoubled : 0;
    return kOk;
}

void ImageTempFolderSet(const char* folder) {
    std::snprintf(Model().temp_folder, sizeof(Model().temp_folder), "%s", folder);
}

void PictTempCounterSet(uint32_t value) {
    Model().temp_counter = value;
}

// The name is only found, not reserved: no file is created. The counter moves past each number
// tried, so the next call starts with a different one.
Status PictTempNameMake(char* name) {
    ImageModelState& m = Model();
    name[0] = '\0';
    bool found = false;
    while (m.temp_counter < kTempNameLimit) {
        int n = std::snprintf(name, kImagePathBytes, "%s%06ui.~~~", m.temp_folder,
                              static_cast<unsigned>(m.temp_counter % kTempNameModulus));
        ++m.temp_counter;
        // snprintf answers the length it wanted, so 160 or more means a cut-off name. The digits
        // and suffix take 11 characters, which leaves 148 for the folder; a longer one would fail
        // for every number, so the search stops.
        if (n < 0 || n >= kImagePathBytes) {
            break;
        }
        if (FileExists(0, name) == 0) {
            found = true;
            break;
        }
    }
    // Brings the counter back below 1000000 so that the next call again has a full round of tries:
    // 1000001 becomes 1, and 2000000 becomes 0.
    m.temp_counter %= kTempNameModulus;
    if (!found) {
        name[0] = '\0';
        return kImageNoTempName;
    }
    return kOk;
}

}  // namespace qel
