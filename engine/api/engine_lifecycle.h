// Starting and stopping the engine: the foundation services in their order,
// the temp folder (a private folder the engine makes inside the folder it is
// given), and the steps of QelInit and QelTerm.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

constexpr uint16_t kVersionMajor = 3;
constexpr uint16_t kVersionMinor = 1;
constexpr const char* kRecognitionDbName = "vq.db";
constexpr const char* kMainDictName = "dict/general.us";
constexpr const char* kProoferName = "proofer.ini";
constexpr const char* kProoferSection = "Lectorix";
constexpr const char* kWriteTestName = "~~~~~~~~.~~~";
constexpr const char* kPrivateFolderPattern = "qel.XXXXXX";

// T4 tables, sub-heap table, handle table, file layer, image heap; answers
// the first failing step's code.
Status EngineInit(void* instance);
Status EngineTerm();

// Copies the folder into the engine's temp folder with a trailing '/'; false
// (temp folder left empty) when it does not fit.
bool TempDirSet(const char* folder);
const char* TempDirGet();

}  // namespace qel
