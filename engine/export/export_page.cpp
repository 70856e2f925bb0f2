/*
 * Reads lines, regions and pages for the writers without changing them or keeping state between
 * calls. Text reading rests on LineChars and LineCharCount, so a null line, text or string reads
 * as an empty line in the length and run functions too. Tab lookups go through LineStop, which
 * checks a stop against the region's list before LineSlot or ParagraphStopsScan uses it. Lines
 * count from 1 and tab stops from 0, so slot 0 is free to mean no stop.
 */
#include "export/export_page.h"

#include <algorithm>
#include <cstring>

namespace qel {

const char* LineChars(const PageLine* line) {
    if (line == nullptr || line->text == nullptr) {
        return "";
    }
    const char* s = LineTextStringPtrGet(line->text);
    return s == nullptr ? "" : s;
}

uint16_t LineCharCount(const PageLine* line) {
    // The bound stops the scan at a text without a terminator and keeps the count within 16 bits.
    return static_cast<uint16_t>(strnlen(LineChars(line), kLineTextMaxChars));
}

bool LineEndsWith(const PageLine* line, char c) {
    uint16_t n = LineCharCount(line);
    return n > 0 && LineChars(line)[n - 1] == c;
}

uint16_t LineWrittenLength(const PageLine* line) {
    const char* text = LineChars(line);
    uint16_t length = LineCharCount(line);
    // Both flags are needed: "Total....." then gives 5, and a line of dots alone gives 0. The
    // stored text keeps its dots, so LineCharCount still answers 10.
    if (LineHas(line, kLineRowContinues) && LineHas(line, kLineDotLeader)) {
        while (length > 0 && text[length - 1] == '.') {
            --length;
        }
    }
    return length;
}

namespace {

LineStyle DefaultStyle() {
    return LineStyle{0, 0, kDefaultPoints, 0};
}

LineStyle RunStyle(const LineText* text, uint16_t n) {
    const LineStyle* s = LineTextRunStyleGet(text, n);
    return s == nullptr ? DefaultStyle() : *s;
}

}  // namespace

uint16_t LineRunsGet(const PageLine* line, LineRun* out, uint16_t max) {
    uint16_t length = LineCharCount(line);
    if (length == 0 || max == 0) {
        return 0;
    }
    const LineText* text = line->text;
    uint16_t count = 0;
    uint16_t at = 0;
    LineRun last{0, 0, 0, DefaultStyle()};
    uint16_t runs = LineTextRunCountGet(text);
    for (uint16_t n = 0; n < runs && at < length && count < max; ++n) {
        uint16_t run_length = LineTextRunLengthGet(text, n);
        // Noted before the zero-length test, so an empty run still decides the style of text left
        // uncovered after it.
        last.style_index = LineTextRunStyleIndexGet(text, n);
        last.style = RunStyle(text, n);
        if (run_length == 0) {
            continue;
        }
        if (run_length > length - at) {
            run_length = static_cast<uint16_t>(length - at);
        }
        out[count++] = LineRun{at, run_length, last.style_index, last.style};
        at = static_cast<uint16_t>(at + run_length);
    }
    // With 10 characters and runs of 4 and 3, the tail becomes a third run at 7 of length 3.
    if (at < length) {
        if (count == max) {
            // No room for another run, so the last one is stretched: max 2 with runs 4, 3, 3 gives
            // lengths 4 and 6. The early return for max 0 makes count - 1 valid here.
            out[count - 1].length = static_cast<uint16_t>(length - out[count - 1].start);
        } else {
            out[count++] = LineRun{at, static_cast<uint16_t>(length - at), last.style_index,
                                   last.style};
        }
    }
    return count;
}

LineStyle LineFirstStyle(const PageLine* line) {
    if (line == nullptr || line->text == nullptr || LineTextRunCountGet(line->text) == 0) {
        return DefaultStyle();
    }
    return RunStyle(line->text, 0);
}

LineStyle LineLastStyle(const PageLine* line) {
    if (line == nullptr || line->text == nullptr || LineTextRunCountGet(line->text) == 0) {
        return DefaultStyle();
    }
    return RunStyle(line->text, static_cast<uint16_t>(LineTextRunCountGet(line->text) - 1));
}

uint16_t RegionTabCount(const PageRegion* region) {
    return ListCount(region->tab_stops);
}

const TabStop* RegionTab(const PageRegion* region, uint16_t n) {
    return ListItem<TabStop>(region->tab_stops, n);
}

bool LineStop(const PageRegion* region, const PageLine* line, uint16_t* index) {
    // A line that names a stop beyond the region's list counts as having none, and *index is then
    // left untouched.
    if (!LineHas(line, kLineHasTab) || line->tab_stop >= RegionTabCount(region)) {
        return false;
    }
    if (index != nullptr) {
        *index = line->tab_stop;
    }
    return true;
}

uint16_t LineSlot(const PageRegion* region, const PageLine* line) {
    uint16_t index = 0;
    return LineStop(region, line, &index) ? static_cast<uint16_t>(index + 1) : 0;
}

ParagraphStops ParagraphStopsScan(const PageRegion* region, uint16_t first, uint16_t last) {
    ParagraphStops s;
    s.used.assign(RegionTabCount(region), false);
    s.left_all = LineEdge(LineAt(region, first), kLeft);
    s.left_unstopped = s.left_all;
    for (uint16_t k = first; k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t)) {
            s.used[t] = true;
        } else {
            s.without = true;
            s.left_unstopped = std::min(s.left_unstopped, LineEdge(line, kLeft));
        }
        s.left_all = std::min(s.left_all, LineEdge(line, kLeft));
    }
    return s;
}

uint16_t ParagraphLast(const PageRegion* region, uint16_t i) {
    uint16_t n = LinesOf(region);
    // A start at or past the last line comes back unchanged.
    while (i < n && !LineHas(LineAt(region, i), kLineParagraphEnd)) {
        ++i;
    }
    return i;
}

int32_t ExportScaleOf(uint8_t unit, int32_t resolution) {
    constexpr int32_t kScaleInch = 76800;  // 300 x 256
    constexpr int32_t kScaleCentimetre = 3840000;  // 76800 x 50, divided by 127 x resolution
    if (resolution <= 0) {
        resolution = 300;
    }
    // 256 stands for 1.0: 300 per inch gives 256, 200 gives 384 (1.5), and 118 per centimetre
    // gives 3840000 / 14986 = 256. Division drops to 0 above 76800 per inch, hence the floor of 1.
    int32_t scale = unit == 2 ? kScaleCentimetre / (127 * resolution) : kScaleInch / resolution;
    return scale < 1 ? 1 : scale;
}

int32_t PageScaleX(const PageRecord* page) {
    return ExportScaleOf(page->unit, page->x_dpi);
}

int32_t PageScaleY(const PageRecord* page) {
    return ExportScaleOf(page->unit, page->y_dpi);
}

}  // namespace qel
