// Writing the client's pages as a VQF document (images and all records) or a
// VQX document (page headers and recognized regions). The document is written
// under a fresh name beside the target and renamed over it only when complete,
// so a failed write leaves no partial file and the previous file as it was.
#pragma once

#include <cstdint>

#include "api/client_record.h"

namespace qel {

// Writes every page of the client to its document path. mode kDocModeVqf or
// kDocModeVqx (0x6812 otherwise); prefs null writes no preference block.
// 0x680E without pages; 0x2403 for an image whose IFD cannot be copied.
Status DocWrite(ClientRecord* client, uint16_t mode, const ClientPreferences* prefs);

}  // namespace qel
