// The banded 1-bit page image: an ImageRecord on the engine's image list whose
// rows are cut into bands of at most 65,000 bytes, each a discardable memory
// block of its own. Bit 1 is black; the leftmost pixel is a byte's top bit; a
// row is an even number of bytes. Locks and cursors are in image_lock.h.
#pragma once

#include <cstdint>

#include "foundation/image_status.h"
#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"

namespace qel {

struct ImageFile;

constexpr int kImagePathBytes = 160;
constexpr uint32_t kImageBandBytes = 65000;  // largest band allocation, less one byte
constexpr uint16_t kImageMinSide = 32;       // QelImageSizeSet limits
constexpr uint16_t kImageMaxSide = 8192;

// ImageRecord::state_flags
constexpr uint8_t kImageFileBacked = 1;  // bands reload from a file when dropped
constexpr uint8_t kImageHoldsPixels = 2;

// ImageRecord::backing_flags
constexpr uint16_t kBackingOpenFile = 1;    // backed by an open ImageFile at an IFD offset
constexpr uint16_t kBackingAltered = 2;     // pixels were whitened and differ from the file
constexpr uint16_t kBackingSourceOpen = 4;  // source file held open for band reloads
constexpr uint16_t kBackingFaxDoubled = 8;  // every file row fills two image rows

// ImageBand::state
constexpr uint8_t kBandNeverAllocated = 0;
constexpr uint8_t kBandLoaded = 1;
constexpr uint8_t kBandNotLoaded = 2;  // allocated but not loaded, or released

// The flags a band block is allocated with: zero-filled and discardable.
constexpr uint16_t kBandBlockFlags = kMemDiscardable | kMemZeroFill;

// Rectangles of the locks and copies: right and bottom exclusive unless a
// function says otherwise.
struct ImageRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

struct ImageBand {
    uint8_t* data;  // first byte, meaningful only while the band holds memory
    MemSlot slot;   // 0: no memory
    uint8_t state;  // kBand*
    uint8_t lock_count;
    uint16_t byte_count;  // rows of the band x bytes per row
    uint16_t first_row;
    uint16_t last_row;
};

struct ImageRecord {
    ImageRecord* next;
    uint16_t x_dpi;
    uint16_t y_dpi;          // doubled for a fax-resolution image
    uint16_t width;          // bytes per row x 8
    uint16_t height;         // doubled for a fax-resolution image
    uint16_t bytes_per_row;  // even
    uint16_t rows_per_band;  // even, unless lowered to an odd height
    uint16_t band_count;
    ImageBand** bands;
    uint16_t current_band;  // cache for ImageRowGet
    uint8_t* current_data;
    char source_path[kImagePathBytes];
    uint8_t state_flags;  // kImageFileBacked, kImageHoldsPixels
    uint8_t releasable;   // pixel memory may be dropped by the release functions
    ImageFile* backing_file;
    uint16_t backing_flags;  // kBacking*
    uint32_t ifd_offset;     // the page's position in its backing or source file
    uint16_t lock_count;     // QelImageLock count
    uint16_t page_index;     // page in the source file
};

// What the image model needs from the write side (the image store), set by
// whoever owns the store. Unset hooks answer kImageNoStore / do nothing.
struct ImageStoreHooks {
    // Puts the image into the current client's image store and backs it by it.
    Status (*put)(ImageRecord* image);
    // Unlinks the page at an IFD offset from its file's IFD chain.
    Status (*page_unlink)(ImageFile* file, uint32_t ifd_offset);
};
void ImageStoreHooksSet(const ImageStoreHooks& hooks);
const ImageStoreHooks& ImageStoreHooksGet();

// Band geometry of a width and height in pixels (fax doubling already applied).
struct ImageGeometry {
    uint16_t width;
    uint16_t bytes_per_row;
    uint16_t rows_per_band;
    uint16_t band_count;
};
ImageGeometry ImageGeometryCompute(uint16_t width, uint16_t height);
// True for |x dpi - 200| < 20 and |y dpi - 100| < 20.
bool ImageIsFaxResolution(uint16_t x_dpi, uint16_t y_dpi);

// The image heap, created at engine start and destroyed at its end.
Status ImageHeapInit();
Status ImageHeapTerm();
MemHeapId ImageHeapGet();
ImageRecord* ImageListHead();

// A new image at the head of the image list; width 0 makes one without bands.
// Widths above 8192 and heights above 8192 (before fax doubling) answer
// kQelBadWidth / kQelBadHeight.
Status ImageCreate(uint16_t width, uint16_t height, uint16_t x_dpi, uint16_t y_dpi,
                   ImageRecord** out);
// Unlinks the image's page from its backing file, frees its bands and record.
Status ImageDestroy(ImageRecord* image);
uint16_t ImageIsValid(const ImageRecord* image);
uint16_t ImageIsEmpty(const ImageRecord* image);
// Resizes an image that nobody has locked (QelImageSizeSet): 0xF02B, 0xF02C,
// 0xF003 or a memory code (the image is then left without bands).
Status ImageSizeSet(ImageRecord* image, uint16_t width, uint16_t height, uint16_t x_dpi,
                    uint16_t y_dpi);

// Temporary picture names "<temp folder>NNNNNNi.~~~"; the folder ends with '/'.
void ImageTempFolderSet(const char* folder);
// Writes a free name (at most kImagePathBytes with its NUL), or an empty one
// when none is left. Answers kImageNoTempName for an empty name.
Status PictTempNameMake(char* name);
// Test hook: sets the process-wide name counter.
void PictTempCounterSet(uint32_t value);

}  // namespace qel
