// HTML: a fixed head, every page's regions in reading order, side-by-side
// columns as a borderless table, paragraphs with alignment, font tags from
// families and point sizes, attribute tags, list items, tab-aligned rows as
// bordered tables and pictures as GIF files. Text is escaped, so a scanned
// "<" never becomes markup.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/page_region_list.h"
#include "export/export_geometry.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "platform/base/codepage.h"

namespace qel {
namespace {

// Writes a client's pages into one HTML file through a single HtmlWriter, whose state carries over
// from region to region. Document settles the faces, margins and page width, PageWrite chooses
// between plain list order and column bands, and RegionWrite hands a region to the picture, tab
// table or paragraph code. LineTextWrite then turns the runs of a line into text, calling
// StyleChange where the style moves on. The current style lives in the ExportJob, while open_,
// font_open_ and para_open_ record what markup is still pending, so the calls must follow output
// order. A failed status stops the writing, and the tail follows only a success.
constexpr const char* kHead =
    "<Html>\r\n\r\n<Head>\r\n<Meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=iso-8859-1\">\r\n<Meta name=\"GENERATOR\" content=\"Veltrane Inc. Scrivix "
    "4.0\">\r\n<Title>Scrivix&reg 4.0 Generated Web Page</Title>\r\n</Head>\r\n\r\n<Body "
    "bgcolor=\"#FFFFFF\" Text=\"#000080\">\r\n\r\n\r\n";
constexpr const char* kTail = "\r\n\r\n</Body>\r\n\r\n</Html>\r\n";
// The next three tables run in parallel: entry t of each belongs to the same attribute, and
// TagsOpen and TagsClose loop over exactly five entries. A new attribute needs all three tables
// and both loops changed.
constexpr uint16_t kAttrOrder[] = {kAttrBold, kAttrItalic, kAttrUnderline, kAttrSub, kAttrSuper};
constexpr const char* kOpenTags[] = {"<B>", "<I>", "<U>", "<Sub>", "<Sup>"};
constexpr const char* kCloseTags[] = {"</B>", "</I>", "</U>", "</Sub>", "</Sup>"};

// Maps points to the seven HTML font sizes by the lower bound of each step, after
// ExportPointSizeFloor. A floored size of 18 gives 5, and anything below 10 gives 1.
int HtmlSize(uint8_t points) {
    int p = ExportPointSizeFloor(points);
    return p >= 36 ? 7 : p >= 24 ? 6 : p >= 18 ? 5 : p >= 14 ? 4 : p >= 12 ? 3 : p >= 10 ? 2 : 1;
}

// Returns the whole face attribute, quotes included, because the result is pasted straight into a
// font tag. It points to a string literal, so nobody has to free it.
const char* FaceOfFamily(uint8_t byte) {
    switch (FamilyOf(byte)) {
        case kFamilyRoman:
            return "face=\"Times New Roman\"";
        case kFamilySwiss:
            return "face=\"Helvetica\"";
        case kFamilyModern:
            return "face=\"Courier New\"";
        case kFamilyScript:
            return "face=\"Brush Script MT\"";
        case kFamilyDecorative:
            return "face=\"Colonna MT\"";
        default:
            return "face=\"Arial\"";
    }
}

// Text for the page: markup characters escaped, and the bytes 128-159 (which
// ISO-8859-1 lacks) as references to their Windows-1252 characters.
std::string HtmlEscape(const char* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Bytes above 127 may be negative as plain char, which would break the range tests below.
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c >= 128 && c < 160) {
            char ref[16];
            std::snprintf(ref, sizeof(ref), "&#%u;",
                          static_cast<unsigned>(platform::Cp1252ToCodePoint(c)));
            out += ref;
        } else if (c < 32) {
            out += ' ';
        } else {
            // Bytes from 160 up go out unchanged, since the page head declares ISO-8859-1.
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Turns a path into a file URI by percent-encoding each byte outside the unreserved set and the
// slash; a space becomes %20. If the absolute path can't be found, the path is used as it was
// given.
std::string FileUri(const char* path) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec) {
        absolute = path;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : absolute) {
        auto c = static_cast<uint8_t>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// One instance serves a whole export. Document must run before the other writing steps, since it
// fills the faces, margins and page width they read; P alone is usable without it.
class HtmlWriter {
  public:
    HtmlWriter(ExportJob* job, FileSlot file) : job_(job), f_(file) {}
    Status Document(ClientRecord* client, uint16_t first, uint16_t last);
    Status P(const char* s) { return ExportPutString(f_, s); }

  private:
    Status T(const std::string& s) { return ExportPutText(f_, s); }
    // Scales a horizontal distance by the current page's factor, so it is valid only once
    // PageWrite has set sx_.
    int32_t Sx(int32_t d) const { return Scaled(d, sx_); }
    // Converts page units to the widths written into tags, at 0.24 per unit and rounded toward
    // zero: 2550 gives 612, and 75 gives 18.
    static int32_t Hx(int32_t d) { return d * 6 / 25; }
    Status PageWrite(PageRecord* page);
    Status RegionWrite(const PageRegion* region, int32_t left, int32_t right);
    Status ParagraphTextWrite(const PageRegion* region, uint16_t* index, uint16_t* si);
    Status TabTableWrite(const PageRegion* region, uint16_t* index, uint16_t* si, int32_t left);
    Status LineTextWrite(const PageRegion* region, const PageLine* line, uint16_t* si);
    Status StyleChange(const LineStyle& from, const LineStyle& to);
    Status TagsClose();
    Status TagsOpen(uint16_t attributes);
    Status PictureWrite(const PageRegion* region, int32_t left, int32_t right);
    // An index without a style record yields the default style, so callers never handle null.
    static LineStyle RegionStyle(const PageRegion* region, uint16_t index) {
        const LineStyle* s = ListItem<LineStyle>(region->styles, index);
        return s == nullptr ? LineStyle{0, 0, kDefaultPoints, 0} : *s;
    }
    LineStyle Current() const {
        return LineStyle{job_->font, job_->attributes, job_->point_size, 0};
    }
    void CurrentSet(const LineStyle& s) {
        job_->font = s.font;
        job_->attributes = s.attributes;
        job_->point_size = s.point_size;
    }
    // Attribute tags go first because they were opened inside the font tag. The flag is cleared
    // even when writing fails, as the export then stops anyway.
    Status FontClose() {
        Status st = TagsClose();
        if (st == kOk && font_open_) {
            st = P("</Font>");
        }
        font_open_ = false;
        return st;
    }

    ExportJob* job_;
    FileSlot f_;
    // Slots 1 to 3 hold the monospaced, sans serif and serif faces chosen in Document.
    const char* faces_[4] = {"", "", "", ""};
    int face_ = 0;
    bool font_open_ = false;
    uint16_t open_ = 0;  // attribute tags open, in kAttrOrder bits
    // Set at the start of a paragraph to force a fresh font tag before its first run, even if the
    // style is the same.
    bool para_start_ = false;
    // 1 is left, 2 right, 3 centred and 4 justified. It is kept when a paragraph runs on into the
    // next region.
    int align_ = 1;
    // 0 is no list item, 1 a bulleted one and 2 one with a written label; this decides the closing
    // tag.
    int list_ = 0;
    // True between an enlarged opening line and the paragraph it belongs to, which then gets no
    // paragraph tags of its own.
    bool drop_ = false;
    // True when the last paragraph reached the end of its region without an end mark.
    bool para_open_ = false;
    // Width of the column cell being filled, or 0 outside a column table; PictureWrite limits
    // pictures to it.
    int32_t cell_width_ = 0;
    int32_t page_width_ = 2550;
    int16_t margins_[4] = {300, 300, 300, 300};
    int32_t sx_ = 256;
    int32_t sy_ = 256;
};

Status HtmlWriter::TagsClose() {
    Status st = kOk;
    // Runs backwards through the table, so tags opened by one TagsOpen call close innermost first:
    // bold then underline close as underline then bold.
    for (int t = 4; st == kOk && t >= 0; --t) {
        if ((open_ & kAttrOrder[t]) != 0) {
            st = P(kCloseTags[t]);
        }
    }
    open_ = 0;
    return st;
}

Status HtmlWriter::TagsOpen(uint16_t attributes) {
    Status st = kOk;
    for (int t = 0; st == kOk && t < 5; ++t) {
        // Tags already open are skipped, which lets StyleChange call this whether or not it has
        // closed anything.
        if ((attributes & kAttrOrder[t]) != 0 && (open_ & kAttrOrder[t]) == 0) {
            st = P(kOpenTags[t]);
            open_ = static_cast<uint16_t>(open_ | kAttrOrder[t]);
        }
    }
    return st;
}

Status HtmlWriter::StyleChange(const LineStyle& from, const LineStyle& to) {
    // Translates a style's font number into a slot of faces_: 1 is serif, 2 sans serif and 3
    // monospaced. Font numbers from 4 up leave the previous face in force.
    static const int kFaceOf[] = {0, 3, 2, 1};
    if (to.font < 4) {
        face_ = kFaceOf[to.font];
    }
    uint16_t want = static_cast<uint16_t>(to.attributes & ~job_->options.suppressed);
    Status st = kOk;
    // Sizes are compared after flooring, so two point sizes that floor to the same value don't
    // cost a new tag.
    bool font_changes = para_start_ || !font_open_ || from.font != to.font ||
                        ExportPointSizeFloor(from.point_size) != ExportPointSizeFloor(to.point_size);
    char tag[96];
    if (font_changes) {
        // Attribute tags sit inside the font tag and have to close before it is replaced; TagsOpen
        // brings back the wanted ones at the end.
        st = TagsClose();
        if (st == kOk && font_open_) {
            // No blank between the two tags: a browser shows it as a space,
            // and a size change inside a word (a raised "TM") would split it.
            std::snprintf(tag, sizeof(tag), "</Font><Font %s Size=%d>", faces_[face_],
                          HtmlSize(to.point_size));
        } else {
            std::snprintf(tag, sizeof(tag), "<Font %s size=%d>", faces_[face_],
                          HtmlSize(to.point_size));
        }
        if (st == kOk) {
            st = P(tag);
        }
        font_open_ = true;
    } else if ((open_ & ~want) != 0) {
        st = TagsClose();  // closing one tag closes those inside it; reopened below
    }
    return st == kOk ? TagsOpen(want) : st;
}

// Writes one line's runs but holds back a hyphen that ends the line. Only the caller knows whether
// that hyphen is real, soft or followed by more text, so each caller must deal with it after this
// returns.
Status HtmlWriter::LineTextWrite(const PageRegion* region, const PageLine* line, uint16_t* si) {
    const char* text = LineChars(line);
    uint16_t length = LineCharCount(line);
    if (LineHas(line, kLineRowContinues) && LineHas(line, kLineDotLeader)) {
        // The dots that lead to the next tab column are dropped; runs that start in the trimmed
        // part are then skipped by the loop condition.
        while (length > 0 && text[length - 1] == '.') {
            --length;
        }
    }
    LineRun runs[kLineRunsMax];
    uint16_t count = LineRunsGet(line, runs, kLineRunsMax);
    Status st = kOk;
    for (uint16_t r = 0; st == kOk && r < count && runs[r].start < length; ++r) {
        uint16_t n = std::min<uint16_t>(runs[r].length, static_cast<uint16_t>(length - runs[r].start));
        // The style index outlives the call, so a line that goes on in the style of the previous
        // one writes no tags.
        if (runs[r].style_index != *si || para_start_) {
            st = StyleChange(RegionStyle(region, *si), runs[r].style);
            *si = runs[r].style_index;
            CurrentSet(runs[r].style);
            para_start_ = false;
        }
        // A run is also the last when the next one starts in the trimmed dots.
        bool last_run = r + 1 == count || runs[r + 1].start >= length;
        // For a run reading "well-" n is 5 and keep is 4. The test on n keeps an empty run from
        // reading the byte before it.
        bool hyphen = n > 0 && text[runs[r].start + n - 1] == '-';
        uint16_t keep = hyphen ? static_cast<uint16_t>(n - 1) : n;
        if (st == kOk) {
            st = T(HtmlEscape(text + runs[r].start, keep));
        }
        if (st == kOk && hyphen && !last_run) {
            st = P("-");
        }
    }
    return st;
}

// Writes one paragraph from line *index, counted from 1, and moves *index past the last line used.
// It either closes the paragraph, or stops at the end of the region with para_open_ set and the
// font tag still open for the next region or PageWrite to deal with.
Status HtmlWriter::ParagraphTextWrite(const PageRegion* region, uint16_t* index, uint16_t* si) {
    Status st = P("\r\n");
    para_start_ = true;
    list_ = 0;
    para_open_ = false;
    uint16_t n = LinesOf(region);
    uint16_t k = *index;
    const PageLine* first = LineAt(region, k);
    // The label of a list item is a separate line on the same row as its text. At least one line
    // must follow, since the label is consumed here and the loop below needs a line to start from.
    if (st == kOk && LineHas(first, kLineListItem) && LineHas(first, kLineRowContinues) && k < n) {
        if (LineCharCount(first) == 1 && static_cast<uint8_t>(LineChars(first)[0]) == 183) {
            list_ = 1;
            st = P("<Li>");
        } else {
            list_ = 2;
            st = LineTextWrite(region, first, si);
        }
        // LineTextWrite held this hyphen back; in a label such as "a-" it is always real.
        if (st == kOk && LineEndsWith(first, '-')) {
            st = P("-");
        }
        if (st == kOk) {
            st = P(" ");
        }
        ++k;
    }
    if (st == kOk && !drop_ && list_ == 0) {
        static const char* const kAlign[] = {"<P>", "<P align=\"left\">", "<P align=\"right\">",
                                             "<P align=\"center\">", "<P align=\"left\">"};
        // Justified text is written as left aligned, and a value outside 1 to 4 falls back to the
        // plain tag.
        st = P(kAlign[align_ >= 1 && align_ <= 4 ? align_ : 0]);
    }
    for (; st == kOk && k <= n; ++k) {
        const PageLine* line = LineAt(region, k);
        st = LineTextWrite(region, line, si);
        if (st != kOk) {
            break;
        }
        bool hyphen = LineEndsWith(line, '-');
        uint16_t length = LineCharCount(line);
        bool letter_before = length >= 2 && IsAsciiLetter(static_cast<uint8_t>(LineChars(line)[length - 2]));
        // At a paragraph end there is no following word to join, so the hyphen is written as it
        // stands.
        if (LineHas(line, kLineParagraphEnd)) {
            if (hyphen) {
                st = P("-");
            }
            ++k;
            break;
        }
        if (k == n) {
            para_open_ = true;
            *index = static_cast<uint16_t>(k + 1);
            // The next line lies in another region and can't be examined here. A hyphen after a
            // letter, or one alone on its line, is therefore taken for a word break and becomes a
            // soft hyphen, while "1990-" keeps its hyphen.
            return P(!hyphen ? " " : letter_before || length == 1 ? "&shy;" : "-");
        }
        if (hyphen) {
            // The hyphen stays visible if the next line is on the same row, if no letter stands
            // before it, or if ExportHyphenJoin refuses the pair. Otherwise it becomes a soft
            // hyphen, which a browser shows only when it breaks the line there.
            bool hard = LineHas(line, kLineRowContinues) || !letter_before ||
                        !ExportHyphenJoin(line, LineAt(region, static_cast<uint16_t>(k + 1)));
            st = P(hard ? "-" : "&shy;");
        } else {
            st = P(" ");
        }
    }
    *index = k;
    if (st == kOk) {
        st = FontClose();
    }
    if (st == kOk) {
        // Mirrors how the paragraph was opened; after an enlarged opening line there is no
        // paragraph tag to close.
        st = P(list_ == 2 ? "<Br>" : list_ == 1 ? "</Li>" : drop_ ? "" : "</P>");
    }
    drop_ = false;
    para_open_ = false;
    return st;
}

// Writes a tabbed paragraph as one table. The first half derives a column width per used stop, the
// second walks the lines and moves to the cell of each line's stop, and *index ends up past the
// last line written.
Status HtmlWriter::TabTableWrite(const PageRegion* region, uint16_t* index, uint16_t* si,
                                 int32_t left) {
    uint16_t i = *index;
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    uint16_t stops = RegionTabCount(region);
    ParagraphStops scan = ParagraphStopsScan(region, i, last);
    std::vector<bool>& used = scan.used;
    const bool without = scan.without;
    const int32_t smallest = scan.left_all;
    std::vector<int32_t> widths;
    // Stays -1 for stops without a cell of their own; text at such a stop remains in the current
    // cell.
    std::vector<int> cell_of_stop(stops, -1);
    int32_t previous = left;
    // Some lines start without a stop, so their indent becomes the first column if it is wide
    // enough to matter.
    if (without && Sx(smallest - left) > 30) {
        widths.push_back(Hx(smallest - left));
        previous = smallest;
    }
    bool leader_last = false;
    for (uint16_t t = 0; t < stops; ++t) {
        const TabStop* stop = RegionTab(region, t);
        if (!used[t] || Sx(stop->position - left) <= 30) {
            continue;
        }
        int32_t w = Hx(stop->position - previous);
        if (stop->leader == '.') {
            w /= 4;
        }
        // Column 0 is reserved for what stands before the first stop, so a stop's cell number is
        // at least 1. With left at 300 and stops at 900 and 1500, the widths become 144, 144 and
        // 144 and the stops get cells 1 and 2.
        if (widths.empty()) {
            widths.push_back(Hx(stop->position - left));
        }
        cell_of_stop[t] = static_cast<int>(widths.size());
        widths.push_back(w);
        previous = stop->position;
        leader_last = stop->leader == '.';
    }
    if (widths.empty()) {
        widths.push_back(Hx(page_width_ - margins_[0] - margins_[2]));
    }
    // The last column gets at least half the text width, or an eighth after a dot leader. A 2550
    // page with side margins of 300 has 468 between them, so the minimum is 234, or 58 after a
    // leader.
    int32_t rest = Hx(page_width_ - margins_[0] - margins_[2]) / 2;
    widths.back() = leader_last ? std::max(widths.back(), rest / 4) : std::max(widths.back(), rest);
    char cell[64];
    Status st = P("\r\n<Table border=\"1\">\r\n<Tr>");
    std::snprintf(cell, sizeof(cell), "\r\n<Td width=%d>", widths[0]);
    if (st == kOk) st = P(cell);
    int at = 0;
    // Pads the row with blank cells after the current one, so that rows have equal cell counts. It
    // reads at by reference and has to run before at is reset.
    auto fill = [&]() {
        Status s = kOk;
        for (int c = at + 1; s == kOk && c < static_cast<int>(widths.size()); ++c) {
            std::snprintf(cell, sizeof(cell), "\r\n<Td width=%d> &nbsp; </td>", widths[c]);
            s = P(cell);
        }
        return s;
    };
    uint16_t k = i;
    for (; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t) && cell_of_stop[t] > at) {
            // Passes over skipped columns one by one, so a line at the third stop still leaves a
            // cell for the second.
            for (; st == kOk && at < cell_of_stop[t];) {
                ++at;
                // An underline left open would cross the cell border; closing it closes the other
                // attribute tags too.
                if (st == kOk && (open_ & kAttrUnderline) != 0) {
                    st = TagsClose();
                }
                std::snprintf(cell, sizeof(cell), "</Td>\r\n<Td width=%d>", widths[at]);
                if (st == kOk) st = P(cell);
            }
        } else if (!LineStop(region, line, nullptr) && Sx(LineEdge(line, kLeft) - left) > 32) {
            // A line without a stop keeps its indent as spaces, their number depending on the
            // point size of its first style.
            st = TextSpacesPut(f_, Sx(LineEdge(line, kLeft) - left) /
                                       PointsDivisor(LineFirstStyle(line).point_size) / 3);
        }
        if (st == kOk) st = LineTextWrite(region, line, si);
        // Words are not joined across table lines, so the held-back hyphen is written as it is.
        if (st == kOk && LineEndsWith(line, '-')) st = P("-");
        if (st != kOk) break;
        bool end = LineHas(line, kLineParagraphEnd) || k == n || k == last;
        // The next line shares this row, so the row stays open and at keeps its place.
        if (LineHas(line, kLineRowContinues) && !end) {
            continue;
        }
        st = TagsClose();
        if (st == kOk) st = P("</Td>");
        if (st == kOk) st = fill();
        at = 0;
        if (end) {
            ++k;
            break;
        }
        std::snprintf(cell, sizeof(cell), "\r\n</Tr>\r\n<Tr>\r\n<Td width=%d>", widths[0]);
        if (st == kOk) st = P(cell);
    }
    *index = k;
    if (st == kOk) st = FontClose();
    return st == kOk ? P("\r\n</Tr></Table>") : st;
}

// Writes one region between the given edges, paragraph by paragraph. The edges matter for centring
// pictures and measuring tab columns; the style index si runs on through all paragraphs.
Status HtmlWriter::RegionWrite(const PageRegion* region, int32_t left, int32_t right) {
    if (RegionIsPicture(region)) {
        return PictureWrite(region, left, right);
    }
    uint16_t si = 0;
    CurrentSet(RegionStyle(region, 0));
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        uint16_t start = i;
        bool dbl = ParagraphIsDoubleSpaced(region, i);
        const PageLine* line = LineAt(region, i);
        if (LineHas(line, kLineTableRow)) {
            st = TabTableWrite(region, &i, &si, left);
        } else {
            // A paragraph carried over from the previous region keeps the alignment set there.
            if (!(i == 1 && para_open_)) {
                if (LineHas(line, kLineNoGap) && i < n) {
                    LineStyle s = LineFirstStyle(line);
                    char tag[96];
                    // The opening line is written at twice its size, capped at 255 to fit the
                    // byte: 12 points become 24, and 200 become 255. The tag is closed again right
                    // here, so font_open_ isn't touched.
                    std::snprintf(tag, sizeof(tag), "<Font %s size=%d>", faces_[face_],
                                  HtmlSize(static_cast<uint8_t>(std::min(255, 2 * s.point_size))));
                    st = P(tag);
                    if (st == kOk) st = TagsOpen(s.attributes & ~job_->options.suppressed);
                    if (st == kOk) st = T(HtmlEscape(LineChars(line), LineCharCount(line)));
                    if (st == kOk) st = TagsClose();
                    if (st == kOk) st = P("</Font>\r\n");
                    drop_ = true;
                    ++i;
                    line = LineAt(region, i);
                    align_ = LineHas(line, kLineJustified) ? 4 : 1;
                } else {
                    align_ = LineHas(line, kLineRight)       ? 2
                             : LineHas(line, kLineCentred)   ? 3
                             : LineHas(line, kLineJustified) ? 4
                                                             : 1;
                }
            }
            if (st == kOk) {
                st = ParagraphTextWrite(region, &i, &si);
            }
        }
        // Guarantees progress, so a writer that leaves the index where it was can't loop forever.
        if (i <= start) {
            i = static_cast<uint16_t>(start + 1);
        }
        if (st == kOk && dbl && i <= n) {
            const PageLine* nx = LineAt(region, i);
            if (LineEdge(nx, kTop) - LineEdge(LineAt(region, static_cast<uint16_t>(i - 1)), kBottom) >
                2 * (LineEdge(nx, kBottom) - LineEdge(nx, kTop))) {
                st = TagsClose();
            }
        }
    }
    LineStyle last = RegionStyle(region, si);
    // Underline and raised or lowered text end with the region; bold, italic, font and size remain
    // as the job's current style.
    last.attributes = static_cast<uint16_t>(last.attributes & ~(kAttrUnderline | kAttrSuper | kAttrSub));
    CurrentSet(last);
    return st;
}

Status HtmlWriter::PictureWrite(const PageRegion* region, int32_t left, int32_t right) {
    if (job_->picture_mode == 0 || !ExportPictureSizeOk(region)) {
        return kOk;
    }
    // A picture counts as centred with a free margin on both sides of a sixteenth of the width, at
    // most 150: 1600 wide asks for 100, 2550 for 150.
    int32_t m = std::min((right - left) / 16, 150);
    bool centred = RegionEdge(region, kLeft) - left >= m && right - RegionEdge(region, kRight) >= m;
    Status st = centred ? P("<Center>") : kOk;
    uint16_t mode = job_->picture_mode;
    // The picture file must be a GIF whatever mode the job has. The old mode is put back before
    // the status is checked, so a failure doesn't leave the job altered.
    job_->picture_mode = kPictureModeGif;
    char path[kExportPathBytes];
    if (st == kOk) {
        st = ExportPictureFileWrite(job_, region, path);
    }
    job_->picture_mode = mode;
    ImageRecord* image = nullptr;
    if (st == kOk) {
        // The image is loaded only for its dimensions and must be destroyed once they are read.
        st = ExportPictureLoad(region, &image);
    }
    if (st != kOk) {
        return st;
    }
    int32_t w = image->width * 6 / 25;
    int32_t h = image->height * 6 / 25;
    ImageDestroy(image);
    if (cell_width_ != 0) {
        w = std::min(w, cell_width_);
    }
    st = P("<Img Src=\"");
    if (st == kOk) st = T(HtmlEscape(FileUri(path).c_str(), FileUri(path).size()));
    char size[64];
    std::snprintf(size, sizeof(size), "\" Align=\"top\" Width=%d Height=%d>", w, h);
    if (st == kOk) st = P(size);
    if (st == kOk && centred) st = P("</Center>");
    return st == kOk ? P("<Br>") : st;
}

Status HtmlWriter::PageWrite(PageRecord* page) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    // A page without text is skipped as a whole, its pictures included.
    if (!PageHasText(page) || count == 0) {
        return kOk;
    }
    // Must precede the first region, as Sx and the gap test below depend on these factors.
    sx_ = PageScaleX(page);
    sy_ = PageScaleY(page);
    Status st = kOk;
    // Writes regions in list order. With page_edges they are measured against the page bounds and
    // larger vertical gaps get a line break; without it each region is measured against its own
    // edges.
    auto list_order = [&](bool page_edges) {
        Status s = kOk;
        const PageRegion* previous = nullptr;
        for (uint16_t n = 1; s == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            if (page_edges && previous != nullptr &&
                Scaled(RegionEdge(region, kTop) - RegionEdge(previous, kBottom), sy_) > 50) {
                s = P("\r\n");
            }
            previous = region;
            int32_t l = page_edges ? page->bounds[kLeft] : RegionEdge(region, kLeft);
            int32_t r = page_edges ? page->bounds[kRight] : RegionEdge(region, kRight);
            if (s == kOk) s = RegionWrite(region, l, r);
            if (s == kOk && !page_edges && !para_open_) s = P("\r\n");
            if (s == kOk) s = ExportProgress(job_);
        }
        return s;
    };
    if (PageLocateStateGet(page) == kLocateMethod2) {
        HeadingsCentreOnPage(page);
        st = list_order(true);
        return st == kOk ? FontClose() : st;
    }
    ParagraphsJoinAcrossColumns(page);
    ScratchHeap heap;
    ColumnBox* bands = nullptr;
    st = heap.Create(4096, 4096);
    if (st == kOk) st = ColumnOrderBuild(heap.id(), page, &bands);
    if (st != kOk) {
        return st;
    }
    // Columns that don't form clean bands can't be shown as a table, so the regions go out in list
    // order.
    if (ColumnOrderIsIrregular(page, bands)) {
        st = list_order(false);
        return st == kOk ? FontClose() : st;
    }
    st = PictureBoxesInsert(heap.id(), page, &bands);
    for (ColumnBox* band = bands; st == kOk && band != nullptr; band = band->next) {
        // Only a band with several blocks becomes a table; a single block is written as running
        // text.
        bool table = band->first->next != nullptr;
        if (table) {
            st = P("\r\n<Table border=\"0\">\r\n<Tr>\r\n\r\n");
        }
        for (ColumnBlock* block = band->first; st == kOk && block != nullptr; block = block->next) {
            char cell[64];
            if (table) {
                if (block != band->first) {
                    ColumnBlock* prev = band->first;
                    while (prev->next != block) prev = prev->next;
                    // An empty cell stands for the gap between columns, and overlapping blocks
                    // give 0 rather than a negative width. A gap of 75 gives 18.
                    std::snprintf(cell, sizeof(cell), "\r\n<Td width=%d>&nbsp</Td>",
                                  std::max(0, Hx(block->left - prev->right)));
                    st = P(cell);
                }
                cell_width_ = std::max(36, Hx(block->right - block->left));
                std::snprintf(cell, sizeof(cell), " width=%d>", cell_width_);
                if (st == kOk) st = P("\r\n<Td valign=\"top\"");
                if (st == kOk) st = P(cell);
            }
            for (RegionBox* box = block->first; st == kOk && box != nullptr; box = box->next) {
                const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
                if (region != nullptr) {
                    st = RegionWrite(region, block->left, block->right);
                    if (st == kOk) st = ExportProgress(job_);
                }
                // The block ends at its last box, even if that box links to another.
                if (box == block->last) {
                    break;
                }
                if (st == kOk) st = P("\r\n");
            }
            if (st == kOk && block->next != nullptr && !para_open_) st = P("\r\n");
            if (st == kOk && table) {
                // The font tag was opened inside this cell, so it closes before the cell does.
                st = FontClose();
                if (st == kOk) st = P("</Td>");
            }
        }
        if (st == kOk && table) {
            st = P("\r\n\r\n</Tr>\r\n</Table>\r\n");
            // Without this reset, pictures in later bands would still be limited to the last
            // column's width.
            cell_width_ = 0;
        }
    }
    return st == kOk ? FontClose() : st;
}

Status HtmlWriter::Document(ClientRecord* client, uint16_t first, uint16_t last) {
    uint16_t paper = ExportPaperSizeGet(client, first, last);
    ExportMarginsGet(client, first, last, margins_);
    Status st = P(kHead);
    const ClientPreferences* p = job_->prefs;
    // The variables start with the defaults because the status of the lookups below is ignored.
    uint8_t mono = kPitchMonoDefault, sans = kPitchSansDefault, serif = kPitchSerifDefault;
    ExportFontPitchGet(p->monospaced, &mono);
    ExportFontPitchGet(p->sans_serif, &sans);
    ExportFontPitchGet(p->serif, &serif);
    faces_[1] = FaceOfFamily(mono);
    faces_[2] = FaceOfFamily(sans);
    faces_[3] = FaceOfFamily(serif);
    page_width_ = ExportPaperDims(paper).width;
    CurrentSet(LineStyle{0, 0, kDefaultPoints, 0});
    for (uint16_t n = first; st == kOk && n <= last; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        // The guard lives for one pass of the loop, and the page is read only after Lock has
        // succeeded.
        PageLockGuard lock(page);
        st = lock.Lock();
        if (st == kOk) st = PageWrite(page);
    }
    return st;
}

}  // namespace

Status ExportHtml(ClientRecord* client, const char* path, uint16_t, uint16_t) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot file) {
        HtmlWriter w(job, file);
        uint16_t first = ExportFirstTextPage(client);
        // Writing starts at the first page with text. When there is none, the file is still a
        // complete page with a head, an empty body and a tail.
        Status st = first == 0 ? w.P(kHead) : w.Document(client, first, ClientPageCount(client));
        return st == kOk ? w.P(kTail) : st;
    });
}

}  // namespace qel
