// The character tables against the C library's own code page tables, and
// what a glyph reads as through its alternates.
#include "analysis/glyph_code_tables.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>

#include "analysis/re_page_test_builder.h"
#include "foundation/test_memory.h"

namespace qel {
namespace {

// The engine's own codes on code page 850 positions, and what results write.
const std::map<int, int>& Overrides() {
    // Built once on the first call and kept for the whole run, so the iterators the test takes
    // from it stay valid.
    static const std::map<int, int> table = [] {
        // Seven positions that do have a character, only not the one code page 850 would give.
        // 180, for example, must come out as 153, the trade mark.
        std::map<int, int> t = {{180, 153}, {206, 168}, {213, 185}, {223, 183},
                                {252, 178}, {253, 179}, {254, 149}};
        for (int c : {159, 242, 249, 250, 255}) {
            t[c] = 127;
        }
        // Both ends of a pair belong to the range. The five ranges hold 4, 4, 7, 6 and 4 codes,
        // which with the twelve single codes above makes 37 entries, none of them repeated.
        for (auto [from, to] :
             {std::pair{176, 179}, {185, 188}, {191, 197}, {200, 205}, {217, 220}}) {
            for (int c = from; c <= to; ++c) {
                t[c] = 127;
            }
        }
        return t;
    }();
    return table;
}

// Each high code takes one of two paths: an override is compared with the map, and the others are
// compared with what iconv makes of the same byte.
TEST(GlyphCodeAnsiTableTest, IsCodePage850InWindows1252WhereNotOverridden) {
    iconv_t cd = iconv_open("CP1252", "CP850");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library converts code page 850";
    int compared = 0;
    for (int code = 128; code < 256; ++code) {
        SCOPED_TRACE(code);
        auto over = Overrides().find(code);
        if (over != Overrides().end()) {
            EXPECT_EQ(GlyphCodeToAnsi(static_cast<uint8_t>(code)), over->second);
            continue;
        }
        // iconv moves both pointers and lowers both counts as it converts, so every code needs
        // fresh ones.
        char in = static_cast<char>(code);
        char out[4] = {};
        char* inp = &in;
        char* outp = out;
        size_t in_left = 1;
        size_t out_left = sizeof(out);
        // A call without buffers puts the descriptor back in its initial state, so nothing carries
        // over from the code before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<size_t>(-1))
            << "every position left as code page 850 has a Windows-1252 character";
        ASSERT_EQ(sizeof(out) - out_left, 1u);
        // The cast to uint8_t matters where char is signed: 199 would otherwise compare as -57.
        EXPECT_EQ(GlyphCodeToAnsi(static_cast<uint8_t>(code)), static_cast<uint8_t>(out[0]));
        ++compared;
    }
    iconv_close(cd);
    // With 37 overrides, 91 codes must have gone through iconv. An override key outside 128-255
    // would upset this count.
    EXPECT_EQ(compared, 128 - static_cast<int>(Overrides().size()));
    for (int code = 0; code < 128; ++code) {
        EXPECT_EQ(GlyphCodeToAnsi(static_cast<uint8_t>(code)), code);
    }
}

TEST(FontFamilyTableTest, ClassesOfTheDatabaseFonts) {
    // data/font_ids.txt: 1 serif, 2 sans, 3 mono; unlisted and out-of-range ids serif.
    EXPECT_EQ(FontFamilyOf(1), kFontFamilySerif);
    EXPECT_EQ(FontFamilyOf(2), kFontFamilySans);
    EXPECT_EQ(FontFamilyOf(3), kFontFamilyMono);
    EXPECT_EQ(FontFamilyOf(0), kFontFamilySerif);
    // 470 is the last index of the 471-entry table, and 471 is the first id the bound turns away.
    EXPECT_EQ(FontFamilyOf(470), kFontFamilySerif);
    EXPECT_EQ(FontFamilyOf(471), kFontFamilySerif);
    EXPECT_EQ(FontFamilyOf(0xFFFF), kFontFamilySerif);
    EXPECT_EQ(FontFamilyTable[0], 0) << "id 0 is no font";
}

class GlyphReadingTest : public testing::MemoryTest {};

TEST_F(GlyphReadingTest, CodeFromAlternatesReadsTheFirstAlternateOrAReject) {
    testing::REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    // 0xCF is 207, so the last three glyphs read through their alternates while the first reads as
    // itself.
    WordRecord* word = b.AddWord(line, {0, 0, 80, 20}, "a\xCF\xCF\xCF", {});
    GlyphRecord* plain = testing::REPageBuilder::GlyphAt(word, 0);
    GlyphRecord* with = testing::REPageBuilder::GlyphAt(word, 1);
    GlyphRecord* empty = testing::REPageBuilder::GlyphAt(word, 2);
    GlyphRecord* none = testing::REPageBuilder::GlyphAt(word, 3);
    b.AlternatesSet(plain, "ao");
    b.AlternatesSet(with, "xyz");
    b.AlternatesSet(empty, "");
    EXPECT_EQ(GlyphReadingCode(b.Page(), plain), 'a') << "only 207 reads through the slot";
    EXPECT_EQ(GlyphReadingCode(b.Page(), with), 'x');
    EXPECT_EQ(GlyphReadingCode(b.Page(), empty), kCodeReject);
    EXPECT_EQ(GlyphReadingCode(b.Page(), none), kCodeReject);
    uint16_t count = 0;
    EXPECT_NE(GlyphAlternatesGet(b.Page(), with, &count), nullptr);
    EXPECT_EQ(count, 3);
    // The offset is 20480 - 8 + 1 = 20473. A slot there would end at 20481, one byte beyond the
    // pool; 20472 is the last offset accepted.
    none->alt_offset = static_cast<uint16_t>(kGlyphAltPoolBytes - kGlyphAltSlotCodes + 1);
    EXPECT_EQ(GlyphAlternatesGet(b.Page(), none, &count), nullptr) << "a slot past the pool";
    EXPECT_EQ(GlyphReadingCode(b.Page(), none), kCodeReject);
    with->code = 0x1200 | 'q';
    EXPECT_EQ(GlyphReadingCode(b.Page(), with), 'q') << "only the low byte is the code";
}

}  // namespace
}  // namespace qel
