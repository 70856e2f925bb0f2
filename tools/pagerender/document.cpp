/*
 * Turns page text into a list of blocks, line by line. Parse compares each trimmed line with the
 * markup forms and gathers the lines that match none into a paragraph, which a blank line, a
 * recognised block or the end of the text closes. ParseSpans cuts text into styled runs, and
 * ParseContainer calls Parse again for the inside of a frame or sidebar. Blocks of several lines
 * move the caller's line index forward, so their lines are not read twice. No input is refused: an
 * unknown tag becomes paragraph text, and an unclosed block runs to the end.
 */
#include "document.h"

namespace pagerender {
namespace {

// Empty lines are kept because Parse needs them to end paragraphs. "a\n" gives "a" and an empty
// line, and empty text gives one empty line.
std::vector<std::u32string> SplitLines(std::u32string_view text) {
    std::vector<std::u32string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(U'\n', start);
        const size_t stop = end == std::u32string_view::npos ? text.size() : end;
        lines.emplace_back(text.substr(start, stop - start));
        if (end == std::u32string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Strips spaces only; tabs count as text here, and FilterToCp1252 is what turns them into spaces.
std::u32string Trim(std::u32string_view s) {
    const size_t b = s.find_first_not_of(U' ');
    if (b == std::u32string_view::npos) {
        return {};
    }
    const size_t e = s.find_last_not_of(U' ');
    return std::u32string(s.substr(b, e - b + 1));
}

bool StartsWith(std::u32string_view s, std::u32string_view prefix) {
    // substr shortens the count when s is too short, so a short line compares unequal and does not
    // throw.
    return s.substr(0, prefix.size()) == prefix;
}

// Inline switches into spans; the switches are not text.
std::vector<Span> ParseSpans(std::u32string_view text, bool markup, bool bold) {
    std::vector<Span> spans;
    Span cur;
    // Titles and headings start out bold, so the first \b inside one switches bold off.
    cur.bold = bold;
    // Ends the current run before a style changes. Empty runs are skipped, so two switches in a
    // row leave no empty span, and only the text is cleared: the style carries on into the next
    // run.
    auto flush = [&] {
        if (!cur.text.empty()) {
            spans.push_back(cur);
            cur.text.clear();
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // A backslash at the very end has nothing to switch and is kept as text.
        if (markup && c == U'\\' && i + 1 < text.size()) {
            const char32_t n = text[++i];
            if (n == U'b' || n == U'i' || n == U'u' || n == U'^' || n == U'_') {
                flush();
                if (n == U'b') {
                    cur.bold = !cur.bold;
                } else if (n == U'i') {
                    cur.italic = !cur.italic;
                } else if (n == U'u') {
                    cur.underline = !cur.underline;
                } else {
                    const Script s = n == U'^' ? Script::kSuper : Script::kSub;
                    // Raised and lowered exclude each other: the same switch again returns to
                    // normal, the other one takes over directly.
                    cur.script = cur.script == s ? Script::kNone : s;
                }
                continue;
            }
            // Any other character after a backslash stands for itself, so "\\" gives one backslash
            // and "\x" gives "x".
            cur.text.push_back(n);
            continue;
        }
        cur.text.push_back(c);
    }
    flush();
    return spans;
}

// Reads the digits of the line as one number and skips everything else: "[picture 4]" gives 4. No
// digits, or zero, gives 6. Returning at 200 caps the height and also keeps a long row of digits
// from overflowing n.
int ParsePictureLines(std::u32string_view line) {
    int n = 0;
    for (char32_t c : line) {
        if (c >= U'0' && c <= U'9') {
            n = n * 10 + static_cast<int>(c - U'0');
            if (n > 200) {
                return 200;
            }
        }
    }
    return n > 0 ? n : 6;
}

// Gives one cell more than there are bars, so "A | 1" becomes "A" and "1", and a row without a bar
// is a single cell. Empty cells stay, which keeps later cells in their columns.
std::vector<std::u32string> SplitCells(std::u32string_view row) {
    std::vector<std::u32string> cells;
    size_t start = 0;
    while (true) {
        const size_t bar = row.find(U'|', start);
        cells.push_back(
            Trim(row.substr(start, bar == std::u32string_view::npos ? row.npos : bar - start)));
        if (bar == std::u32string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    return cells;
}

bool EndsWith(std::u32string_view s, std::u32string_view suffix) {
    // The length test has to come first, as the unsigned subtraction would wrap for a short s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "[header TEXT]" and "[footer TEXT]": the text between the tag and the bracket.
bool OneLineTag(const std::u32string& line, std::u32string_view tag, std::u32string* text) {
    // The callers' tags end in a space, so a bare "[header]" does not match. For "[footer 12]" the
    // tag takes 8 of 11 characters, and 11 - 8 - 1 = 2 are left for "12".
    if (!StartsWith(line, tag) || !EndsWith(line, U"]") || line.size() <= tag.size()) {
        return false;
    }
    *text = Trim(std::u32string_view(line).substr(tag.size(), line.size() - tag.size() - 1));
    return true;
}

// The lines up to the closing tag (or the end of the text); *i is left on it.
std::u32string BlockBody(const std::vector<std::u32string>& lines, size_t* i,
                         std::u32string_view end) {
    std::u32string body;
    // Starts on the line after the opening tag. Lines are copied untrimmed with their line ends,
    // so that Parse can split them again and fixed blocks inside keep their spacing.
    for (++*i; *i < lines.size() && Trim(lines[*i]) != end; ++*i) {
        body += lines[*i];
        body += U'\n';
    }
    return body;
}

// Declared ahead because Parse and ParseContainer call each other; nested is true while the inside
// of a container is read.
Document Parse(std::u32string_view text, bool markup, bool nested);

// Frames and sidebars hold other blocks but not each other, so nesting stays
// one level deep whatever the input.
bool ParseContainer(const std::u32string& line, const std::vector<std::u32string>& lines, size_t* i,
                    bool nested, Block* b) {
    // Returns before touching *i or *b, so the caller can go on trying other forms. With nested
    // set, a "[frame]" line ends up as paragraph text.
    if (nested || (line != U"[frame]" && line != U"[sidebar]")) {
        return false;
    }
    const bool frame = line == U"[frame]";
    b->kind = frame ? BlockKind::kFrame : BlockKind::kSidebar;
    b->inner = Parse(BlockBody(lines, i, frame ? U"[/frame]" : U"[/sidebar]"), true, true).blocks;
    return true;
}

Document Parse(std::u32string_view text, bool markup, bool nested) {
    Document doc;
    std::u32string para;
    auto flush_para = [&] {
        if (!para.empty()) {
            Block b;
            // Switches are read after the lines are joined, so bold may begin on one line and end
            // on the next, yet it cannot run on into another paragraph. A paragraph made only of
            // switches has no spans and gives no block.
            b.spans = ParseSpans(para, markup, false);
            if (!b.spans.empty()) {
                doc.blocks.push_back(std::move(b));
            }
            para.clear();
        }
    };
    const auto lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The trimmed copy serves for matching and paragraphs; table and fixed blocks go back to
        // the raw lines.
        const std::u32string line = Trim(lines[i]);
        if (line.empty()) {
            flush_para();
            continue;
        }
        if (markup) {
            Block b;
            // Cleared only in the last branch, so a new markup form needs just a branch of its
            // own.
            bool handled = true;
            if (StartsWith(line, U"= ")) {
                b.kind = BlockKind::kTitle;
                // The space after the mark is part of the prefix: "=Title" stays paragraph text.
                b.spans = ParseSpans(line.substr(2), true, true);
            } else if (StartsWith(line, U"## ")) {
                b.kind = BlockKind::kSubheading;
                b.spans = ParseSpans(line.substr(3), true, true);
            } else if (StartsWith(line, U"# ")) {
                b.kind = BlockKind::kHeading;
                b.spans = ParseSpans(line.substr(2), true, true);
            } else if (line == U"---") {
                b.kind = BlockKind::kRule;
            } else if (StartsWith(line, U"[picture")) {
                b.kind = BlockKind::kPicture;
                b.picture_lines = ParsePictureLines(line);
                b.solid = EndsWith(line, U" solid]");
            } else if (std::u32string t;
                       OneLineTag(line, U"[header ", &t) || OneLineTag(line, U"[footer ", &t)) {
                b.kind = StartsWith(line, U"[header") ? BlockKind::kHeader : BlockKind::kFooter;
                b.spans = ParseSpans(t, true, false);
            } else if (ParseContainer(line, lines, &i, nested, &b)) {
            } else if (line == U"[table]" || line == U"[table ruled]" || line == U"[fixed]" ||
                       line == U"[leaders]") {
                // True for leaders as well, whose rows are split into cells in the same way.
                const bool table = line != U"[fixed]";
                b.kind = line == U"[fixed]"     ? BlockKind::kFixed
                         : line == U"[leaders]" ? BlockKind::kLeaders
                                                : BlockKind::kTable;
                b.ruled = line == U"[table ruled]";
                // Only the closing tag of the same kind ends the block; others are taken as
                // content. A ruled table closes with the plain "[/table]".
                const std::u32string end = line == U"[fixed]"     ? U"[/fixed]"
                                           : line == U"[leaders]" ? U"[/leaders]"
                                                                  : U"[/table]";
                // Moves the outer loop's index and leaves it on the closing tag, which that loop
                // then steps over. Blank lines are dropped from tables and leaders but kept in
                // fixed blocks.
                for (++i; i < lines.size() && Trim(lines[i]) != end; ++i) {
                    if (table && !Trim(lines[i]).empty()) {
                        b.rows.push_back(SplitCells(lines[i]));
                    } else if (!table) {
                        b.lines.push_back(lines[i]);
                    }
                }
            } else {
                handled = false;
            }
            if (handled) {
                // The paragraph gathered so far comes before this block in the text, so it must be
                // stored first. This is also what lets a heading follow text without a blank line.
                flush_para();
                doc.blocks.push_back(std::move(b));
                continue;
            }
        }
        if (!para.empty()) {
            // A line break inside a paragraph becomes a single space.
            para.push_back(U' ');
        }
        para += line;
    }
    // Text that does not end in a blank line still has its last paragraph waiting.
    flush_para();
    return doc;
}

}  // namespace

Document ParseMarkup(std::u32string_view text) {
    return Parse(text, true, false);
}

// With markup off, tags and backslashes stay in the text, and paragraphs are the only blocks made.
Document ParsePlain(std::u32string_view text) {
    return Parse(text, false, false);
}

}  // namespace pagerender
