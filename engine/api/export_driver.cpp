#include "api/export_driver.h"

#include <cstdio>

#include "api/doc_status.h"
#include "api/document_entry.h"
#include "api/document_format.h"
#include "api/document_read.h"
#include "api/document_write.h"
#include "api/engine_lifecycle.h"
#include "api/engine_settings.h"
#include "api/page_list.h"
#include "api/page_record.h"
#include "foundation/image.h"
#include "foundation/image_store.h"
#include "foundation/progress.h"
#include "foundation/string_util.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kCodePageAnsi = 1;
constexpr uint16_t kInternalHtml = 31;
constexpr uint16_t kPictureModeOff = 0;
constexpr uint16_t kPictureMode100 = 1;
constexpr uint16_t kPictureMode101 = 8;
constexpr uint16_t kPictureModeHtml = 13;
constexpr uint16_t kProgressExportStart = 114;
constexpr uint16_t kProgressExportFailed = 116;
constexpr uint16_t kProgressExportEnd = 140;

constexpr ExportFormat kFormats[] = {
    {1, 10, 0, 1},  {2, 5, 0, 0},  {3, 6, 1, 0},  {4, 1, 0, 1},  {5, 4, 0, 1},
    {6, 26, 0, 1},  {7, 8, 0, 1},  {8, 7, 0, 1},  {9, 13, 0, 1}, {10, 21, 0, 1},
    {11, 22, 0, 1}, {12, 0, 0, 1}, {13, 0, 0, 1}, {14, 6, 1, 1}, {15, 31, 0, 1},
};

// An image that holds pixels of its own goes into the image store, so that
// the document can copy its Group 4 strips from there.
Status ImageStoreEnsure(ClientRecord* client, ImageRecord* image) {
    if (image->width == 0) {
        return kOk;
    }
    bool backed = (image->backing_flags & kBackingOpenFile) != 0 && image->backing_file != nullptr;
    if (backed && (image->backing_flags & kBackingAltered) == 0) {
        return kOk;
    }
    Status st = ImageStorePut(image, kDocStoreCompression, client->store);
    if (st == kOk) {
        image->state_flags |= kImageFileBacked;
        image->backing_flags |= kBackingOpenFile;
        image->backing_flags = static_cast<uint16_t>(image->backing_flags & ~kBackingAltered);
    }
    return st;
}

Status DocumentExport(ClientRecord* client, uint16_t format, const char* path) {
    QelClient handle = reinterpret_cast<QelClient>(client);
    uint16_t pages = ClientPageCount(client);
    for (uint16_t i = 0; i < pages; ++i) {
        QelPage page = nullptr;
        Status st = QelClientPageNLock(handle, i, &page);
        if (st != kOk) {
            return st;
        }
        ImageRecord* image = reinterpret_cast<PageRecord*>(page)->image;
        st = QelClientPageNUnlock(handle, i);
        if (st != kOk) {
            return st;
        }
        if (image == nullptr) {
            if (format == kFormatVqf) {
                return QelErrNoPageImage;
            }
            continue;
        }
        if (format == kFormatVqf) {
            st = ImageStoreEnsure(client, image);
            if (st != kOk) {
                return st;
            }
        }
    }
    if (!StringCopy(client->document_path, path)) {
        client->document_path[0] = '\0';
        return kFileIoError;  // a path longer than the buffer is refused, never cut
    }
    client->document_mode = 0;
    ClientPreferences prefs = client->preferences;
    prefs.illegible = static_cast<uint8_t>(QelClientIllegibleGet(handle));
    return DocWrite(client, format == kFormatVqf ? kDocModeVqf : kDocModeVqx, &prefs);
}

}  // namespace

const ExportFormat* ExportFormatFind(uint16_t code) {
    for (const ExportFormat& f : kFormats) {
        if (f.code == code) {
            return &f;
        }
    }
    return nullptr;
}

Status ExportSettingsMake(const ClientRecord* client, const ExportFormat& format,
                          ExportSettings* out) {
    *out = ExportSettings{};
    out->internal = format.internal;
    out->text_variant = format.text_variant;
    out->line_variant = format.line_variant;
    out->ansi = client->code_page == kCodePageAnsi ? 1 : 0;
    const EngineSettings* s = client->settings;
    bool pictures = s != nullptr && s->locate_pictures != 0;
    if (!pictures) {
        out->picture_mode = kPictureModeOff;
    } else if (format.internal == kInternalHtml) {
        out->picture_mode = kPictureModeHtml;
    } else {
        out->picture_mode = s->picture_export_method_100 != 0 ? kPictureMode100 : kPictureMode101;
    }
    int n = std::snprintf(out->work_path, sizeof(out->work_path), "%s%s", TempDirGet(),
                          kExportWorkFileName);
    return n > 0 && n < static_cast<int>(sizeof(out->work_path)) ? kOk : kFileIoError;
}

Status ExportRun(ClientRecord*, const char*, const ExportSettings&) {
    // The text, word-processor, spreadsheet and HTML writers are not part of
    // the engine yet.
    return kExportNoWriter;
}

Status ExportRunFormat(ClientRecord* client, uint16_t format, const char* path) {
    const ExportFormat* f = ExportFormatFind(format);
    if (f == nullptr) {
        return QelErrBadFormat;
    }
    if (path == nullptr || path[0] == '\0') {
        return QelErrBadArgument;
    }
    if (format == kFormatVqf || format == kFormatVqx) {
        return DocumentExport(client, format, path);
    }
    ProgressEventPost(kProgressExportStart, client, nullptr);
    ExportSettings settings;
    Status st = ExportSettingsMake(client, *f, &settings);
    if (st == kOk) {
        st = ExportRun(client, path, settings);
    }
    if (st != kOk) {
        ProgressEventPost(kProgressExportFailed, client, nullptr);
    }
    ProgressEventPost(kProgressExportEnd, client, nullptr);
    return st == kOk ? kOk : QelErrExportFailed;
}

Status DocumentOpenRun(ClientRecord* client, const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return QelErrBadArgument;
    }
    if (!StringCopy(client->document_path, path)) {
        client->document_path[0] = '\0';
        return kFileIoError;  // refused, never cut short
    }
    client->document_mode = 0;
    QelClient handle = reinterpret_cast<QelClient>(client);
    while (ClientPageCount(client) > 0) {
        while (QelPageLockCountGet(QelClientPageNGet(handle, 0)) > 0) {
            QelClientPageNUnlock(handle, 0);
        }
        Status st = QelClientPageDelete(handle, 0);
        if (st != kOk) {
            return st;
        }
    }
    if (client->document != nullptr) {
        ImageFileClose(client->document);
        client->document = nullptr;
    }
    ClientPreferences prefs = client->preferences;
    bool found = false;
    Status st = DocRead(client, client->document_path, &prefs, &found);
    if (st != kOk) {
        return st == kDocNotDocument ? QelErrNotDocument : st;
    }
    if (found) {
        uint8_t code = prefs.illegible;
        prefs.illegible = client->preferences.illegible;
        client->preferences = prefs;
        if (code >= kIllegibleFirstCode && code <= kIllegibleLastCode) {
            QelClientIllegibleSet(handle, code);
        }
    }
    for (uint16_t i = 0; i < ClientPageCount(client); ++i) {
        QelPage page = nullptr;
        st = QelClientPageNLock(handle, i, &page);
        if (st == kOk) {
            auto* record = reinterpret_cast<PageRecord*>(page);
            if ((record->flags & kPageRecognized) != 0) {
                record->recognize_status = kRecognizeDone;
            }
            st = QelClientPageNUnlock(handle, i);
        }
        if (st != kOk) {
            return st == kDocRecordsBad ? QelErrNotDocument : st;
        }
    }
    return kOk;
}

}  // namespace qel
