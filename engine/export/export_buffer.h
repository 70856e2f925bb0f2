// The export's one output buffer and its put operations, the unbuffered
// writes that bypass it, the progress count of written regions, and the
// output file itself: written beside the caller's path and renamed over it
// only when complete, so a failed export leaves the caller's file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "api/export_entry.h"
#include "foundation/file_layer.h"

namespace qel {

constexpr uint16_t kExportBufferBytes = 16384;
constexpr uint16_t kExportBufferSmallBytes = 8192;
constexpr uint16_t kExportBufferHeader = 8;  // bytes kept free at the end of the data
constexpr Status kExportWorkFileStuck = 0x1C02;
constexpr Status kExportLotusColumnWide = 0x1C40;
constexpr Status kExportTooManyRows = 0x1C41;
constexpr Status kExportTreeNoMemory = 257;
constexpr uint16_t kProgressExportRegion = 115;
constexpr uint16_t kExportCopyBlock = 1024;

struct ExportBuffer {
    uint16_t capacity;  // the whole allocation, this header included
    uint16_t used;
    uint8_t* data;
};

// The buffer of the running export, or null.
ExportBuffer* ExportBufferGet();

Status ExportBufferFlush(FileSlot file);
Status ExportPutByte(FileSlot file, uint8_t byte);
Status ExportPutString(FileSlot file, const char* s);
Status ExportPutBytes(FileSlot file, const void* bytes, uint16_t count);
Status ExportPutWord(FileSlot file, uint16_t value);
Status ExportPutDword(FileSlot file, uint32_t value);
// printf-style put of a short formatted string (numeric fields of the formats).
Status ExportPutFormat(FileSlot file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

Status ExportWriteByte(FileSlot file, uint8_t byte);
Status ExportWriteString(FileSlot file, const char* s);
Status ExportWriteBytes(FileSlot file, const void* bytes, uint16_t count);
Status ExportWriteWord(FileSlot file, uint16_t value);
Status ExportWriteDword(FileSlot file, uint32_t value);

// Counts one written region and posts event 115 (every count up to 100
// regions in all, about fifty events beyond).
Status ExportProgress(ExportJob* job);

// Copies the rest of `from` (from its current position) to `to` in blocks of
// 1024 bytes, straight to the file.
Status ExportFileCopy(FileSlot from, FileSlot to);

// The output file of one writer: a fresh file beside the target path. Commit
// renames it over the target; a writer that returns without committing (an
// error, an exception) removes it, so nothing partial is left behind.
class ExportOutput {
  public:
    ExportOutput() = default;
    ~ExportOutput();
    ExportOutput(const ExportOutput&) = delete;
    ExportOutput& operator=(const ExportOutput&) = delete;

    // Answers kFileIoError for a path that names a folder, or the file layer's
    // code when the file beside it cannot be made.
    Status Create(const char* path);
    FileSlot slot() const { return slot_; }
    // Flushes the buffer, closes and renames; on any failure the temporary
    // file is removed and the status answered.
    Status Commit();
    void Abandon();

  private:
    FileSlot slot_ = 0;
    std::string temp_;
    std::string target_;
};

// The work file of the job (its path in the temp folder): any old one is
// deleted first (0x1C02 when it stays), then made new for reading and writing.
// Release closes and deletes it; it is also released when the object dies.
class ExportWorkFile {
  public:
    explicit ExportWorkFile(ExportJob* job) : job_(job) {}
    ~ExportWorkFile() { Release(); }
    ExportWorkFile(const ExportWorkFile&) = delete;
    ExportWorkFile& operator=(const ExportWorkFile&) = delete;
    Status Create();
    FileSlot slot() const { return slot_; }
    void Release();

  private:
    ExportJob* job_;
    FileSlot slot_ = 0;
};

}  // namespace qel
