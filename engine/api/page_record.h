// PageRecord: one page of the client with its size, resolution, statuses,
// image, layouts and two region lists. The first lock makes the page's heap
// and lists and reloads its saved records; the last unlock of a changed page
// writes them to its swap file and frees them. When that save fails the
// lists stay in memory, so no result is lost.
#pragma once

#include <cstdint>

#include "api/page_region.h"
#include "foundation/array_list.h"
#include "foundation/file_layer.h"
#include "foundation/image.h"
#include "foundation/mem_heap.h"
#include "qel.h"

namespace qel {

struct ClientRecord;

constexpr int kSwapNameBytes = 16;
constexpr uint16_t kPageListStartCapacity = 10;
constexpr uint32_t kPageHeapInitial = 16384;
constexpr uint32_t kPageHeapGrow = 8192;
constexpr uint16_t kPageStyleDefault = 17;
constexpr uint16_t kPageStyleAlternate = 18;

// PageRecord::flags
constexpr uint16_t kPageChanged = 0x0002;
constexpr uint16_t kPagePicturesFound = 0x0004;
constexpr uint16_t kPageStraightened = 0x0008;
constexpr uint16_t kPageSelectedAll = 0x0010;
constexpr uint16_t kPageTextRegionRemoved = 0x0020;
constexpr uint16_t kPageTextListChanged = 0x0040;
constexpr uint16_t kPageCurrent = 0x0200;
constexpr uint16_t kPageHasPicture = 0x0400;
constexpr uint16_t kPageHasTextRegion = 0x0800;
constexpr uint16_t kPageNoRegions = 0x1000;
constexpr uint16_t kPageLocated = 0x2000;
constexpr uint16_t kPageRecognized = 0x4000;
constexpr uint16_t kPageTextListFilled = 0x8000;

// PageRecord::flags2
constexpr uint16_t kPageIllegiblePending = 0x0001;
constexpr uint16_t kPageReloadLists = 0x0004;
constexpr uint16_t kPageFirstPassCurrent = 0x0008;
constexpr uint16_t kPageRecognizedAtTextChange = 0x0040;

// Locate status and state values.
constexpr uint8_t kLocateNone = 0;
constexpr uint8_t kLocateByCaller = 3;
constexpr uint8_t kLocateRunning = 4;
// Recognize status values.
constexpr uint8_t kRecognizeNone = 1;
constexpr uint8_t kRecognizeRunning = 2;
constexpr uint8_t kRecognizeDone = 3;

// Document page state: the contents still lie in the open document.
constexpr uint8_t kDocPagePending = 1;
constexpr uint8_t kDocPageReadAgain = 255;

// Resolution units of a page (PageRecord::unit).
constexpr uint8_t kPageUnitInch = 1;
constexpr uint8_t kPageUnitCentimetre = 2;
constexpr uint8_t kPageUnitOther = 4;

// Region lists of a page.
constexpr uint16_t kTextRegionList = 0;
constexpr uint16_t kAllRegionList = 1;

struct PageRecord {
    MemHeapId heap;  // made at the first lock, destroyed at the last unlock
    uint32_t tag;
    uint16_t flags;
    uint16_t flags2;
    uint8_t unit;
    uint8_t unused;
    int16_t x_dpi;
    int16_t y_dpi;
    int16_t origin_x;
    int16_t origin_y;
    int16_t width;
    int16_t height;
    uint32_t reserved;
    ArrayList* selected_list;
    uint16_t selected_index;
    void* repage;         // the recognition page, or null
    void* layout;         // the located layout context, or null
    void* region_layout;  // the layout context of the caller's regions, or null
    ImageRecord* image;
    ArrayList* text_regions;
    uint16_t text_index;
    ArrayList* all_regions;
    uint16_t all_index;
    uint16_t line_total;
    uint16_t chars_61;  // characters with confidence 61-254
    uint16_t chars_81;
    uint16_t chars_121;
    uint16_t chars_illegible;
    uint16_t chars_total;
    uint8_t illegible;  // the illegible character written in the texts
    uint8_t locate_state;
    uint8_t recognize_kind;
    uint16_t lock_count;
    MemHeapId client_heap;
    uint16_t swap_mode;
    char swap_name[kSwapNameBytes];
    int16_t bounds[4];
    uint16_t text_region_count;  // kept while unlocked
    uint16_t all_region_count;
    void* first_pass;  // the first-pass layout context, or null
    ClientRecord* client;
    uint8_t doc_page_state;
    uint32_t doc_word;  // the page's place in its document
    ClientRecord* job_client;
    uint8_t locate_status;
    uint8_t recognize_status;
    uint8_t client_illegible;
    uint8_t deskew_status;
    uint16_t style;
    uint32_t reserved2;
    int16_t skew;
    // The map between the scanned and the straightened image of this page:
    // skew, x offset, left margin, row shift, image height; on while the page
    // holds the straightened image.
    int16_t skew_map[5];
    uint16_t skew_map_on;
};

Status PageCreate(uint32_t tag, MemHeapId client_heap, PageRecord** out);
// Deletes the swap file, frees the lists, the image and the record.
Status PageDestroy(PageRecord* page);
Status PageLock(PageRecord* page);
// The last unlock of a changed page saves it; a failed save keeps the lists
// (and the changed flag) in memory and answers the save's code.
Status PageUnlock(PageRecord* page);
Status PageSave(PageRecord* page);
// A free "NNNNNNt.~~~" name in the temp folder; kPageNoSwapName when none.
Status PageSwapNameMake(char name[kSwapNameBytes]);
// The temp folder and the page's swap name ("" when it has none) in a buffer
// of kFilePathMax + 1 bytes.
void PageSwapPathGet(const PageRecord* page, uint16_t* mode, char* path);
void PageSwapNameSet(PageRecord* page, uint16_t mode, const char* name);
void PageGeometrySet(PageRecord* page, int16_t width, int16_t height, uint8_t unit, int16_t x_dpi,
                     int16_t y_dpi);
void PageGeometryGet(const PageRecord* page, int16_t* width, int16_t* height, int16_t* x_dpi,
                     int16_t* y_dpi);
void PageGeometryFromImage(PageRecord* page, const ImageRecord* image);
void PageBoundsGet(const PageRecord* page, int16_t bounds[4]);
void PageBoundsSet(PageRecord* page, const int16_t bounds[4]);
uint8_t PageLocateStateGet(const PageRecord* page);
void PageLocateStateSet(PageRecord* page, uint8_t state);
// Makes the page's heap and both lists (locate state and recognize kind 0).
Status PageListsCreate(PageRecord* page);
// Keeps the region counts, destroys every region, the lists and the heap.
Status PageListsFree(PageRecord* page);
// Counts the characters of the all-region lines by confidence, then all.
void PageSuspectsCount(PageRecord* page);
void PageCharCount(PageRecord* page);
// Writes the page's illegible character over every illegible suspect.
void PageIllegibleWrite(PageRecord* page);
// Destroys the page's recognition page (both of its heaps) and clears the
// pointer; nothing without one.
void PageREPageFree(PageRecord* page);
// Makes repage (or null) the page's recognition page; the page owns it from
// then on.
void PageREPageSet(PageRecord* page, REPage* repage);

}  // namespace qel
