// How the writers read a locked page: the line format flags, a line's text
// and its style runs (clipped to the text, so that every character is written
// once whatever the runs say), the tab stop a line names (only when the region
// has it), and the page's 8.8 scale from pixels to 300-dpi units.
#pragma once

#include <cstdint>
#include <vector>

#include "api/line_text.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"

namespace qel {

// Line format flags.
constexpr uint16_t kLineHeadingMark = 0x0002;
constexpr uint16_t kLineRight = 0x0004;
constexpr uint16_t kLineJustified = 0x0008;
constexpr uint16_t kLineRowContinues = 0x0010;
constexpr uint16_t kLineListItem = 0x0020;
constexpr uint16_t kLineFirstIndent = 0x0040;
constexpr uint16_t kLineParagraphEnd = 0x0080;
constexpr uint16_t kLineRowStart = 0x0100;
constexpr uint16_t kLineCentred = 0x0400;
constexpr uint16_t kLineHasTab = 0x0800;
constexpr uint16_t kLineNoGap = 0x1000;
constexpr uint16_t kLineDotLeader = 0x2000;
constexpr uint16_t kLineTableRow = 0x8000;

constexpr uint16_t kRegionTableBit = 0x80;
constexpr uint8_t kLocateMethod2 = 2;
constexpr uint8_t kDefaultPoints = 12;

// LineStyle attributes.
constexpr uint16_t kAttrBold = 1;
constexpr uint16_t kAttrItalic = 2;
constexpr uint16_t kAttrUnderline = 4;
constexpr uint16_t kAttrSuper = 8;
constexpr uint16_t kAttrSub = 16;

enum Edge { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

inline uint16_t LineFormat(const PageLine* line) {
    return line == nullptr ? 0 : line->format;
}
inline bool LineHas(const PageLine* line, uint16_t flag) {
    return (LineFormat(line) & flag) != 0;
}
inline int32_t LineEdge(const PageLine* line, Edge e) {
    return line == nullptr ? 0 : line->rect[e];
}
inline int32_t RegionEdge(const PageRegion* region, Edge e) {
    return region->rect[e];
}
inline bool RegionIsPicture(const PageRegion* region) {
    return RegionStyleGet(region) == kRegionStylePicture;
}

// The line's text, never null; its length (at most 1023).
const char* LineChars(const PageLine* line);
uint16_t LineCharCount(const PageLine* line);
bool LineEndsWith(const PageLine* line, char c);
// The length the writers write: a dot-leader line that continues its row
// loses its trailing dots.
uint16_t LineWrittenLength(const PageLine* line);

// One style run of a line, clipped to the text.
struct LineRun {
    uint16_t start;
    uint16_t length;
    uint16_t style_index;
    LineStyle style;  // {0, 0, 12} when the run names no style
};
// The runs of a line in order; a text that its runs do not cover is one run
// of the last style (or the default style). Answers the count written to out
// (at most max).
uint16_t LineRunsGet(const PageLine* line, LineRun* out, uint16_t max);
constexpr uint16_t kLineRunsMax = 1024;
// The first run's style, the default style for an empty line.
LineStyle LineFirstStyle(const PageLine* line);
LineStyle LineLastStyle(const PageLine* line);
// A point size to divide by: 0 counts as 12.
inline int32_t PointsDivisor(uint8_t points) {
    return points == 0 ? kDefaultPoints : points;
}

// The region's tab-stop count and stop n (from 0), or null.
uint16_t RegionTabCount(const PageRegion* region);
const TabStop* RegionTab(const PageRegion* region, uint16_t n);
// Whether the line starts at a tab stop the region has; the stop's index.
bool LineStop(const PageRegion* region, const PageLine* line, uint16_t* index);
// Slot of a line: its stop index + 1, or 0 without a stop.
uint16_t LineSlot(const PageRegion* region, const PageLine* line);

// Lines of a region counted from 1.
inline uint16_t LinesOf(const PageRegion* region) {
    return RegionLineCount(region);
}
inline PageLine* LineAt(const PageRegion* region, uint16_t n) {
    return RegionLineGet(region, n);
}
// The last line of the paragraph that starts at line i (the line with the
// paragraph-end flag, or the region's last line).
uint16_t ParagraphLast(const PageRegion* region, uint16_t i);

// Which of the region's tab stops lines first..last start at, whether some
// start at none, and the least left edge over all the lines and over those
// without a stop (both start from line first's).
struct ParagraphStops {
    std::vector<bool> used;
    bool without = false;
    int32_t left_all = 0;
    int32_t left_unstopped = 0;
};
ParagraphStops ParagraphStopsScan(const PageRegion* region, uint16_t first, uint16_t last);

// The 8.8 factor from page pixels to 300-dpi units for a resolution, never 0.
int32_t ExportScaleOf(uint8_t unit, int32_t resolution);
int32_t PageScaleX(const PageRecord* page);
int32_t PageScaleY(const PageRecord* page);
// d x scale >> 8.
inline int32_t Scaled(int32_t d, int32_t scale) {
    return static_cast<int32_t>((static_cast<int64_t>(d) * scale) >> 8);
}

}  // namespace qel
