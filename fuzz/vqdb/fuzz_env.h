// Shared by the data-file fuzz targets: a private folder for the file the
// loaders read, the memory manager started once for the run, and a count of
// live blocks and handles that shows whether a load released all it built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace scrivix::fuzz {

// The private folder, removed with its files when the run ends.
struct PrivateFolder {
    std::string path;
    PrivateFolder() {
        char tmpl[] = "/tmp/scrivix-fuzz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::abort();
        }
        path = tmpl;
    }
    ~PrivateFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::string& Folder() {
    static const PrivateFolder folder;
    return folder.path;
}

inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = Folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size)) {
        std::abort();
    }
    std::fclose(f);
    return path;
}

inline void EngineMemoryStart() {
    static const bool started = [] {
        qel::MemStateReset();
        return qel::MemHeapTableInit() == 0 && qel::MemHandleTableInit() == 0 &&
               qel::FileLayerInit(nullptr) == 0;
    }();
    if (!started) {
        std::abort();
    }
}

inline int LiveAllocations() {
    const qel::MemState& s = qel::MemStateGet();
    int n = 0;
    for (int i = 1; i < qel::kMemBlockTableSlots; ++i) {
        n += s.blocks[i].address != nullptr ? 1 : 0;
    }
    for (int i = 1; i <= qel::kMemHandleCount; ++i) {
        n += s.handles[i].address != nullptr ? 1 : 0;
    }
    return n;
}

}  // namespace scrivix::fuzz
