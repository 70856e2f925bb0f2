// The content of a page before typesetting: titles, headings, paragraphs of
// styled spans, tables, fixed-pitch blocks, rules and picture blocks, and the
// small markup that built-in samples and marked-up text files are written in.
//
// Markup, one block a line group: "= Title", "# Heading", "## Subheading",
// "---" (a rule), "[picture N]" (a picture N body lines high), "[table]" ...
// "[/table]" (rows, cells separated by "|"), "[fixed]" ... "[/fixed]" (fixed
// pitch lines), anything else a paragraph (ended by a blank line). Inside text
// "\b", "\i" and "\u" switch bold, italic and underline, "\^" and "\_" raised
// (superscript) and lowered (subscript) text; "\\" is a backslash.
// Page furniture: "[header TEXT]" (running header with a rule under it),
// "[footer TEXT]", "[frame]" ... "[/frame]" (blocks inside a drawn box),
// "[sidebar]" ... "[/sidebar]" (a boxed narrow column at the right),
// "[leaders]" ... "[/leaders]" (rows "Entry | 12" joined by dotted leaders);
// "[table ruled]" draws the cell lines, "[picture N solid]" is a solid black
// drawing instead of a halftone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "font_list.h"

namespace pagerender {

// Raised (superscript) and lowered (subscript) text: set smaller, off the
// line's baseline.
enum class Script { kNone, kSuper, kSub };

struct Span {
    std::u32string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Script script = Script::kNone;
};

enum class BlockKind {
    kTitle,
    kHeading,
    kSubheading,
    kParagraph,
    kTable,
    kFixed,
    kRule,
    kPicture,
    kHeader,
    kFooter,
    kFrame,
    kSidebar,
    kLeaders
};

struct Block {
    BlockKind kind = BlockKind::kParagraph;
    std::vector<Span> spans;                        // title, headings, paragraph
    std::vector<std::vector<std::u32string>> rows;  // table cells
    std::vector<std::u32string> lines;              // fixed-pitch lines
    int picture_lines = 0;                          // picture height in body lines
    bool ruled = false;                             // table: cell lines drawn
    bool solid = false;                             // picture: solid black, not halftone
    std::vector<Block> inner;                       // frame and sidebar contents
};

struct Document {
    std::vector<Block> blocks;
};

// Marked-up text (already filtered to Windows-1252) into blocks.
Document ParseMarkup(std::u32string_view text);

// Plain text: paragraphs separated by blank lines, no markup.
Document ParsePlain(std::u32string_view text);

}  // namespace pagerender
