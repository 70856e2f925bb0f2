// The region, line, suspect and style exports: the caller's text regions of a
// page, and the recognized regions with their lines, texts, suspects and
// style runs. Indexes count from 0; handles are only tested against null.
#include <cstring>

#include "api/export_guard.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
#include "api/page_store_status.h"
#include "qel.h"

namespace qel {
namespace {

// Lowest confidence values of classes 3 and 2: 121 and up is class 3, 81 to 120 is class 2 and
// anything less is class 1, as ConfidenceClass applies them.
constexpr uint8_t kConfidenceClass3 = 121;
constexpr uint8_t kConfidenceClass2 = 81;

PageRecord* AsPage(QelPage page) {
    return reinterpret_cast<PageRecord*>(page);
}
PageRegion* AsRegion(QelRegion region) {
    return reinterpret_cast<PageRegion*>(region);
}
PageLine* AsLine(QelLine line) {
    return reinterpret_cast<PageLine*>(line);
}
LineSuspect* AsSuspect(QelSuspect suspect) {
    return reinterpret_cast<LineSuspect*>(suspect);
}
LineStyle* AsStyle(QelStyle style) {
    return reinterpret_cast<LineStyle*>(style);
}

// The sides are compared strictly, so an empty rectangle is refused along with a reversed one:
// left 10 with right 10 fails, left 10 with right 11 passes.
bool RectGood(const QelRect* rect) {
    return rect != nullptr && rect->right > rect->left && rect->bottom > rect->top;
}

// The internal array holds left, top, right, bottom in that order. RectIn is the inverse, so the
// two must change together.
void RectOut(const int16_t in[4], QelRect* out) {
    out->left = in[0];
    out->top = in[1];
    out->right = in[2];
    out->bottom = in[3];
}

void RectIn(const QelRect* in, int16_t out[4]) {
    out[0] = in->left;
    out[1] = in->top;
    out[2] = in->right;
    out[3] = in->bottom;
}

// Any page style other than the alternate one counts as the default, so a region the caller
// inserts starts with one of these two styles.
uint16_t CallerStyleOf(const PageRecord* page) {
    return page->style == kPageStyleAlternate ? kPageStyleAlternate : kPageStyleDefault;
}

// Records that the text regions now come from the caller. The edits below call this only after
// their test for kLocateRunning, because it overwrites the very status that test reads.
void LocatedByCaller(PageRecord* page) {
    page->locate_state = kLocateByCaller;
    page->locate_status = kLocateByCaller;
}

void TextRegionRemovedFlagClear(PageRecord* page) {
    page->flags = static_cast<uint16_t>(page->flags & ~kPageTextRegionRemoved);
}

// Here n may equal the count, which names the place after the last region. The arguments are
// tested before the page's state, so a bad rectangle or index is reported even while a locate is
// running.
Status TextRgnInsert(PageRecord* page, uint16_t n, const QelRect* rect) {
    if (!RectGood(rect)) {
        return QelErrBadRect;
    }
    if (n > PageRegionCount(page, kTextRegionList)) {
        return QelErrBadIndex;
    }
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    if (PageRegionCount(page, kTextRegionList) >= kPageMaxRegions) {
        return kRegionListFull;
    }
    TextRegionRemovedFlagClear(page);
    if (page->heap == 0) {
        return QelErrBadPage;
    }
    PageRegion* region = nullptr;
    Status st = RegionCreate(page->heap, &region);
    if (st != kOk) {
        return st;
    }
    // The rectangle and the flag are written straight into the new region, which is in no list
    // yet. TextRgnModify, working on a listed region, goes through RegionRectSet instead.
    RectIn(rect, region->rect);
    region->flags |= kRegionCallerInserted;
    st = PageRegionInsertAt(page, region, n, kRegionAtCurrent, kTextRegionList);
    if (st != kOk) {
        // A region that did not get into the list still belongs to this function, and nothing else
        // could free it later.
        RegionDestroy(region);
        return st;
    }
    // Set only after the insertion has succeeded, so a failed one leaves the locate state and
    // status as they were.
    LocatedByCaller(page);
    RegionStyleSet(region, CallerStyleOf(page));
    return kOk;
}

Status TextRgnModify(PageRecord* page, uint16_t n, const QelRect* rect) {
    if (!RectGood(rect)) {
        return QelErrBadRect;
    }
    // An n equal to the count gets past this test and is left to the null test after the lookup,
    // which answers with the same status.
    if (n > PageRegionCount(page, kTextRegionList)) {
        return QelErrBadIndex;
    }
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    TextRegionRemovedFlagClear(page);
    // PageRegionGet is asked with numbers one higher than those of the exports: the caller's
    // region 0 is number 1 here.
    PageRegion* region = PageRegionGet(page, static_cast<uint16_t>(n + 1), kTextRegionList);
    if (region == nullptr) {
        return QelErrBadIndex;
    }
    int16_t r[4];
    RectIn(rect, r);
    RegionRectSet(region, r);
    LocatedByCaller(page);
    PageChangedMark(page);
    return kOk;
}

Status TextRgnStyleSet(PageRecord* page, uint16_t n, uint16_t style) {
    if (n > PageRegionCount(page, kTextRegionList)) {
        return QelErrBadIndex;
    }
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    // Only these five styles are accepted. Any other number is refused before the page or the
    // region is touched.
    if (style != 0 && style != 17 && style != 18 && style != kRegionStyleNew &&
        style != kRegionStylePicture) {
        return QelErrBadArgument;
    }
    TextRegionRemovedFlagClear(page);
    PageRegion* region = PageRegionGet(page, static_cast<uint16_t>(n + 1), kTextRegionList);
    if (region == nullptr) {
        return QelErrBadIndex;
    }
    LocatedByCaller(page);
    RegionStyleSet(region, style);
    PageChangedMark(page);
    return kOk;
}

// The running locate is tested before the index here, so while it lasts even a bad n gets
// QelErrLocating. An index with no region behind it ends in QelErrBadRegion where TextRgnModify
// answers QelErrBadIndex.
Status TextRgnDelete(PageRecord* page, uint16_t n) {
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    if (n > PageRegionCount(page, kTextRegionList)) {
        return QelErrBadIndex;
    }
    PageRegion* region = PageRegionGet(page, static_cast<uint16_t>(n + 1), kTextRegionList);
    if (region == nullptr) {
        return QelErrBadRegion;
    }
    // The region leaves the list before it is destroyed. If the removal fails it may still be
    // listed, so it is left alive and the locate state is not changed.
    Status st = PageRegionRemove(page, region, kTextRegionList);
    if (st != kOk) {
        return st;
    }
    RegionDestroy(region);
    LocatedByCaller(page);
    return kOk;
}

// Works on the list of recognized regions, so unlike TextRgnDelete it neither asks whether a
// locate is running nor marks the page as located by the caller.
Status RgnDelete(PageRecord* page, uint16_t n) {
    PageRegion* region = PageRegionGet(page, static_cast<uint16_t>(n + 1), kAllRegionList);
    if (region == nullptr) {
        return QelErrBadRegion;
    }
    Status st = PageRegionRemove(page, region, kAllRegionList);
    if (st != kOk) {
        return st;
    }
    RegionDestroy(region);
    return kOk;
}

// Deletes line n and keeps the region's current_line, an index from 0, on a line that still
// exists. The count is read before the removal because the index test and the number of lines left
// both rest on it.
Status RgnLineDelete(PageRegion* region, uint16_t n) {
    uint16_t count = RegionLineCount(region);
    if (n >= count) {
        return QelErrBadLine;
    }
    Status st = RegionLineRemove(region, static_cast<uint16_t>(n + 1));
    if (st != kOk) {
        return st;
    }
    uint16_t left = static_cast<uint16_t>(count - 1);
    if (left == 0) {
        region->current_line = 0;
    } else if (region->current_line > n) {
        --region->current_line;
    }
    if (left > 0 && region->current_line >= left) {
        region->current_line = static_cast<uint16_t>(left - 1);
    }
    PageChangedMark(region->page);
    return kOk;
}

// The illegible mark is tested first, so it gives class 4 wherever its value lies among the ranges
// below. For the rest, 130 gives 3, 100 gives 2 and 80 gives 1.
uint16_t ConfidenceClass(uint8_t v) {
    if (v == kSuspectIllegible) {
        return 4;
    }
    if (v >= kConfidenceClass3) {
        return 3;
    }
    return v >= kConfidenceClass2 ? 2 : 1;
}

}  // namespace
}  // namespace qel

using namespace qel;

extern "C" {

QEL_API uint16_t QelPageTextRgnTotalGet(QelPage page) {
    return page == nullptr ? 0 : PageRegionCount(AsPage(page), kTextRegionList);
}

// The rectangle is optional: with a null rect the status still tells whether region n exists.
QEL_API QelStatus QelPageTextRgnNGet(QelPage page, uint16_t n, QelRect* rect) {
    if (page == nullptr) {
        return QelErrBadPage;
    }
    PageRegion* region = PageRegionGet(AsPage(page), static_cast<uint16_t>(n + 1), kTextRegionList);
    if (region == nullptr) {
        return QelErrBadRegion;
    }
    if (rect != nullptr) {
        RectOut(region->rect, rect);
    }
    return 0;
}

QEL_API QelStatus QelPageTextRgnInsert(QelPage page, uint16_t n, const QelRect* rect) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : TextRgnInsert(AsPage(page), n, rect);
    });
}

QEL_API QelStatus QelPageTextRgnModify(QelPage page, uint16_t n, const QelRect* rect) {
    return ExportGuard<QelStatus>(QelErrBadPage, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : TextRgnModify(AsPage(page), n, rect);
    });
}

// Errors come back through the same number as the style, so a caller has to tell the error codes
// from style numbers by value.
QEL_API uint16_t QelPageTextRgnStyleGet(QelPage page, uint16_t n) {
    if (page == nullptr) {
        return QelErrBadPage;
    }
    PageRegion* region = PageRegionGet(AsPage(page), static_cast<uint16_t>(n + 1), kTextRegionList);
    return region == nullptr ? static_cast<uint16_t>(QelErrBadIndex) : region->style;
}

QEL_API QelStatus QelPageTextRgnStyleSet(QelPage page, uint16_t n, uint16_t style) {
    return ExportGuard<QelStatus>(QelErrBadPage, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : TextRgnStyleSet(AsPage(page), n, style);
    });
}

QEL_API QelStatus QelPageTextRgnDelete(QelPage page, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrBadPage, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : TextRgnDelete(AsPage(page), n);
    });
}

QEL_API uint16_t QelPageRgnTotalGet(QelPage page) {
    return page == nullptr ? 0 : PageRegionCount(AsPage(page), kAllRegionList);
}

// The handle is the address of the page's own record, not a copy. Once QelPageRgnDelete has
// destroyed that region, the handle and those of its lines must not be used again.
QEL_API QelRegion QelPageRgnNGet(QelPage page, uint16_t n) {
    if (page == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<QelRegion>(
        PageRegionGet(AsPage(page), static_cast<uint16_t>(n + 1), kAllRegionList));
}

QEL_API QelStatus QelPageRgnDelete(QelPage page, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrBadPage, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : RgnDelete(AsPage(page), n);
    });
}

QEL_API void QelRgnRectGet(QelRegion region, QelRect* rect) {
    if (region != nullptr && rect != nullptr) {
        RectOut(AsRegion(region)->rect, rect);
    }
}

QEL_API uint16_t QelRgnLineTotalGet(QelRegion region) {
    return region == nullptr ? 0 : RegionLineCount(AsRegion(region));
}

QEL_API QelLine QelRgnLineNGet(QelRegion region, uint16_t n) {
    if (region == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<QelLine>(RegionLineGet(AsRegion(region), static_cast<uint16_t>(n + 1)));
}

QEL_API QelStatus QelRgnLineDelete(QelRegion region, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrBadRegion, [&]() -> QelStatus {
        return region == nullptr ? QelErrBadRegion : RgnLineDelete(AsRegion(region), n);
    });
}

QEL_API void QelLineRectGet(QelLine line, QelRect* rect) {
    if (line != nullptr && rect != nullptr) {
        RectOut(AsLine(line)->rect, rect);
    }
}

QEL_API uint16_t QelLineTextLenGet(QelLine line) {
    return line == nullptr ? 0 : LineTextLengthGet(AsLine(line)->text);
}

// The buffer's size is not passed in: it must hold QelLineTextLenGet bytes plus one for the
// closing zero. The length returned leaves that zero out.
QEL_API uint16_t QelLineTextGet(QelLine line, char* buffer) {
    if (line == nullptr || buffer == nullptr) {
        return 0;
    }
    const LineText* text = AsLine(line)->text;
    uint16_t length = LineTextLengthGet(text);
    if (length > 0 && text->buffer != nullptr) {
        std::memcpy(buffer, text->buffer, length);
    }
    buffer[length] = '\0';
    return length;
}

QEL_API uint16_t QelLineSuspectTotalGet(QelLine line) {
    return line == nullptr ? 0 : LineSuspectCount(AsLine(line));
}

// Here n goes to the lookup unchanged, while the region and line lookups above add one.
QEL_API QelSuspect QelLineSuspectNGet(QelLine line, uint16_t n) {
    return line == nullptr ? nullptr
                           : reinterpret_cast<QelSuspect>(LineSuspectGet(AsLine(line), n));
}

QEL_API uint16_t QelLineStyleRunTotalGet(QelLine line) {
    return line == nullptr ? 0 : LineTextRunCountGet(AsLine(line)->text);
}

// Start and length are both optional. They are zeroed before the index test, so a run that does
// not exist reads as 0 and 0, but a null line returns earlier and leaves them untouched.
QEL_API QelStyle QelLineStyleRunNGet(QelLine line, uint16_t n, uint16_t* start, uint16_t* length) {
    if (line == nullptr) {
        return nullptr;
    }
    if (start != nullptr) {
        *start = 0;
    }
    if (length != nullptr) {
        *length = 0;
    }
    const LineText* text = AsLine(line)->text;
    if (n >= LineTextRunCountGet(text)) {
        return nullptr;
    }
    // A run's start is not stored but summed from the lengths of the runs before it: with lengths
    // 5, 3 and 4, run 2 starts at 8 and is 4 long. Reading all runs of a line this way takes
    // quadratic time.
    uint32_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) {
        sum += LineTextRunLengthGet(text, i);
    }
    if (start != nullptr) {
        *start = static_cast<uint16_t>(sum);
    }
    if (length != nullptr) {
        *length = LineTextRunLengthGet(text, n);
    }
    return reinterpret_cast<QelStyle>(LineTextRunStyleGet(text, n));
}

QEL_API uint16_t QelSuspectPositionGet(QelSuspect suspect) {
    return suspect == nullptr ? 0 : AsSuspect(suspect)->position;
}

QEL_API void QelSuspectRectGet(QelSuspect suspect, QelRect* rect) {
    if (suspect != nullptr && rect != nullptr) {
        RectOut(AsSuspect(suspect)->rect, rect);
    }
}

QEL_API uint16_t QelSuspectIsIllegible(QelSuspect suspect) {
    return suspect != nullptr && AsSuspect(suspect)->confidence == kSuspectIllegible ? 1 : 0;
}

// A null handle gives 0, which is distinct from the classes 1 to 4 of a real suspect.
QEL_API uint16_t QelSuspectConfidenceGet(QelSuspect suspect) {
    return suspect == nullptr ? 0 : ConfidenceClass(AsSuspect(suspect)->confidence);
}

// Only the low byte of the stored font is given out; the high byte is dropped, and QelStyleAttrGet
// treats the attributes alike.
QEL_API uint16_t QelStyleFontGet(QelStyle style) {
    return style == nullptr ? 0 : static_cast<uint16_t>(AsStyle(style)->font & 0xFF);
}

QEL_API uint16_t QelStyleAttrGet(QelStyle style) {
    return style == nullptr ? 0 : static_cast<uint16_t>(AsStyle(style)->attributes & 0xFF);
}

QEL_API uint16_t QelStylePtSizeGet(QelStyle style) {
    return style == nullptr ? 0 : AsStyle(style)->point_size;
}

}  // extern "C"
