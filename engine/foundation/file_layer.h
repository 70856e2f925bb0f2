// The engine's file layer: up to 19 buffered streams named by slot numbers,
// with fixed open modes and 16-bit FileStatus codes. Paths are '/' byte
// strings; an over-long path is an error, never a truncation.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

using FileSlot = uint16_t;  // 1..19; 0 means none

constexpr int kFileSlots = 20;

// FileStatus
constexpr Status kFileIoError = 0x2102;  // I/O error, bad slot or stream not open
constexpr Status kFileEnd = 0x2103;      // end of file: not all of the count read
constexpr Status kFileBadMode = 0x2104;
constexpr Status kFileDeleteFailed = 0x2105;
constexpr Status kFileExistsAlready = 0x2106;
constexpr Status kFileDiskFull = 0x2107;  // short write, failed flush or close
constexpr Status kFileNotFound = 0x2108;
constexpr Status kFileNoSlot = 0x210D;

// Open modes.
constexpr uint16_t kFileModeRead = 1;       // "rb", the file must exist
constexpr uint16_t kFileModeWrite = 2;      // "wb", created or truncated
constexpr uint16_t kFileModeReadWrite = 3;  // "r+b", an existing file

// Seek modes.
constexpr uint16_t kFileSeekStart = 1;
constexpr uint16_t kFileSeekEnd = 2;
constexpr uint16_t kFileSeekCurrent = 0;

// The first argument of FileOpen, FileCreate, FileDelete and FileExists is
// passed as 0 and ignored.
Status FileOpen(uint32_t reserved, const char* path, uint16_t mode, FileSlot* slot);
Status FileCreate(uint32_t reserved, const char* path, FileSlot* slot);
// Answers kFileDiskFull when buffered data could not be written out.
Status FileClose(FileSlot slot);
Status FileDelete(uint32_t reserved, const char* path);
// 1 only for a regular file that can be opened for reading.
uint16_t FileExists(uint32_t reserved, const char* path);
Status FileSizeGet(FileSlot slot, uint32_t* size);
Status FileRead(FileSlot slot, void* buffer, uint16_t count);
Status FileWrite(FileSlot slot, const void* buffer, uint16_t count);
Status FileSeek(FileSlot slot, uint32_t offset, uint16_t mode);
Status FileSeekRead(FileSlot slot, uint32_t offset, uint16_t mode, void* buffer, uint16_t count);
Status FileSeekWrite(FileSlot slot, uint32_t offset, uint16_t mode, const void* buffer,
                     uint16_t count);
Status FileTellGet(FileSlot slot, uint32_t* position);
Status FileLayerInit(void* instance);

}  // namespace qel
