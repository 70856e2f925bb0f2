/*
 * Turns a public format code into a finished export, and opens saved documents into a client. The
 * code is looked up in a table: the two document formats go to the document writer, while the
 * others get a settings block, then a job record, then the writer for their internal code. The job
 * hangs on the client while the writer runs, so a client carries one job at a time. Opening
 * empties the client first, reads the document, and then locks and unlocks each page once.
 */
#include "api/export_driver.h"

#include <cstdio>
#include <cstring>

#include "api/doc_status.h"
#include "api/document_entry.h"
#include "api/document_format.h"
#include "api/document_read.h"
#include "api/document_write.h"
#include "api/engine_lifecycle.h"
#include "api/engine_settings.h"
#include "api/export_entry.h"
#include "api/page_list.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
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
    // An image that still matches its open backing file needs no new copy; one altered since, or
    // not backed, goes to the store.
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

// Goes through the pages before the path is taken over, so a page that cannot be locked, or that
// has no image when the format is VQF, ends the export before the document writer starts. VQX
// accepts pages without an image.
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
    // The writer gets a copy, so the illegible code fetched through the public getter reaches it
    // without changing the client's own preferences.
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
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the path was cut and is refused.
    return n > 0 && n < static_cast<int>(sizeof(out->work_path)) ? kOk : kFileIoError;
}

namespace {

constexpr uint32_t kExportSwitchOn = 1;

// The longest picture name beside the output: the folder, four characters of
// the name, four digits, a dot and a three-letter extension.
constexpr size_t kPictureNameExtra = 4 + 4 + 1 + 3;

// Modes 0 and 1 need no room for picture names, so there the path length alone counts. Otherwise
// the folder plus the 12 characters of kPictureNameExtra must stay below 160: in /out/a.html the
// slash is at index 4, the folder part is 5 long and 5 + 12 = 17 fits, while a folder part of 148
// gives 160 and is refused.
bool ExportPathFits(const char* path, uint16_t picture_mode) {
    size_t length = StringLength(path);
    if (length >= static_cast<size_t>(kExportPathBytes)) {
        return false;
    }
    if (picture_mode < 2) {
        return true;
    }
    const char* slash = std::strrchr(path, '/');
    size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    return folder + kPictureNameExtra < static_cast<size_t>(kExportPathBytes);
}

// Must list the same codes as the switch in ExportWriterCall. It is asked first, so that an
// unknown code fails before a job or buffer is made or an event is posted.
bool ExportHasWriter(uint16_t internal) {
    switch (internal) {
        case 1: case 4: case 5: case 6: case 7: case 8: case 9:
        case 10: case 13: case 21: case 22: case 26: case 31:
            return true;
        default:
            return false;
    }
}

// Builds the zeroed job in a locked memory handle and hangs it on the client. On success the
// caller must clear export_state and call ExportJobFree; on failure *out is null and the client is
// unchanged.
Status ExportJobMake(ClientRecord* client, const char* path, const ExportSettings& settings,
                     ExportJob** out) {
    *out = nullptr;
    MemHandleId handle = 0;
    Status st = MemHandleAlloc(0, kMemZeroFill, sizeof(ExportJob), &handle);
    if (st != kOk) {
        return st;
    }
    void* mem = nullptr;
    st = MemHandleLock(handle, sizeof(ExportJob), &mem);
    if (st != kOk) {
        MemHandleFree(handle);
        return st;
    }
    auto* job = static_cast<ExportJob*>(mem);
    std::memset(job, 0, sizeof(ExportJob));
    // ExportJobFree gets only the job pointer, so the handle is kept inside the job, stored after
    // the memset that would wipe it.
    job->own_handle = handle;
    for (uint32_t& s : job->options.switches) {
        s = kExportSwitchOn;
    }
    job->ansi = settings.ansi;
    StringCopy(job->work_path, settings.work_path);
    job->picture_mode = settings.picture_mode;
    StringCopy(job->picture_path, path);
    StringCopy(job->output_path, path);
    job->format = settings.internal;
    // Points into the client instead of copying, so the client must outlive the job.
    job->prefs = &client->preferences;
    job->picture_counter = 1;
    job->point_size = 12;
    uint32_t total = 0;
    // ClientPageGet is called with pages counted from 1, unlike QelClientPageNLock, which takes
    // them from 0.
    for (uint16_t n = 1; n <= ClientPageCount(client); ++n) {
        total += PageRegionCount(ClientPageGet(client, n), kAllRegionList);
    }
    // The field is 16 bits wide: 70000 regions are stored as 65535 instead of wrapping to 4464.
    job->regions_total = static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
    client->export_state = job;
    *out = job;
    return kOk;
}

Status ExportWriterCall(ClientRecord* client, const char* path, const ExportSettings& s) {
    switch (s.internal) {
        case 1:
            return ExportLotus(client, path, 1, 0);
        case 4:
            return ExportAmiPro(client, path, 1, 0);
        case 5:
        case 6:
            return ExportText(client, path, s.text_variant, 0, s.line_variant, 1);
        case 7:
            // This writer takes split before page breaks, the reverse of ExportRtf, so its 0 and 1
            // stand the other way round.
            return ExportColumnText(client, path, 0, 1);
        case 8:
        case 9:
            return ExportExcel(client, path, 1, 0);
        case 10:
        case 13:
            return ExportRtf(client, path, 1, 0);
        case 21:
        case 22:
            return ExportWordPerfect(client, path, 1, 0);
        case 26:
            return ExportCommaText(client, path, 0);
        case 31:
            return ExportHtml(client, path, 1, 0);
        default:
            return kExportNoWriter;
    }
}

}  // namespace

// Runs one writer with its job, buffer and events set up around it. Once the buffer exists, its
// release and the end event follow whatever happens, with the failed event ahead of them if the
// start event or the writer answered an error. A failing start event keeps the writer from
// running.
Status ExportRun(ClientRecord* client, const char* path, const ExportSettings& settings) {
    if (!ExportHasWriter(settings.internal)) {
        return kExportNoWriter;
    }
    if (!ExportPathFits(path, settings.picture_mode)) {
        return kFileIoError;  // refused: the job keeps paths of 160 characters
    }
    ExportJob* job = nullptr;
    Status st = ExportJobMake(client, path, settings, &job);
    if (st != kOk) {
        return st;
    }
    st = ExportBufferCreate();
    if (st == kOk) {
        st = ProgressEventPost(kProgressExportStart, job, nullptr);
        if (st == kOk) {
            st = ExportWriterCall(client, path, settings);
        }
        if (st != kOk) {
            ProgressEventPost(kProgressExportFailed, job, nullptr);
        }
        ExportBufferDestroy();
        ProgressEventPost(kProgressExportEnd, job, nullptr);
    }
    // Cleared before the free, so that ExportJobOf cannot hand out a dead job.
    client->export_state = nullptr;
    ExportJobFree(job);
    return st;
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
    ExportSettings settings;
    Status st = ExportSettingsMake(client, *f, &settings);
    if (st == kOk) {
        st = ExportRun(client, path, settings);
    }
    // Writer exports report one public code for every failure, so kExportNoWriter or kFileIoError
    // arrives as QelErrExportFailed; the document formats have already returned above with their
    // own status.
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
        // Locks still held on the page are released before it is deleted. Page 0 is taken each
        // time because the list shrinks from the front.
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
        // The code read is set aside and the client's old one put back, so that the new one enters
        // only through QelClientIllegibleSet and only when it lies in the accepted range.
        uint8_t code = prefs.illegible;
        prefs.illegible = client->preferences.illegible;
        client->preferences = prefs;
        if (code >= kIllegibleFirstCode && code <= kIllegibleLastCode) {
            QelClientIllegibleSet(handle, code);
        }
    }
    // Each page is locked once here, so that one with bad records fails the open now and not at a
    // later lock. Pages flagged as recognized also get their status set to done.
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
