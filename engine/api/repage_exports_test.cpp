// The recognition-page exports: the text dump of a hand-made page, blocks
// inserted as deep copies (with bad counts, bitmaps and alternates), and a
// page's recognition page replaced or kept.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "api/engine_state.h"
#include "api/repage_dump.h"
#include "api/result_test_support.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using testing::REPageBuilder;
using testing::WordOptions;

// Read in binary, so that the CR LF line ends are compared as they were written.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The memory reserve is taken out, so that its being held or not does not shift a comparison
// between two moments.
uint64_t HeldBytes() {
    return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
}

// Follows the links and ignores block_count, so that tests can hold one against the other.
std::vector<const REBlock*> Blocks(const REPage* page) {
    std::vector<const REBlock*> out;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        out.push_back(b);
    }
    return out;
}

class REPageExportsTest : public testing::ResultTest {};

// Checks the text itself first, then the same text through the export, whose side effects (old
// file replaced, recognition page freed) are tested after it.
TEST_F(REPageExportsTest, DumpOfAHandMadePage) {
    REPageBuilder b;
    RELine* line = b.AddLine(b.AddBlock());
    WordOptions first;
    // The two ends of the confidence scale: score 0 is dumped as 100 and score 255 as 00.
    first.scores = {0, 255};
    b.AddWord(line, {100, 200, 140, 230}, "ab", first);
    WordOptions second;
    // The suspect bit makes the word's record end in 0 instead of 1.
    second.flags = 0x0080;
    second.size = 12;
    second.font = 7;
    // These come out as 204 * 100 / 255 = 80 and 153 * 100 / 255 = 60.
    second.scores = {51, 102};
    WordRecord* w = b.AddWord(line, {150, 200, 190, 230}, "fi", second);
    GlyphRecord* f = REPageBuilder::GlyphAt(w, 0);
    GlyphRecord* i = REPageBuilder::GlyphAt(w, 1);
    i->bitmap = f->bitmap;  // one image cut into two characters
    // Both low bits are set, which gives the two separate columns "1 1" after the font.
    i->flags = 0x03;
    // The first candidate of both glyphs is code 201, the ligature "fi"; the second differs
    // between them, and the dump takes it from the first glyph.
    b.AlternatesSet(f, "\xC9l");
    b.AlternatesSet(i, "\xC9i");
    RELine* next = b.AddLine(b.AddBlock());
    WordRecord* lig = b.AddWord(next, {100, 300, 160, 330}, "ffi");
    // All three glyphs now share one bitmap and form one group, which the two letters of code 201
    // cannot cover.
    lig->first_glyph->next->bitmap = lig->first_glyph->bitmap;
    lig->first_glyph->next->next->bitmap = lig->first_glyph->bitmap;
    b.AlternatesSet(lig->first_glyph, "\xC9x");
    const std::string want =
        "\r\n"
        "L 0100 0200 0190 0230\r\n"
        "W 0100 0200 0140 0230 1 \r\n"
        "C 0100 0200 0120 0230 1 a 100 001 0 0 10\r\n"
        "C 0120 0200 0140 0230 1 b 00 001 0 0 10\r\n"
        "W 0150 0200 0190 0230 0 \r\n"
        // The ligature candidate reads as the group's own letters: skipped;
        // the second candidate is shown for both glyphs.
        "C 0150 0200 0170 0230 2 f 80 007 0 0 12 i 60 007 1 1 12\r\n"
        "C 0150 0200 0170 0230 2 l 80 007 0 0 12 l 60 007 1 1 12\r\n"
        "\r\n"
        "L 0100 0300 0160 0330\r\n"
        "W 0100 0300 0160 0330 1 \r\n"
        // "fi" does not cover three glyphs: no candidate lines.
        "C 0100 0300 0120 0330 3 f 100 001 0 0 10 f 100 001 0 0 10 i 100 001 0 0 10\r\n";
    EXPECT_EQ(PageInfoText(b.Page()), want);
    // The handle's page takes over the same records, so the export has to give the text just
    // compared.
    ASSERT_EQ(QelPageREPageReset(Handle(), b.Release()), 0);
    std::string path = folders_.temp.file("dump.txt");
    ASSERT_TRUE(qel_test::WriteBytes(
        path, {'o', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!',
               '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!', '!'}));
    ASSERT_EQ(QelPageInfoExport(Handle(), path.c_str()), 0);
    EXPECT_EQ(FileText(path), want) << "the old file is replaced";
    EXPECT_EQ(UIPageREPageGet(Handle()), nullptr) << "the dump frees the recognition page";
    // The recognition page went with the first export; a null page dumps as empty text, yet the
    // file is still created anew.
    ASSERT_EQ(QelPageInfoExport(Handle(), path.c_str()), 0);
    EXPECT_EQ(FileText(path), "") << "without a recognition page the file is empty";
    EXPECT_EQ(QelPageInfoExport(nullptr, path.c_str()), QelErrBadPage);
    EXPECT_EQ(QelPageInfoExport(Handle(), nullptr), QelErrBadArgument);
    // The folders do not exist, so the creation fails; the test asks just for some error code, not
    // a particular one.
    std::string folder = folders_.temp.file("no/such/folder/dump.txt");
    EXPECT_NE(QelPageInfoExport(Handle(), folder.c_str()), 0);
}

// The position is checked for the front, the middle, the end and a number far past the end.
TEST_F(REPageExportsTest, InsertedBlockGoesToItsPlace) {
    REPageBuilder page;
    page.AddTextLine(page.AddBlock(), 10, 10, "one");
    page.AddTextLine(page.AddBlock(), 10, 100, "two");
    REPageBuilder source;
    REBlock* block = source.AddBlock(0x0010);
    source.AddTextLine(block, 10, 500, "new");
    REPage* p = page.Page();
    // The cases build on each other: the page starts with two blocks and grows by one each time,
    // so the last case finds five and its copy lands at index 5.
    struct Case {
        uint16_t n;
        size_t at;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {99, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        uint16_t count = p->block_count;
        ASSERT_EQ(QelPageREPageRgnInsert(p, c.n, block), 0);
        EXPECT_EQ(p->block_count, count + 1);
        std::vector<const REBlock*> blocks = Blocks(p);
        ASSERT_EQ(blocks.size(), p->block_count);
        const REBlock* copy = blocks[c.at];
        EXPECT_NE(copy, block);
        EXPECT_EQ(copy->flags, 0x0010);
        // Row 500 occurs in the source block alone, so it tells the copy from the page's own
        // blocks at rows 10 and 100.
        EXPECT_EQ(copy->first_line->first_word->rect.top, 500);
    }
    EXPECT_EQ(QelPageREPageRgnInsert(nullptr, 0, block), QelErrBadArgument);
    EXPECT_EQ(QelPageREPageRgnInsert(p, 0, nullptr), QelErrBadArgument);
}

// The source is destroyed before the copy is read, so the bitmap bytes compared at the end must
// lie in the page's own heap.
TEST_F(REPageExportsTest, InsertFollowsListsAndCopiesBitmapsIntoThePage) {
    REPageBuilder page;
    page.AddTextLine(page.AddBlock(), 10, 10, "one");
    std::vector<uint8_t> bits;
    {
        REPageBuilder source;
        REBlock* block = source.AddBlock();
        RELine* line = source.AddLine(block);
        WordRecord* w = source.AddWord(line, {100, 100, 150, 140}, "ab");
        source.AddWord(source.AddLine(block), {100, 200, 150, 240}, "cd");
        GlyphRecord* a = w->first_glyph;
        // One bitmap for two glyphs needs the same rectangle and bytes per row in both, or the
        // second glyph would not match its image.
        a->next->bitmap = a->bitmap;  // shared
        a->next->bytes_per_row = a->bytes_per_row;
        a->next->rect = a->rect;
        // The rectangle runs from 100 to 140, hence 40 rows of bytes_per_row bytes.
        bits.assign(a->bitmap, a->bitmap + a->bytes_per_row * 40);
        // Counts that do not match the lists.
        block->line_count = 7;
        line->word_count = 0;
        w->glyph_count = 9;
        ASSERT_EQ(QelPageREPageRgnInsert(page.Page(), 1, block), 0);
    }  // the source heaps are gone
    // The copy went in as block 1, behind the page's one block.
    const REBlock* copy = Blocks(page.Page())[1];
    // The lists hold 2 lines, 1 word and 2 glyphs; the source's false counts of 7, 0 and 9 must
    // not come through.
    EXPECT_EQ(copy->line_count, 2);
    EXPECT_EQ(copy->first_line->word_count, 1);
    const WordRecord* w = copy->first_line->first_word;
    EXPECT_EQ(w->glyph_count, 2);
    const GlyphRecord* a = w->first_glyph;
    EXPECT_EQ(a->prev, nullptr);
    // The back links must point into the copy, not to the source's glyphs.
    EXPECT_EQ(a->next->prev, a);
    EXPECT_EQ(a->next->bitmap, a->bitmap) << "glyphs of one image still share it";
    EXPECT_EQ(std::vector<uint8_t>(a->bitmap, a->bitmap + bits.size()), bits);
}

// Every refusal must leave the page with its one block, so the same page serves all cases.
TEST_F(REPageExportsTest, InsertRefusesBitmapsThatDoNotFitTheirGlyphs) {
    REPageBuilder page;
    page.AddTextLine(page.AddBlock(), 10, 10, "one");
    REPage* p = page.Page();
    // Each case spoils one property of a glyph that is otherwise good, so that the refusal can be
    // laid to that property.
    struct Case {
        const char* name;
        void (*spoil)(GlyphRecord*);
    } cases[] = {
        {"bytes per row too small", [](GlyphRecord* g) { g->bytes_per_row = 1; }},
        {"bytes per row too large", [](GlyphRecord* g) { g->bytes_per_row = 200; }},
        {"empty rectangle", [](GlyphRecord* g) { g->rect.bottom = g->rect.top; }},
        {"negative left", [](GlyphRecord* g) { g->rect.left = -8; }},
        {"taller than any glyph bitmap", [](GlyphRecord* g) { g->rect.bottom = 30000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder source;
        REBlock* block = source.AddBlock();
        WordRecord* w = source.AddWord(source.AddLine(block), {100, 100, 150, 140}, "ab");
        // The second glyph is spoilt and the first stays good, so the fault is not at the very
        // start of the word.
        c.spoil(w->first_glyph->next);
        ASSERT_EQ(QelPageREPageRgnInsert(p, 0, block), QelErrBadRect);
        EXPECT_EQ(p->block_count, 1);
        EXPECT_EQ(Blocks(p).size(), 1u) << "the page is unchanged";
    }
    REPageBuilder source;
    REBlock* block = source.AddBlock();
    WordRecord* w = source.AddWord(source.AddLine(block), {100, 100, 150, 140}, "ab");
    w->first_glyph->next->bitmap = nullptr;
    // Without a bitmap, bytes_per_row describes nothing and must not be checked; 77 would not fit
    // the glyph.
    w->first_glyph->next->bytes_per_row = 77;
    EXPECT_EQ(QelPageREPageRgnInsert(p, 0, block), 0) << "a glyph without bitmap";
}

// Alternates offsets index the pool of one page: the copy of the page's own block may keep them, a
// block from elsewhere must lose them.
TEST_F(REPageExportsTest, InsertKeepsAlternatesOnlyOfThePagesOwnBlocks) {
    REPageBuilder page;
    REBlock* own = page.AddBlock();
    // This code is read through the glyph's alternates: with them the glyph reads as 'x', without
    // them as a reject. The reading therefore shows whether the offset survived.
    WordRecord* mine = page.AddWord(page.AddLine(own), {10, 10, 30, 40}, "\xCF");
    page.AlternatesSet(mine->first_glyph, "x");
    REPageBuilder other;
    REBlock* foreign = other.AddBlock();
    WordRecord* theirs = other.AddWord(other.AddLine(foreign), {10, 10, 30, 40}, "\xCF");
    other.AlternatesSet(theirs->first_glyph, "y");
    REPage* p = page.Page();
    // Position 5 is past the end both times, so the copies are appended as blocks 1 and 2 in this
    // order.
    ASSERT_EQ(QelPageREPageRgnInsert(p, 5, own), 0);
    ASSERT_EQ(QelPageREPageRgnInsert(p, 5, foreign), 0);
    std::vector<const REBlock*> blocks = Blocks(p);
    ASSERT_EQ(blocks.size(), 3u);
    const GlyphRecord* own_copy = blocks[1]->first_line->first_word->first_glyph;
    const GlyphRecord* foreign_copy = blocks[2]->first_line->first_word->first_glyph;
    EXPECT_EQ(own_copy->alt_offset, mine->first_glyph->alt_offset);
    EXPECT_EQ(GlyphReadingCode(p, own_copy), 'x');
    EXPECT_EQ(foreign_copy->alt_offset, 0) << "an offset into another page's pool";
    EXPECT_EQ(GlyphReadingCode(p, foreign_copy), kCodeReject);
    // An offset past the pool is no slot at all.
    mine->first_glyph->alt_offset = 20475;
    // Inserted at 0, this copy becomes the page's first block, where the next check finds it.
    ASSERT_EQ(QelPageREPageRgnInsert(p, 0, own), 0);
    EXPECT_EQ(p->first_block->first_line->first_word->first_glyph->alt_offset, 0);
}

// Moves the point of failure on by one each round until the insertion gets through, and checks
// after each failure that the page still has its one block.
TEST_F(REPageExportsTest, InsertUnderAllocationFailuresLeavesThePageUnchanged) {
    REPageBuilder page;
    page.AddTextLine(page.AddBlock(), 10, 10, "one");
    REPageBuilder source;
    REBlock* block = source.AddBlock();
    // Forty lines of several words give the copy many records and bitmaps, and so many places at
    // which it can fail.
    for (int i = 0; i < 40; ++i) {
        source.AddTextLine(block, 10, static_cast<int16_t>(100 + 40 * i),
                           "a line of several words to copy");
    }
    REPage* p = page.Page();
    bool done = false;
    for (uint32_t n = 1; n < 2000 && !done; ++n) {
        MemFailAfterSet(n);
        Status st = QelPageREPageRgnInsert(p, 1, block);
        // Switched off again at once, so that the checks below do not run into the failure
        // themselves.
        MemFailAfterSet(0);
        if (st == 0) {
            done = true;
            break;
        }
        // Running out of memory or of heap descriptors are the two failures accepted; any other
        // code would mean a wrong path was taken.
        ASSERT_TRUE(st == kMemOutOfMemory || st == kHeapNoDescriptor) << std::hex << st;
        ASSERT_EQ(p->block_count, 1);
        ASSERT_EQ(Blocks(p).size(), 1u);
    }
    // Without this, a loop that ran to its limit of 2,000 without one success would pass
    // unnoticed.
    EXPECT_TRUE(done);
    EXPECT_EQ(Blocks(p).size(), 2u);
}

// Passing the page's own recognition page must not free it first and then keep a dead pointer: the
// results go, the records stay usable.
TEST_F(REPageExportsTest, ResetWithThePagesOwnRecognitionPageFreesNothing) {
    REPageBuilder b;
    b.AddTextLine(b.AddBlock(), 10, 10, "kept");
    ASSERT_EQ(Build(b), 0);
    ASSERT_EQ(QelPageRgnTotalGet(Handle()), 1);
    REPage* own = UIPageREPageGet(Handle());
    ASSERT_EQ(QelPageREPageReset(Handle(), own), 0);
    EXPECT_EQ(UIPageREPageGet(Handle()), own);
    EXPECT_EQ(QelPageRgnTotalGet(Handle()), 0) << "the results are emptied";
    ASSERT_NE(own->first_block, nullptr) << "the records are still there";
    EXPECT_EQ(own->first_block->first_line->first_word->glyph_count, 4);
    // Generating again proves that the kept records are whole, since the text is made from them
    // alone.
    ASSERT_EQ(QelPageREGenerate(Handle()), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"kept"});
}

// Measures held memory to show that the old recognition page was really given back and not just
// replaced.
TEST_F(REPageExportsTest, ResetWithAnotherRecognitionPageFreesTheOldOne) {
    uint64_t before = HeldBytes();
    {
        REPageBuilder b;
        // Fifty blocks make the first page far larger than the one-letter page after it, so the
        // total can fall below with_first only if the first one is freed.
        for (int i = 0; i < 50; ++i) {
            b.AddTextLine(b.AddBlock(), 10, static_cast<int16_t>(10 + 40 * i), "some text");
        }
        ASSERT_EQ(QelPageREPageReset(Handle(), b.Release()), 0);
    }
    uint64_t with_first = HeldBytes();
    ASSERT_GT(with_first, before);
    REPageBuilder small;
    small.AddTextLine(small.AddBlock(), 10, 10, "x");
    REPage* second = small.Release();
    ASSERT_EQ(QelPageREPageReset(Handle(), second), 0);
    EXPECT_EQ(UIPageREPageGet(Handle()), second);
    EXPECT_LT(HeldBytes(), with_first) << "both heaps of the first page went";
    ASSERT_EQ(QelPageREPageReset(Handle(), nullptr), 0);
    EXPECT_EQ(UIPageREPageGet(Handle()), second) << "null keeps the page's own";
    EXPECT_EQ(QelPageREPageReset(nullptr, nullptr), QelErrBadPage);
}

}  // namespace
}  // namespace qel
