// Fuzz target over the whole recognize job through the engine's exports: the
// input gives a page size, a resolution, the recognize method, the degraded
// switch, locate pictures, the page style, up to three caller regions and
// the page's pixels (bytes repeated to fill it, or drawn shapes), and asks
// the memory manager to fail one request of the job when it wants to.
// The engine is started once; each input gets its own client and page.
// Every job must end recognized (0xF01C, or 0xF035 with pictures that could
// not be cut), out of memory (only when a failure was asked for), or with
// the image-size codes; a recognized page's suspects lie inside the page
// and within their line's left and right (a line's top and bottom follow its
// baseline and may cut a glyph that sits off it), its style runs cover each
// text; afterwards the run holds nothing (no post-processing context, pass
// tables unlocked, no font in the font slots, nothing queued), a page that
// ran out of memory recognizes again, and when the client is gone every
// byte the input took is back (or, when the engine's heaps grew for a page
// larger than before, a second run of the same job takes nothing more).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/client_record.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/page_record.h"
#include "classifier/recognizer.h"
#include "common/page_canvas.h"
#include "foundation/mem_block.h"
#include "foundation/mem_state.h"
#include "foundation/task_queue.h"
#include "qel.h"

namespace {

// Header: width, height (2), dpi, fail point (2), flags, region count.
constexpr size_t kHeader = 8;
constexpr size_t kRegionBytes = 8;
constexpr int kMaxRegions = 3;
constexpr int kStepLimit = 200000;

constexpr uint8_t kFlagMethod4 = 0x01;
constexpr uint8_t kFlagDegraded = 0x02;
constexpr uint8_t kFlagPictures = 0x04;
constexpr uint8_t kFlagDrawn = 0x08;
constexpr uint8_t kFlagStretch = 0x10;
constexpr uint8_t kFlagStyle18 = 0x20;
constexpr uint8_t kFlagSmallRegion = 0x40;

struct Input {
    uint16_t width;
    uint16_t height;
    uint16_t dpi;
    uint32_t fail_at;  // 0: no failure
    uint8_t flags;
    int region_count;
    QelRect regions[kMaxRegions];
    const uint8_t* bits;
    size_t bit_count;
};

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool Decode(const uint8_t* data, size_t size, Input* in) {
    if (size <= kHeader) {
        return false;
    }
    // Pages up to 528 x 631 pixels keep one job well inside the time limit.
    in->width = static_cast<uint16_t>(16 * (2 + data[0] % 32));
    in->height = static_cast<uint16_t>(32 + U16(data + 1) % 600);
    // Every resolution, 0 and those below 10 dpi among them.
    in->dpi = static_cast<uint16_t>(data[3] < 8 ? data[3] : data[3] * 3);
    in->fail_at = data[4] < 96 ? ((data[4] << 8) | data[5]) + 1u : 0;
    in->flags = data[6];
    in->region_count = data[7] % (kMaxRegions + 1);
    size_t at = kHeader;
    for (int i = 0; i < in->region_count; ++i) {
        if (size < at + kRegionBytes) {
            return false;
        }
        const uint8_t* p = data + at;
        int16_t left = static_cast<int16_t>(U16(p) % in->width);
        int16_t top = static_cast<int16_t>(U16(p + 2) % in->height);
        int16_t right = static_cast<int16_t>(left + 1 + U16(p + 4) % (in->width - left));
        int16_t bottom = static_cast<int16_t>(top + 1 + U16(p + 6) % (in->height - top));
        in->regions[i] = {left, top, right, bottom};
        at += kRegionBytes;
    }
    if (size <= at) {
        return false;
    }
    in->bits = data + at;
    in->bit_count = size - at;
    return true;
}

void Require(bool ok, unsigned line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "requirement failed at line %u\n", line);
        abort();
    }
}

uint64_t HeldBytes() {
    qel::MemBlockDiscardAll();
    return qel::MemHeldBytes() - (qel::MemReserveHeld() ? qel::kMemReserveBytes : 0);
}

// The engine for the whole process, with its private folders (removed when
// the process ends).
class Engine {
  public:
    Engine() {
        char tmpl[] = "/tmp/recognize-fuzz.XXXXXX";
        char* dir = mkdtemp(tmpl);
        Require(dir != nullptr);
        folder_ = dir;
        std::string program = folder_ + "/program";
        std::string temp = folder_ + "/temp";
        Require(mkdir(program.c_str(), 0700) == 0 && mkdir((program + "/dict").c_str(), 0700) == 0 &&
                mkdir(temp.c_str(), 0700) == 0);
        Copy(std::string(SCRIVIX_DATA_DIR) + "/vq.db", program + "/vq.db");
        Copy(std::string(SCRIVIX_DATA_DIR) + "/dict/general.us", program + "/dict/general.us");
        Require(QelInit(program.c_str(), temp.c_str()) == 0);
    }
    ~Engine() {
        QelTerm();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    std::string PagePath() const { return folder_ + "/page.tif"; }

  private:
    static void Copy(const std::string& from, const std::string& to) {
        FILE* in = std::fopen(from.c_str(), "rb");
        FILE* out = std::fopen(to.c_str(), "wb");
        Require(in != nullptr && out != nullptr);
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            Require(std::fwrite(buffer, 1, n, out) == n);
        }
        std::fclose(in);
        Require(std::fclose(out) == 0);
    }
    std::string folder_;
};

void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The page as an uncompressed bilevel TIFF (black is 1), the way a caller
// hands pages to the engine.
std::vector<uint8_t> PageTiff(const Input& in) {
    fuzz_page::Canvas canvas(in.width, in.height);
    bool drawn = (in.flags & kFlagDrawn) != 0;
    if (drawn) {
        for (size_t at = 0; at + fuzz_page::kShapeBytes <= in.bit_count;
             at += fuzz_page::kShapeBytes) {
            fuzz_page::ShapeDraw(&canvas, in.bits + at);
        }
    }
    const uint32_t row_bytes = in.width / 8u;
    size_t n = (in.flags & kFlagStretch) != 0 ? std::min<size_t>(in.bit_count, row_bytes)
                                              : in.bit_count;
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    Put32(&b, 8);
    const uint16_t entries = 11;
    const uint32_t resolution = 8 + 2 + entries * 12 + 4;
    const uint32_t data = resolution + 16;
    Put16(&b, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        Put16(&b, tag);
        Put16(&b, type);
        Put32(&b, 1);
        Put32(&b, value);
    };
    entry(256, 4, in.width);
    entry(257, 4, in.height);
    entry(258, 3, 1);
    entry(259, 3, 1);
    entry(262, 3, 0);
    entry(273, 4, data);
    entry(277, 3, 1);
    entry(278, 4, in.height);
    entry(279, 4, row_bytes * in.height);
    entry(282, 5, resolution);
    entry(283, 5, resolution + 8);
    Put32(&b, 0);
    for (int k = 0; k < 2; ++k) {
        Put32(&b, in.dpi);
        Put32(&b, 1);
    }
    size_t k = 0;
    for (uint16_t y = 0; y < in.height; ++y) {
        for (uint32_t x = 0; x < row_bytes; ++x) {
            b.push_back(drawn ? canvas.Row(y)[x] : in.bits[k++ % n]);
        }
    }
    return b;
}

bool Inside(const QelRect& outer, const QelRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.left <= inner.right && inner.top <= inner.bottom;
}

QelStatus Recognize(QelPage page, QelClient client) {
    QelStatus st = 0;
    for (int i = 0; i < kStepLimit && st == 0; ++i) {
        st = QelPageRecognize(page, client);
    }
    Require(st != 0);
    return st;
}

void ResultsCheck(QelPage page, const Input& in) {
    const QelRect whole{0, 0, static_cast<int16_t>(in.width), static_cast<int16_t>(in.height)};
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            QelRect lr{};
            QelLineRectGet(line, &lr);
            uint16_t length = QelLineTextLenGet(line);
            std::vector<char> text(static_cast<size_t>(length) + 1);
            Require(QelLineTextGet(line, text.data()) == length);
            for (uint16_t k = 0; k < QelLineSuspectTotalGet(line); ++k) {
                QelSuspect suspect = QelLineSuspectNGet(line, k);
                QelRect sr{};
                QelSuspectRectGet(suspect, &sr);
                Require(Inside(whole, sr) && sr.left >= lr.left && sr.right <= lr.right);
                Require(QelSuspectPositionGet(suspect) < length);
            }
            uint32_t covered = 0;
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0;
                uint16_t run = 0;
                QelLineStyleRunNGet(line, k, &start, &run);
                Require(start == covered);
                covered += run;
            }
            Require(covered == length);
        }
    }
}

// Nothing of the run is held between jobs.
void RunReleasedCheck(QelClient client) {
    auto* c = reinterpret_cast<qel::ClientRecord*>(client);
    qel::EngineSettings* s = c->settings;
    Require(s->postproc_context == nullptr && s->segment_context == nullptr);
    Require(qel::EngineStateGet().recognize_running == 0);
    qel::RecognitionContext* ctx = s->recognizer;
    Require(ctx->font_slots == nullptr && ctx->class_table == nullptr && ctx->scratch == nullptr);
    Require(ctx->sample_pool == 0);
    {
        qel::RecognizerTablesScope tables;
        Require(tables.ok());
        for (size_t i = qel::kFirstFontSlot; i < qel::kFontSlotCount; ++i) {
            Require(ctx->font_slots[i].font_id == 0);
        }
    }
    Require(c->scheduler == nullptr || c->scheduler->run->count == 0);
}

bool Done(QelStatus st) {
    return st == QelRecognizeDone || st == QelErrPictureClip;
}

bool ImageLimit(QelStatus st) {
    return st == QelErrImageTooLarge || st == QelErrImageTooNarrow || st == QelErrImageTooShort;
}

void Go(const Engine& engine, const Input& in) {
    QelClient client = nullptr;
    Require(QelClientCreate(&client) == 0);
    uint16_t method = (in.flags & kFlagMethod4) != 0 ? 4 : 3;
    Require(QelClientRecognizeMethodSet(
                client, static_cast<uint16_t>(method | ((in.flags & kFlagDegraded) != 0 ? 0x80 : 0x40))) == 0);
    Require(QelClientLocatePicturesSet(client, (in.flags & kFlagPictures) != 0 ? 6 : 5) == 0);
    Require(QelClientProcessSmallRegion(client, (in.flags & kFlagSmallRegion) != 0 ? 1 : 0) == 0);
    Require(QelClientPageInsert(client, 0) == 0);
    QelPage page = nullptr;
    Require(QelClientPageNLock(client, 0, &page) == 0);
    const std::vector<uint8_t> tiff = PageTiff(in);
    FILE* file = std::fopen(engine.PagePath().c_str(), "wb");
    Require(file != nullptr && std::fwrite(tiff.data(), 1, tiff.size(), file) == tiff.size());
    Require(std::fclose(file) == 0);
    if (QelImageFileRead(QelPageImageGet(page), engine.PagePath().c_str(), 1, 0) == 0) {
        if ((in.flags & kFlagStyle18) != 0) {
            Require(QelPageStyleSet(page, 18) == 0);
        }
        for (int i = 0; i < in.region_count; ++i) {
            Require(QelPageTextRgnInsert(page, static_cast<uint16_t>(i), &in.regions[i]) == 0);
        }
        qel::MemFailAfterSet(in.fail_at);
        QelStatus st = Recognize(page, client);
        bool failed = in.fail_at != 0 && qel::MemRequestCountGet() >= in.fail_at;
        qel::MemFailAfterSet(0);
        if (std::getenv("RECOGNIZE_FUZZ_VERBOSE") != nullptr) {
            std::fprintf(stderr, "%ux%u at %u dpi, flags %02x: %04x\n", in.width, in.height, in.dpi,
                         in.flags, st);
        }
        Require(Done(st) || ImageLimit(st) || (failed && st == QelErrNoMemory));
        RunReleasedCheck(client);
        if (Done(st)) {
            ResultsCheck(page, in);
        } else if (st == QelErrNoMemory) {
            // The page recognizes again once memory is there.
            st = Recognize(page, client);
            if (std::getenv("RECOGNIZE_FUZZ_VERBOSE") != nullptr) {
                std::fprintf(stderr, "  again: %04x\n", st);
            }
            Require(Done(st) || ImageLimit(st));
            RunReleasedCheck(client);
        }
    }
    Require(QelClientPageNUnlock(client, 0) == 0);
    Require(QelClientPageDelete(client, 0) == 0);
    Require(QelClientDestroy(client) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    // The first job gives back what the engine took at its start for pages
    // it had not seen yet: counted from the second job on.
    static bool warm = false;
    if (!warm) {
        static const uint8_t kBlank[] = {20, 44, 1, 100, 200, 0, 0, 0, 0};
        Input blank{};
        Require(Decode(kBlank, sizeof kBlank, &blank));
        Go(engine, blank);
        warm = true;
    }
    Input in{};
    if (!Decode(data, size, &in)) {
        return 0;
    }
    uint64_t held = HeldBytes();
    Go(engine, in);
    uint64_t after = HeldBytes();
    if (after != held) {
        // The engine's own heaps keep the room their largest page needed: a
        // page larger than any before may leave them grown, but the same
        // job again must take nothing more.
        Go(engine, in);
        Require(HeldBytes() == after);
    }
    return 0;
}
