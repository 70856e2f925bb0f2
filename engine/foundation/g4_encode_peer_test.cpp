// The Group 4 coder against libtiff: a coded page wrapped in a minimal TIFF is
// decoded by tiffcp into an uncompressed TIFF whose rows are compared.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/byte_io.h"
#include "foundation/g4_encode.h"
#include "foundation/writer_test_pages.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

using testpages::Page;

void WriteSingleStripG4Tiff(const Page& page, const std::string& path) {
    std::vector<uint8_t> strip;
    G4EncodeRows(page.bits.data(), page.height, page.row_bytes, page.width, strip);
    ByteWriter w(ByteOrder::kLittle);
    w.Bytes("II", 2);
    w.U16(42);
    // The header takes 8 bytes and the strip follows it directly, so the directory starts right
    // after the strip: a strip of 100 bytes puts it at 108.
    w.U32(static_cast<uint32_t>(8 + strip.size()));
    w.Bytes(strip.data(), strip.size());
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // TIFF wants entries in rising tag order. Compression 4 names Group 4, photometric 0 makes
    // zero bits white as the coder assumes, and the strip offset is the 8 bytes of the header.
    const Entry entries[] = {
        {256, 4, page.width}, {257, 4, page.height}, {258, 3, 1},
        {259, 3, 4},          {262, 3, 0},           {273, 4, 8},
        {277, 3, 1},          {278, 4, page.height}, {279, 4, static_cast<uint32_t>(strip.size())}};
    w.U16(static_cast<uint16_t>(std::size(entries)));
    for (const Entry& e : entries) {
        w.U16(e.tag);
        w.U16(e.type);
        w.U32(1);
        // Little-endian order lets one 32-bit write serve both field types, because a 16-bit value
        // belongs in the first two bytes of the field.
        w.U32(e.value);
    }
    w.U32(0);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before tiffcp opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes().data()),
               static_cast<std::streamsize>(w.size()));
}

TEST(G4EncodePeer, LibtiffDecodesPagesPixelIdentical) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    scrivix::testing::TempDir dir;
    const std::vector<Page> pages = {
        testpages::TextLike(2560, 600), testpages::Dense(1728, 400), testpages::Noise(800, 120, 50),
        testpages::Noise(8192, 40, 1),  testpages::Blank(6000, 8),
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string g4 = dir.file("g4_" + std::to_string(i) + ".tif");
        std::string raw = dir.file("raw_" + std::to_string(i) + ".tif");
        WriteSingleStripG4Tiff(pages[i], g4);
        // Asking for no compression makes libtiff decode the strip, so the rows read back are its
        // reading of the codes.
        auto cp = scrivix::testing::RunProgram({tiffcp, "-c", "none", g4, raw});
        ASSERT_EQ(cp.exit_code, 0) << cp.err;
        // libtiff can report damaged rows as messages, so any error output fails the page even
        // when the exit code is 0.
        EXPECT_EQ(cp.err, "") << "page " << i;
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
        EXPECT_EQ(testpages::FirstDifferentRow(pages[i], testpages::ParseRawTiff(bytes)), -1)
            << "page " << i;
    }
}

}  // namespace
}  // namespace qel
