// The fixed parts of a VQF/VQX document: the TIFF header with the format
// version and page count at bytes 8-11, the 46-byte version block at 12, the
// optional "USRPRE" preference block, and the write modes.
#pragma once

#include <cstdint>

namespace qel {

constexpr uint16_t kDocModeVqx = 2;  // page header and recognized regions only
constexpr uint16_t kDocModeVqf = 3;  // page images and every record
constexpr uint16_t kDocFormatVersion = 1;
constexpr uint16_t kTiffMagic42 = 42;
constexpr uint32_t kDocInfoPos = 8;
constexpr uint32_t kDocVersionPos = 12;
constexpr uint32_t kDocVersionBytes = 46;
constexpr uint32_t kDocPrefNamePos = kDocVersionPos + kDocVersionBytes;  // 58
constexpr uint32_t kDocPrefNameBytes = 8;
constexpr uint32_t kDocPrefPos = kDocPrefNamePos + kDocPrefNameBytes;  // 66
constexpr uint32_t kDocPrefBytes = 256;
constexpr uint32_t kDocFirstIfdPlain = kDocPrefNamePos;                 // 58
constexpr uint32_t kDocFirstIfdWithPref = kDocPrefPos + kDocPrefBytes;  // 322
constexpr const char* kDocVersionText = "Veltrane Scrivix for Windows v2.0";
constexpr const char* kDocDeferText = "Defer";
constexpr const char* kDocPrefName = "USRPRE";
constexpr uint16_t kDocStoreCompression = 4;  // Group 4

// Progress events of writing and reading.
constexpr uint16_t kProgressDocWriteStart = 6;
constexpr uint16_t kProgressDocWriteEnd = 8;
constexpr uint16_t kProgressDocReadStart = 9;
constexpr uint16_t kProgressDocReadEnd = 11;
constexpr uint16_t kProgressDocPages = 84;

}  // namespace qel
