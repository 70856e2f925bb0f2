// The recognize job's segmentation stage. Only one recognize job runs at a
// time, so the layout being segmented is remembered here for the end task.
#include "analysis/analysis_entry.h"
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/job_tasks.h"
#include "api/page_record.h"
#include "foundation/image.h"
#include "foundation/image_strokes.h"
#include "qel.h"

namespace qel {
namespace {

enum class SegmentSource : uint8_t { kNone, kLocated, kFirstPass, kRegions };

SegmentSource g_source = SegmentSource::kNone;

EngineSettings* TaskSettings(const JobTask* task) {
    return static_cast<EngineSettings*>(task->context);
}

PageRecord* TaskPage(const JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    return settings != nullptr ? settings->current_page : nullptr;
}

// Drops the layout the stage prepared (it must not be prepared twice).
Status SourceDrop(PageRecord* page) {
    Status st = kOk;
    switch (g_source) {
        case SegmentSource::kLocated:
            st = PageLocatedDrop(page);
            break;
        case SegmentSource::kFirstPass:
            st = PageFirstPassDrop(page);
            break;
        case SegmentSource::kRegions:
            st = AnalysisLayoutFree(page->region_layout);
            page->region_layout = nullptr;
            break;
        case SegmentSource::kNone:
            break;
    }
    g_source = SegmentSource::kNone;
    return st;
}

void ThickImageFree(EngineSettings* settings) {
    if (settings->thick_image != nullptr) {
        ImageDestroy(settings->thick_image);
        settings->thick_image = nullptr;
    }
}

// The copy of the page image the round in hand reads (thick_image): its
// gaps closed when the round says so, then reweighed by its stroke amount.
// Answers kQelBadRect for a round that reads the image itself.
Status ReadCopyMake(EngineSettings* settings, ImageRecord* image) {
    if (settings->close_reach == 0) {
        return settings->stroke_amount != 0
                   ? ImageStrokesCopy(image, static_cast<int16_t>(settings->stroke_amount),
                                      &settings->thick_image)
                   : kQelBadRect;
    }
    ImageRecord* closed = nullptr;
    Status st = ImageGapsClosedCopy(image, static_cast<int16_t>(settings->close_reach), &closed);
    if (st != kOk || settings->stroke_amount == 0) {
        settings->thick_image = closed;
        return st;
    }
    st = ImageStrokesCopy(closed, static_cast<int16_t>(settings->stroke_amount),
                          &settings->thick_image);
    ImageDestroy(closed);
    return st;
}

}  // namespace

void SegmentStageAbandon(EngineSettings* settings, PageRecord* page) {
    if (settings != nullptr && settings->segment_context != nullptr) {
        AnalysisSegmentAbandon(settings->segment_context);
        settings->segment_context = nullptr;
    }
    if (settings != nullptr) {
        ThickImageFree(settings);
    }
    if (page != nullptr) {
        SourceDrop(page);
    }
    g_source = SegmentSource::kNone;
}

void SegmentStageTask(JobTask* task) {
    JobTaskFinish(task, JobStageQueue(task->scheduler, kSegmentStage, task->context,
                                      SegmentBeginTask, SegmentStepTask, SegmentEndTask));
}

void SegmentBeginTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if (page->repage != nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    g_source = SegmentSource::kNone;
    void* layout = nullptr;
    Status st = kOk;
    ClientRecord* client = page->job_client;
    if (page->locate_state == kLocateByCaller && client != nullptr && client->small_region != 0) {
        layout = page->first_pass;
        g_source = SegmentSource::kFirstPass;
        st = layout != nullptr ? AnalysisRecognizePrepare(layout) : kOk;
    } else if (page->locate_state == kLocateByCaller) {
        if (page->region_layout == nullptr && page->layout != nullptr) {
            st = RegionLayoutBuild(page);
        }
        layout = page->region_layout;
        g_source = SegmentSource::kRegions;
    } else {
        layout = page->layout;
        g_source = SegmentSource::kLocated;
        // The first reading keeps the page as it was located for the rounds
        // that may read copies of its image: they are located alike. Not
        // kept, each such round locates the page itself.
        if (layout != nullptr && settings->stroke_amount == 0 && settings->close_reach == 0 &&
            settings->recognize_method4 == 0 && settings->copy_layout == nullptr) {
            AnalysisLayoutCopy(layout, &settings->copy_layout);
        }
        st = layout != nullptr ? AnalysisRecognizePrepare(layout) : kOk;
    }
    if (st != kOk || layout == nullptr) {
        // A layout whose preparing failed is not used again.
        if (st != kOk) {
            SourceDrop(page);
        }
        g_source = SegmentSource::kNone;
        JobTaskFinish(task, st);
        return;
    }
    // A page read again is cut from a reweighed (or gap-closed) copy of its
    // image, made after preparing, which erased the rules and grid strokes.
    // When memory is too short for the copy, the page is read from its own
    // image: that reading is no better than the one kept, which the job then
    // finishes with.
    ImageRecord* image = page->image;
    if (ReadCopyMake(settings, page->image) == kOk) {
        image = settings->thick_image;
    }
    void* context = nullptr;
    st = AnalysisSegmentBegin(layout, image, settings->recognize_method4 != 0 ? 1 : 0, &context);
    if (st != kOk) {
        AnalysisSegmentAbandon(context);
        ThickImageFree(settings);
        SourceDrop(page);
        JobTaskFinish(task, st);
        return;
    }
    settings->segment_context = context;
    JobTaskFinish(task, kOk);
}

void SegmentStepTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    if (settings == nullptr || settings->segment_context == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    JobTaskStepResult(task, AnalysisSegmentStep(settings->segment_context), kAnalysisSegmentDone);
}

// Runs inside a cancel too, also after a begin that never ran.
void SegmentEndTask(JobTask* task) {
    EngineSettings* settings = TaskSettings(task);
    PageRecord* page = TaskPage(task);
    if (settings == nullptr || page == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    void* context = settings->segment_context;
    settings->segment_context = nullptr;
    if (context == nullptr) {
        g_source = SegmentSource::kNone;
        JobTaskFinish(task, kOk);
        return;
    }
    if (SchedulerCancelRequested(task->scheduler)) {
        AnalysisSegmentAbandon(context);
        ThickImageFree(settings);
        JobTaskFinish(task, SourceDrop(page));
        return;
    }
    REPage* repage = nullptr;
    Status st = AnalysisSegmentEnd(context, &repage, page->skew);
    ThickImageFree(settings);
    Status dropped = SourceDrop(page);
    if (st != kOk) {
        AnalysisREPageDestroy(repage);
        JobTaskFinish(task, st);
        return;
    }
    page->repage = repage;
    JobTaskFinish(task, dropped);
}

}  // namespace qel
