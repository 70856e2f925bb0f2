// The page exports: insert, lock, unlock, reorder, count, get and delete
// pages of the client, the page getters and setters, the progress getter and
// reading an image file into a page image.
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "api/job_codes.h"
#include "api/page_list.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
#include "classifier/recognizer.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

// A plain cast with no check of the handle. The exports test for null first, and the caller has to
// pass a page that still exists.
PageRecord* AsPage(QelPage page) {
    return reinterpret_cast<PageRecord*>(page);
}

// Gives null for a client that fails ClientIsValid, which the exports turn into QelErrBadClient
// or, where a page is returned, a null page.
ClientRecord* Checked(QelClient client) {
    return ClientIsValid(client) ? reinterpret_cast<ClientRecord*>(client) : nullptr;
}

// Page n of the exports (counted from 0), or null.
PageRecord* PageAt(const ClientRecord* c, uint16_t n) {
    // Checked before the shift to the client list's counting from 1, so n = 0 asks for page 1 and,
    // with three pages, n = 3 is refused.
    if (n >= ClientPageCount(c)) {
        return nullptr;
    }
    return ClientPageGet(c, static_cast<uint16_t>(n + 1));
}

// Creates the page, links it into the client and then gives it an empty image. Each failure undoes
// the steps before it, so the client does not keep a half-built page.
Status PageInsert(ClientRecord* c, uint16_t n) {
    PageRecord* page = nullptr;
    Status st = PageCreate(0, c->heap, &page);
    if (st != kOk) {
        return QelErrNoMemory;
    }
    uint16_t count = ClientPageCount(c);
    // With three pages, n = 1 passes position 2, while n = 3 or more passes 0, which is no page
    // number in that counting.
    uint16_t position = n >= count ? 0 : static_cast<uint16_t>(n + 1);
    st = ClientPageAdd(c, page, position);
    if (st != kOk) {
        // The client did not take the page, so it is still owned here.
        PageDestroy(page);
        return st;
    }
    c->last_inserted = page;
    if (ImageCreate(0, 0, 0, 0, &page->image) != kOk) {
        // Unlinked before it is destroyed, so that the client's list does not hold a pointer to a
        // freed page. The last_inserted pointer set above is cleared for the same reason.
        ClientPageRemove(c, page);
        PageDestroy(page);
        c->last_inserted = nullptr;
        return QelErrNoMemory;
    }
    return kOk;
}

// A bad index gives QelErrBadIndex here, but QelErrBadPage in PageNUnlock and PageDelete. The
// handle is written once the lock has succeeded, and out may be null.
Status PageNLock(ClientRecord* c, uint16_t n, QelPage* out) {
    PageRecord* page = PageAt(c, n);
    if (page == nullptr) {
        return QelErrBadIndex;
    }
    Status st = PageLock(page);
    if (st != kOk) {
        return st;
    }
    if (out != nullptr) {
        *out = reinterpret_cast<QelPage>(page);
    }
    // The client's illegible setting reaches the page at lock time. The pending flag is raised
    // when the value really changes, so locking again with the same setting marks nothing.
    if (c->illegible != page->illegible) {
        page->illegible = c->illegible;
        page->client_illegible = c->illegible;
        page->flags2 |= kPageIllegiblePending;
    }
    return kOk;
}

// Unlocking also stops a running locate or recognize job of the client: the
// cancel runs the end tasks (a locate's end task then drops its layout), and
// the page of a locate that was stopped is no longer marked as locating. A
// recognize job is stopped before the unlock, while its recognition page
// still exists for the end tasks that work on it.
Status PageNUnlock(ClientRecord* c, uint16_t n) {
    PageRecord* page = PageAt(c, n);
    if (page == nullptr) {
        return QelErrBadPage;
    }
    EngineState& e = EngineStateGet();
    if (e.recognize_running != 0) {
        // The job may belong to another page than the one being unlocked, so the current page of
        // the client's settings is preferred and this page is the fallback.
        PageRecord* job_page = c->settings != nullptr ? c->settings->current_page : nullptr;
        RecognizeJobCancel(job_page != nullptr ? job_page : page, c);
        e.recognize_running = 0;
    }
    // The status is kept and returned at the end, so a running locate is stopped even when the
    // unlock itself fails.
    Status st = PageUnlock(page);
    if (e.locate_running != 0) {
        SchedulerCancel(c->scheduler);
        PageRecord* job_page = c->settings != nullptr ? c->settings->current_page : nullptr;
        // Tested a second time because the end tasks run inside SchedulerCancel and e refers to
        // the shared state, so a change they make is seen here. The page is marked as not located
        // if the flag is still set.
        if (e.locate_running != 0 && job_page != nullptr &&
            job_page->locate_status == kLocateRunning) {
            job_page->locate_status = kLocateNone;
            ProgressLocateCancel();
        }
        e.locate_running = 0;
        e.recognize_running = 0;
    }
    return st;
}

// Refuses a locked page before anything is changed. After that, pointers to the page are dropped
// before or right after its destruction.
Status PageDelete(ClientRecord* c, uint16_t n) {
    PageRecord* page = PageAt(c, n);
    if (page == nullptr) {
        return QelErrBadPage;
    }
    if (page->lock_count != 0) {
        return QelErrPageLocked;
    }
    // The call is not told which page is being deleted, so the release happens for whichever page
    // it is.
    if (RecognizerContextGet() != nullptr) {
        RecognizerPageRelease(RecognizerContextGet());
    }
    ClientPageRemove(c, page);
    // Otherwise the engine settings would go on pointing at a destroyed page.
    if (EngineStateGet().settings != nullptr && EngineStateGet().settings->current_page == page) {
        EngineStateGet().settings->current_page = nullptr;
    }
    Status st = PageDestroy(page);
    // Cleared whether or not it named this page, so it cannot outlive the page it points at.
    c->last_inserted = nullptr;
    return st != kOk ? QelErrNoMemory : kOk;
}

// Both checks come before the first change, so a refused call leaves the regions and the page as
// they were. The style is then given to the text regions as well as to the page.
Status PageStyleSet(PageRecord* page, uint16_t style) {
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    if (style != kPageStyleDefault && style != kPageStyleAlternate) {
        return QelErrBadArgument;
    }
    // Regions are numbered from 1, so the count itself is the last valid number.
    for (uint16_t i = 1; i <= PageRegionCount(page, kTextRegionList); ++i) {
        PageRegion* region = PageRegionGet(page, i, kTextRegionList);
        if (region != nullptr) {
            RegionStyleSet(region, style);
        }
    }
    page->style = style;
    PageChangedMark(page);
    return kOk;
}

}  // namespace
}  // namespace qel

using qel::AsPage;
using qel::Checked;
using qel::ExportGuard;

extern "C" {

QEL_API QelStatus QelClientPageInsert(QelClient client, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        return c == nullptr ? QelErrBadClient : qel::PageInsert(c, n);
    });
}

QEL_API QelStatus QelClientPageNLock(QelClient client, uint16_t n, QelPage* out) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        return c == nullptr ? QelErrBadClient : qel::PageNLock(c, n, out);
    });
}

QEL_API QelStatus QelClientPageNUnlock(QelClient client, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        return c == nullptr ? QelErrBadClient : qel::PageNUnlock(c, n);
    });
}

// Both positions must name existing pages. They go to ArrayListMove unshifted, because the list
// counts from 0 like the exports, unlike ClientPageGet.
QEL_API QelStatus QelClientPageReorder(QelClient client, uint16_t from, uint16_t to) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    uint16_t count = qel::ClientPageCount(c);
    if (from >= count || to >= count) {
        return QelErrBadIndex;
    }
    qel::ArrayListMove(c->pages, from, to);
    return 0;
}

// For an invalid client the returned number is the code QelErrBadClient, not a count.
QEL_API uint16_t QelClientPageTotalGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? QelErrBadClient : qel::ClientPageCount(c);
}

// Returns the page without locking it. Null stands for a bad client as well as for an index past
// the end.
QEL_API QelPage QelClientPageNGet(QelClient client, uint16_t n) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? nullptr : reinterpret_cast<QelPage>(qel::PageAt(c, n));
}

QEL_API QelStatus QelClientPageDelete(QelClient client, uint16_t n) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        return c == nullptr ? QelErrBadClient : qel::PageDelete(c, n);
    });
}

QEL_API uint16_t QelPageLockCountGet(QelPage page) {
    return page == nullptr ? QelErrBadPage : AsPage(page)->lock_count;
}

// Hands out the page's own image, not a copy.
QEL_API QelImage QelPageImageGet(QelPage page) {
    return page == nullptr ? nullptr : reinterpret_cast<QelImage>(AsPage(page)->image);
}

// The two arrays must keep the same order, as they are paired by index. A caller may pass null for
// values it does not want.
QEL_API QelStatus QelPageSizeGet(QelPage page, uint16_t* width, uint16_t* height, uint16_t* x_dpi,
                                 uint16_t* y_dpi) {
    if (page == nullptr) {
        return QelErrBadPage;
    }
    const qel::PageRecord* p = AsPage(page);
    uint16_t* outs[] = {width, height, x_dpi, y_dpi};
    int16_t values[] = {p->width, p->height, p->x_dpi, p->y_dpi};
    for (int i = 0; i < 4; ++i) {
        if (outs[i] != nullptr) {
            *outs[i] = static_cast<uint16_t>(values[i]);
        }
    }
    return 0;
}

QEL_API uint16_t QelPageStyleGet(QelPage page) {
    return page == nullptr ? QelErrBadPage : AsPage(page)->style;
}

QEL_API QelStatus QelPageStyleSet(QelPage page, uint16_t style) {
    return ExportGuard<QelStatus>(QelErrBadPage, [&]() -> QelStatus {
        return page == nullptr ? QelErrBadPage : qel::PageStyleSet(AsPage(page), style);
    });
}

// A null page gives 0 here and in the two status getters below, whereas QelPageStyleGet returns an
// error code.
QEL_API uint16_t QelPageDeskewStatusGet(QelPage page) {
    return page == nullptr ? 0 : AsPage(page)->deskew_status;
}

QEL_API uint16_t QelPageLocateStatusGet(QelPage page) {
    return page == nullptr ? 0 : AsPage(page)->locate_status;
}

QEL_API uint16_t QelPageRecognizeStatusGet(QelPage page) {
    return page == nullptr ? 0 : AsPage(page)->recognize_status;
}

QEL_API QelREPage UIPageREPageGet(QelPage page) {
    return page == nullptr ? nullptr : reinterpret_cast<QelREPage>(AsPage(page)->repage);
}

// The page argument is ignored: progress is a single figure, not one per page.
QEL_API uint16_t QelPageProgressGet(QelPage) {
    return qel::ProgressPercentGet();
}

}  // extern "C"
