// The locate job's tasks. The normal path scans the first pass (or keeps the
// one a deskew left) and locates the whole page in its end task; the
// small-region path scans the caller's regions only. The located zones
// become the page's text regions unless the page has regions already.
#include "analysis/analysis_entry.h"
#include "api/caller_region_list.h"
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/job_tasks.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "foundation/image.h"
#include "qel.h"

namespace qel {
namespace {

PageRecord* TaskPage(const JobTask* task) {
    auto* settings = static_cast<EngineSettings*>(task->context);
    return settings != nullptr ? settings->current_page : nullptr;
}

EngineSettings* TaskSettings(const JobTask* task) {
    return static_cast<EngineSettings*>(task->context);
}

bool ImageHoldsPixels(const ImageRecord* image) {
    return image != nullptr && (image->state_flags & kImageHoldsPixels) != 0;
}

// Located flags of the page from its zones: regions found or not, pictures.
void LocatedFlagsSet(PageRecord* page) {
    int32_t zones = AnalysisZoneCount(page->layout);
    bool pictures = false;
    AnalysisZone z{};
    for (int32_t i = 0; AnalysisZoneGet(page->layout, i, &z); ++i) {
        pictures = pictures || z.picture;
    }
    if (zones > 0) {
        page->flags = static_cast<uint16_t>(page->flags & ~kPageNoRegions);
    } else {
        page->flags |= kPageNoRegions;
    }
    if (pictures) {
        page->flags |= kPagePicturesFound;
    } else {
        page->flags = static_cast<uint16_t>(page->flags & ~kPagePicturesFound);
    }
}

// A round reading a reweighed (or gap-closed) copy of the page.
bool CopyRound(const EngineSettings* settings) {
    return settings->stroke_amount != 0 || settings->close_reach != 0;
}

}  // namespace

Status PageLocatedDrop(PageRecord* page) {
    Status st = AnalysisLayoutFree(page->layout);
    page->layout = nullptr;
    return st;
}

Status RegionsFromLayout(PageRecord* page, bool locate_pictures) {
    AnalysisZone z{};
    for (int32_t i = 0; AnalysisZoneGet(page->layout, i, &z); ++i) {
        if (z.picture && !locate_pictures) {
            continue;
        }
        PageRegion* region = nullptr;
        Status st = RegionCreate(page->heap, &region);
        if (st != kOk) {
            return st;
        }
        for (int k = 0; k < 4; ++k) {
            region->rect[k] = z.rect[k];
        }
        if (page->locate_status != kLocateByCaller) {
            uint16_t style = z.picture                            ? kRegionStylePicture
                             : page->style == kPageStyleAlternate ? kPageStyleAlternate
                                                                  : kPageStyleDefault;
            RegionStyleSet(region, style);
        }
        st = PageRegionInsert(page, region, kRegionAppend, kTextRegionList);
        if (st != kOk) {
            RegionDestroy(region);
            return st;
        }
    }
    return kOk;
}

Status RegionLayoutBuild(PageRecord* page) {
    CallerRegionList list;
    Status st = list.Build(page, false);
    if (st != kOk) {
        return st;
    }
    void* built = nullptr;
    st = AnalysisRegionLayoutBuild(page->image, page->layout, list.regions(), list.count(),
                                   page->skew_map, page->skew_map_on, &built);
    if (st != kOk) {
        AnalysisLayoutFree(built);
        return st;
    }
    st = PageLocatedDrop(page);
    AnalysisLayoutFree(page->region_layout);
    page->region_layout = built;
    return st;
}

void LocateTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if ((page->flags & kPageLocated) != 0 && page->layout != nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    Status st = PageLocatedDrop(page);
    if (st != kOk) {
        JobTaskFinish(task, st);
        return;
    }
    if (!ImageHoldsPixels(page->image)) {
        JobTaskFinish(task, kLocateNoImage);
        return;
    }
    PageGeometryFromImage(page, page->image);
    EngineSettings* settings = TaskSettings(task);
    if (settings->copy_layout != nullptr && CopyRound(settings) &&
        page->locate_state != kLocateByCaller &&
        AnalysisLayoutCopy(settings->copy_layout, &page->layout) == kOk) {
        JobTaskFinish(task, PageLocatedTake(page, settings));
        return;
    }
    ClientRecord* client = page->job_client;
    bool small =
        page->locate_state == kLocateByCaller && client != nullptr && client->small_region != 0;
    st = small ? JobStageQueue(task->scheduler, kFirstPassStage, task->context,
                               FirstPassRestartTask, RegionLocateStepTask, RegionLocateEndTask)
               : JobStageQueue(task->scheduler, kFirstPassStage, task->context, FirstPassBeginTask,
                               FirstPassStepTask, LocateRunTask);
    JobTaskFinish(task, st);
}

void FirstPassStepTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if ((page->flags2 & kPageFirstPassCurrent) != 0 || page->first_pass == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    Status st = AnalysisFirstPassStep(page->first_pass);
    if (st == kOk) {
        task->result = kOk;
        return;
    }
    JobTaskFinish(task, st == kAnalysisPhaseDone ? kOk : st);
}

// A cancel runs this end task too: it then locates nothing (the first pass
// may be unfinished) and leaves the page without a located layout.
void LocateRunTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if (SchedulerCancelRequested(task->scheduler)) {
        JobTaskFinish(task, PageLocatedDrop(page));
        return;
    }
    if (page->first_pass == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    Status st = kOk;
    EngineSettings* settings = TaskSettings(task);
    if ((page->flags2 & kPageFirstPassCurrent) == 0) {
        // A page read again from a reweighed copy (made only for
        // segmentation) is located from its own image once more, only its
        // rules and grid strokes erased by the first reading's preparing: it
        // keeps the skew measured then from all of its print, and every
        // reading of it is cut at the same skew. Measuring it again can cost
        // more than the rest of locating (where the estimate is checked on
        // levelled copies of the page, a first pass over each).
        if (CopyRound(settings)) {
            st = AnalysisSkewKnown(page->first_pass);
        } else {
            int16_t skew = 0;
            st = AnalysisSkewEstimate(page->first_pass, &skew);
            page->skew = skew;
        }
        if (st != kOk) {
            JobTaskFinish(task, st);
            return;
        }
    }
    uint16_t mode =
        settings->locate_method2 != 0 ? kAnalysisLayoutSingleColumn : kAnalysisLayoutColumns;
    void* located = nullptr;
    st = AnalysisLocate(page->image, page->first_pass, mode, &located);
    page->layout = located;
    Status dropped = PageFirstPassDrop(page);
    if (st == kOk) {
        st = dropped;
    }
    if (st != kOk) {
        // A locate cut short leaves no layout behind, and the page is not
        // located: a later job must not take the half-built layout for one.
        PageLocatedDrop(page);
        page->flags = static_cast<uint16_t>(page->flags & ~kPageLocated);
        JobTaskFinish(task, st);
        return;
    }
    // Kept when the first reading kept none; a failed copy leaves none, and
    // each later copy's round locates the page.
    if (CopyRound(settings) && settings->copy_layout == nullptr &&
        page->locate_state != kLocateByCaller) {
        AnalysisLayoutCopy(page->layout, &settings->copy_layout);
    }
    JobTaskFinish(task, PageLocatedTake(page, settings));
}

Status PageLocatedTake(PageRecord* page, const EngineSettings* settings) {
    LocatedFlagsSet(page);
    if (PageRegionCount(page, kTextRegionList) == 0) {
        Status st = RegionsFromLayout(page, settings->locate_pictures != 0);
        if (st != kOk) {
            return st;
        }
    }
    page->flags |= kPageLocated;
    return kOk;
}

void FirstPassRestartTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    JobTaskFinish(task, PageFirstPassRemake(page));
}

void RegionLocateStepTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if ((page->flags2 & kPageFirstPassCurrent) != 0 || page->first_pass == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    CallerRegionList list;
    Status st = list.Build(page, true);
    if (st == kOk) {
        st = AnalysisLocateInRegions(page->image, page->first_pass, list.regions(), list.count());
    }
    if (st == kOk) {
        task->result = kOk;
        return;
    }
    JobTaskFinish(task, st == kAnalysisPhaseDone ? kOk : st);
}

void RegionLocateEndTask(JobTask* task) {
    JobTaskFinish(task, kOk);
}

}  // namespace qel
