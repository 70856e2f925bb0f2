// The deskew job's tasks. The rotation under way belongs to the one running
// deskew job; its map goes to the page that was straightened.
#include "api/job_tasks.h"

#include <cstring>

#include "analysis/analysis_entry.h"
#include "api/caller_region_list.h"
#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/page_record.h"
#include "foundation/image.h"
#include "foundation/image_store.h"
#include "qel.h"

namespace qel {
namespace {

// The rotation of the running deskew job (only one runs at a time).
struct DeskewRotation {
    void* state;
    int16_t skew;
};
DeskewRotation g_rotation{nullptr, 0};

PageRecord* TaskPage(const JobTask* task) {
    auto* settings = static_cast<EngineSettings*>(task->context);
    return settings != nullptr ? settings->current_page : nullptr;
}

bool ImageHoldsPixels(const ImageRecord* image) {
    return image != nullptr && (image->state_flags & kImageHoldsPixels) != 0;
}

// The rotated image goes into the client's image store, replacing the page it
// had there.
Status RotationFinish(PageRecord* page) {
    int16_t map[kSkewMapFields] = {};
    AnalysisRotateEnd(g_rotation.state, map);
    g_rotation.state = nullptr;
    page->flags |= kPageStraightened;
    std::memcpy(page->skew_map, map, sizeof map);
    page->skew_map_on = 1;
    EngineState& e = EngineStateGet();
    e.deskew_result_valid = static_cast<uint16_t>(g_rotation.skew);
    std::memcpy(e.skew_map, map, sizeof map);
    g_rotation.skew = 0;
    ClientRecord* client = page->job_client;
    if (client != nullptr && client->store != nullptr &&
        page->image->backing_file == client->store) {
        ImageStorePageRemove(page->image);
    }
    return QelClientImageTmpFileSet(nullptr, reinterpret_cast<QelImage>(page->image), 1);
}

// After the first pass: the skew, and the start of a rotation when needed.
// Answers 0 to run again, kDone-like codes through finish.
void FirstPassDone(JobTask* task, PageRecord* page) {
    int16_t skew = 0;
    Status st = AnalysisSkewEstimate(page->first_pass, &skew);
    page->skew = skew;
    if (st != kOk) {
        JobTaskFinish(task, st);
        return;
    }
    page->flags2 |= kPageFirstPassCurrent;
    // Nothing is turned now: the page keeps the map of the rotation that made
    // its image (off after a new image was read), so a second deskew of a
    // straightened page does not lose how it maps to the scanned page.
    if (skew == 0) {
        JobTaskFinish(task, kOk);
        return;
    }
    // The caller's regions (page coordinates) are kept clear of the rows the
    // rotation shifts; only a page whose regions the caller set has them.
    CallerRegionList regions;
    if (page->locate_state == kLocateByCaller) {
        st = regions.Build(page, true);
        if (st != kOk) {
            JobTaskFinish(task, st);
            return;
        }
    }
    void* rotation = nullptr;
    st = AnalysisRotateBegin(page->image, page->first_pass, skew, regions.rects(), regions.count(),
                             &rotation);
    if (st != kOk) {
        JobTaskFinish(task, st);
        return;
    }
    g_rotation = {rotation, skew};
    st = PageFirstPassDrop(page);
    if (st != kOk) {
        AnalysisRotateEnd(g_rotation.state, nullptr);
        g_rotation = {nullptr, 0};
        JobTaskFinish(task, st);
        return;
    }
    task->result = kOk;
}

}  // namespace

Status PageFirstPassRemake(PageRecord* page) {
    Status st = PageFirstPassDrop(page);
    if (st != kOk) {
        return st;
    }
    void* layout = nullptr;
    st = AnalysisFirstPassBegin(page->image, &layout);
    page->first_pass = layout;
    return st;
}

Status PageFirstPassDrop(PageRecord* page) {
    Status st = AnalysisLayoutFree(page->first_pass);
    page->first_pass = nullptr;
    page->flags2 = static_cast<uint16_t>(page->flags2 & ~kPageFirstPassCurrent);
    return st;
}

bool DeskewRotationRunning() {
    return g_rotation.state != nullptr;
}

void DeskewRotationAbandon() {
    if (g_rotation.state != nullptr) {
        AnalysisRotateEnd(g_rotation.state, nullptr);
    }
    g_rotation = {nullptr, 0};
}

void DeskewTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    PageFirstPassDrop(page);
    if (!ImageHoldsPixels(page->image)) {
        JobTaskFinish(task, kDeskewNoImage);
        return;
    }
    PageGeometryFromImage(page, page->image);
    JobTaskFinish(task, JobStageQueue(task->scheduler, kFirstPassStage, task->context,
                                      FirstPassBeginTask, DeskewStepTask, DeskewEndTask));
}

void FirstPassBeginTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if ((page->flags2 & kPageFirstPassCurrent) != 0) {
        JobTaskFinish(task, kOk);
        return;
    }
    // A first pass that is not current (an earlier job was cancelled during
    // its scan) is dropped before the new one is made.
    JobTaskFinish(task, PageFirstPassRemake(page));
}

void DeskewStepTask(JobTask* task) {
    PageRecord* page = TaskPage(task);
    if (page == nullptr) {
        JobTaskFinish(task, QelErrBadPage);
        return;
    }
    if (g_rotation.state != nullptr) {
        Status st = AnalysisRotateStep(g_rotation.state);
        if (st == kOk) {
            task->result = kOk;
        } else if (st == kAnalysisRotateDone) {
            JobTaskFinish(task, RotationFinish(page));
        } else {
            JobTaskFinish(task, st);
        }
        return;
    }
    if (page->first_pass == nullptr) {
        JobTaskFinish(task, kOk);
        return;
    }
    Status st = AnalysisFirstPassStep(page->first_pass);
    if (st == kOk) {
        task->result = kOk;
    } else if (st != kAnalysisPhaseDone) {
        JobTaskFinish(task, st);
    } else {
        FirstPassDone(task, page);
    }
}

// Also releases a rotation that a cancel or a failure left open.
void DeskewEndTask(JobTask* task) {
    DeskewRotationAbandon();
    JobTaskFinish(task, kOk);
}

}  // namespace qel
