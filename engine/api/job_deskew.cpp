// The deskew job's exports: QelPageDeskew starts the job on its first call and
// runs one scheduler step on every later call; QelPageDeskewCancel ends it.
// Internal codes are mapped to the public ones here.
#include <cstring>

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

constexpr uint8_t kDeskewRunning = 1;
constexpr uint8_t kDeskewDone = 2;
constexpr uint8_t kRecognizing = 2;

// Leaves the page in the client's settings, where the tasks and later calls find it, and queues
// the job's first task. Nothing is rolled back here on failure; PageDeskew answers an error by
// calling DeskewCancel.
Status DeskewJobStart(PageRecord* page, ClientRecord* client) {
    ProgressDeskewStart();
    DeskewRotationAbandon();
    EngineSettings* settings = client->settings;
    settings->module_instance = client->instance;
    settings->current_page = page;
    page->job_client = client;
    // LocateTask ends at once for a page that is flagged as located and has a layout. Clearing the
    // flag makes a later locate work on the page as the deskew leaves it.
    page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
    Status st = PageFirstPassDrop(page);
    if (st != kOk) {
        return st;
    }
    // Regions the caller set are kept: they are in the coordinates of the
    // page as scanned, the rotation keeps them in view and the page's skew
    // map relates them to the straightened image.
    if (page->locate_state != kLocateByCaller) {
        st = PageRegionsClear(page, kTextRegionList);
        if (st != kOk) {
            return st;
        }
    }
    JobTask* task = nullptr;
    st = JobTaskQueue(0, client->scheduler, kDeskewJobStage, settings, DeskewTask, &task);
    if (st != kOk) {
        return st;
    }
    task->flags |= kTaskJobHead;
    // Set only once the task is queued, so a start that failed does not show the page as running.
    page->deskew_status = kDeskewRunning;
    return kOk;
}

// An empty run queue and a retired cancel both mean that no work is left, and both become
// QelDeskewDone. DeskewJobFinish then asks the scheduler which of the two it was.
Status DeskewJobStep(ClientRecord* client) {
    Status st = SchedulerStep(client->scheduler);
    return st == kRunQueueEmpty || st == kCancelRetired ? QelDeskewDone : st;
}

void DeskewJobFinish(PageRecord* page, ClientRecord* client) {
    if (SchedulerCancelRequested(client->scheduler)) {
        page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
        PageFirstPassDrop(page);
    } else {
        page->deskew_status = kDeskewDone;
    }
}

// Serves the public cancel and also the cleanup after a failed start or step, where PageDeskew
// ignores its answer and reports the original error.
Status DeskewCancel(PageRecord* page, ClientRecord* client) {
    if (page->recognize_status == kRecognizing) {
        return QelErrRecognizing;
    }
    Status st = SchedulerCancel(client->scheduler);
    DeskewRotationAbandon();
    // Must be noted before the drop. A first pass that was there to discard makes the cancel a
    // success, whatever code the scheduler gave.
    bool dropped = page->first_pass != nullptr;
    PageFirstPassDrop(page);
    page->deskew_status = 0;
    EngineStateGet().deskew_running = 0;
    ProgressDeskewCancel();
    return dropped ? kOk : st;
}

void ResultFill(uint16_t* result) {
    const EngineState& e = EngineStateGet();
    for (int i = 0; i < kSkewMapValues; ++i) {
        // The cast keeps the bits of negative values: a skew of -54 arrives as 65482, and the
        // caller gets -54 back by casting to int16_t.
        result[i] = e.deskew_result_valid != 0 ? static_cast<uint16_t>(e.skew_map[i]) : 0;
    }
}

// The running flag belongs to the engine state, not to the page, so a call made during a job steps
// that job whichever page it names. The result array is filled only on calls that answer kOk; the
// call that answers QelDeskewDone leaves it untouched.
Status PageDeskew(PageRecord* page, ClientRecord* client, uint16_t* result) {
    EngineState& e = EngineStateGet();
    Status st = kOk;
    if (e.deskew_running == 0) {
        // Keeps the values of an earlier job out of the results: until the new job has its own,
        // ResultFill gives zeros.
        e.deskew_result_valid = 0;
        st = DeskewJobStart(page, client);
        if (st != kOk) {
            DeskewCancel(page, client);
            return JobPublicCode(st);
        }
        e.deskew_running = 1;
    } else {
        // Taken before the step, so that finishing or cancelling applies to the page the job was
        // started for. The caller's page stands in only when the settings name none.
        PageRecord* running = client->settings->current_page;
        st = DeskewJobStep(client);
        if (st == QelDeskewDone) {
            DeskewJobFinish(running != nullptr ? running : page, client);
            e.deskew_running = 0;
            ProgressDeskewFinish();
            return QelDeskewDone;
        }
        if (st != kOk) {
            DeskewCancel(running != nullptr ? running : page, client);
            // DeskewCancel returns early while the page is being recognized and then leaves the
            // flag set; clearing it here lets the next call start a new job.
            e.deskew_running = 0;
            return JobPublicCode(st);
        }
    }
    if (result != nullptr) {
        ResultFill(result);
    }
    return kOk;
}

}  // namespace
}  // namespace qel

using qel::ExportGuard;

extern "C" {

QEL_API QelStatus QelPageDeskew(QelPage page, QelClient client, uint16_t* result) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        QelStatus st = qel::JobExportArgs(client, page, true, &c, &p);
        if (st == 0) {
            st = qel::JobImageCheck(p);
        }
        return st != 0 ? st : qel::PageDeskew(p, c, result);
    });
}

QEL_API QelStatus QelPageDeskewCancel(QelPage page, QelClient client) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        // A cancel asks for neither a lock nor an image, so it also works on a page that has lost
        // either since the job began.
        QelStatus st = qel::JobExportArgs(client, page, false, &c, &p);
        return st != 0 ? st : qel::DeskewCancel(p, c);
    });
}

}  // extern "C"
