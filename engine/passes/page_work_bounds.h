// The most work the word pass's sample steps can do on a page, from the
// page's size as the steps found it (classifier/page_work_counts.h) and the
// limits the steps keep; bench/recognize/README.md derives each one. For
// the benches and tests that hold the counts against them.
#pragma once

#include <cstdint>

#include "classifier/page_work_counts.h"

namespace qel {

struct PageWorkBounds {
    uint64_t verify_trials;
    uint64_t relabel_walks;
    uint64_t retry_trials;
    uint64_t adaptive_rereads;
    uint64_t distances;  // every page step, from the searches the page made
};

PageWorkBounds PageWorkBoundsOf(const PageWorkCounts& counts);

}  // namespace qel
