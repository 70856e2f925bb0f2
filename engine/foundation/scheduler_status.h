// Status codes of the job scheduler (0x31xx-0x32xx).
#pragma once

#include "foundation/mem_status.h"

namespace qel {

constexpr Status kTaskNoFunction = 0x3102;
constexpr Status kRunQueueEmpty = 0x3202;         // the job has finished
constexpr Status kCancelRetired = 0x3203;         // the cancel marker was reached and retired
constexpr Status kSchedulerBadArgument = 0x3204;  // a null scheduler or task

}  // namespace qel
