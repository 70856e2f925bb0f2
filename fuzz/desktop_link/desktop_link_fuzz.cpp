// Link files in the docbase and desktop folders are written by other programs
// and by hand: any bytes must parse safely, and what parses must write back
// to the same link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/desktop_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::DesktopLink link;
    if (platform::ParseDesktopLink(text, link) != platform::LinkStatus::kOk) {
        return 0;
    }
    auto again = platform::FormatDesktopLink(link);
    if (!again) {
        return 0;  // e.g. a NUL byte in a value: refused on writing
    }
    platform::DesktopLink round;
    if (platform::ParseDesktopLink(*again, round) != platform::LinkStatus::kOk ||
        round.target != link.target || round.arguments != link.arguments ||
        round.description != link.description) {
        std::abort();
    }
    return 0;
}
