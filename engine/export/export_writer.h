// The skeleton every writer shares: the output file made beside the caller's
// path and committed only when the whole document is written, the page lock
// held while a page is read, and the work text of a line (converted to the
// OEM code page when the job says so).
#pragma once

#include <cstdint>
#include <string>

#include "api/export_entry.h"
#include "api/page_list.h"
#include "api/page_record.h"
#include "export/export_buffer.h"
#include "export/export_page.h"

namespace qel {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint16_t kCRLF = 0x0A0D;

// Runs a writer body over a fresh output file: the body writes through the
// buffer; success flushes, closes and renames over the path.
template <typename Body>
Status ExportWriterRun(ClientRecord* client, const char* path, Body&& body) {
    ExportJob* job = ExportJobOf(client);
    if (job == nullptr || ExportBufferGet() == nullptr) {
        return kMemOutOfMemory;
    }
    ExportOutput out;
    Status st = out.Create(path);
    if (st != kOk) {
        return st;
    }
    st = body(job, out.slot());
    if (st != kOk) {
        out.Abandon();
        return st;
    }
    return out.Commit();
}

// Locks a page for the time it is written. PageLock counts the lock whatever
// it answers, so a failed lock is undone too: that frees lists it left half
// loaded, and the next lock reads the page again instead of taking them.
class PageLockGuard {
  public:
    explicit PageLockGuard(PageRecord* page) : page_(page) {}
    ~PageLockGuard() {
        if (locked_) {
            PageUnlock(page_);
        }
    }
    PageLockGuard(const PageLockGuard&) = delete;
    PageLockGuard& operator=(const PageLockGuard&) = delete;
    Status Lock() {
        Status st = PageLock(page_);
        locked_ = page_ != nullptr;
        return st;
    }

  private:
    PageRecord* page_;
    bool locked_ = false;
};

inline bool PageHasText(const PageRecord* page) {
    return page != nullptr && (page->flags & kPageNoRegions) == 0;
}
inline bool PageIsWritable(const PageRecord* page) {
    return page != nullptr && (page->flags & kPageRecognized) != 0 &&
           (page->flags & kPageNoRegions) == 0;
}
// The first page (from 1) that has text regions, 0 when none.
uint16_t ExportFirstTextPage(const ClientRecord* client);

// The writers whose document is either an empty form or the pages from the
// first one with text regions to the last: make(job, file) gives the writer
// object, with Empty() and Document(client, first, last).
template <typename Make>
Status ExportDocumentRun(ClientRecord* client, const char* path, Make&& make) {
    return ExportWriterRun(client, path, [&](ExportJob* job, FileSlot file) {
        auto writer = make(job, file);
        uint16_t first = ExportFirstTextPage(client);
        return first == 0 ? writer.Empty() : writer.Document(client, first, ClientPageCount(client));
    });
}

// The line's text as the text writers write it.
std::string ExportWorkText(const ExportJob* job, const PageLine* line);
// count spaces; nothing for count < 1.
Status TextSpacesPut(FileSlot file, int32_t count);
Status ExportPutText(FileSlot file, const std::string& text);

}  // namespace qel
