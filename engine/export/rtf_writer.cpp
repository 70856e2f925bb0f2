// RTF (and the Word form, which leaves out the default tab stops): paper and
// margins, columns through the region arrangement tree, frames, paragraphs
// with alignment and indents, tab rows, tables, styles and pictures.
#include <algorithm>
#include <cstdio>
#include <string>

#include "api/page_region_list.h"
#include "export/export_geometry.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "export/rtf_tree.h"
#include "export/table_grid.h"
#include "foundation/image_lock.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

// The job format for which RegionWrite leaves out the run of default tab stops.
constexpr uint16_t kFormatWord = 13;
// In twips, about 1.1 inches. TreeWrite calls Spacer only for blank stretches taller than this, so
// the 300 twips Spacer takes off the height still leave more than 1300.
constexpr int32_t kSpacerLeast = 1600;
// Largest picture side, in inches, that PictureEmbed writes. At 44 inches the goal size is 44 *
// 1440 = 63360 twips, which still fits in 16 unsigned bits.
constexpr uint32_t kEmbedLimitInches = 44;

// Turns located pages into one RTF stream. Document writes the header, then PageWrite arranges
// each page as a region tree and hands leaves to RegionWrite or FrameWrite, which go down through
// paragraphs, tab rows or table cells to LineTextWrite and TextEscape. The methods share flags
// that mirror what the output has open (underline, paragraph, columns), so they must run in
// reading order and each must leave the flags true to what it wrote. A failed status stops further
// output and is passed up.
class RtfWriter {
  public:
    RtfWriter(ExportJob* job, FileSlot file) : job_(job), f_(file) {}
    Status Document(ClientRecord* client, uint16_t first, uint16_t last);
    Status Empty();

  private:
    Status P(const char* s) { return ExportPutString(f_, s); }
    int32_t Sx(int32_t d) const { return Scaled(d, sx_); }
    int32_t Sy(int32_t d) const { return Scaled(d, sy_); }
    // Page distances are scaled by the page's factor first and turned into twips after. Thresholds
    // compared with Sx results are therefore in scaled pixels, while those compared with Tx or Ty
    // results are in twips.
    int32_t Tx(int32_t d) const { return PixelsToTwips(Sx(d)); }
    int32_t Ty(int32_t d) const { return PixelsToTwips(Sy(d)); }

    Status FontTable();
    Status PageSetup(uint16_t paper, const int16_t* margins);
    Status PageWrite(PageRecord* page);
    Status RegionWrite(const PageRegion* region, int32_t left, int32_t right, int frame);
    Status FrameWrite(const PageRegion* region);
    Status ParagraphFormat(const PageRegion* region, uint16_t i);
    Status ParagraphTextWrite(const PageRegion* region, uint16_t* index, uint16_t* si, int frame);
    Status TabRowsWrite(const PageRegion* region, uint16_t* index, uint16_t* si, int32_t left);
    Status TableWrite(const PageRegion* region, uint16_t* si);
    Status LineTextWrite(const PageRegion* region, const PageLine* line, uint16_t* si);
    Status TextEscape(const char* text, uint16_t n);
    Status StyleChange(LineStyle from, LineStyle to);
    Status FontSize(LineStyle from, LineStyle to);
    Status PictureWrite(const PageRegion* region, int32_t left, int32_t right);
    Status PictureEmbed(const PageRegion* region);
    Status TreeWrite(const RegionTreeNode* node, const RegionTree& tree);
    Status Spacer(const RegionTree& tree, int32_t x, int32_t y, int32_t r, int32_t b);
    // An underlined tab would draw a line across the gap, so the underline is switched off just
    // for the tab. underline_ stays as it was, because the output ends in the same state.
    Status Tab() { return P(underline_ ? "\\ulnone \\tab \\ul " : "\\tab "); }
    LineStyle Current() const {
        return LineStyle{job_->font, job_->attributes, job_->point_size, 0};
    }
    // The style last written is kept in the job and not in a region, so RegionWrite can write only
    // the difference when it moves on to the next region or page.
    void CurrentSet(const LineStyle& s) {
        job_->font = s.font;
        job_->attributes = s.attributes;
        job_->point_size = s.point_size;
    }
    // A missing style entry falls back to the plain default, the same values Document starts from,
    // so callers need no null check.
    static LineStyle RegionStyle(const PageRegion* region, uint16_t index) {
        const LineStyle* s = ListItem<LineStyle>(region->styles, index);
        return s == nullptr ? LineStyle{0, 0, kDefaultPoints, 0} : *s;
    }

    ExportJob* job_;
    FileSlot f_;
    const PageRecord* page_ = nullptr;
    int32_t sx_ = 256;
    int32_t sy_ = 256;
    bool underline_ = false;
    // Read by TextEscape, which squeezes runs of spaces in justified text.
    bool justified_ = false;
    // Set when a region's last line does not end its paragraph. No \par has been written then, and
    // the next region's first lines carry on the same paragraph without new formatting.
    bool para_open_ = false;
    // True while TreeWrite is inside a section with several columns. Columns found deeper in the
    // tree cannot open a section of their own then.
    bool column_open_ = false;
    // True below a side-by-side node that itself lies inside a column. Leaves there are written as
    // frames at their page position.
    bool nested_ = false;
};

// Each word ends in a space because the face name follows directly, and the space ends the RTF
// control word.
const char* FamilyWord(uint8_t byte) {
    switch (FamilyOf(byte)) {
        case kFamilyRoman:
            return "roman ";
        case kFamilySwiss:
            return "swiss ";
        case kFamilyModern:
            return "modern ";
        case kFamilyScript:
            return "script ";
        case kFamilyDecorative:
            return "decorative ";
        default:
            return "nil ";
    }
}

Status RtfWriter::FontTable() {
    const ClientPreferences* p = job_->prefs;
    struct Entry {
        int number;
        const char* face;
        uint8_t byte;
    } entries[] = {{1, p->monospaced, kPitchMonoDefault},
                   {2, p->sans_serif, kPitchSansDefault},
                   {3, p->serif, kPitchSerifDefault}};
    // The entry for \f0 is left open on purpose: each later entry begins by closing the one before
    // it with ";}", and the final ";}}" closes the last entry and the table.
    Status st = P("{\\fonttbl{\\f0\\fnil");
    for (Entry& e : entries) {
        ExportFontPitchGet(e.face, &e.byte);
        // The length is bounded by the field size, so a face name that fills its field without a
        // terminator is not read past its end.
        std::string face(e.face, strnlen(e.face, kFontNameBytes));
        if (st == kOk) {
            st = ExportPutFormat(f_, ";}{\\f%d\\f%s", e.number, FamilyWord(e.byte));
        }
        if (st == kOk) {
            st = TextEscape(face.c_str(), static_cast<uint16_t>(face.size()));
        }
    }
    return st == kOk ? P(";}}") : st;
}

// The margins come in the order left, top, right, bottom, while the output names top first; hence
// the indexes 1, 0, 2, 3.
Status RtfWriter::PageSetup(uint16_t paper, const int16_t* m) {
    PaperSize size = ExportPaperDims(paper);
    Status st = ExportPutFormat(f_, "\\paperh%d\\paperw%d", PixelsToTwips(size.height), PixelsToTwips(size.width));
    if (st == kOk && size.width > size.height) {
        st = P("\\landscape");
    }
    if (st == kOk) {
        st = ExportPutFormat(f_, "\\margt%d\\margl%d\\margr%d\\margb%d", PixelsToTwips(m[1]), PixelsToTwips(m[0]),
               PixelsToTwips(m[2]), PixelsToTwips(m[3]));
    }
    return st;
}

Status RtfWriter::Empty() {
    const int16_t margins[4] = {300, 300, 300, 300};
    Status st = P("{\\rtf1\\ansi ");
    if (st == kOk) {
        st = PageSetup(kPaperLetter, margins);
    }
    return st == kOk ? P(" \\fs24 \\par }") : st;  // "\\para" is no RTF word: readers refuse it
}

Status RtfWriter::Document(ClientRecord* client, uint16_t first, uint16_t last) {
    // Paper and margins are taken over the whole page range because they are written once, ahead
    // of the first page, and hold for the document.
    uint16_t paper = ExportPaperSizeGet(client, first, last);
    int16_t margins[4];
    ExportMarginsGet(client, first, last, margins);
    Status st = P("{\\rtf1\\ansi ");
    if (st == kOk) {
        st = FontTable();
    }
    if (st == kOk) {
        st = PageSetup(paper, margins);
    }
    if (st == kOk) {
        st = P("\\sbknone \\plain");
    }
    // Matches the \plain just written. The first region's StyleChange works out its difference
    // from this style, so the two must stay in step.
    CurrentSet(LineStyle{0, 0, kDefaultPoints, 0});
    for (uint16_t n = first; st == kOk && n <= last; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        // The guard is made anew for each page, so one page's lock ends before the next page is
        // taken.
        PageLockGuard lock(page);
        st = lock.Lock();
        if (st == kOk) {
            st = PageWrite(page);
        }
        // The break goes between pages and not after the last. A page on which PageWrite writes
        // nothing still gets its break, so page numbers keep their places.
        if (st == kOk && n < last) {
            st = P("\\page\r\n");
        }
    }
    return st == kOk ? P("}") : st;
}

Status RtfWriter::PageWrite(PageRecord* page) {
    uint16_t count = PageRegionCount(page, kAllRegionList);
    if (!PageHasText(page) || count == 0) {
        return kOk;
    }
    page_ = page;
    // The scales must be set before anything is written for the page, since the twips conversions
    // read them.
    sx_ = PageScaleX(page);
    sy_ = PageScaleY(page);
    // These two passes come before the tree is built and before any line is written, because the
    // paragraph code decides breaks and alignment from the regions as they stand then.
    ParagraphsJoinAcrossColumns(page);
    HeadingsCentreOnPage(page);
    // The tree's nodes are taken from this heap, so it has to outlive the last use of the tree in
    // this method.
    ScratchHeap heap;
    RegionTree tree;
    Status st = heap.Create(4096, 4096);
    if (st == kOk) {
        st = RegionTreeBuild(heap.id(), page, &tree);
    }
    if (st != kOk) {
        return kExportTreeNoMemory;
    }
    // With five or more columns side by side the page is not laid out in columns. The regions are
    // written one after another in list order as a single column, without use of the tree or its
    // set-aside list.
    if (PageLocateStateGet(page) != kLocateMethod2 && RegionTreeColumnCount(tree.root) >= 5) {
        st = P("\\cols1 ");
        for (uint16_t n = 1; st == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            int32_t l = RegionEdge(region, kLeft);
            int32_t r = RegionEdge(region, kRight);
            st = RegionIsPicture(region) ? PictureWrite(region, l, r) : RegionWrite(region, l, r, 0);
            // An open paragraph gets no \par here, so that the next region's text joins it.
            if (st == kOk && !para_open_) {
                st = P("\\par\r\n");
            }
            if (st == kOk) {
                st = ExportProgress(job_);
            }
        }
        if (st == kOk) {
            st = P("\\sect ");
        }
    } else {
        st = P("\\cols1");
        if (st == kOk && tree.root != nullptr) {
            st = TreeWrite(tree.root, tree);
        }
        // Regions set aside are not in the tree, so they follow it as frames that carry their own
        // page position.
        for (size_t k = 0; st == kOk && k < tree.aside.size(); ++k) {
            st = FrameWrite(tree.aside[k]);
            if (st == kOk) {
                st = ExportProgress(job_);
            }
        }
    }
    // A paragraph is not carried over to the next page: its first region starts with formatting of
    // its own.
    para_open_ = false;
    return st;
}

// Position and width are given relative to the page (\phpg, \pvpg), so the place in the text flow
// does not matter. The closing \pard clears the frame properties; without it the following
// paragraphs would belong to the frame.
Status RtfWriter::FrameWrite(const PageRegion* region) {
    Status st = ExportPutFormat(f_, "\\phpg\\posx%d\\pvpg\\posy%d\\absw%d {", Tx(RegionEdge(region, kLeft)),
                  Ty(RegionEdge(region, kTop)),
                  Tx(RegionEdge(region, kRight) - RegionEdge(region, kLeft)));
    if (st != kOk) {
        return st;
    }
    if (RegionIsPicture(region)) {
        st = PictureWrite(region, RegionEdge(region, kLeft), RegionEdge(region, kRight));
        return st == kOk ? P("}\\pard") : st;
    }
    // The 1 makes ParagraphTextWrite leave \pard out after each paragraph, since \pard would drop
    // the frame position in the middle of the region.
    st = RegionWrite(region, RegionEdge(region, kLeft), RegionEdge(region, kRight), 1);
    return st == kOk ? P("\\par}\\pard") : st;
}

// Writes a subtree depth first. The first side-by-side level becomes a real section with columns;
// a side-by-side level inside it sets nested_, and its leaves become frames. For a page of A
// beside a stack of B over (C beside D), A and B flow in a two-column section while C and D are
// frames. Picture leaves are frames at any depth.
Status RtfWriter::TreeWrite(const RegionTreeNode* node, const RegionTree& tree) {
    if (node->region != nullptr) {
        Status st = nested_ || RegionIsPicture(node->region)
                        ? FrameWrite(node->region)
                        : RegionWrite(node->region, RegionEdge(node->region, kLeft),
                                      RegionEdge(node->region, kRight), 0);
        return st == kOk ? ExportProgress(job_) : st;
    }
    if (node->child == nullptr) {
        return kOk;
    }
    // The first child's flag speaks for all the children: a node's children are either side by
    // side or stacked.
    bool side = (node->child->flags & kTreeSideBySide) != 0;
    bool opened = false;
    bool set_nested = false;
    Status st = kOk;
    if (side && !column_open_) {
        int children = 0;
        for (const RegionTreeNode* c = node->child; c != nullptr; c = c->next) {
            ++children;
        }
        st = ExportPutFormat(f_, "\\sect\\cols%d ", children);
        int i = 1;
        for (const RegionTreeNode* c = node->child; st == kOk && c != nullptr; c = c->next, ++i) {
            // Each column gets its own width and, but for the last, the gap to its right
            // neighbour. Children spanning 100 to 900 and 960 to 1800 give a width of 800, a gap
            // of 60, then a width of 840, all before scaling.
            st = ExportPutFormat(f_, "\\colno%d\\colw%d", i, Tx(c->rect[kRight] - c->rect[kLeft]));
            if (st == kOk && c->next != nullptr) {
                st = ExportPutFormat(f_, "\\colsr%d", Tx(c->next->rect[kLeft] - c->rect[kRight]));
            }
        }
        column_open_ = true;
        opened = true;
    } else if (side && !nested_) {
        nested_ = true;
        set_nested = true;
    }
    for (const RegionTreeNode* c = node->child; st == kOk && c != nullptr; c = c->next) {
        // Columns are filled from the top of the section, so a child that starts well below its
        // parent's top needs the blank above it taken up. The same is done below for one that ends
        // well short of the parent's bottom.
        if (side && Ty(c->rect[kTop] - node->rect[kTop]) > kSpacerLeast) {
            st = Spacer(tree, c->rect[kLeft], node->rect[kTop], c->rect[kRight], c->rect[kTop]);
        }
        if (st == kOk) {
            st = TreeWrite(c, tree);
        }
        if (st == kOk && side && Ty(node->rect[kBottom] - c->rect[kBottom]) > kSpacerLeast) {
            st = Spacer(tree, c->rect[kLeft], c->rect[kBottom], c->rect[kRight],
                        node->rect[kBottom]);
        }
        if (st == kOk && c->next != nullptr) {
            if (side) {
                st = P("\r\n");
            } else {
                if (Ty(c->next->rect[kTop] - c->rect[kBottom]) > kSpacerLeast) {
                    st = Spacer(tree, c->rect[kLeft], c->rect[kBottom], c->rect[kRight],
                                c->next->rect[kTop]);
                }
                if (st == kOk) {
                    st = P("\\par\r\n");
                }
            }
        }
    }
    if (st == kOk && opened) {
        // Ends the column section and resets the section properties, so that what follows is back
        // in one column, with \sbknone again keeping the new section on the same page.
        st = P("\\sect\\pard\\par\\sectd\\sbknone\\linex0");
        column_open_ = false;
    }
    // Only the call that set the flag clears it, so deeper side-by-side levels leave it on for
    // their parent's remaining children.
    if (set_nested) {
        nested_ = false;
    }
    return st;
}

// Takes up a blank area with an empty positioned paragraph. All of x, y, r and b are page
// coordinates (left, top, right, bottom), not sizes.
Status RtfWriter::Spacer(const RegionTree& tree, int32_t x, int32_t y, int32_t r, int32_t b) {
    for (const PageRegion* a : tree.aside) {
        // The blank is left alone if a set-aside region reaches more than 100 page units into it
        // from whichever side, because that region is written there as a frame. With a blank from
        // 0 to 600 across, a region ending at 90 does not count and one ending at 150 does, if it
        // also overlaps in height.
        if (RegionEdge(a, kRight) > x + 100 && RegionEdge(a, kLeft) < r - 100 &&
            RegionEdge(a, kBottom) > y + 100 && RegionEdge(a, kTop) < b - 100) {
            return kOk;
        }
    }
    Status st = P("\\pvpg\\phpg");
    if (st == kOk) {
        // The frame starts 100 twips below the top and is 300 shorter than the blank, which leaves
        // about 200 twips free at the bottom.
        st = ExportPutFormat(f_, "\\posx%d\\posy%d\\absw%d\\absh%d", Tx(x), Ty(y) + 100, Tx(r - x), Ty(b - y) - 300);
    }
    return st == kOk ? P("\\par\\pard\\widctlpar") : st;
}

// Writes one region, either as a table or paragraph by paragraph. si is the index of the region
// style the output is in; it is passed down to the line writers, which move it on as runs change.
// Line numbers count from 1.
Status RtfWriter::RegionWrite(const PageRegion* region, int32_t left, int32_t, int frame) {
    uint16_t si = 0;
    LineStyle first = RegionStyle(region, 0);
    // Goes from the style the previous region left behind to this region's style 0, so that si = 0
    // is true of the output before the first run is compared with it.
    Status st = StyleChange(Current(), first);
    CurrentSet(first);
    if (st == kOk && (RegionStyleGet(region) & kRegionTableBit) != 0) {
        st = TableWrite(region, &si);
    } else {
        uint16_t n = LinesOf(region);
        uint16_t i = 1;
        while (st == kOk && i <= n) {
            uint16_t before = i;
            bool dbl = ParagraphIsDoubleSpaced(region, i);
            if (dbl) {
                st = P("\\sl480 ");
            }
            const PageLine* line = LineAt(region, i);
            if (st == kOk && LineHas(line, kLineTableRow)) {
                st = TabRowsWrite(region, &i, &si, left);
            } else if (st == kOk) {
                // When the previous region left its paragraph open, this first text belongs to it,
                // and new alignment, indents or tab stops would break into it.
                if (!(i == 1 && para_open_)) {
                    // Such a line is written by itself in a frame as wide as its own text, at
                    // least 75 scaled pixels, and the rest of the paragraph follows as ordinary
                    // text. The size is set inside the group and ends with it, so si and the
                    // current style stay untouched. RTF counts \fs in half points, hence the
                    // doubling.
                    if (LineHas(line, kLineNoGap)) {
                        LineStyle s = LineFirstStyle(line);
                        int32_t w = std::max(75, Sx(LineEdge(line, kRight) - LineEdge(line, kLeft)));
                        st = ExportPutFormat(f_, "\\absw%d {\\fs%d ", PixelsToTwips(w), 2 * s.point_size);
                        if (st == kOk) {
                            st = TextEscape(LineChars(line), LineCharCount(line));
                        }
                        if (st == kOk) {
                            st = P("}\r\n\\par\\pard\r\n");
                        }
                        justified_ = LineHas(line, kLineJustified);
                        if (st == kOk && justified_) {
                            st = P("\\qj ");
                        }
                        ++i;
                        if (i > n) {
                            break;
                        }
                    } else {
                        st = ParagraphFormat(region, i);
                    }
                    // Twelve stops half an inch apart, from 720 to 8640 twips. Tab rows do not
                    // come here, as they write stops of their own.
                    for (int t = 720; st == kOk && job_->format != kFormatWord && t <= 8640;
                         t += 720) {
                        st = ExportPutFormat(f_, "\\tx%d ", t);
                    }
                }
                if (st == kOk) {
                    st = ParagraphTextWrite(region, &i, &si, frame);
                }
            }
            // Guarantees progress: if a writer left i where it was, the loop would otherwise run
            // on the same line for good.
            if (i <= before) {
                i = static_cast<uint16_t>(before + 1);
            }
            if (st == kOk && i <= n) {
                const PageLine* p = LineAt(region, static_cast<uint16_t>(i - 1));
                const PageLine* nx = LineAt(region, i);
                int32_t gap = LineEdge(nx, kTop) - LineEdge(p, kBottom);
                if (!dbl && gap > (LineEdge(p, kBottom) - LineEdge(p, kTop)) / 2) {
                    st = P("\\par\r\n");
                } else if (dbl && gap > 2 * (LineEdge(nx, kBottom) - LineEdge(nx, kTop))) {
                    st = P("\\sl480 \\par \\pard\r\n");
                }
            }
        }
    }
    LineStyle last = RegionStyle(region, si);
    CurrentSet(last);
    // Underline, superscript and subscript are closed here so that they do not run into the next
    // region. Bold, italic, font and size stay on, and the next region's StyleChange deals with
    // them.
    if (st == kOk && (last.attributes & (kAttrUnderline | kAttrSuper | kAttrSub)) != 0) {
        LineStyle closed = last;
        closed.attributes = static_cast<uint16_t>(last.attributes &
                                                  ~(kAttrUnderline | kAttrSuper | kAttrSub));
        st = StyleChange(last, closed);
        CurrentSet(closed);
    }
    underline_ = false;
    return st;
}

// Writes alignment and indents for the paragraph starting at line i, measured from the region's
// edges over all the paragraph's lines. Right-aligned text gets only a right indent, centred text
// none.
Status RtfWriter::ParagraphFormat(const PageRegion* region, uint16_t i) {
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    int32_t smallest = LineEdge(LineAt(region, i), kLeft);
    int32_t largest = LineEdge(LineAt(region, i), kRight);
    for (uint16_t k = i; k <= last; ++k) {
        smallest = std::min(smallest, LineEdge(LineAt(region, k), kLeft));
        largest = std::max(largest, LineEdge(LineAt(region, k), kRight));
    }
    int32_t d = Sx(smallest - RegionEdge(region, kLeft));
    int32_t l = 0;
    // Offsets under 50 are taken as noise and larger ones are rounded to steps of 75: 100 gives
    // 137 / 75 * 75 = 75, and 120 gives 157 / 75 * 75 = 150.
    if (std::abs(d) >= 50) {
        l = (d + 37) / 75 * 75;
        // If less than 300 is left between the text and the region's right edge, the indent is cut
        // by 150, not below zero, to give the text more room.
        if (Sx(RegionEdge(region, kRight) - smallest) < 300) {
            l = std::max(0, l - 150);
        }
    }
    int32_t r = Sx(RegionEdge(region, kRight) - largest);
    // Under 100 counts as no indent; above that it is rounded to hundreds, so 160 gives 210 / 100
    // * 100 = 200.
    r = std::abs(r) < 100 ? 0 : (r + 50) / 100 * 100;
    const PageLine* line = LineAt(region, i);
    if (LineHas(line, kLineRight)) {
        Status st = P("\\qr ");
        return st == kOk && r != 0 ? ExportPutFormat(f_, "\\ri%d ", PixelsToTwips(r)) : st;
    }
    if (LineHas(line, kLineCentred)) {
        return P("\\qc ");
    }
    justified_ = LineHas(line, kLineJustified);
    Status st = P(justified_ ? "\\qj " : "\\ql ");
    const PageLine* next = i < n ? LineAt(region, static_cast<uint16_t>(i + 1)) : nullptr;
    if (st != kOk) {
        return st;
    }
    if (LineHas(line, kLineListItem) && next != nullptr) {
        // Hanging indent: the paragraph's left edge moves to h + l and the first line goes back by
        // h, so the marker hangs at l. If the next line starts 140 further right, h is 170 / 75 *
        // 75 = 150; with l = 75 this writes 225 and -150, in twips. Zero becomes 75 so that the
        // marker keeps some room.
        int32_t h = (Sx(LineEdge(next, kLeft) - smallest) + 30) / 75 * 75;
        if (h == 0) {
            h = 75;
        }
        return ExportPutFormat(f_, "\\li%d\\fi%d ", PixelsToTwips(h + l), -PixelsToTwips(h));
    }
    if (LineHas(line, kLineFirstIndent)) {
        if (l != 0) {
            st = ExportPutFormat(f_, "\\li%d ", PixelsToTwips(l));
        }
        int32_t fd = next != nullptr ? LineEdge(line, kLeft) - LineEdge(next, kLeft)
                                     : LineEdge(line, kLeft) - smallest;
        int32_t fi = (Sx(fd) + 30) / 75 * 75;
        // A line marked as indented keeps a visible indent even when its measured offset rounds to
        // nothing.
        if (fi == 0) {
            fi = 75;
        }
        return st == kOk ? ExportPutFormat(f_, "\\fi%d ", PixelsToTwips(fi)) : st;
    }
    if (l != 0) {
        // A paragraph that starts on the region's last line may go on in the next region. There
        // the offset is written as a first-line indent, so that the lines joined on later are not
        // moved in as well.
        return i == n ? ExportPutFormat(f_, "\\fi%d ", PixelsToTwips(l)) : ExportPutFormat(f_, "\\li%d ", PixelsToTwips(l));
    }
    return kOk;
}

// Writes lines from *index up to the paragraph's end and leaves *index at the line after. If the
// region runs out first, no \par is written and para_open_ tells the next region to carry on.
Status RtfWriter::ParagraphTextWrite(const PageRegion* region, uint16_t* index, uint16_t* si,
                                     int frame) {
    para_open_ = false;
    uint16_t n = LinesOf(region);
    uint16_t k = *index;
    Status st = kOk;
    const PageLine* first = LineAt(region, k);
    // The item's marker is a line of its own in the same row as the text. The tab after it leads
    // to the hanging indent written by ParagraphFormat.
    if (LineHas(first, kLineListItem) && LineHas(first, kLineRowContinues) && k < n) {
        st = LineTextWrite(region, first, si);
        if (st == kOk && LineEndsWith(first, '-')) {
            st = P("-");
        }
        if (st == kOk) {
            st = P("\\tab ");
        }
        ++k;
    }
    for (; st == kOk && k <= n; ++k) {
        const PageLine* line = LineAt(region, k);
        st = LineTextWrite(region, line, si);
        if (st != kOk) {
            break;
        }
        bool hyphen = LineEndsWith(line, '-');
        uint16_t length = LineCharCount(line);
        if (LineHas(line, kLineParagraphEnd)) {
            if (hyphen) {
                st = P("-");
            }
            *index = static_cast<uint16_t>(k + 1);
            // Within a frame \pard is left out, because it would clear the position the frame's
            // later paragraphs still need.
            return st == kOk ? P(frame == 1 ? "\\par\r\n" : "\\par \\pard\r\n") : st;
        }
        if (k == n) {
            para_open_ = true;
            *index = static_cast<uint16_t>(k + 1);
            if (!hyphen) {
                return P(" ");
            }
            // The next line is in another region and is not looked at here, so only the character
            // before the hyphen decides: after a letter it becomes an optional hyphen (\-),
            // otherwise a real one.
            bool soft = length == 1 || IsAsciiLetter(static_cast<uint8_t>(LineChars(line)[length - 2]));
            return P(soft ? "\\-" : "-");
        }
        if (hyphen) {
            // TextEscape has dropped the line's final hyphen, and here it is put back in the right
            // form. It is real if the row continues, if no letter stands before it, as in "1990-",
            // or if ExportHyphenJoin declines; otherwise \- lets the two halves close up when the
            // text is reflowed. The length test must stay ahead of the look at length - 2.
            bool hard = LineHas(line, kLineRowContinues) || length < 2 ||
                        !IsAsciiLetter(static_cast<uint8_t>(LineChars(line)[length - 2])) ||
                        !ExportHyphenJoin(line, LineAt(region, static_cast<uint16_t>(k + 1)));
            st = P(hard ? "-" : "\\-");
        } else {
            st = P(" ");
        }
    }
    *index = static_cast<uint16_t>(k);
    return st == kOk ? P(frame == 1 ? "\\par\r\n" : "\\par \\pard\r\n") : st;
}

// Writes one line run by run and updates *si to the style of the last run written. A hyphen at the
// end of the line is not written; callers add it in the form they need.
Status RtfWriter::LineTextWrite(const PageRegion* region, const PageLine* line, uint16_t* si) {
    uint16_t suppressed = job_->options.suppressed;
    Status st = kOk;
    // Covers the case where the underline was closed at the end of a tab row while the style index
    // stayed the same: no StyleChange would follow, so it is opened here.
    if (!underline_ && (LineFirstStyle(line).attributes & ~suppressed & kAttrUnderline) != 0) {
        st = P("\\ul ");
        underline_ = true;
    }
    const char* text = LineChars(line);
    uint16_t length = LineWrittenLength(line);
    LineRun runs[kLineRunsMax];
    uint16_t count = LineRunsGet(line, runs, kLineRunsMax);
    for (uint16_t r = 0; st == kOk && r < count && runs[r].start < length; ++r) {
        // Runs are cut at the written length. With 12 characters to write, a run starting at 8
        // with length 6 gives 4 characters, and one starting at 12 is not reached.
        uint16_t n = std::min<uint16_t>(runs[r].length, static_cast<uint16_t>(length - runs[r].start));
        if (runs[r].style_index != *si) {
            st = StyleChange(RegionStyle(region, *si), runs[r].style);
            *si = runs[r].style_index;
            CurrentSet(runs[r].style);
        }
        if (st == kOk) {
            st = TextEscape(text + runs[r].start, n);
        }
        bool last_run = r + 1 == count || runs[r + 1].start >= length;
        // TextEscape drops a hyphen at the end of whatever piece it gets. Inside the line that
        // hyphen belongs to the text, so it is put back.
        if (st == kOk && n > 0 && text[runs[r].start + n - 1] == '-' && !last_run) {
            st = P("-");
        }
    }
    return st;
}

Status RtfWriter::TextEscape(const char* text, uint16_t n) {
    std::string out;
    out.reserve(n + 16u);
    for (uint16_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        bool last = i + 1 == n;
        if (last && c == '-') {
            break;
        }
        // Of a run of spaces in justified text only the last is kept, so that the line's original
        // padding is not added to the reader's own.
        if (!last && c == ' ' && justified_ && text[i + 1] == ' ') {
            continue;
        }
        // Backslash and braces are RTF syntax and need a backslash before them. Control and high
        // bytes go out as hex in a group of their own: 0xE9 becomes {\'e9}.
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 128 || c < 32) {
            char hex[12];
            std::snprintf(hex, sizeof(hex), "{\\'%02x}", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return ExportPutText(f_, out);
}

Status RtfWriter::FontSize(LineStyle from, LineStyle to) {
    // Style font numbers run the other way from the font table: 1 is \f3, 2 is \f2, 3 is \f1. A
    // number of 4 or more leaves the font as it is.
    static const char* const kFonts[] = {"\\f0 ", "\\f3 ", "\\f2 ", "\\f1 "};
    Status st = kOk;
    if (from.font != to.font && to.font < 4) {
        st = P(kFonts[to.font]);
    }
    // Sizes are compared after ExportPointSizeFloor, so two sizes that come to the same written
    // value produce no output.
    if (st == kOk && ExportPointSizeFloor(from.point_size) != ExportPointSizeFloor(to.point_size)) {
        st = ExportPutFormat(f_, "\\fs%d ", 2 * ExportPointSizeFloor(to.point_size));
    }
    return st;
}

Status RtfWriter::StyleChange(LineStyle from, LineStyle to) {
    uint16_t suppressed = job_->options.suppressed;
    Status st = FontSize(from, to);
    // With this value only font and size changes are written, and no attribute is.
    if (st != kOk || suppressed == 31) {
        return st;
    }
    uint16_t diff = static_cast<uint16_t>((from.attributes ^ to.attributes) & ~suppressed);
    for (uint16_t bit : {kAttrSuper, kAttrSub}) {
        if ((diff & bit) == 0) {
            continue;
        }
        if ((from.attributes & bit) != 0) {
            // Raised or lowered text is ended with \plain, which also resets font, size, bold,
            // italic and underline. These are therefore written again from the default, and the
            // method returns, since the ordinary differences below no longer apply.
            st = P("\\plain ");
            if (st == kOk) {
                st = FontSize(LineStyle{0, 0, kDefaultPoints, 0}, to);
            }
            if (st == kOk && (to.attributes & kAttrBold) != 0) {
                st = P("\\b ");
            }
            if (st == kOk && (to.attributes & kAttrItalic) != 0) {
                st = P("\\i ");
            }
            underline_ = (to.attributes & kAttrUnderline) != 0;
            if (st == kOk && underline_) {
                st = P("\\ul ");
            }
            return st;
        }
        st = P(bit == kAttrSuper ? "\\up " : "\\dn ");
        if (st != kOk) {
            return st;
        }
    }
    if ((diff & kAttrBold) != 0) {
        st = P((from.attributes & kAttrBold) != 0 ? "\\b0 " : "\\b ");
    }
    if (st == kOk && (diff & kAttrItalic) != 0) {
        st = P((from.attributes & kAttrItalic) != 0 ? "\\i0 " : "\\i ");
    }
    if (st == kOk && (diff & kAttrUnderline) != 0) {
        if ((to.attributes & kAttrUnderline) != 0) {
            // LineTextWrite may already have opened the underline ahead of the run, so the flag
            // decides and not the style difference.
            if (!underline_) {
                st = P("\\ul ");
            }
            underline_ = true;
        } else if (underline_) {
            st = P("\\ulnone ");
            underline_ = false;
        }
    }
    return st;
}

// Writes the rows of one tabbed paragraph: first its tab stops, then each line piece with the tabs
// needed to reach its stop. Pieces of a row are joined, and rows are parted by \line, so the stops
// hold for all of them.
Status RtfWriter::TabRowsWrite(const PageRegion* region, uint16_t* index, uint16_t* si,
                               int32_t left) {
    uint16_t i = *index;
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    uint16_t stops = RegionTabCount(region);
    bool leading = false;
    Status st = kOk;
    ParagraphStops scan = ParagraphStopsScan(region, i, last);
    std::vector<bool>& used = scan.used;
    const bool without = scan.without;
    const int32_t smallest = scan.left_all;
    auto round30 = [](int32_t d) { return (d + 15) / 30 * 30; };
    if (stops < 256) {
        // Some lines start at no stop. They get an extra stop at the leftmost text edge, and each
        // output row then begins with a tab to it.
        if (without && Sx(smallest - left) > 30) {
            st = ExportPutFormat(f_, "\\tx%d ", PixelsToTwips(round30(Sx(smallest - left))));
            leading = true;
        }
        for (uint16_t t = 0; st == kOk && t < stops; ++t) {
            const TabStop* stop = RegionTab(region, t);
            int32_t d = Sx(stop->position - left);
            // A stop that is unused or within 30 of the left edge is not written. Clearing its
            // flag keeps the loop below from writing a tab for it, which would push the text one
            // stop too far.
            if (!used[t] || d <= 30) {
                used[t] = false;
                continue;
            }
            // In RTF the leader and the alignment word apply to the \tx that follows, so they have
            // to come first.
            if (stop->leader == '.') {
                st = P("\\tldot");
            }
            static const char* const kKinds[] = {"", "\\tqr", "\\tqc", "\\tqdec"};
            if (st == kOk && stop->kind >= 1 && stop->kind <= 3) {
                st = P(kKinds[stop->kind]);
            }
            if (st == kOk) {
                st = ExportPutFormat(f_, "\\tx%d ", PixelsToTwips(round30(d)));
            }
        }
    }
    if (st == kOk && leading) {
        st = Tab();
    }
    // Where the previous piece of the row ends; the low start value means no text yet, so no stop
    // has been passed.
    int32_t text_end = -32768;
    uint16_t next_stop = 0;
    uint16_t k = i;
    for (; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t t = 0;
        if (LineStop(region, line, &t)) {
            for (uint16_t u = next_stop; st == kOk && u < t; ++u) {
                // Skipped stops need a tab of their own only if the text has not run past them.
                // With stops at 100, 300 and 500, a piece at the first that ends at 350 and a next
                // piece at the third need one tab, as the tab already goes beyond 300.
                if (used[u] && RegionTab(region, u)->position > text_end) {
                    st = Tab();
                }
            }
            if (st == kOk && Sx(RegionTab(region, t)->position - left) > 30) {
                st = Tab();
            }
            next_stop = static_cast<uint16_t>(t + 1);
        } else if (!leading && Sx(LineEdge(line, kLeft) - left) > 32) {
            st = TextSpacesPut(f_, Sx(LineEdge(line, kLeft) - left) /
                                       PointsDivisor(LineFirstStyle(line).point_size) / 3);
        }
        if (st == kOk) {
            st = LineTextWrite(region, line, si);
        }
        if (st == kOk && LineEndsWith(line, '-')) {
            st = P("-");
        }
        if (st != kOk) {
            break;
        }
        if (LineHas(line, kLineParagraphEnd) || k == n) {
            st = P("\\par \\pard\r\n");
            ++k;
            break;
        }
        if (LineHas(line, kLineRowContinues)) {
            text_end = LineEdge(line, kLeft) + LineTextWidthGet(line, sx_);
        } else {
            // The underline is closed before the line break so that the leading tab is not
            // underlined; LineTextWrite opens it again if the next line needs it.
            if (underline_) {
                st = P("\\ulnone ");
                underline_ = false;
            }
            if (st == kOk) {
                st = P("\\line ");
            }
            if (st == kOk && leading) {
                st = Tab();
            }
            next_stop = 0;
            text_end = -32768;
        }
    }
    *index = k;
    return st;
}

// Each grid row is written in two passes over the same cells: first the right edges (\cellx), then
// the contents (\cell). Both fill uncovered columns in the same way, because RTF needs as many
// \cell as \cellx in a row.
Status RtfWriter::TableWrite(const PageRegion* region, uint16_t* si) {
    ScratchHeap heap;
    Status st = heap.Create(4096, 4096);
    TableGrid grid;
    if (st == kOk) {
        st = ExportTableGridBuild(region, &grid, heap.id());
    }
    if (st != kOk) {
        return st;
    }
    // Cell edges are measured from the first column's left and must grow to the right, so a first
    // column lying beyond the second is moved to the region's edge.
    if (grid.columns >= 2 && grid.lefts[0] > grid.lefts[1]) {
        grid.lefts[0] = RegionEdge(region, kLeft);
    }
    grid.lefts[grid.columns] = RegionEdge(region, kRight);
    // The right edge of column c is the left of the next one, and the entry past the last column
    // holds the region's right edge. Lefts of 100 and 400 with a right edge of 700 give 300 and
    // 600 before scaling.
    auto edge = [&](uint32_t c) {
        return PixelsToTwips(Sx(grid.lefts[std::min<uint32_t>(c + 1, grid.columns)] - grid.lefts[0]));
    };
    for (TableCell* row = grid.rows; st == kOk && row != nullptr; row = row->below) {
        st = P("\\trowd ");
        uint32_t col = 0;
        for (TableCell* cell = row->next; st == kOk && cell != nullptr; cell = cell->next) {
            for (; st == kOk && col < cell->first_column; ++col) {
                st = ExportPutFormat(f_, "\\cellx%d ", edge(col));
            }
            if (st == kOk) {
                // A cell over several columns gets one edge, that of its last column, and col then
                // skips the columns it covers. A cell over columns 1 and 2 of three thus leaves
                // the row with two cells.
                st = ExportPutFormat(f_, "\\cellx%d ", edge(cell->last_column));
            }
            col = std::max<uint32_t>(col, cell->last_column + 1u);
        }
        for (; st == kOk && col < grid.columns; ++col) {
            st = ExportPutFormat(f_, "\\cellx%d ", edge(col));
        }
        if (st == kOk) {
            st = P("\\intbl ");
        }
        col = 0;
        for (TableCell* cell = row->next; st == kOk && cell != nullptr; cell = cell->next) {
            for (; st == kOk && col < cell->first_column; ++col) {
                st = P("\\cell ");
            }
            uint16_t place = cell->place;
            for (TableCell* c = cell; st == kOk && c != nullptr; c = c->below) {
                if (c != cell) {
                    // Further lines of a cell keep their vertical distance: going from place 2 to
                    // place 5 writes three breaks. At least one is written, so that two lines do
                    // not run together.
                    int lines = std::max(1, c->place - place);
                    for (int b = 0; st == kOk && b < lines; ++b) {
                        st = P("\\line ");
                    }
                    place = c->place;
                }
                const PageLine* line = LineAt(region, c->line);
                if (st == kOk) {
                    st = LineTextWrite(region, line, si);
                }
                if (st == kOk && LineEndsWith(line, '-')) {
                    st = P("-");
                }
            }
            if (st == kOk) {
                st = P("\\cell ");
            }
            col = std::max<uint32_t>(col, cell->last_column + 1u);
        }
        for (; st == kOk && col < grid.columns; ++col) {
            st = P("\\cell ");
        }
        if (st == kOk) {
            st = P("\\pard \\intbl\\row \\pard");
        }
    }
    return st;
}

// Writes the picture as a one-bit bitmap in hex. The loaded image belongs to this method and is
// destroyed on success and failure alike. One beyond the size limit is passed over without an
// error.
Status RtfWriter::PictureEmbed(const PageRegion* region) {
    ImageRecord* image = nullptr;
    Status st = ExportPictureLoad(region, &image);
    if (st != kOk) {
        return st;
    }
    // A resolution of zero would make the goal size divide by zero, so 300 is assumed.
    uint32_t xdpi = image->x_dpi == 0 ? 300 : image->x_dpi;
    uint32_t ydpi = image->y_dpi == 0 ? 300 : image->y_dpi;
    if (image->width <= kEmbedLimitInches * xdpi && image->height <= kEmbedLimitInches * ydpi) {
        uint32_t bytes = image->bytes_per_row;
        // Rows are padded to a multiple of four bytes: 13 becomes 16, written as 128 pixels. The
        // goal size comes from the unpadded width, so 600 pixels at 300 dpi give 2880 twips.
        uint32_t row_bytes = (bytes + 3) / 4 * 4;
        st = P("{\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1");
        if (st == kOk) {
            st = ExportPutFormat(f_, "\\picw%u\\pich%u\\wbmwidthbytes%u\\picwgoal%u\\pichgoal%u\r\n", row_bytes * 8,
                   image->height, row_bytes, 1440u * image->width / xdpi,
                   1440u * image->height / ydpi);
        }
        ImageRect all{0, 0, static_cast<int16_t>(image->width),
                      static_cast<int16_t>(image->height)};
        if (st == kOk) {
            st = ImageRectLock(image, &all);
        }
        static const char kHex[] = "0123456789ABCDEF";
        std::string line;
        for (uint16_t row = 0; st == kOk && row < image->height; ++row) {
            uint8_t* data = nullptr;
            uint16_t first = 0;
            uint16_t end = 0;
            st = ImageRowGet(image, 0, row, &data, &first, &end);
            line.clear();
            for (uint32_t b = 0; st == kOk && b < row_bytes; ++b) {
                // The bits are inverted for the bitmap, so a byte of 0xF0 is written as 0F. The
                // padding is 0xFF, the same as an inverted zero byte.
                uint8_t v = b < bytes ? static_cast<uint8_t>(~data[b]) : 0xFF;
                line += kHex[v >> 4];
                line += kHex[v & 15];
            }
            line += "\r\n";
            if (st == kOk) {
                st = ExportPutText(f_, line);
            }
        }
        ImageRectUnlock(image, &all);
        if (st == kOk) {
            st = P("} \\par ");
        }
    }
    ImageDestroy(image);
    return st;
}

Status RtfWriter::PictureWrite(const PageRegion* region, int32_t left, int32_t right) {
    // Pictures turned off or of an unsuitable size are left out without an error, and the rest of
    // the page goes on.
    if (job_->picture_mode == 0 || !ExportPictureSizeOk(region)) {
        return kOk;
    }
    // Centred only if both sides are clear by a sixteenth of the given width, at most 150: for a
    // width of 800 that is 50.
    int32_t m = std::min((right - left) / 16, 150);
    Status st = kOk;
    if (RegionEdge(region, kLeft) - left >= m && right - RegionEdge(region, kRight) >= m) {
        st = P("\\qc ");
    }
    if (st != kOk) {
        return st;
    }
    if (job_->picture_mode == kPictureModeEmbedded) {
        return PictureEmbed(region);
    }
    char path[kExportPathBytes];
    st = ExportPictureFileWrite(job_, region, path);
    if (st == kOk) {
        st = P("[");
    }
    if (st == kOk) {
        // The path goes through TextEscape because its backslashes would otherwise be read as
        // control words.
        st = TextEscape(path, static_cast<uint16_t>(StringLength(path)) );
    }
    return st == kOk ? P("]\\par\\par") : st;
}

}  // namespace

Status ExportRtf(ClientRecord* client, const char* path, uint16_t, uint16_t) {
    // The lambda lets ExportDocumentRun build the writer once it has the job and the open file.
    // Its flags thus start fresh with each writer made.
    return ExportDocumentRun(client, path, [&](ExportJob* job, FileSlot file) {
        return RtfWriter(job, file);
    });
}

}  // namespace qel
