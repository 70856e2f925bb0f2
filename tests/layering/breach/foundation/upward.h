// A foundation file that reaches up into the API layer.
#pragma once
#include "foundation/mem_status.h"
#include "api/page_record.h"
