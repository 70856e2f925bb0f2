// Comma-delimited text: every output line is a record of quoted fields; table
// rows become records with one field per table column.
#include <algorithm>
#include <string>
#include <vector>

#include "export/export_writer.h"
#include "export/table_grid.h"

namespace qel {
namespace {

constexpr char kQuote = '"';

// A double quote inside a field is doubled, so that readers keep the field whole.
std::string FieldText(const std::string& text) {
    // Every character is copied and a quote is added a second time, so a"b becomes a""b. The outer
    // quotes are left to the callers, which also add padding inside them.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == kQuote) {
            out += kQuote;
        }
    }
    return out;
}

// Writes the pages of one export through the shared export buffer. The row methods depend on state
// set further up: PageWrite sets scale_ for the page and RegionWrite fills columns_ for the
// region, so neither ParagraphWrite nor TableRowWrite can run on its own.
class CommaWriter {
  public:
    CommaWriter(ExportJob* job, FileSlot file) : job_(job), file_(file) {}
    Status PageWrite(PageRecord* page);

  private:
    Status RegionWrite(const PageRegion* region, int32_t left_ref);
    Status ParagraphWrite(const PageRegion* region, uint16_t* index, int32_t left_ref);
    Status TableRowWrite(const PageRegion* region, uint16_t* index);
    // Turns a horizontal distance into a number of spaces, using the page scale and the point size
    // of the line's first style. A negative distance can give a negative count, so callers clamp
    // or test the result before casting it to size_t, where it would become a huge length.
    int32_t SpacesFor(int32_t distance, const PageLine* line) const {
        return Scaled(distance, scale_) / PointsDivisor(LineFirstStyle(line).point_size) / 3;
    }
    std::string Text(const PageLine* line) const { return FieldText(ExportWorkText(job_, line)); }
    Status Record(const std::string& record) {
        Status st = ExportPutText(file_, record);
        return st == kOk ? ExportPutWord(file_, kCRLF) : st;
    }

    ExportJob* job_;
    FileSlot file_;
    int32_t scale_ = 256;
    // Column number for each table slot of the current region, indexed by LineSlot.
    std::vector<uint16_t> columns_;
};

Status CommaWriter::PageWrite(PageRecord* page) {
    PageLockGuard lock(page);
    Status st = lock.Lock();
    if (st != kOk) {
        return st;
    }
    // Decides where first-line indents are measured from: the left bound of the page in this
    // locate state, otherwise the left edge of each region.
    bool page_ref = PageLocateStateGet(page) == kLocateMethod2;
    scale_ = PageScaleX(page);
    uint16_t count = PageRegionCount(page, kAllRegionList);
    for (uint16_t n = 1; st == kOk && n <= count; ++n) {
        const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
        if (region == nullptr) {
            continue;
        }
        // A picture writes no text, but it still gets its blank line and its progress step below.
        if (!RegionIsPicture(region)) {
            st = RegionWrite(region, page_ref ? page->bounds[kLeft] : RegionEdge(region, kLeft));
        }
        if (st == kOk) {
            st = ExportPutWord(file_, kCRLF);
        }
        if (st == kOk) {
            st = ExportProgress(job_);
        }
    }
    return st == kOk ? ExportPutWord(file_, kCRLF) : st;
}

Status CommaWriter::RegionWrite(const PageRegion* region, int32_t left_ref) {
    // Must come before the loop, because TableRowWrite looks up columns_ for this region.
    TableColumnsNumber(region, columns_);
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    Status st = kOk;
    while (st == kOk && i <= n) {
        uint16_t before = i;
        st = LineHas(LineAt(region, i), kLineTableRow) ? TableRowWrite(region, &i)
                                                       : ParagraphWrite(region, &i, left_ref);
        // Guarantees that the loop moves on by at least one line even if a callee leaves the index
        // where it was.
        if (i <= before) {
            i = static_cast<uint16_t>(before + 1);
        }
        if (st == kOk && i <= n) {
            const PageLine* last = LineAt(region, static_cast<uint16_t>(i - 1));
            const PageLine* next = LineAt(region, i);
            // A gap of more than half the height of the last line becomes a blank line. With a
            // last line from 100 to 120, a next line starting at 131 gets one (11 > 10) and one
            // starting at 130 does not.
            if (LineEdge(next, kTop) - LineEdge(last, kBottom) >
                (LineEdge(last, kBottom) - LineEdge(last, kTop)) / 2) {
                st = ExportPutWord(file_, kCRLF);
            }
        }
    }
    return st;
}

// Writes one paragraph and moves the index past it before any output, so early returns leave it
// advanced too. A list item or an indented first line gets a record of its own; the loop at the
// end writes what remains.
Status CommaWriter::ParagraphWrite(const PageRegion* region, uint16_t* index, int32_t left_ref) {
    uint16_t i = *index;
    uint16_t last = ParagraphLast(region, i);
    uint16_t n = LinesOf(region);
    *index = static_cast<uint16_t>(last + 1);
    const PageLine* first = LineAt(region, i);
    int32_t cont = 0;
    uint16_t k = i;
    Status st = kOk;
    if (LineHas(first, kLineListItem)) {
        std::string record(1, kQuote);
        std::string text = Text(first);
        record += text;
        uint16_t taken = i;
        if (LineHas(first, kLineRowContinues) && i < n) {
            const PageLine* next = LineAt(region, static_cast<uint16_t>(i + 1));
            // At least one space always separates the list marker from its text.
            int32_t hang =
                std::max(1, SpacesFor(LineEdge(next, kLeft) - LineEdge(first, kRight), next));
            record.append(static_cast<size_t>(hang), ' ');
            record += Text(next);
            // Later lines align under the item text: a marker of 2 characters followed by 2 spaces
            // gives an indent of 4.
            cont = hang + static_cast<int32_t>(text.size());
            taken = static_cast<uint16_t>(i + 1);
        } else if (i < n) {
            const PageLine* next = LineAt(region, static_cast<uint16_t>(i + 1));
            cont = SpacesFor(LineEdge(next, kLeft) - LineEdge(first, kLeft), next);
        }
        record += kQuote;
        st = Record(record);
        if (st != kOk || taken >= last) {
            *index = static_cast<uint16_t>(std::max(last, taken) + 1);
            return st;
        }
        k = static_cast<uint16_t>(taken + 1);
    } else if (LineHas(first, kLineFirstIndent)) {
        std::string record(1, kQuote);
        int32_t spaces = SpacesFor(LineEdge(first, kLeft) - left_ref, first);
        record.append(static_cast<size_t>(std::max(0, spaces)), ' ');
        record += Text(first);
        record += kQuote;
        st = Record(record);
        if (st != kOk || i == last) {
            return st;
        }
        k = static_cast<uint16_t>(i + 1);
    }
    while (st == kOk && k <= last) {
        std::string record(1, kQuote);
        // Zero for ordinary paragraphs, and possibly negative when the second line starts left of
        // the first; neither adds spaces.
        if (cont >= 1) {
            record.append(static_cast<size_t>(cont), ' ');
        }
        record += Text(LineAt(region, k));
        // Lines flagged as continuing the same row are joined into one record, without going past
        // the paragraph.
        while (k < last && LineHas(LineAt(region, k), kLineRowContinues)) {
            ++k;
            record += Text(LineAt(region, k));
        }
        record += kQuote;
        record += ',';
        st = Record(record);
        ++k;
    }
    return st;
}

Status CommaWriter::TableRowWrite(const PageRegion* region, uint16_t* index) {
    uint16_t last = ParagraphLast(region, *index);
    uint32_t column_count = 0;
    Status st = kOk;
    for (uint16_t k = *index; st == kOk && k <= last; ++k) {
        const PageLine* line = LineAt(region, k);
        uint16_t slot = LineSlot(region, line);
        std::string field;
        // Read before the slot test, so columns_ needs an entry for slot 0 as well.
        uint32_t column = columns_[slot];
        if (slot != 0) {
            // Fills skipped columns with empty fields. With one field written and a line in column
            // 3, columns 1 and 2 are filled, and column_count then becomes 4.
            for (uint32_t c = column_count; c < column; ++c) {
                field += "\"\",";
            }
            field += kQuote;
        } else {
            // Slot 0 has no column to align to, so its distance from the region edge is kept as
            // leading spaces inside the field.
            field += kQuote;
            int32_t spaces = SpacesFor(LineEdge(line, kLeft) - RegionEdge(region, kLeft), line);
            field.append(static_cast<size_t>(std::max(0, spaces)), ' ');
        }
        field += Text(line);
        field += "\",";
        st = ExportPutText(file_, field);
        if (st != kOk) {
            break;
        }
        // A line without the continue flag closes the row, so one call can write several records.
        if (!LineHas(line, kLineRowContinues)) {
            st = ExportPutWord(file_, kCRLF);
            column_count = 0;
        } else {
            column_count = std::max(column_count, slot != 0 ? column : column_count) + 1;
        }
    }
    *index = static_cast<uint16_t>(last + 1);
    return st;
}

}  // namespace

Status ExportCommaText(ClientRecord* client, const char* path, uint16_t) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot file) {
        CommaWriter w(job, file);
        Status st = kOk;
        // Pages are numbered from 1, those without text are skipped, and the first failure ends
        // the export.
        for (uint16_t n = 1; st == kOk && n <= ClientPageCount(client); ++n) {
            PageRecord* page = ClientPageGet(client, n);
            if (PageHasText(page)) {
                st = w.PageWrite(page);
            }
        }
        return st;
    });
}

}  // namespace qel
