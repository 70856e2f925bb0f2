// Choosing a page's lines from two readings of it: which lines are the same
// line of print, which reading's line is kept, and the deep copy of a line
// into the kept reading's heaps and alternates pool.
#include "api/reading_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/re_page_test_builder.h"
#include "api/job_tasks.h"
#include "api/repage_copy.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/test_memory.h"
#include "postproc/dict_main.h"
#include "postproc/dict_writer.h"
#include "support/temp_dir.h"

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
// no word; an entry "-" is a line this reading does not hold.
void AddLines(REPageBuilder* b, const std::vector<std::string>& lines, int16_t shift = 0) {
    REBlock* block = b->AddBlock();
    int16_t top = 100;
    for (const std::string& entry : lines) {
        if (entry == "-") {
            top = static_cast<int16_t>(top + 60);
            continue;
        }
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
        {"lines whose baselines lie far apart do not match",
         {"?hghl prnt", "dark print"},
         {"light print", "?dank pnnt"},
         20,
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

RELine* AddWordsLine(REPageBuilder* b, const std::string& entry, int16_t shift = 0);

// A line of print the kept reading dropped (as noise) and the other reads
// as text goes into the kept block in its place, when two of its words or
// more read surely and most of its glyphs are letters and digits.
TEST_F(ReadingLinesTest, LineTheKeptReadingLostIsTakenWhenItReadsAsText) {
    struct Case {
        const char* name;
        std::string lost;  // the other reading's line between two kept ones
        std::vector<std::string> after;
    } cases[] = {
        {"a table head read surely in part",
         "Region Q1 ?Q2 ?Q3",
         {"first line", "Region Q1 Q2 Q3", "third line"}},
        {"one word alone", "Region", {"first line", "third line"}},
        {"one sure word", "Region ?Q1 ?Q2", {"first line", "third line"}},
        {"marks more than letters", "Ab ,,,, .... ;;", {"first line", "third line"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder other;
        AddLines(&other, {"?first lmc", "-", "?thirb linc"});
        AddWordsLine(&other, c.lost, 60);
        // The lost line is the one line the kept page gains; the others
        // read worse in the other reading and stay.
        const uint32_t taken = c.after.size() == 3 ? 1 : 0;
        for (bool heavy : {false, true}) {
            SCOPED_TRACE(heavy ? "heavy" : "light");
            REPageBuilder k;
            AddLines(&k, {"first line", "-", "third line"});
            EXPECT_EQ(heavy ? ReadingLinesChooseHeavy(k.Page(), other.Page(), kResultThreshold)
                            : ReadingLinesChoose(k.Page(), other.Page(), true, kResultThreshold),
                      taken);
            EXPECT_EQ(PageCodes(k.Page()), c.after);
            ExpectCountsMatchLists(k.Page());
        }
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

    // A pool full of strings its glyphs hold, one per slot (a block of
    // glyphs far below the lines).
    REPageBuilder kept;
    REPageBuilder other;
    AddLines(&kept, {"?brkn", "same"});
    AddLines(&other, {"broken", "same"});
    constexpr int16_t kSlots = static_cast<int16_t>(kGlyphAltPoolBytes / 8 - 1);
    WordRecord* filler = kept.AddWord(kept.AddLine(kept.AddBlock()), {100, 5000, 100 + kSlots, 5030},
                                      std::string(kSlots, 'x'), {.bitmaps = false});
    uint16_t off = 8;
    for (GlyphRecord* g = filler->first_glyph; g != nullptr; g = g->next, off += 8) {
        g->alt_offset = off;
    }
    other.AlternatesSet(other.Page()->first_block->first_line->first_word->first_glyph, "bh");
    EXPECT_EQ(REPageAltPoolEnd(kept.Page()), kGlyphAltPoolBytes);
    EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), 0u);
    EXPECT_EQ(LineCodes(kept.Page()->first_block->first_line), "brkn");
}

// A reading leaves strings in its pool that no glyph holds any more; packed,
// the strings its glyphs hold keep their order and contents (shared ones
// still shared, overlapping ones still overlapping) from the front of the
// pool, and a pool that was full to its end takes another reading's line.
TEST_F(ReadingLinesTest, PoolPackedToTheStringsItsGlyphsHold) {
    REPageBuilder b;
    RELine* line = AddWordsLine(&b, "abcd");
    GlyphRecord* g[4] = {};
    for (int i = 0; i < 4; ++i) {
        g[i] = REPageBuilder::GlyphAt(line->first_word, i);
    }
    uint8_t* pool = b.Page()->alt_pool;
    auto put = [&](GlyphRecord* glyph, uint16_t at, const char* s) {
        glyph->alt_offset = at;
        std::memcpy(pool + at, s, 8);
    };
    std::memcpy(pool + 100, "stale..", 8);  // held by no glyph
    put(g[0], 8000, "a-alts\0");
    put(g[1], 400, "bcd\0xyz");
    g[2]->alt_offset = 400;        // shares b's string
    g[3]->alt_offset = 404;        // inside b's string: "\0xyz" and on
    std::memcpy(pool + 408, "dmore\0\0", 8);
    const auto str = [&](const GlyphRecord* glyph) {
        return std::string(reinterpret_cast<const char*>(pool + glyph->alt_offset), 8);
    };
    const std::string before[4] = {str(g[0]), str(g[1]), str(g[2]), str(g[3])};

    EXPECT_EQ(REPageAltPoolPack(b.Page()), 28);
    EXPECT_EQ(g[1]->alt_offset, 8);
    EXPECT_EQ(g[2]->alt_offset, 8);
    EXPECT_EQ(g[3]->alt_offset, 12);
    EXPECT_EQ(g[0]->alt_offset, 20);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(str(g[i]), before[i]) << i;
    }
    EXPECT_EQ(REPageAltPoolEnd(b.Page()), 28);
    EXPECT_EQ(REPageAltPoolPack(b.Page()), 28) << "packed once is packed";

    // Full to the end by a string no glyph holds any more.
    REPageBuilder kept;
    REPageBuilder other;
    AddLines(&kept, {"?brkn", "same"});
    AddLines(&other, {"broken", "same"});
    GlyphRecord* last = kept.Page()->first_block->first_line->next->first_word->first_glyph;
    kept.AlternatesSet(last, "s5");
    last->alt_offset = static_cast<uint16_t>(kGlyphAltPoolBytes - 8);
    std::memcpy(kept.Page()->alt_pool + last->alt_offset, "s5\0\0\0\0\0", 8);
    other.AlternatesSet(other.Page()->first_block->first_line->first_word->first_glyph, "bh");
    EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), 1u);
    EXPECT_EQ(PageCodes(kept.Page()), (std::vector<std::string>{"broken", "same"}));
    const GlyphRecord* taken = kept.Page()->first_block->first_line->first_word->first_glyph;
    ASSERT_NE(taken->alt_offset, 0);
    EXPECT_LT(taken->alt_offset, 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Page()->alt_pool + taken->alt_offset), 2),
              "bh");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Page()->alt_pool + last->alt_offset), 2),
              "s5");
}

// A line of the other reading that leaves out a run of the kept line's
// characters (no glyph over them) dropped print: it reads fewer doubts
// because it read less, and is not taken; single characters it leaves out
// are fragments a reweighed copy joined or dropped.
TEST_F(ReadingLinesTest, LineThatLeavesOutARunOfPrintIsNotTaken) {
    struct Case {
        const char* name;
        const char* kept;
        const char* other;
        uint32_t lines;
        const char* after;
    } cases[] = {
        {"nothing left out", "?ab ?xyz ?cd", "ab xyz cd", 1, "ab xyz cd"},
        {"one character left out", "?ab ?x ?cd", "ab   cd", 1, "ab cd"},
        {"two apart, one after the other", "?ab ?x ?y ?cd", "ab     cd", 1, "ab cd"},
        {"a run of three", "?ab ?xyz ?cd", "ab     cd", 0, "ab xyz cd"},
        {"the line's end", "?ab ?cd ?efg", "ab cd", 0, "ab cd efg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        AddWordsLine(&kept, c.kept);
        AddWordsLine(&other, c.other);
        EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), c.lines);
        EXPECT_EQ(LineCodes(kept.Page()->first_block->first_line), c.after);
        ExpectCountsMatchLists(kept.Page());
    }
}

// One line of words, each word starting with '?' doubtful (its glyphs past
// the threshold, read as no word); a word of one glyph marked '?' has its
// glyph doubtful only.
RELine* AddWordsLine(REPageBuilder* b, const std::string& entry, int16_t shift) {
    std::string text;
    std::vector<bool> doubtful;
    bool word_start = true;
    for (char c : entry) {
        if (c == '?' && word_start) {
            doubtful.push_back(true);
            word_start = false;
            continue;
        }
        if (c != ' ' && word_start) {
            doubtful.push_back(false);
        }
        word_start = c == ' ';
        text += c;
    }
    REBlock* block = b->Page()->first_block != nullptr ? b->Page()->first_block : b->AddBlock();
    RELine* line = b->AddTextLine(block, static_cast<int16_t>(100 + shift),
                                  static_cast<int16_t>(100 + shift), text);
    size_t i = 0;
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next, ++i) {
        if (i < doubtful.size() && doubtful[i]) {
            w->flags |= kNoWordFlag;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                g->score = kDoubtful;
            }
        }
    }
    return line;
}

TEST_F(ReadingLinesTest, WordSureByItsSuspectsAndItsNoWordFlag) {
    REPageBuilder b;
    RELine* line = AddWordsLine(&b, "sure ?doubt a ?b");
    WordRecord* w = line->first_word;
    EXPECT_TRUE(ReadingWordSure(b.Page(), w, kResultThreshold));
    EXPECT_FALSE(ReadingWordSure(b.Page(), w->next, kResultThreshold));
    EXPECT_TRUE(ReadingWordSure(b.Page(), w->next->next, kResultThreshold));
    EXPECT_FALSE(ReadingWordSure(b.Page(), w->next->next->next, kResultThreshold));
    // One suspect glyph makes the word doubtful; the flag alone does too.
    REPageBuilder::GlyphAt(w, 2)->score = kDoubtful;
    EXPECT_FALSE(ReadingWordSure(b.Page(), w, kResultThreshold));
    REPageBuilder::GlyphAt(w, 2)->score = 0;
    w->flags |= kNoWordFlag;
    EXPECT_FALSE(ReadingWordSure(b.Page(), w, kResultThreshold));
}

// Word by word within one line (every character 20 pixels wide, a blank as
// wide): runs covering the same span, the kept run doubtful and the other
// sure, are taken.
TEST_F(ReadingLinesTest, WordsOfTheSameSpanTakenWhenSureWhereKeptIsDoubtful) {
    struct Case {
        const char* name;
        const char* kept;
        const char* other;
        int16_t shift;
        uint32_t taken;
        const char* after;
    } cases[] = {
        {"one doubtful word for a sure one", "She ?hook it", "?8he book it", 0, 1, "She book it"},
        {"several words of one line", "?8he ?herore ?hv", "She before by", 0, 3, "She before by"},
        {"both doubtful: kept stays", "?hv ?mom", "?bv ?morc", 0, 0, "hv mom"},
        {"kept sure: stays", "book", "boak", 0, 0, "book"},
        {"a word broken in two for one word", "?Of ice go", "Office go", 0, 2, "Office go"},
        {"two words run together for two words", "?tasksrnow", "tasks now", 0, 1, "tasks now"},
        {"a run with a doubtful word of its own", "?abxd", "ab ?cd", 0, 0, "abxd"},
        {"edges three pixels off still match", "?Hcr is", "Her is", 3, 1, "Her is"},
        {"edges four pixels off do not", "?Hcr is", "Her is", 4, 0, "Hcr is"},
        {"spans that never meet", "?abcdef", "abc defgh", 0, 0, "abcdef"},
        {"a word cut into a lone letter and a piece", "?style", "st i e", 0, 0, "style"},
        {"a word cut into pieces of two letters", "?abcde", "ab de", 0, 1, "ab de"},
        {"a lone letter for a lone letter", "?l go", "I go", 0, 1, "I go"},
        {"a figure stays against a word", "?7607 go", "Piety go", 0, 0, "7607 go"},
        {"a figure stays against letters among digits", "?7607", "76O7", 0, 0, "7607"},
        {"a figure gives way to a figure", "?7607", "7601", 0, 1, "7601"},
        {"one digit is no figure to keep", "?9 go", "u go", 0, 1, "u go"},
        {"letters inside a figure for a doubtful figure", "?1c87.", "?1987.", 0, 1, "1987."},
        {"a lettered figure among figures", "?7ee8 ?5,3", "?7568 ?5,3", 0, 1, "7568 5,3"},
        {"an ampersand among digits for a figure", "?78& ?14&5", "?784 ?1445", 0, 2,
         "784 1445"},
        {"letters after digits are no misread figure", "?12th", "?1211", 0, 0, "12th"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        RELine* kl = AddWordsLine(&kept, c.kept);
        RELine* ol = AddWordsLine(&other, c.other, c.shift);
        uint16_t alt_next = REPageAltPoolEnd(kept.Page());
        EXPECT_EQ(
            ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold),
            c.taken);
        EXPECT_EQ(LineCodes(kl), c.after);
        ExpectCountsMatchLists(kept.Page());
    }
}

// Two runs of the other reading are taken in doubt: a figure for a kept
// figure read with letters between its digits, when it has no more
// suspects; one word for kept pieces in doubt, when it has a third of their
// doubts or fewer (suspects, words read as no word). Neither when a word
// check left it in doubt.
TEST_F(ReadingLinesTest, RunsTakenInDoubtForLetteredFiguresAndPieces) {
    struct Case {
        const char* name;
        const char* kept;
        int kept_suspects;  // of its first word, from its first glyph on
        const char* other;
        int other_suspects;  // likewise
        uint16_t other_flags;
        uint32_t taken;
        const char* after;
    } cases[] = {
        {"figure as much in doubt", "?1c87", 4, "1987", 4, 0, 1, "1987"},
        {"figure more in doubt", "?1c87", 1, "1987", 4, 0, 0, "1c87"},
        {"figure left in doubt by a word check", "?1c87", 4, "1987", 4, 0x0400, 0, "1c87"},
        // The kept "?ab ?cd": four suspects and two words read as no word.
        {"pieces for a word of one suspect", "?ab ?cd", 2, "abxcd", 1, 0, 2, "abxcd"},
        {"pieces for a word of a third of their doubts", "?ab ?cd", 2, "abxcd", 2, 0, 2, "abxcd"},
        {"pieces for a word of more than a third", "?ab ?cd", 2, "abxcd", 3, 0, 0, "ab cd"},
        {"pieces for a word a word check left in doubt", "?ab ?cd", 2, "abxcd", 1, 0x0400, 0,
         "ab cd"},
        {"pieces for a word read as no word besides", "?ab ?cd", 2, "abxcd", 2, kNoWordFlag, 0,
         "ab cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        RELine* kl = AddWordsLine(&kept, c.kept);
        RELine* ol = AddWordsLine(&other, c.other);
        for (GlyphRecord* g = REPageBuilder::GlyphAt(kl->first_word, c.kept_suspects);
             g != nullptr; g = g->next) {
            g->score = 0;
        }
        for (int i = 0; i < c.other_suspects; ++i) {
            REPageBuilder::GlyphAt(ol->first_word, i)->score = kDoubtful;
        }
        ol->first_word->flags |= c.other_flags;
        uint16_t alt_next = REPageAltPoolEnd(kept.Page());
        EXPECT_EQ(
            ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold),
            c.taken);
        EXPECT_EQ(LineCodes(kl), c.after);
    }
}

// A word that recognition's word checks left in doubt is not taken, sure
// as its characters read, and is replaced like a doubtful one.
TEST_F(ReadingLinesTest, WordLeftInDoubtByTheWordChecksIsNotTakenButReplaced) {
    for (const uint16_t flag : {uint16_t{0x0400}, uint16_t{0x0800}}) {
        SCOPED_TRACE(flag);
        REPageBuilder kept;
        REPageBuilder other;
        RELine* kl = AddWordsLine(&kept, "?yon ?hv");
        RELine* ol = AddWordsLine(&other, "tin by");
        ol->first_word->flags |= flag;
        uint16_t alt_next = REPageAltPoolEnd(kept.Page());
        EXPECT_EQ(
            ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold), 1u);
        EXPECT_EQ(LineCodes(kl), "yon by");
    }
    // A kept word the checks left in doubt gives way to a sure word.
    REPageBuilder kept;
    REPageBuilder other;
    RELine* kl = AddWordsLine(&kept, "tint go");
    RELine* ol = AddWordsLine(&other, "tiny go");
    uint16_t alt_next = REPageAltPoolEnd(kept.Page());
    EXPECT_EQ(ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold),
              0u);
    kl->first_word->flags |= 0x0800;
    EXPECT_EQ(ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold),
              1u);
    EXPECT_EQ(LineCodes(kl), "tiny go");
}

// The words of a line that is kept and of a line that is taken: a taken line
// gets its sure words back from the line it replaced.
TEST_F(ReadingLinesTest, LinesChosenThenTheirWords) {
    uint32_t words = 0;
    REPageBuilder kept2;
    REPageBuilder other2;
    RELine* kl = AddWordsLine(&kept2, "She ?hook ?hv ?tlie ?x");
    AddWordsLine(&other2, "?8he book ?bv the ?y");
    EXPECT_EQ(ReadingLinesChoose(kept2.Page(), other2.Page(), true, kResultThreshold, &words), 1u);
    EXPECT_EQ(words, 1u) << "the kept line's sure first word comes back";
    EXPECT_NE(kept2.Page()->first_block->first_line, kl);
    EXPECT_EQ(PageCodes(kept2.Page()), (std::vector<std::string>{"She book bv the y"}));
    ExpectCountsMatchLists(kept2.Page());
}

// A thickened reading may not make a larger share of a page's words
// doubtful, but a line has few: one more doubtful word there does not keep
// the line from the reading that leaves fewer doubts on it (its sure words
// kept, the kept line's sure word taken back); two do, and only the other
// reading's sure words are taken.
TEST_F(ReadingLinesTest, ThickenedLineMayHoldOneMoreDoubtfulWord) {
    struct Case {
        const char* name;
        const char* other;
        uint32_t lines;  // taken whole
    } cases[] = {
        {"one doubtful word more", "one two six ten red sea cat dog elm fig ?oak ash yew box cup",
         1},
        {"two doubtful words more", "one two six ten red sea cat dog elm fig ?oak ?ash yew box cup",
         0},
        {"three doubtful words more",
         "one two six ten red sea cat dog elm fig ?oak ash ?yew box ?cup", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        // The kept line's misreadings are suspects in words not read as no
        // word.
        RELine* line =
            AddWordsLine(&kept, "one two slx tcn rcd sea cat dog elm fig oak ash yew box cup");
        WordRecord* w = line->first_word->next->next;
        for (int i = 0; i < 3; ++i, w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                g->score = kDoubtful;
            }
        }
        AddWordsLine(&other, c.other);
        EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), c.lines);
        EXPECT_EQ(PageCodes(kept.Page()),
                  (std::vector<std::string>{
                      "one two six ten red sea cat dog elm fig oak ash yew box cup"}));
        ExpectCountsMatchLists(kept.Page());
    }
}

// Words taken are the kept page's own: records and bitmaps in its heaps (one
// per component), alternates strings in its pool past those in use; a run
// that cannot be copied whole (memory, a full pool) stays as it was and
// nothing made is left (the fixture counts the bytes).
TEST_F(ReadingLinesTest, TakenWordsAreDeepCopiesOrNothing) {
    REPageBuilder kept;
    REPageBuilder other;
    RELine* kl = AddWordsLine(&kept, "a ?fiue b");
    RELine* ol = AddWordsLine(&other, "x five y");
    kept.AlternatesSet(kl->first_word->first_glyph, "a4");
    WordRecord* ow = ol->first_word->next;
    GlyphRecord* oi = REPageBuilder::GlyphAt(ow, 1);
    GlyphRecord* ov = REPageBuilder::GlyphAt(ow, 2);
    ov->bitmap = oi->bitmap;
    ov->rect = oi->rect;
    ov->bytes_per_row = oi->bytes_per_row;
    other.AlternatesSet(ov, "vy");
    const uint8_t* f_row = ow->first_glyph->bitmap;
    std::vector<uint8_t> row_of_f(f_row, f_row + ow->first_glyph->bytes_per_row);
    uint16_t alt_next = REPageAltPoolEnd(kept.Page());
    ASSERT_EQ(ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold),
              1u);
    REPage* gone = other.Release();
    MemHeapDestroy(static_cast<MemHeapId>(gone->bitmap_heap));
    MemHeapDestroy(static_cast<MemHeapId>(gone->record_heap));
    EXPECT_EQ(LineCodes(kl), "a five b");
    ExpectCountsMatchLists(kept.Page());
    const WordRecord* w = kl->first_word->next;
    EXPECT_EQ(w->blanks_before, 1);
    EXPECT_EQ(REPageBuilder::GlyphAt(w, 1)->bitmap, REPageBuilder::GlyphAt(w, 2)->bitmap);
    EXPECT_NE(w->first_glyph->bitmap, REPageBuilder::GlyphAt(w, 1)->bitmap);
    EXPECT_EQ(std::vector<uint8_t>(w->first_glyph->bitmap,
                                   w->first_glyph->bitmap + w->first_glyph->bytes_per_row),
              row_of_f);
    const GlyphRecord* v = REPageBuilder::GlyphAt(w, 2);
    ASSERT_GT(v->alt_offset, kl->first_word->first_glyph->alt_offset);
    EXPECT_EQ(alt_next, v->alt_offset + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.Page()->alt_pool + v->alt_offset), 2),
              "vy");
    EXPECT_EQ(w->next->first_glyph->code & 0xFF, 'b');

    bool copied = false;
    for (uint32_t n = 1; n < 200 && !copied; ++n) {
        SCOPED_TRACE(n);
        REPageBuilder k2;
        REPageBuilder o2;
        RELine* l2 = AddWordsLine(&k2, "?brkn ?x");
        RELine* m2 = AddWordsLine(&o2, "brok y");
        o2.AlternatesSet(m2->first_word->first_glyph, "bh");
        uint16_t next = REPageAltPoolEnd(k2.Page());
        const uint16_t was = next;
        MemFailAfterSet(n);
        const uint32_t taken =
            ReadingWordsChoose(k2.Page(), l2, o2.Page(), m2, &next, kResultThreshold);
        MemFailAfterSet(0);
        // Runs are taken one by one: either may fail alone.
        copied = taken == 2;
        const std::string codes = LineCodes(l2);
        const uint32_t changed = (codes.rfind("brok", 0) == 0 ? 1u : 0u) + (codes.back() == 'y');
        EXPECT_TRUE(codes == "brkn x" || codes == "brok x" || codes == "brkn y" ||
                    codes == "brok y")
            << codes;
        EXPECT_EQ(taken, changed);
        if (taken == 0) {
            EXPECT_EQ(next, was);
        }
        ExpectCountsMatchLists(k2.Page());
    }
    EXPECT_TRUE(copied);
}

// The kept page's alternates pool full (its last string at the pool's end):
// the other reading's words are still taken, without their alternates, each
// glyph keeping what it reads as a plain code, and the pool is left as it was.
TEST_F(ReadingLinesTest, WordsTakenIntoAFullPoolKeepTheirReadings) {
    struct Case {
        const char* name;
        const char* string;  // the first glyph's alternates
        bool through;        // it reads through them
        const char* reads;
    };
    const Case cases[] = {
        {"plain glyph with alternates", "bh", false, "brok"},
        {"glyph read through its alternates", "hb", true, "hrok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        RELine* kl = AddWordsLine(&kept, "?brkn");
        RELine* ol = AddWordsLine(&other, "brok");
        kl->first_word->first_glyph->alt_offset = static_cast<uint16_t>(kGlyphAltPoolBytes - 8);
        GlyphRecord* og = ol->first_word->first_glyph;
        other.AlternatesSet(og, c.string);
        if (c.through) {
            og->code = static_cast<uint16_t>((og->code & 0xFF00) | kCodeFromAlternates);
        }
        uint16_t full = REPageAltPoolEnd(kept.Page());
        ASSERT_EQ(full, kGlyphAltPoolBytes);
        EXPECT_EQ(ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &full, kResultThreshold),
                  1u);
        EXPECT_EQ(LineCodes(kl), c.reads);
        EXPECT_EQ(full, kGlyphAltPoolBytes);
        const GlyphRecord* g = kl->first_word->first_glyph;
        EXPECT_EQ(g->alt_offset, 0);
        EXPECT_EQ(GlyphReadingCode(kept.Page(), g), static_cast<uint8_t>(c.reads[0]));
        ExpectCountsMatchLists(kept.Page());
    }
}

// The kept word with `suspects` of its glyphs past the threshold, the
// first ones, and the word flags `flags`.
void WordDoubtsSet(WordRecord* w, uint32_t suspects, uint16_t flags) {
    w->flags |= flags;
    for (GlyphRecord* g = w->first_glyph; g != nullptr && suspects > 0; g = g->next, --suspects) {
        g->score = kDoubtful;
    }
}

// The right edge of the kept line's last word set to that of the other
// line's: both read the same span of print, in glyphs of other widths.
void LastRightsAlign(RELine* kept, const RELine* other) {
    WordRecord* k = kept->first_word;
    const WordRecord* o = other->first_word;
    while (k->next != nullptr) {
        k = k->next;
    }
    while (o->next != nullptr) {
        o = o->next;
    }
    k->rect.right = o->rect.right;
}

// The vote on words between readings of light print: the kept line against
// the same line of up to three other readings (`shift` moves the third).
struct VoteCase {
    const char* name;
    const char* kept;
    std::vector<std::string> others;
    uint32_t replaced;
    const char* after;
    int16_t shift = 0;
};

void ExpectVote(const VoteCase& c) {
    SCOPED_TRACE(c.name);
    REPageBuilder kept;
    RELine* kl = AddWordsLine(&kept, c.kept);
    std::vector<REPageBuilder> others(c.others.size());
    std::vector<const REPage*> pages;
    for (size_t i = 0; i < c.others.size(); ++i) {
        AddWordsLine(&others[i], c.others[i], i == 2 ? c.shift : 0);
        pages.push_back(others[i].Page());
    }
    EXPECT_EQ(ReadingWordsVote(kept.Page(), pages.data(), static_cast<uint32_t>(pages.size()),
                               kResultThreshold),
              c.replaced);
    EXPECT_EQ(LineCodes(kl), c.after);
    ExpectCountsMatchLists(kept.Page());
}

// Readings vote over the same kept words although one of them ends a word
// elsewhere (its box grown past the slack): its run over two kept words
// agrees with the other reading's run over the same two.
TEST_F(ReadingLinesTest, ReadingsVoteOverTheSameKeptWordsWhereverTheirRunsEnd) {
    for (const bool widened : {false, true}) {
        SCOPED_TRACE(widened ? "a word box widened past the slack" : "the same boxes");
        REPageBuilder kept;
        REPageBuilder first;
        REPageBuilder second;
        RELine* kl = AddWordsLine(&kept, "a hail bcd");
        AddWordsLine(&first, "a haul bed");
        RELine* sl = AddWordsLine(&second, "a haul bed", 1);
        if (widened) {
            sl->first_word->next->rect.right += kWordEdgeSlack + 2;
        }
        const REPage* others[] = {first.Page(), second.Page()};
        EXPECT_EQ(ReadingWordsVote(kept.Page(), others, 2, kResultThreshold), 2u);
        EXPECT_EQ(LineCodes(kl), "a haul bed");
        ExpectCountsMatchLists(kept.Page());
    }
}

// A run of words stands when the other readings do not agree on another
// reading of it, at least two of them and more than read it as kept does.
// A reading whose run lies in the very boxes of the kept run's glyphs is
// the one the kept run was copied from: the two are one vote. The others
// of a case lie in the same boxes but the third, moved by `shift`.
TEST_F(ReadingLinesTest, WordsVotedByTheReadingsThatAgree) {
    const VoteCase cases[] = {
        {"two of three agree", "a hail b", {"a haul b", "a haul b", "a hall b"}, 1, "a haul b"},
        {"two of two agree", "a hail b", {"a haul b", "a haul b"}, 1, "a haul b"},
        {"doubtful or sure alike", "a hail b", {"?a ?haul b", "a ?haul b"}, 1, "a haul b"},
        {"each reads it its own way",
         "a hail b",
         {"a haul b", "a hall b", "a hull b"},
         0,
         "a hail b"},
        {"as many agree with the kept run",
         "a hail b",
         {"a haul b", "a haul b", "a hail b"},
         0,
         "a hail b",
         1},
        {"the kept run a copy of the one that agrees",
         "a hail b",
         {"a haul b", "a haul b", "a hail b"},
         1,
         "a haul b"},
        {"one reading alone", "a hail b", {"a haul b", "a hail b"}, 0, "a hail b"},
        {"a figure against letters two agree on", "a 7607 b", {"a Pity b", "a Pity b"}, 0,
         "a 7607 b"},
        {"a figure for a figure two agree on", "a 7607 b", {"a 7601 b", "a 7601 b"}, 1,
         "a 7601 b"},
        {"the case of a letter alone", "in June", {"in june", "in june", "in june"}, 0, "in June"},
        {"pieces of a word for the word",
         "Of ice go",
         {"Office go", "Office go", "Of ice go"},
         2,
         "Office go"},
        {"a word for pieces two agree on", "Office go", {"Of ice go", "Of ice go"}, 1, "Of ice go"},
        {"several runs of a line",
         "x hail bcd y",
         {"x haul bed y", "x haul bed y", "x hail bed y"},
         1,
         "x hail bed y",
         1},
        {"the third off the span",
         "a hail b",
         {"a haul b", "a hall b", "a haul b"},
         0,
         "a hail b",
         4},
    };
    for (const VoteCase& c : cases) {
        ExpectVote(c);
    }
}

// Of the readings that agree, the one with fewest suspects gives the
// words; the others are read, never changed.
TEST_F(ReadingLinesTest, VotedWordsFromTheSurestOfTheAgreeingReadings) {
    REPageBuilder kept;
    REPageBuilder doubtful;
    REPageBuilder sure;
    RELine* kl = AddWordsLine(&kept, "a hail b");
    RELine* dl = AddWordsLine(&doubtful, "a ?haul b");
    AddWordsLine(&sure, "a haul b");
    const REPage* pages[] = {doubtful.Page(), sure.Page()};
    EXPECT_EQ(ReadingWordsVote(kept.Page(), pages, 2, kResultThreshold), 1u);
    EXPECT_EQ(LineCodes(kl), "a haul b");
    EXPECT_TRUE(ReadingWordSure(kept.Page(), kl->first_word->next, kResultThreshold));
    EXPECT_EQ(LineCodes(dl), "a haul b");
    EXPECT_FALSE(ReadingWordSure(doubtful.Page(), dl->first_word->next, kResultThreshold));
    ExpectCountsMatchLists(kept.Page());
}

TEST_F(ReadingLinesTest, VoteNeedsOtherReadingsWithinTheirMost) {
    REPageBuilder kept;
    REPageBuilder other;
    AddWordsLine(&kept, "a hail b");
    AddWordsLine(&other, "a haul b");
    const REPage* o = other.Page();
    const REPage* with_null[] = {o, nullptr};
    const REPage* with_kept[] = {o, kept.Page()};
    const REPage* too_many[] = {o, o, o, o};
    EXPECT_EQ(ReadingWordsVote(kept.Page(), with_null, 2, kResultThreshold), 0u);
    EXPECT_EQ(ReadingWordsVote(kept.Page(), with_kept, 2, kResultThreshold), 0u);
    EXPECT_EQ(ReadingWordsVote(kept.Page(), too_many, 4, kResultThreshold), 0u);
    EXPECT_EQ(ReadingWordsVote(kept.Page(), too_many, 0, kResultThreshold), 0u);
    EXPECT_EQ(ReadingWordsVote(nullptr, too_many, 2, kResultThreshold), 0u);
    EXPECT_EQ(PageCodes(kept.Page()), (std::vector<std::string>{"a hail b"}));
}

// Words of a line chosen with a main dictionary loaded.
class ReadingWordsDictTest : public ReadingLinesTest {
  protected:
    void SetUp() override {
        ReadingLinesTest::SetUp();
        ASSERT_EQ(MemHandleTableInit(), kOk);
        ASSERT_EQ(FileLayerInit(nullptr), kOk);
        std::vector<DictWriterWord> words;
        for (const char* w : {"you", "tint", "the", "tile", "ink", "corner", "rm", "mimi"}) {
            words.push_back({w, false});
        }
        for (const char* w : {"arm", "me", "him", "mime"}) {
            words.push_back({w, true});  // common words
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(DictWrite(words, &bytes, nullptr, &error)) << error;
        const std::string path = dir_.file("general.us");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(DictMainLoad(0, path.c_str()), kOk);
    }
    void TearDown() override {
        DictMainFree();
        MemHandleTableFree();
        ReadingLinesTest::TearDown();
    }
    scrivix::testing::TempDir dir_;
};

// A one-word line of the kept reading, in doubt as given, against a line of
// the other reading ending at the same place; after the word choice the
// kept line reads `after`.
struct DictChoiceCase {
    const char* name;
    const char* kept;
    uint32_t suspects;
    uint16_t flags;
    const char* other;
    const char* after;
};

void ExpectDictChoice(const DictChoiceCase& c) {
    SCOPED_TRACE(c.name);
    REPageBuilder kept;
    REPageBuilder other;
    RELine* kl = AddWordsLine(&kept, c.kept);
    RELine* ol = AddWordsLine(&other, c.other);
    WordDoubtsSet(kl->first_word, c.suspects, c.flags);
    LastRightsAlign(kl, ol);
    uint16_t alt_next = REPageAltPoolEnd(kept.Page());
    ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next, kResultThreshold);
    EXPECT_EQ(LineCodes(kl), c.after);
    ExpectCountsMatchLists(kept.Page());
}

// A kept dictionary word in doubt one way only stays against a sure word of
// more letters (a letter cut in two); in doubt two ways, or no dictionary
// word, or against as many letters or fewer, it is replaced.
TEST_F(ReadingWordsDictTest, DictionaryWordInDoubtOneWayKeptAgainstMoreLetters) {
    const DictChoiceCase cases[] = {
        {"one suspect: a dictionary word stays", "you", 1, 0, "tint", "you"},
        {"stays with its stop after it", "the.", 1, 0, "tile.", "the."},
        {"a word check alone: stays", "you", 0, 0x0800, "tint", "you"},
        {"two suspects: replaced", "you", 2, 0, "tint", "tint"},
        {"a suspect and a word check: replaced", "you", 1, 0x0400, "tint", "tint"},
        {"a suspect and the no-word flag: replaced", "the", 1, kNoWordFlag, "tile", "tile"},
        {"fewer letters: replaced", "tile", 1, 0, "the", "the"},
        {"as many letters: replaced", "tint", 1, 0, "ink,", "ink,"},
        {"no dictionary word: replaced", "yon", 1, 0, "tint", "tint"},
        {"digits within: replaced", "y0u", 1, 0, "tint", "tint"},
        {"as many letters in two pieces: replaced", "tile", 1, 0, "ti le", "ti le"},
        {"more letters against a run of two", "the you", 1, 0, "tiletint", "the you"},
    };
    for (const DictChoiceCase& c : cases) {
        ExpectDictChoice(c);
    }
}

// Between two dictionary readings the commoner wins: a kept word in doubt
// one way that is no common word gives way to a sure run of common words of
// more letters, and only to that.
TEST_F(ReadingWordsDictTest, UncommonWordInDoubtGivesWayToCommonWords) {
    const DictChoiceCase cases[] = {
        {"uncommon against common: replaced", "rm", 1, 0, "arm", "arm"},
        {"the same with a word check", "rm", 0, 0x0800, "arm,", "arm,"},
        {"uncommon against uncommon: stays", "rm", 1, 0, "tint", "rm"},
        {"common against common: stays", "me", 1, 0, "him", "me"},
        {"common against uncommon: stays", "me", 1, 0, "tint", "me"},
        {"uncommon but sure: stays", "rm", 0, 0, "arm", "rm"},
        {"against a run of common words", "mimi", 1, 0, "him me", "him me"},
        {"against a run with an uncommon word: stays", "mimi", 1, 0, "him rm", "mimi"},
        {"a stop read as a letter: stays", "rm.", 1, 0, "arm", "rm."},
        {"a capital after small letters: stays", "rm", 1, 0, "aRm", "rm"},
        {"a capital to start with: replaced", "Rm", 1, 0, "Arm", "Arm"},
    };
    for (const DictChoiceCase& c : cases) {
        ExpectDictChoice(c);
    }
}

// A run of dictionary words gives way to the readings that agree only when
// they read dictionary words too, or a run with digits (a table's cell), and
// a run of common words only to common words: copies grown alike cut a
// letter alike.
TEST_F(ReadingWordsDictTest, VotedRunKeepsItsDictionaryStanding) {
    const VoteCase cases[] = {
        {"a dictionary word for another", "tint", {"tile", "tile", "tirt"}, 1, "tile"},
        {"a dictionary word for no word", "tint", {"tinf", "tinf", "tinf"}, 0, "tint"},
        {"a dictionary word for digits", "tint", {"t1n7", "t1n7", "tinf"}, 1, "t1n7"},
        {"no word for a dictionary word", "tlnt", {"tint", "tint"}, 1, "tint"},
        {"a common word for an uncommon one", "mime", {"mimi", "mimi", "mimi"}, 0, "mime"},
        {"an uncommon word for a common one", "mimi", {"mime", "mime"}, 1, "mime"},
    };
    for (const VoteCase& c : cases) {
        ExpectVote(c);
    }
}

// A run of a thinned copy is taken only where it keeps the kept run's glyphs
// and signs: thinning wipes out stops, commas, hyphens and brackets.
TEST_F(ReadingLinesTest, HeavyPrintWordsTakenOnlyWhereTheyKeepTheSigns) {
    struct Case {
        const char* name;
        const char* kept;
        const char* other;
        bool taken_thinned;
    } cases[] = {
        {"same glyphs and signs", "?hook,", "book,", true},
        {"a comma lost", "?hook,", "hooki", false},
        {"a stop lost", "?end.", "endi", false},
        {"brackets lost", "?(ab)", "lab1", false},
        {"a hyphen lost", "?a-b", "aib", false},
        {"fewer glyphs", "?rnan", "man", false},
        {"a sign gained", "?abc", "ab,", true},
        {"a glyph cut in two", "?man", "rnan", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool thinned : {false, true}) {
            REPageBuilder kept;
            REPageBuilder other;
            RELine* kl = AddWordsLine(&kept, c.kept);
            RELine* ol = AddWordsLine(&other, c.other);
            LastRightsAlign(kl, ol);
            const std::string was = LineCodes(kl);
            uint16_t alt_next = REPageAltPoolEnd(kept.Page());
            const uint32_t taken = ReadingWordsChoose(kept.Page(), kl, other.Page(), ol, &alt_next,
                                                      kResultThreshold, thinned);
            const bool expect = !thinned || c.taken_thinned;
            EXPECT_EQ(taken, expect ? 1u : 0u) << "thinned " << thinned;
            EXPECT_EQ(LineCodes(kl), expect ? c.other : was) << "thinned " << thinned;
            ExpectCountsMatchLists(kept.Page());
        }
    }
}

// Lines of a thinned copy: a line that loses a sign is not taken though it
// reads better, but its words that keep their signs are; a kept line that
// reads surely gives nothing, even words a word check left in doubt, but a
// stop or a comma the thinned copy parted from a letter it ran into.
TEST_F(ReadingLinesTest, HeavyPrintLinesKeepTheirSignsAndSureLinesStay) {
    struct Case {
        const char* name;
        const char* kept;
        uint16_t first_flags;  // on the kept line's first word
        const char* other;
        uint32_t lines_thinned;
        const char* after_thinned;
        const char* after_grown;
    } cases[] = {
        {"better and keeps its signs: taken", "?8he ?hook (x).", 0, "She book (x).", 1,
         "She book (x).", "She book (x)."},
        {"loses its brackets: its words are taken", "?8he ?hook (x).", 0, "She book lxl.", 0,
         "She book (x).", "She book lxl."},
        {"loses its stop: its words are taken", "?8he ?hook x.", 0, "She book xi", 0, "She book x.",
         "She book xi"},
        {"a sure kept line stays", "took it.", 0x0800, "tool it.", 0, "took it.", "tool it."},
        {"a sure line takes the stop it ran into a letter", "into the riven", 0,
         "into the river.", 0, "into the river.", "into the riven"},
        {"but not with a letter fewer", "into the riven", 0, "into the rive.", 0, "into the riven",
         "into the riven"},
        {"a reject ('~') is no sign to keep", "chairs 477~3", 0, "chairs 477.23", 1,
         "chairs 477.23", "chairs 477.23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool thinned : {false, true}) {
            REPageBuilder kept;
            REPageBuilder other;
            RELine* kl = AddWordsLine(&kept, c.kept);
            kl->first_word->flags |= c.first_flags;
            for (WordRecord* w = kl->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    if ((g->code & 0xFF) == '~') {  // read as nothing
                        g->code = kCodeReject;
                        g->score = 255;
                    }
                }
            }
            LastRightsAlign(kl, AddWordsLine(&other, c.other));
            const uint32_t lines =
                thinned ? ReadingLinesChooseHeavy(kept.Page(), other.Page(), kResultThreshold)
                        : ReadingLinesChoose(kept.Page(), other.Page(), false, kResultThreshold);
            if (thinned) {
                EXPECT_EQ(lines, c.lines_thinned);
            }
            EXPECT_EQ(PageCodes(kept.Page()),
                      (std::vector<std::string>{thinned ? c.after_thinned : c.after_grown}))
                << "thinned " << thinned;
            ExpectCountsMatchLists(kept.Page());
        }
    }
}

// Of heavy print, a word in doubt takes a thinned copy's reading of as many
// letters with an apostrophe more between two of them ("'s" run into the
// letters before it) when the copy's word is in no more doubt, sure or not.
// Doubts below: the no-word flag and suspect glyphs (their count).
TEST_F(ReadingLinesTest, HeavyPrintWordTakesAnApostropheBetweenLettersFromACopyNoMoreInDoubt) {
    struct Case {
        const char* name;
        const char* kept;
        int kept_suspects;  // on the last word, with the no-word flag when not 0
        const char* other;
        int other_suspects;
        const char* after_thinned;
    } cases[] = {
        {"as much in doubt: taken", "Mr. Beats", 1, "Mr. Berg's", 1, "Mr. Berg's"},
        {"the copy in more doubt", "Mr. Beats", 1, "Mr. Berg's", 2, "Mr. Beats"},
        {"a sure kept word stays", "Mr. Beats", 0, "Mr. Berg's", 0, "Mr. Beats"},
        {"an apostrophe after the letters", "Mr. Beats", 1, "Mr. Beats'", 1, "Mr. Beats"},
        {"a letter fewer", "Mr. Beats", 1, "Mr. Ber's", 1, "Mr. Beats"},
    };
    auto doubt = [](RELine* line, int suspects) {
        WordRecord* w = line->first_word;
        while (w->next != nullptr) {
            w = w->next;
        }
        if (suspects == 0) {
            return;
        }
        w->flags |= kNoWordFlag;
        for (int i = 0; i < suspects; ++i) {
            REPageBuilder::GlyphAt(w, i + 1)->score = kDoubtful;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool thinned : {false, true}) {
            REPageBuilder kept;
            REPageBuilder other;
            RELine* kl = AddWordsLine(&kept, c.kept);
            RELine* ol = AddWordsLine(&other, c.other);
            doubt(kl, c.kept_suspects);
            doubt(ol, c.other_suspects);
            LastRightsAlign(kl, ol);
            const uint32_t lines =
                thinned ? ReadingLinesChooseHeavy(kept.Page(), other.Page(), kResultThreshold)
                        : ReadingLinesChoose(kept.Page(), other.Page(), false, kResultThreshold);
            EXPECT_EQ(lines, 0u);
            EXPECT_EQ(PageCodes(kept.Page()),
                      (std::vector<std::string>{thinned ? c.after_thinned : c.kept}))
                << "thinned " << thinned;
            ExpectCountsMatchLists(kept.Page());
        }
    }
}

// A line whose other reading leaves fewer doubts is still not taken when it
// reads a figure with letters inside it (a doubtful word however sure its
// glyphs), or cuts the kept words into more words and reads more glyphs as
// rejects ('~' below: code 127, a suspect) than the kept line. '^' before a word makes its first
// glyph a suspect.
TEST_F(ReadingLinesTest, LinesWithLetteredFiguresOrMoreRejectsReadNoBetter) {
    struct Case {
        const char* name;
        const char* kept;
        const char* other;
        uint32_t lines;  // taken whole
    } cases[] = {
        {"fewer suspects, figures clean", "^East 7268 1444", "Fast 7268 1444", 1},
        {"letters after or before the digits", "^East 7268 1444", "Fast 12th A4", 1},
        {"letters between the digits of a figure", "^East 7268 1444", "Iast 72ee8 1444", 0},
        {"a lettered figure in the kept line too", "^East 72ee8 1444", "Fast 72ee8 1444", 1},
        {"a lettered figure already read as no word", "^East 7268 1444", "Fast ?72ee8 1444", 0},
        {"a reject more in a word cut apart", "^^Toner 87 413.99", "Toner 87 ~T 13.99", 0},
        {"a reject more in as many words", "^^Toner 87 413.99", "Toner 87 ~13.99", 1},
        {"as many rejects", "^^Toner 87 ~13.99", "Toner 87 ~T 13.99", 1},
        {"no reject", "^^Toner 87 413.99", "Toner 87 T 13.99", 1},
    };
    auto build = [](REPageBuilder* b, const std::string& entry) {
        std::string text;
        uint32_t carets = 0;
        for (char c : entry) {
            if (c == '^') {
                ++carets;
                continue;
            }
            text += c;
        }
        RELine* line = AddWordsLine(b, text);
        for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                if ((g->code & 0xFF) == '~') {
                    g->code = kCodeReject;
                    g->score = 255;
                }
            }
        }
        // The carets stand before the first word: that many of its glyphs
        // are suspects.
        WordDoubtsSet(line->first_word, carets, 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder kept;
        REPageBuilder other;
        build(&kept, c.kept);
        build(&other, c.other);
        EXPECT_EQ(ReadingLinesChoose(kept.Page(), other.Page(), true, kResultThreshold), c.lines);
        ExpectCountsMatchLists(kept.Page());
    }
}

}  // namespace
}  // namespace qel
