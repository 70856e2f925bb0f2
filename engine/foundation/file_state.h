// The file layer's process-wide state in one record: the open streams, what
// each slot did last, and the disk-full fault used by tests of the writers.
// FileStateReset closes every stream, so the engine can start again.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/file_layer.h"

namespace qel {

struct FileState {
    std::FILE* streams[kFileSlots];
    uint8_t last_op[kFileSlots];       // read or write, so a switch can re-seek
    uint8_t wrote[kFileSlots];         // the stream was written to
    uint8_t write_failed[kFileSlots];  // a write failed: the close reports it
    uint16_t high_water;               // next never-used slot; 0 before first use
    bool fault_on;
    uint64_t fault_bytes_left;  // bytes the "disk" still takes while the fault is on
};

FileState& FileStateGet();
void FileStateReset();

// Test hook: from now on the layer writes only `bytes_left` more bytes, as
// on a disk that is nearly full; the write that crosses the limit writes what
// fits and answers kFileDiskFull, and so does the close of its stream.
void FileFaultDiskFullSet(uint64_t bytes_left);
void FileFaultClear();

}  // namespace qel
