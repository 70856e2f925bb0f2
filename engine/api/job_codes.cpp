/*
 * Guards the entry and exit of the page jobs. An export first turns its handles into records and
 * has them checked, then has the page image checked if the job needs pixels, and only then runs
 * the job. Status codes that come out of the job are translated last, so internal codes with a
 * public counterpart do not reach the caller.
 */
#include "api/job_codes.h"

#include "api/page_record.h"
#include "foundation/file_layer.h"
#include "foundation/image.h"

namespace qel {
namespace {

constexpr Status kAnalysisOutOfMemory = 0x1001;
constexpr Status kAnalysisTooLarge = 0x1003;
constexpr Status kAnalysisTooNarrow = 0x1004;
constexpr Status kAnalysisTooShort = 0x1005;

// Memory families: blocks and handles (0x20xx) and sub-heaps (0x22xx).
bool IsMemoryCode(Status st) {
    // The high byte names the family: 0x2203 masks to 0x2200 and matches, 0x2103 masks to 0x2100
    // and does not.
    return (st & 0xFF00) == 0x2000 || (st & 0xFF00) == 0x2200;
}

}  // namespace

ClientRecord* JobCheckedClient(QelClient client) {
    return ClientIsValid(client) ? reinterpret_cast<ClientRecord*>(client) : nullptr;
}

Status JobExportArgs(QelClient client, QelPage page, bool locked, ClientRecord** c,
                     PageRecord** p) {
    *c = JobCheckedClient(client);
    *p = reinterpret_cast<PageRecord*>(page);
    // The client is judged before the page, so two null handles give QelErrBadClient. The page is
    // only compared with null; a non-null handle must already point to a live record, since its
    // lock count is read next.
    if (*c == nullptr) {
        return QelErrBadClient;
    }
    if (*p == nullptr) {
        return QelErrBadPage;
    }
    return locked && (*p)->lock_count == 0 ? QelErrPageNotLocked : kOk;
}

Status JobImageCheck(const PageRecord* page) {
    // An image record whose state flags are all zero counts as no image; one with other flags but
    // no pixels gets the second code.
    if (page->image == nullptr || page->image->state_flags == 0) {
        return QelErrNoPageImage;
    }
    return (page->image->state_flags & kImageHoldsPixels) == 0 ? QelErrNoPixels : kOk;
}

Status JobPublicCode(Status st) {
    switch (st) {
        case kAnalysisOutOfMemory:
            return QelErrNoMemory;
        case kAnalysisTooLarge:
            return QelErrImageTooLarge;
        case kAnalysisTooNarrow:
            return QelErrImageTooNarrow;
        case kAnalysisTooShort:
            return QelErrImageTooShort;
        case kFileDiskFull:
            return QelErrDiskFull;
        default:
            return IsMemoryCode(st) ? QelErrNoMemory : st;
    }
}

}  // namespace qel
