// Page steps 1 and 2 (the checks of the page's glyph samples) inside the
// recognize job on a rendered page in degraded quality: allocation failures
// at points spread over the two steps end the job recognized or out of
// memory, leave nothing held, and leave the recognition page consistent
// (counts equal their lists, glyph bitmaps and alternates strings never
// overlapping one another, no record given back to its heap reachable from
// a word or from a place a sample names); and the same page read twice
// gives the same glyphs, codes and scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define PAGE_STEPS_POISON_CHECK 1
#endif
#endif

#include "analysis/first_pass_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/engine_test_env.h"
#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_state.h"
#include "qel.h"
#include "support/sweep.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint16_t kMethodDegraded = 3 | 0x80;
constexpr uint16_t kPicturesOff = 5;
constexpr uint8_t kStepVerify = 1;
constexpr uint8_t kStepRelabel = 2;
constexpr uint16_t kAltBytes = 8;
constexpr size_t kSweepPoints = 6;

bool Live(const void* record, size_t size) {
#if defined(PAGE_STEPS_POISON_CHECK)
    return __asan_region_is_poisoned(const_cast<void*>(record), size) == nullptr;
#else
    (void)record;
    (void)size;
    return true;
#endif
}

struct Extent {
    const uint8_t* start;
    size_t size;
    bool operator<(const Extent& o) const { return start < o.start; }
};

// Distinct extents may not overlap; equal starts (a shared image or string)
// must have equal sizes.
void ExpectApart(std::vector<Extent> extents, const char* what) {
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i) {
        const Extent& a = extents[i - 1];
        const Extent& b = extents[i];
        if (a.start == b.start) {
            EXPECT_EQ(a.size, b.size) << what;
        } else {
            EXPECT_GE(b.start, a.start + a.size) << what << " overlap";
        }
    }
}

void GlyphNote(const GlyphRecord* g, const REPage* page, std::vector<Extent>* bitmaps,
               std::vector<Extent>* strings) {
    if (g->bitmap != nullptr) {
        bitmaps->push_back(
            {g->bitmap, static_cast<size_t>(g->rect.bottom - g->rect.top) * g->bytes_per_row});
    }
    if (g->alt_offset != 0) {
        strings->push_back({page->alt_pool + g->alt_offset, kAltBytes});
    }
}

// The invariants every page step leaves.
void ExpectPageSound(const REPage* page, const RecognitionContext* ctx, const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<Extent> bitmaps;
    std::vector<Extent> strings;
    int blocks = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next, ++blocks) {
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                ASSERT_TRUE(Live(w, sizeof *w));
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                    ASSERT_TRUE(Live(g, sizeof *g)) << "a freed glyph in a word";
                    EXPECT_EQ(g->prev, prev);
                    ASSERT_LT(glyphs, 10000);
                    prev = g;
                    GlyphNote(g, page, &bitmaps, &strings);
                }
                EXPECT_EQ(glyphs, w->glyph_count);
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
    EXPECT_EQ(blocks, page->block_count);
    // Every place a sample names is a live record.
    std::set<const GlyphRecord*> seen;
    auto place = [&](const WordRecord* w, const GlyphRecord* g) {
        if (w != nullptr) {
            EXPECT_TRUE(Live(w, sizeof *w)) << "a freed word named by a sample";
        }
        if (g != nullptr) {
            ASSERT_TRUE(Live(g, sizeof *g)) << "a freed glyph named by a sample";
        }
    };
    for (auto* grp = static_cast<SampleGroup*>(ctx->sample_groups); grp != nullptr;
         grp = grp->next) {
        SampleTreeWalk(grp->first, [&](GlyphSample* s) {
            place(s->word, s->glyph);
            for (const SampleOccurrenceBlock* o = s->occurrences; o != nullptr; o = o->next) {
                for (int i = 0; i < kOccurrencesPerBlock; ++i) {
                    place(o->words[i], o->glyphs[i]);
                }
            }
        });
    }
    ExpectApart(bitmaps, "glyph bitmaps");
    std::vector<Extent> distinct;
    std::set<const uint8_t*> starts;
    for (const Extent& e : strings) {
        if (starts.insert(e.start).second) {
            distinct.push_back(e);
        }
    }
    ExpectApart(distinct, "alternates strings");
}

class PageStepsMemoryTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        ASSERT_EQ(QelClientRecognizeMethodSet(client_, kMethodDegraded), 0);
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
    }
    QelPage LoadSmall() {
        std::string text = dir_.file("small.txt");
        std::string body =
            "Seven short words stand in line, some twice: words, line, stand.\n"
            "The summer farm grew corn and barley; the miller ground them.\n\n"
            "A second block of text 1/2 and 50% off, minimum and maximum.\n"
            "Its last line, its last word, modern harm in the mirror room.\n";
        testing::WriteFile(text, std::vector<uint8_t>(body.begin(), body.end()));
        std::string error;
        EXPECT_TRUE(
            testing::RenderPage(dir_,
                                {"--text", text, "--paper", "letter", "--dpi", "300", "--size",
                                 "11", "--font", "Noto Serif", "--degrade", "thin"},
                                &error))
            << error;
        PageRecord* page = InsertLocked();
        QelPage handle = reinterpret_cast<QelPage>(page);
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(handle), dir_.file("page.tif").c_str(), 1, 0),
                  0);
        return handle;
    }
    QelStatus Recognize(QelPage page) {
        QelStatus st = 0;
        for (int n = 0; st == 0 && n < kStepLimit; ++n) {
            st = QelPageRecognize(page, client_);
        }
        return st;
    }
    // Starts a job and steps it until the word pass's next call runs the
    // page step `step`.
    bool StepToPageStep(QelPage page, uint8_t step) {
        RecognitionContext* ctx = Client()->settings->recognizer;
        for (int i = 0; i < kStepLimit; ++i) {
            if (EngineStateGet().recognize_running != 0 && ctx->page_step == step &&
                ctx->sample_pool != 0) {
                return true;
            }
            if (QelPageRecognize(page, client_) != 0) {
                return false;
            }
        }
        return false;
    }
    const REPage* Repage(QelPage page) {
        return static_cast<const REPage*>(reinterpret_cast<PageRecord*>(page)->repage);
    }
    static uint64_t Held() {
        MemBlockDiscardAll();
        return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
    }
    std::vector<std::pair<uint16_t, uint8_t>> Readings(QelPage page) {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        const REPage* rp = Repage(page);
        for (const REBlock* b = rp->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    out.emplace_back(w->flags, 0);
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        out.emplace_back(g->code, g->score);
                    }
                }
            }
        }
        return out;
    }
    scrivix::testing::TempDir dir_;
};

TEST_F(PageStepsMemoryTest, AllocationFailuresInTheSampleChecksLeaveTheRunAndThePageSound) {
    QelPage page = LoadSmall();
    RecognitionContext* ctx = Client()->settings->recognizer;
    // A reference job: how many requests the two steps make.
    ASSERT_TRUE(StepToPageStep(page, kStepVerify));
    const uint32_t before = MemRequestCountGet();
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    ASSERT_EQ(ctx->page_step, kStepRelabel);
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    const uint32_t requests = MemRequestCountGet() - before;
    ASSERT_GT(requests, 20u) << "the steps have samples to check";
    ExpectPageSound(Repage(page), ctx, "reference");
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    const uint64_t held = Held();
    for (uint32_t n : scrivix::testing::SweepRange(1, requests + 1, kSweepPoints)) {
        const std::string when = "request " + std::to_string(n) + " of " + std::to_string(requests);
        ASSERT_TRUE(StepToPageStep(page, kStepVerify)) << when;
        MemFailAfterSet(n);
        QelStatus st = QelPageRecognize(page, client_);
        if (st == 0) {
            st = QelPageRecognize(page, client_);
        }
        MemFailAfterSet(0);
        if (st == 0) {
            ExpectPageSound(Repage(page), ctx, when);
            st = Recognize(page);
        }
        ASSERT_TRUE(st == QelRecognizeDone || st == QelErrNoMemory) << when << std::hex << st;
        EXPECT_EQ(Held(), held) << when;
    }
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
}

TEST_F(PageStepsMemoryTest, ThePageReadTwiceGivesTheSameGlyphsCodesAndScores) {
    EngineStateGet().keep_repage = 1;
    QelPage page = LoadSmall();
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    const auto first = Readings(page);
    ASSERT_GT(first.size(), 20u);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Readings(page), first);
    EngineStateGet().keep_repage = 0;
}

}  // namespace
}  // namespace qel
