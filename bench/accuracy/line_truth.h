// Matching recognized lines to the ground truth's lines, for the figures of
// font identification and suspects: the truth lines of a pagerender PAGE.json
// (box, text, the family and style most of its characters are set in), the
// font sets of data/font_ids.txt, and which characters of a recognized line
// are read right.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace accuracy {

struct Box {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // right and bottom exclusive
};

// How a truth character is set against its line's baseline.
enum class Script : uint8_t { kNone, kSuper, kSub };

// A word of a truth line: its box (none when the scan wiped it out), the
// y of its line's baseline at the word, where its text starts in the line's
// text, and its high size: the height of its tallest unraised capital
// (other than J and Q), digit, b, d, h, k or l, or where it has none the
// tallest of the line's, 0 when the line has none either.
struct TruthWord {
    Box box;
    bool has_box = false;
    int64_t baseline = 0;
    size_t start = 0;
    size_t length = 0;
    int64_t high = 0;
};

struct TruthLine {
    Box box;
    std::u32string text;  // words joined by one blank
    std::string family;   // of most of its characters
    std::string style;    // regular, bold, italic or bold-italic
    // One per character of text: raised or lowered (the glyphs' "script"
    // marks); empty when the line's glyphs do not spell its words.
    std::vector<Script> script{};
    std::vector<TruthWord> words{};
};

// The text lines of a page (title, heading, text, table and fixed zones), or
// nothing with the reason in *error.
std::optional<std::vector<TruthLine>> ReadTruthLines(std::string_view json, std::string* error);

// Font set id -> the faces it stands for ("Liberation Serif Regular", ...),
// from the lines "id | class | face [+ face...]" of data/font_ids.txt.
std::map<int, std::vector<std::string>> ReadFontIds(std::string_view list);

// The face name of a family and a pagerender style: "Go Mono Bold Italic".
std::string FaceName(const std::string& family, const std::string& style);

// The truth line whose box shares the most area with box, when that is at
// least half of the smaller of the two; -1 otherwise.
int BestTruthLine(const Box& box, const std::vector<TruthLine>& lines);

// The same over any boxes: the index of the one sharing the most area with
// box, when that is at least half of the smaller of the two; -1 otherwise.
int BestBox(const Box& box, const std::vector<Box>& boxes);

// The truth as the engine's character table can write it: curly quotes
// become straight ones, the en dash "-", the em dash "--" and the ellipsis
// "..." (the forms the engine writes for them); every other character stays.
std::u32string TableForms(std::u32string_view truth);

// For every character of ocr, the index of the truth character a
// minimum-edit alignment pairs it with (the same character or a substitute),
// or -1 when it is inserted. Of alignments with as few edits, `prefer`
// (when given) picks those that substitute ocr[i] for truth[j] only where
// prefer(i, j) holds (a raised character for a raised one), dropping truth
// characters first.
std::vector<int64_t> AlignCharacters(std::u32string_view ocr, std::u32string_view truth,
                                     const std::function<bool(size_t, size_t)>& prefer = {});

// For every character of ocr, whether a minimum-edit alignment with truth
// pairs it with the same character (true) or it is substituted or inserted.
std::vector<bool> CorrectCharacters(std::u32string_view ocr, std::u32string_view truth);

}  // namespace accuracy
