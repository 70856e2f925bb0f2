// The export driver: the public format codes of QelClientExport, what each
// becomes for the export writers (internal code, text and line variants), the
// settings the writers get, and the document formats 12 and 13.
#pragma once

#include <cstdint>

#include "api/client_record.h"

namespace qel {

constexpr uint16_t kFormatVqf = 12;
constexpr uint16_t kFormatVqx = 13;
constexpr Status kExportNoWriter = 0x1C03;
constexpr const char* kExportWorkFileName = "~vqtmp00.tmp";

struct ExportFormat {
    uint16_t code;         // public code
    uint16_t internal;     // the writers' code; 0 for the documents
    uint8_t text_variant;  // ExportText: 0 plain, 1 with line breaks
    uint8_t line_variant;  // 1 unless the table names 0
};

// The table row of a public code, or null.
const ExportFormat* ExportFormatFind(uint16_t code);

// The settings one writer call gets.
struct ExportSettings {
    uint16_t internal;
    uint8_t text_variant;
    uint8_t line_variant;
    uint8_t ansi;                      // 1 for code page 1; 0 makes the writers convert to OEM
    uint16_t picture_mode;             // 0, 1, 8 or 13
    char work_path[kClientPathBytes];  // the writers' work file in the engine's temp folder
};
Status ExportSettingsMake(const ClientRecord* client, const ExportFormat& format,
                          ExportSettings* out);

// Runs the writer of the settings' internal code; 0x1C03 when there is none.
Status ExportRun(ClientRecord* client, const char* path, const ExportSettings& settings);

}  // namespace qel
