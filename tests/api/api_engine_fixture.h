// A started engine with one client for the public-API tests; the engine is
// stopped after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/qel_test_env.h"
#include "qel.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qel_test {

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
    // Renders a page with the page renderer into dir (NAME.tif with its
    // truth beside it); the TIFF's path.
    static std::string Render(const scrivix::testing::TempDir& dir,
                              const std::vector<std::string>& options,
                              const std::string& name = "page") {
        std::string tool = std::string(SCRIVIX_BINARY_DIR) + "/tools/pagerender/pagerender";
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("-o");
        argv.push_back(dir.file(name));
        scrivix::testing::ProgramResult r = scrivix::testing::RunProgram(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir.file(name + ".tif");
    }
    // A new locked page at the end of the client holding image page 0 of path.
    QelPage Load(const std::string& path) {
        uint16_t n = QelClientPageTotalGet(client_);
        EXPECT_EQ(QelClientPageInsert(client_, n), 0);
        QelPage page = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, n, &page), 0);
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(page), path.c_str(), 1, 0), 0);
        return page;
    }
    EngineFolders folders_;
    QelClient client_ = nullptr;
};

}  // namespace qel_test
