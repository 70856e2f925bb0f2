/*
 * Tests the editing of glyph records together with the neighbouring helpers for alternate strings,
 * blocks and lines, noise words, code tallies and size ratios. A test builds a small page with
 * PageBuilder, whose rectangles are in page coordinates, calls the function and checks exact
 * fields, often at both sides of a limit. ExpectPageSound is called after many of the edits that
 * change links or counts, so that a broken chain shows up at the step that caused it. Tests that
 * read the recognizer context directly call Open first.
 */
#include "classifier/glyph_edit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

class RecordsTest : public RecognizerTest {};

// The alternates of the glyph as text. Offset 0 means that it has no string, which gives an empty
// result; otherwise reading stops at a zero byte or after kAltStringBytes.
std::string AltString(const REPage* page, const GlyphRecord* g) {
    std::string s;
    for (int i = 0; i < kAltStringBytes && g->alt_offset != 0; ++i) {
        uint8_t c = page->alt_pool[g->alt_offset + i];
        if (c == 0) {
            break;
        }
        s += static_cast<char>(c);
    }
    return s;
}

TEST_F(RecordsTest, AlternateStringsComeFromTheFrontOfThePool) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* a = pb.Solid(w, 0, 0, 4, 4);
    GlyphRecord* b = pb.Solid(w, 10, 0, 4, 4);
    uint16_t next = kAltPoolFirst;
    EXPECT_EQ(GlyphAltsReserve(page->alt_pool, &next, a), 2);
    // Reserving again for the same glyph must answer the same offset without moving next, so one
    // string of 8 bytes takes next from 2 to 10.
    EXPECT_EQ(GlyphAltsReserve(page->alt_pool, &next, a), 2);  // kept
    EXPECT_EQ(next, 10);
    // With exactly 8 bytes left the reservation is refused, and with 9 it succeeds, so the last
    // byte of the pool stays out of reach.
    next = kAltPoolBytes - 8;
    EXPECT_EQ(GlyphAltsReserve(page->alt_pool, &next, b), 0);  // the pool is full
    EXPECT_EQ(b->alt_offset, 0);
    next = kAltPoolBytes - 9;
    EXPECT_EQ(GlyphAltsReserve(page->alt_pool, &next, b), kAltPoolBytes - 9);

    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        std::string expected;
    };
    const Case cases[] = {
        {"191", {191}, "lI1"},
        {"191 then 192", {191, 192}, "lI1"},
        {"197", {197}, "\xC9\xCA"},
        {"207 adds nothing", {207}, ""},
        {"at most eight", {'a', 'b', 'c', 'd', 'e', 'f', 191, 'g'}, "abcdeflI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(page->alt_pool + 100, page->alt_pool + 110, 0);
        uint16_t slot = 100;
        for (uint8_t code : c.codes) {
            // The start stays at 100 while slot moves on, so each expansion sees the codes written
            // before it.
            AmbiguityExpand(page->alt_pool, 100, &slot, code);
        }
        EXPECT_EQ(std::string(page->alt_pool + 100, page->alt_pool + slot), c.expected);
    }
}

TEST_F(RecordsTest, AlternatesFromCandidates) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* g = pb.Solid(w, 0, 0, 4, 4, 'c', 40);
    uint16_t next = kAltPoolFirst;
    // A single candidate leaves nothing to choose between, so no string is kept: the cursor, the
    // glyph's offset and the pool byte must all be as before.
    ClassCandidate one[1] = {{'c', 0, 0, 0, 0, 0, 0, 40}};
    EXPECT_EQ(GlyphAltsFromCandidates(g, page->alt_pool, &next, one, 1, kCodeSeeAlternates), 1);
    EXPECT_EQ(next, kAltPoolFirst);  // given back
    EXPECT_EQ(g->alt_offset, 0);
    EXPECT_EQ(page->alt_pool[kAltPoolFirst], 0);
    ClassCandidate two[3] = {{'o', 0, 0, 0, 0, 0, 0, 40},
                             {217, 0, 0, 0, 0, 0, 0, 50},
                             {'c', 0, 0, 0, 0, 0, 0, 60}};
    // The answer is the length of the string, not the number of candidates: three candidates give
    // four codes, as 217 adds both O and 0 between o and c.
    EXPECT_EQ(GlyphAltsFromCandidates(g, page->alt_pool, &next, two, 3, kCodeSeeAlternates), 4);
    EXPECT_EQ(GlyphCode(g), kCodeSeeAlternates);
    EXPECT_EQ(AltString(page, g), "oO0c");
    // The first code of the string is the one that counts; a glyph without a string answers
    // reject.
    EXPECT_EQ(GlyphAltCode(page->alt_pool, g), 'o');
    GlyphRecord* none = pb.Solid(w, 10, 0, 4, 4);
    EXPECT_EQ(GlyphAltCode(page->alt_pool, none), kCodeReject);
}

TEST_F(RecordsTest, InsertUnlinkReplaceKeepTheWordSound) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* a = pb.Solid(w, 0, 0, 6, 10, 'r');
    GlyphRecord* b = pb.Solid(w, 10, 0, 6, 10, 'x');
    ASSERT_EQ(GlyphInsertAfter(page, w, a, 'n'), 1);
    GlyphRecord* copy = a->next;
    // Pointer equality shows that the image is shared and not copied.
    EXPECT_EQ(copy->bitmap, a->bitmap);
    EXPECT_EQ(copy->code, 'n');
    EXPECT_NE(a->flags & kGlyphContinues, 0);
    EXPECT_EQ(copy->flags & kGlyphContinues, 0);
    EXPECT_EQ(b->prev, copy);
    ExpectPageSound(page);
    // The chain goes from r, n, x back to r, x, and the successor of the removed glyph is
    // returned.
    EXPECT_EQ(GlyphUnlink(w, copy), b);
    EXPECT_EQ(w->glyph_count, 2);
    ExpectPageSound(page);
    // Replace 'x' by a run of two new records.
    GlyphRecord run[2] = {};
    uint8_t codes[] = {'y', 'z', 0};
    GlyphRecord* last = GlyphChainFromCodes(run, b, codes);
    // The answer is the last record written, so two codes before the zero end at run[1].
    ASSERT_EQ(last, &run[1]);
    WordGlyphRunReplace(w, b, b, &run[0], &run[1]);
    // Two glyphs, less the one replaced, plus the two of the run: 2 - 1 + 2 = 3.
    EXPECT_EQ(w->glyph_count, 3);
    EXPECT_EQ(a->next, &run[0]);
    ExpectPageSound(page);
    // Relinking a alone drops the run's local records from the word but leaves the count at 3;
    // only the bounds update counts the chain again and gives 1.
    GlyphRunRelink(w, nullptr, nullptr, a, a);
    WordBoundsUpdate(w);
    EXPECT_EQ(w->glyph_count, 1);
    WordRecord empty{};
    WordBoundsUpdate(&empty);
    EXPECT_EQ(empty.rect.left, 32767);
    EXPECT_EQ(empty.rect.right, 0);
}

TEST_F(RecordsTest, MergesCombineBitmapsWithinTheirLimits) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 200}), {0, 0, 500, 200}, 30, 20));
    // This glyph covers columns 3..4 and rows 2..4, and the next one column 12 and rows 0..3, so
    // the union is 3..13 by 0..5, with both byte columns in use.
    GlyphRecord* a = pb.Glyph(w, 3, 2, {"##", "#.", "##"});
    pb.Glyph(w, 12, 0, {"#", "#", "#", "#"});
    GlyphRecord* m = GlyphPairMerge(page, a);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rect.left, 3);
    EXPECT_EQ(m->rect.top, 0);
    EXPECT_EQ(m->rect.right, 13);
    EXPECT_EQ(m->rect.bottom, 5);
    EXPECT_EQ(m->bytes_per_row, 2);
    EXPECT_EQ(m->score, 96);
    // Row 2 holds a's top row (columns 3, 4) and b (column 12).
    EXPECT_EQ(m->bitmap[2 * 2], 0x18);
    EXPECT_EQ(m->bitmap[2 * 2 + 1], 0x08);
    // Row 0 lies above a, so only b shows there: column 12 is bit 4 of the second byte, 0x80 >> 4
    // = 0x08.
    EXPECT_EQ(m->bitmap[0], 0x00);
    EXPECT_EQ(m->bitmap[1], 0x08);
    struct Case {
        int right, rows;
        bool made;
    };
    // Both sides of each limit. A right edge of 168 needs (167 >> 3) + 1 = 21 bytes and passes,
    // while 169 needs 22. A union of 159 rows passes and one of 160 does not.
    for (Case c : {Case{168, 10, true}, Case{169, 10, false}, Case{20, 159, true},
                   Case{20, 160, false}}) {
        SCOPED_TRACE(c.right * 1000 + c.rows);
        WordRecord* v = pb.Word(page->first_block->first_line);
        GlyphRecord* x = pb.Solid(v, 0, 0, 4, 4);
        // The second square sits in the far corner, so that the union reaches exactly to right and
        // rows.
        GlyphRecord* y = pb.Solid(v, c.right - 4, c.rows - 4, 4, 4);
        EXPECT_EQ(GlyphsMerge(page, x, y) != nullptr, c.made);
    }
}

// A copy of part of g: a reject of its own rows, every pixel as g has it.
void ExpectRejectCopyOf(const GlyphRecord* copy, const GlyphRecord* g) {
    // Reads by page position and not by bitmap index, because the copy and its source may start at
    // different bytes and rows.
    auto pixel = [](const GlyphRecord* r, int x, int y) {
        int col = x - (r->rect.left & ~7);
        return (r->bitmap[(y - r->rect.top) * r->bytes_per_row + col / 8] &
                (0x80 >> (col % 8))) != 0;
    };
    EXPECT_EQ(copy->bytes_per_row, BytesPerRowOf(copy->rect.left, copy->rect.right));
    EXPECT_EQ(GlyphCode(copy), kCodeReject);
    EXPECT_EQ(copy->score, 255);
    for (int y = copy->rect.top; y < copy->rect.bottom; ++y) {
        for (int x = copy->rect.left; x < copy->rect.right; ++x) {
            EXPECT_EQ(pixel(copy, x, y), pixel(g, x, y)) << x << "," << y;
        }
    }
}

TEST_F(RecordsTest, AGlyphsColumnsAreCopiedWithTheirRowsTrimmedToTheInk) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    // Left is 13, not a multiple of 8, so the copies begin in the middle of a byte and often at
    // another byte than the source.
    GlyphRecord* g = pb.Glyph(w, 13, 4,
                              {"#.........##", "#.........##", "#..#......##", "#..#........"});
    const int left = g->rect.left;
    const int top = g->rect.top;
    struct Case {
        int from, to;
        bool made;
        int top, bottom;  // rows of the copy, from the glyph's top
    };
    // Columns 2..8 hold ink only at column 3, in rows 2 and 3, hence rows 2..4. A range up to 20
    // is clipped to the glyph's 12 columns, and columns 4..8 are white, so no copy is made.
    for (Case c : {Case{2, 9, true, 2, 4}, Case{0, 12, true, 0, 4}, Case{9, 20, true, 0, 3},
                   Case{4, 9, false, 0, 0}}) {
        SCOPED_TRACE(c.from);
        GlyphRecord* copy = GlyphColumnsCopy(page, g, left + c.from, left + c.to);
        ASSERT_EQ(copy != nullptr, c.made);
        if (copy == nullptr) {
            continue;
        }
        EXPECT_EQ(copy->rect.left, left + c.from);
        // The right edge follows the clipped range and not the ink, since only rows are trimmed.
        EXPECT_EQ(copy->rect.right, std::min(left + c.to, static_cast<int>(g->rect.right)));
        EXPECT_EQ(copy->rect.top, top + c.top);
        EXPECT_EQ(copy->rect.bottom, top + c.bottom);
        ExpectRejectCopyOf(copy, g);
    }
}

TEST_F(RecordsTest, AGlyphsRowsAreCopiedWithTheirColumnsTrimmedToTheInk) {
    PageBuilder pb;
    REPage* page = pb.page();
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* g = pb.Glyph(w, 13, 4,
                              {"##..........", "............", "....######..", "...#......#."});
    const int left = g->rect.left;
    const int top = g->rect.top;
    struct Case {
        int from, to;
        bool made;
        int left, right, top, bottom;  // of the copy, from the glyph's left and top
    };
    // Rows 1..3 start with a white row, which is trimmed away; row 3 alone sets both sides, 3 and
    // 11. An end of 9 is clipped to the 4 rows. No copy comes from the white row 1, nor from a
    // range that starts below the glyph.
    for (Case c : {Case{0, 1, true, 0, 2, 0, 1}, Case{1, 4, true, 3, 11, 2, 4},
                   Case{0, 9, true, 0, 11, 0, 4}, Case{1, 2, false, 0, 0, 0, 0},
                   Case{5, 9, false, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.from * 10 + c.to);
        GlyphRecord* copy = GlyphRowsCopy(page, g, c.from, c.to);
        ASSERT_EQ(copy != nullptr, c.made);
        if (copy == nullptr) {
            continue;
        }
        EXPECT_EQ(copy->rect.left, left + c.left);
        EXPECT_EQ(copy->rect.right, left + c.right);
        EXPECT_EQ(copy->rect.top, top + c.top);
        EXPECT_EQ(copy->rect.bottom, top + c.bottom);
        ExpectRejectCopyOf(copy, g);
    }
}

TEST_F(RecordsTest, LineSizesAndBlocks) {
    // The located block and line are read from the recognizer context at the end, so a context has
    // to exist.
    ASSERT_NE(Open(Contents(2)), nullptr);
    PageBuilder pb;
    REPage* page = pb.page();
    REBlock* b1 = pb.Block({0, 0, 1000, 100});
    RELine* l1 = pb.Line(b1, {0, 0, 1000, 50}, 0, 0);
    WordRecord* w = pb.Word(l1);
    for (int i = 0; i < 5; ++i) {
        pb.Solid(w, 20 * i, 0, 8, 20, 'a', 10);
    }
    LineSizesEstimate(l1);
    EXPECT_EQ(l1->high_size, 20);
    EXPECT_EQ(l1->low_size, 13);
    pb.Line(b1, {0, 50, 1000, 100}, 30, 20);
    REBlock* b2 = pb.Block({0, 200, 1000, 300});
    RELine* l3 = pb.Line(b2, {0, 200, 1000, 250}, 30, 20);
    WordRecord* small = pb.Word(l3);
    small->rect = {10, 210, 50, 240};
    // The two words straddle the limit for the flag: after the split, size 14 loses it and size 15
    // keeps it.
    small->flags = kWordSmallSize;
    small->size = 14;
    WordRecord* big = pb.Word(l3);
    big->flags = kWordSmallSize;
    big->size = 15;
    pb.Line(b2, {0, 250, 1000, 300}, 30, 20);
    pb.Block({0, 400, 1000, 500});  // a block whose lines are gone
    pb.Line(pb.Block({0, 600, 1000, 700}), {0, 600, 1000, 650}, 30, 20);
    ExpectPageSound(page);

    BlocksJoin(page);
    EXPECT_EQ(page->block_count, 1);
    // Two lines, two lines, none and one make five lines in the joined block.
    EXPECT_EQ(page->first_block->line_count, 5);
    EXPECT_EQ(page->first_block->next, nullptr);
    BlocksSplitBack(page);
    ExpectPageSound(page);
    // The block without lines comes back as well, so there are four again.
    EXPECT_EQ(page->block_count, 4);
    EXPECT_EQ(b1->line_count, 2);
    EXPECT_EQ(b2->line_count, 2);
    EXPECT_EQ(small->flags & kWordSmallSize, 0);
    EXPECT_EQ(big->flags & kWordSmallSize, kWordSmallSize);
    // A page that was never joined: only the flags change.
    small->flags = kWordSmallSize;
    BlocksSplitBack(page);
    EXPECT_EQ(small->flags, 0);
    ExpectPageSound(page);

    WordBlockLineLocate(page, small);
    EXPECT_EQ(RecognizerContextGet()->cur_block, b2);
    EXPECT_EQ(RecognizerContextGet()->cur_line, l3);
}

TEST_F(RecordsTest, NoiseWordsAreDroppedWithoutDividingByNothing) {
    PageBuilder pb;
    RELine* line = pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20);
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> glyphs;  // code, score
        uint16_t limit;
        bool emptied;
    };
    // The limit decides first: three periods are dropped at 5 but kept at 3. Two of the cases have
    // the same codes, 127, period and a, and differ only in their scores, 20 and 20 against 120
    // and 100, so there the scores settle the outcome.
    const Case cases[] = {
        {"limit 2 never", {{'.', 90}, {'.', 90}, {'.', 90}}, 2, false},
        {"three periods, limit 5", {{'.', 90}, {'.', 90}, {'.', 90}}, 5, true},
        {"within its size", {{'.', 90}, {'.', 90}, {'.', 90}}, 3, false},
        {"rejects only", {{127, 255}, {127, 255}, {127, 255}}, 5, true},
        {"half bad, good scores", {{127, 255}, {'.', 20}, {'a', 20}}, 5, false},
        {"more than half bad, poor mean", {{127, 255}, {'.', 120}, {'a', 100}}, 5, true},
        {"letters", {{'a', 100}, {'b', 100}, {'c', 100}}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = pb.Word(line);
        int x = 0;
        for (auto [code, score] : c.glyphs) {
            pb.Solid(w, x, 0, 4, 10, code, score);
            x += 10;
        }
        WordNoiseDrop(w, c.limit);
        // An emptied word must lose both its count and its chain; the word itself stays on the
        // line.
        EXPECT_EQ(w->glyph_count == 0, c.emptied);
        EXPECT_EQ(w->first_glyph == nullptr, c.emptied);
    }
}

TEST_F(RecordsTest, SmallServices) {
    uint8_t codes[4] = {'a', 127, 'b', 127};
    uint8_t counts[4] = {2, 0, 1, 0};
    // A known code has its count raised, and a new one takes the first entry that holds 127. The
    // third call sees only two entries, both in use by then, so d is dropped and codes[3] stays
    // 127.
    CodeTally(codes, counts, 'b', 4);
    CodeTally(codes, counts, 'c', 4);
    CodeTally(codes, counts, 'd', 2);
    EXPECT_EQ(counts[2], 2);
    EXPECT_EQ(codes[1], 'c');
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(codes[3], 127);
    EXPECT_EQ(MemoryAvailableCheck(3), 1);
    MemCeilingSet(MemHeldBytes() + 40000);
    EXPECT_EQ(MemoryAvailableCheck(3), 0);
    // Put back before the page is built, so that it is not made under the lowered ceiling.
    MemCeilingSet(kMemDefaultCeiling);

    PageBuilder pb;
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* g = pb.Solid(w, 0, 0, 16, 10);  // 160 ink, 2 bytes: d = 20 - 4 - 10
    // 160 * 32 / 6 is 853, which does not fit in a byte; the cast keeps 853 - 768 = 85.
    EXPECT_EQ(GlyphInkDensity(g), static_cast<uint8_t>(160 * 32 / 6));
    GlyphRecord* thin = pb.Solid(w, 20, 0, 4, 1);
    EXPECT_EQ(GlyphInkDensity(thin), 0);

    GlyphRecord* alts = pb.Solid(w, 40, 0, 4, 4, kCodeSeeAlternates);
    uint16_t next = kAltPoolFirst;
    ClassCandidate list[2] = {{'o', 0, 0, 0, 0, 0, 0, 4}, {'0', 0, 0, 0, 0, 0, 0, 5}};
    GlyphAltsFromCandidates(alts, pb.page()->alt_pool, &next, list, 2, kCodeSeeAlternates);
    uint8_t buffer[kWordAltCodesMax];
    // One code each for the first two glyphs, then the marker with its two alternates, then the
    // closing zero: six bytes.
    ASSERT_EQ(WordAltCodesWrite(pb.page()->alt_pool, w, buffer), 6);
    EXPECT_EQ(buffer[2], kCodeSeeAlternates);
    EXPECT_EQ(buffer[3], 'o');
    EXPECT_EQ(buffer[4], '0');
    EXPECT_EQ(buffer[5], 0);

    ClassCandidate c[2] = {{'a', 0, 0, 0, 0, 100, 50, 10}, {'o', 0, 0, 0, 0, 100, 50, 10}};
    uint8_t features[84] = {};
    features[81] = 120;
    features[82] = 255;
    uint8_t width = 0;
    EXPECT_EQ(CandidateSizeRatios(c, 0, features, 20, 10, &width, 30), 120);
    // The division truncates at each step: 10 * 96 / 30 = 32, 32 * 20 / 50 = 12, times 10 makes
    // 120, which still fits in a byte.
    EXPECT_EQ(width, (10 * 96 / 30) * 20 / 50 * 10);
    EXPECT_EQ(CandidateSizeRatios(c, 1, features, 20, 10, &width, 30), 0);  // 'o' is not group A
    // A line size of 0 must not be divided by; the height ratio is still answered and only the
    // width becomes 0.
    EXPECT_EQ(CandidateSizeRatios(c, 0, features, 20, 10, &width, 0), 120);
    EXPECT_EQ(width, 0);  // no line size: no width ratio
}

TEST_F(RecordsTest, EmptyWordsAndDoubtfulLineSizes) {
    PageBuilder pb;
    RELine* line = pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20);
    WordRecord* a = pb.Word(line);
    pb.Solid(a, 0, 0, 10, 30, 'H', 10);
    EXPECT_FALSE(LineSizeDoubtful(line));  // one word of one glyph no taller than 32
    // One row over the 32 allowed for a lone glyph turns the answer round.
    a->first_glyph->rect.bottom = 33;
    EXPECT_TRUE(LineSizeDoubtful(line));
    WordRecord* empty = pb.Word(line);
    // The empty word carries the mark, and dropping the word must hand it on to the next one, c,
    // or it would be lost.
    empty->flags = kWordAfterDropped;
    WordRecord* c = pb.Word(line);
    pb.Solid(c, 40, 0, 10, 20, 'x', 10);
    EXPECT_FALSE(LineSizeDoubtful(line));  // more than one word
    LineEmptyWordsDrop(line);
    EXPECT_EQ(line->word_count, 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->flags & kWordAfterDropped, kWordAfterDropped);
    // Equal sizes make the line doubtful even with two words on it.
    line->low_size = line->high_size;
    EXPECT_TRUE(LineSizeDoubtful(line));
    ExpectPageSound(pb.page());
}

TEST_F(RecordsTest, AlternatesSetAndFirstReplaced) {
    ASSERT_NE(Open(Contents(1)), nullptr);
    // GlyphAltsSet is given no cursor, so the one in the context has to stand at the start of the
    // pool.
    RecognizerContextGet()->alt_pool_next = kAltPoolFirst;
    PageBuilder pb;
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 500, 100}), {0, 0, 500, 100}, 30, 20));
    GlyphRecord* g = pb.Solid(w, 0, 0, 4, 4, 'c', 40);
    GlyphAltsSet(pb.page(), g, 'e');
    EXPECT_EQ(GlyphCode(g), kCodeSeeAlternates);
    EXPECT_EQ(AltString(pb.page(), g), "ce");
    GlyphAltsFirstReplace(pb.page(), g, 'o');
    // The new code goes in front and the old first code is kept behind it.
    EXPECT_EQ(AltString(pb.page(), g), "oce");
    GlyphRecord* r = pb.Solid(w, 10, 0, 4, 4, kCodeReject, 255);
    // Reject does not count as a reading, so x would stand alone and the glyph stays a reject.
    GlyphAltsSet(pb.page(), r, 'x');  // one code only: the string is given back
    EXPECT_EQ(GlyphCode(r), kCodeReject);
    EXPECT_EQ(r->alt_offset, 0);
}

}  // namespace
}  // namespace qel::testing
