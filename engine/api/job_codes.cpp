#include "api/job_codes.h"

#include "foundation/file_layer.h"

namespace qel {
namespace {

constexpr Status kAnalysisOutOfMemory = 0x1001;
constexpr Status kAnalysisTooLarge = 0x1003;
constexpr Status kAnalysisTooNarrow = 0x1004;
constexpr Status kAnalysisTooShort = 0x1005;

// Memory families: blocks and handles (0x20xx) and sub-heaps (0x22xx).
bool IsMemoryCode(Status st) {
    return (st & 0xFF00) == 0x2000 || (st & 0xFF00) == 0x2200;
}

}  // namespace

ClientRecord* JobCheckedClient(QelClient client) {
    return ClientIsValid(client) ? reinterpret_cast<ClientRecord*>(client) : nullptr;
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
