/*
 * Starts and stops the engine behind the exported C calls. QelInit runs InitSteps over the one
 * shared engine state and resets that state when a step fails. InitSteps brings up the memory and
 * file services, then the settings block, the recognizer, the tables that depend on the recognizer
 * and last the main dictionary. QelTerm closes what uses the recognizer before the recognizer
 * itself, and resets the state at the end.
 */
#include "api/engine_lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "classifier/feature_memo.h"
#include "classifier/recognizer.h"
#include "classifier/shape_key_memo.h"
#include "foundation/file_layer.h"
#include "foundation/image.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/string_util.h"
#include "foundation/t4_tables.h"
#include "passes/seg_driver.h"
#include "passes/word_alternatives.h"
#include "platform/base/profile_file.h"
#include "postproc/dict_main.h"
#include "postproc/dict_user.h"
#include "postproc/postproc_state.h"
#include "qel.h"

namespace qel {
namespace {

// The version text handed to callers; writable storage, since the caller
// receives a plain char pointer.
char g_about_text[] = "Veltrane OpenQel 3.0XA for Windows NT";

bool EndsWithSlash(const char* s) {
    size_t n = StringLength(s);
    return n > 0 && s[n - 1] == '/';
}

// folder + ('/' unless it ends in one) + name into out; false when it does not fit.
template <size_t N>
bool PathJoin(char (&out)[N], const char* folder, const char* name) {
    // snprintf answers the length the whole path needs without its terminator, so a result equal
    // to N was already cut short. "/opt/q" and "vq.db" make 12 characters and fit only when N is
    // at least 13.
    int n = std::snprintf(out, N, "%s%s%s", folder, EndsWithSlash(folder) ? "" : "/", name);
    return n > 0 && static_cast<size_t>(n) < N;
}

// Makes the engine's private folder (owner only, a fresh name) inside parent
// and makes it the temp folder; proves it writable with the test file.
Status PrivateTempMake(const char* parent) {
    char pattern[kTempDirBytes];
    if (!PathJoin(pattern, parent, kPrivateFolderPattern)) {
        return QelErrBadFolder;
    }
    // mkdtemp writes the unique name over the X's, so from here on pattern holds the real folder
    // path.
    if (mkdtemp(pattern) == nullptr) {
        return QelErrBadFolder;
    }
    EngineState& e = EngineStateGet();
    if (!TempDirSet(pattern)) {
        std::remove(pattern);
        return QelErrBadFolder;
    }
    // The state now owns the folder: a failure below does not remove it here but leaves it to
    // QelInit's reset.
    e.temp_dir_made = true;
    char probe[kTempDirBytes + 16];
    std::snprintf(probe, sizeof(probe), "%s%s", e.temp_dir, kWriteTestName);
    FileSlot slot = 0;
    if (FileCreate(0, probe, &slot) != kOk) {
        return QelErrBadFolder;
    }
    Status closed = FileClose(slot);
    FileDelete(0, probe);
    return closed == kOk ? kOk : QelErrBadFolder;
}

void ProoferFontsRead(const char* program_folder) {
    char path[kFilePathMax + 1];
    // The file is optional; without it the font names stay as they were and the start goes on.
    if (!PathJoin(path, program_folder, kProoferName) || FileExists(0, path) == 0) {
        return;
    }
    EngineState& e = EngineStateGet();
    struct Key {
        const char* name;
        char* out;
    } keys[] = {
        {"Serif", e.proofer_serif}, {"Sans Serif", e.proofer_sans}, {"Monospaced", e.proofer_mono}};
    for (const Key& k : keys) {
        platform::ProfileString v =
            platform::ReadProfileString(path, kProoferSection, k.name, "", kProoferFontBytes);
        StringCopy(k.out, kProoferFontBytes, v.value.c_str());
    }
}

// The steps of QelInit after the registered flag; any failure is answered
// and the caller undoes everything.
Status InitSteps(const char* program_folder, const char* temp_folder) {
    EngineState& e = EngineStateGet();
    if (program_folder == nullptr || program_folder[0] == '\0') {
        return QelErrBadFolder;
    }
    char dict_path[kEngineDictPathBytes];
    char db_path[kFilePathMax + 1];
    // Both paths are built before any folder or block is made, so a program folder that is too
    // long is refused early.
    if (!PathJoin(dict_path, program_folder, kMainDictName) ||
        !PathJoin(db_path, program_folder, kRecognitionDbName)) {
        return QelErrBadFolder;
    }
    // Null means that no temp folder was given, and the program folder serves instead further
    // down. An empty name is refused, since PathJoin would turn it into a path at the root.
    if (temp_folder != nullptr && temp_folder[0] == '\0') {
        return QelErrBadFolder;
    }
    if (temp_folder != nullptr) {
        Status st = PrivateTempMake(temp_folder);
        if (st != kOk) {
            return st;
        }
    }
    // The settings block lives in a movable handle, so the handle table must exist first; the
    // short circuit keeps that order.
    if (EngineInit(e.module_instance) != kOk || EngineSettingsCreate(&e.settings) != kOk) {
        return QelErrInit;
    }
    e.settings->current_page = nullptr;
    if (temp_folder == nullptr) {
        Status st = PrivateTempMake(program_folder);
        if (st != kOk) {
            return st;
        }
    }
    ImageTempFolderSet(e.temp_dir);
    MemHeapTempFolderSet(e.temp_dir);
    // Tested apart from the open, so that an absent database gets its own code and one that will
    // not open gives QelErrInit.
    if (FileExists(0, db_path) == 0) {
        return QelErrNoRecognitionDb;
    }
    if (RecognizerOpen(&e.settings->recognizer, db_path) != kOk) {
        return QelErrInit;
    }
    ShapeKeyMemoOpen();
    FeatureMemoOpen();
    // The word alternatives' morphology tables, decoded and checked once.
    if (MorphologyTablesLoad(e.settings->recognizer) != kOk) {
        return QelErrInit;
    }
    // The touching-character segmenter's own state; its tables are the
    // recognizer's.
    if (SegmenterOpen(e.settings->recognizer) != kOk) {
        return QelErrInit;
    }
    if (FileExists(0, dict_path) == 0) {
        return QelErrNoMainDict;
    }
    StringCopy(e.main_dict_path, dict_path);
    Status dict = DictMainLoad(0, dict_path);
    ProoferFontsRead(program_folder);
    return dict != kOk ? QelErrInit : kOk;
}

}  // namespace

// A step runs only when the one before it succeeded. Nothing is undone here on failure; that is
// left to the caller.
Status EngineInit(void*) {
    T4TablesInit();
    Status st = MemHeapTableInit();
    if (st == kOk) {
        st = MemHandleTableInit();
    }
    if (st == kOk) {
        st = FileLayerInit(nullptr);
    }
    if (st == kOk) {
        st = ImageHeapInit();
    }
    return st;
}

// Goes against the order of EngineInit: the image heap first, the T4 tables last.
Status EngineTerm() {
    ImageHeapTerm();
    MemHandleTableFree();
    MemHeapTableFree();
    T4TablesTerm();
    return kOk;
}

bool TempDirSet(const char* folder) {
    EngineState& e = EngineStateGet();
    bool ok = StringCopy(e.temp_dir, folder) &&
              (EndsWithSlash(e.temp_dir) || StringAppend(e.temp_dir, "/"));
    // A copy that fitted without its slash is cleared too, because file names are joined straight
    // onto this text.
    if (!ok) {
        e.temp_dir[0] = '\0';
    }
    return ok;
}

const char* TempDirGet() {
    return EngineStateGet().temp_dir;
}

}  // namespace qel

extern "C" {

// Needs no started engine. The text is shared static storage, so the caller must not free it.
QEL_API QelStatus QelAbout(char** text, uint16_t* major, uint16_t* minor) {
    if (text != nullptr) {
        *text = qel::g_about_text;
    }
    if (major != nullptr) {
        *major = qel::kVersionMajor;
    }
    if (minor != nullptr) {
        *minor = qel::kVersionMinor;
    }
    return 0;
}

QEL_API QelStatus QelInit(const char* program_folder, const char* temp_folder) {
    qel::EngineState& e = qel::EngineStateGet();
    // A second start is refused before anything is touched, so the running engine keeps its state.
    if (e.registered) {
        return QelErrInit;
    }
    return qel::ExportGuard<QelStatus>(QelErrInit, [&]() -> QelStatus {
        e.registered = true;
        qel::Status st = QelErrInit;
        // Caught here rather than left to ExportGuard, so that the reset below also runs after an
        // exception.
        try {
            st = qel::InitSteps(program_folder, temp_folder);
        } catch (...) {
            st = QelErrInit;
        }
        if (st != qel::kOk) {
            qel::EngineStateReset();
        }
        return st;
    });
}

QEL_API QelStatus QelTerm(void) {
    return qel::ExportGuard<QelStatus>(QelErrTerm, []() -> QelStatus {
        qel::EngineState& e = qel::EngineStateGet();
        // Stopping an engine that is not running is a success, so a repeated call does no harm.
        if (e.settings == nullptr || e.settings->recognizer == nullptr) {
            return 0;
        }
        e.registered = false;
        qel::PostProcStateReset();
        qel::DictUserFree();
        qel::DictMainFree();
        qel::SegmenterClose(e.settings->recognizer);
        qel::MorphologyTablesFree();
        qel::ShapeKeyMemoClose();
        qel::FeatureMemoClose();
        qel::RecognizerClose(e.settings->recognizer);
        e.settings->recognizer = nullptr;
        // The block's handle must be freed while the handle table still exists, so this comes
        // before EngineTerm.
        qel::Status freed = qel::EngineSettingsFree(e.settings);
        e.settings = nullptr;
        e.client = nullptr;
        qel::EngineTerm();
        qel::EngineStateReset();
        return freed != qel::kOk ? QelErrTerm : 0;
    });
}

}  // extern "C"
