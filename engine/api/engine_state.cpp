/*
 * Keeps the engine's one process-wide record and shuts the whole engine down from whatever state
 * it is in, closing the recognizer, dictionaries and images before the memory, file and progress
 * layers and clearing the record last.
 */
#include "api/engine_state.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "classifier/feature_memo.h"
#include "classifier/recognizer.h"
#include "classifier/shape_key_memo.h"
#include "foundation/file_state.h"
#include "foundation/image.h"
#include "foundation/image_store.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "foundation/t4_tables.h"
#include "passes/seg_driver.h"
#include "passes/word_alternatives.h"
#include "postproc/dict_main.h"
#include "postproc/dict_user.h"
#include "postproc/postproc_state.h"

namespace qel {
namespace {

// Constant-initialized, so it is there before any code of the library runs.
constinit EngineState g_engine{};

void PrivateFolderRemove(EngineState& e) {
    // remove_all deletes a whole tree, so it runs only for a folder marked as made by the engine
    // and with a path to name it.
    if (!e.temp_dir_made || e.temp_dir[0] == '\0') {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(e.temp_dir), ec);
}

}  // namespace

EngineState& EngineStateGet() {
    return g_engine;
}

void EngineStateReset() {
    EngineState& e = g_engine;
    ImageStoreCurrentSet(nullptr);
    SegmenterClose(RecognizerContextGet());
    MorphologyTablesFree();
    ShapeKeyMemoClose();
    FeatureMemoClose();
    if (RecognizerContextGet() != nullptr) {
        RecognizerClose(RecognizerContextGet());
    }
    PostProcStateReset();
    DictUserFree();
    DictMainFree();
    ImageHeapTerm();
    MemHandleTableFree();
    MemHeapTableFree();
    T4TablesTerm();
    FileStateReset();
    MemStateReset();
    ProgressStateReset();
    // Comes before the record is cleared, which would wipe the path and the flag this call reads.
    PrivateFolderRemove(e);
    e = EngineState{};
}

}  // namespace qel
