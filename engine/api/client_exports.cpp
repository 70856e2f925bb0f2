// The client exports: create and destroy, the settings get/set pairs, the
// image store switch and the document entry points.
#include <cstring>

#include "api/client_record.h"
#include "api/document_entry.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/export_guard.h"
#include "api/job_codes.h"
#include "api/page_record.h"
#include "foundation/file_layer.h"
#include "foundation/image_lock.h"
#include "foundation/string_util.h"
#include "postproc/dict_format.h"
#include "postproc/dict_user.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kCodePageAnsi = 1;
constexpr uint16_t kCodePageOem = 2;
constexpr uint16_t kLocateMethodDefault = 1;
constexpr uint16_t kLocateMethod2 = 2;
constexpr uint16_t kRecognizeMethodDefault = 3;
constexpr uint16_t kRecognizeMethod4 = 4;
constexpr uint16_t kDegradedOn = 0x80;
constexpr uint16_t kDegradedOff = 0x40;
constexpr uint16_t kLocatePicturesOff = 5;
constexpr uint16_t kLocatePicturesOn = 6;
constexpr uint16_t kPictExport100 = 100;
constexpr uint16_t kPictExport101 = 101;
constexpr char kIllegibleDefault = '~';

// Fonts of a new client on a 32-bit Windows NT 4.0 system.
constexpr const char* kDefaultSerif = "Times";
constexpr const char* kDefaultSansSerif = "Helvetica";
constexpr const char* kDefaultMonospaced = "Courier";

ClientRecord* AsClient(QelClient client) {
    return reinterpret_cast<ClientRecord*>(client);
}

// The client when it is the current one, else null.
ClientRecord* Checked(QelClient client) {
    return ClientIsValid(client) ? AsClient(client) : nullptr;
}

// The record points at the engine's settings instead of copying them, so setters that write
// through c->settings change engine state. ClientCreate has already made sure that e.settings is
// not null.
void DefaultsFill(ClientRecord* c) {
    EngineState& e = EngineStateGet();
    c->instance = e.module_instance;
    c->settings = e.settings;
    c->scheduler = nullptr;
    c->last_inserted = nullptr;
    c->code_page = kCodePageAnsi;
    c->locate_method = kLocateMethodDefault;
    c->recognize_method = kRecognizeMethodDefault;
    c->illegible = kIllegibleDefault;
    c->small_region = 0;
    ClientPreferences& p = c->preferences;
    // The serif name alone decides for all three fonts, so the proofer names are taken as a set or
    // not at all.
    bool proofer = e.proofer_serif[0] != '\0';
    StringCopy(p.serif, proofer ? e.proofer_serif : kDefaultSerif);
    StringCopy(p.sans_serif, proofer ? e.proofer_sans : kDefaultSansSerif);
    StringCopy(p.monospaced, proofer ? e.proofer_mono : kDefaultMonospaced);
    p.illegible = static_cast<uint8_t>(c->illegible);
}

// One client can exist at a time. The new record is entered in e.client only after its scheduler
// exists, so a failure on the way leaves no current client and no half-built handle passes
// Checked.
Status ClientCreate(QelClient* out) {
    EngineState& e = EngineStateGet();
    if (out == nullptr) {
        return QelErrBadArgument;
    }
    if (e.client != nullptr) {
        *out = nullptr;
        return QelErrClientExists;
    }
    if (e.settings == nullptr) {
        return QelErrInit;
    }
    ClientRecord* c = nullptr;
    if (ClientRecordCreate(e.module_instance, &c, true) != kOk) {
        *out = nullptr;
        return QelErrNoMemory;
    }
    DefaultsFill(c);
    if (SchedulerCreate(&c->scheduler) != kOk) {
        ClientRecordFree(c);
        *out = nullptr;
        return QelErrNoMemory;
    }
    e.client = c;
    *out = reinterpret_cast<QelClient>(c);
    return kOk;
}

// Skipped and full results count as loaded too, so DictUserSetChecked keeps the path for them and
// reports success.
bool DictUserLoaded(Status st) {
    return st == kOk || st == kDictUserSkipped || st == kDictUserFull || st == kDictUserFullSkipped;
}

// The path is checked and the file looked for before anything changes, so a bad argument or a
// missing file keeps the earlier path. Once DictUserSet has run, the recorded path is either the
// new one or empty.
Status DictUserSetChecked(const char* path) {
    EngineState& e = EngineStateGet();
    if (path == nullptr || StringLength(path) >= kEngineDictPathBytes) {
        return QelErrBadArgument;
    }
    if (FileExists(0, path) == 0) {
        return QelErrNoUserDict;
    }
    Status st = DictUserSet(0, path);
    if (!DictUserLoaded(st)) {
        e.user_dict_path[0] = '\0';
        return QelErrUserDictLoad;
    }
    StringCopy(e.user_dict_path, path);
    return kOk;
}

// Takes an image off the store: every band is brought into memory first, so
// that forgetting the backing file loses no pixels.
Status ImageStoreDetach(ImageRecord* image) {
    // All bands stay locked together until the backing fields are cleared; the unlock loop at the
    // end runs only after that.
    for (uint16_t b = 0; b < image->band_count; ++b) {
        Status st = ImageBandLock(image, b);
        // kMemDiscarded counts as a lock that was taken, so such a band is unlocked later like the
        // others.
        if (st != kOk && st != kMemDiscarded) {
            // Undoes only the locks already taken: a failure at band 2 unlocks 1 and then 0. The
            // image's backing fields have not been touched yet.
            while (b > 0) {
                ImageBandUnlock(image, --b);
            }
            return st;
        }
    }
    image->backing_flags = static_cast<uint16_t>(image->backing_flags & ~kBackingOpenFile);
    image->backing_file = nullptr;
    image->source_path[0] = '\0';
    image->state_flags =
        static_cast<uint8_t>((image->state_flags & ~kImageFileBacked) | kImageHoldsPixels);
    image->releasable = 0;
    for (uint16_t b = 0; b < image->band_count; ++b) {
        ImageBandUnlock(image, b);
    }
    return kOk;
}

// A null client stands for the current one here, while the other exports that take a client reject
// null through Checked. Turning the store off needs a client but not its store; turning it on
// needs both.
Status ImageTmpFileSet(QelClient client, QelImage image, uint32_t on) {
    ClientRecord* c = client == nullptr ? ClientCurrentGet() : Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    auto* img = reinterpret_cast<ImageRecord*>(image);
    if (img == nullptr || ImageIsValid(img) == 0) {
        return QelErrBadImage;
    }
    if (on == 0) {
        return ImageStoreDetach(img);
    }
    if (c->store == nullptr) {
        return kImageNoStore;
    }
    Status st = ImageStorePut(img, kCompressG4, c->store);
    // Set only once the put has succeeded. ImageStoreDetach reverses these marks, except
    // kImageHoldsPixels, which both paths set.
    if (st == kOk) {
        img->state_flags |= kImageFileBacked | kImageHoldsPixels;
        img->backing_flags |= kBackingOpenFile;
        img->releasable = 1;
    }
    return st;
}

}  // namespace

// The new character also goes to the last inserted record, when there is one. A code that
// IllegibleCharOf does not know changes nothing.
Status ClientIllegibleSet(ClientRecord* c, uint16_t code) {
    char ch = IllegibleCharOf(code);
    if (ch == 0) {
        return QelErrBadArgument;
    }
    c->illegible = static_cast<uint8_t>(ch);
    if (c->last_inserted != nullptr) {
        c->last_inserted->client_illegible = static_cast<uint8_t>(ch);
    }
    return kOk;
}

}  // namespace qel

using qel::Checked;
using qel::ExportGuard;

extern "C" {

QEL_API QelStatus QelClientCreate(QelClient* out) {
    return ExportGuard<QelStatus>(QelErrNoMemory, [&] { return qel::ClientCreate(out); });
}

// Order matters: a running job is cancelled while the scheduler and the record still exist, the
// scheduler goes before the record that points to it, and the engine's client pointer is cleared
// at the end. From then on Checked rejects the handle and ClientCreate no longer sees an existing
// client.
QEL_API QelStatus QelClientDestroy(QelClient client) {
    return ExportGuard<QelStatus>(QelErrBadClient, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        if (c == nullptr) {
            return QelErrBadClient;
        }
        // A recognize job still running gives back what its stages hold.
        if (qel::EngineStateGet().recognize_running != 0) {
            // The job is reached through the current page in the engine settings; with no such
            // page, just the running mark is cleared.
            qel::PageRecord* job_page = c->settings != nullptr ? c->settings->current_page : nullptr;
            if (job_page != nullptr) {
                qel::RecognizeJobCancel(job_page, c);
            }
            qel::EngineStateGet().recognize_running = 0;
        }
        qel::SchedulerDestroy(c->scheduler);
        c->scheduler = nullptr;
        qel::ClientRecordFree(c);
        qel::EngineStateGet().client = nullptr;
        return 0;
    });
}

// Zero means the handle is not the current client. It cannot be a stored value, because the setter
// takes just 1 and 2.
QEL_API uint16_t QelClientCodePageGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? 0 : c->code_page;
}

QEL_API QelStatus QelClientCodePageSet(QelClient client, uint16_t code_page) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    if (code_page != qel::kCodePageAnsi && code_page != qel::kCodePageOem) {
        return QelErrBadCodePage;
    }
    c->code_page = code_page;
    return 0;
}

// No buffer size is passed, so the caller must provide room for the whole path and its terminator.
// DictUserSetChecked stores only paths shorter than kEngineDictPathBytes, so that many bytes are
// enough for them.
QEL_API QelStatus QelClientDictUserGet(QelClient client, char* buffer) {
    if (Checked(client) == nullptr) {
        return QelErrBadClient;
    }
    if (buffer == nullptr) {
        return QelErrBadArgument;
    }
    const char* path = qel::EngineStateGet().user_dict_path;
    std::memcpy(buffer, path, qel::StringLength(path) + 1);
    return 0;
}

QEL_API QelStatus QelClientDictUserSet(QelClient client, const char* path) {
    return ExportGuard<QelStatus>(QelErrUserDictLoad, [&]() -> QelStatus {
        if (Checked(client) == nullptr) {
            return QelErrBadClient;
        }
        return qel::DictUserSetChecked(path);
    });
}

QEL_API uint16_t QelClientIllegibleGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? 0 : qel::IllegibleCodeOf(static_cast<char>(c->illegible));
}

QEL_API QelStatus QelClientIllegibleSet(QelClient client, uint16_t code) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? QelErrBadClient : qel::ClientIllegibleSet(c, code);
}

QEL_API uint16_t QelClientLocateMethodGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? 0 : c->locate_method;
}

// The choice is kept twice: the number for the getter, and a 0 or 1 in the shared settings. Both
// are written after the check, so a rejected method leaves them in agreement.
QEL_API QelStatus QelClientLocateMethodSet(QelClient client, uint16_t method) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    if (method != qel::kLocateMethodDefault && method != qel::kLocateMethod2) {
        return QelErrBadLocateSetting;
    }
    c->locate_method = method;
    c->settings->locate_method2 = method == qel::kLocateMethod2 ? 1 : 0;
    return 0;
}

// The method comes from the client, the quality from the engine state. Method 3 gives 0x83 with
// degraded quality on and 0x43 with it off, and the setter accepts both forms.
QEL_API uint16_t QelClientRecognizeMethodGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return 0;
    }
    bool degraded = qel::EngineStateGet().degraded_quality != 0;
    return static_cast<uint16_t>(c->recognize_method +
                                 (degraded ? qel::kDegradedOn : qel::kDegradedOff));
}

// The quality bits are optional: without them the engine's present quality stays. For 0x44 the
// quality goes off, the bit is stripped, and the remaining 4 is checked and stored.
QEL_API QelStatus QelClientRecognizeMethodSet(QelClient client, uint16_t method) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    qel::EngineState& e = qel::EngineStateGet();
    if ((method & qel::kDegradedOn) != 0) {
        e.degraded_quality = 1;
        method = static_cast<uint16_t>(method & ~qel::kDegradedOn);
    } else if ((method & qel::kDegradedOff) != 0) {
        e.degraded_quality = 0;
        method = static_cast<uint16_t>(method & ~qel::kDegradedOff);
    }
    if (method != qel::kRecognizeMethodDefault && method != qel::kRecognizeMethod4) {
        return QelErrBadRecognizeMethod;
    }
    // Degraded quality forces the default method: 0x84 passes the check as 4, but 3 is stored and
    // the getter then returns 0x83. A plain 4 also becomes 3 while the quality is still on.
    c->recognize_method = e.degraded_quality != 0 ? qel::kRecognizeMethodDefault : method;
    return 0;
}

QEL_API QelStatus QelClientProcessSmallRegion(QelClient client, uint32_t on) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    c->small_region = on != 0 ? 1 : 0;
    return 0;
}

QEL_API uint16_t QelClientLocatePicturesGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return 0;
    }
    return c->settings->locate_pictures != 0 ? qel::kLocatePicturesOn : qel::kLocatePicturesOff;
}

// The values 5 and 6 exist only at this boundary; the shared settings hold 0 or 1, which the
// getter maps back.
QEL_API QelStatus QelClientLocatePicturesSet(QelClient client, uint16_t value) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    if (value != qel::kLocatePicturesOff && value != qel::kLocatePicturesOn) {
        return QelErrBadLocateSetting;
    }
    c->settings->locate_pictures = value == qel::kLocatePicturesOn ? 1 : 0;
    return 0;
}

QEL_API uint16_t QelClientPictExportMethodGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    return c->settings->picture_export_method_100 != 0 ? qel::kPictExport100 : qel::kPictExport101;
}

// The setting records whether method 100 is chosen, so 101 is stored as 0.
QEL_API QelStatus QelClientPictExportMethodSet(QelClient client, uint16_t method) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    if (method != qel::kPictExport100 && method != qel::kPictExport101) {
        return QelErrBadArgument;
    }
    c->settings->picture_export_method_100 = method == qel::kPictExport100 ? 1 : 0;
    return 0;
}

QEL_API uint32_t QelClientPictWhiteOutTextGet(QelClient client) {
    qel::ClientRecord* c = Checked(client);
    return c == nullptr ? QelErrBadClient : c->settings->white_out_text;
}

QEL_API QelStatus QelClientPictWhiteOutTextSet(QelClient client, uint32_t value) {
    qel::ClientRecord* c = Checked(client);
    if (c == nullptr) {
        return QelErrBadClient;
    }
    // Kept as given, not reduced to 0 or 1, so the getter returns the same number.
    c->settings->white_out_text = value;
    return 0;
}

QEL_API QelStatus QelClientImageTmpFileSet(QelClient client, QelImage image, uint32_t on) {
    return ExportGuard<QelStatus>(QelErrNoMemory,
                                  [&] { return qel::ImageTmpFileSet(client, image, on); });
}

QEL_API QelStatus QelClientFileOpen(QelClient client, const char* path) {
    return ExportGuard<QelStatus>(QelErrNotDocument, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        if (c == nullptr) {
            return QelErrBadClient;
        }
        return qel::DocumentOpenRun(c, path);
    });
}

// Only the client is checked here; format and path go on to ExportRunFormat as they came.
QEL_API QelStatus QelClientExport(QelClient client, uint16_t format, const char* path) {
    return ExportGuard<QelStatus>(QelErrExportFailed, [&]() -> QelStatus {
        qel::ClientRecord* c = Checked(client);
        if (c == nullptr) {
            return QelErrBadClient;
        }
        return qel::ExportRunFormat(c, format, path);
    });
}

}  // extern "C"
