// Fuzz target over locating a page: the input gives a page size, a resolution,
// a locate mode, up to three caller regions and the page's pixels (bytes
// repeated to fill it, or a list of drawn ink shapes: blocks of small boxes
// in rows, rules and solid or dotted boxes, so that real lines and zones
// form). The first pass, the skew estimate, the locate, the caller-region
// paths, the recognition preparing and the segmentation into a recognition
// page run over it through the analysis entry points, and the page's results
// are built from the recognition page, with the memory manager failing one
// request when the input asks (a failure armed for preparing may fall in
// segmentation or in result building).
// Every run must end with success, out of memory or the too-narrow and
// too-short codes; every zone lies inside the page; every recognition page
// keeps its counts and rectangles and its glyph bits are black on the page,
// which comes out of segmentation as it went into preparing; every line of
// the results holds illegibles and blanks, each illegible a suspect; all
// memory comes back.
// LAYOUT_LOCATE_VERBOSE=1 prints each layout's zone count (for making seeds).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/analysis_entry.h"
#include "common/page_canvas.h"
#include "analysis/layout_status.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_store_status.h"
#include "api/result_build.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace {

// Header: width, height (2), dpi, fail point (2), flags, then 9 bytes for
// each caller region the flags ask for. A fail byte of 128 or more asks for
// no memory failure but a deskew first, by the estimated skew or, when that
// is 0, by the next byte taken as a signed skew.
constexpr size_t kHeader = 7;
constexpr size_t kRegionBytes = 9;
constexpr int kMaxRegions = 3;

constexpr uint8_t kFlagSingleColumn = 0x01;
constexpr uint8_t kFlagRegionCount = 0x06;  // two bits: 0 to 3 regions
constexpr uint8_t kFlagDrawn = 0x08;
constexpr uint8_t kFlagStretch = 0x10;       // raw rows repeat, making tall ink
constexpr uint8_t kFlagFailStage = 0x60;     // two bits: where the fail point is set
constexpr uint8_t kFlagRegionsLeave = 0x80;  // regions may reach past the page

enum class Stage { kFirstPass, kLocate, kRegions, kPrepare };

struct Input {
    uint16_t width;
    uint16_t height;
    uint16_t dpi;
    uint32_t fail_at;
    bool deskew;
    int16_t forced_skew;
    Stage fail_stage;
    uint16_t mode;
    bool drawn;
    bool stretch;
    bool regions_leave;
    int32_t region_count;
    qel::AnalysisRegion regions[kMaxRegions];
    const uint8_t* bits;
    size_t bit_count;
};

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t Scaled(uint16_t v, int32_t lo, int32_t span) {
    return lo + static_cast<int32_t>(v % static_cast<uint32_t>(span));
}

// A caller region from 9 bytes: flags, left, top, width, height. Regions that
// may leave the page range over a margin of 64 pixels around it.
qel::AnalysisRegion RegionDecode(const uint8_t* p, const Input& in) {
    int32_t margin = in.regions_leave ? 64 : 0;
    int32_t left = Scaled(U16(p + 1), -margin, in.width + margin);
    int32_t top = Scaled(U16(p + 3), -margin, in.height + margin);
    int32_t right = left + 1 + Scaled(U16(p + 5), 0, in.width + margin - left);
    int32_t bottom = top + 1 + Scaled(U16(p + 7), 0, in.height + margin - top);
    if (!in.regions_leave) {
        right = std::min<int32_t>(right, in.width);
        bottom = std::min<int32_t>(bottom, in.height);
    }
    return {static_cast<uint16_t>(p[0] & 3),
            {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
             static_cast<int16_t>(bottom)}};
}

bool Decode(const uint8_t* data, size_t size, Input* in) {
    if (size <= kHeader) {
        return false;
    }
    // Pages up to 512 x 608 pixels keep one run well inside the time limit.
    in->width = static_cast<uint16_t>(16 * (1 + data[0] % 32));
    in->height = static_cast<uint16_t>(8 + U16(data + 1) % 600);
    in->dpi = static_cast<uint16_t>(50 + data[3] * 2);
    in->fail_at = data[4] < 64 ? ((data[4] << 8) | data[5]) + 1u : 0;
    in->deskew = data[4] >= 128;
    in->forced_skew = static_cast<int8_t>(data[5]);
    uint8_t flags = data[6];
    in->mode = (flags & kFlagSingleColumn) != 0 ? qel::kAnalysisLayoutSingleColumn
                                                : qel::kAnalysisLayoutColumns;
    in->drawn = (flags & kFlagDrawn) != 0;
    in->stretch = (flags & kFlagStretch) != 0;
    in->regions_leave = (flags & kFlagRegionsLeave) != 0;
    in->fail_stage = static_cast<Stage>((flags & kFlagFailStage) >> 5);
    in->region_count = (flags & kFlagRegionCount) >> 1;
    size_t at = kHeader;
    for (int32_t i = 0; i < in->region_count; ++i) {
        if (size < at + kRegionBytes) {
            return false;
        }
        in->regions[i] = RegionDecode(data + at, *in);
        at += kRegionBytes;
    }
    if (size <= at) {
        return false;
    }
    in->bits = data + at;
    in->bit_count = size - at;
    return true;
}

// --- the page's pixels --------------------------------------------------

bool ImageFill(qel::ImageRecord* image, const Input& in) {
    fuzz_page::Canvas canvas(image->width, image->height);
    if (in.drawn) {
        for (size_t at = 0; at + fuzz_page::kShapeBytes <= in.bit_count;
             at += fuzz_page::kShapeBytes) {
            fuzz_page::ShapeDraw(&canvas, in.bits + at);
        }
    }
    size_t n = in.stretch ? std::min<size_t>(in.bit_count, image->width / 8) : in.bit_count;
    qel::ImageRect all = {0, 0, static_cast<int16_t>(image->width),
                          static_cast<int16_t>(image->height)};
    if (qel::ImageRectLock(image, &all) != qel::kOk) {
        return false;
    }
    size_t k = 0;
    for (uint16_t y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (qel::ImageRowGet(image, 0, y, &row, &first, &end) != qel::kOk) {
            break;
        }
        for (uint16_t x = 0; x < image->bytes_per_row; ++x) {
            row[x] = in.drawn ? canvas.Row(y)[x] : in.bits[k++ % n];
        }
    }
    qel::ImageRectUnlock(image, &all);
    return true;
}

uint64_t ImageChecksum(qel::ImageRecord* image) {
    qel::ImageRect all{0, 0, static_cast<int16_t>(image->width),
                       static_cast<int16_t>(image->height)};
    if (qel::ImageRectLock(image, &all) != qel::kOk) {
        return 0;
    }
    uint64_t sum = 1469598103934665603ull;
    for (uint16_t y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (qel::ImageRowGet(image, 0, y, &row, &first, &end) == qel::kOk) {
            for (uint16_t x = 0; x < image->bytes_per_row; ++x) {
                sum = (sum ^ row[x]) * 1099511628211ull;
            }
        }
    }
    qel::ImageRectUnlock(image, &all);
    return sum;
}

// --- the run ------------------------------------------------------------

uint64_t HeldBytes() {
    return qel::MemHeldBytes() - (qel::MemReserveHeld() ? qel::kMemReserveBytes : 0);
}

void Require(bool ok, unsigned line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "requirement failed at line %u\n", line);
        abort();
    }
}

bool StatusAllowed(qel::Status st) {
    return st == qel::kOk || st == qel::kLayoutOutOfMemory;
}

// Every zone of a layout lies inside the bounds and is not empty.
void ZonesCheck(void* layout, const int32_t bounds[4]) {
    qel::AnalysisZone z{};
    int32_t n = 0;
    for (; qel::AnalysisZoneGet(layout, n, &z); ++n) {
        if (std::getenv("LAYOUT_LOCATE_VERBOSE") != nullptr) {
            std::fprintf(stderr, "  zone %d %d %d %d in %d %d %d %d\n", z.rect[0], z.rect[1],
                         z.rect[2], z.rect[3], static_cast<int>(bounds[0]),
                         static_cast<int>(bounds[1]), static_cast<int>(bounds[2]),
                         static_cast<int>(bounds[3]));
        }
        Require(z.rect[0] >= bounds[0] && z.rect[1] >= bounds[1] && z.rect[2] <= bounds[2] &&
                z.rect[3] <= bounds[3] && z.rect[0] < z.rect[2] && z.rect[1] < z.rect[3]);
    }
    Require(n == qel::AnalysisZoneCount(layout));
    if (std::getenv("LAYOUT_LOCATE_VERBOSE") != nullptr) {
        std::fprintf(stderr, "layout %p: %d zones\n", layout, static_cast<int>(n));
    }
}

class Run {
  public:
    Run(qel::ImageRecord* image, const Input& in) : image_(image), in_(in) {
        page_[0] = 0;
        page_[1] = 0;
        page_[2] = image->width;
        page_[3] = image->height;
        for (int k = 0; k < 4; ++k) {
            regions_[k] = page_[k];
        }
        for (int32_t i = 0; i < in.region_count; ++i) {
            for (int k = 0; k < 2; ++k) {
                regions_[k] = std::min<int32_t>(regions_[k], in.regions[i].rect[k]);
                regions_[k + 2] = std::max<int32_t>(regions_[k + 2], in.regions[i].rect[k + 2]);
            }
        }
    }
    ~Run() {
        qel::MemFailAfterSet(0);
        for (void* layout : layouts_) {
            Require(qel::AnalysisLayoutFree(layout) == qel::kOk);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void Go() {
        Arm(Stage::kFirstPass);
        void* first = nullptr;
        if (!FirstPass(&first)) {
            return;
        }
        int16_t skew = 0;
        if (!Allowed(qel::AnalysisSkewEstimate(first, &skew))) {
            return;
        }
        if (in_.deskew && !Deskew(&first, skew)) {
            return;
        }
        Arm(Stage::kLocate);
        uint64_t before = ImageChecksum(image_);
        void* located = nullptr;
        qel::Status st = qel::AnalysisLocate(image_, first, in_.mode, &located);
        Keep(located);
        qel::MemFailAfterSet(0);
        Require(ImageChecksum(image_) == before);
        if (!Allowed(st)) {
            return;
        }
        ZonesCheck(located, page_);
        if (in_.region_count > 0 && !Regions(located)) {
            return;
        }
        Arm(Stage::kPrepare);
        before = ImageChecksum(image_);
        if (Allowed(qel::AnalysisRecognizePrepare(located))) {
            ZonesCheck(located, page_);
            Segment(located, before);
        }
        Require(ImageChecksum(image_) == before);
    }

  private:
    void Arm(Stage stage) {
        if (stage == in_.fail_stage) {
            qel::MemFailAfterSet(in_.fail_at);
        }
    }
    bool Allowed(qel::Status st) {
        Require(StatusAllowed(st));
        return st == qel::kOk;
    }
    void Keep(void* layout) {
        if (layout != nullptr) {
            layouts_.push_back(layout);
        }
    }
    bool FirstPass(void** first) {
        qel::Status st = qel::AnalysisFirstPassBegin(image_, first);
        Keep(*first);
        if (st == qel::kLayoutTooNarrow || st == qel::kLayoutTooShort) {
            return false;
        }
        while (st == qel::kOk) {
            st = qel::AnalysisFirstPassStep(*first);
        }
        Require(st == qel::kAnalysisPhaseDone || st == qel::kLayoutOutOfMemory);
        return st == qel::kAnalysisPhaseDone;
    }
    // The page straightened in place (its caller regions kept inside), then
    // its first pass made again; the regions are then mapped.
    bool Deskew(void** first, int16_t skew) {
        skew = skew != 0 ? skew : in_.forced_skew;
        if (skew == 0) {
            return true;
        }
        int16_t rects[4 * kMaxRegions];
        for (int32_t i = 0; i < in_.region_count; ++i) {
            std::copy(in_.regions[i].rect, in_.regions[i].rect + 4, rects + 4 * i);
        }
        void* rotation = nullptr;
        qel::Status st =
            qel::AnalysisRotateBegin(image_, *first, skew, rects, in_.region_count, &rotation);
        if (st != qel::kOk) {
            Require(st == qel::kLayoutTooLarge);
            return false;
        }
        while (st == qel::kOk) {
            st = qel::AnalysisRotateStep(rotation);
        }
        Require(st == qel::kAnalysisRotateDone);
        Require(qel::AnalysisRotateEnd(rotation, map_) == qel::kOk);
        map_on_ = 1;
        if (!FirstPass(first)) {
            return false;
        }
        return Allowed(qel::AnalysisSkewEstimate(*first, &skew));
    }
    // Segments a prepared layout; the image is as before preparing after it.
    void Segment(void* layout, uint64_t before) {
        void* context = nullptr;
        qel::Status st = qel::AnalysisSegmentBegin(layout, image_, in_.mode, &context);
        while (st == qel::kOk) {
            st = qel::AnalysisSegmentStep(context);
        }
        if (st != qel::kAnalysisSegmentDone) {
            Require(SegmentStatusAllowed(st));
            qel::AnalysisSegmentAbandon(context);
            qel::MemFailAfterSet(0);
            Require(ImageChecksum(image_) == before);
            return;
        }
        REPage* page = nullptr;
        st = qel::AnalysisSegmentEnd(context, &page, 0);
        uint32_t counted = qel::MemRequestCountGet();
        qel::MemFailAfterSet(0);
        Require(SegmentStatusAllowed(st));
        Require(ImageChecksum(image_) == before);
        if (st == qel::kOk) {
            PageCheck(page);
            // A failure armed for preparing that has not come yet falls here.
            bool armed = in_.fail_stage == Stage::kPrepare && in_.fail_at > counted;
            Results(page, armed ? in_.fail_at - counted : 0);
        }
        Require(qel::AnalysisREPageDestroy(page) == qel::kOk);
    }
    // The page's results built from the recognition page the way a recognize
    // job builds them (locate pictures off: no settings in this run).
    void Results(REPage* repage, uint32_t fail_at) {
        qel::PageRecord record{};
        record.image = image_;
        qel::PageGeometryFromImage(&record, image_);
        record.locate_state = in_.mode == qel::kAnalysisLayoutSingleColumn ? 2 : 1;
        record.illegible = '~';
        Require(qel::PageListsCreate(&record) == qel::kOk);
        record.repage = repage;
        qel::MemFailAfterSet(fail_at);
        qel::ResultBuildContext* context = nullptr;
        qel::Status st = qel::ResultBuildBegin(&record, qel::kResultSuspectThreshold, &context);
        while (st == qel::kOk) {
            st = qel::ResultBuildStep(context);
        }
        if (st == qel::kResultBuildDone) {
            st = qel::ResultBuildEnd(context);
        } else if (context != nullptr) {
            qel::ResultBuildAbandon(context);
        }
        qel::MemFailAfterSet(0);
        Require(SegmentStatusAllowed(st) || st == qel::kResultBuildDone ||
                st == qel::kRegionListFull);
        ResultsCheck(record);
        if (std::getenv("LAYOUT_LOCATE_VERBOSE") != nullptr) {
            std::fprintf(stderr, "results: %x, %d regions\n", st,
                         static_cast<int>(qel::ListCount(record.all_regions)));
        }
        record.repage = nullptr;  // the caller's, destroyed there
        Require(qel::PageListsFree(&record) == qel::kOk);
    }
    static void ResultsCheck(const qel::PageRecord& record) {
        for (uint16_t r = 0; r < qel::ListCount(record.all_regions); ++r) {
            const auto* region = qel::ListItem<qel::PageRegion>(record.all_regions, r);
            for (uint16_t l = 1; l <= qel::RegionLineCount(region); ++l) {
                const qel::LineText* text = qel::RegionLineGet(region, l)->text;
                const char* chars = qel::LineTextStringPtrGet(text);
                uint16_t length = qel::LineTextLengthGet(text);
                uint16_t illegible = 0;
                for (uint16_t i = 0; i < length; ++i) {
                    Require(chars[i] == '~' || chars[i] == ' ');
                    illegible += chars[i] == '~' ? 1 : 0;
                }
                Require(length > 0 && qel::LineTextSuspectCountGet(text) == illegible);
            }
        }
    }
    static bool SegmentStatusAllowed(qel::Status st) {
        return st == qel::kOk || st == qel::kMemOutOfMemory || st == qel::kHeapNoDescriptor ||
               st == qel::kHeapPoolOutOfMemory;
    }
    // Counts equal lists, rectangles hold their children, glyph bits are
    // black on the page.
    void PageCheck(const REPage* page) {
        qel::ImageRect all{0, 0, static_cast<int16_t>(image_->width),
                           static_cast<int16_t>(image_->height)};
        Require(qel::ImageRectLock(image_, &all) == qel::kOk);
        uint16_t blocks = 0;
        auto inside = [](const QelRect& o, const QelRect& i) {
            return i.left >= o.left && i.top >= o.top && i.right <= o.right && i.bottom <= o.bottom;
        };
        for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
            ++blocks;
            uint16_t lines = 0;
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                ++lines;
                Require(inside(b->rect, l->rect));
                uint16_t words = 0;
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    ++words;
                    Require(inside(l->rect, w->rect));
                    uint16_t glyphs = 0;
                    const GlyphRecord* prev = nullptr;
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        ++glyphs;
                        Require(g->prev == prev && inside(w->rect, g->rect) && g->code == 127);
                        prev = g;
                        GlyphCheck(g);
                    }
                    Require(glyphs == w->glyph_count && glyphs > 0);
                }
                Require(words == l->word_count);
            }
            Require(lines == b->line_count);
        }
        Require(blocks == page->block_count);
        qel::ImageRectUnlock(image_, &all);
    }
    void GlyphCheck(const GlyphRecord* g) {
        Require(g->rect.left >= 0 && g->rect.top >= 0 && g->rect.right <= image_->width &&
                g->rect.bottom <= image_->height && g->rect.left < g->rect.right &&
                g->rect.top < g->rect.bottom);
        int32_t base = g->rect.left / 8 * 8;
        for (int32_t y = g->rect.top; y < g->rect.bottom; ++y) {
            uint8_t* row = nullptr;
            uint16_t first = 0;
            uint16_t end = 0;
            Require(qel::ImageRowGet(image_, 0, static_cast<uint16_t>(y), &row, &first, &end) ==
                    qel::kOk);
            const uint8_t* bits = g->bitmap + (y - g->rect.top) * g->bytes_per_row;
            for (int32_t i = 0; i < g->bytes_per_row; ++i) {
                uint8_t page_byte = row[base / 8 + i];
                Require((bits[i] & ~page_byte) == 0);
            }
        }
    }
    // The small-region path (a fresh first pass scanned only inside the
    // regions) and the region layout cut from the located one.
    bool Regions(void* located) {
        Arm(Stage::kRegions);
        void* fresh = nullptr;
        qel::Status st = qel::AnalysisFirstPassBegin(image_, &fresh);
        Keep(fresh);
        if (st == qel::kOk) {
            st = qel::AnalysisLocateInRegions(image_, fresh, in_.regions, in_.region_count);
            Require(st == qel::kAnalysisPhaseDone || st == qel::kLayoutOutOfMemory);
            if (st == qel::kAnalysisPhaseDone) {
                ZonesCheck(fresh, regions_);
            }
        } else {
            Require(StatusAllowed(st));
        }
        if (st == qel::kLayoutOutOfMemory) {
            return false;
        }
        void* built = nullptr;
        st = qel::AnalysisRegionLayoutBuild(image_, located, in_.regions, in_.region_count, map_,
                                            map_on_, &built);
        Keep(built);
        if (!Allowed(st)) {
            return false;
        }
        ZonesCheck(built, regions_);
        return true;
    }

    qel::ImageRecord* image_;
    const Input& in_;
    int32_t page_[4];
    int32_t regions_[4];  // the page and every caller region together
    int16_t map_[qel::kSkewMapFields] = {};
    uint16_t map_on_ = 0;
    std::vector<void*> layouts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{};
    if (!Decode(data, size, &in)) {
        return 0;
    }
    qel::MemStateReset();
    if (qel::MemHeapTableInit() != qel::kOk || qel::MemHandleTableInit() != qel::kOk ||
        qel::ImageHeapInit() != qel::kOk) {
        abort();
    }
    qel::ImageRecord* image = nullptr;
    if (qel::ImageCreate(in.width, in.height, in.dpi, in.dpi, &image) == qel::kOk &&
        ImageFill(image, in)) {
        uint64_t held = HeldBytes();
        {
            Run run(image, in);
            run.Go();
        }
        Require(HeldBytes() == held);
        for (uint16_t b = 0; b < image->band_count; ++b) {
            Require(image->bands[b]->lock_count == 0);
        }
    }
    while (qel::ImageListHead() != nullptr) {
        qel::ImageDestroy(qel::ImageListHead());
    }
    qel::ImageHeapTerm();
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
    qel::MemStateReset();
    return 0;
}
