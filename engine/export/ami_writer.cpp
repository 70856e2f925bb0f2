// Ami Pro documents: a head of bracketed sections (version, description,
// options, page layouts, paragraph styles) and the text, in which paragraphs
// are separated by an empty line and formatting is carried by tags. The head,
// layouts and styles go straight into the output; the text collects in the
// work file and is copied behind them at the end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/page_region_list.h"
#include "export/export_clock.h"
#include "export/export_geometry.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

// ExportClockFix sets this pair and ExportClockSeconds reads it; the value counts only while
// g_clock_fixed is true, so a fixed time of 0 is possible.
uint32_t g_fixed_clock = 0;
bool g_clock_fixed = false;

// Slot 0 is the body style, which leaves 200 numbered ones. Once the list is full StyleFind
// answers 0 and further new paragraph shapes fall back on the body style.
constexpr size_t kStylesMax = 201;

// Sizes are in pixels at 300 to the inch: 2550 by 3300 is the letter sheet of 8.5 by 11 inches.
// The layout number goes into the layout section as it stands.
struct AmiPaper {
    uint16_t code;
    int32_t width;
    int32_t height;
    uint16_t layout;
};
constexpr AmiPaper kAmiPapers[] = {
    {kPaperA4, 2481, 3507, 516},           {kPaperLegal, 2550, 4200, 514},
    {kPaperLetterLandscape, 3300, 2550, 769}, {kPaperA4Landscape, 3507, 2481, 772},
    {kPaperLegalLandscape, 4200, 2550, 770},
};
// Letter is kept out of the table because PaperOf returns it for any code the table lacks, its own
// included.
constexpr AmiPaper kAmiLetter = {kPaperLetter, 2550, 3300, 513};

// A paragraph's shape, with the three indents in twips. Its place in the writer's styles_ is the
// number the text refers to, so equal shapes share one tag.
struct AmiStyle {
    uint32_t bullet;
    int32_t left;
    int32_t first;
    int32_t hanging;
    // A field added to the struct has to be compared here as well, or paragraphs that differ only
    // in it would be given the same style.
    bool operator==(const AmiStyle& o) const {
        return bullet == o.bullet && left == o.left && first == o.first && hanging == o.hanging;
    }
};

// Lines of the head: leading TABs, content, CR LF.
class HeadText {
  public:
    void Line(int tabs, const std::string& content) {
        text_.append(static_cast<size_t>(tabs), '\t');
        text_ += content;
        text_ += "\r\n";
    }
    void Line(int tabs, long value) { Line(tabs, std::to_string(value)); }
    void Lines(int tabs, std::initializer_list<long> values) {
        for (long v : values) {
            Line(tabs, v);
        }
    }
    // The byte count of one write is 16 bits wide, so the text goes out in pieces: 40000 bytes are
    // written as 16384, 16384 and 7232. The first failure stops the loop, and empty text writes
    // nothing.
    Status WriteTo(FileSlot file) const {
        Status st = kOk;
        for (size_t at = 0; st == kOk && at < text_.size(); at += 16384) {
            size_t n = std::min<size_t>(16384, text_.size() - at);
            st = ExportWriteBytes(file, text_.data() + at, static_cast<uint16_t>(n));
        }
        return st;
    }

  private:
    std::string text_;
};

long T(int32_t v) {
    return PixelsToTwips(v);
}

// Holds the state of one document. PageWrite chooses the columns, LayoutWrite derives
// column_twips_ from them, and StyleFind limits indents by that width, so a layout must precede
// the first paragraph. P and everything built on it write to work_, which is valid only while
// Document has its work file open.
class AmiWriter {
  public:
    AmiWriter(ExportJob* job, FileSlot out, uint16_t page_breaks)
        : job_(job), out_(out), page_breaks_(page_breaks != 0) {}
    Status Document(ClientRecord* client, uint16_t first, uint16_t last);
    Status Empty();

  private:
    Status P(const char* s) { return ExportPutString(work_, s); }
    Status Crlf() { return P("\r\n"); }
    Status ParagraphEnd() { return P("\r\n\r\n"); }
    int32_t Sx(int32_t d) const { return Scaled(d, sx_); }

    Status HeaderWrite();
    Status LayoutWrite(uint16_t paper, const int16_t* margins, int columns, uint16_t number);
    static void TabsWrite(HeadText& h, long width);
    Status ColumnsSet(int columns);
    Status NewPage(uint16_t number);
    Status PageWrite(PageRecord* page);
    Status RegionWrite(const PageRegion* region, int32_t left, int32_t right);
    Status ParagraphStyle(const PageRegion* region, uint16_t i, int32_t left, int32_t right);
    uint16_t StyleFind(AmiStyle style);
    Status ParagraphWrite(const PageRegion* region, uint16_t* index);
    Status TabRowsWrite(const PageRegion* region, uint16_t* index, int32_t left);
    Status TabRulerWrite(const PageRegion* region, uint16_t i, int32_t left,
                         std::vector<bool>* used, bool* indent);
    Status LineTextWrite(const PageLine* line);
    Status TextEscape(const char* text, uint16_t n);
    Status StyleChange(const LineStyle* from, const LineStyle& to);
    Status FontWrite(const LineStyle& style);
    Status EmptyParagraph();
    Status PictureWrite(const PageRegion* region, int32_t left, int32_t right);
    Status StylesWrite();
    static void TagWrite(HeadText& h, const std::string& name, int number, const AmiStyle& s);
    Status DocumentStart();

    ExportJob* job_;
    FileSlot out_;
    FileSlot work_ = 0;
    bool page_breaks_;
    uint16_t paper_ = kPaperLetter;
    int16_t margins_[4] = {300, 300, 300, 300};
    // Number for the next layout or page break; it also names a layout that is written, with 0
    // becoming "Standard".
    uint16_t layouts_ = 0;
    // Zero means that no layout has been written yet, so a real column count is at least 1.
    int columns_ = 0;
    int32_t sx_ = 256;
    int32_t column_twips_ = 0;
    // Set when a region's last line does not end its paragraph. The next region then adds to that
    // paragraph instead of starting one.
    bool continued_ = false;
    // Spacing of the paragraph styled last; RegionWrite needs it afterwards to judge whether the
    // gap below is wide.
    bool double_ = false;
    LineStyle current_{0, 0, kDefaultPoints, 0};  // the style the text is in
    // Collected while the text is written, with the body style in slot 0 from the start.
    std::vector<AmiStyle> styles_;
};

const AmiPaper& PaperOf(uint16_t code) {
    for (const AmiPaper& p : kAmiPapers) {
        if (p.code == code) {
            return p;
        }
    }
    return kAmiLetter;
}

Status AmiWriter::HeaderWrite() {
    HeadText h;
    // The clock is read once so that both time stamps in the description are the same.
    uint32_t now = ExportClockSeconds();
    h.Line(0, "[ver]");
    h.Line(1, 4);
    h.Line(0, "[sty]");
    h.Line(1, "");
    h.Line(0, "[lang]");
    h.Line(1, 1);
    h.Line(0, "[desc]");
    for (int k = 0; k < 5; ++k) {
        h.Line(1, "");
    }
    h.Line(1, static_cast<long>(now));
    h.Line(1, 1);
    h.Line(1, static_cast<long>(now));
    h.Line(0, "[docopts]");
    h.Line(1, 5);
    h.Line(1, 1);
    return h.WriteTo(out_);
}

// The count has to agree with the pairs that follow. A width of 3000 gives 3000 / 1440 + 1 = 3,
// for stops at 720, 1440 and 2880; wide columns end at five stops, the last at 5760.
void AmiWriter::TabsWrite(HeadText& h, long width) {
    long count = std::min(width / 1440 + 1, 5L);
    h.Line(2, count);
    h.Lines(2, {1, 720});
    for (long pos = 1440; pos <= 5760 && pos <= width; pos += 1440) {
        h.Lines(2, {1, pos});
    }
}

// Writes one complete layout section straight to the output and, as a side effect, sets
// column_twips_ for the paragraphs that follow.
Status AmiWriter::LayoutWrite(uint16_t paper, const int16_t* m, int n, uint16_t number) {
    const AmiPaper& p = PaperOf(paper);
    int32_t W = p.width, H = p.height;
    int32_t L = m[kLeft], top = m[kTop], R = m[kRight], bottom = m[kBottom];
    HeadText h;
    h.Line(0, "[lay]");
    h.Line(1, number == 0 ? std::string("Standard") : std::to_string(number));
    h.Line(1, p.layout);
    h.Line(1, "[rght]");
    h.Lines(2, {T(H), T(W), 1, T(L), T(bottom), 1, T(top), T(R)});
    h.Lines(2, {1, 1, 0, 1, 1, 2, n});
    int32_t cw = ((W - R) - L) / std::max(n, 1);
    if (n <= 1) {
        h.Lines(2, {T(L), T(W - R)});
        TabsWrite(h, T(W - R - L));
    } else {
        for (int k = 0; k < n; ++k) {
            // Each column gives up 72 pixels on both sides. Two columns on letter paper with
            // margins of 300 are 975 wide each and run from 372 to 1203 and from 1347 to 2178,
            // leaving a gutter of 144.
            int32_t left = L + 72 + k * cw;
            int32_t right = L + cw - 72 + k * cw;
            h.Lines(2, {T(left), T(right)});
            TabsWrite(h, T(right - left));
        }
    }
    // Rounded down to a multiple of 360 twips and taken from the full column share, before the
    // 72-pixel insets. StyleFind measures its indent limit against this.
    column_twips_ = static_cast<int32_t>(T(cw) / 360 * 360);
    // Header and footer frames follow, the first filling the top margin and the second running
    // from the bottom margin to the page's lower edge. Both have no text, so their text parts are
    // closed at once.
    h.Line(1, "[hrght]");
    h.Line(1, "[lyfrm]");
    h.Lines(2, {1, 11200, 0, 0, T(W), T(top), 1, 1, 3, 1, 0, 0, 0});
    h.Line(1, "[frmlay]");
    h.Lines(2, {T(top), T(W), 1, T(L), 144, 1, 0, T(R), 0, 1, 0, 1, 1, 0, 1, T(L), T(W - R), 0});
    h.Line(1, "[txt]");
    h.Line(0, ">");
    h.Line(1, "[frght]");
    h.Line(1, "[lyfrm]");
    h.Lines(2, {1, 13248, 0, T(H - bottom), T(W), T(H), 1, 1, 3, 1, 0, 0, 0});
    h.Line(1, "[frmlay]");
    h.Lines(2, {T(H), T(W), 1, T(L), 0, 1, T(H - bottom) + 144, T(R), 0, 1, 0, 1, 1, 0, 1, T(L),
                T(W - R), 0});
    h.Line(1, "[txt]");
    h.Line(0, ">");
    h.Line(0, "[elay]");
    return h.WriteTo(out_);
}

// Tags differ only in name, number and the alignment group; font, spacing and the rest are the
// same for all, and the text overrides the font where it needs to.
void AmiWriter::TagWrite(HeadText& h, const std::string& name, int number, const AmiStyle& s) {
    h.Line(0, "[tag]");
    h.Line(1, name);
    h.Line(1, number);
    h.Line(1, "[fnt]");
    h.Line(2, "Tms Rmn");
    h.Lines(2, {240, 0, 49152});
    h.Line(1, "[algn]");
    h.Lines(2, {s.bullet != 0 ? 512 : 0, 1, s.left, s.first, s.hanging});
    h.Line(1, "[spc]");
    h.Lines(2, {33, 273, 1, 0, 0, 1, 96});
    h.Line(1, "[brk]");
    h.Line(2, 4);
    h.Line(1, "[line]");
    h.Lines(2, {8, 0, 1, 0, 1, 1, 1, 10, 10, 1});
    h.Line(1, "[spec]");
    h.Lines(2, {0, 0});
    h.Line(1, "");
    h.Lines(2, {0, 1, 0, 0, 0, 0, 0});
    h.Line(1, "[nfmt]");
    h.Lines(2, {272, 1, 2});
    h.Line(2, ".");
    h.Line(2, ",");
    h.Line(2, "$");
}

// Has to run after the last paragraph, since StyleFind adds styles as the text is written. Index k
// becomes "Style k", the same number ParagraphStyle puts into the text.
Status AmiWriter::StylesWrite() {
    HeadText h;
    TagWrite(h, "Body Text", 2, styles_.empty() ? AmiStyle{} : styles_[0]);
    for (size_t k = 1; k < styles_.size(); ++k) {
        TagWrite(h, "Style " + std::to_string(k), 0, styles_[k]);
    }
    styles_.clear();
    return h.WriteTo(out_);
}

Status AmiWriter::DocumentStart() {
    HeadText h;
    h.Line(0, "[l1]");
    h.Line(1, 0);
    h.Line(0, "[edoc]");
    return h.WriteTo(out_);
}

// Writes the sections in the same order as Document but needs no work file, because no text
// follows the document start.
Status AmiWriter::Empty() {
    const int16_t margins[4] = {300, 300, 300, 300};
    Status st = HeaderWrite();
    if (st == kOk) st = LayoutWrite(kPaperLetter, margins, 1, 0);
    styles_.assign(1, AmiStyle{});
    if (st == kOk) st = StylesWrite();
    return st == kOk ? DocumentStart() : st;
}

Status AmiWriter::NewPage(uint16_t number) {
    return ExportPutFormat(work_, "<:p</@>%u>\r\n\r\n", number);
}

// The first call writes a layout without a break. Later a changed column count always breaks the
// page and writes a new layout under the number the break names; an unchanged count breaks only
// when page breaks are wanted, and otherwise the text simply runs on.
Status AmiWriter::ColumnsSet(int n) {
    Status st = kOk;
    if (columns_ == 0) {
        st = LayoutWrite(paper_, margins_, n, layouts_);
        ++layouts_;
    } else if (n != columns_) {
        st = NewPage(layouts_);
        if (st == kOk) st = LayoutWrite(paper_, margins_, n, layouts_);
        ++layouts_;
    } else if (page_breaks_) {
        st = NewPage(layouts_);
        ++layouts_;
    }
    columns_ = n;
    return st;
}

Status AmiWriter::Document(ClientRecord* client, uint16_t first, uint16_t last) {
    // A paper size in the options wins; 0 means that it is found from the pages to be exported.
    paper_ = job_->options.paper != 0 ? job_->options.paper : ExportPaperSizeGet(client, first, last);
    ExportMarginsGet(client, first, last, margins_);
    std::memcpy(job_->options.margins, margins_, sizeof(margins_));
    Status st = HeaderWrite();
    if (st != kOk) {
        return st;
    }
    // The work file object has to outlive every write through work_ and the final copy, so it
    // stays in scope until the return.
    ExportWorkFile work(job_);
    st = work.Create();
    if (st != kOk) {
        return st;
    }
    work_ = work.slot();
    styles_.assign(1, AmiStyle{});
    layouts_ = 0;
    columns_ = 0;
    continued_ = false;
    double_ = false;
    // The job's font fields below are set to match this starting style, so the writer and the job
    // agree on what is in force before the first font tag.
    current_ = LineStyle{0, 0, kDefaultPoints, 0};
    job_->font = 0;
    job_->attributes = 0;
    job_->point_size = kDefaultPoints;
    for (uint16_t n = first; st == kOk && n <= last; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        if (PageIsWritable(page)) {
            PageLockGuard lock(page);
            st = lock.Lock();
            if (st == kOk) st = PageWrite(page);
        } else if (page_breaks_) {
            ++layouts_;
            st = NewPage(layouts_);
        }
    }
    // The order matters from here on. Styles are complete only now and belong before the document
    // start; the work file must be flushed before it is read back, and rewound so that the copy
    // begins with the first paragraph.
    if (st == kOk) st = StylesWrite();
    if (st == kOk) st = ExportBufferFlush(work_);
    if (st == kOk) st = DocumentStart();
    if (st == kOk) st = FileSeek(work_, 0, kFileSeekStart);
    if (st == kOk) st = ExportFileCopy(work_, out_);
    work_ = 0;
    return st;
}

Status AmiWriter::PageWrite(PageRecord* page) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    if (!PageHasText(page) || count == 0) {
        return kOk;
    }
    sx_ = PageScaleX(page);
    Status st = kOk;
    // Takes the regions by their numbers, which start at 1, skipping those that cannot be had. The
    // flag chooses what indents are measured from: the page's edges or each region's own.
    auto list_order = [&](bool page_edges) {
        Status s = kOk;
        for (uint16_t n = 1; s == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            int32_t l = page_edges ? page->bounds[kLeft] : RegionEdge(region, kLeft);
            int32_t r = page_edges ? page->bounds[kRight] : RegionEdge(region, kRight);
            s = RegionWrite(region, l, r);
            if (s == kOk) s = ExportProgress(job_);
        }
        return s;
    };
    // Pages located by this method are written as a single column across the whole page, so no
    // column order is built for them.
    if (PageLocateStateGet(page) == kLocateMethod2) {
        HeadingsCentreOnPage(page);
        st = ColumnsSet(1);
        if (st == kOk) st = list_order(true);
    } else {
        ParagraphsJoinAcrossColumns(page);
        // The bands are built in this heap, so it must live until the walk over them is done.
        ScratchHeap heap;
        ColumnBox* bands = nullptr;
        st = heap.Create(4096, 4096);
        if (st == kOk) st = ColumnOrderBuild(heap.id(), page, &bands);
        if (st == kOk && !ColumnLayoutIsIrregular(page, bands)) {
            const ColumnBox* main = bands;
            // A row of short items at the top does not speak for the page's columns. With three
            // such items above two columns of text, the band below is counted and the layout gets
            // two.
            if (main != nullptr && BandIsShortItemRow(page, main)) {
                main = main->next;
            }
            int n = 0;
            for (const ColumnBlock* b = main == nullptr ? nullptr : main->first; b != nullptr;
                 b = b->next) {
                ++n;
            }
            // A page without bands counts 0, but 0 columns would mean "no layout yet" to the next
            // ColumnsSet.
            st = ColumnsSet(std::max(n, 1));
            // Pictures enter the order only after the columns are counted, so they cannot change
            // the number.
            if (st == kOk) st = PictureBoxesInsert(heap.id(), page, &bands);
            if (st == kOk) {
                st = ColumnOrderWalk(bands, [&](const ColumnBox*, const ColumnBlock* block,
                                                const RegionBox* box) -> Status {
                    const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
                    if (region == nullptr) {
                        return kOk;
                    }
                    Status s = RegionWrite(region, block->left, block->right);
                    return s == kOk ? ExportProgress(job_) : s;
                });
            }
        } else if (st == kOk) {
            // Irregular columns cannot be expressed by one layout, so the regions follow one
            // another in a single column, each measured from its own edges.
            st = ColumnsSet(1);
            if (st == kOk) st = list_order(false);
        }
    }
    continued_ = false;  // no paragraph runs on across pages
    return st;
}

Status AmiWriter::EmptyParagraph() {
    // Attributes are cleared before the font is written, since FontWrite puts out nothing for
    // superscript or subscript. The blank paragraph thus takes the current face and size.
    LineStyle plain = current_;
    plain.attributes = 0;
    Status st = FontWrite(plain);
    current_ = plain;
    return st == kOk ? ParagraphEnd() : st;
}

// Lines are numbered from 1. ParagraphWrite and TabRowsWrite move i to the first line they did not
// write, so each round handles one paragraph or one block of table rows.
Status AmiWriter::RegionWrite(const PageRegion* region, int32_t left, int32_t right) {
    if (RegionIsPicture(region)) {
        return PictureWrite(region, left, right);
    }
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        uint16_t start = i;
        const PageLine* line = LineAt(region, i);
        if (LineHas(line, kLineTableRow)) {
            st = StyleChange(nullptr, LineFirstStyle(line));
            if (st == kOk) st = TabRowsWrite(region, &i, left);
        } else {
            // The first line of a region that carries on a paragraph gets no style or font start,
            // as it belongs to the paragraph already open.
            if (!(i == 1 && continued_)) {
                st = ParagraphStyle(region, i, left, right);
            }
            if (st == kOk) st = ParagraphWrite(region, &i);
        }
        // Guarantees progress: were a round to leave i where it was, the loop would write the same
        // line for ever.
        if (i <= start) {
            i = static_cast<uint16_t>(start + 1);
        }
        if (st == kOk && i <= n) {
            if (ParagraphGapIsWide(region, i, double_)) {
                st = EmptyParagraph();
            }
        }
    }
    // A blank paragraph separates regions, except where a paragraph runs on into the next one and
    // must not be cut.
    if (st == kOk && !continued_) {
        st = EmptyParagraph();
    }
    return st;
}

// Rounds to steps of 75 pixels, going up from 45 above a step: 119 gives 75 and 120 gives 150. The
// result is at least 75, so zero and negative distances also become 75.
int32_t Round75(int32_t v) {
    return std::max((v + 30) / 75 * 75, 75);
}

// Works out the indents from the line edges, has StyleFind turn them into a style number, and
// writes that number, the alignment and the opening font and attributes ahead of the paragraph's
// text.
Status AmiWriter::ParagraphStyle(const PageRegion* region, uint16_t i, int32_t left, int32_t right) {
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    // The leftmost line sets the paragraph's edge, so an indented first line does not push the
    // whole paragraph in.
    int32_t m = LineEdge(LineAt(region, i), kLeft);
    for (uint16_t k = i; k <= last; ++k) {
        m = std::min(m, LineEdge(LineAt(region, k), kLeft));
    }
    int32_t d = Sx(m - left);
    int32_t x = 0;
    // Offsets under 50 count as no indent. Larger ones go to the nearest 75: 60 becomes 75 and 130
    // becomes 150.
    if (std::abs(d) >= 50) {
        x = (d + 37) / 75 * 75;
        // When less than 300 is left between the paragraph's edge and the right limit, the indent
        // gives back 150 so that the text has room.
        if (Sx(right - m) < 300) {
            x = std::max(x - 150, 0);
        }
    }
    x = std::max(x, 0);  // an indent is never negative
    const PageLine* line = LineAt(region, i);
    const PageLine* next = i < n ? LineAt(region, static_cast<uint16_t>(i + 1)) : nullptr;
    AmiStyle style{};
    const char* align = nullptr;
    // Right-aligned and centred paragraphs keep all indents at 0 and so share the body style; only
    // the alignment tag sets them apart.
    if (LineHas(line, kLineRight)) {
        align = "<+A>";
    } else if (LineHas(line, kLineCentred)) {
        align = "<+B>";
    } else {
        style.left = static_cast<int32_t>(T(x));
        align = LineHas(line, kLineJustified) ? "<+C>" : nullptr;
        if (LineHas(line, kLineListItem)) {
            style.bullet = LineHas(line, kLineRowContinues) ? 1 : 0;
            // The hanging indent is the distance to the following line's edge. With no following
            // line it is 0, which Round75 raises to 75.
            int32_t g = next == nullptr ? 0 : Sx(LineEdge(next, kLeft) - m);
            style.hanging = static_cast<int32_t>(T(Round75(g)));
        } else if (LineHas(line, kLineFirstIndent) || (i == n && x != 0)) {
            int32_t f = next != nullptr ? Sx(LineEdge(line, kLeft) - LineEdge(next, kLeft))
                                        : Sx(LineEdge(line, kLeft) - m);
            style.first = static_cast<int32_t>(T(Round75(f)));
        }
    }
    Status st = kOk;
    if (!continued_) {
        uint16_t number = StyleFind(style);
        // Number 0 is the body style, which a paragraph has without being told.
        if (number != 0) {
            st = ExportPutFormat(work_, "@Style %u@", number);
        }
        if (st == kOk && align != nullptr) st = P(align);
    }
    if (st == kOk) st = StyleChange(nullptr, LineFirstStyle(line));
    double_ = ParagraphIsDoubleSpaced(region, i);
    if (st == kOk && double_) st = P("<:S+-3>");
    return st;
}

uint16_t AmiWriter::StyleFind(AmiStyle style) {
    // Leaves at least 1440 twips of the column for text. In a column of 4680 the limit is 3240, so
    // an indent of 4000 becomes 3240; in columns narrower than 1440 every indent becomes 0.
    int32_t limit = std::max(0, (column_twips_ - 1440) / 360 * 360);
    for (int32_t* v : {&style.left, &style.first, &style.hanging}) {
        if (*v > column_twips_ - 1440) {
            *v = limit;
        }
    }
    // The search runs after the limiting, so paragraphs whose indents were cut to the same value
    // share a style.
    for (size_t k = 0; k < styles_.size(); ++k) {
        if (styles_[k] == style) {
            return static_cast<uint16_t>(k);
        }
    }
    if (styles_.size() < kStylesMax) {
        styles_.push_back(style);
        return static_cast<uint16_t>(styles_.size() - 1);
    }
    return 0;
}

// Writes the lines from *index up to the paragraph's end or the region's last line and leaves
// *index behind them. LineTextWrite holds back a line's final hyphen, so each way out of a line
// decides here whether to put it.
Status AmiWriter::ParagraphWrite(const PageRegion* region, uint16_t* index) {
    uint16_t n = LinesOf(region);
    uint16_t k = *index;
    Status st = kOk;
    const PageLine* first = LineAt(region, k);
    // The item's marker and its text are separate lines of the same row, so the marker is written
    // first and a TAB takes the text to the hanging indent.
    if (LineHas(first, kLineListItem) && LineHas(first, kLineRowContinues) && k < n &&
        !LineHas(first, kLineParagraphEnd)) {
        st = LineTextWrite(first);
        if (st == kOk && LineEndsWith(first, '-')) st = P("-");
        if (st == kOk) st = P("\t");
        ++k;
    }
    for (; st == kOk && k <= n; ++k) {
        const PageLine* line = LineAt(region, k);
        st = LineTextWrite(line);
        if (st != kOk) {
            break;
        }
        bool hyphen = LineEndsWith(line, '-');
        if (LineHas(line, kLineParagraphEnd)) {
            continued_ = false;
            if (hyphen) st = P("-");
            ++k;
            break;
        }
        if (k == n) {
            // The paragraph is still open at the region's end. A space parts the last word from
            // the next region's first, but after a hyphen nothing is written, so that the two
            // halves of the word meet.
            continued_ = true;
            if (LineCharCount(line) > 0 && !hyphen) st = P(" ");
            ++k;
            break;
        }
        if (hyphen) {
            if (LineHas(line, kLineRowContinues)) {
                // Inside a row the hyphen is no line-end division, so it stays and is followed by
                // a space.
                st = P("- ");
            } else if (ExportHyphenJoin(line, LineAt(region, static_cast<uint16_t>(k + 1)))) {
                // The hyphen only divided a word: it is dropped, and the line break comes without
                // a space so that the halves join.
                st = Crlf();
            } else {
                st = P("-\r\n");
            }
        } else {
            // The space keeps the words of neighbouring lines apart; a single line break does not
            // end the paragraph.
            st = P(LineHas(line, kLineRowContinues) ? " " : " \r\n");
        }
    }
    *index = k;
    if (st == kOk && !continued_) st = ParagraphEnd();
    return st;
}

// Writes the ruler for a block of rows and tells TabRowsWrite which stops are on it. *indent is
// set when some line has no stop and the leftmost line starts more than 30 in; the ruler then
// opens with an extra stop at that edge.
Status AmiWriter::TabRulerWrite(const PageRegion* region, uint16_t i, int32_t left,
                                std::vector<bool>* used, bool* indent) {
    uint16_t last = ParagraphLast(region, i);
    uint16_t count = RegionTabCount(region);
    used->assign(count, false);
    bool without = false;
    int32_t m = LineEdge(LineAt(region, i), kLeft);
    for (uint16_t k = i; k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t)) {
            (*used)[t] = true;
        } else {
            without = true;
        }
        m = std::min(m, LineEdge(line, kLeft));
    }
    *indent = without && Sx(m - left) > 30;
    if (count >= 256) {
        used->assign(count, false);
        return kOk;  // too many stops for a ruler; the rows are tabbed by their own stops
    }
    int used_count = 0;
    for (uint16_t t = 0; t < count; ++t) {
        // A stop within 30 of the left edge is no stop at all. TabRowsWrite applies the same limit
        // before it writes a TAB, so the TABs and the ruler stay in step.
        if ((*used)[t] && Sx(RegionTab(region, t)->position - left) <= 30) {
            (*used)[t] = false;
        }
        used_count += (*used)[t] ? 1 : 0;
    }
    Status st = P("<:R");
    if (used_count == 0 && !*indent) {
        return st == kOk ? P(">") : st;
    }
    if (st == kOk) st = ExportPutFormat(work_, "%u", static_cast<unsigned>(columns_));
    static const unsigned kKinds[4] = {1, 3, 2, 4};
    // The stop list is repeated for each column. One column with an indent at 720 and a stop of
    // kind 0 at 1440 gives "<:R1,2,1,720,1,1440>".
    for (int c = 0; st == kOk && c < columns_; ++c) {
        st = ExportPutFormat(work_, ",%u", static_cast<unsigned>(used_count + (*indent ? 1 : 0)));
        if (st == kOk && *indent) {
            st = ExportPutFormat(work_, ",1,%u", static_cast<unsigned>(T(Sx(m - left))));
        }
        for (uint16_t t = 0; st == kOk && t < count; ++t) {
            if (!(*used)[t]) {
                continue;
            }
            const TabStop* stop = RegionTab(region, t);
            // The lower two bits of the kind choose the ruler's own code, and a dotted leader adds
            // 32768 to it.
            unsigned kind = kKinds[stop->kind & 3] + (stop->leader == '.' ? 32768u : 0u);
            st = ExportPutFormat(work_, ",%u,%ld", kind, T(Sx(stop->position - left)));
        }
    }
    return st == kOk ? P(">") : st;
}

Status AmiWriter::TabRowsWrite(const PageRegion* region, uint16_t* index, int32_t left) {
    uint16_t i = *index;
    uint16_t n = LinesOf(region);
    uint16_t last = ParagraphLast(region, i);
    std::vector<bool> used;
    bool indent = false;
    Status st = TabRulerWrite(region, i, left, &used, &indent);
    if (st == kOk && indent) st = P("\t");
    // s is the next stop the row has not reached, and x is where the last written piece of the row
    // ends; both start afresh with each row.
    uint16_t s = 0;
    int32_t x = 0;
    uint16_t k = i;
    for (; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t)) {
            for (; st == kOk && s < t; ++s) {
                // Stops the previous piece has already run past take no TAB. With stops at 300,
                // 900 and 1500 and a piece from the first ending at 1000, the next piece at 1500
                // needs one TAB, not two.
                if (used[s] && RegionTab(region, s)->position > x) {
                    st = P("\t");
                }
            }
            if (st == kOk && s == t) {
                s = static_cast<uint16_t>(t + 1);
                if (Sx(RegionTab(region, t)->position - left) > 30) st = P("\t");
            }
        } else if (!indent) {
            int32_t d = Sx(LineEdge(line, kLeft) - left);
            if (d > 32) {
                st = TextSpacesPut(work_, d / PointsDivisor(LineFirstStyle(line).point_size) / 3);
            }
        }
        if (st == kOk) st = LineTextWrite(line);
        if (st == kOk && LineEndsWith(line, '-')) st = P("-");
        if (st != kOk) {
            break;
        }
        if (LineHas(line, kLineParagraphEnd) || k == n || k == last) {
            // Table rows close their paragraph even at the region's end, so the next region never
            // continues them.
            continued_ = false;
            ++k;
            break;
        }
        if (LineHas(line, kLineRowContinues)) {
            x = LineEdge(line, kLeft) + LineTextWidthGet(line, sx_);
        } else {
            // Every row is a paragraph of its own, so font, spacing and indent TAB are written
            // again. Line k + 1 exists, because the last line has already left the loop.
            st = ParagraphEnd();
            if (st == kOk) st = StyleChange(nullptr, LineFirstStyle(LineAt(region, static_cast<uint16_t>(k + 1))));
            if (st == kOk && double_) st = P("<:S+-3>");
            if (st == kOk && indent) st = P("\t");
            s = 0;
            x = 0;
        }
    }
    *index = k;
    return st == kOk ? ParagraphEnd() : st;
}

// Writes a line's runs and changes style only where a run differs from the text before it. The
// line's final hyphen is left out for the caller to decide on.
Status AmiWriter::LineTextWrite(const PageLine* line) {
    const char* text = LineChars(line);
    uint16_t length = LineWrittenLength(line);
    LineRun runs[kLineRunsMax];
    uint16_t count = LineRunsGet(line, runs, kLineRunsMax);
    Status st = kOk;
    for (uint16_t r = 0; st == kOk && r < count && runs[r].start < length; ++r) {
        const LineStyle& s = runs[r].style;
        if (s.font != current_.font || s.attributes != current_.attributes ||
            s.point_size != current_.point_size) {
            LineStyle from = current_;
            st = StyleChange(&from, s);
        }
        // A run may reach past the part of the line that is written: one starting at 10 with 8
        // characters gives 5 when the written length is 15.
        uint16_t n = std::min<uint16_t>(runs[r].length, static_cast<uint16_t>(length - runs[r].start));
        if (st == kOk) st = TextEscape(text + runs[r].start, n);
        bool last_run = r + 1 == count || runs[r + 1].start >= length;
        // TextEscape drops a hyphen at the end of whatever it is given. Before a further run it is
        // not the line's end, so it is put back.
        if (st == kOk && n > 0 && text[runs[r].start + n - 1] == '-' && !last_run) {
            st = P("-");
        }
    }
    return st;
}

// Turns characters the format would take for tags, and bytes outside plain text, into tags that
// stand for them. A bare '[' would open a picture reference like the one PictureWrite makes.
Status AmiWriter::TextEscape(const char* text, uint16_t n) {
    std::string out;
    out.reserve(n + 16u);
    for (uint16_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '-' && i + 1 == n) {
            break;  // the callers decide about a final hyphen
        }
        if (c == '<') {
            out += "<<";
        } else if (c == '>') {
            out += ">>";
        } else if (c == '[') {
            out += "<[>";
        } else if (c < 20) {
            out += "<*";
            // The offsets bring the bytes into printable range: 9 becomes ')', 150 becomes 'V' in
            // the next group, and 228 becomes 'd' in the last.
            out += static_cast<char>(c + 32);
            out += '>';
        } else if (c >= 128 && c <= 191) {
            out += "</";
            out += static_cast<char>(c - 64);
            out += '>';
        } else if (c >= 192) {
            out += "<\\";
            out += static_cast<char>(c - 128);
            out += '>';
        } else {
            out += static_cast<char>(c);
        }
    }
    return ExportPutText(work_, out);
}

Status AmiWriter::StyleChange(const LineStyle* from_in, const LineStyle& to) {
    // Null stands for the plain default style and is used at the start of a paragraph, where
    // nothing set earlier is counted on.
    LineStyle from = from_in == nullptr ? LineStyle{0, 0, kDefaultPoints, 0} : *from_in;
    Status st = kOk;
    if (from.font != to.font || from.point_size != to.point_size) {
        st = FontWrite(to);
    }
    uint16_t suppressed = job_->options.suppressed;
    // Only attributes that differ and are not suppressed get a tag. Going from bold to italic
    // writes the bold tag with a minus and then the italic one with a plus.
    uint16_t diff = static_cast<uint16_t>((from.attributes ^ to.attributes) & ~suppressed);
    static const struct {
        uint16_t bit;
        char tag;
    } kTags[] = {{kAttrBold, '!'}, {kAttrItalic, '"'}, {kAttrUnderline, '#'},
                 {kAttrSuper, '&'}, {kAttrSub, '\''}};
    std::string s;
    for (const auto& t : kTags) {
        if ((diff & t.bit) == 0) {
            continue;
        }
        s += (from.attributes & t.bit) != 0 ? "<-" : "<+";
        s += t.tag;
        s += '>';
    }
    if (st == kOk && !s.empty()) st = P(s.c_str());
    // The whole style is kept, suppressed attributes included, so LineTextWrite finds the next run
    // equal and does not call again for nothing.
    current_ = to;
    return st;
}

Status AmiWriter::FontWrite(const LineStyle& style) {
    // Raised and lowered text gets no font tag, so the face and size written before stay in force
    // for it.
    if ((style.attributes & (kAttrSuper | kAttrSub)) != 0) {
        return kOk;
    }
    job_->font = style.font;
    job_->attributes = style.attributes;
    job_->point_size = style.point_size;
    // The size is written in twentieths of a point, so 12 gives 240. Fonts outside 1 to 3 have no
    // face to name, and the tag then carries the size alone.
    Status st = ExportPutFormat(work_, "<:f%d,", ExportPointSizeFloor(style.point_size) * 20);
    if (st == kOk && style.font >= 1 && style.font <= 3) {
        const ClientPreferences* p = job_->prefs;
        const char* faces[] = {p->serif, p->sans_serif, p->monospaced};
        const uint8_t bytes[] = {kPitchSerifDefault, kPitchSansDefault, kPitchMonoDefault};
        const char* face = faces[style.font - 1];
        uint8_t byte = bytes[style.font - 1];
        std::string name;
        // The length limit ends the loop even when the name fills its field without a closing
        // null.
        for (size_t k = 0; k < kFontNameBytes && face[k] != '\0'; ++k) {
            auto c = static_cast<uint8_t>(face[k]);
            if (c >= 32 && c != '>' && c != '<' && c != ',') {
                name += static_cast<char>(c);  // nothing that would end the element
            }
        }
        // The byte starts as the default for the kind of face and may be replaced for this name.
        // It goes in front of the name, raised by 32.
        ExportFontPitchGet(name.c_str(), &byte);
        std::string s(1, static_cast<char>(byte + 32));
        s += name;
        st = P(s.c_str());
    }
    return st == kOk ? P(",0,0,0>") : st;
}

Status AmiWriter::PictureWrite(const PageRegion* region, int32_t left, int32_t right) {
    // A picture no image file can hold (under 32 pixels a side) is left out,
    // as the other writers leave it out, rather than failing the document.
    if (job_->picture_mode == 0 || !ExportPictureSizeOk(region)) {
        return kOk;
    }
    // A picture is centred only if both sides leave at least a sixteenth of the width, 150 at
    // most: 60 pixels in a column of 975.
    int32_t m = std::min((right - left) / 16, 150);
    Status st = kOk;
    if (RegionEdge(region, kLeft) - left >= m && right - RegionEdge(region, kRight) >= m) {
        st = P("<+B>");
    }
    // Embedding is replaced by this format's own picture mode. The change is made in the job, so
    // it holds for the pictures that follow too.
    if (job_->picture_mode == kPictureModeEmbedded) {
        job_->picture_mode = kPictureModeAmi;
    }
    char path[kExportPathBytes];
    if (st == kOk) st = ExportPictureFileWrite(job_, region, path);
    if (st != kOk) {
        return st;
    }
    // The text holds only the path of the picture file, in brackets and as a paragraph of its own.
    st = P("[");
    if (st == kOk) st = P(path);
    return st == kOk ? P("]\r\n\r\n") : st;
}

}  // namespace

uint32_t ExportClockSeconds() {
    if (g_clock_fixed) {
        return g_fixed_clock;
    }
    return static_cast<uint32_t>(std::time(nullptr));
}

// Passing false returns to the system clock, and the seconds given with it are then ignored.
void ExportClockFix(bool fixed, uint32_t seconds) {
    g_clock_fixed = fixed;
    g_fixed_clock = seconds;
}

Status ExportAmiPro(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t) {
    // The writer is made inside the callback because the job and the output file it needs exist
    // only once the run has set them up.
    return ExportDocumentRun(client, path, [&](ExportJob* job, FileSlot file) {
        return AmiWriter(job, file, page_breaks);
    });
}

}  // namespace qel
