/*
 * Makes and frees the settings block, which stays locked for its whole life so that plain pointers
 * to it remain valid.
 */
#include "api/engine_settings.h"

#include <cstring>

namespace qel {

Status EngineSettingsCreate(EngineSettings** out) {
    *out = nullptr;
    MemHandleId handle = 0;
    Status st = MemHandleAlloc(0, kMemZeroFill, sizeof(EngineSettings), &handle);
    if (st != kOk) {
        return st;
    }
    void* address = nullptr;
    st = MemHandleLock(handle, sizeof(EngineSettings), &address);
    // A lock that reports success but gives no address is answered as out of memory, so kOk always
    // comes with a block.
    if (st != kOk || address == nullptr) {
        MemHandleFree(handle);
        return st != kOk ? st : kMemOutOfMemory;
    }
    auto* settings = static_cast<EngineSettings*>(address);
    std::memset(settings, 0, sizeof(EngineSettings));
    settings->handle = handle;
    settings->locate_pictures = 1;
    settings->picture_export_method_100 = 0;
    settings->white_out_text = 1;
    *out = settings;
    return kOk;
}

Status EngineSettingsFree(EngineSettings* settings) {
    if (settings == nullptr) {
        return kOk;
    }
    // Read before the unlock, because the handle is stored inside the block being released.
    MemHandleId handle = settings->handle;
    MemHandleUnlock(handle);
    return MemHandleFree(handle);
}

}  // namespace qel
