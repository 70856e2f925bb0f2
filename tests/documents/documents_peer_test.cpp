// libtiff's view of a VQF document: tiffinfo and tiffdump list its private
// tags, and libtiff decodes its page image to the same pixels as the Group 4
// page it was read from.
#include <gtest/gtest.h>

#include "documents_fixture.h"
#include "support/run_program.h"

namespace documents_test {
namespace {

using scrivix::testing::RunProgram;

TEST_F(DocumentsTest, VqfIsATiffThatLibtiffReads) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    SCRIVIX_REQUIRE_PEER(tiffdump, "tiffdump");
    std::string raw = folders_.temp.file("raw.tif");
    std::string g4 = folders_.temp.file("g4.tif");
    ASSERT_TRUE(qel_test::WriteBytes(raw, qel_test::BilevelTiff({{300, 200, 300, 300}})));
    ASSERT_EQ(RunProgram({tiffcp, "-c", "g4", raw, g4}).exit_code, 0);
    PageAdd(g4, 0, {{10, 10, 120, 80}});
    PageView page = View(0);
    std::string vqf = folders_.temp.file("page.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, vqf.c_str()), 0);

    auto info = RunProgram({tiffinfo, vqf});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Veltrane Scrivix for Windows v2.0"), std::string::npos);
    for (const char* tag : {"34066", "34067", "34069"}) {
        EXPECT_NE(info.out.find(std::string("Tag ") + tag), std::string::npos) << tag;
    }
    auto dump = RunProgram({tiffdump, vqf});
    EXPECT_EQ(dump.exit_code, 0);
    EXPECT_NE(dump.out.find("34067 (0x8513) BYTE (1) 207"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("PageNumber (297) SHORT (3) 2<1 1>"), std::string::npos);

    // libtiff decodes the document's strips; the engine reads its plain copy.
    std::string plain = folders_.temp.file("plain.tif");
    auto copy = RunProgram({tiffcp, "-c", "none", vqf, plain});
    ASSERT_EQ(copy.exit_code, 0) << copy.err;
    PageAdd(plain, 0, {{10, 10, 120, 80}});
    PageView decoded = View(1);
    EXPECT_EQ(decoded.width, page.width);
    EXPECT_EQ(decoded.height, page.height);
    EXPECT_TRUE(decoded.pixels == page.pixels) << "libtiff's pixels differ";
}

}  // namespace
}  // namespace documents_test
