// The engine's file layer: up to 19 buffered streams named by slot numbers,
// with fixed open modes and 16-bit FileStatus codes. Paths are '/' byte
// strings handed to the system unchanged (no code-page conversion is needed
// on Linux); a path longer than kFilePathMax characters is refused with
// kFileIoError, never cut short.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

using FileSlot = uint16_t;  // 1..19; 0 means none

constexpr int kFileSlots = 20;
constexpr size_t kFilePathMax = 255;  // characters, without the closing NUL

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
// passed as 0 and ignored. A null, empty or over-long path answers
// kFileIoError (FileExists: 0; FileDelete: 0 for null or empty).

// Answers 0, kFileNotFound (mode 1, no such regular file), kFileBadMode,
// kFileNoSlot or kFileIoError; the slot is 0 on failure.
Status FileOpen(uint32_t reserved, const char* path, uint16_t mode, FileSlot* slot);
// Answers 0, kFileExistsAlready (anything at the path; the slot is left as
// it was), kFileNoSlot or kFileIoError.
Status FileCreate(uint32_t reserved, const char* path, FileSlot* slot);
// Creates a new file for reading and writing; kFileExistsAlready when
// anything is at the path (never opens or replaces an existing file or link).
Status FileCreateExclusive(const char* path, FileSlot* slot);
// Answers kFileIoError for a bad slot and kFileDiskFull when buffered data
// could not be written out (a failed flush or close, or a write that had
// already failed); the slot is free afterwards in every case.
Status FileClose(FileSlot slot);
// Answers 0 when the file is gone (or never was), kFileDeleteFailed when it
// still exists.
Status FileDelete(uint32_t reserved, const char* path);
// 1 only for a regular file that can be opened for reading.
uint16_t FileExists(uint32_t reserved, const char* path);
// Answers kFileIoError for a bad slot or a file of 4 GiB or more; the
// position is kept.
Status FileSizeGet(FileSlot slot, uint32_t* size);
// Answers 0, kFileEnd (fewer bytes than asked, or none at the end of the
// file) or kFileIoError (nothing read for another reason, bad slot).
Status FileRead(FileSlot slot, void* buffer, uint16_t count);
// Answers 0, kFileDiskFull (short write, no space) or kFileIoError (bad slot,
// nothing written for another reason).
Status FileWrite(FileSlot slot, const void* buffer, uint16_t count);
// Mode kFileSeekStart takes the offset as unsigned; from the end or the
// current position it is a signed 32-bit distance (callers pass negative
// distances cast to u32). Answers 0 or kFileIoError.
Status FileSeek(FileSlot slot, uint32_t offset, uint16_t mode);
Status FileSeekRead(FileSlot slot, uint32_t offset, uint16_t mode, void* buffer, uint16_t count);
Status FileSeekWrite(FileSlot slot, uint32_t offset, uint16_t mode, const void* buffer,
                     uint16_t count);
Status FileTellGet(FileSlot slot, uint32_t* position);
Status FileLayerInit(void* instance);

}  // namespace qel
