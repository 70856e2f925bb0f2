// Allowed: the API layer includes the foundation.
#pragma once
#include "foundation/mem_status.h"
