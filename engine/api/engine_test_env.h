// Test fixture of the page store and export tests: a started engine (the
// build's vq.db and dictionary in a private program folder) with one client,
// stopped again after each test; helpers build recognized regions and lines
// the way result building leaves them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/client_record.h"
#include "api/engine_state.h"
#include "api/page_record.h"
#include "api/page_region_list.h"
#include "api/qel_test_env.h"
#include "qel.h"

namespace qel::testing {

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
        ASSERT_EQ(QelClientCreate(&client_), 0);
    }
    void TearDown() override {
        if (client_ != nullptr) {
            QelClientDestroy(client_);
        }
        QelTerm();
    }
    ClientRecord* Client() const { return reinterpret_cast<ClientRecord*>(client_); }
    PageRecord* InsertLocked() {
        uint16_t n = QelClientPageTotalGet(client_);
        EXPECT_EQ(QelClientPageInsert(client_, n), 0);
        QelPage page = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, n, &page), 0);
        return reinterpret_cast<PageRecord*>(page);
    }
    // A new locked page holding the image file at `path`.
    QelPage ImageFilePage(const std::string& path) {
        QelPage page = reinterpret_cast<QelPage>(InsertLocked());
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(page), path.c_str(), 1, 0), 0);
        return page;
    }
    // A recognized region appended to the all-region list.
    static PageRegion* AddRegion(PageRecord* page, int16_t left, int16_t top) {
        PageRegion* region = nullptr;
        EXPECT_EQ(RegionCreate(page->heap, &region), kOk);
        int16_t rect[4] = {left, top, static_cast<int16_t>(left + 100),
                           static_cast<int16_t>(top + 40)};
        RegionRectSet(region, rect);
        EXPECT_EQ(PageRegionInsert(page, region, kRegionAppend, kAllRegionList), kOk);
        page->flags |= kPageRecognized;
        return region;
    }
    // A line of runs (text, style) appended to the region.
    static PageLine* AddLine(PageRegion* region,
                             std::initializer_list<std::pair<const char*, LineStyle>> runs) {
        PageLine* line = nullptr;
        EXPECT_EQ(LineCreate(region->heap, region->styles, &line), kOk);
        int16_t rect[4] = {region->rect[0], region->rect[1], region->rect[2],
                           static_cast<int16_t>(region->rect[1] + 12)};
        LineRectSet(line, rect);
        for (const auto& [text, style] : runs) {
            EXPECT_EQ(LineTextInsert(line->text, text, &style), kOk);
        }
        EXPECT_EQ(RegionLineInsert(region, line, kLineAtEnd), kOk);
        return line;
    }
    qel_test::EngineFolders folders_;
    QelClient client_ = nullptr;
};

}  // namespace qel::testing
