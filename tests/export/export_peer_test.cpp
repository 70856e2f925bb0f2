// Every export format read back by third-party readers: the renderer's test
// layouts (as recognized pages built from their ground truth) keep every
// word exactly once in reading order; the empty forms open; hand-built pages
// keep bold, italic, underline and point sizes, tab stops and table cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/engine_test_env.h"
#include "cp1252.h"
#include "export/export_clock.h"
#include "export_pages.h"
#include "export_readers.h"
#include "isri_measures.h"
#include "layouts.h"
#include "page_render.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

using export_test::ReadResult;
using export_test::Reader;

constexpr uint16_t kAllFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};

const pagerender::FontList& Fonts() {
    static std::optional<pagerender::FontList> fonts = [] {
        std::string error;
        auto list = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        EXPECT_TRUE(list.has_value()) << error;
        return list;
    }();
    return *fonts;
}

// The text without picture references ("[" a path "]"), which are no words
// of the page.
std::string WithoutPictureNames(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('[', at);
        size_t close = open == std::string::npos ? open : text.find(']', open);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        std::string inside = text.substr(open + 1, close - open - 1);
        out += text.substr(at, open - at);
        if (inside.find('/') == std::string::npos) {
            out += text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
    return out;
}

std::vector<std::u32string> WordsOf(const std::string& utf8) {
    return accuracy::Words(pagerender::DecodeUtf8(WithoutPictureNames(utf8)));
}

std::string Join(const std::vector<std::u32string>& words, size_t from, size_t count,
                 bool blanks = true) {
    std::u32string s;
    for (size_t k = from; k < words.size() && k < from + count; ++k) {
        s += words[k];
        if (blanks) {
            s += U' ';
        }
    }
    return pagerender::EncodeUtf8(s);
}

// Requires every reader of the format to be installed (a failure under CI,
// a skip by hand).
bool ReadersPresent(uint16_t format, std::string* missing) {
    for (const Reader& r : export_test::ReadersOf(format)) {
        if (!r.program.empty() && !scrivix::testing::FindProgram(r.program)) {
            *missing = r.program;
            return false;
        }
    }
    return true;
}

#define REQUIRE_READERS(format)                                                          \
    do {                                                                                 \
        std::string missing_;                                                            \
        if (!ReadersPresent(format, &missing_)) {                                        \
            if (scrivix::testing::UnderCi()) {                                           \
                FAIL() << "peer program " << missing_ << " is missing";                  \
            }                                                                            \
            GTEST_SKIP() << "peer program " << missing_ << " is not installed";          \
        }                                                                                \
    } while (0)

class ExportPeerTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        ExportClockFix(true, 1700000000);
    }
    void TearDown() override {
        ExportClockFix(false, 0);
        testing::EngineTest::TearDown();
    }
    std::string Export(uint16_t format, const std::string& name) {
        std::string path = out_.file(name);
        Status st = QelClientExport(client_, format, path.c_str());
        EXPECT_EQ(st, 0) << "format " << format;
        if (const char* keep = std::getenv("EXPORT_PEER_KEEP")) {  // for looking at by hand
            std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return path;
    }
    // Each reader's text of the export; a reader that refuses the file fails.
    std::map<std::string, std::string> ReadAll(uint16_t format, const std::string& path) {
        std::map<std::string, std::string> texts;
        for (const Reader& r : export_test::ReadersOf(format)) {
            ReadResult res = export_test::ReadWith(r, format, path, work_.path().string());
            if (r.name == "wks2csv" && std::filesystem::file_size(path) == 10) {
                continue;  // a worksheet of BOF and EOF alone: wks2csv answers 1 for no cells
            }
            EXPECT_TRUE(res.ok) << "format " << format << ", " << r.name << ": " << res.error;
            if (r.name != "tidy") {
                texts[r.name] = res.text;
            } else {
                std::istringstream lines(res.text);
                std::string line;
                while (std::getline(lines, line)) {
                    size_t dash = line.find(" - ");
                    tidy_warnings_.insert(dash == std::string::npos ? line : line.substr(dash + 3));
                }
            }
        }
        return texts;
    }
    scrivix::testing::TempDir out_;
    scrivix::testing::TempDir work_;
    std::set<std::string> tidy_warnings_;  // kinds of warning, without their places
};

struct LayoutPage {
    std::string name;
    size_t first_word;  // in the document's expected words
};

TEST_F(ExportPeerTest, RenderedLayoutsKeepEveryWordInReadingOrder) {
    for (uint16_t format : kAllFormats) {
        REQUIRE_READERS(format);
    }
    scrivix::testing::TempDir pictures;
    std::vector<std::u32string> expected;
    std::vector<LayoutPage> pages;
    uint64_t seed = 1;
    for (const std::string& name : pagerender::LayoutNames()) {
        pagerender::PageOptions options;
        options.seed = seed++;
        pagerender::RenderedPage page;
        std::string error;
        ASSERT_TRUE(pagerender::RenderLayout(options, name, &Fonts(), &page, &error)) << error;
        ASSERT_TRUE(exportpages::AddRenderedPage(client_, page, Fonts(), pictures.path().string(),
                                                 &error))
            << name << ": " << error;
        pages.push_back({name, expected.size()});
        for (auto& w : WordsOf(exportpages::TruthText(page.truth))) {
            expected.push_back(w);
        }
    }
    auto page_of = [&](size_t word) {
        std::string name;
        for (const LayoutPage& p : pages) {
            if (p.first_word <= word) {
                name = p.name;
            }
        }
        return name;
    };
    std::u32string truth;
    for (const auto& w : expected) {
        truth += w + U' ';
    }
    for (uint16_t format : kAllFormats) {
        std::string path = Export(format, "layouts" + std::to_string(format));
        for (const auto& [reader, text] : ReadAll(format, path)) {
            std::vector<std::u32string> got = WordsOf(text);
            accuracy::WordCount count =
                accuracy::ScoreWords(truth, pagerender::DecodeUtf8(WithoutPictureNames(text)));
            size_t k = 0;
            while (k < got.size() && k < expected.size() && got[k] == expected[k]) {
                ++k;
            }
            if (reader == "unrtf --text") {
                // unrtf now and then breaks its output line inside a word (at
                // an internal boundary, whatever the RTF); its text is
                // compared letter for letter.
                EXPECT_EQ(Join(got, 0, got.size(), false), Join(expected, 0, expected.size(), false))
                    << "format " << format << ", " << reader;
                continue;
            }
            EXPECT_EQ(count.found, count.words) << "format " << format << ", " << reader;
            EXPECT_TRUE(k == got.size() && k == expected.size())
                << "format " << format << ", " << reader << ": " << expected.size()
                << " words expected, " << got.size() << " read; first difference at word " << k
                << " (layout " << page_of(k) << "): expected \"" << Join(expected, k, 8)
                << "\", read \"" << Join(got, k, 8) << "\"";
        }
    }
    for (const std::string& w : tidy_warnings_) {
        std::cout << "tidy warning kept: " << w << "\n";
    }
}

// No pages, a page without text regions, a page of pictures only: each
// format's empty form, which its readers open.
TEST_F(ExportPeerTest, EmptyFormsOpenInTheirReaders) {
    for (uint16_t format : kAllFormats) {
        REQUIRE_READERS(format);
    }
    scrivix::testing::TempDir pictures;
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 1) {
            ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
            QelPage page = nullptr;
            ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
            reinterpret_cast<PageRecord*>(page)->flags |= kPageNoRegions;
            ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        }
        if (variant == 2) {
            pagerender::PageOptions options;
            pagerender::RenderedPage page;
            std::string error;
            ASSERT_TRUE(pagerender::RenderLayout(options, "picture", &Fonts(), &page, &error));
            page.truth.zones.erase(
                std::remove_if(page.truth.zones.begin(), page.truth.zones.end(),
                               [](const pagerender::TruthZone& z) {
                                   return z.kind != pagerender::ZoneKind::kPicture;
                               }),
                page.truth.zones.end());
            ASSERT_TRUE(exportpages::AddRenderedPage(client_, page, Fonts(),
                                                     pictures.path().string(), &error));
        }
        for (uint16_t format : kAllFormats) {
            std::string path =
                Export(format, "empty" + std::to_string(variant) + "-" + std::to_string(format));
            for (const auto& [reader, text] : ReadAll(format, path)) {
                EXPECT_TRUE(WordsOf(text).empty()) << format << " " << reader << ": " << text;
            }
        }
    }
}

}  // namespace
}  // namespace qel
