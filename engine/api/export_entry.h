// Entry points of the export writers that the export driver runs: the job
// record it fills, the output buffer it makes and frees around the writer, and
// one writer per internal format code. The writers live in export/, above this
// folder; they find the job through the client's export-state field.
#pragma once

#include <cstdint>

#include "api/client_record.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_status.h"

namespace qel {

constexpr int kExportPathBytes = 160;  // output and picture paths, with the NUL
constexpr int kExportSwitchCount = 8;

// The option block; the driver always passes the same values (all switches
// on, nothing suppressed, paper and margins taken from the pages).
struct ExportOptions {
    uint16_t paper;      // 0: from the pages
    int16_t margins[4];  // left, top, right, bottom; all 0: from the pages
    uint32_t switches[kExportSwitchCount];
    uint16_t suppressed;  // LineStyle attribute bits that style changes ignore
};

struct ExportJob {
    MemHandleId own_handle;
    FileSlot work_slot;  // the work file a writer keeps beside the output, 0 for none
    ExportOptions options;
    uint32_t ansi;  // 1: text as it stands; 0: converted to the OEM code page
    char work_path[kFilePathMax + 1];
    uint16_t picture_mode;  // 0 none, 1 embedded, 8 BMP files, 12 Ami Pro, 13 GIF files
    char picture_path[kExportPathBytes];
    uint16_t regions_written;
    uint16_t regions_total;
    uint16_t font;  // the style last written by the RTF, HTML, WordPerfect and Ami Pro writers
    uint16_t attributes;
    uint8_t point_size;
    char output_path[kExportPathBytes];
    uint16_t format;  // internal format code
    const ClientPreferences* prefs;
    uint16_t picture_counter;  // starts at 1
};

// The job of the running export (the client's export-state field), or null.
inline ExportJob* ExportJobOf(const ClientRecord* client) {
    return client == nullptr ? nullptr : static_cast<ExportJob*>(client->export_state);
}

// The output buffer: 16384 bytes, or 8192 when that cannot be had; answers
// the memory manager's code when neither can.
Status ExportBufferCreate();
Status ExportBufferDestroy();
// Unlocks and frees the job's handle; null does nothing.
Status ExportJobFree(ExportJob* job);

// The writers; each answers 0 or the first failing status, and leaves the
// file at the path as it was on failure. The driver passes page breaks 1 and
// split mode 0.
Status ExportLotus(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t split);
Status ExportAmiPro(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t split);
Status ExportText(ClientRecord* client, const char* path, uint16_t mode, uint16_t split,
                  uint16_t tab, uint16_t page_breaks);
Status ExportColumnText(ClientRecord* client, const char* path, uint16_t split,
                        uint16_t page_breaks);
Status ExportExcel(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t split);
Status ExportRtf(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t split);
Status ExportWordPerfect(ClientRecord* client, const char* path, uint16_t page_breaks,
                         uint16_t split);
Status ExportCommaText(ClientRecord* client, const char* path, uint16_t split);
Status ExportHtml(ClientRecord* client, const char* path, uint16_t page_breaks, uint16_t split);

}  // namespace qel
