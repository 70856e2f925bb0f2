// Line recognition: what one step of the line pass does to a line group. It
// finds the group, identifies its font when the font is not known yet,
// reads every glyph against that font in two rounds, measures the group,
// tells whether it is text, identifies the font of a doubtful group again,
// and drops groups that are not text by taking their words away.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kGroupGlyphsMax = 40;
// LineGroupEnd modes.
constexpr uint16_t kGroupOneLine = 0;
constexpr uint16_t kGroupByRule = 1;
// LineRecognize modes.
constexpr uint16_t kRecognizeFontKnown = 0;
constexpr uint16_t kRecognizeFontFromNext = 2;
constexpr uint16_t kRecognizeFontFromFirst = 3;
// LineGroupNext's answer when it identified a font.
constexpr uint16_t kGroupFontIdentified = 2;
constexpr Status kLineFontUnavailable = 0x1404;

// The first line after the group starting at `line`: mode 0 its successor,
// mode 1 the grouping rule (on a sparse page the whole joined block).
RELine* LineGroupEnd(RELine* line, uint16_t mode);
// The group of a step inside a block; 2 when its font was identified now,
// else 0. *end receives the group's end.
uint16_t LineGroupNext(REPage* page, RELine* line, RELine** end);
// Identifies and reads a block's first group: 1 when it was read, 0 when no
// font was found and the group is left to the caller.
uint16_t BlockFirstGroupIdentify(REPage* page, RELine* line, RELine* end);
// Reads and judges a group (mode 0 font known, 2 identified by
// LineGroupNext, 3 by BlockFirstGroupIdentify): 0, or 0x1404 when a font
// block cannot be had.
Status LineRecognize(REPage* page, RELine* line, RELine* end, uint16_t mode);
// Takes the words of every line of the group away (never in degraded
// quality); the records stay in the page's heap.
void LinesDrop(RELine* line, RELine* end);
// Adds the block's glyph votes per font to the font slots' scores.
void FontVotesApply(const uint16_t* votes);

}  // namespace qel
