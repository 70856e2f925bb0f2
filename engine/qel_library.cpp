// libqel.so is the engine's static library wrapped whole; the exported entry
// points carry QEL_API in qel.h, everything else stays hidden.
#include "qel.h"
