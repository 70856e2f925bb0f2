/*
 * Keeps a line's characters in one heap buffer while two pointer lists describe them: runs, which
 * divide the text into styled stretches by length alone, and suspects, which hold character
 * positions. An insertion first deletes the selection, then edits the buffer, shifts the suspects
 * and finally adjusts the runs; a deletion edits the buffer, then the runs, then the suspects.
 * Runs name their style by index into a table the text borrows, so new styles go to its end and
 * existing indices keep their meaning. Capacity counts bytes including the terminator.
 */
#include "api/line_text.h"

#include <cstring>
#include <utility>

#include "api/page_store_status.h"
#include "foundation/progress.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

constexpr uint16_t kListStartCapacity = 10;

// The size handed back to the heap is taken from T, so the pointer must have the type the record
// was allocated as. Null is ignored.
template <typename T>
void RecordFree(MemHeapId heap, T* record) {
    if (record != nullptr) {
        MemHeapFree(heap, record, sizeof(T));
    }
}

// On success the list holds the record, and RunRemove or LineTextDestroy frees it later; if the
// list insertion fails it is freed here. An index equal to the run count appends.
Status RunInsert(LineText* text, uint16_t index, uint16_t length, uint16_t style_index) {
    StyleRun* run = nullptr;
    Status st = MemHeapAllocRecord(text->heap, &run);
    if (st != kOk) {
        return st;
    }
    run->length = length;
    run->style_index = style_index;
    st = ArrayListInsert(text->runs, index, run);
    if (st != kOk) {
        RecordFree(text->heap, run);
    }
    return st;
}

void RunRemove(LineText* text, uint16_t index) {
    // Read before ArrayListDelete, because afterwards this index names the following run and the
    // record could no longer be reached.
    StyleRun* run = ListItem<StyleRun>(text->runs, index);
    ArrayListDelete(text->runs, index);
    RecordFree(text->heap, run);
}

// The style's index in the table, appending a copy (point size raised to the
// smallest size) when the table has no entry with the same values.
Status StyleIndexFor(LineText* text, const LineStyle& style, uint16_t* index) {
    // The lookup uses the size as given, before the raise below, so a style of size 3 does not
    // match an entry stored with size 5.
    if (LineStyleFind(text->style_table, style.point_size, style.font, style.attributes, index)) {
        return kOk;
    }
    LineStyle copy = style;
    if (copy.point_size <= kLineStyleMinPoints) {
        copy.point_size = kLineStyleMinPoints;
    }
    return LineStyleAppend(text->style_table, text->heap, copy, index);
}

// Finds the run at p, with o as the offset still to walk, and then grows it, inserts a new run
// before it or splits it. At a boundary the run that starts there is considered, not the one that
// ends there.
Status RunsAfterStyledInsert(LineText* text, uint16_t p, uint16_t n, const LineStyle& style) {
    uint16_t idx = 0;
    Status st = StyleIndexFor(text, style, &idx);
    if (st != kOk) {
        return st;
    }
    uint32_t o = p;
    uint16_t count = ListCount(text->runs);
    for (uint16_t i = 0; i < count; ++i) {
        StyleRun* run = ListItem<StyleRun>(text->runs, i);
        uint32_t length = run->length;
        // Offset 0 is never skipped, so an insertion at the start of the text is decided against
        // the first run, even one of length 0.
        if (o != 0 && o >= length) {
            o -= length;
            continue;
        }
        if (run->style_index == idx) {
            run->length = static_cast<uint16_t>(length + n);
            return kOk;
        }
        if (o == 0) {
            return RunInsert(text, i, n, idx);
        }
        // Splitting a run of 6 characters at offset 2 for 2 new ones gives lengths 2, 2 and 4, the
        // outer two with the old style.
        uint16_t old_style = run->style_index;
        run->length = static_cast<uint16_t>(o);
        st = RunInsert(text, static_cast<uint16_t>(i + 1), n, idx);
        if (st != kOk) {
            return st;
        }
        return RunInsert(text, static_cast<uint16_t>(i + 2), static_cast<uint16_t>(length - o),
                         old_style);
    }
    // Reached when p is at the end of the text or there are no runs yet. The last run's style is
    // not compared, so the new characters get a run of their own even if it is the same.
    return RunInsert(text, count, n, idx);
}

// Without a style the characters join the run holding p, or the run that
// ends at p.
void RunsAfterPlainInsert(LineText* text, uint16_t p, uint16_t n) {
    uint16_t count = ListCount(text->runs);
    if (count == 0) {
        return;
    }
    // The last run is the default because the loop ends without a break when p is the end of the
    // text.
    uint16_t target = static_cast<uint16_t>(count - 1);
    uint32_t o = p;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t length = ListItem<StyleRun>(text->runs, i)->length;
        if (o < length) {
            // With run lengths 1, 2, 2 and p = 3, o reaches 0 at run 2, so run 1, which ends
            // there, grows to 3. At p = 0 there is no earlier run and run 0 grows.
            target = (o == 0 && i > 0) ? static_cast<uint16_t>(i - 1) : i;
            break;
        }
        o -= length;
    }
    StyleRun* run = ListItem<StyleRun>(text->runs, target);
    run->length = static_cast<uint16_t>(run->length + n);
}

// Here o counts the characters before the range and r those still to remove. Once o is 0, whole
// runs are dropped and the last one touched is shortened. For lengths 2, 3, 4 and the range 1 to
// 6, the first keeps 1, the second goes and the third keeps 3.
void RunsRangeRemove(LineText* text, uint16_t start, uint16_t n) {
    uint32_t o = start;
    uint32_t r = n;
    uint16_t i = 0;
    while (r > 0 && i < ListCount(text->runs)) {
        StyleRun* run = ListItem<StyleRun>(text->runs, i);
        uint32_t length = run->length;
        if (o > 0) {
            if (o >= length) {
                o -= length;
                ++i;
                continue;
            }
            // The range lies inside this one run, so its two remaining parts stay joined and the
            // length just drops by r.
            if (o + r <= length) {
                run->length = static_cast<uint16_t>(length - r);
                return;
            }
            run->length = static_cast<uint16_t>(o);
            r -= length - o;
            o = 0;
            ++i;
            continue;
        }
        if (length > r) {
            run->length = static_cast<uint16_t>(length - r);
            return;
        }
        // A first run that the rest of the range covers exactly stays with length 0 instead of
        // being deleted. It keeps its style index, so a later insertion at position 0 with that
        // style grows it again.
        if (i == 0 && length == r) {
            run->length = 0;
            return;
        }
        // The next run moves into slot i, so i is not advanced.
        RunRemove(text, i);
        r -= length;
    }
}

// Drops the suspects in the half-open range from start to end and moves the later ones down by its
// length. With positions 2, 5, 5, 9 and the range 3 to 6, what remains is 2 and 6.
void SuspectsRangeRemove(LineText* text, uint16_t start, uint16_t end) {
    uint16_t n = static_cast<uint16_t>(end - start);
    uint16_t i = 0;
    while (i < ListCount(text->suspects)) {
        LineSuspect* s = ListItem<LineSuspect>(text->suspects, i);
        if (s->position >= start && s->position < end) {
            ArrayListDelete(text->suspects, i);
            // Posted after the suspect has left the list but before its record is freed, since the
            // event carries the pointer.
            ProgressEventPost(kProgressSuspectRemoved, s, nullptr);
            RecordFree(text->heap, s);
            continue;
        }
        if (s->position >= end) {
            s->position = static_cast<uint16_t>(s->position - n);
        }
        ++i;
    }
}

uint16_t Clamp(uint16_t value, uint16_t limit) {
    return value > limit ? limit : value;
}

}  // namespace

Status LineTextCreate(MemHeapId heap, ArrayList* style_table, LineText** out) {
    *out = nullptr;
    LineText* text = nullptr;
    // Buffer, length, capacity and the selection are not assigned below, so the text relies on the
    // record arriving zeroed.
    Status st = MemHeapAllocRecord(heap, &text);
    if (st != kOk) {
        return st;
    }
    text->heap = heap;
    text->style_table = style_table;
    st = ArrayListCreate(heap, kArrayListItemSize, kListStartCapacity, &text->runs);
    if (st == kOk) {
        st = ArrayListCreate(heap, kArrayListItemSize, kListStartCapacity, &text->suspects);
    }
    if (st != kOk) {
        // The text may have one list or none here; ListCount and ListItem accept a null list, so
        // the loops in LineTextDestroy find nothing to free.
        LineTextDestroy(text);
        return st;
    }
    *out = text;
    return kOk;
}

// Frees the buffer, the records and both lists, but leaves the style table alone because the text
// does not own it. Capacity is passed as the buffer's size, so it must stay equal to what was
// allocated.
void LineTextDestroy(LineText* text) {
    if (text == nullptr) {
        return;
    }
    MemHeapId heap = text->heap;
    if (text->buffer != nullptr) {
        MemHeapFree(heap, text->buffer, text->capacity);
    }
    for (uint16_t i = 0; i < ListCount(text->runs); ++i) {
        RecordFree(heap, ListItem<StyleRun>(text->runs, i));
    }
    for (uint16_t i = 0; i < ListCount(text->suspects); ++i) {
        RecordFree(heap, ListItem<LineSuspect>(text->suspects, i));
    }
    ArrayListDestroy(text->runs);
    ArrayListDestroy(text->suspects);
    RecordFree(heap, text);
}

// The selection is deleted before the string is measured, so an empty string still removes the
// selected characters. The insertion point is the caret, which a deletion has just moved to the
// start of the removed range.
Status LineTextInsert(LineText* text, const char* string, const LineStyle* style) {
    Status st = LineTextSelectionDelete(text);
    if (st != kOk) {
        return st;
    }
    uint32_t n = static_cast<uint32_t>(StringLength(string));
    uint16_t p = Clamp(text->caret, text->length);
    uint32_t length = text->length;
    if (n == 0) {
        return kOk;
    }
    // Strictly less, so that one byte remains for the terminator. The move of the tail takes the
    // terminator along.
    if (length + n < text->capacity) {
        std::memmove(text->buffer + p + n, text->buffer + p, length - p + 1);
        std::memcpy(text->buffer + p, string, n);
    } else {
        // The spare bytes save a reallocation for the next few characters. Near the limit the
        // request falls back to an exact fit: 1000 characters would want 1025 bytes and get 1001.
        uint32_t capacity = length + n + kLineTextGrowSpare;
        if (capacity > kLineTextMaxBytes) {
            capacity = length + n + 1;
        }
        if (capacity > kLineTextMaxBytes) {
            return kLineTextTooLong;
        }
        void* mem = nullptr;
        st = MemHeapAlloc(text->heap, capacity, &mem);
        if (st != kOk) {
            return st;
        }
        char* grown = static_cast<char*>(mem);
        std::memset(grown, 0, capacity);
        // On the first insertion there is no old buffer and length is 0, so there is nothing to
        // carry over.
        if (text->buffer != nullptr) {
            std::memcpy(grown, text->buffer, p);
            std::memcpy(grown + p + n, text->buffer + p, length - p);
            MemHeapFree(text->heap, text->buffer, text->capacity);
        }
        std::memcpy(grown + p, string, n);
        grown[length + n] = '\0';
        text->buffer = grown;
        text->capacity = static_cast<uint16_t>(capacity);
    }
    text->length = static_cast<uint16_t>(length + n);
    uint16_t after = static_cast<uint16_t>(p + n);
    // The caret ends up behind the new characters with an empty selection, so repeated insertions
    // follow one another.
    text->selection_start = text->selection_end = text->caret = after;
    for (uint16_t i = 0; i < ListCount(text->suspects); ++i) {
        LineSuspect* s = ListItem<LineSuspect>(text->suspects, i);
        // A suspect exactly at p moves too, because its character is pushed right by the new ones.
        if (s->position >= p) {
            s->position = static_cast<uint16_t>(s->position + n);
        }
    }
    if (style != nullptr) {
        return RunsAfterStyledInsert(text, p, static_cast<uint16_t>(n), *style);
    }
    RunsAfterPlainInsert(text, p, static_cast<uint16_t>(n));
    return kOk;
}

// Values past the end are cut to the length, but start may be greater than end;
// LineTextSelectionDelete swaps them.
void LineTextSelectionSet(LineText* text, uint16_t start, uint16_t end, uint16_t caret) {
    text->selection_start = Clamp(start, text->length);
    text->selection_end = Clamp(end, text->length);
    text->caret = Clamp(caret, text->length);
}

Status LineTextSelectionDelete(LineText* text) {
    uint16_t start = text->selection_start;
    uint16_t end = text->selection_end;
    if (start > end) {
        std::swap(start, end);
    }
    end = Clamp(end, text->length);
    // An empty text leaves here as well, since its length is 0, so the buffer is not null below.
    // The caret stays where it was.
    if (start >= text->length || start == end) {
        return kOk;
    }
    uint16_t n = static_cast<uint16_t>(end - start);
    uint32_t remaining = static_cast<uint32_t>(text->length) - n;
    // Small leftovers are closed up in place. With 200 characters in 225 bytes, deleting 190
    // leaves 10, and as 225 is not below 60 the text moves to a new buffer of 35 bytes.
    if (text->capacity < remaining + kLineTextShrinkSpare) {
        std::memmove(text->buffer + start, text->buffer + end, text->length - end + 1);
    } else {
        uint32_t capacity = remaining + kLineTextGrowSpare;
        void* mem = nullptr;
        // Allocated before the text is touched, so a failure leaves characters, runs, suspects and
        // selection as they were.
        Status st = MemHeapAlloc(text->heap, capacity, &mem);
        if (st != kOk) {
            return st;
        }
        char* shrunk = static_cast<char*>(mem);
        std::memset(shrunk, 0, capacity);
        std::memcpy(shrunk, text->buffer, start);
        std::memcpy(shrunk + start, text->buffer + end, text->length - end);
        MemHeapFree(text->heap, text->buffer, text->capacity);
        text->buffer = shrunk;
        text->capacity = static_cast<uint16_t>(capacity);
    }
    text->length = static_cast<uint16_t>(remaining);
    RunsRangeRemove(text, start, n);
    SuspectsRangeRemove(text, start, end);
    text->selection_start = text->selection_end = text->caret = start;
    return kOk;
}

Status LineTextStringGet(const LineText* text, const char** out) {
    *out = text->buffer;
    return kOk;
}
const char* LineTextStringPtrGet(const LineText* text) {
    return text->buffer;
}
uint16_t LineTextLengthGet(const LineText* text) {
    return text->length;
}
uint16_t LineTextRunCountGet(const LineText* text) {
    return ListCount(text->runs);
}
// An index past the last run gives 0, which a real run can also have, so loops should be bounded
// by LineTextRunCountGet.
uint16_t LineTextRunLengthGet(const LineText* text, uint16_t n) {
    StyleRun* run = ListItem<StyleRun>(text->runs, n);
    return run == nullptr ? 0 : run->length;
}
uint16_t LineTextRunStyleIndexGet(const LineText* text, uint16_t n) {
    StyleRun* run = ListItem<StyleRun>(text->runs, n);
    return run == nullptr ? 0 : run->style_index;
}
// Points at the shared table entry itself, so a change made through it shows in other runs with
// the same index.
LineStyle* LineTextRunStyleGet(const LineText* text, uint16_t n) {
    StyleRun* run = ListItem<StyleRun>(text->runs, n);
    return run == nullptr ? nullptr : ListItem<LineStyle>(text->style_table, run->style_index);
}

// Position is stored as given, without a check against the text length. The sorted order comes
// from the insertion point found below.
Status LineSuspectAdd(LineText* text, uint16_t position, uint8_t confidence, const int16_t rect[4],
                      uint16_t aux) {
    LineSuspect* s = nullptr;
    Status st = MemHeapAllocRecord(text->heap, &s);
    if (st != kOk) {
        return st;
    }
    s->heap = text->heap;
    s->position = position;
    // The size is taken from the member, because the rect parameter is really a pointer and its
    // sizeof would be the pointer's.
    std::memcpy(s->rect, rect, sizeof(s->rect));
    s->aux = aux;
    s->confidence = confidence;
    uint16_t at = 0;
    uint16_t count = ListCount(text->suspects);
    while (at < count && ListItem<LineSuspect>(text->suspects, at)->position < position) {
        ++at;
    }
    st = ArrayListInsert(text->suspects, at, s);
    if (st != kOk) {
        RecordFree(text->heap, s);
    }
    return st;
}

bool LineTextSuspectGet(const LineText* text, uint16_t n, LineSuspect** out) {
    *out = ListItem<LineSuspect>(text->suspects, n);
    return *out != nullptr;
}
uint16_t LineTextSuspectCountGet(const LineText* text) {
    return ListCount(text->suspects);
}
uint16_t LineTextLayoutWordGet(const LineText* text) {
    return text->layout_word;
}
void LineTextLayoutWordSet(LineText* text, uint16_t value) {
    text->layout_word = value;
}
uint16_t LineTextFormatGet(const LineText* text, uint16_t field) {
    return static_cast<uint16_t>(text->format & field);
}
// Value must already sit at the field's bit positions, as it is not masked. With format 0xE0,
// field 0x30 and value 0x10 the result is 0xD0.
void LineTextFormatSet(LineText* text, uint16_t field, uint16_t value) {
    text->format = static_cast<uint16_t>((text->format & ~field) | value);
}

Status LineStyleTableCreate(MemHeapId heap, uint16_t capacity, ArrayList** out) {
    return ArrayListCreate(heap, kArrayListItemSize, capacity, out);
}

// The entries are freed with the one heap given, so the texts that append styles to this table
// have to use that heap too.
void LineStyleTableDestroy(ArrayList* table, MemHeapId heap) {
    for (uint16_t i = 0; i < ListCount(table); ++i) {
        RecordFree(heap, ListItem<LineStyle>(table, i));
    }
    ArrayListDestroy(table);
}

// On a miss the index is left unwritten. The zero member takes no part in the comparison.
bool LineStyleFind(const ArrayList* table, uint8_t point_size, uint16_t font, uint16_t attributes,
                   uint16_t* index) {
    for (uint16_t i = 0; i < ListCount(table); ++i) {
        const LineStyle* s = ListItem<LineStyle>(table, i);
        if (s->point_size == point_size && s->font == font && s->attributes == attributes) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Stores a copy, so the caller's style need not outlive the call. Duplicates are not looked for
// here; StyleIndexFor does that first.
Status LineStyleAppend(ArrayList* table, MemHeapId heap, const LineStyle& style, uint16_t* index) {
    LineStyle* copy = nullptr;
    Status st = MemHeapAllocRecord(heap, &copy);
    if (st != kOk) {
        return st;
    }
    *copy = style;
    uint16_t at = ListCount(table);
    st = ArrayListInsert(table, at, copy);
    if (st != kOk) {
        RecordFree(heap, copy);
        return st;
    }
    *index = at;
    return kOk;
}

Status TabStopCreate(MemHeapId heap, TabStop** out) {
    return MemHeapAllocRecord(heap, out);
}
void TabStopFree(MemHeapId heap, TabStop* stop) {
    RecordFree(heap, stop);
}
// Leaves leader as it is.
void TabStopSet(TabStop* stop, uint16_t position, uint8_t kind) {
    stop->position = position;
    stop->kind = kind;
}

}  // namespace qel
