// The harness's results per engine and the table it prints: character and
// word accuracy over the whole corpus, pages per second, peak memory, and
// our engine's ratios to each peer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isri_measures.h"

namespace accuracy {

struct EngineResult {
    std::string name;
    bool available = false;
    std::string note;  // why it is missing, or how it was run
    int pages = 0;
    int failures = 0;  // pages where the program failed (scored as empty text)
    SetScore score;
    double seconds = 0;
    int64_t peak_kb = 0;
};

// The table; the first engine named `ours` is compared with every other.
// When `ours2` names a second build of ours, it is compared with the peers
// (every engine but the two) in a table of its own.
std::string FormatReport(const std::string& corpus, const std::vector<EngineResult>& engines,
                         const std::string& ours, const std::string& ours2 = "");

}  // namespace accuracy
