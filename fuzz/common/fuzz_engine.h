// One engine and client per fuzzing process, started on first use in a
// private folder of its own (made with mkdtemp), stopped at exit and the
// folder removed with whatever the target wrote into it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qel.h"

namespace fuzz {

struct FuzzEngine {
    std::string folder;
    QelClient client = nullptr;
};

// prefix names the folder under /tmp; prepare (or null) runs once after the
// start, e.g. to put fixed input files into the folder.
inline FuzzEngine& FuzzEngineStarted(const char* prefix,
                                     void (*prepare)(const FuzzEngine&) = nullptr) {
    // Never destroyed, so that the exit handler still finds it.
    static FuzzEngine* engine = [&] {
        auto* e = new FuzzEngine;
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        e->folder = pattern;
        if (QelInit(SCRIVIX_DATA_DIR, e->folder.c_str()) != 0 ||
            QelClientCreate(&e->client) != 0) {
            abort();
        }
        if (prepare != nullptr) {
            prepare(*e);
        }
        atexit([] {
            QelClientDestroy(engine->client);
            QelTerm();
            std::error_code ec;
            std::filesystem::remove_all(engine->folder, ec);
        });
        return e;
    }();
    return *engine;
}

}  // namespace fuzz
