// Plain text, text with line breaks, tab-delimited text and text in column
// reading order: page distances become counts of spaces in a fixed-pitch grid.
#include <algorithm>
#include <string>
#include <vector>

#include "export/export_geometry.h"
#include "export/export_order.h"
#include "export/export_writer.h"
#include "export/table_grid.h"

namespace qel {
namespace {

constexpr uint8_t kFormFeed = 12;
constexpr int32_t kGridUnit = 32;
constexpr int32_t kHangUnit = 20;
constexpr int32_t kFirstIndentLeast = 5;
constexpr int32_t kFirstIndentRaised = 4;

int32_t CharsFromDistance(int32_t distance, uint8_t points) {
    int32_t p = PointsDivisor(points);
    int32_t a = 1;
    int32_t b = 3;
    if (p >= 6 && p <= 7) {
        a = 2, b = 3;
    } else if (p >= 8 && p <= 9) {
        a = 5, b = 8;
    } else if (p >= 10 && p <= 11) {
        a = 4, b = 7;
    } else if (p >= 12 && p <= 13) {
        a = 1, b = 2;
    } else if (p >= 14 && p <= 15) {
        a = 4, b = 9;
    }
    return distance * a / p / b;
}

}  // namespace

// Pads a text to a width by widening its gaps (a run of spaces is one gap);
// the last gaps take the remainder.
std::string TextJustify(const std::string& text, int32_t width) {
    std::vector<std::string> words;
    std::string word;
    bool leading = true;
    std::string lead;
    for (char c : text) {
        if (c == ' ') {
            if (leading) {
                lead += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            leading = false;
            word += c;
        }
    }
    bool trailing_space = !text.empty() && text.back() == ' ';
    if (!word.empty()) {
        words.push_back(word);
    }
    int32_t gaps = static_cast<int32_t>(words.size()) - 1;
    if (static_cast<int32_t>(text.size()) >= width || gaps < 1) {
        return text;
    }
    int32_t length = static_cast<int32_t>(lead.size()) + gaps + (trailing_space ? 1 : 0);
    for (const std::string& w : words) {
        length += static_cast<int32_t>(w.size());
    }
    int32_t extra = width - length;
    if (extra < 0) {
        extra = 0;
    }
    std::string out = lead;
    for (int32_t g = 0; g < static_cast<int32_t>(words.size()); ++g) {
        out += words[g];
        if (g < gaps) {
            int32_t remaining = gaps - g;  // counted down from the number of gaps
            int32_t n = extra / gaps + 1 + (remaining <= extra % gaps ? 1 : 0);
            out.append(static_cast<size_t>(n), ' ');
        }
    }
    if (trailing_space) {
        out += ' ';
    }
    return out;
}

namespace {

struct ParagraphStats {
    uint16_t last;
    int32_t smallest_left;
    int32_t largest_right;
    uint8_t average_points;
};

ParagraphStats ParagraphStatsGet(const PageRegion* region, uint16_t i) {
    ParagraphStats s{ParagraphLast(region, i), 0, 0, kDefaultPoints};
    s.smallest_left = LineEdge(LineAt(region, i), kLeft);
    s.largest_right = LineEdge(LineAt(region, i), kRight);
    uint64_t sum = 0;
    uint64_t total = 0;
    LineRun runs[kLineRunsMax];
    for (uint16_t k = i; k <= s.last; ++k) {
        const PageLine* line = LineAt(region, k);
        s.smallest_left = std::min(s.smallest_left, LineEdge(line, kLeft));
        s.largest_right = std::max(s.largest_right, LineEdge(line, kRight));
        uint16_t n = LineRunsGet(line, runs, kLineRunsMax);
        for (uint16_t r = 0; r < n; ++r) {
            sum += static_cast<uint64_t>(runs[r].style.point_size) * runs[r].length;
            total += runs[r].length;
        }
    }
    if (total != 0) {
        uint64_t avg = (sum + total / 2) / total;
        s.average_points = static_cast<uint8_t>(avg > 255 ? 255 : avg);
    }
    return s;
}

class TextWriter {
  public:
    TextWriter(ExportJob* job, FileSlot file, uint16_t mode, uint16_t tab)
        : job_(job), file_(file), mode_(mode), tab_(tab) {}

    Status PageWrite(PageRecord* page);
    Status ColumnPageWrite(PageRecord* page);

  private:
    Status Put(const std::string& s) { return ExportPutText(file_, s); }
    Status Spaces(int32_t n) { return TextSpacesPut(file_, n); }
    Status Crlf() { return ExportPutWord(file_, kCRLF); }
    int32_t S(int32_t d) const { return Scaled(d, scale_); }

    Status RegionWrite(const PageRegion* region, int32_t left_ref);
    Status PictureMarker(const PageRegion* region);
    Status ParagraphWrite(const PageRegion* region, uint16_t* index, uint16_t mode,
                          int32_t left_ref);
    Status CentredWrite(const PageRegion* region, uint16_t* index, int32_t left_ref, bool right);
    Status JustifiedWrite(const PageRegion* region, uint16_t* index, int32_t left_ref);
    Status RowTabbed(const PageRegion* region, uint16_t* index);
    Status RowSpaced(const PageRegion* region, uint16_t* index, int32_t left_ref);
    int32_t Indent(const ParagraphStats& s, int32_t left_ref) const {
        if (s.smallest_left < left_ref) {
            return 0;
        }
        return (S(s.smallest_left - left_ref) + 16) / kGridUnit;
    }
    // The hyphen rule: in plain text a line-end hyphen inside a paragraph goes.
    std::string LineOut(const PageRegion* region, uint16_t k, uint16_t last, uint16_t mode) const {
        std::string t = ExportWorkText(job_, LineAt(region, k));
        if (mode == 0 && !t.empty() && t.back() == '-' && k != last &&
            !LineHas(LineAt(region, k), kLineParagraphEnd)) {
            t.pop_back();
        }
        return t;
    }
    Status Join(const PageRegion* region, uint16_t k, uint16_t mode) {
        if (mode == 1) {
            return Crlf();
        }
        return LineEndsWith(LineAt(region, k), '-') ? kOk : ExportPutByte(file_, ' ');
    }

    ExportJob* job_;
    FileSlot file_;
    uint16_t mode_;
    uint16_t tab_;
    int32_t scale_ = 256;
    std::vector<uint16_t> columns_;
};

Status TextWriter::PictureMarker(const PageRegion* region) {
    if (job_->picture_mode < 2 || !ExportPictureSizeOk(region)) {
        return kOk;
    }
    char path[kExportPathBytes];
    Status st = ExportPictureFileWrite(job_, region, path);
    if (st == kOk) {
        st = ExportPutByte(file_, '[');
    }
    if (st == kOk) {
        st = ExportPutString(file_, path);
    }
    if (st == kOk) {
        st = ExportPutByte(file_, ']');
    }
    return st == kOk ? Crlf() : st;
}

Status TextWriter::RegionWrite(const PageRegion* region, int32_t left_ref) {
    TableColumnsNumber(region, columns_);
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        const PageLine* first = LineAt(region, i);
        uint16_t before = i;
        if (LineHas(first, kLineTableRow)) {
            st = tab_ != 0 ? RowTabbed(region, &i) : RowSpaced(region, &i, left_ref);
        } else if (mode_ == 0 || RegionEdge(region, kLeft) <= left_ref) {
            st = ParagraphWrite(region, &i, mode_, left_ref);
        } else if (LineHas(first, kLineCentred)) {
            st = CentredWrite(region, &i, left_ref, false);
        } else if (LineHas(first, kLineRight)) {
            st = CentredWrite(region, &i, left_ref, true);
        } else if (LineHas(first, kLineJustified)) {
            st = JustifiedWrite(region, &i, left_ref);
        } else {
            st = ParagraphWrite(region, &i, 1, left_ref);
        }
        if (i <= before) {
            i = static_cast<uint16_t>(before + 1);
        }
        if (st == kOk && i <= n) {
            const PageLine* last = LineAt(region, static_cast<uint16_t>(i - 1));
            const PageLine* next = LineAt(region, i);
            int32_t half = (LineEdge(last, kBottom) - LineEdge(last, kTop)) / 2;
            if (half < LineEdge(next, kTop) - LineEdge(last, kBottom)) {
                st = Crlf();
            }
        }
    }
    return st;
}

Status TextWriter::ParagraphWrite(const PageRegion* region, uint16_t* index, uint16_t mode,
                                  int32_t left_ref) {
    uint16_t i = *index;
    ParagraphStats s = ParagraphStatsGet(region, i);
    uint16_t last = s.last;
    *index = static_cast<uint16_t>(last + 1);
    int32_t indent = Indent(s, left_ref);
    const PageLine* first = LineAt(region, i);
    int32_t cont = 0;
    uint16_t k = i;
    Status st = kOk;
    if (LineHas(first, kLineListItem)) {
        std::string t = ExportWorkText(job_, first);
        if (!LineHas(first, kLineRowContinues) && mode == 0 && i != last && !t.empty() &&
            t.back() == '-') {
            t.pop_back();
        }
        st = Spaces(indent);
        if (st == kOk) {
            st = Put(t);
        }
        if (st != kOk || i == last) {
            return st == kOk ? Crlf() : st;
        }
        const PageLine* next = LineAt(region, static_cast<uint16_t>(i + 1));
        int32_t first_length = static_cast<int32_t>(t.size());
        if (LineHas(first, kLineRowContinues)) {
            int32_t hang = std::max(S(LineEdge(next, kLeft) - LineEdge(first, kLeft)) / kGridUnit,
                                    first_length + 1);
            st = Spaces(hang - first_length);
            if (st == kOk) {
                st = Put(LineOut(region, static_cast<uint16_t>(i + 1), last, mode));
            }
            if (st != kOk || i + 1 == last) {
                return st == kOk ? Crlf() : st;
            }
            st = Join(region, static_cast<uint16_t>(i + 1), mode);
            cont = mode == 1 ? hang : 0;
            k = static_cast<uint16_t>(i + 2);
        } else {
            st = Join(region, i, mode);
            cont = std::max(1, S(LineEdge(next, kLeft) - LineEdge(first, kLeft)) / kHangUnit);
            k = static_cast<uint16_t>(i + 1);
        }
    } else if (LineHas(first, kLineFirstIndent)) {
        int32_t offset = S(LineEdge(first, kLeft) - s.smallest_left) * 4 /
                         PointsDivisor(LineFirstStyle(first).point_size) / 7;
        if (offset < kFirstIndentLeast) {
            offset = kFirstIndentRaised;
        }
        st = Spaces(indent + offset);
        if (st == kOk) {
            st = Put(LineOut(region, i, last, mode));
        }
        if (st != kOk || i == last) {
            return st == kOk ? Crlf() : st;
        }
        st = Join(region, i, mode);
        k = static_cast<uint16_t>(i + 1);
    }
    bool row_continued = false;
    for (; st == kOk && k <= last; ++k) {
        if (mode == 1 && !row_continued) {
            st = Spaces(indent + cont);
        }
        if (st == kOk) {
            st = Put(LineOut(region, k, last, mode));
        }
        if (st != kOk) {
            break;
        }
        const PageLine* line = LineAt(region, k);
        if (k == last) {
            return Crlf();
        }
        if (LineHas(line, kLineRowContinues)) {
            row_continued = true;
            if (!LineHas(line, kLineNoGap)) {
                st = ExportPutByte(file_, ' ');
            }
        } else {
            row_continued = false;
            st = Join(region, k, mode);
        }
    }
    return st;
}

Status TextWriter::CentredWrite(const PageRegion* region, uint16_t* index, int32_t left_ref,
                                bool right) {
    uint16_t i = *index;
    ParagraphStats s = ParagraphStatsGet(region, i);
    *index = static_cast<uint16_t>(s.last + 1);
    int32_t indent = Indent(s, left_ref);
    int32_t width =
        S(s.largest_right - s.smallest_left) * 4 / PointsDivisor(s.average_points) / 7;
    Status st = kOk;
    for (uint16_t k = i; st == kOk && k <= s.last; ++k) {
        const PageLine* line = LineAt(region, k);
        std::string t = ExportWorkText(job_, line);
        int32_t slack = width - static_cast<int32_t>(t.size());
        int32_t pad = 0;
        if (slack >= 1) {
            int32_t offset = S(LineEdge(line, kLeft) - s.smallest_left) / kGridUnit;
            if (!right && 2 * offset < slack) {
                t = TextJustify(t, width - 2 * offset);
                pad = offset;
            } else if (right && slack > offset) {
                t = TextJustify(t, width - offset);
                pad = offset;
            } else {
                pad = right ? slack : slack / 2;
            }
        }
        st = Spaces(pad + indent);
        if (st == kOk) {
            st = Put(t);
        }
        if (st == kOk) {
            st = Crlf();
        }
    }
    return st;
}

Status TextWriter::JustifiedWrite(const PageRegion* region, uint16_t* index, int32_t left_ref) {
    uint16_t i = *index;
    ParagraphStats s = ParagraphStatsGet(region, i);
    uint16_t last = s.last;
    *index = static_cast<uint16_t>(last + 1);
    int32_t indent = Indent(s, left_ref);
    int32_t width = CharsFromDistance(S(s.largest_right - s.smallest_left), s.average_points);
    const PageLine* first = LineAt(region, i);
    int32_t cont = 0;
    uint16_t k = i;
    Status st = kOk;
    if (LineHas(first, kLineListItem)) {
        std::string t = ExportWorkText(job_, first);
        st = Spaces(indent + S(LineEdge(first, kLeft) - s.smallest_left) / kGridUnit);
        if (st == kOk) {
            st = Put(t);
        }
        if (st != kOk || i == last) {
            return st == kOk ? Crlf() : st;
        }
        const PageLine* next = LineAt(region, static_cast<uint16_t>(i + 1));
        int32_t first_length = static_cast<int32_t>(t.size());
        if (LineHas(first, kLineRowContinues)) {
            int32_t hang = std::max(S(LineEdge(next, kLeft) - LineEdge(first, kLeft)) / kGridUnit,
                                    first_length + 1);
            st = Spaces(hang - first_length);
            if (st == kOk) {
                st = Put(ExportWorkText(job_, next));
            }
            if (st == kOk) {
                st = Crlf();
            }
            if (st != kOk || i + 1 == last) {
                return st;
            }
            cont = hang;
            k = static_cast<uint16_t>(i + 2);
        } else {
            cont = S(LineEdge(next, kLeft) - LineEdge(first, kLeft)) / kHangUnit;
            st = Crlf();
            k = static_cast<uint16_t>(i + 1);
        }
    } else if (LineHas(first, kLineFirstIndent)) {
        int32_t f = S(LineEdge(first, kLeft) - s.smallest_left) / kHangUnit;
        st = Spaces(indent + f);
        if (st == kOk) {
            st = Put(TextJustify(ExportWorkText(job_, first), width - f));
        }
        if (st == kOk) {
            st = Crlf();
        }
        if (st != kOk || i == last) {
            return st;
        }
        k = static_cast<uint16_t>(i + 1);
    }
    for (; st == kOk && k <= last; ++k) {
        st = Spaces(indent + cont);
        std::string t = ExportWorkText(job_, LineAt(region, k));
        while (k < last && LineHas(LineAt(region, k), kLineRowContinues)) {
            ++k;
            t += ExportWorkText(job_, LineAt(region, k));
        }
        if (k != last) {
            t = TextJustify(t, width - cont);
        }
        if (st == kOk) {
            st = Put(t);
        }
        if (st == kOk) {
            st = Crlf();
        }
    }
    return st;
}

Status TextWriter::RowTabbed(const PageRegion* region, uint16_t* index) {
    uint16_t last = ParagraphLast(region, *index);
    int32_t tabs = 0;
    Status st = kOk;
    for (uint16_t k = *index; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t slot = LineSlot(region, line);
        if (slot != 0) {
            int32_t column = columns_[slot];
            for (; st == kOk && tabs < column; ++tabs) {
                st = ExportPutByte(file_, '\t');
            }
        } else {
            st = Spaces(S(LineEdge(line, kLeft) - RegionEdge(region, kLeft)) /
                        PointsDivisor(LineFirstStyle(line).point_size) / 3);
        }
        if (st == kOk) {
            st = Put(ExportWorkText(job_, line));
        }
        if (st == kOk && !LineHas(line, kLineRowContinues)) {
            st = Crlf();
            tabs = 0;
        }
    }
    *index = static_cast<uint16_t>(last + 1);
    return st;
}

Status TextWriter::RowSpaced(const PageRegion* region, uint16_t* index, int32_t left_ref) {
    uint16_t i = *index;
    ParagraphStats s = ParagraphStatsGet(region, i);
    uint16_t last = s.last;
    *index = static_cast<uint16_t>(last + 1);
    size_t slots = RegionTabCount(region) + 2u;
    std::vector<int32_t> lefts(slots, 0);
    std::vector<bool> used(slots, false);
    auto slot_of = [&](const PageLine* line) -> size_t {
        uint16_t stop = 0;
        return LineStop(region, line, &stop) ? stop + 2u : 1u;
    };
    int32_t least = left_ref;
    for (uint16_t k = i; k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        size_t slot = slot_of(line);
        int32_t left = LineEdge(line, kLeft);
        lefts[slot] = used[slot] ? std::min(lefts[slot], left) : left;
        used[slot] = true;
        least = std::min(least, left);
    }
    lefts[0] = least;
    used[0] = true;
    std::vector<int32_t> stops(slots, 0);
    size_t previous = 0;
    for (size_t slot = 1; slot < slots; ++slot) {
        if (used[slot]) {
            stops[slot] = CharsFromDistance(S(lefts[slot] - lefts[previous]), s.average_points);
            previous = slot;
        }
    }
    int32_t pending = 0;
    size_t position = 0;
    bool row_first = true;
    Status st = kOk;
    for (uint16_t k = i; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        size_t slot = slot_of(line);
        for (size_t p = position + 1; p <= slot; ++p) {
            pending += stops[p];
        }
        position = std::max(position, slot);
        if (!row_first && pending < 1) {
            // A cell that runs up to the next one still stands apart from it.
            st = Spaces(1);
            pending -= 1;
        } else if (pending >= 0) {
            st = Spaces(pending);
            pending = 0;
        }
        std::string t = ExportWorkText(job_, line);
        if (st == kOk) {
            st = Put(t);
        }
        pending -= static_cast<int32_t>(t.size());
        row_first = false;
        if (st == kOk && !LineHas(line, kLineRowContinues)) {
            st = Crlf();
            pending = 0;
            position = 0;
            row_first = true;
        }
    }
    return st;
}

Status TextWriter::PageWrite(PageRecord* page) {
    PageLockGuard lock(page);
    Status st = lock.Lock();
    if (st != kOk) {
        return st;
    }
    bool page_ref = PageLocateStateGet(page) == kLocateMethod2;
    uint16_t count = PageRegionCount(page, kAllRegionList);
    scale_ = PageScaleX(page);
    for (uint16_t n = 1; st == kOk && n <= count; ++n) {
        const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
        if (region == nullptr) {
            continue;
        }
        int32_t left_ref = page_ref ? page->bounds[kLeft] : RegionEdge(region, kLeft);
        st = RegionIsPicture(region) ? PictureMarker(region) : RegionWrite(region, left_ref);
        if (st == kOk) {
            st = Crlf();
        }
        if (st == kOk) {
            st = ExportProgress(job_);
        }
    }
    return st == kOk ? Crlf() : st;
}

Status TextWriter::ColumnPageWrite(PageRecord* page) {
    PageLockGuard lock(page);
    Status st = lock.Lock();
    if (st != kOk) {
        return st;
    }
    scale_ = PageScaleX(page);
    int32_t bounds_left = page->bounds[kLeft];
    uint16_t count = PageRegionCount(page, kAllRegionList);
    auto list_order = [&](bool page_ref) {
        Status s = kOk;
        for (uint16_t n = 1; s == kOk && n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region == nullptr) {
                continue;
            }
            int32_t left_ref = page_ref ? 0 : RegionEdge(region, kLeft) - bounds_left;
            s = RegionIsPicture(region) ? PictureMarker(region) : RegionWrite(region, left_ref);
            if (s == kOk) {
                s = Crlf();
            }
            if (s == kOk) {
                s = ExportProgress(job_);
            }
        }
        return s;
    };
    if (PageLocateStateGet(page) == kLocateMethod2) {
        st = list_order(true);
        return st == kOk ? Crlf() : st;
    }
    ScratchHeap heap;
    st = heap.Create(4096, 1024);
    if (st != kOk) {
        return st;
    }
    ColumnBox* bands = nullptr;
    st = ColumnOrderBuild(heap.id(), page, &bands);  // a failure ends the export, never a blank page
    if (st == kOk) {
        if (ColumnOrderIsIrregular(page, bands)) {
            st = list_order(false);
        } else {
            st = ColumnOrderWalk(bands, [&](const ColumnBox*, const ColumnBlock* block,
                                            const RegionBox* box) -> Status {
                const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
                if (region == nullptr || RegionIsPicture(region)) {
                    return kOk;
                }
                Status s = RegionWrite(region, block->left - bounds_left);
                return s == kOk ? Crlf() : s;
            });
        }
    }
    return st == kOk ? Crlf() : st;
}

template <typename PageFn>
Status TextDocumentWrite(ClientRecord* client, FileSlot file, uint16_t page_breaks,
                         PageFn&& page_write) {
    uint16_t pages = ClientPageCount(client);
    Status st = kOk;
    for (uint16_t n = 1; st == kOk && n <= pages; ++n) {
        PageRecord* page = ClientPageGet(client, n);
        st = PageHasText(page) ? page_write(page) : ExportPutWord(file, kCRLF);
        if (st == kOk && page_breaks != 0 && n < pages) {
            st = ExportPutByte(file, kFormFeed);
        }
    }
    return st;
}

}  // namespace

Status ExportText(ClientRecord* client, const char* path, uint16_t mode, uint16_t,
                  uint16_t tab, uint16_t page_breaks) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot file) {
        TextWriter w(job, file, mode, tab);
        return TextDocumentWrite(client, file, page_breaks,
                                 [&](PageRecord* page) { return w.PageWrite(page); });
    });
}

Status ExportColumnText(ClientRecord* client, const char* path, uint16_t,
                        uint16_t page_breaks) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot file) {
        TextWriter w(job, file, 1, 0);
        return TextDocumentWrite(client, file, page_breaks,
                                 [&](PageRecord* page) { return w.ColumnPageWrite(page); });
    });
}

}  // namespace qel
