// A started engine with one client for the public-API tests; the engine is
// stopped after each test.
#pragma once

#include <gtest/gtest.h>

#include "api/qel_test_env.h"
#include "qel.h"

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
    EngineFolders folders_;
    QelClient client_ = nullptr;
};

}  // namespace qel_test
