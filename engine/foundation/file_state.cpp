// The file layer's state record, its reset and the disk-full fault.
#include "foundation/file_state.h"

namespace qel {

FileState& FileStateGet() {
    static FileState state{};
    return state;
}

void FileStateReset() {
    FileState& s = FileStateGet();
    for (std::FILE*& f : s.streams) {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
    s = FileState{};
}

void FileFaultDiskFullSet(uint64_t bytes_left) {
    FileState& s = FileStateGet();
    s.fault_on = true;
    s.fault_bytes_left = bytes_left;
}

void FileFaultClear() {
    FileState& s = FileStateGet();
    s.fault_on = false;
    s.fault_bytes_left = 0;
}

}  // namespace qel
