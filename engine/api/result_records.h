// The work records of result building: a recognized line (RELine) cut into
// TextRuns, one RunGroup per line; runs stacked into RunColumns, columns that
// share rows into RunBands, the tab candidates of the columns, paragraph
// groups; and the values every stage of one page's build reads. All of them
// live in the build's own heap and go with it.
#pragma once

#include <cstdint>

#include "analysis/segment.h"
#include "foundation/mem_heap.h"
#include "qel.h"

namespace qel {

struct PageRecord;
struct PageRegion;
struct TabCandidate;
struct RunGroup;

// Result-building codes.
constexpr Status kResultBuildDone = 0x1A01;    // no block left: success
constexpr Status kResultNoInitial = 0x1A00;    // the run has no large initial
constexpr Status kResultLineTooLong = 0x1A04;  // more than 1000 characters in a run
constexpr Status kResultLineEmpty = 0x1A05;    // a run without characters

// Line format bits of a PageLine; runs and run groups carry the same bits.
constexpr uint16_t kLineRagged = 0x0002;
constexpr uint16_t kLineRight = 0x0004;
constexpr uint16_t kLineJustified = 0x0008;
constexpr uint16_t kLineContinued = 0x0010;
constexpr uint16_t kLineHanging = 0x0020;
constexpr uint16_t kLineFirstIndent = 0x0040;
constexpr uint16_t kLineParagraphEnd = 0x0080;
constexpr uint16_t kLineListItem = 0x0100;
constexpr uint16_t kLineCentred = 0x0400;
constexpr uint16_t kLineAtTab = 0x0800;
constexpr uint16_t kLineInitial = 0x1000;
constexpr uint16_t kLineLeader = 0x2000;
constexpr uint16_t kLineTableRow = 0x8000;
// What of a run's flags reaches its line's format.
constexpr uint16_t kRunFormatBits = 0x8FEE;
// Run-only bits.
constexpr uint16_t kRunNoise = 0x0004;       // in a noise column
constexpr uint16_t kRunMarkedLine = 0x0100;  // its RELine carried flag 0x0020

// Word flags read by result building (the others are in analysis/segment.h).
constexpr uint16_t kWordAttributes = 0x001F;  // bold, italic, underline, super-, subscript
constexpr uint16_t kWordBold = 0x0001;
constexpr uint16_t kWordItalic = 0x0002;
constexpr uint16_t kWordSuperscript = 0x0008;
constexpr uint16_t kWordSubscript = 0x0010;
constexpr uint16_t kWordLineGoesOn = 0x0200;  // the text goes on in the next line

constexpr int16_t kNoRunLeft = 32767;
constexpr int16_t kNoRunRight = -1;
constexpr uint8_t kNoTabIndex = 255;
constexpr uint8_t kGroupSizeMax = 72;

// Tab candidate kinds; bit 0x80 marks a dotted leader leading to it.
constexpr uint8_t kTabLeft = 0;
constexpr uint8_t kTabRight = 1;
constexpr uint8_t kTabCentre = 2;
constexpr uint8_t kTabDropped = 255;
constexpr uint8_t kTabLeaderBit = 0x80;

// Left, top, right, bottom; right and bottom exclusive as in the records.
struct Box {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

struct TextRun {
    Box rect;
    int16_t prev_right;  // right edge of the run before it in its line, -1 for the first
    int16_t next_left;   // left edge of the run after it, 32767 for the last
    WordRecord* first_word;
    WordRecord* last_word;
    uint16_t flags;
    int16_t baseline;
    uint8_t smallest_size;
    uint8_t tab_index;
    TextRun* next;         // of the same line
    TextRun* column_next;  // of the same column
    TabCandidate* tab;
    RunGroup* group;  // the line it belongs to
};

struct RunGroup {
    uint16_t flags;
    uint8_t smallest_size;
    uint8_t first_code;
    WordRecord* first_word;
    Box rect;
    TextRun* first_run;
    TextRun* last_run;
    RunGroup* next;
};

// RunColumn::state
constexpr uint16_t kColumnOpen = 0;
constexpr uint16_t kColumnConflict = 1;
constexpr uint16_t kColumnClosed = 2;

struct RunColumn {
    uint16_t state;
    uint16_t run_count;
    Box rect;
    TextRun* first_run;
    TextRun* last_run;
    RunColumn* next;
    RunColumn* band_next;  // of the same band, in left order
};

struct RunBand {
    int16_t top;
    int16_t bottom;
    RunColumn* first_column;
    RunColumn* last_column;
    RunBand* next;
};

struct TabCandidate {
    int16_t position;
    uint8_t kind;
    uint8_t index;
    TabCandidate* next;
};

struct ParagraphGroup {
    MemHeapId heap;
    uint16_t zero1;
    uint16_t zero2;
    RunGroup* first_group;
    RunGroup* last_group;
    ParagraphGroup* next;
    TabCandidate* tabs;
};

// What every stage of one page's build reads.
struct ResultPageValues {
    PageRecord* page;
    char illegible;        // the client's illegible character
    double scale;          // 3000 / dots per inch: 10 at 300 dpi
    uint8_t locate_state;  // 1 or 2: located by that locate method; 3 by the caller
    int16_t text_left;     // least left edge over all blocks
    int16_t text_right;    // greatest right edge
    int16_t page_width;
    int16_t page_height;
};

// A region made for a block, kept for the picture pass.
struct BlockRegion {
    REBlock* block;
    PageRegion* region;
    BlockRegion* next;
};

struct ResultBuildContext {
    MemHeapId heap;
    uint16_t threshold;  // score above which a character is a suspect
    PageRecord* page;
    REPage* repage;
    REBlock* current;
    uint16_t margin_numbers;  // 1 when line numbers were cut from the left margin
    ResultPageValues values;
    BlockRegion* made_first;
    BlockRegion* made_last;
};

// One zero-filled record from the build's heap.
template <typename T>
Status ResultAlloc(MemHeapId heap, T** out) {
    return MemHeapAllocRecord(heap, out);
}

inline int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace qel
