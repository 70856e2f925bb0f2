// Test support of result building: a started engine with one locked page of
// a given size, hand-made recognition pages installed with
// QelPageREPageReset and built with QelPageREGenerate, and views of the
// results: texts, suspects and styles through the getters, line formats and
// tab stops as a VQF document keeps them (written and opened again).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/re_page_test_builder.h"
#include "api/engine_test_env.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "api/qel_test_env.h"
#include "api/result_records.h"
#include "api/result_runs.h"
#include "foundation/test_memory.h"
#include "qel.h"

namespace qel::testing {

struct LineView {
    std::string text;
    uint16_t format = 0;
    uint16_t tab = 0;
    QelRect rect{};
};

struct RegionView {
    uint16_t style = 0;
    QelRect rect{};
    std::vector<LineView> lines;
    std::vector<TabStop> tabs;
    std::string picture;  // the picture file's name, empty for text
};

// An uncompressed bilevel TIFF page whose pixel (x, y) is black when
// black(x, y) says so.
inline std::vector<uint8_t> DrawnTiff(uint16_t width, uint16_t height, uint16_t dpi,
                                      const std::function<bool(int, int)>& black) {
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    qel_test::Put32(b, 8);
    uint32_t row_bytes = (width + 7u) / 8u;
    const uint16_t entries = 11;
    uint32_t res = 8 + 2 + entries * 12 + 4;
    uint32_t data = res + 16;
    qel_test::Put16(b, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        qel_test::Put16(b, tag);
        qel_test::Put16(b, type);
        qel_test::Put32(b, count);
        qel_test::Put32(b, value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 1);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 0);
    entry(273, 4, 1, data);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, height);
    entry(279, 4, 1, row_bytes * height);
    entry(282, 5, 1, res);
    entry(283, 5, 1, res + 8);
    qel_test::Put32(b, 0);
    for (uint32_t v : {uint32_t{dpi}, 1u, uint32_t{dpi}, 1u}) {
        qel_test::Put32(b, v);
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t xb = 0; xb < row_bytes; ++xb) {
            uint8_t v = 0;
            for (uint32_t bit = 0; bit < 8; ++bit) {
                uint32_t x = xb * 8 + bit;
                if (x < width && black(static_cast<int>(x), static_cast<int>(y))) {
                    v = static_cast<uint8_t>(v | (0x80 >> bit));
                }
            }
            b.push_back(v);
        }
    }
    return b;
}

class ResultTest : public EngineTest {
  protected:
    static constexpr int16_t kPageWidth = 2560;
    static constexpr int16_t kPageHeight = 3300;

    void SetUp() override {
        EngineTest::SetUp();
        page_ = InsertLocked();
        ASSERT_NE(page_, nullptr);
        PageGeometrySet(page_, kPageWidth, kPageHeight, kPageUnitInch, 300, 300);
    }
    QelPage Handle() const { return reinterpret_cast<QelPage>(page_); }

    // Installs the builder's page (the page owns it from then on) and builds
    // the results as a page located by the given locate method would.
    QelStatus Build(REPageBuilder& b, uint8_t locate_state = 1) {
        QelStatus st = QelPageREPageReset(Handle(), b.Release());
        EXPECT_EQ(st, 0);
        page_->locate_state = locate_state;
        return QelPageREGenerate(Handle());
    }

    // Texts through the getters, formats and rectangles from the records.
    std::vector<RegionView> Regions() const { return RegionsOf(Handle()); }

    static std::vector<RegionView> RegionsOf(QelPage handle) {
        std::vector<RegionView> out;
        auto* page = reinterpret_cast<PageRecord*>(handle);
        for (uint16_t r = 0; r < QelPageRgnTotalGet(handle); ++r) {
            QelRegion region = QelPageRgnNGet(handle, r);
            auto* rec = reinterpret_cast<PageRegion*>(region);
            RegionView view;
            view.style = rec->style;
            QelRgnRectGet(region, &view.rect);
            for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
                QelLine line = QelRgnLineNGet(region, l);
                auto* pl = reinterpret_cast<PageLine*>(line);
                LineView lv;
                char buffer[1100] = {};
                QelLineTextGet(line, buffer);
                lv.text = buffer;
                lv.format = pl->format;
                lv.tab = pl->tab_stop;
                QelLineRectGet(line, &lv.rect);
                view.lines.push_back(lv);
            }
            for (uint16_t t = 0; t < ListCount(rec->tab_stops); ++t) {
                view.tabs.push_back(*ListItem<TabStop>(rec->tab_stops, t));
            }
            if (rec->picture_name != nullptr) {
                view.picture = rec->picture_name;
            }
            out.push_back(view);
        }
        (void)page;
        return out;
    }

    // The page written into a VQF document and read back: what the export
    // writers and later sessions see.
    std::vector<RegionView> RoundTrip() {
        std::string path = folders_.temp.file("results.vqf");
        EXPECT_EQ(QelClientPageNUnlock(client_, 0), 0);
        EXPECT_EQ(QelClientExport(client_, 12, path.c_str()), 0);
        EXPECT_EQ(QelClientFileOpen(client_, path.c_str()), 0);
        QelPage page = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, 0, &page), 0);
        page_ = reinterpret_cast<PageRecord*>(page);
        return RegionsOf(page);
    }

    // Every line's text, region by region.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const RegionView& r : Regions()) {
            for (const LineView& l : r.lines) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    PageRecord* page_ = nullptr;
};

// The work records of result building on their own: the memory manager, a
// build heap, and the run groups of a hand-made block.
class ResultUnitTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 4096, 4096, &heap_), kOk);
        values_.illegible = '~';
        values_.scale = 10.0;
        values_.locate_state = 1;
        values_.text_left = 0;
        values_.text_right = 2400;
        values_.page_width = 2560;
        values_.page_height = 3300;
    }
    void TearDown() override {
        MemHeapDestroy(heap_);
        MemoryTest::TearDown();
    }
    std::vector<RunGroup*> Groups(REBlock* block) {
        RunGroup* first = nullptr;
        EXPECT_EQ(RunsFromBlock(heap_, block, &first), kOk);
        std::vector<RunGroup*> out;
        for (RunGroup* g = first; g != nullptr; g = g->next) {
            out.push_back(g);
        }
        return out;
    }
    static std::vector<TextRun*> Runs(const RunGroup* g) {
        std::vector<TextRun*> out;
        for (TextRun* r = g->first_run; r != nullptr; r = r->next) {
            out.push_back(r);
        }
        return out;
    }
    MemHeapId heap_ = 0;
    ResultPageValues values_{};
};

}  // namespace qel::testing
