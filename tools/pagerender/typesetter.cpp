/*
 * Sets a document's blocks on a single page and records the result in a Layout as zones, lines,
 * glyph positions and rules. Text runs from spans through Words and Shape into shaped words, is
 * broken into lines or cells by the block methods, and is written out by PlaceWordsAt. The block
 * methods share a cursor (column, y, page-full flag) and an open zone; Room may move that cursor,
 * so x positions are read after it. Run sets the body, then the column rules, the sidebar and the
 * footer, an order that the shared state depends on.
 */
#include "typesetter.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pagerender {

const char* ZoneKindName(ZoneKind kind) {
    switch (kind) {
        case ZoneKind::kTitle:
            return "title";
        case ZoneKind::kHeading:
            return "heading";
        case ZoneKind::kText:
            return "text";
        case ZoneKind::kTable:
            return "table";
        case ZoneKind::kFixed:
            return "fixed";
        case ZoneKind::kPicture:
            return "picture";
    }
    // Reached only by a value that matches no case; leaving out a default lets compilers warn when
    // a new kind is not handled.
    return "text";
}

namespace {

constexpr double kLineSpacing = 1.2;   // line advance in ems
constexpr double kBaselineDrop = 0.9;  // baseline below the line top, in ems
constexpr double kTitleScale = 1.8;
constexpr double kHeadingScale = 1.4;
constexpr double kSubheadingScale = 1.15;
constexpr double kTableGapEms = 1.5;
constexpr double kTightTableGapEms = 0.6;
constexpr double kSidebarShare = 0.3;   // of the content width, at the right
constexpr double kSidebarGapEms = 2.0;  // between the body and the sidebar
constexpr double kFrameInsetEms = 1.2;  // text inside a frame, from the column edges
constexpr double kFramePadLines = 0.4;  // frame lines above and below the text
constexpr double kRuledRowPadLines = 0.4;
constexpr double kLeaderPitchEms = 0.5;
// Raised and lowered text: its size and its baseline's shift, in ems of the
// text it stands in.
constexpr double kScriptScale = 0.65;
constexpr double kSuperRiseEms = 0.36;
constexpr double kSubDropEms = 0.16;

// A shaped character cluster, positions relative to its own pen position.
struct ShapedGlyph {
    // Id handed out by the font cache, not an index into the font list.
    int font = 0;
    struct Part {
        uint32_t glyph;
        double dx;
        double dy;  // upward
    };
    std::vector<Part> parts;
    double advance = 0;
    // The source characters the cluster stands for: two or three of them for a ligature such as fi
    // or ffi.
    std::u32string text;
    bool underline = false;
    Script script = Script::kNone;
    int rise = 0;  // pixels above the line's baseline (negative: below)
};

// The width is the sum of the glyphs' advances; code that adds a glyph must add its advance too,
// since line breaking looks only at the width.
struct ShapedWord {
    std::vector<ShapedGlyph> glyphs;
    double width = 0;
};

// Ligatures other than fi, fl, ff, ffi and ffl (a font's "ft", "Th") have no
// place in the engine's character set; words that would use one are set
// without ligatures.
bool HasOtherLigature(hb_buffer_t* buf, const std::u32string& chars) {
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    for (unsigned i = 0; i < count; ++i) {
        // A cluster value is an index into chars, and glyphs of one cluster share it, so only the
        // first glyph of each is looked at.
        if (i > 0 && info[i].cluster == info[i - 1].cluster) {
            continue;
        }
        // A cluster runs up to where the next one starts. In "soft" with clusters 0, 1 and 2, the
        // last covers characters 2 to 4, "ft", and the answer is true.
        const unsigned end =
            i + 1 < count ? info[i + 1].cluster : static_cast<unsigned>(chars.size());
        if (end <= info[i].cluster + 1) {
            continue;
        }
        const std::u32string_view text =
            std::u32string_view(chars).substr(info[i].cluster, end - info[i].cluster);
        if (text != U"fi" && text != U"fl" && text != U"ff" && text != U"ffi" && text != U"ffl") {
            return true;
        }
    }
    return false;
}

// Thrown inside the typesetter when a font file cannot be opened; caught in Typeset.
struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// State for one page, used for one Run. It keeps the options and the cache by reference and the
// font list and layout by pointer, so all of them must outlive it. The font list may be null as
// long as the text needs no family looked up in it.
class Typesetter {
  public:
    Typesetter(const PageOptions& o, const FontList* fonts, FontCache& cache, Layout* out)
        : o_(o),
          fonts_(fonts),
          cache_(cache),
          out_(out),
          area_x0_(o.margin_in * o.dpi_x),
          area_w_((o.page_width_in - 2 * o.margin_in) * o.dpi_x),
          columns_(o.columns) {}

    void Run(const Document& doc);

  private:
    std::string FileFor(bool mono, Style style, std::string* family) const;
    int Font(bool mono, bool bold, bool italic, double size);
    std::vector<ShapedGlyph> Shape(std::u32string_view text, int font, bool underline);
    std::vector<ShapedGlyph> ShapeChars(const std::u32string& chars, int font, bool underline,
                                        bool ligatures);
    std::vector<ShapedGlyph> ShapeWithout(const std::u32string& chars, int font, bool underline);
    double SpaceWidth(int font);
    double Tracking(int font) const;
    std::vector<ShapedWord> Words(const std::vector<Span>& spans, bool mono, double size,
                                  bool base_bold);
    std::vector<ShapedWord> SplitLongWord(const ShapedWord& w, double width) const;

    double ContentX0() const { return area_x0_; }
    double ContentWidth() const { return area_w_; }
    double FullWidth() const { return (o_.page_width_in - 2 * o_.margin_in) * o_.dpi_x; }
    // The usable width: a frame's or sidebar's inset is taken off both sides, and ColumnX0 moves
    // in by the same amount.
    double ColumnWidth() const { return ColumnWidthAt() - 2 * inset_; }
    double ColumnX0() const { return ColumnX0At(col_) + inset_; }
    // A column's own extent, without a frame's inset.
    double ColumnWidthAt() const {
        // A content width of 1950 with a gutter of 75 and two columns gives (1950 - 75) / 2 =
        // 937.5 each, and the second column starts 1012.5 to the right of the first.
        const double gutter = o_.gutter_in * o_.dpi_x;
        return (ContentWidth() - gutter * (columns_ - 1)) / columns_;
    }
    double ColumnX0At(int col) const {
        return ContentX0() + col * (ColumnWidthAt() + o_.gutter_in * o_.dpi_x);
    }
    // Horizontal ems only. Vertical measures use dpi_y instead, and the two differ on a page whose
    // resolutions differ.
    double Em(double size) const { return size * o_.dpi_x / 72.0; }
    // Three quarters of a point in whole pixels, but at least one: 3.125 becomes 3 at 300 dpi.
    double RuleThickness() const { return std::max(1.0, std::round(0.75 * o_.dpi_y / 72.0)); }
    void AddRule(double x0, double y0, double x1, double y1);
    void AddBox(double x0, double y0, double x1, double y1);
    double Bottom() const { return (o_.page_height_in - o_.margin_in) * o_.dpi_y; }
    // At 300 dpi, 10 pt text advances 1.2 * 10 * 300 / 72 = 50 pixels a line.
    double LineAdvance(double size) const { return kLineSpacing * size * o_.dpi_y / 72.0; }

    // Makes room for something `height` tall; moves to the next column when
    // needed. Answers false when the page is full.
    bool Room(double height);
    void Gap(double height);
    LayoutZone& Zone(ZoneKind kind);
    void PlaceLine(const std::vector<ShapedWord>& words, double x0, double width, double size,
                   bool justify, bool center, ZoneKind kind);
    void PlaceWordsAt(const std::vector<std::pair<double, const ShapedWord*>>& placed, double size,
                      ZoneKind kind);
    void Underlines(const LayoutLine& line, int baseline, double size);

    void Title(const Block& b);
    void Paragraph(const Block& b, ZoneKind kind, double scale, bool justify);
    void Table(const Block& b);
    void Fixed(const Block& b);
    void Rule();
    void Picture(const Block& b);
    void Dispatch(const Block& b, bool first);
    void MarginLine(const Block& b, bool header);
    void Frame(const Block& b);
    void Sidebar(const Block& b);
    void Leaders(const Block& b);
    void ColumnRules();
    void RuledTable(const std::vector<double>& row_tops, double x0, double x1,
                    const std::vector<double>& dividers);

    const PageOptions& o_;
    const FontList* fonts_;
    FontCache& cache_;
    Layout* out_;
    int col_ = 0;
    double top_ = 0;  // top of the column area
    double y_ = 0;    // top of the next line
    // Once set, Room refuses everything, even something small that would still fit, so no later
    // block slips in after one that was cut off.
    bool full_ = false;
    // Clearing this makes the next line start a new zone, even when kind, column and role are
    // unchanged.
    bool zone_open_ = false;
    int zone_col_ = -1;
    // Run narrows this area when there is a sidebar, and Sidebar later points it at its own strip.
    double area_x0_;  // the area the columns share
    double area_w_;
    int columns_;
    double inset_ = 0;  // inside a frame
    std::string role_;  // given to the zones made now
};

// An explicit font file wins for proportional text, whatever the style. Fixed-pitch text does not
// use that file: it takes the named mono family, or else the first "mono" family from the set of
// the body family. The family name goes out through the pointer for use in the cache.
std::string Typesetter::FileFor(bool mono, Style style, std::string* family) const {
    const auto idx = static_cast<size_t>(style);
    if (!mono && !o_.font_file.empty()) {
        *family = o_.font_file;
        return o_.font_file;
    }
    const FontFamily* fam = nullptr;
    if (fonts_ != nullptr) {
        if (mono) {
            if (!o_.mono_family.empty()) {
                fam = fonts_->Find(o_.mono_family);
            } else {
                const FontFamily* body = fonts_->Find(o_.family);
                // With a body family that is not in the list, as can happen when a font file is
                // given directly, the "training" set is searched.
                auto pick = fonts_->Select(body != nullptr ? body->set : "training", "mono");
                fam = pick.empty() ? nullptr : pick.front();
            }
        } else {
            fam = fonts_->Find(o_.family);
        }
    }
    if (fam == nullptr) {
        // Also reached when there is no font list at all.
        throw FontError(
            std::string("font family not in the font list: ") +
            (mono ? (o_.mono_family.empty() ? "(fixed pitch)" : o_.mono_family) : o_.family));
    }
    *family = fam->family;
    return fam->files[idx];
}

// Turns the cache's negative id into a FontError, so callers can use the id without checking it.
int Typesetter::Font(bool mono, bool bold, bool italic, double size) {
    const Style style = MakeStyle(bold, italic);
    std::string family;
    const std::string file = FileFor(mono, style, &family);
    std::string error;
    const int id = cache_.Open(family, file, style, size, &error);
    if (id < 0) {
        throw FontError(error);
    }
    return id;
}

std::vector<ShapedGlyph> Typesetter::Shape(std::u32string_view text, int font, bool underline) {
    hb_font_t* hb = cache_.font(font).hb;
    std::u32string chars(text);
    // A character the font has no glyph for becomes a question mark before shaping. Since the
    // recorded text is cut from the changed string, it agrees with what is drawn.
    for (char32_t& c : chars) {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(hb, c, &g)) {
            c = U'?';
        }
    }
    return ShapeChars(chars, font, underline, o_.ligatures);
}

// Passing false for ligatures skips the ligature test in ShapeChars, so the second attempt cannot
// lead to a third.
std::vector<ShapedGlyph> Typesetter::ShapeWithout(const std::u32string& chars, int font,
                                                  bool underline) {
    return ShapeChars(chars, font, underline, false);
}

// Shapes one run with HarfBuzz and gathers the glyphs of each cluster into one ShapedGlyph, with
// the characters it came from. Positions come back in pixels, relative to the cluster's start.
std::vector<ShapedGlyph> Typesetter::ShapeChars(const std::u32string& chars, int font,
                                                bool underline, bool ligatures) {
    hb_font_t* hb = cache_.font(font).hb;
    hb_buffer_t* buf = hb_buffer_create();
    // HarfBuzz numbers clusters by position in this array, which is what lets the code below cut
    // each cluster's text out of chars.
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(chars.data()),
                        static_cast<int>(chars.size()), 0, static_cast<int>(chars.size()));
    // Direction, script and language are set by hand, as hb_shape does not guess them. Left to
    // right also keeps cluster values rising, which the end calculations rely on.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buf, hb_language_from_string("en", -1));
    std::vector<hb_feature_t> features;
    auto turn_off = [&](const char* f) {
        hb_feature_t feat;
        hb_feature_from_string(f, -1, &feat);
        features.push_back(feat);
    };
    if (!ligatures) {
        turn_off("-liga");
        turn_off("-clig");
    }
    if (!o_.kerning) {
        turn_off("-kern");
    }
    hb_shape(hb, buf, features.data(), static_cast<unsigned>(features.size()));
    // One unwanted ligature has the whole run shaped again without any, so an fi in the same word
    // is given up too.
    if (ligatures && HasOtherLigature(buf, chars)) {
        hb_buffer_destroy(buf);
        return ShapeWithout(chars, font, underline);
    }
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    std::vector<ShapedGlyph> out;
    for (unsigned i = 0; i < count;) {
        unsigned j = i;
        ShapedGlyph g;
        g.font = font;
        g.underline = underline;
        double pen = 0;
        // Adds up the pen inside the cluster, so a second glyph such as an accent gets an offset
        // from the cluster's start. Dividing by 64 turns HarfBuzz's units into pixels.
        for (; j < count && info[j].cluster == info[i].cluster; ++j) {
            g.parts.push_back(
                {info[j].codepoint, pen + pos[j].x_offset / 64.0, pos[j].y_offset / 64.0});
            pen += pos[j].x_advance / 64.0;
        }
        // Closing letters up never sets a letter before the one it follows.
        g.advance = o_.tracking == 0 ? pen : std::max(0.0, pen + Tracking(font));
        // In "fig" with an fi ligature the first cluster is 0 and the next is 2, so the first
        // glyph's text is "fi".
        const unsigned end = j < count ? info[j].cluster : static_cast<unsigned>(chars.size());
        g.text = chars.substr(info[i].cluster, end - info[i].cluster);
        out.push_back(std::move(g));
        i = j;
    }
    hb_buffer_destroy(buf);
    return out;
}

// The letter-spacing added to each character's advance, in the font's own em.
double Typesetter::Tracking(int font) const {
    if (o_.tracking == 0) {
        return 0;
    }
    // Tracking is a percentage of the em: 5 with an em_x of 40 adds 2 pixels, and a negative value
    // closes the letters up.
    return o_.tracking * cache_.font(font).em_x / 100.0;
}

// Gives a quarter of an em when the font has no space glyph. Tracking is not included; Fixed adds
// it itself.
double Typesetter::SpaceWidth(int font) {
    hb_font_t* hb = cache_.font(font).hb;
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(hb, U' ', &g)) {
        return cache_.font(font).em_x / 4;
    }
    return hb_font_get_glyph_h_advance(hb, g) / 64.0;
}

// Splits the spans at spaces only, so a word can run across spans: "foo" in bold followed by "bar
// baz" gives "foobar", in two fonts, and "baz". Each span's part is shaped on its own. Words
// without glyphs are dropped, which is why callers may read glyphs[0] of a returned word.
std::vector<ShapedWord> Typesetter::Words(const std::vector<Span>& spans, bool mono, double size,
                                          bool base_bold) {
    std::vector<ShapedWord> words;
    ShapedWord cur;
    auto end_word = [&] {
        if (!cur.glyphs.empty()) {
            words.push_back(std::move(cur));
        }
        // The word was moved from above, but its width would remain, so it is replaced with a
        // fresh one.
        cur = ShapedWord();
    };
    for (const Span& s : spans) {
        const bool script = s.script != Script::kNone;
        const int font = Font(mono, s.bold || base_bold || IsBold(o_.style),
                              s.italic || IsItalic(o_.style), script ? size * kScriptScale : size);
        const double em_y = size * o_.dpi_y / 72.0;
        // Taken from the full size, not the reduced script size. With 12 pt at 300 dpi the em is
        // 50 pixels, so raised text goes up 18 and lowered text is -8.
        const int rise = !script ? 0
                         : s.script == Script::kSuper
                             ? static_cast<int>(std::lround(kSuperRiseEms * em_y))
                             : -static_cast<int>(std::lround(kSubDropEms * em_y));
        size_t start = 0;
        // The start may equal the length after a trailing space; that last pass finds nothing and
        // leaves the loop. The end of a span does not end the word, only a space does.
        while (start <= s.text.size()) {
            const size_t sp = s.text.find(U' ', start);
            const size_t stop = sp == std::u32string::npos ? s.text.size() : sp;
            if (stop > start) {
                for (auto& g : Shape(std::u32string_view(s.text).substr(start, stop - start), font,
                                     s.underline)) {
                    g.script = s.script;
                    g.rise = rise;
                    cur.width += g.advance;
                    cur.glyphs.push_back(std::move(g));
                }
            }
            if (sp == std::u32string::npos) {
                break;
            }
            end_word();
            start = sp + 1;
        }
    }
    end_word();
    return words;
}

// Fills pieces greedily: five glyphs of 40 in a width of 100 make pieces of two, two and one. A
// glyph wider than the width still gets a piece of its own, so a piece is not left empty.
std::vector<ShapedWord> Typesetter::SplitLongWord(const ShapedWord& w, double width) const {
    std::vector<ShapedWord> pieces(1);
    for (const auto& g : w.glyphs) {
        if (!pieces.back().glyphs.empty() && pieces.back().width + g.advance > width) {
            pieces.emplace_back();
        }
        pieces.back().glyphs.push_back(g);
        pieces.back().width += g.advance;
    }
    return pieces;
}

bool Typesetter::Room(double height) {
    if (full_) {
        return false;
    }
    if (y_ + height <= Bottom()) {
        return true;
    }
    // Moves on only if something was set in this column. Columns start at the same top, so what
    // does not fit in an empty one would not fit in the next either.
    if (col_ + 1 < o_.columns && y_ > top_) {
        ++col_;
        y_ = top_;
        zone_open_ = false;
        // Something too tall even for the fresh column marks the page full and answers false
        // through the comma expression.
        return y_ + height <= Bottom() || (full_ = true, false);
    }
    full_ = true;
    return false;
}

// Adds no space at the top of a column. The cursor may pass the bottom here; the next call of Room
// deals with that.
void Typesetter::Gap(double height) {
    if (y_ > top_) {
        y_ += height;
    }
}

// Hands back the current zone while column, kind and role stay the same, and otherwise starts one
// at the cursor. The open flag is tested first because there may be no last zone to look at yet.
LayoutZone& Typesetter::Zone(ZoneKind kind) {
    if (!zone_open_ || zone_col_ != col_ || out_->zones.back().kind != kind ||
        out_->zones.back().role != role_) {
        LayoutZone z;
        z.kind = kind;
        z.role = role_;
        z.x0 = kind == ZoneKind::kTitle ? ContentX0() : ColumnX0();
        z.x1 = z.x0 + (kind == ZoneKind::kTitle ? ContentWidth() : ColumnWidth());
        // Starts with no height; PlaceWordsAt moves y1 down after every line it adds.
        z.y0 = z.y1 = y_;
        out_->zones.push_back(z);
        zone_open_ = true;
        zone_col_ = col_;
    }
    return out_->zones.back();
}

// Writes one line at the given x positions and moves the cursor down. It does not ask for room, so
// the caller must have done so or know the place is free. The words are only read, and need to
// live just until it returns.
void Typesetter::PlaceWordsAt(const std::vector<std::pair<double, const ShapedWord*>>& placed,
                              double size, ZoneKind kind) {
    // An empty line takes up its height but opens no zone, which keeps blank lines in fixed text
    // and empty table rows.
    if (placed.empty()) {
        y_ += LineAdvance(size);
        return;
    }
    LayoutZone& zone = Zone(kind);
    const double em_y = size * o_.dpi_y / 72.0;
    // Rounded once per line, so all its glyphs stand on the same pixel row, while y_ keeps its
    // fraction and the rounding does not add up down the page. With an em of 50 and y_ at 100.4
    // the baseline is 145.
    const int baseline = static_cast<int>(std::lround(y_ + kBaselineDrop * em_y));
    LayoutLine line;
    line.baseline = baseline;
    for (const auto& [x, word] : placed) {
        LayoutWord lw;
        double pen = x;
        for (const auto& g : word->glyphs) {
            LayoutGlyph lg;
            lg.font = g.font;
            lg.text = g.text;
            lg.underline = g.underline;
            lg.script = g.script;
            lg.pen_x0 = pen;
            lg.pen_x1 = pen + g.advance;
            for (const auto& p : g.parts) {
                // Offsets and rise count upward but page rows count downward, so both are
                // subtracted: a rise of 18 on baseline 145 puts the part at 127.
                lg.parts.push_back(
                    {p.glyph, pen + p.dx, baseline - g.rise - static_cast<int>(std::lround(p.dy))});
            }
            pen += g.advance;
            lw.glyphs.push_back(std::move(lg));
        }
        line.words.push_back(std::move(lw));
    }
    // Must come before the line is moved into the zone, as it reads the line's words.
    Underlines(line, baseline, size);
    zone.lines.push_back(std::move(line));
    y_ += LineAdvance(size);
    zone.y1 = y_;
}

// Joins neighbouring underlined glyphs into one rule, reaching over the space between words when
// both sides are underlined. With an em of 50 pixels the rule is 3 thick and starts 6 below the
// baseline.
void Typesetter::Underlines(const LayoutLine& line, int baseline, double size) {
    const double em_y = size * o_.dpi_y / 72.0;
    const double thickness = std::max(1.0, std::round(0.06 * em_y));
    const double top = baseline + std::round(0.12 * em_y);
    bool open = false;
    LayoutRule rule;
    rule.underline = true;
    rule.y0 = top;
    rule.y1 = top + thickness;
    for (const auto& w : line.words) {
        for (size_t i = 0; i < w.glyphs.size(); ++i) {
            const auto& g = w.glyphs[i];
            if (g.underline && open) {
                rule.x1 = g.pen_x1;
            } else if (g.underline) {
                open = true;
                rule.x0 = g.pen_x0;
                rule.x1 = g.pen_x1;
            } else if (open) {
                out_->rules.push_back(rule);
                open = false;
            }
        }
    }
    // An underline that runs to the end of the line has no later glyph to close it.
    if (open) {
        out_->rules.push_back(rule);
    }
}

// Works out the x of each word and passes them on. Justifying shares the spare width among the
// gaps: three words with a natural width of 260 in 300 get 20 more in each of two gaps. A line
// already at or over the width starts at x0 with plain spaces.
void Typesetter::PlaceLine(const std::vector<ShapedWord>& words, double x0, double width,
                           double size, bool justify, bool center, ZoneKind kind) {
    double natural = 0;
    const double space =
        words.empty() || words[0].glyphs.empty() ? 0 : SpaceWidth(words[0].glyphs[0].font);
    for (const auto& w : words) {
        natural += w.width;
    }
    // The size test keeps the unsigned subtraction from wrapping round for an empty line.
    natural += space * static_cast<double>(words.size() > 0 ? words.size() - 1 : 0);
    double gap = space;
    double x = x0;
    if (justify && words.size() > 1 && natural < width) {
        gap += (width - natural) / static_cast<double>(words.size() - 1);
    } else if (center && natural < width) {
        x += (width - natural) / 2;
    }
    std::vector<std::pair<double, const ShapedWord*>> placed;
    for (const auto& w : words) {
        // These point into the caller's words, which stay in place until PlaceWordsAt has copied
        // the glyphs.
        placed.emplace_back(x, &w);
        x += w.width + gap;
    }
    PlaceWordsAt(placed, size, kind);
}

void Typesetter::Title(const Block& b) {
    // The cap applies after scaling: 24 pt times 1.8 would be 43.2 and becomes 36.
    const double size = std::min(36.0, o_.size_pt * kTitleScale);
    const double width = ContentWidth();
    auto words = Words(b.spans, false, size, true);
    std::vector<ShapedWord> line;
    double used = 0;
    const double space = words.empty() ? 0 : SpaceWidth(words[0].glyphs[0].font);
    auto flush = [&] {
        if (!line.empty() && Room(LineAdvance(size))) {
            PlaceLine(line, ContentX0(), width, size, false, true, ZoneKind::kTitle);
        }
        // Runs even when there was no room, so the line is dropped and the loop goes on cleanly.
        line.clear();
        used = 0;
    };
    for (auto& w : words) {
        if (!line.empty() && used + space + w.width > width) {
            flush();
        }
        used += (line.empty() ? 0 : space) + w.width;
        line.push_back(std::move(w));
    }
    flush();
    y_ += LineAdvance(o_.size_pt);
    // The columns now start under the title, so a later move to the next column does not land on
    // top of it.
    top_ = y_;
    zone_open_ = false;
}

// Breaks the words into lines greedily and sets each as soon as it is complete. Words wider than
// the column are cut into pieces first, so a line can always take its next word. When the page is
// full, the rest of the text is dropped.
void Typesetter::Paragraph(const Block& b, ZoneKind kind, double scale, bool justify) {
    const double size = std::min(36.0, o_.size_pt * scale);
    const bool heading = kind == ZoneKind::kHeading;
    Gap(LineAdvance(o_.size_pt) * (heading ? 0.9 : 0.5));
    zone_open_ = false;
    // Taken once, before any column change; this holds because the columns are equally wide.
    const double width = ColumnWidth();
    std::vector<ShapedWord> words;
    for (auto& w : Words(b.spans, false, size, false)) {
        if (w.width > width) {
            for (auto& piece : SplitLongWord(w, width)) {
                words.push_back(std::move(piece));
            }
        } else {
            words.push_back(std::move(w));
        }
    }
    std::vector<ShapedWord> line;
    double used = 0;
    // Goes one step past the last word to set the remaining line, which is not justified. The test
    // for the last step comes before words[i] is read.
    for (size_t i = 0; i <= words.size(); ++i) {
        const bool last = i == words.size();
        const double space = line.empty() ? 0 : SpaceWidth(line.back().glyphs.back().font);
        if (!line.empty() && (last || used + space + words[i].width > width)) {
            if (!Room(LineAdvance(size))) {
                return;
            }
            // ColumnX0 is asked for here, after Room, which may just have moved to another column.
            PlaceLine(line, ColumnX0(), width, size, justify && !last, false, kind);
            line.clear();
            used = 0;
        }
        if (!last) {
            used += (line.empty() ? 0 : space) + words[i].width;
            line.push_back(std::move(words[i]));
        }
    }
    if (heading) {
        y_ += LineAdvance(o_.size_pt) * 0.3;
    }
}

// Works in two passes: the first shapes every cell to find the widest in each column, the second
// places the rows using those widths. The shaped words are kept between the passes because the
// placed lines point at them.
void Typesetter::Table(const Block& b) {
    Gap(LineAdvance(o_.size_pt) * 0.5);
    zone_open_ = false;
    const double size = o_.size_pt;
    std::vector<std::vector<std::vector<ShapedWord>>> cells;
    std::vector<double> widths;
    double space = 0;
    for (const auto& row : b.rows) {
        cells.emplace_back();
        for (size_t c = 0; c < row.size(); ++c) {
            Span s;
            s.text = row[c];
            // Compares addresses, not contents, so only the first row is bold even when a later
            // one has the same text.
            s.bold = &row == &b.rows.front();
            auto words = Words({s}, false, size, false);
            double w = 0;
            for (const auto& word : words) {
                space = SpaceWidth(word.glyphs[0].font);
                w += word.width + (w > 0 ? space : 0);
            }
            // Rows may differ in length; a longer one adds columns that start at width 0.
            widths.resize(std::max(widths.size(), c + 1));
            widths[c] = std::max(widths[c], w);
            cells.back().push_back(std::move(words));
        }
    }
    const double em = size * o_.dpi_x / 72.0;
    const double width = ColumnWidth();
    size_t ncols = widths.size();
    auto total = [&](size_t n, double gap) {
        double t = 0;
        for (size_t c = 0; c < n; ++c) {
            t += widths[c] + (c > 0 ? gap : 0);
        }
        return t;
    };
    double gap = kTableGapEms * em;
    // With an em of 50, three columns of 200 take 750 at the normal gap of 75. In a width of 700
    // that is too much, and the tight gap of 30 brings it to 660.
    if (total(ncols, gap) > width) {
        gap = kTightTableGapEms * em;
    }
    // If the tight gap is not enough, columns are left out from the right until the rest fits, but
    // the first one always stays.
    while (ncols > 1 && total(ncols, gap) > width) {
        --ncols;
    }
    // Extra height above each row's text; Room is asked for it as well, so that a ruled row does
    // not run past the bottom.
    const double pad = b.ruled ? kRuledRowPadLines * LineAdvance(size) : 0;
    std::vector<double> row_tops;
    const int table_col = col_;
    for (const auto& row : cells) {
        // A ruled table keeps to one column: its lines could not follow it.
        if (!Room(LineAdvance(size) + pad) || (b.ruled && col_ != table_col)) {
            break;
        }
        row_tops.push_back(y_);
        y_ += pad;
        std::vector<std::pair<double, const ShapedWord*>> placed;
        double left = ColumnX0();
        for (size_t c = 0; c < ncols && c < row.size(); ++c) {
            double cell_w = 0;
            for (const auto& w : row[c]) {
                cell_w += w.width + (cell_w > 0 ? space : 0);
            }
            // A cell wider than the whole column is left blank instead of running over the edge.
            if (cell_w > width) {
                continue;
            }
            // The first column is set to the left and the others to the right, so figures line up:
            // a cell of 50 in a column of 80 starts 30 further in.
            double x = c == 0 ? left : left + widths[c] - cell_w;
            for (const auto& w : row[c]) {
                placed.emplace_back(x, &w);
                x += w.width + space;
            }
            left += widths[c] + gap;
        }
        PlaceWordsAt(placed, size, ZoneKind::kTable);
    }
    if (b.ruled && !row_tops.empty()) {
        row_tops.push_back(y_ + pad * 0.5);
        y_ += pad;
        std::vector<double> dividers;
        double left = ColumnX0();
        for (size_t c = 0; c + 1 < ncols; ++c) {
            left += widths[c] + gap;
            // By now left is the start of the next column, so half a gap back is the middle
            // between the two.
            dividers.push_back(left - gap / 2);
        }
        RuledTable(row_tops, ColumnX0() - gap / 4, ColumnX0() + total(ncols, gap) + gap / 4,
                   dividers);
    }
}

// The cell lines of a ruled table: a line above every row and below the
// last, and the outer and inner vertical lines.
void Typesetter::RuledTable(const std::vector<double>& row_tops, double x0, double x1,
                            const std::vector<double>& dividers) {
    const double t = RuleThickness();
    const double top = std::round(row_tops.front());
    // The last entry is the closing line's top; adding the thickness takes the vertical lines down
    // to that line's lower edge.
    const double bottom = std::round(row_tops.back()) + t;
    for (double y : row_tops) {
        AddRule(x0, std::round(y), x1, std::round(y) + t);
    }
    AddRule(x0, top, x0 + t, bottom);
    AddRule(x1 - t, top, x1, bottom);
    for (double x : dividers) {
        AddRule(std::round(x), top, std::round(x) + t, bottom);
    }
}

// Snaps the corners to whole pixels and keeps at least one pixel each way, so a thin rule does not
// vanish: 10.2 to 10.4 becomes 10 to 11.
void Typesetter::AddRule(double x0, double y0, double x1, double y1) {
    LayoutRule r;
    r.x0 = std::round(x0);
    r.x1 = std::max(r.x0 + 1, std::round(x1));
    r.y0 = std::round(y0);
    r.y1 = std::max(r.y0 + 1, std::round(y1));
    out_->rules.push_back(r);
}

// Draws the lines inside the given bounds. The top and bottom lines own the corners, and the side
// lines fit between them.
void Typesetter::AddBox(double x0, double y0, double x1, double y1) {
    const double t = RuleThickness();
    AddRule(x0, y0, x1, y0 + t);
    AddRule(x0, y1 - t, x1, y1);
    AddRule(x0, y0 + t, x0 + t, y1 - t);
    AddRule(x1 - t, y0 + t, x1, y1 - t);
}

// Puts each word at its character index times the cell width, so columns stay aligned however many
// spaces come between. With a cell of 20, a word at index 4 starts 80 from the column's edge.
void Typesetter::Fixed(const Block& b) {
    Gap(LineAdvance(o_.size_pt) * 0.5);
    zone_open_ = false;
    const double size = o_.size_pt;
    const int font = Font(true, IsBold(o_.style), false, size);
    // Every character takes one cell, letter-spacing included, so that the
    // block's columns still line up.
    const double cell = SpaceWidth(font) + Tracking(font);
    const double width = ColumnWidth();
    for (const auto& text : b.lines) {
        if (!Room(LineAdvance(size))) {
            return;
        }
        std::vector<ShapedWord> words;
        std::vector<double> xs;
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == U' ') {
                ++i;
                continue;
            }
            size_t j = text.find(U' ', i);
            j = j == std::u32string::npos ? text.size() : j;
            ShapedWord w;
            for (auto& g : Shape(std::u32string_view(text).substr(i, j - i), font, false)) {
                // Cuts the text off at the column's edge, as fixed lines are not wrapped; the
                // remaining glyphs of the word are dropped.
                if (cell * static_cast<double>(i) + w.width + g.advance > width) {
                    break;
                }
                w.width += g.advance;
                w.glyphs.push_back(std::move(g));
            }
            if (!w.glyphs.empty()) {
                xs.push_back(ColumnX0() + cell * static_cast<double>(i));
                words.push_back(std::move(w));
            }
            i = j;
        }
        std::vector<std::pair<double, const ShapedWord*>> placed;
        // Pointers are taken only once the list is complete, because adding to it could move the
        // words.
        for (size_t k = 0; k < words.size(); ++k) {
            placed.emplace_back(xs[k], &words[k]);
        }
        PlaceWordsAt(placed, size, ZoneKind::kFixed);
    }
}

// Takes a whole line of height and draws in its middle: with a line of 50 the rule starts 25 below
// the cursor. Closing the zone keeps the text above and below apart.
void Typesetter::Rule() {
    const double line = LineAdvance(o_.size_pt);
    if (!Room(line)) {
        return;
    }
    zone_open_ = false;
    const double thickness = RuleThickness();
    LayoutRule r;
    r.x0 = ColumnX0();
    r.x1 = r.x0 + ColumnWidth();
    r.y0 = std::round(y_ + line * 0.5);
    r.y1 = r.y0 + thickness;
    out_->rules.push_back(r);
    y_ += line;
}

void Typesetter::Picture(const Block& b) {
    if (!o_.pictures) {
        return;
    }
    Gap(LineAdvance(o_.size_pt) * 0.5);
    const double height = LineAdvance(o_.size_pt) * b.picture_lines;
    // A picture is placed whole or not at all; Room moves it to the next column if there is one
    // with space.
    if (!Room(height)) {
        return;
    }
    zone_open_ = false;
    LayoutZone& z = Zone(ZoneKind::kPicture);
    if (b.solid) {
        // Replaces the role the surrounding block gave the zone.
        z.role = "solid";
    }
    // Takes a tenth of the column off each side, so a zone from 0 to 1000 becomes 100 to 900.
    z.x0 = std::round(z.x0 + ColumnWidth() * 0.1);
    z.x1 = std::round(z.x1 - ColumnWidth() * 0.1);
    z.y0 = std::round(y_);
    z.y1 = std::round(y_ + height);
    y_ += height;
    // Closed again so that a second picture right after this one gets a zone of its own.
    zone_open_ = false;
}

void Typesetter::Dispatch(const Block& b, bool first) {
    switch (b.kind) {
        case BlockKind::kTitle:
            // Only a leading title spans the page, since Title moves the top of all columns. Later
            // ones, and those inside frames and sidebars, are set as headings.
            if (first) {
                Title(b);
            } else {
                Paragraph(b, ZoneKind::kHeading, kHeadingScale, false);
            }
            break;
        case BlockKind::kHeading:
            Paragraph(b, ZoneKind::kHeading, kHeadingScale, false);
            break;
        case BlockKind::kSubheading:
            Paragraph(b, ZoneKind::kHeading, kSubheadingScale, false);
            break;
        case BlockKind::kParagraph:
            Paragraph(b, ZoneKind::kText, 1.0, o_.justify);
            break;
        case BlockKind::kTable:
            Table(b);
            break;
        case BlockKind::kFixed:
            Fixed(b);
            break;
        case BlockKind::kRule:
            Rule();
            break;
        case BlockKind::kPicture:
            Picture(b);
            break;
        case BlockKind::kHeader:
            MarginLine(b, true);
            break;
        case BlockKind::kFrame:
            Frame(b);
            break;
        case BlockKind::kLeaders:
            Leaders(b);
            break;
        case BlockKind::kFooter:
        case BlockKind::kSidebar:
            break;  // placed by Run once the body is set
    }
}

// A running header (with a rule under it) in the top margin, or a centred
// footer in the bottom margin: one line, across the whole content width.
void Typesetter::MarginLine(const Block& b, bool header) {
    const double size = o_.size_pt * 0.9;
    const double x0 = o_.margin_in * o_.dpi_x;
    const double width = FullWidth();
    std::vector<ShapedWord> line;
    double used = 0;
    for (auto& w : Words(b.spans, false, size, false)) {
        const double space = line.empty() ? 0 : SpaceWidth(line.back().glyphs.back().font);
        // Stops at the first word that does not fit, so the line is cut short, not wrapped.
        if (used + space + w.width > width) {
            break;
        }
        used += space + w.width;
        line.push_back(std::move(w));
    }
    if (line.empty()) {
        return;
    }
    // The line lies outside the column area, so it is placed without Room, and the cursor and role
    // are put back for the body to carry on.
    const double saved_y = y_;
    const std::string saved_role = role_;
    role_ = header ? "header" : "footer";
    zone_open_ = false;
    const double margin = o_.margin_in * o_.dpi_y;
    y_ = header ? margin * 0.35 : Bottom() + margin * 0.35;
    PlaceLine(line, x0, width, size, false, !header, ZoneKind::kText);
    if (header) {
        // PlaceLine has moved y_ below the text by now, which puts the rule under the header.
        const double rule_y = std::round(y_ + LineAdvance(size) * 0.1);
        AddRule(x0, rule_y, x0 + width, rule_y + RuleThickness());
    }
    y_ = saved_y;
    role_ = saved_role;
    zone_open_ = false;
}

// Blocks set narrower inside a drawn box; a box that crosses into the next
// column is drawn as one box per column.
void Typesetter::Frame(const Block& b) {
    const double line = LineAdvance(o_.size_pt);
    Gap(line * 0.5);
    // Asks for two lines so that a box is not started at the very foot of a column. The starting
    // column and height are read afterwards, because Room may change them.
    if (b.inner.empty() || !Room(line * 2)) {
        return;
    }
    const int start_col = col_;
    const double start_y = y_;
    // Comparing this count later shows whether the inner blocks set anything; if not, no box is
    // drawn, for example around a picture when pictures are turned off.
    const size_t start_zones = out_->zones.size();
    const std::string saved_role = role_;
    role_ = "frame";
    inset_ = kFrameInsetEms * Em(o_.size_pt);
    zone_open_ = false;
    for (const Block& inner : b.inner) {
        Dispatch(inner, false);
    }
    inset_ = 0;
    role_ = saved_role;
    zone_open_ = false;
    if (out_->zones.size() == start_zones) {
        return;
    }
    y_ += line * kFramePadLines;
    const double edge = Em(o_.size_pt) * 0.3;
    auto box = [&](int col, double y0, double y1) {
        // Uses the column's own extent, so the box stands outside the inset text; its foot may
        // reach only the frame's padding below the bottom.
        AddBox(ColumnX0At(col) + edge, std::round(y0), ColumnX0At(col) + ColumnWidthAt() - edge,
               std::round(std::min(y1, Bottom() + line * kFramePadLines)));
    };
    if (col_ == start_col) {
        box(col_, start_y, y_);
        return;
    }
    // A frame running from column 0 into column 2 gets three boxes: from its start to the bottom,
    // the full height of column 1, and from the top down to the cursor.
    box(start_col, start_y, Bottom());
    for (int c = start_col + 1; c < col_; ++c) {
        box(c, top_, Bottom());
    }
    box(col_, top_, y_);
}

// The sidebar: a boxed narrow column at the right of the page, beside the
// body (which Run has made narrower), read after the body.
void Typesetter::Sidebar(const Block& b) {
    // Reuses the fields that described the body, so everything that needs the body's columns must
    // be done before. Of a full width of 2000 the sidebar gets the last 600, starting at 1400.
    area_x0_ = o_.margin_in * o_.dpi_x + FullWidth() * (1 - kSidebarShare);
    area_w_ = FullWidth() * kSidebarShare;
    columns_ = 1;
    col_ = 0;
    y_ = top_;
    // A body that filled the page must not keep the sidebar from being set.
    full_ = false;
    zone_open_ = false;
    role_ = "sidebar";
    inset_ = kFrameInsetEms * Em(o_.size_pt) * 0.7;
    const size_t start_zones = out_->zones.size();
    for (const Block& inner : b.inner) {
        Dispatch(inner, false);
    }
    inset_ = 0;
    role_.clear();
    if (out_->zones.size() == start_zones) {
        return;
    }
    y_ += LineAdvance(o_.size_pt) * kFramePadLines;
    // The box starts a little above the first line, matching the padding added below the text.
    AddBox(area_x0_, top_ - LineAdvance(o_.size_pt) * kFramePadLines, area_x0_ + area_w_,
           std::min(y_, Bottom() + LineAdvance(o_.size_pt) * kFramePadLines));
}

// Table-of-contents rows: the entry at the left, the number at the right and
// a row of dots between, the dots on a grid so that rows line up.
void Typesetter::Leaders(const Block& b) {
    const double size = o_.size_pt;
    Gap(LineAdvance(size) * 0.5);
    zone_open_ = false;
    const int font = Font(false, IsBold(o_.style), IsItalic(o_.style), size);
    // Shaped once and copied for each dot of each row.
    const auto dot = Shape(U".", font, false);
    const double pitch = kLeaderPitchEms * Em(size);
    const double space = SpaceWidth(font);
    const std::string saved_role = role_;
    role_ = "leaders";
    for (const auto& row : b.rows) {
        if (!Room(LineAdvance(size))) {
            break;
        }
        const double x0 = ColumnX0();
        const double width = ColumnWidth();
        Span entry_span, number_span;
        entry_span.text = row.front();
        number_span.text = row.size() > 1 ? row.back() : U"";
        const auto entry = Words({entry_span}, false, size, false);
        const auto number = Words({number_span}, false, size, false);
        // Only the first word of the last cell is set as the number.
        const double number_w = number.empty() ? 0 : number.front().width;
        std::vector<std::pair<double, const ShapedWord*>> placed;
        double x = x0;
        for (const auto& w : entry) {
            // Keeps the number and one space free; entry words from here on are dropped.
            if (x + w.width > x0 + width - number_w - space) {
                break;
            }
            placed.emplace_back(x, &w);
            x += w.width + space;
        }
        ShapedWord leader;
        // Rounds up to the next multiple of the pitch from the column's edge, so dots of different
        // rows stand above each other. With a pitch of 25 and the entry ending 130 in, the first
        // dot is at 150.
        const double first = x0 + std::ceil((x - x0) / pitch) * pitch;
        const double number_x = x0 + width - number_w;
        // Whole dots only: with the number at 900, a space of 10 and the first dot at 150, 740 /
        // 25 gives 29. A negative result skips the loop.
        const int count =
            dot.size() == 1 ? static_cast<int>((number_x - space - first) / pitch) : 0;
        for (int k = 0; k < count; ++k) {
            ShapedGlyph g = dot.front();
            // The grid's pitch takes the place of the dot's own advance, so each dot falls on a
            // grid point.
            g.advance = pitch;
            leader.glyphs.push_back(std::move(g));
            leader.width += pitch;
        }
        // A single dot would look like a full stop, so a leader needs at least two.
        if (count >= 2) {
            placed.emplace_back(first, &leader);
        }
        if (!number.empty()) {
            placed.emplace_back(number_x, &number.front());
        }
        PlaceWordsAt(placed, size, ZoneKind::kText);
    }
    role_ = saved_role;
    zone_open_ = false;
}

// Vertical rules in the gutters, from the top of the columns to the foot of
// the lowest body zone.
void Typesetter::ColumnRules() {
    if (!o_.column_rules || columns_ < 2) {
        return;
    }
    double bottom = top_;
    for (const auto& z : out_->zones) {
        // Leaves out titles and a running header, which lies above the columns.
        if (z.kind != ZoneKind::kTitle && z.y0 >= top_) {
            bottom = std::max(bottom, z.y1);
        }
    }
    const double gutter = o_.gutter_in * o_.dpi_x;
    const double t = RuleThickness();
    // Goes only as far as the last column reached, so no rule is drawn beside empty columns, and
    // none when the body has no height.
    for (int c = 1; c <= col_ && bottom > top_; ++c) {
        const double x = std::round(ColumnX0At(c) - gutter / 2 - t / 2);
        AddRule(x, top_, x + t, bottom);
    }
}

void Typesetter::Run(const Document& doc) {
    out_->width = static_cast<int>(std::lround(o_.page_width_in * o_.dpi_x));
    out_->height = static_cast<int>(std::lround(o_.page_height_in * o_.dpi_y));
    top_ = y_ = o_.margin_in * o_.dpi_y;
    const Block* sidebar = nullptr;
    const Block* footer = nullptr;
    // Looks ahead for the first sidebar and first footer; further ones are not set, as Dispatch
    // skips both kinds.
    for (const Block& b : doc.blocks) {
        if (b.kind == BlockKind::kSidebar && sidebar == nullptr) {
            sidebar = &b;
        } else if (b.kind == BlockKind::kFooter && footer == nullptr) {
            footer = &b;
        }
    }
    if (sidebar != nullptr) {
        // Narrowed before any block is set, because line widths and zones are measured from it.
        // With a full width of 2000 and an em of 50 the body gets 1400 - 100 = 1300.
        area_w_ = FullWidth() * (1 - kSidebarShare) - kSidebarGapEms * Em(o_.size_pt);
    }
    bool first = true;
    for (const Block& b : doc.blocks) {
        if (full_) {
            break;
        }
        Dispatch(b, first);
        // Page furniture does not take the title's place.
        first = first && (b.kind == BlockKind::kHeader || b.kind == BlockKind::kFooter ||
                          b.kind == BlockKind::kSidebar);
    }
    // Comes before the sidebar, which resets the column state used here, and before the footer,
    // whose zone would otherwise count as the lowest one and stretch the rules into the margin.
    ColumnRules();
    if (sidebar != nullptr) {
        Sidebar(*sidebar);
    }
    if (footer != nullptr) {
        MarginLine(*footer, false);
    }
}

}  // namespace

// Clears out first. On a font error it returns false with the message, and out may then hold part
// of a page; error is not written on success. Exceptions other than FontError pass through to the
// caller.
bool Typeset(const Document& doc, const PageOptions& options, const FontList* fonts,
             FontCache& cache, Layout* out, std::string* error) {
    *out = Layout();
    try {
        Typesetter(options, fonts, cache, out).Run(doc);
    } catch (const FontError& e) {
        *error = e.what();
        return false;
    }
    return true;
}

}  // namespace pagerender
