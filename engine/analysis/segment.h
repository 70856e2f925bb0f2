// Segmentation: the stage of a recognize job that cuts the located lines of a
// page into the recognition page (REPage, qel.h): one REBlock per text zone,
// RELines of WordRecords of GlyphRecords, every glyph with its own bitmap.
// This header holds the flag values of those records, the stage's status
// codes, the stage-wide values every segmentation function reads, and the
// record helpers; the driver's entry points are in segment_driver.h.
//
// Coordinates: located lines, words and blobs are in byte columns and rows
// (inclusive); glyphs, words and lines of the recognition page in pixels,
// right and bottom exclusive.
#pragma once

#include <cstdint>

#include "analysis/scratch_pool.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

struct ImageRecord;

// --- status codes of segmentation (0x12xx) ----------------------------------
constexpr Status kSegNothingLeft = 0x1201;   // nothing of a line (or part) is left
constexpr Status kSegNoMark = 0x1202;        // a scratch mark could not be opened
constexpr Status kSegTooLarge = 0x1203;      // bitmap limits, or work arrays not had
constexpr Status kSegDone = 0x1205;          // all blocks built
constexpr Status kLabelNothing = 0x1225;     // 4645: nothing to split
constexpr Status kLabelTooMany = 0x1221;     // 4641: label limit, or all dropped
constexpr Status kLabelNoMark = 0x1222;      // 4642
constexpr Status kLabelNoMemory = 0x1223;    // 4643
constexpr Status kLabelTooManyRuns = 0x1224; // 4644
// Codes one line, part or piece answers and the caller skips.
inline bool SegLineResult(Status st) {
    return st >= 0x1200 && st <= 0x127F;
}
// The component-labelling codes that end splitting at once.
inline bool SegSplitAbort(Status st) {
    return st >= 8705 && st <= 8959;
}

// --- flags of the recognition page's records ---------------------------------
// REBlock::flags
constexpr uint16_t kREBlockFixedPitch = 0x0001;
constexpr uint16_t kREBlockPicture = 0x0002;
constexpr uint16_t kREBlockGraphicLeft = 0x0010;
constexpr uint16_t kREBlockGraphicRight = 0x0020;
constexpr uint16_t kREBlockGraphicAbove = 0x0040;
constexpr uint16_t kREBlockGraphicBelow = 0x0080;
constexpr uint16_t kREBlockClipped = 0x0100;  // caller region, edges in pixels
constexpr uint16_t kREBlockNested = 0x4000;   // caller region described by a nested list
constexpr uint16_t kREBlockMarked = 0x8000;   // caller region whose words are marked
// RELine::flags
constexpr uint16_t kRELineFixedPitch = 0x0001;
constexpr uint16_t kRELineHeightsDoubtful = 0x0002;
constexpr uint16_t kRELineSmoothTested = 0x0004;
constexpr uint16_t kRELineLowDerived = 0x0010;
constexpr uint16_t kRELineBoxed = 0x0020;  // the located line carried flag 0x1000
// WordRecord::flags
constexpr uint16_t kWordUnderline = 0x0004;
constexpr uint16_t kWordDoubtfulSplit = 0x0020;
constexpr uint16_t kWordDoubtfulJoin = 0x0040;
constexpr uint16_t kWordSuspect = 0x0080;
constexpr uint16_t kWordInitial = 0x1000;
constexpr uint16_t kWordLeader = 0x2000;
constexpr uint16_t kWordNewColumn = 0x4000;
constexpr uint16_t kWordMarked = 0x8000;
// GlyphRecord::flags
constexpr uint8_t kGlyphColumnMark = 0x01;  // first glyph of a part after a stroke
constexpr uint8_t kGlyphCallerMark = 0x02;
constexpr uint8_t kGlyphPiece = 0x04;       // a piece, the next record is the next piece
constexpr uint8_t kGlyphAfterGap = 0x10;    // after a doubtful join or a merge
constexpr uint8_t kGlyphUnderline = 0x40;
constexpr uint8_t kGlyphRebuilt = 0x80;     // tall glyph rebuilt from stacked pieces
// Line-record flag (WordRecord::flags of a line record before the lines are
// built): the located line carried flag 0x1000.
constexpr uint16_t kRecordBoxedLine = 0x0001;
// Located line flag: segment by the general path.
constexpr uint16_t kLineGeneralPath = 0x0008;
constexpr uint16_t kLocatedLineBoxed = 0x1000;
// Located word (part) flags read by line segmentation.
constexpr uint16_t kPartUnderlined = 0x0020;
constexpr uint16_t kPartAfterStroke = 0x0040;
constexpr uint16_t kPartCallerMarked = 0x0080;

constexpr uint16_t kGlyphReject = 127;
constexpr uint8_t kWordBaselineUnknown = 255;  // WordRecord::baseline_offset until measured
constexpr uint16_t kGlyphStacked = 100;  // code while segmenting: stacked pieces

// --- limits -----------------------------------------------------------------
constexpr uint32_t kGlyphBitmapMax = 41960;
constexpr uint32_t kGlyphRowBytesMax = 200;
constexpr uint32_t kAltPoolBytes = 20480;
constexpr uint32_t kSegHeapFirst = 16384;
constexpr uint32_t kSegHeapGrow = 16384;
constexpr uint16_t kSaveBlockBytes = 5120;

// --- the stage-wide values ---------------------------------------------------
struct SaveBlock;

struct SegStage {
    REPage* page;
    ImageRecord* image;
    MemHeapId record_heap;
    MemHeapId bitmap_heap;
    uint16_t min_char_height;   // y dpi x 10 / 300 (10 below 100 dpi)
    uint16_t draft_merge_gap;   // 2
    uint16_t baseline_flag;     // corner contacts join (letter quality, < 250 dpi)
    WordRecord* free_words;     // recycled line records
    uint16_t split_flag;        // draft lines: split wide cells into components
    uint16_t split_sticky;
    uint16_t draft_fixed_count;
    int16_t cut_gap_estimate;   // draft cut joining
    SaveBlock* save[2];         // the two save chains' first blocks
    // The rows of the line being segmented.
    bool line_locked;
    int32_t line_top;
    int32_t line_bottom;
    int32_t band_locked;  // the band held for single-row reading, -1 none
};

SegStage& SegStageGet();
// Every value back to its start (the page, heaps and image stay).
void SegStageReset(uint16_t y_dpi);

// --- rows of the page image ---------------------------------------------------
// Locks the rows of a line when they lie within two adjacent bands; otherwise
// rows are locked band by band as they are read.
Status SegLineRowsLock(int32_t top, int32_t bottom);
void SegLineRowsUnlock();
// Address of byte column 0 of row y, or null with *st set (lock failure, or a
// row outside the image). Valid until the next SegRow of another band or the
// line's unlock.
uint8_t* SegRow(int32_t y, Status* st);
// Releases the band held for single-row reading.
void SegRowRelease();

// --- records ------------------------------------------------------------------
// A zeroed record of the page's record heap; null with *st on failure.
void* SegRecordAlloc(uint32_t size, Status* st);
template <typename T>
T* SegRecordNew(Status* st) {
    return static_cast<T*>(SegRecordAlloc(static_cast<uint32_t>(sizeof(T)), st));
}
void SegRecordFree(void* p, uint32_t size);
// A zeroed bitmap of the bitmap heap; null with *st on failure.
uint8_t* SegBitmapAlloc(uint32_t bytes, Status* st);
void SegBitmapFree(uint8_t* bitmap, uint32_t bytes);
inline uint32_t GlyphHeight(const GlyphRecord* g) {
    return static_cast<uint32_t>(g->rect.bottom - g->rect.top);
}
inline int32_t RectWidth(const QelRect& r) {
    return int32_t{r.right} - r.left;
}
inline int32_t RectHeight(const QelRect& r) {
    return int32_t{r.bottom} - r.top;
}
inline uint8_t BytesPerRow(int32_t left, int32_t right) {
    return static_cast<uint8_t>((right - 1) / 8 - left / 8 + 1);
}
inline uint32_t GlyphBitmapBytes(const GlyphRecord* g) {
    return GlyphHeight(g) * g->bytes_per_row;
}
// Frees a glyph's bitmap unless the next glyph shares it, then the record.
void GlyphFree(GlyphRecord* g);
// Every glyph of a list.
void GlyphsFree(GlyphRecord* first);

// A line record from the stage's free list or the record heap (zeroed).
WordRecord* LineRecordNew(Status* st);
void LineRecordRecycle(WordRecord* r);
// Frees the glyphs of a chain of line records and recycles the records.
void LineRecordsFree(WordRecord* first);
// A new word like the template: next null, blanks 0, font id, flags, both
// heights and the join field copied; null when memory is short.
WordRecord* WordRecordNewLike(const WordRecord* tmpl);
// Left of the first glyph, right of the last, least top, greatest bottom.
void GlyphListBox(QelRect* out, const GlyphRecord* first);
// Rectangle and count from the word's glyphs; previous links rebuilt.
void WordBoundsFromGlyphs(WordRecord* w);
// Rectangle and count from the line's words.
void LineBoundsFromWords(RELine* line);
void GlyphLinksRebuild(GlyphRecord* first);
uint16_t GlyphCount(const GlyphRecord* first);
void MemZero(void* address, uint32_t n);

// Every glyph of the records gets code 127.
void LineRecordsReject(WordRecord* records);

// The line records of one block between its building and the building of its
// lines.
struct SegBlockChain {
    REBlock* block;
    WordRecord* records;
    SegBlockChain* next;
};

// --- the save chains of erased ink ---------------------------------------------
// First blocks are made by the driver; NeighbourInkMask erases the ink of
// neighbouring lines around a part into chain 0, GroupNeighbourInkMask around a
// group into chain 1; MaskedInkRestore writes a chain back.
struct SaveBlock {
    MemHandleId handle;
    SaveBlock* next;
    uint16_t used;  // bytes of records written after the header
};
Status SaveBlockNew(SaveBlock** out);
// Appends a record of count bytes of one byte column from row on to the chain
// whose last block is *current (a record too long for a block is split by
// rows); false when a further block could not be had.
bool SaveRecordWrite(SaveBlock** current, uint16_t column, uint16_t row, uint16_t count,
                     const uint8_t* bytes);
void SaveChainFree(SaveBlock* first);
void MaskedInkRestore(SaveBlock* first);

}  // namespace qel
