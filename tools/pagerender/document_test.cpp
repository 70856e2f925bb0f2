/*
 * Feeds short texts to ParseMarkup and ParsePlain and compares the blocks and spans that come
 * back, then tests the character conversions page text depends on. Many markup forms are packed
 * into one text, so the tests also show that blocks keep their order and can follow each other
 * without blank lines. Block counts are asserted first because the later checks index into the
 * list.
 */
#include "document.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cp1252.h"

namespace pagerender {
namespace {

TEST(Document, MarkupMakesBlocksAndStyledSpans) {
    const Document d = ParseMarkup(
        U"= Title\n# Head\nOne \\bbold\\b and\n\\ialso\\i \\uline\\u \\\\ end.\n\n---\n[picture "
        U"4]\n"
        U"[table]\nA | 1\nB|22\n[/table]\n[fixed]\n  x   y\n[/fixed]\n## Sub\n");
    // Title, heading, paragraph, rule, picture, table, fixed block and subheading.
    ASSERT_EQ(d.blocks.size(), 8u);
    EXPECT_EQ(d.blocks[0].kind, BlockKind::kTitle);
    EXPECT_EQ(d.blocks[1].kind, BlockKind::kHeading);
    const Block& p = d.blocks[2];
    ASSERT_EQ(p.kind, BlockKind::kParagraph);
    std::u32string all;
    for (const auto& s : p.spans) {
        all += s.text;
    }
    // The line break after "and" has become one space, the switches are gone and the doubled
    // backslash is a single one.
    EXPECT_EQ(all, U"One bold and also line \\ end.");
    ASSERT_GE(p.spans.size(), 5u);
    // Plain and styled runs alternate: "One ", "bold", " and ", "also", " ", "line". That puts the
    // styled ones at 1, 3 and 5.
    EXPECT_TRUE(p.spans[1].bold);
    EXPECT_EQ(p.spans[1].text, U"bold");
    EXPECT_TRUE(p.spans[3].italic);
    EXPECT_TRUE(p.spans[5].underline);
    EXPECT_EQ(d.blocks[3].kind, BlockKind::kRule);
    EXPECT_EQ(d.blocks[4].picture_lines, 4);
    // Spaces around the bar don't matter: "A | 1" and "B|22" both give clean cells.
    EXPECT_EQ(d.blocks[5].rows,
              (std::vector<std::vector<std::u32string>>{{U"A", U"1"}, {U"B", U"22"}}));
    // Leading and inner spaces of a fixed line must survive, unlike those at the ends of a cell.
    EXPECT_EQ(d.blocks[6].lines, std::vector<std::u32string>{U"  x   y"});
    EXPECT_EQ(d.blocks[7].kind, BlockKind::kSubheading);
}

TEST(Document, RaisedAndLoweredSpans) {
    const Document d = ParseMarkup(U"x\\^2\\^ H\\_2\\_O \\^a\\_b\\_ c");
    ASSERT_EQ(d.blocks.size(), 1u);
    std::vector<std::pair<std::u32string, Script>> got;
    for (const auto& s : d.blocks[0].spans) {
        got.emplace_back(s.text, s.script);
    }
    // A switch to the other kind replaces the one in force; its second use ends it.
    const std::vector<std::pair<std::u32string, Script>> want = {
        {U"x", Script::kNone}, {U"2", Script::kSuper}, {U" H", Script::kNone},
        {U"2", Script::kSub},  {U"O ", Script::kNone}, {U"a", Script::kSuper},
        {U"b", Script::kSub},  {U" c", Script::kNone}};
    EXPECT_EQ(got, want);
    // The same switch in plain text is ordinary characters, all in one span.
    EXPECT_EQ(ParsePlain(U"x\\^2").blocks.at(0).spans.at(0).text, U"x\\^2");
}

TEST(Document, PageFurnitureBlocks) {
    const Document d = ParseMarkup(
        U"[header Running \\bhead\\b]\n[sidebar]\n# Note\nside text\n\n[frame]\nnot nested\n"
        U"[/sidebar]\n[frame]\nboxed\n\nsecond\n[/frame]\n[leaders]\nIntro | 1\n[/leaders]\n"
        U"[table ruled]\nA | 1\n[/table]\n[picture 3 solid]\n[footer 12]\n[header]\n");
    ASSERT_EQ(d.blocks.size(), 8u);
    EXPECT_EQ(d.blocks[0].kind, BlockKind::kHeader);
    // Switches work in a header too: "Running " is the first span, "head" the second.
    EXPECT_EQ(d.blocks[0].spans.at(1).text, U"head");
    EXPECT_TRUE(d.blocks[0].spans.at(1).bold);
    const Block& side = d.blocks[1];
    ASSERT_EQ(side.kind, BlockKind::kSidebar);
    // The heading, "side text" and the paragraph that the inner frame tag turns into.
    ASSERT_EQ(side.inner.size(), 3u);
    EXPECT_EQ(side.inner[0].kind, BlockKind::kHeading);
    // A frame inside a sidebar is text: containers do not nest.
    EXPECT_EQ(side.inner[2].kind, BlockKind::kParagraph);
    // The tag is joined to the line below it by a space, like any two lines of a paragraph.
    EXPECT_EQ(side.inner[2].spans.at(0).text, U"[frame] not nested");
    ASSERT_EQ(d.blocks[2].kind, BlockKind::kFrame);
    // The blank line between "boxed" and "second" splits the frame's contents in two.
    EXPECT_EQ(d.blocks[2].inner.size(), 2u);
    EXPECT_EQ(d.blocks[3].kind, BlockKind::kLeaders);
    EXPECT_EQ(d.blocks[3].rows, (std::vector<std::vector<std::u32string>>{{U"Intro", U"1"}}));
    EXPECT_TRUE(d.blocks[4].ruled);
    EXPECT_TRUE(d.blocks[5].solid);
    EXPECT_EQ(d.blocks[5].picture_lines, 3);
    EXPECT_EQ(d.blocks[6].kind, BlockKind::kFooter);
    // "[header]" without text is an ordinary paragraph.
    EXPECT_EQ(d.blocks[7].kind, BlockKind::kParagraph);
}

TEST(Document, PlainTextKeepsMarkupCharacters) {
    const Document d = ParsePlain(U"# not a heading \\b\n---\n\nsecond");
    ASSERT_EQ(d.blocks.size(), 2u);
    // Neither the "#" nor the "---" starts a block here; only the blank line separates.
    EXPECT_EQ(d.blocks[0].spans.at(0).text, U"# not a heading \\b ---");
    EXPECT_EQ(d.blocks[1].spans.at(0).text, U"second");
}

TEST(Cp1252, FilterKeepsTheCharacterSet) {
    const std::u32string in = U"a\tb\u00A0c\u00ADd\r\ne\u20AC\u0152\u03A9\u2603\u0085\x01";
    // The tab and no-break space become spaces, the soft hyphen goes, and CR LF leaves one line
    // end. The euro sign and U+0152 have Windows-1252 bytes and stay, U+03A9 and U+2603 turn into
    // '?', and the two controls vanish.
    EXPECT_EQ(FilterToCp1252(in), U"a b cd\ne\u20AC\u0152??");
    for (int b = 0x80; b < 0x100; ++b) {
        const char32_t c = Cp1252ToUnicode(static_cast<uint8_t>(b));
        // Unassigned bytes have no code point to come back from, so the round trip leaves them
        // out.
        if (c != 0) {
            EXPECT_EQ(UnicodeToCp1252(c), b);
        }
    }
    // FF cannot begin a sequence and gives one U+FFFD. E2 82 lacks its third byte, and the two
    // bytes together give one more, not two.
    EXPECT_EQ(DecodeUtf8("\xC3\xA9\xFF\xE2\x82"), U"\u00E9\uFFFD\uFFFD");
    EXPECT_EQ(EncodeUtf8(U"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
}  // namespace pagerender
