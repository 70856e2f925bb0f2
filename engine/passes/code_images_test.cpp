// One code read from two images: which places of a code form a weak group
// that is another character's image.
#include "passes/code_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

const Art kEight = {
    ".#####.", "##...##", "##...##", ".#####.", "##...##", "##...##", "##...##", ".#####.",
};
// The eight with three edge pixels gone, one each in the second, fifth and seventh rows; its box
// stays seven by eight.
const Art kEightWorn = {
    ".#####.", "##...#.", "##...##", ".#####.", "#....##", "##...##", "##...#.", ".#####.",
};
// Fills the same seven by eight box as the eight, so size cannot part them: seven pixels are
// missing, all from the two left columns of rows three to six.
const Art kThree = {
    ".#####.", "##...##", ".....##", "..####.", ".....##", ".....##", "##...##", ".#####.",
};
// Six by six against the eight's seven by eight, so it is ruled out by size although its shape
// differs too.
const Art kSmallThree = {
    ".####.", "#...##", "...##.", "....##", "#...##", ".####.",
};

struct Drawn {
    const Art* art;
    uint8_t score;
};

class CodeWeakGroupsTest : public PostProcTest {};

TEST_F(CodeWeakGroupsTest, AClearlyOtherImageReadPoorlyAtSeveralPlacesIsAWeakGroup) {
    // Four places of one image scoring 12 to 15 form the strong group at indices 0 to 3, so a
    // case's first other place has index 4.
    const std::vector<Drawn> eights = {{&kEight, 12}, {&kEight, 14}, {&kEight, 13}, {&kEight, 15}};
    struct Case {
        const char* name;
        std::vector<Drawn> others;  // after the four confident eights
        std::vector<size_t> want;   // indices among all places; empty: no group
    };
    // The later cases each drop one condition the first one meets: a second matching place, a
    // clear gap in score (18 and 20 are too near 12 to 15), equal size, or a clearly different
    // shape.
    const Case cases[] = {
        {"threes read as the code, poorly, at three places",
         {{&kThree, 35}, {&kThree, 40}, {&kThree, 31}},
         {4, 5, 6}},
        {"a single place of the other image", {{&kThree, 35}}, {}},
        {"the other image read nearly as well", {{&kThree, 18}, {&kThree, 20}}, {}},
        {"another size of print", {{&kSmallThree, 35}, {&kSmallThree, 40}}, {}},
        {"worn copies of the code's own image", {{&kEightWorn, 35}, {&kEightWorn, 40}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        WordRecord* w = page.Word(page.Line(page.Block()));
        std::vector<CodePlace> places;
        int left = 0;
        std::vector<Drawn> drawn = eights;
        drawn.insert(drawn.end(), c.others.begin(), c.others.end());
        for (const Drawn& d : drawn) {
            CodePlace place;
            ASSERT_TRUE(GlyphImageMake(page.Glyph(w, '8', left, 0, *d.art), &place.image));
            place.score = d.score;
            places.push_back(std::move(place));
            left += 11;
        }
        const std::vector<std::vector<size_t>> groups = CodeWeakGroups(places);
        if (c.want.empty()) {
            EXPECT_TRUE(groups.empty());
        } else {
            // Asserted, not expected, because the next line reads the first group and must not run
            // on an empty result.
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0], c.want);
        }
    }
}

// The threes at 60 and 62 are far worse than the eights at 30 and 32, but eights read that poorly
// make no strong group to hold them against.
TEST_F(CodeWeakGroupsTest, WithoutAConfidentImageNoGroupIsWeak) {
    TestPage page;
    WordRecord* w = page.Word(page.Line(page.Block()));
    std::vector<CodePlace> places;
    int left = 0;
    for (const Drawn& d :
         {Drawn{&kEight, 30}, Drawn{&kEight, 32}, Drawn{&kThree, 60}, Drawn{&kThree, 62}}) {
        CodePlace place;
        ASSERT_TRUE(GlyphImageMake(page.Glyph(w, '8', left, 0, *d.art), &place.image));
        place.score = d.score;
        places.push_back(std::move(place));
        left += 11;
    }
    EXPECT_TRUE(CodeWeakGroups(places).empty());
}

TEST_F(CodeWeakGroupsTest, LettersJoinedBySignsAreNoDictionaryWord) {
    struct Case {
        const char* word;
        bool joined;
    };
    // A sign counts only with letters on both sides: the dot in "e.g." joins e and g, while the
    // one in "x2.5" stands between digits and the comma in "word," ends the word.
    const Case cases[] = {
        {"a@b.com,", true}, {"path/to", true},    {"e.g.", true},         {"e-mail", false},
        {"don't", false},   {"(ok)!", false},     {"word,", false},       {"3/4", false},
        {"x2.5", false},    {"*starred*", false}, {"\"Yes\"??no", false}, {"a_b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TestPage page;
        WordRecord* w = page.Word(page.Line(page.Block()));
        int left = 0;
        for (const char* p = c.word; *p != 0; ++p, left += 6) {
            page.Box(w, static_cast<uint8_t>(*p), left, 0, 4, 8);
        }
        EXPECT_EQ(WordJoinsLettersBySign(w), c.joined);
    }
}

}  // namespace
}  // namespace qel::testing
