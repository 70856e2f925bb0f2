// EngineState: every process-wide value of the engine in one record (the
// registered flag that stands for the auxiliary window class, the settings,
// the current client, the temp folder, dictionary paths, proofer fonts, job
// flags, ...). QelInit fills it and QelTerm clears it; EngineStateReset stops
// everything from any state, so tests can start and stop the engine at will.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct EngineSettings;
struct ClientRecord;

constexpr size_t kTempDirBytes = 144;
constexpr size_t kEngineDictPathBytes = 128;
constexpr size_t kProoferFontBytes = 40;
constexpr int kSkewMapValues = 5;

struct EngineState {
    void* module_instance;
    // Set by QelInit in place of registering the auxiliary window class: a
    // second QelInit finds it and answers 0xF014.
    bool registered;
    EngineSettings* settings;  // null while the engine is stopped
    ClientRecord* client;      // the one client, or null
    // The engine's private folder inside the folder QelInit was given, with a
    // trailing '/'; every temporary file of the engine goes here.
    char temp_dir[kTempDirBytes];
    bool temp_dir_made;  // temp_dir was made by QelInit and goes at QelTerm
    char main_dict_path[kEngineDictPathBytes];
    char user_dict_path[kEngineDictPathBytes];
    char proofer_serif[kProoferFontBytes];
    char proofer_sans[kProoferFontBytes];
    char proofer_mono[kProoferFontBytes];
    uint32_t deskew_running;
    uint32_t locate_running;
    uint32_t recognize_running;
    uint32_t degraded_quality;  // set through QelClientRecognizeMethodSet
    uint32_t keep_repage;       // the recognition page outlives recognition and unlocks
    uint16_t deskew_result_valid;
    int16_t skew_map[kSkewMapValues];
    uint32_t swap_counter;  // next candidate of the page swap file names
    bool loading;           // page records are being loaded: no change events
};

EngineState& EngineStateGet();

// Stops whatever is running (recognizer, dictionaries, image heap, memory
// tables), removes the engine's private temp folder, resets the memory
// manager, the file layer and the progress state, and clears the record.
void EngineStateReset();

}  // namespace qel
