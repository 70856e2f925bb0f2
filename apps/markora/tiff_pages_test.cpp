/*
 * Checks the page count in two ways: against the tiffinfo tool on files that tiffcp rewrites, and
 * against fixed numbers on files damaged by hand. The damaged cases go through both the file and
 * the in-memory entry point, which must agree.
 */
#include "tiff_pages.h"

#include "markora_test_support.h"
#include "raw_file.h"

#include "api/qel_test_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace markora {
namespace {

using markora_test::ReadBytes;
using markora_test::WriteBytes;

// Takes each "TIFF Directory" heading in the tool's output as one page, stepping one character
// past a match to find the next.
int TiffinfoPages(const std::string& tiffinfo, const std::string& path) {
    const auto r = scrivix::testing::RunProgram({tiffinfo, path});
    int n = 0;
    for (size_t at = r.out.find("TIFF Directory"); at != std::string::npos;
         at = r.out.find("TIFF Directory", at + 1)) {
        ++n;
    }
    return n;
}

TEST(CountTiffPages, AgreesWithTiffinfoOverByteOrdersAndCompressions) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    scrivix::testing::TempDir dir;
    const std::string source = dir.file("source.tif");
    WriteBytes(source, qel_test::BilevelTiff({{64, 40, 300, 300}, {48, 32, 200, 200},
                                              {80, 24, 300, 300}, {16, 16, 300, 300}}));
    // tiffcp writes little-endian with -L and big-endian with -B, so both branches of the byte
    // order helpers run.
    for (const char* order : {"-L", "-B"}) {
        for (const char* compression : {"none", "packbits", "g3", "g4"}) {
            const std::string out = dir.file(std::string("c") + order + compression + ".tif");
            const auto r = scrivix::testing::RunProgram({tiffcp, order, "-c", compression, source, out});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(CountTiffPages(out), TiffinfoPages(tiffinfo, out)) << order << compression;
            // The fixed 4 catches the case where both counts are equal but wrong, such as 0 and 0.
            EXPECT_EQ(CountTiffPages(out), 4) << order << compression;
        }
    }
}

TEST(CountTiffPages, ForeignAndDamagedFiles) {
    scrivix::testing::TempDir dir;
    const auto three = qel_test::BilevelTiff({{64, 40, 300, 300}, {48, 32, 200, 200}, {80, 24, 300, 300}});
    auto version43 = three;
    // Byte 2 lies in the version field, right after the two byte order letters.
    version43[2] = 43;
    auto zero_first = three;
    PutU32(zero_first.data() + 4, 0);
    auto past_end = three;
    // The second directory's next pointer (of the three) points past the end.
    {
        // Goes from the header to the first directory, then through its next pointer to the
        // second, and overwrites the pointer there; two directories are counted before the read
        // fails.
        uint32_t ifd = GetU32(past_end.data() + 4);
        ifd = GetU32(past_end.data() + ifd + 2 + GetU16(past_end.data() + ifd) * 12);
        PutU32(past_end.data() + ifd + 2 + GetU16(past_end.data() + ifd) * 12,
               static_cast<uint32_t>(past_end.size() + 1000));
    }
    auto loop = three;
    {
        const uint32_t first = GetU32(loop.data() + 4);
        const uint32_t second = GetU32(loop.data() + first + 2 + GetU16(loop.data() + first) * 12);
        // The second directory now leads back to the first, so the walk must stop at 2.
        PutU32(loop.data() + second + 2 + GetU16(loop.data() + second) * 12, first);
    }
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t pages;
    } cases[] = {
        {"three pages", three, 3},
        {"version 43", version43, 0},
        {"first offset 0", zero_first, 0},
        {"chain past the end", past_end, 2},
        {"loop", loop, 2},
        {"bmp", bmp, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(dir.file("f.tif"), c.bytes);
        EXPECT_EQ(CountTiffPages(dir.file("f.tif")), c.pages) << c.name;
        EXPECT_EQ(CountTiffPagesInBytes(c.bytes.data(), c.bytes.size()), c.pages) << c.name;
    }
    // A file that cannot be opened gives 0, the same as one that is no TIFF.
    EXPECT_EQ(CountTiffPages(dir.file("missing.tif")), 0);
}

}  // namespace
}  // namespace markora
