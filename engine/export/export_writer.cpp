/*
 * Picks the first page to export, prepares line text and sends strings to the output in pieces.
 * Both put functions stop at the first failing write and hand its status back.
 */
#include "export/export_writer.h"

#include "platform/base/codepage.h"

namespace qel {

uint16_t ExportFirstTextPage(const ClientRecord* client) {
    for (uint16_t n = 1; n <= ClientPageCount(client); ++n) {
        if (PageHasText(ClientPageGet(client, n))) {
            return n;
        }
    }
    return 0;
}

std::string ExportWorkText(const ExportJob* job, const PageLine* line) {
    std::string text(LineChars(line), LineCharCount(line));
    // A null job leaves the text unconverted, like a job whose ansi is not 0.
    if (job != nullptr && job->ansi == 0) {
        return platform::Cp1252ToCp850(text);
    }
    return text;
}

Status TextSpacesPut(FileSlot file, int32_t count) {
    static const char kSpaces[] = "                                                                ";
    constexpr int32_t kChunk = sizeof(kSpaces) - 1;
    Status st = kOk;
    while (st == kOk && count > 0) {
        int32_t n = count < kChunk ? count : kChunk;
        st = ExportPutBytes(file, kSpaces, static_cast<uint16_t>(n));
        count -= n;
    }
    return st;
}

Status ExportPutText(FileSlot file, const std::string& text) {
    Status st = kOk;
    size_t at = 0;
    while (st == kOk && at < text.size()) {
        size_t n = text.size() - at;
        // ExportPutBytes takes a 16-bit length, so longer text must be split: 10000 bytes go out
        // as 4096, 4096 and 1808.
        n = n > 4096 ? 4096 : n;
        st = ExportPutBytes(file, text.data() + at, static_cast<uint16_t>(n));
        at += n;
    }
    return st;
}

}  // namespace qel
