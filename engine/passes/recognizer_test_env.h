// Tests of the passes that need the real word verification: a recognizer
// over the three-set fixture database, wired to the test's post-processing
// context and a small main dictionary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {

class FixtureRecognizerTest : public PostProcTest {
  protected:
    void OpenRecognizer(const std::vector<std::string>& words) {
        LoadMain(words);
        VqdbContents db;
        std::string error;
        ASSERT_TRUE(VqdbFixtureContents(3, &db, &error)) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(VqdbWrite(db, &bytes, &error)) << error;
        ASSERT_EQ(RecognizerOpen(&ctx_, WriteBytes("vq.db", bytes).c_str()), 0);
        ctx_->post_proc = Context();
    }
    void CloseRecognizer() {
        if (ctx_ != nullptr) {
            ctx_->post_proc = nullptr;
            RecognizerClose(ctx_);
            ctx_ = nullptr;
        }
    }

    RecognitionContext* ctx_ = nullptr;
};

}  // namespace qel::testing
