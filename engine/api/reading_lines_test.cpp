// Choosing a page's lines from two readings of it: which lines are the same
// line of print, which reading's line is kept, and the deep copy of a line
// into the kept reading's heaps and alternates pool.
#include "api/reading_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/re_page_test_builder.h"
#include "api/job_tasks.h"
#include "api/repage_copy.h"
#include "foundation/test_memory.h"

namespace qel {
namespace {

using testing::REPageBuilder;
using testing::TextLineOptions;

class ReadingLinesTest : public testing::MemoryTest {};

// A word read as no word (the classifier's suspect-word flag).
constexpr uint16_t kNoWordFlag = 0x0080;
constexpr uint8_t kDoubtful = 200;  // a glyph score past the result threshold

// The codes of a line, its words apart by one blank.
std::string LineCodes(const RELine* line) {
    std::string text;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        if (!text.empty()) {
            text += ' ';
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            text += static_cast<char>(g->code & 0xFF);
        }
    }
    return text;
}

std::vector<std::string> PageCodes(const REPage* page) {
    std::vector<std::string> lines;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            lines.push_back(LineCodes(l));
        }
    }
    return lines;
}

// Every count of the page equals the length of its list, and every glyph's
// back link is right.
void ExpectCountsMatchLists(const REPage* page) {
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        uint32_t lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            uint32_t words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                uint32_t glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                    EXPECT_EQ(g->prev, prev);
                    prev = g;
                }
                EXPECT_EQ(glyphs, w->glyph_count);
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
}

// A reading of lines of text, one block; a line whose entry starts with '?'
// has every glyph doubtful and every word of two letters or more read as
// no word.
void AddLines(REPageBuilder* b, const std::vector<std::string>& lines, int16_t shift = 0) {
    REBlock* block = b->AddBlock();
    int16_t top = 100;
    for (const std::string& entry : lines) {
        TextLineOptions options;
        std::string text = entry;
        if (!text.empty() && text[0] == '?') {
            text.erase(0, 1);
            options.word.score = kDoubtful;
            options.word.flags = kNoWordFlag;
        }
        b->AddTextLine(block, static_cast<int16_t>(100 + shift), static_cast<int16_t>(top + shift),
                       text, options);
        top = static_cast<int16_t>(top + 60);
    }
}

TEST(ReadingLinesSameTest, OverlapAcrossHalfTheNarrowerAndBaselinesAFewPixelsApart) {
    struct Case {
        const char* name;
        QelRect a;
        QelRect b;
        bool same;
    } cases[] = {
        {"the same box", {100, 100, 900, 130}, {100, 100, 900, 130}, true},
        {"grown by two pixels", {100, 100, 900, 130}, {98, 98, 902, 132}, true},
        {"bottoms four pixels apart", {100, 100, 900, 130}, {100, 104, 900, 134}, true},
        {"bottoms five pixels apart", {100, 100, 900, 130}, {100, 105, 900, 135}, false},
        {"the next line", {100, 100, 900, 130}, {100, 160, 900, 190}, false},
        {"half of a line read as a line", {100, 100, 900, 130}, {100, 100, 500, 130}, true},
        {"a third of the narrower overlaps", {100, 100, 400, 130}, {300, 100, 900, 130}, false},
        {"side by side", {100, 100, 400, 130}, {400, 100, 900, 130}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RELine a{};
        RELine b{};
        a.rect = c.a;
        b.rect = c.b;
        EXPECT_EQ(ReadingLinesSame(&a, &b), c.same);
        EXPECT_EQ(ReadingLinesSame(&b, &a), c.same);
    }
}

TEST(ReadingLinesSameTest, BaselinesOfTheWordsBeforeTheBoxes) {
    WordRecord wa{};
    WordRecord wb{};
    wa.rect = {100, 100, 200, 140};
    wb.rect = {100, 100, 200, 132};  // the other reading lost a descender
    wa.baseline_offset = 30;
    wb.baseline_offset = 30;
    RELine a{};
    RELine b{};
    a.rect = wa.rect;
    b.rect = wb.rect;
    a.first_word = &wa;
    b.first_word = &wb;
    EXPECT_TRUE(ReadingLinesSame(&a, &b));
    wa.baseline_offset = 255;  // unknown: the bottom of the descender, 10 pixels off
    EXPECT_FALSE(ReadingLinesSame(&a, &b));
}

TEST_F(ReadingLinesTest, LineTallyCountsThatLineAlone) {
    REPageBuilder b;
    AddLines(&b, {"one line", "?two lines", "three"});
    const RELine* second = b.Page()->first_block->first_line->next;
    const ReadingTally t = LineTallyOf(b.Page(), second, kResultThreshold);
    EXPECT_EQ(t.chars, 8u);
    EXPECT_EQ(t.suspects, 8u);
    EXPECT_EQ(t.words, 2u);
    EXPECT_EQ(t.doubtful_words, 2u);
    const ReadingTally whole = ReadingTallyOf(b.Page(), kResultThreshold);
    EXPECT_EQ(whole.chars, 7u + 8u + 5u);
}

// Line by line, the reading whose line is less doubtful wins; lines that do
// not match one line of the other reading stay.
TEST_F(ReadingLinesTest, EachLineFromTheReadingThatReadsItBetter) {
    struct Case {
        const char* name;
        std::vector<std::string> kept;
        std::vector<std::string> other;
        int16_t shift;  // of the other reading's lines
        bool thickened;
        std::vector<std::string> after;
    } cases[] = {
        {"the other reads the second line better",
         {"clean line", "?brokn lne", "last one"},
         {"?clran hne", "broken line", "?lart onc"},
         0,
         true,
         {"clean line", "broken line", "last one"}},
        {"equally doubtful lines stay",
         {"?aaaa bbbb", "cccc"},
         {"?xxxx yyyy", "cccc"},
         0,
         true,
         {"aaaa bbbb", "cccc"}},
        {"kept reads every line better",
         {"good line", "fine too"},
         {"?g00d hne", "?fme to0"},
         0,
         false,
         {"good line", "fine too"}},
        {"a reading grown by two pixels still matches",
         {"?hghl prnt", "dark print"},
         {"light print", "?dank pnnt"},
         2,
         true,
         {"light print", "dark print"}},
        {"lines a line height apart do not match",
         {"?hghl prnt", "dark print"},
         {"light print", "?dank pnnt"},
         30,
         true,
         {"hghl prnt", "dark print"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        AddLines(&kept, c.kept);
        AddLines(&other, c.other, c.shift);
        size_t moved = 0;
        for (size_t i = 0; i < c.after.size(); ++i) {
            moved += c.after[i] != c.kept[i].substr(c.kept[i][0] == '?' ? 1 : 0) ? 1 : 0;
        }
        EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), c.thickened, kResultThreshold),
                  moved);
        EXPECT_EQ(PageCodes(kept.Page()), c.after);
        ExpectCountsMatchLists(kept.Page());
    }
}

// A line taken from the other reading is the kept page's own: its bitmaps
// are blocks of the kept page's bitmap heap (one per component, as in the
// other), its alternates strings of the kept pool past those in use; the
// other reading can go.
TEST_F(ReadingLinesTest, TakenLineIsADeepCopyIntoTheKeptHeapsAndPool) {
    REPageBuilder kept;
    REPageBuilder other;
    AddLines(&kept, {"?fiue", "stays"});
    AddLines(&other, {"five", "?sfays"});
    GlyphRecord* kept_alt = kept.Page()->first_block->first_line->next->first_word->first_glyph;
    kept.AlternatesSet(kept_alt, "s5");
    WordRecord* ow = other.Page()->first_block->first_line->first_word;
    GlyphRecord* ov = REPageBuilder::GlyphAt(ow, 2);
    GlyphRecord* oe = REPageBuilder::GlyphAt(ow, 3);
    other.AlternatesSet(oe, "xx");  // a string of the pool no glyph of the line uses
    other.AlternatesSet(ov, "vy");
    oe->alt_offset = 0;
    // 'i' and 'v' cut from one component share its bitmap.
    GlyphRecord* oi = REPageBuilder::GlyphAt(ow, 1);
    ov->bitmap = oi->bitmap;
    ov->rect = oi->rect;
    ov->bytes_per_row = oi->bytes_per_row;
    std::vector<const uint8_t*> other_bitmaps;
    for (GlyphRecord* g = ow->first_glyph; g != nullptr; g = g->next) {
        other_bitmaps.push_back(g->bitmap);
    }

    ASSERT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), 1u);
    // The other reading's heaps go: nothing of the kept page may point into them.
    std::vector<uint8_t> row_of_f(other_bitmaps[0],
                                  other_bitmaps[0] + ow->first_glyph->bytes_per_row);
    REPage* gone = other.Release();
    MemHeapDestroy(static_cast<MemHeapId>(gone->bitmap_heap));
    MemHeapDestroy(static_cast<MemHeapId>(gone->record_heap));

    EXPECT_EQ(PageCodes(kept.Page()), (std::vector<std::string>{"five", "stays"}));
    ExpectCountsMatchLists(kept.Page());
    const WordRecord* w = kept.Page()->first_block->first_line->first_word;
    std::vector<const uint8_t*> bitmaps;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ASSERT_NE(g->bitmap, nullptr);
        for (const uint8_t* o : other_bitmaps) {
            EXPECT_NE(g->bitmap, o);
        }
        bitmaps.push_back(g->bitmap);
    }
    EXPECT_EQ(bitmaps[1], bitmaps[2]) << "glyphs of one component share the copy";
    EXPECT_NE(bitmaps[0], bitmaps[1]);
    EXPECT_NE(bitmaps[0], bitmaps[3]);
    EXPECT_NE(bitmaps[1], bitmaps[3]);
    EXPECT_EQ(std::vector<uint8_t>(bitmaps[0], bitmaps[0] + w->first_glyph->bytes_per_row),
              row_of_f);
    const GlyphRecord* v = REPageBuilder::GlyphAt(w, 2);
    ASSERT_NE(v->alt_offset, 0);
    EXPECT_GT(v->alt_offset, kept_alt->alt_offset) << "past the strings in use";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Page()->alt_pool + v->alt_offset), 2),
              "vy");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(kept.Page()->alt_pool + kept_alt->alt_offset), 2),
        "s5");
    EXPECT_EQ(REPageBuilder::GlyphAt(w, 3)->alt_offset, 0);
}

// A line that cannot be copied whole stays as it was: with the n-th memory
// request failing, for every n until the copy succeeds, and with the kept
// pool full. Nothing copied is left behind (the fixture counts the bytes).
TEST_F(ReadingLinesTest, LineThatCannotBeCopiedStaysAndNothingIsLeft) {
    bool copied = false;
    for (uint32_t n = 1; n < 200 && !copied; ++n) {
        SCOPED_TRACE(n);
        REPageBuilder kept;
        REPageBuilder other;
        AddLines(&kept, {"?brkn", "same"});
        AddLines(&other, {"broken words", "same"});
        other.AlternatesSet(other.Page()->first_block->first_line->first_word->first_glyph, "bh");
        MemFailAfterSet(n);
        const uint32_t moved =
            ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold);
        MemFailAfterSet(0);
        copied = moved == 1;
        EXPECT_EQ(PageCodes(kept.Page()),
                  (std::vector<std::string>{copied ? "broken words" : "brkn", "same"}));
        ExpectCountsMatchLists(kept.Page());
    }
    EXPECT_TRUE(copied);

    REPageBuilder kept;
    REPageBuilder other;
    AddLines(&kept, {"?brkn", "same"});
    AddLines(&other, {"broken", "same"});
    GlyphRecord* last = kept.Page()->first_block->first_line->next->first_word->first_glyph;
    last->alt_offset = static_cast<uint16_t>(20480 - 8);
    other.AlternatesSet(other.Page()->first_block->first_line->first_word->first_glyph, "bh");
    EXPECT_EQ(REPageAltPoolEnd(kept.Page()), 20480);
    EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), 0u);
    EXPECT_EQ(PageCodes(kept.Page()), (std::vector<std::string>{"brkn", "same"}));
}

}  // namespace
}  // namespace qel
