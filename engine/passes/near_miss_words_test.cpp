// Words a letter or two from a dictionary word: a glyph takes a letter its
// image shares with the page's confident copies of it, where the word then
// verifies and no other choice does; over the real word verification and
// a small dictionary.
#include "passes/near_miss_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

// Each letter drawn as its own pattern at any size: a frame whose inside
// holds the bits of the letter's code as 2 x 4 blocks, stretched over the
// glyph's box.
void Draw(GlyphRecord* g, char letter) {
    const auto bits = static_cast<uint32_t>(letter) * 0x9E37u;
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        return frame || ((bits >> (2 * x / w + 2 * (8 * y / h))) & 1) != 0;
    });
}

class NearMissWordsTest : public DrawnWordsTest {
  protected:
    void SetUp() override {
        Open({"built", "great", "bet", "hex", "bat", "bag", "gave", "box", "dog", "tax", "leg"},
             Draw);
    }

    // A new page holding the words, each verified as read.
    void Confident(const std::vector<std::string>& words) {
        Clear();
        for (const std::string& word : words) {
            Word(word, word);
        }
    }

    // The word's glyphs at..at+count-1 replaced by glyphs of the same ink
    // read as `reads`: one cut at its middle column into two, or two
    // joined into one.
    void Recut(WordRecord* w, size_t at, size_t count, const std::string& reads) {
        GlyphRecord* first = w->first_glyph;
        for (size_t i = 0; i < at; ++i) {
            first = first->next;
        }
        GlyphRecord* end = count == 2 ? first->next : first;
        int top = std::min(first->rect.top, end->rect.top);
        int bottom = std::max(first->rect.bottom, end->rect.bottom);
        // The ink of the replaced glyphs in page columns from..to-1.
        const auto art = [&](int from, int to) {
            std::vector<std::string> rows;
            for (int y = top; y < bottom; ++y) {
                std::string row;
                for (int x = from; x < to; ++x) {
                    bool ink = false;
                    for (const GlyphRecord* g : {first, end}) {
                        const int col = x - (g->rect.left & ~7);
                        ink = ink || (x >= g->rect.left && x < g->rect.right && y >= g->rect.top &&
                                      y < g->rect.bottom &&
                                      (g->bitmap[(y - g->rect.top) * g->bytes_per_row + col / 8] &
                                       (0x80 >> (col % 8))) != 0);
                    }
                    row += ink ? '#' : '.';
                }
                rows.push_back(row);
            }
            return rows;
        };
        GlyphRecord* last = first;
        while (last->next != nullptr) {
            last = last->next;
        }
        const int left = first->rect.left;
        const int right = end->rect.right;
        GlyphRecord* a = nullptr;
        GlyphRecord* b = nullptr;
        if (reads.size() == 2) {
            const int mid = (left + right) / 2;
            a = Page().Glyph(w, static_cast<uint8_t>(reads[0]), left, top, art(left, mid), 40);
            b = Page().Glyph(w, static_cast<uint8_t>(reads[1]), mid, top, art(mid, right), 40);
        } else {
            a = b =
                Page().Glyph(w, static_cast<uint8_t>(reads[0]), left, top, art(left, right), 40);
        }
        // The new glyphs, appended after the last one, take the old ones' place.
        last->next = nullptr;
        GlyphRecord* after = end->next;
        a->prev = first->prev;
        if (first->prev != nullptr) {
            first->prev->next = a;
        } else {
            w->first_glyph = a;
        }
        b->next = after;
        if (after != nullptr) {
            after->prev = b;
        }
        w->glyph_count = static_cast<uint16_t>(w->glyph_count - count);
    }
};

TEST_F(NearMissWordsTest, AWordTakesTheOneChoiceOfLettersThePageImagesAllow) {
    const std::vector<std::string> page = {"gave", "bag", "box", "dog", "tax", "leg"};
    struct Case {
        const char* name;
        std::vector<std::string> confident;  // words that verify as read
        const char* drawn;
        const char* read;
        const char* after;
    };
    const Case cases[] = {
        {"one glyph with the image of a confident b", page, "built", "huilt", "built"},
        {"two glyphs, neither word of one change known", page, "great", "sreot", "great"},
        {"no confident b on the page", {"gave", "dog", "tax"}, "built", "huilt", "huilt"},
        {"two single changes make two words", page, "bex", "het", "het"},
        {"the dictionary knows the word as read", page, "bag", "bat", "bat"},
        {"a capital inside the word", page, "built", "huiLt", "huiLt"},
        {"no confident u on the page", page, "built", "hwilt", "hwilt"},
        {"a digit with the image of a confident b", page, "bet", "8et", "bet"},
        {"a digit inside the word", page, "tax", "t4x", "tax"},
        {"a capital read as a digit", {"gave", "Bag", "Box", "dog", "tax"}, "Bet", "8et", "Bet"},
        {"a digit inside the word takes no capital",
         {"gave", "Ebb", "Eve", "dog"},
         "bEt",
         "b3t",
         "b3t"},
        {"two digits make a figure", page, "bag", "8a9", "8a9"},
        {"a digit near no confident letter", {"gave", "dog", "tax"}, "bet", "8et", "8et"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Confident(c.confident);
        WordRecord* w = Word(c.drawn, c.read);
        NearMissWordsPass(&Page().page);
        EXPECT_EQ(Reads(w), c.after);
        EXPECT_EQ((w->flags & kWordSuspect) == 0, std::string(c.drawn) == c.after);
    }
}

TEST_F(NearMissWordsTest, GlyphsCutWrongBecomeTheLettersTheirInkShows) {
    const std::vector<std::string> page = {"gave", "bat", "box", "dog", "tax", "leg"};
    struct Case {
        const char* name;
        std::vector<std::string> confident;  // words that verify as read
        const char* drawn;
        size_t at;     // the first of the drawn letters cut wrong
        size_t count;  // drawn letters there, read as `reads` (1 as 2, or 2 as 1)
        const char* reads;
        const char* after;
    };
    const Case cases[] = {
        {"a g cut in two", page, "bag", 2, 1, "cl", "bag"},
        {"a g cut in two inside the word", page, "gave", 0, 1, "rn", "gave"},
        {"no confident g on the page", {"box", "tax", "bat"}, "bag", 2, 1, "cl", "bacl"},
        {"the joined spelling is no word", page, "beg", 2, 1, "cl", "becl"},
        {"a and v read as one glyph",
         {"gave", "bat", "box", "dog", "tax", "leg", "vet"},
         "gave",
         1,
         2,
         "w",
         "gave"},
        {"the halves spell no word", page, "bogs", 1, 2, "q", "bqs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Confident(c.confident);
        WordRecord* w = Word(c.drawn, c.drawn);
        Recut(w, c.at, c.count, c.reads);
        w->flags = kWordSuspect;
        NearMissWordsPass(&Page().page);
        EXPECT_EQ(Reads(w), c.after);
        EXPECT_EQ(w->glyph_count, std::string(c.after).size());
        EXPECT_EQ((w->flags & kWordSuspect) == 0, std::string(c.drawn) == c.after);
    }
}

TEST_F(NearMissWordsTest, FigurePiecesBecomeTheDigitsTheirInkShows) {
    const std::vector<std::string> page = {"1750", "2684", "9031", "5927", "gave", "dog"};
    struct Case {
        const char* name;
        std::vector<std::string> confident;  // words read as drawn
        const char* drawn;
        const char* read;  // as many glyphs as drawn
        size_t at;         // a drawn digit cut in two there, read as `halves`
        const char* halves;
        bool low;  // the last glyph stands half its height below the others
        const char* after;
    };
    const Case cases[] = {
        {"a letter with the image of a 5", page, "2751", "27S1", 0, "", false, "2751"},
        {"two letters, a currency before", page, "$1750", "$I75O", 0, "", false, "$1750"},
        {"a 0 cut in two read as brackets", page, "2750", "2750", 3, "()", false, "2750"},
        {"a 9 cut in two and a 1 read as a letter", page, "1293", "l293", 2, "c)", false, "1293"},
        {"no confident 0 on the page",
         {"1751", "2684", "gave"},
         "2750",
         "2750",
         3,
         "()",
         false,
         "275()"},
        {"one digit is no figure", page, "15", "1S", 0, "", false, "1S"},
        {"a letter left between the digits", page, "275k1", "27Sk1", 0, "", false, "27Sk1"},
        {"a stop after the figure keeps its reading", page, "17501", "1750;", 0, "", false,
         "1750;"},
        {"a letter below the digits' rows", page, "17501", "1750l", 0, "", true, "1750l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Confident(c.confident);
        WordRecord* w = Word(c.drawn, c.read);
        if (*c.halves != 0) {
            Recut(w, c.at, 1, c.halves);
        }
        if (c.low) {
            GlyphRecord* last = w->first_glyph;
            while (last->next != nullptr) {
                last = last->next;
            }
            const auto drop = static_cast<int16_t>(GlyphHeight(last) / 2);
            last->rect.top = static_cast<int16_t>(last->rect.top + drop);
            last->rect.bottom = static_cast<int16_t>(last->rect.bottom + drop);
        }
        w->flags = kWordSuspect;
        NearMissWordsPass(&Page().page);
        EXPECT_EQ(Reads(w), c.after);
        EXPECT_EQ(w->glyph_count, std::string(c.after).size());
    }
}

TEST(NearMissFontJoinTest, PiecesTakeTheFontsDigitOnlyWhereThePageHasNoneAndItReadsClearly) {
    struct Case {
        const char* name;
        DigitReading read;
        bool page_has;  // the page holds confident images of the digit
        uint8_t own_a, score_a, own_b, score_b;
        bool taken;
    };
    const Case cases[] = {
        {"a 6 cut into a bracket and an i", {'6', 41, 200}, false, '(', 13, 'i', 50, true},
        {"a 0 cut into a 1 and a letter", {'0', 18, 272}, false, '1', 53, 'i', 22, true},
        {"the page has confident 6s to compare with", {'6', 41, 200}, true, '(', 13, 'i', 50,
         false},
        {"a whole 3 beside a letter", {'3', 46, 204}, false, 'l', 58, '3', 19, false},
        {"a whole 3 before a letter", {'8', 59, 259}, false, '3', 23, 'E', 79, false},
        {"another digit close behind", {'6', 41, 52}, false, '(', 13, 'i', 50, false},
        {"no good read", {'6', 70, 300}, false, '(', 90, 'i', 95, false},
        {"both pieces read better as themselves", {'6', 41, 200}, false, '(', 13, 'i', 30, false},
        {"no digit in the font", {kCodeReject, 0xFFFF, 0xFFFF}, false, '(', 90, 'i', 95, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FontJoinTaken(c.read, c.page_has, c.own_a, c.score_a, c.own_b, c.score_b),
                  c.taken);
    }
}

}  // namespace
}  // namespace qel::testing
