// The recognize job's exports: QelPageRecognize starts the job on its first
// call (locating the page first when it is not located) and runs one
// scheduler step on every later call; QelPageRecognizeCancel ends it. A job
// that ends early for any reason (a cancel, an unlock, a failed step, memory
// running out in a pool) is retired whole: its queued tasks go with a fresh
// scheduler, so no task of it can run on a later job's page, and what its
// stages held is released.
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
#include "api/picture_regions.h"
#include "classifier/page_work_counts.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/progress.h"
#include "passes/italic_reread.h"
#include "passes/pass_frame.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kRecognizeMethodLetter = 3;
constexpr uint8_t kRecognizeDoneDraft = 4;
constexpr uint8_t kLocatedByMethod1 = 1;
constexpr uint8_t kLocatedByMethod2 = 2;
constexpr Status kAnalysisOutOfMemory = 0x1001;

struct StageTop {
    uint16_t stage;
    JobTaskFunction function;
};

// Queued last-first, so that they run locate, segmentation, line pass, word
// pass, post-processing, results.
constexpr StageTop kRecognizeStages[] = {
    {kRecognizeFinalStage, RecognizeFinalTask}, {kPostProcJobStage, PostProcStageTask},
    {kWordPassJobStage, WordPassStageTask},     {kLinePassJobStage, LinePassStageTask},
    {kSegmentJobStage, SegmentStageTask},       {kLocateJobStage, LocateTask},
};

bool ImageHoldsPixels(const ImageRecord* image) {
    return image != nullptr && (image->state_flags & kImageHoldsPixels) != 0;
}

// A page image the engine let go of (its pixels are in the file that backs
// it, for instance after an earlier job cut pictures and then ran out of
// memory) is read back, so that the page is recognizable as before.
Status PixelsReload(ImageRecord* image) {
    if (image == nullptr || ImageHoldsPixels(image) || (image->state_flags & kImageFileBacked) == 0 ||
        image->width == 0 || image->height == 0) {
        return kOk;
    }
    ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    Status st = ImageRectLock(image, &all);
    if (st != kOk) {
        return st;
    }
    return ImageRectUnlock(image, &all);
}

// A job that ends leaves an empty scheduler behind. A scheduler that cannot
// be made again now is made by the next job start.
void SchedulerRenew(ClientRecord* client) {
    EngineState& e = EngineStateGet();
    if (e.locate_running != 0 || e.deskew_running != 0) {
        return;  // their tasks share the queue
    }
    SchedulerDestroy(client->scheduler);
    client->scheduler = nullptr;
    JobScheduler* fresh = nullptr;
    if (SchedulerCreate(&fresh) == kOk) {
        client->scheduler = fresh;
    }
}

}  // namespace

Status RecognizeRunQueue(PageRecord* page, EngineSettings* settings, JobScheduler* scheduler) {
    page->flags = static_cast<uint16_t>(page->flags & ~kPageRecognized);
    Status st = PageRegionsClear(page, kAllRegionList);
    if (st != kOk) {
        return st;
    }
    if (page->locate_state == kLocateByCaller) {
        page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
    }
    PageREPageFree(page);
    int queued = 0;
    for (const StageTop& top : kRecognizeStages) {
        JobTask* task = nullptr;
        st = JobTaskQueue(0, scheduler, top.stage, settings, top.function, &task);
        if (st != kOk) {
            for (int i = 0; i < queued; ++i) {
                SchedulerRetire(scheduler);
            }
            return st;
        }
        task->flags |= kTaskJobHead;
        ++queued;
    }
    return kOk;
}

namespace {

Status RecognizeJobStart(PageRecord* page, uint16_t method, ClientRecord* client) {
    // Checked before anything changes: a page without pixels keeps its
    // statuses and its locate result.
    Status reloaded = PixelsReload(page->image);
    if (reloaded != kOk) {
        return reloaded;
    }
    if (!ImageHoldsPixels(page->image)) {
        return QelErrNoPixels;
    }
    if (client->scheduler == nullptr) {
        Status st = SchedulerCreate(&client->scheduler);
        if (st != kOk) {
            client->scheduler = nullptr;
            return st;
        }
    }
    EngineSettings* settings = client->settings;
    settings->module_instance = client->instance;
    settings->current_page = page;
    page->job_client = client;
    bool blend = true;
    if (page->locate_state == kLocateByCaller) {
        page->locate_status = kLocateByCaller;
    } else {
        blend = page->locate_state == kLocateNone;
        uint8_t state = settings->locate_method2 != 0 ? kLocatedByMethod2 : kLocatedByMethod1;
        page->locate_status = state;
        page->locate_state = state;
    }
    ProgressRecognizeStart(blend);
    settings->recognize_method4 = method != kRecognizeMethodLetter ? 1 : 0;
    settings->stroke_amount = 0;
    settings->close_reach = 0;
    ItalicSetsReset();
    PageWorkCountsReset();
    Status st = RecognizeRunQueue(page, settings, client->scheduler);
    if (st != kOk) {
        return st;
    }
    page->recognize_status = kRecognizeRunning;
    return kOk;
}

Status RecognizeJobStep(ClientRecord* client) {
    if (client->scheduler == nullptr) {
        return kMemOutOfMemory;
    }
    Status st = SchedulerStep(client->scheduler);
    return st == kRunQueueEmpty || st == kCancelRetired ? QelRecognizeDone : st;
}

void RecognizeJobFinish(PageRecord* page, const EngineSettings* settings) {
    page->recognize_status = settings->recognize_method4 != 0 ? kRecognizeDoneDraft : kRecognizeDone;
}

// The recognize job's public codes: out of memory in every family, a full
// disk, the image limits of the locate stage; anything else as it is.
Status RecognizePublicCode(Status st) {
    switch (st) {
        case kAnalysisOutOfMemory:
        case kLinePassDone:
        case kWordPassDone:
            return QelErrNoMemory;
        default:
            return JobPublicCode(st);
    }
}

// The job's page, or the page given when the job has none.
PageRecord* JobPage(ClientRecord* client, PageRecord* page) {
    PageRecord* running = client->settings != nullptr ? client->settings->current_page : nullptr;
    return running != nullptr ? running : page;
}

// The finishing call: the page's statuses, a fresh scheduler, the page
// written to its swap file. Answers code, or the save's failure.
Status RecognizeFinish(PageRecord* page, ClientRecord* client, Status code) {
    EngineState& e = EngineStateGet();
    RecognizeJobFinish(page, client->settings);
    SchedulerRenew(client);
    e.recognize_running = 0;
    ProgressRecognizeFinish();
    Status st = PageSave(page);
    if (st != kOk) {
        return RecognizePublicCode(st);
    }
    page->flags = static_cast<uint16_t>(page->flags & ~kPageChanged);
    return code;
}

Status PageRecognize(PageRecord* page, ClientRecord* client) {
    EngineState& e = EngineStateGet();
    if (e.recognize_running == 0) {
        Status st = RecognizeJobStart(page, client->recognize_method, client);
        if (st == QelErrNoPixels) {
            return st;
        }
        if (st != kOk) {
            PageLocateCancel(page, client);
            return RecognizePublicCode(st);
        }
        e.recognize_running = 1;
        return kOk;
    }
    PageRecord* target = JobPage(client, page);
    Status st = RecognizeJobStep(client);
    if (st == kOk) {
        return kOk;
    }
    // Pictures that could not be cut leave the page recognized all the same.
    if (st == QelRecognizeDone || st == kPictureNoMemory) {
        return RecognizeFinish(target, client, st);
    }
    RecognizeJobCancel(target, client);
    return RecognizePublicCode(st);
}

}  // namespace

Status PageRecognizeCancel(PageRecord* page, ClientRecord* client) {
    if (page->locate_status == kLocateRunning) {
        return QelErrLocating;
    }
    return RecognizeJobCancel(page, client);
}

Status RecognizeJobCancel(PageRecord* page, ClientRecord* client) {
    EngineState& e = EngineStateGet();
    Status st = client->scheduler != nullptr ? SchedulerCancel(client->scheduler) : kOk;
    if (e.recognize_running != 0) {
        RecognizeRunRelease(client->settings, JobPage(client, page));
        SchedulerRenew(client);
    }
    if (page->locate_state == kLocateByCaller) {
        page->locate_status = kLocateNone;
    }
    page->recognize_status = kRecognizeNone;
    e.recognize_running = 0;
    return st;
}

}  // namespace qel

using qel::ExportGuard;

extern "C" {

QEL_API QelStatus QelPageRecognize(QelPage page, QelClient client) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        QelStatus st = qel::JobExportArgs(client, page, true, &c, &p);
        return st != 0 ? st : qel::PageRecognize(p, c);
    });
}

QEL_API QelStatus QelPageRecognizeCancel(QelPage page, QelClient client) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&]() -> QelStatus {
        qel::ClientRecord* c = nullptr;
        qel::PageRecord* p = nullptr;
        QelStatus st = qel::JobExportArgs(client, page, false, &c, &p);
        return st != 0 ? st : qel::PageRecognizeCancel(p, c);
    });
}

}  // extern "C"
