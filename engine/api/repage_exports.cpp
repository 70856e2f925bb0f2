// The recognition-page exports: keeping recognition pages and dumping them
// as text, inserting blocks into one, rebuilding a page's results from its
// recognition page, and replacing it.
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "api/repage_copy.h"
#include "api/repage_dump.h"
#include "api/result_build.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kProgressResultsChanged = 12;
constexpr uint8_t kRecognizeKindGenerated = 3;
constexpr uint8_t kLocateStateGenerated = 1;

// The handle is the record's address itself; callers test it for null first.
PageRecord* AsPage(QelPage page) {
    return reinterpret_cast<PageRecord*>(page);
}

// Builds the results anew from the page's recognition page. When the build fails, its code is
// answered before the flags, recognize_kind or locate_state are touched.
Status Generate(PageRecord* page) {
    if (page->repage == nullptr) {
        return QelErrBadPage;
    }
    if (page->heap == 0 || page->all_regions == nullptr) {
        return QelErrPageNotLocked;
    }
    Status st = ResultBuildRun(page, kResultSuspectThreshold);
    if (st != kOk) {
        return st;
    }
    PageSuspectsCount(page);
    page->flags |= kPageRecognized | kPageChanged;
    ProgressEventPost(kProgressResultsChanged, page, nullptr);
    page->recognize_kind = kRecognizeKindGenerated;
    // This must follow the build: ResultBuildBegin copies the old locate_state, and ResultBuildEnd
    // decides by it whether pictures are converted.
    page->locate_state = kLocateStateGenerated;
    return kOk;
}

// Empties the page's results and gives it fresh lists, after taking over another recognition page
// if one is passed. A null repage keeps the present one. The locked-page test comes first, so a
// refused call frees nothing.
Status Reset(PageRecord* page, REPage* repage) {
    if (page->heap == 0) {
        return QelErrPageNotLocked;
    }
    // The page's own recognition page given back stays as it is.
    if (repage != nullptr && repage != page->repage) {
        PageREPageFree(page);
        PageREPageSet(page, repage);
    }
    // Regions go before their lists, and both before the page's heap, from which result building
    // makes its regions.
    for (ArrayList* list : {page->all_regions, page->text_regions}) {
        for (uint16_t i = 0; i < ListCount(list); ++i) {
            RegionDestroy(ListItem<PageRegion>(list, i));
        }
        ArrayListDestroy(list);
    }
    // No pointer, index or selection into the destroyed heap may remain when PageListsCreate sets
    // up the page again.
    page->all_regions = page->text_regions = nullptr;
    MemHeapDestroy(page->heap);
    page->heap = 0;
    page->text_index = page->all_index = 0;
    page->selected_list = nullptr;
    page->selected_index = 0;
    PageChangedMark(page);
    return PageListsCreate(page);
}

}  // namespace
}  // namespace qel

extern "C" {

using qel::AsPage;
using qel::ExportGuard;
using qel::Status;

QEL_API QelStatus QelPageInfoExportInit(void) {
    return ExportGuard<QelStatus>(QelErrBadArgument, [] {
        qel::EngineStateGet().keep_repage = 1;
        return QelStatus{0};
    });
}

// Both arguments are tested before anything is written or freed, so a refused call keeps the
// recognition page.
QEL_API QelStatus QelPageInfoExport(QelPage page, const char* path) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        if (page == nullptr) {
            return QelErrBadPage;
        }
        if (path == nullptr || path[0] == '\0') {
            return QelErrBadArgument;
        }
        qel::PageRecord* p = AsPage(page);
        Status st = qel::PageInfoWrite(static_cast<const REPage*>(p->repage), path);
        // The recognition page is freed whatever the write answered, so a failed dump cannot be
        // repeated from it; a second export writes an empty file.
        qel::PageREPageFree(p);
        return st;
    });
}

// Null arguments are left to REPageBlockInsert, which answers for them.
QEL_API QelStatus QelPageREPageRgnInsert(QelREPage repage, uint16_t n, const REBlock* block) {
    return ExportGuard<QelStatus>(QelErrNoMemory,
                                  [&] { return qel::REPageBlockInsert(repage, n, block); });
}

QEL_API QelStatus QelPageREGenerate(QelPage page) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : qel::Generate(AsPage(page));
    });
}

// Unlike the page, repage may be null here: Reset then empties the results and keeps the page's
// own recognition page.
QEL_API QelStatus QelPageREPageReset(QelPage page, QelREPage repage) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : qel::Reset(AsPage(page), repage);
    });
}

}  // extern "C"
