// The locate job's exports: QelPageLocate starts the job on its first call
// and runs one scheduler step on every later call; QelPageLocateCancel ends
// it. Internal codes are mapped to the public ones here.
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
#include "foundation/image.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

// These values are compared with the client's locate method and also stored as the page's locate
// status and state, so the numbers must agree in all three uses.
constexpr uint8_t kLocatedByMethod1 = 1;
constexpr uint8_t kLocatedByMethod2 = 2;

Status LocateJobStart(PageRecord* page, uint16_t method, ClientRecord* client) {
    ProgressLocateStart();
    EngineSettings* settings = client->settings;
    settings->module_instance = client->instance;
    settings->current_page = page;
    // The method is fixed for the whole job here: LocateRunTask and LocateJobFinish read this
    // copy, so a change of the client's setting between calls does not affect a running job. Any
    // method other than 2 is treated as method 1.
    settings->locate_method2 = method == kLocatedByMethod2 ? 1 : 0;
    page->job_client = client;
    page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
    // The page's layout pointer is null after this even when freeing reports an error, so the
    // cleanup that follows a failed start does not free it twice.
    Status st = PageLocatedDrop(page);
    if (st != kOk) {
        return st;
    }
    // The caller's own regions are what a small-region locate works inside;
    // every other locate makes the page's regions afresh.
    if (page->locate_state != kLocateByCaller) {
        st = PageRegionsClear(page, kTextRegionList);
        if (st != kOk) {
            return st;
        }
    }
    JobTask* task = nullptr;
    st = JobTaskQueue(0, client->scheduler, kLocateJobStage, settings, LocateTask, &task);
    if (st != kOk) {
        return st;
    }
    task->flags |= kTaskJobHead;
    page->locate_status = kLocateRunning;
    return kOk;
}

// Running out of tasks and retiring a cancel both end the job; LocateJobFinish separates them
// through the scheduler's cancel request.
Status LocateJobStep(ClientRecord* client) {
    Status st = SchedulerStep(client->scheduler);
    return st == kRunQueueEmpty || st == kCancelRetired ? QelLocateDone : st;
}

void LocateJobFinish(PageRecord* page, ClientRecord* client) {
    if (SchedulerCancelRequested(client->scheduler)) {
        page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
        PageLocatedDrop(page);
        return;
    }
    // Without caller regions, status and state both record the method used, for example 2 and 2
    // after method 2. With them, only the status is written; the state stays kLocateByCaller, so
    // the next locate again keeps the regions instead of clearing them.
    if (page->locate_state != kLocateByCaller) {
        uint8_t state =
            client->settings->locate_method2 != 0 ? kLocatedByMethod2 : kLocatedByMethod1;
        page->locate_status = state;
        page->locate_state = state;
    } else {
        page->locate_status = kLocateByCaller;
    }
}

// The first call only queues the job and answers kOk; scheduler steps begin with the second. The
// caller repeats the call until it gets something other than kOk.
Status PageLocate(PageRecord* page, ClientRecord* client) {
    EngineState& e = EngineStateGet();
    if (e.locate_running == 0) {
        Status st = LocateJobStart(page, client->locate_method, client);
        if (st != kOk) {
            PageLocateCancel(page, client);
            return JobPublicCode(st);
        }
        e.locate_running = 1;
        return kOk;
    }
    PageRecord* running = client->settings->current_page;
    // The page the job was started with takes precedence over the one passed in, so the outcome is
    // not written to a different page.
    PageRecord* target = running != nullptr ? running : page;
    Status st = LocateJobStep(client);
    if (st == QelLocateDone) {
        LocateJobFinish(target, client);
        e.locate_running = 0;
        ProgressLocateFinish();
        return QelLocateDone;
    }
    if (st != kOk) {
        PageLocateCancel(target, client);
        // Needed although PageLocateCancel clears the flag too: it returns before doing so when
        // the page is being recognized.
        e.locate_running = 0;
        return JobPublicCode(st);
    }
    return kOk;
}

}  // namespace

Status PageLocateCancel(PageRecord* page, ClientRecord* client) {
    if (page->recognize_status == kRecognizeRunning) {
        return QelErrRecognizing;
    }
    // The scheduler is cancelled before the layout goes, so that tasks of the job do not work on a
    // freed layout.
    Status st = SchedulerCancel(client->scheduler);
    // Read now because PageLocatedDrop sets the pointer to null. If a layout existed the answer is
    // kOk, otherwise the scheduler's own code.
    bool dropped = page->layout != nullptr;
    PageLocatedDrop(page);
    page->locate_status = kLocateNone;
    // With the flag cleared, the next QelPageLocate starts a fresh job instead of stepping the
    // cancelled one.
    EngineStateGet().locate_running = 0;
    ProgressLocateCancel();
    return dropped ? kOk : st;
}

}  // namespace qel

using qel::ExportGuard;

extern "C" {

QEL_API QelStatus QelPageLocate(QelPage page, QelClient client) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        QelStatus st = qel::JobExportArgs(client, page, true, &c, &p);
        if (st == 0) {
            st = qel::JobImageCheck(p);
        }
        // The job starts or steps only after the handles, the lock and the image have passed, and
        // these checks are repeated on each call; a page unlocked in the middle of a job gets
        // QelErrPageNotLocked and no step runs.
        return st != 0 ? st : qel::PageLocate(p, c);
    });
}

QEL_API QelStatus QelPageLocateCancel(QelPage page, QelClient client) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        QelStatus st = qel::JobExportArgs(client, page, false, &c, &p);
        return st != 0 ? st : qel::PageLocateCancel(p, c);
    });
}

}  // extern "C"
