// Anchor of the engine's internal static library; each folder adds its own
// sources to qel_core from its CMakeLists.txt.
#include "qel.h"
