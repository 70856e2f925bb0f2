// A scanned page becomes a new one-page image "NewScan<n>.tif" of the folder:
// the bitmap's rows go into an engine page, which the engine writes as a VQF
// document under that name.
#pragma once

#include "engine_client.h"

#include <cstdint>
#include <string>

namespace markora {

struct ScanImport {
    int message = 0;      // string id of the failure message, 0 on success
    QelStatus status = 0; // the export's status for message 61260
    std::string name;     // the new file's name inside the folder
};

ScanImport ImportScannedBitmap(EngineClient& client, const uint8_t* block, size_t size,
                               const std::string& folder);

}  // namespace markora
