// Fixture of the tests that run the word pass's page steps on rendered pages:
// a started engine whose client recognizes in degraded quality with picture
// regions off (as qelrun -n --degraded), pages rendered into a private
// folder; and the text of a page whose images repeat.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "api/engine_test_env.h"
#include "foundation/image_test_support.h"
#include "qel.h"

namespace qel::testing {

// Two short blocks of prose with a fraction, a percent sign and words that
// repeat.
inline constexpr const char* kTwoBlockProse =
    "Seven short words stand in line, some twice: words, line, stand.\n"
    "The summer farm grew corn and barley; the miller ground them.\n\n"
    "A second block of text 1/2 and 50% off, minimum and maximum.\n"
    "Its last line, its last word, modern harm in the mirror room.\n";

// Rows of five-digit numbers, eight to a row, drawn from a fixed sequence,
// and one line of prose. Rendered with every glyph at a whole pixel
// (pagerender --whole-pixels) at a small size, the dense table repeats its
// ten images exactly and the page is adaptive.
inline std::string RepeatingDigitTable(int rows) {
    std::string body;
    uint32_t x = 12345;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < 8; ++col) {
            x = x * 1103515245u + 12345u;
            body += (col > 0 ? "  " : "") + std::to_string(10000 + (x >> 8) % 90000);
        }
        body += "\n";
    }
    return body + "Typed pages repeat their letters, and the summer farm ground corn.\n";
}

class DegradedPageTest : public EngineTest {
  protected:
    static constexpr int kRecognizeStepLimit = 100000;
    static constexpr uint16_t kMethodDegraded = 3 | 0x80;
    static constexpr uint16_t kPicturesOff = 5;

    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(QelClientRecognizeMethodSet(client_, kMethodDegraded), 0);
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
    }
    // The body rendered in Noto Serif on a letter page, in the client's last
    // page slot, locked.
    QelPage Load(const std::string& body, const std::vector<std::string>& print) {
        std::string text = dir_.file("small.txt");
        WriteFile(text, std::vector<uint8_t>(body.begin(), body.end()));
        std::vector<std::string> options = {"--text", text,     "--paper",
                                            "letter", "--font", "Noto Serif"};
        options.insert(options.end(), print.begin(), print.end());
        std::string error;
        EXPECT_TRUE(RenderPage(dir_, options, &error)) << error;
        return ImageFilePage(dir_.file("page.tif"));
    }
    // Steps the recognize job to its end; its last answer.
    QelStatus Recognize(QelPage page) {
        QelStatus st = 0;
        for (int n = 0; st == 0 && n < kRecognizeStepLimit; ++n) {
            st = QelPageRecognize(page, client_);
        }
        return st;
    }
    scrivix::testing::TempDir dir_;
};

}  // namespace qel::testing
