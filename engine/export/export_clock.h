// The clock the Ami Pro head records (seconds since 1 January 1970, UTC), with
// a fixed value for tests that compare whole documents.
#pragma once

#include <cstdint>

namespace qel {

uint32_t ExportClockSeconds();
// fixed: every later reading answers seconds until the clock is released
// with fixed false.
void ExportClockFix(bool fixed, uint32_t seconds);

}  // namespace qel
