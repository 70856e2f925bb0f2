/*
 * Turns a rendered page, whose exact contents are known, into a page of the client's page store.
 * AddRenderedPage appends and locks a page, sets its geometry, and passes its zones in order to
 * the Builder method that suits them. Those methods make a region, add tab stops where needed, and
 * build the text through Line, which cuts it into runs of one style. Failures put a message in the
 * shared error string and return false, which ends the zone loop; the page is still unlocked
 * afterwards.
 */
#include "export_pages.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/line_text.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "cp1252.h"
#include "tiff_io.h"
#include "truth.h"

namespace exportpages {
namespace {

using pagerender::Box;
using pagerender::PageTruth;
using pagerender::TruthGlyph;
using pagerender::TruthLine;
using pagerender::TruthWord;
using pagerender::TruthZone;
using pagerender::ZoneKind;

// Line format flags of the page store, as the writers read them.
constexpr uint16_t kJustified = 0x0008;
// Set on the lines of a row that have another cell after them. The last line of the row carries
// kParagraphEnd instead.
constexpr uint16_t kRowContinues = 0x0010;
constexpr uint16_t kParagraphEnd = 0x0080;
constexpr uint16_t kRowStart = 0x0100;
// Goes with a tab index handed to Line, which stores it as the line's tab stop.
constexpr uint16_t kHasTab = 0x0800;
constexpr uint16_t kDotLeader = 0x2000;
constexpr uint16_t kTableRow = 0x8000;
// A region style, passed to Region, unlike the line flags above, so its value may overlap theirs.
constexpr uint16_t kTableRegion = 0x80;

// Holds references and pointers only, so the truth, the fonts and the locked page must outlive it.
// The fields are filled by position in AddRenderedPage, so their order matters.
struct Builder {
    const PageTruth& truth;
    const pagerender::FontList& fonts;
    qel::PageRecord* page;
    std::string* error;

    qel::LineStyle StyleOf(const TruthGlyph& g) const {
        // What a glyph gets when its font index is outside the page's font list: font 1, no
        // attributes, 12 points.
        qel::LineStyle s{1, 0, 12, 0};
        if (g.font >= 0 && g.font < static_cast<int>(truth.fonts.size())) {
            const pagerender::TruthFont& f = truth.fonts[static_cast<size_t>(g.font)];
            const pagerender::FontFamily* family = fonts.Find(f.family);
            std::string klass = family == nullptr ? "serif" : family->klass;
            // Fixed pitch wins over the family's class, and a family that is not in the font list
            // is treated as serif.
            s.font = f.fixed_pitch || klass == "mono" ? 3 : klass == "sans" ? 2 : 1;
            s.attributes = static_cast<uint16_t>((pagerender::IsBold(f.style) ? 1 : 0) |
                                                 (pagerender::IsItalic(f.style) ? 2 : 0));
            // Rounded to whole points and kept within the byte: 10.5 becomes 11, and 0.3 becomes 1
            // rather than 0.
            s.point_size = static_cast<uint8_t>(std::clamp<long>(std::lround(f.size_pt), 1, 255));
        }
        // Outside the font check, so underlining survives an unknown font. Bold, italic and
        // underline together give 1 + 2 + 4 = 7.
        if (g.underline) {
            s.attributes |= 4;
        }
        return s;
    }

    qel::PageRegion* Region(const Box& box, uint16_t style) {
        qel::PageRegion* region = nullptr;
        if (qel::RegionCreate(page->heap, &region) != qel::kOk) {
            *error = "no region";
            return nullptr;
        }
        // The store keeps 16-bit coordinates, so the box must lie within -32768 to 32767.
        int16_t rect[4] = {static_cast<int16_t>(box.x0), static_cast<int16_t>(box.y0),
                           static_cast<int16_t>(box.x1), static_cast<int16_t>(box.y1)};
        qel::RegionRectSet(region, rect);
        qel::RegionStyleSet(region, style);
        if (qel::PageRegionInsert(page, region, qel::kRegionAppend, qel::kAllRegionList) !=
            qel::kOk) {
            // Until the insert succeeds the region belongs to this method. After that the page
            // holds it, and callers must not destroy it.
            qel::RegionDestroy(region);
            *error = "region not inserted";
            return nullptr;
        }
        return region;
    }

    // A line of words (all of the given ones), runs split where the style
    // changes; a blank between words takes the style of the word before it
    // unless both neighbours share one.
    bool Line(qel::PageRegion* region, const std::vector<const TruthWord*>& words,
              uint16_t format, int tab = -1) {
        qel::PageLine* line = nullptr;
        if (qel::LineCreate(region->heap, region->styles, &line) != qel::kOk) {
            *error = "no line";
            return false;
        }
        Box box;
        std::string run;
        qel::LineStyle current{};
        bool have = false;
        bool ok = true;
        // Once an insert has failed, ok stays false and later runs are skipped. The result is
        // checked only after the last flush, so the line is destroyed in one place.
        auto flush = [&]() {
            if (!run.empty()) {
                ok = ok && qel::LineTextInsert(line->text, run.c_str(), &current) == qel::kOk;
            }
            run.clear();
        };
        auto add = [&](const std::string& text, const qel::LineStyle& s) {
            bool same = have && s.font == current.font && s.attributes == current.attributes &&
                        s.point_size == current.point_size;
            // The waiting run must be flushed before current changes, because flush writes it with
            // current.
            if (!same) {
                flush();
                current = s;
                have = true;
            }
            run += text;
        };
        for (size_t w = 0; w < words.size(); ++w) {
            const TruthWord* word = words[w];
            box.Add(word->box);
            // A word without glyphs brings no blank, so it cannot leave two blanks in a row.
            if (w > 0 && !word->glyphs.empty()) {
                // Passing current adds the blank to the waiting run: a bold "a" before a plain "b"
                // gives a bold "a " and a plain "b". The next word's style serves only when no
                // text has come yet.
                add(" ", have ? current : StyleOf(word->glyphs.front()));
            }
            for (const TruthGlyph& g : word->glyphs) {
                std::string text;
                for (char32_t c : g.text) {
                    int b = pagerender::UnicodeToCp1252(c);
                    // Characters outside code page 1252 become '?'. Zero is replaced too, since it
                    // would end the run early when passed on as a C string.
                    text += static_cast<char>(b <= 0 ? '?' : b);
                }
                add(text, StyleOf(g));
            }
        }
        flush();
        int16_t rect[4] = {static_cast<int16_t>(box.x0), static_cast<int16_t>(box.y0),
                           static_cast<int16_t>(box.x1), static_cast<int16_t>(box.y1)};
        qel::LineRectSet(line, rect);
        line->format = format;
        // The default of -1 means no tab stop; 0 is a valid index, the region's first stop.
        if (tab >= 0) {
            qel::LineTabStopSet(line, static_cast<uint16_t>(tab));
        }
        // The line is still owned here until the region takes it, so a failed run or a failed
        // insert has to destroy it.
        if (!ok || qel::RegionLineInsert(region, line, qel::kLineAtEnd) != qel::kOk) {
            qel::LineDestroy(line);
            *error = "line not inserted";
            return false;
        }
        return true;
    }

    bool Stop(qel::PageRegion* region, int x, uint8_t kind, uint8_t leader) {
        qel::TabStop* stop = nullptr;
        if (qel::TabStopCreate(region->heap, &stop) != qel::kOk) {
            *error = "no tab stop";
            return false;
        }
        qel::TabStopSet(stop, static_cast<uint16_t>(x), kind);
        stop->leader = leader;
        // Stops are appended, so a stop's index is the number of stops made before it. Callers
        // rely on this when they give Line an index.
        if (qel::ArrayListInsert(region->tab_stops, qel::ListCount(region->tab_stops), stop) !=
            qel::kOk) {
            *error = "tab stop not inserted";
            return false;
        }
        return true;
    }

    bool Text(const TruthZone& zone) {
        qel::PageRegion* region = Region(zone.box, 0);
        if (region == nullptr) {
            return false;
        }
        bool fixed = zone.kind == ZoneKind::kFixed;
        for (size_t k = 0; k < zone.lines.size(); ++k) {
            // Pointers into the zone's own words, so nothing is copied and the truth must stay
            // unchanged while the line is built.
            std::vector<const TruthWord*> words;
            for (const TruthWord& w : zone.lines[k].words) {
                words.push_back(&w);
            }
            uint16_t format = 0;
            if (zone.kind == ZoneKind::kText && truth.options.justify) {
                format |= kJustified;
            }
            // In a fixed zone each line is a paragraph of its own; elsewhere only the zone's last
            // line ends one. A justified text zone of three lines gets 0x0008, 0x0008 and 0x0088.
            if (fixed || k + 1 == zone.lines.size()) {
                format |= kParagraphEnd;
            }
            if (!Line(region, words, format)) {
                return false;
            }
        }
        return true;
    }

    // Rows "entry ...... number": the entry with its dots on a dot-leader line,
    // the number at a right stop with a dotted leader.
    bool Leaders(const TruthZone& zone) {
        qel::PageRegion* region = Region(zone.box, 0);
        if (region == nullptr) {
            return false;
        }
        // One stop at the zone's right edge serves all rows, so the numbers line up whatever their
        // own boxes say.
        int right = zone.box.x1;
        bool stop_made = false;
        for (const TruthLine& line : zone.lines) {
            std::vector<const TruthWord*> entry;
            std::vector<const TruthWord*> number;
            bool after_dots = false;
            for (const TruthWord& w : line.words) {
                bool dots = !w.glyphs.empty() &&
                            std::all_of(w.glyphs.begin(), w.glyphs.end(),
                                        [](const TruthGlyph& g) { return g.text == U"."; });
                (after_dots ? number : entry).push_back(&w);
                // Updated after the word is stored, so the dots stay with the entry: "Intro",
                // "....", "12" splits into "Intro ...." and "12". It takes three dots or more, so
                // a lone full stop does not split the row.
                after_dots = after_dots || (dots && w.glyphs.size() > 2);
            }
            // Without dots, or with nothing after them, the row becomes an ordinary one-line
            // paragraph.
            if (number.empty()) {
                if (!Line(region, entry, kParagraphEnd)) {
                    return false;
                }
                continue;
            }
            // Made at the first row that has a number, so a zone without numbers gets no stop. It
            // is the region's only one, hence index 0 below.
            if (!stop_made && !Stop(region, right, 1, '.')) {
                return false;
            }
            stop_made = true;
            if (!Line(region, entry, kTableRow | kRowStart | kRowContinues | kDotLeader) ||
                !Line(region, number, kTableRow | kHasTab | kParagraphEnd, 0)) {
                return false;
            }
        }
        return true;
    }

    // Cells are runs of words with gaps below a sixth of an inch; columns are
    // the cells' spans merged over all rows; column k > 0 starts at stop k - 1.
    bool Table(const TruthZone& zone) {
        // One rule that is not an underline is enough, if it lies within the zone widened by 20
        // pixels at the sides and 40 above and below.
        bool ruled = false;
        for (const pagerender::TruthRule& r : truth.rules) {
            ruled = ruled || (!r.underline && r.box.x0 >= zone.box.x0 - 20 &&
                              r.box.x1 <= zone.box.x1 + 20 && r.box.y0 >= zone.box.y0 - 40 &&
                              r.box.y1 <= zone.box.y1 + 40);
        }
        qel::PageRegion* region = Region(zone.box, ruled ? kTableRegion : 0);
        if (region == nullptr) {
            return false;
        }
        // At 300 dpi the limit is 50 pixels. The floor of 8 takes over below 48 dpi, so that
        // ordinary word spaces do not split cells at a tiny limit.
        int gap = std::max(truth.options.dpi_x / 6, 8);
        using Cell = std::vector<const TruthWord*>;
        std::vector<std::vector<Cell>> rows;
        std::vector<std::pair<int, int>> spans;
        for (const TruthLine& line : zone.lines) {
            std::vector<Cell> cells;
            int last_right = -100000;
            for (const TruthWord& w : line.words) {
                if (cells.empty() || w.box.x0 - last_right > gap) {
                    cells.emplace_back();
                }
                cells.back().push_back(&w);
                last_right = w.box.x1;
            }
            for (const Cell& c : cells) {
                spans.emplace_back(c.front()->box.x0, c.back()->box.x1);
            }
            rows.push_back(cells);
        }
        // Sorting by left edge lets the merge below compare each span with the last column only.
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<int, int>> columns;
        for (const auto& s : spans) {
            // Overlapping spans grow one column: (100, 180), (150, 220) and (300, 340) give (100,
            // 220) and (300, 340). Spans that merely touch stay apart.
            if (!columns.empty() && s.first < columns.back().second) {
                columns.back().second = std::max(columns.back().second, s.second);
            } else {
                columns.push_back(s);
            }
        }
        // The first column starts at the margin and gets no stop. Going from left to right makes
        // the stop for column c number c - 1.
        for (size_t c = 1; c < columns.size(); ++c) {
            if (!Stop(region, columns[c].first, 0, 0)) {
                return false;
            }
        }
        for (const std::vector<Cell>& cells : rows) {
            for (size_t k = 0; k < cells.size(); ++k) {
                int x = cells[k].front()->box.x0;
                // The column comes from the cell's position, not its place in the row, so a row
                // with an empty middle cell still puts its last cell in the right column.
                int column = 0;
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (x >= columns[c].first && x < columns[c].second) {
                        column = static_cast<int>(c);
                    }
                }
                // A full row of three cells gets 0x8110, 0x8810 and 0x8880. A row whose first cell
                // is missing starts with a line that has both kRowStart and kHasTab.
                uint16_t format = kTableRow;
                format |= k == 0 ? kRowStart : 0;
                format |= k + 1 < cells.size() ? kRowContinues : kParagraphEnd;
                format |= column > 0 ? kHasTab : 0;
                if (!Line(region, cells[k], format, column > 0 ? column - 1 : -1)) {
                    return false;
                }
            }
        }
        return true;
    }

    bool Picture(const TruthZone& zone, const pagerender::Bitmap& image, const std::string& path) {
        // Only the pixels are clipped to the image, through this copy; the region further down
        // keeps the zone's whole box.
        Box b = zone.box;
        b.x0 = std::max(b.x0, 0);
        b.y0 = std::max(b.y0, 0);
        b.x1 = std::min(b.x1, image.width);
        b.y1 = std::min(b.y1, image.height);
        // A picture wholly off the page is not an error: no file is written and no region is made.
        if (b.Empty()) {
            return true;
        }
        pagerender::Bitmap cut(b.x1 - b.x0, b.y1 - b.y0);
        for (int y = b.y0; y < b.y1; ++y) {
            for (int x = b.x0; x < b.x1; ++x) {
                if (image.Get(x, y)) {
                    cut.Set(x - b.x0, y - b.y0);
                }
            }
        }
        // Written before the region is made, so a failed write leaves no region that names a
        // missing file. WriteTiff is given the error string to fill itself.
        if (!pagerender::WriteTiff(path, cut, truth.options.dpi_x, truth.options.dpi_y,
                                   pagerender::Compression::kGroup4, error)) {
            return false;
        }
        qel::PageRegion* region = Region(zone.box, qel::kRegionStylePicture);
        if (region == nullptr) {
            return false;
        }
        if (qel::RegionPictureNameSet(region, path.c_str()) != qel::kOk) {
            *error = "picture name not set";
            return false;
        }
        return true;
    }
};

}  // namespace

bool AddRenderedPage(QelClient client, const pagerender::RenderedPage& rendered,
                     const pagerender::FontList& fonts, const std::string& picture_dir,
                     std::string* error) {
    const PageTruth& truth = rendered.truth;
    // The total before the insert is the index of the new page at the end: with three pages
    // stored, it becomes page 3, counted from 0.
    uint16_t n = QelClientPageTotalGet(client);
    QelPage handle = nullptr;
    if (QelClientPageInsert(client, n) != 0 || QelClientPageNLock(client, n, &handle) != 0) {
        *error = "page not inserted";
        return false;
    }
    // The record is used through the locked handle, so all building has to happen before the
    // unlock below.
    auto* page = reinterpret_cast<qel::PageRecord*>(handle);
    qel::PageGeometrySet(page, static_cast<int16_t>(truth.width), static_cast<int16_t>(truth.height),
                         1, static_cast<int16_t>(truth.options.dpi_x),
                         static_cast<int16_t>(truth.options.dpi_y));
    Box bounds;
    for (const TruthZone& z : truth.zones) {
        // Pictures are left out, so the page bounds cover the text and table zones alone.
        if (z.kind != ZoneKind::kPicture) {
            bounds.Add(z.box);
        }
    }
    int16_t b[4] = {static_cast<int16_t>(bounds.x0), static_cast<int16_t>(bounds.y0),
                    static_cast<int16_t>(bounds.x1), static_cast<int16_t>(bounds.y1)};
    qel::PageBoundsSet(page, b);
    page->flags |= qel::kPageRecognized;
    Builder builder{truth, fonts, page, error};
    bool ok = true;
    int picture = 0;
    for (const TruthZone& zone : truth.zones) {
        if (!ok) {
            break;
        }
        // The kind is tested before the role, so "leaders" counts only for a zone that is neither
        // a picture nor a table.
        if (zone.kind == ZoneKind::kPicture) {
            // The page index and a counter per page keep the names apart: the second picture of
            // page 3 is "pict3-1.tif". The counter also moves on for a picture that is clipped
            // away.
            std::string path = picture_dir + "/pict" + std::to_string(n) + "-" +
                               std::to_string(picture++) + ".tif";
            ok = builder.Picture(zone, rendered.image, path);
        } else if (zone.kind == ZoneKind::kTable) {
            ok = builder.Table(zone);
        } else if (zone.role == "leaders") {
            ok = builder.Leaders(zone);
        } else {
            ok = builder.Text(zone);
        }
    }
    // The unlock stands first in the condition so that it runs after a failed build too. Its own
    // failure is reported only if the build went well, which keeps the earlier message.
    if (QelClientPageNUnlock(client, n) != 0 && ok) {
        *error = "page not unlocked";
        return false;
    }
    return ok;
}

// Gives the text as UTF-8, so characters that Line has to store as '?' are not limited by code
// page 1252 here.
std::string TruthText(const PageTruth& truth) {
    return pagerender::EncodeUtf8(pagerender::PageText(truth));
}

}  // namespace exportpages
