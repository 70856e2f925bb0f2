/*
 * Runs the engine over the given inputs and turns its statuses into messages and an exit code.
 * RunPages starts the engine and creates the client, then ClientRun applies the settings, opens a
 * given document, passes each input to FileRead and finally writes the text or exports the pages.
 * The helpers share one Run, which carries the client, the streams and the failed flag. Many
 * failures only set that flag and let the work go on, so once the engine has started the flag
 * decides the exit code.
 */
#include "page_run.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cp1252.h"
#include "platform/base/suite_folders.h"
#include "qel.h"
#include "status_words.h"

namespace qelrun {
namespace {

constexpr uint16_t kTypeHint = 1;

constexpr uint16_t kPictureStyle = 32;
constexpr uint16_t kPicturesOn = 6;
constexpr uint16_t kPicturesOff = 5;
constexpr uint16_t kRecognizeDegraded = 3 | 0x80;  // method 3 with degraded quality on


// RunPages fills this by position, so a member added or moved here must be matched in its braces.
struct Run {
    QelClient client = nullptr;
    std::ostream& out;  // messages (stderr when regions or text are printed)
    std::ostream& err;
    std::ostream* regions = nullptr;  // the region listing, or null
    std::string* text = nullptr;      // the recognized text gathered, or null
    bool failed = false;
    std::ostream* regions_or_text = nullptr;  // standard output

    // Records the failure without stopping anything; the caller decides whether to go on.
    void Fail(const std::string& what, QelStatus code) {
        err << "qelrun: " << what << ": " << StatusWords(code) << "\n";
        failed = true;
    }
};

// Straightens a page; a failure is reported and the page kept as read.
void Deskew(Run& r, QelPage page, uint16_t n) {
    QelStatus st = 0;
    // The job runs in steps: 0 asks for another call, and any other status, done or error, ends
    // the loop.
    while (st == 0) {
        st = QelPageDeskew(page, r.client, nullptr);
    }
    if (st != QelDeskewDone) {
        r.Fail("deskewing page " + std::to_string(n + 1), st);
    }
}

// Lays the page out; a failure is reported and the page kept unlocated.
bool Locate(Run& r, QelPage page, uint16_t n) {
    QelStatus st = 0;
    while (st == 0) {
        st = QelPageLocate(page, r.client);
    }
    if (st != QelLocateDone) {
        r.Fail("locating page " + std::to_string(n + 1), st);
        return false;
    }
    return true;
}

// Recognizes the page (locating it again when needed); a failure is
// reported and the page kept as it is. Pictures that could not be cut still
// leave the page recognized.
bool Recognize(Run& r, QelPage page, uint16_t n) {
    QelStatus st = 0;
    while (st == 0) {
        st = QelPageRecognize(page, r.client);
    }
    // Only a message is written here: the failed flag stays clear, so this alone does not change
    // the exit code, and true lets the caller gather the text.
    if (st == QelErrPictureClip) {
        r.err << "qelrun: page " << (n + 1) << ": " << StatusWords(st) << "\n";
        return true;
    }
    if (st != QelRecognizeDone) {
        r.Fail("recognizing page " + std::to_string(n + 1), st);
        return false;
    }
    return true;
}

// The recognized text of a page: its regions in reading order, a blank line
// between regions (pictures, which hold no lines, are left out).
void TextGather(Run& r, QelPage page) {
    std::string& t = *r.text;
    uint16_t total = QelPageRgnTotalGet(page);
    for (uint16_t k = 0; k < total; ++k) {
        QelRegion region = QelPageRgnNGet(page, k);
        uint16_t lines = QelRgnLineTotalGet(region);
        if (lines == 0) {
            continue;
        }
        // The gathered text already ends in a line break, so one more makes the blank line: "a\n"
        // and "b\n" become "a\n\nb\n". The string runs on over pages and files, so their regions
        // are parted the same way.
        if (!t.empty()) {
            t += "\n";
        }
        std::vector<RegionLine> got;
        for (uint16_t l = 0; l < lines; ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            RegionLine one{};
            QelLineRectGet(line, &one.rect);
            // The buffer is one byte longer than the reported length.
            std::string bytes(static_cast<size_t>(QelLineTextLenGet(line)) + 1, '\0');
            uint16_t length = QelLineTextGet(line, bytes.data());
            // The extra byte is dropped again, and the smaller value wins: for a reported length
            // of 5 the buffer has 6 bytes and the text keeps at most 5, even if the call answers
            // more.
            bytes.resize(std::min<size_t>(length, bytes.size() - 1));
            one.text = pagerender::EncodeUtf8(pagerender::DecodeCp1252(bytes));
            got.push_back(std::move(one));
        }
        t += RegionText(got);
    }
}

// b continues a's row: it starts right of a's end and their rows overlap by
// at least half the lower one's height.
bool SameRow(const QelRect& a, const QelRect& b) {
    if (b.left <= a.right) {
        return false;
    }
    // The overlap is negative when the rows lie apart. For rows 0 to 40 and 20 to 60 it is 20, and
    // twice that reaches the height of 40, so they join; with 21 to 61 it is 19, and 38 falls
    // short.
    const int32_t overlap = std::min<int32_t>(a.bottom, b.bottom) - std::max<int32_t>(a.top, b.top);
    const int32_t lower = std::min<int32_t>(a.bottom - a.top, b.bottom - b.top);
    // Without the test for a positive height, two empty rectangles at the same top would pass as 0
    // >= 0.
    return lower > 0 && 2 * overlap >= lower;
}

// "page N", then the page's text regions in their (reading) order.
void RegionsPrint(Run& r, QelPage page, uint16_t n) {
    std::ostream& o = *r.regions;
    o << "page " << (n + 1) << "\n";
    uint16_t total = QelPageTextRgnTotalGet(page);
    for (uint16_t k = 0; k < total; ++k) {
        QelRect rect{};
        // A region whose rectangle cannot be had is left out of the listing and does not fail the
        // run.
        if (QelPageTextRgnNGet(page, k, &rect) != 0) {
            continue;
        }
        bool picture = QelPageTextRgnStyleGet(page, k) == kPictureStyle;
        o << (picture ? "picture " : "text ") << rect.left << " " << rect.top << " " << rect.right
          << " " << rect.bottom << "\n";
    }
}

// The pages of one image file; 0xF032 ends them.
void FileRead(Run& r, const std::string& path) {
    uint16_t read = 0;
    for (int16_t k = 0;; ++k) {
        // The page goes behind those the client already holds. n counts pages in the client and k
        // images in this file, both from 0: after a document of 2 pages, the first image has k = 0
        // and n = 2 and is reported as page 3 by the jobs.
        uint16_t n = QelClientPageTotalGet(r.client);
        QelStatus st = QelClientPageInsert(r.client, n);
        if (st != 0) {
            r.Fail("inserting a page for " + path, st);
            return;
        }
        QelPage page = nullptr;
        st = QelClientPageNLock(r.client, n, &page);
        if (st != 0) {
            r.Fail("locking page " + std::to_string(n + 1), st);
            return;
        }
        st = QelImageFileRead(QelPageImageGet(page), path.c_str(), kTypeHint, k);
        if (st == 0) {
            // A failed deskew does not stop the page, but a failed locate skips both the listing
            // and the recognition.
            Deskew(r, page, n);
            bool located = Locate(r, page, n);
            if (r.regions != nullptr && located) {
                RegionsPrint(r, page, n);
            }
            // Recognize stands before the test for text, so the page is recognized for an export
            // too. The text is gathered while the page is still locked.
            if (located && Recognize(r, page, n) && r.text != nullptr) {
                TextGather(r, page);
            }
        }
        // The unlock status has its own variable because st still holds the result of the read,
        // which is tested next.
        QelStatus unlocked = QelClientPageNUnlock(r.client, n);
        if (st != 0) {
            // The page was inserted before the read, so one that got no image is taken out again
            // and does not reach the export or the page count.
            QelClientPageDelete(r.client, n);
            // Running out of pages is the normal end once one has been read: a file of two images
            // stops at k = 2 without an error. At k = 0 the same status means the file gave no
            // page, which is a failure.
            if (st != QelErrNoSuchPage || k == 0) {
                r.Fail("reading page " + std::to_string(k + 1) + " of " + path, st);
            }
            break;
        }
        if (unlocked != 0) {
            r.Fail("unlocking page " + std::to_string(n + 1), unlocked);
            return;
        }
        ++read;
    }
    r.out << path << ": " << read << (read == 1 ? " page" : " pages") << " read\n";
}

// The gathered text on standard output, or into the output file.
void TextWrite(Run& r, const RunOptions& o) {
    if (o.output.empty()) {
        *r.regions_or_text << *r.text;
        r.regions_or_text->flush();
        return;
    }
    std::ofstream file(o.output, std::ios::binary | std::ios::trunc);
    file << *r.text;
    // Closing flushes what is still buffered, so the test below catches late write errors as well
    // as a file that could not be opened.
    file.close();
    if (!file) {
        r.err << "qelrun: writing the text to " << o.output << " failed\n";
        r.failed = true;
        return;
    }
    r.out << o.output << ": the text of " << QelClientPageTotalGet(r.client) << " pages written\n";
}

// A setting or document that fails ends the run before any input is read. A failing input does
// not: the others are still read and the output is still written.
void ClientRun(Run& r, const RunOptions& o) {
    QelStatus method = QelClientLocateMethodSet(r.client, o.locate_method);
    if (method != 0) {
        r.Fail("setting locate method " + std::to_string(o.locate_method), method);
        return;
    }
    QelStatus pictures =
        QelClientLocatePicturesSet(r.client, o.pictures ? kPicturesOn : kPicturesOff);
    if (pictures != 0) {
        r.Fail("setting locate pictures", pictures);
        return;
    }
    if (o.degraded) {
        QelStatus degraded = QelClientRecognizeMethodSet(r.client, kRecognizeDegraded);
        if (degraded != 0) {
            r.Fail("setting degraded quality", degraded);
            return;
        }
    }
    // The document is opened before the inputs are read, so their pages follow its own.
    if (!o.document.empty()) {
        QelStatus st = QelClientFileOpen(r.client, o.document.c_str());
        if (st != 0) {
            r.Fail("opening document " + o.document, st);
            return;
        }
        uint16_t pages = QelClientPageTotalGet(r.client);
        r.out << o.document << ": " << pages << (pages == 1 ? " page" : " pages") << " opened\n";
    }
    for (const std::string& path : o.inputs) {
        FileRead(r, path);
    }
    uint16_t pages = QelClientPageTotalGet(r.client);
    // Text output takes the place of the export, so the format is not used here.
    if (o.text) {
        TextWrite(r, o);
        return;
    }
    if (o.output.empty()) {
        return;
    }
    QelStatus st = QelClientExport(r.client, o.format, o.output.c_str());
    if (st != 0) {
        r.Fail("exporting " + std::to_string(pages) + " pages to " + o.output, st);
        return;
    }
    r.out << o.output << ": " << pages << (pages == 1 ? " page" : " pages")
          << " exported in format " << o.format << "\n";
}

std::string TempDirOf(const RunOptions& o) {
    if (!o.temp_dir.empty()) {
        return o.temp_dir;
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as not set.
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

}  // namespace

std::string DefaultProgramDir() {
    // An installed runner uses the installed data; one in the build tree the
    // data its build wrote.
    return platform::ProgramDataFolder(platform::ExecutablePath());
}

std::string RegionText(const std::vector<RegionLine>& lines) {
    std::string t;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) {
            // Each line is compared only with the one just before it, so a row of several cells is
            // joined link by link.
            t += SameRow(lines[l - 1].rect, lines[l].rect) ? " " : "\n";
        }
        t += lines[l].text;
    }
    if (!lines.empty()) {
        t += "\n";
    }
    return t;
}

int RunPages(const RunOptions& o, std::ostream& out, std::ostream& err) {
    std::string text;
    // With a listing or text asked for, messages move to the error stream so that standard output
    // holds only the result.
    bool quiet = o.regions || o.text;
    // The Run points into the local text string, which must outlive it.
    Run r{nullptr, quiet ? err : out, err, o.regions ? &out : nullptr, o.text ? &text : nullptr,
          false, &out};
    std::string program = o.program_dir.empty() ? DefaultProgramDir() : o.program_dir;
    if (program.empty()) {
        err << "qelrun: no engine program folder beside the runner (installed or built); "
               "give one with -p\n";
        return 1;
    }
    std::string temp = TempDirOf(o);
    QelStatus st = QelInit(program.c_str(), temp.c_str());
    if (st != 0) {
        r.Fail("starting the engine (program folder " + program + ")", st);
        return 1;
    }
    st = QelClientCreate(&r.client);
    if (st != 0) {
        r.Fail("creating the client", st);
    } else {
        // The client is destroyed whatever happened in ClientRun, and QelTerm below runs even if
        // no client could be created. Only a failed QelInit returns without it.
        ClientRun(r, o);
        st = QelClientDestroy(r.client);
        if (st != 0) {
            r.Fail("destroying the client", st);
        }
    }
    st = QelTerm();
    if (st != 0) {
        r.Fail("stopping the engine", st);
    }
    return r.failed ? 1 : 0;
}

}  // namespace qelrun
