// DROPFILES blocks arrive from other programs over the hand-off socket and the
// clipboard: decoding any bytes must stay inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/base/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DropFiles out;
    if (platform::DecodeDropFiles({data, size}, out) == platform::DropFilesStatus::kOk &&
        !out.wide) {
        auto again = platform::EncodeDropFiles(out.paths);
        platform::DropFiles round;
        if (!again || platform::DecodeDropFiles(*again, round) != platform::DropFilesStatus::kOk ||
            round.paths != out.paths) {
            std::abort();
        }
    }
    return 0;
}
