// LineText: the recognized characters of one line as an editable text with a
// caret and a selection, the StyleRuns that cover it (each naming a LineStyle
// of its region's style table) and its LineSuspects in position order. Every
// insertion and deletion keeps runs and suspects in step with the text.
#pragma once

#include <cstdint>

#include "foundation/array_list.h"
#include "foundation/mem_heap.h"

namespace qel {

constexpr uint16_t kLineTextMaxChars = 1023;
constexpr uint16_t kLineTextMaxBytes = 1024;
constexpr uint16_t kLineTextGrowSpare = 25;
constexpr uint16_t kLineTextShrinkSpare = 50;
constexpr uint16_t kLineTextFormatLow = 0x30;
constexpr uint16_t kLineTextFormatHigh = 0xC0;
constexpr uint8_t kLineStyleMinPoints = 5;
constexpr uint8_t kSuspectIllegible = 255;
constexpr uint16_t kProgressSuspectRemoved = 63;

struct LineStyle {
    uint16_t font;
    uint16_t attributes;
    uint8_t point_size;
    uint8_t zero;
};

struct StyleRun {
    uint16_t length;
    uint16_t style_index;
};

struct LineSuspect {
    MemHeapId heap;
    uint16_t position;
    int16_t rect[4];  // left, top, right, bottom
    uint16_t aux;
    uint8_t confidence;  // 0 best .. 254, 255 illegible
    uint8_t zero;
};

struct TabStop {
    uint16_t position;
    uint8_t kind;    // 0 left, 1 right, 2 centre, 3 decimal
    uint8_t leader;  // '.' for a dotted leader, else 0
};

struct LineText {
    MemHeapId heap;
    char* buffer;  // null until the first insertion
    uint16_t capacity;
    uint16_t length;
    ArrayList* style_table;  // the region's, shared
    ArrayList* runs;
    ArrayList* suspects;
    uint16_t layout_word;
    uint16_t selection_start;
    uint16_t selection_end;
    uint16_t caret;
    uint16_t format;
};

Status LineTextCreate(MemHeapId heap, ArrayList* style_table, LineText** out);
void LineTextDestroy(LineText* text);
// Inserts at the caret with a style (null joins the neighbouring run);
// kLineTextTooLong when the text would pass 1023 characters.
Status LineTextInsert(LineText* text, const char* string, const LineStyle* style);
void LineTextSelectionSet(LineText* text, uint16_t start, uint16_t end, uint16_t caret);
Status LineTextSelectionDelete(LineText* text);
Status LineTextStringGet(const LineText* text, const char** out);
const char* LineTextStringPtrGet(const LineText* text);
uint16_t LineTextLengthGet(const LineText* text);
uint16_t LineTextRunCountGet(const LineText* text);
uint16_t LineTextRunLengthGet(const LineText* text, uint16_t n);
uint16_t LineTextRunStyleIndexGet(const LineText* text, uint16_t n);
LineStyle* LineTextRunStyleGet(const LineText* text, uint16_t n);
// Inserts before the first suspect at the same or a later position.
Status LineSuspectAdd(LineText* text, uint16_t position, uint8_t confidence, const int16_t rect[4],
                      uint16_t aux);
bool LineTextSuspectGet(const LineText* text, uint16_t n, LineSuspect** out);
uint16_t LineTextSuspectCountGet(const LineText* text);
uint16_t LineTextLayoutWordGet(const LineText* text);
void LineTextLayoutWordSet(LineText* text, uint16_t value);
uint16_t LineTextFormatGet(const LineText* text, uint16_t field);
void LineTextFormatSet(LineText* text, uint16_t field, uint16_t value);

Status LineStyleTableCreate(MemHeapId heap, uint16_t capacity, ArrayList** out);
void LineStyleTableDestroy(ArrayList* table, MemHeapId heap);
// true and the index of the first entry with the same size, font and attributes.
bool LineStyleFind(const ArrayList* table, uint8_t point_size, uint16_t font, uint16_t attributes,
                   uint16_t* index);
Status LineStyleAppend(ArrayList* table, MemHeapId heap, const LineStyle& style, uint16_t* index);

Status TabStopCreate(MemHeapId heap, TabStop** out);
void TabStopFree(MemHeapId heap, TabStop* stop);
void TabStopSet(TabStop* stop, uint16_t position, uint8_t kind);

// Thin typed access to pointer lists.
template <typename T>
T* ListItem(const ArrayList* list, uint16_t index) {
    void* item = nullptr;
    if (list == nullptr || !ArrayListGet(list, index, &item)) {
        return nullptr;
    }
    return static_cast<T*>(item);
}
inline uint16_t ListCount(const ArrayList* list) {
    return list == nullptr ? 0 : list->count;
}

}  // namespace qel
