// Test helpers of post-processing: the memory manager, file layer and small
// dictionaries of the dictionary tests, hand-made recognition pages (glyph
// bitmaps drawn as text, '#' for ink, or set in a plain synthetic font), the
// post-processing context, and the page invariants every test checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "postproc/dict_test_env.h"
#include "postproc/postproc_arena.h"
#include "postproc/postproc_context.h"
#include "postproc/postproc_state.h"

namespace qel::testing {

// The synthetic font: a word's baseline, cap height and x-height.
struct SynthFont {
    // Heights are measured upwards from the baseline while y grows downwards: with these defaults
    // a capital spans y 70 to 100, a plain small letter 80 to 100, and a descender reaches 108.
    int baseline = 100;
    int cap = 30;
    int x = 20;
    int descent = 8;
    int width = 14;  // of an ordinary letter
    int gap = 3;     // between letters
};

// A recognition page built by hand in the page's own two heaps.
class TestPage {
  public:
    TestPage() {
        // Records and bitmaps get separate heaps, and the alternates pool comes out of the record
        // heap. Nothing on the page is freed one by one.
        EXPECT_EQ(MemHeapCreate(kHeapZeroFill, 16384, 16384, &records_), 0);
        EXPECT_EQ(MemHeapCreate(kHeapZeroFill, 16384, 16384, &bitmaps_), 0);
        void* pool = nullptr;
        EXPECT_EQ(MemHeapAlloc(records_, kAltPoolBytes, &pool), 0);
        // Alts writes just the codes it is given, so the unused slots of a glyph rely on this
        // clearing.
        std::memset(pool, 0, kAltPoolBytes);
        page.record_heap = records_;
        page.bitmap_heap = bitmaps_;
        page.alt_pool = static_cast<uint8_t*>(pool);
        page.x_dpi = 300;
        page.y_dpi = 300;
    }
    // Destroying the two heaps releases blocks, lines, words, glyphs, bitmaps and the alternates
    // pool together, so pointers into the page die here.
    ~TestPage() {
        MemHeapDestroy(records_);
        MemHeapDestroy(bitmaps_);
    }
    // A copy would hold the same heap ids and destroy them a second time.
    TestPage(const TestPage&) = delete;
    TestPage& operator=(const TestPage&) = delete;

    REBlock* Block() {
        REBlock* b = Alloc<REBlock>();
        // Walking the address of the link rather than the record lets an empty list and a tail
        // append share one path. Line and Word work the same way.
        REBlock** link = &page.first_block;
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        *link = b;
        // The count must move with the list, as ExpectPageInvariants compares the two.
        ++page.block_count;
        return b;
    }
    RELine* Line(REBlock* block) {
        RELine* l = Alloc<RELine>();
        RELine** link = &block->first_line;
        while (*link != nullptr) {
            link = &(*link)->next;
        }
        *link = l;
        ++block->line_count;
        l->cell_width = 8;
        // The threshold lies well above SynthFont's letter gap of 3. The line's high_size and
        // low_size are not set here; a test that needs them sets them on the returned line.
        l->space_threshold = 12;
        return l;
    }
    WordRecord* Word(RELine* line) {
        WordRecord* w = Alloc<WordRecord>();
        WordRecord** link = &line->first_word;
        bool first = true;
        while (*link != nullptr) {
            link = &(*link)->next;
            first = false;
        }
        *link = w;
        ++line->word_count;
        // The first word of a line has no blank before it, and each later one has a single blank.
        w->blanks_before = first ? 0 : 1;
        w->font_id = 5;
        w->size = 11;
        return w;
    }
    // A glyph drawn as text rows at (left, top); '#' is ink. The word's box,
    // count and, when base is given, its baseline offset follow.
    GlyphRecord* Glyph(WordRecord* w, uint8_t code, int left, int top,
                       const std::vector<std::string>& art, uint8_t score = 10) {
        // The longest row sets the width, and shorter rows are blank on their right. Art without
        // rows or columns gives an empty box and no bitmap.
        int width = 0;
        for (const std::string& row : art) {
            width = std::max<int>(width, static_cast<int>(row.size()));
        }
        const int height = static_cast<int>(art.size());
        GlyphRecord* g = Alloc<GlyphRecord>();
        g->rect = QelRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                          static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
        g->code = code;
        g->score = score;
        g->font_id = w->font_id;
        if (width > 0 && height > 0) {
            // Bitmap bytes are aligned to the page's x coordinates, not to the glyph's left edge.
            // With left 7 and width 4 the glyph covers columns 7 to 10, so it needs 10/8 - 7/8 + 1
            // = 2 bytes a row although four pixels would fit in one.
            g->bytes_per_row = static_cast<uint8_t>((left + width - 1) / 8 - left / 8 + 1);
            void* bits = nullptr;
            EXPECT_EQ(MemHeapAlloc(bitmaps_, g->bytes_per_row * height, &bits), 0);
            // The drawing loop only sets bits, so the blank pixels and the padding on both sides
            // come from this clearing.
            std::memset(bits, 0, g->bytes_per_row * height);
            g->bitmap = static_cast<uint8_t*>(bits);
            // The first column starts this many bits into the first byte, the highest bit being
            // leftmost. With left 10 the offset is 2, so art column 6 lands on bit 0x80 of the
            // second byte.
            const int x0 = left % 8;
            for (int r = 0; r < height; ++r) {
                for (int x = 0; x < static_cast<int>(art[r].size()); ++x) {
                    if (art[r][x] == '#') {
                        const int col = x0 + x;
                        g->bitmap[r * g->bytes_per_row + col / 8] |=
                            static_cast<uint8_t>(0x80 >> (col % 8));
                    }
                }
            }
        }
        // Linking comes last because Append reads the finished rectangle to grow the word's box.
        Append(w, g);
        return g;
    }
    // A solid box glyph.
    GlyphRecord* Box(WordRecord* w, uint8_t code, int left, int top, int width, int height,
                     uint8_t score = 10) {
        // Negative sizes are raised to 0 before the cast, since as size_t they would ask for an
        // enormous string.
        return Glyph(w, code, left, top,
                     std::vector<std::string>(static_cast<size_t>(std::max(height, 0)),
                                              std::string(static_cast<size_t>(std::max(width, 0)), '#')),
                     score);
    }
    // A word set in the synthetic font from x; its heights and baseline set.
    WordRecord* Text(RELine* line, const std::string& text, int x, const SynthFont& f = {},
                     uint8_t score = 10) {
        // Each character becomes a solid box whose place and size depend on its code alone; the
        // ifs below adjust the plain small letter set up first. With the default font, "the" at x
        // 10 gives boxes at 10 to 24, 27 to 41 and 44 to 58, the first two with top 70 and the
        // last with top 80.
        WordRecord* w = Word(line);
        for (unsigned char ch : text) {
            const auto code = static_cast<uint8_t>(ch);
            int top = f.baseline - f.x;
            int bottom = f.baseline;
            int width = f.width;
            // strchr also finds the terminating NUL, so without the zero test a code of 0 would
            // count as a tall letter. The later strchr tests guard against the same thing.
            if (std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhklt0123456789!?", code) != nullptr &&
                code != 0) {
                top = f.baseline - f.cap;
            }
            // These two stand slightly lower than a capital, at y 74, and are drawn as one solid
            // box without a separate dot.
            if (code == 'i' || code == 'j') {
                top = f.baseline - f.cap + 4;
            }
            // Only the bottom moves, so 'j' keeps the top set just above and spans 74 to 108.
            if (code != 0 && std::strchr("gjpqy", code) != nullptr) {
                bottom = f.baseline + f.descent;
            }
            if (code != 0 && std::strchr("iljI1!|", code) != nullptr) {
                width = 4;
            }
            if (code == 'm' || code == 'w' || code == 'M' || code == 'W') {
                width = f.width + 8;
            }
            // A period spans y 96 to 100, and a comma goes on to 104.
            if (code == '.' || code == ',') {
                top = f.baseline - 4;
                bottom = code == ',' ? f.baseline + 4 : f.baseline;
                width = 4;
            }
            // The hyphen sits around the middle of the x-height: top 100 - 10 - 2 = 88, bottom 91.
            if (code == '-') {
                top = f.baseline - f.x / 2 - 2;
                bottom = top + 3;
                width = 10;
            }
            if (code == '\'') {
                top = f.baseline - f.cap;
                bottom = top + 8;
                width = 3;
            }
            Box(w, code, x, top, width, bottom - top, score);
            // The step uses the width chosen for this character, so the gap between neighbours
            // stays the same for narrow and wide letters.
            x += width + f.gap;
        }
        w->high_size = static_cast<uint8_t>(f.cap);
        w->low_size = static_cast<uint8_t>(f.x);
        // This has to follow the loop, because the word's top is known only once its glyphs are
        // in. "the" has top 70 and gets offset 30, while "sea" has top 80 and gets 20.
        w->baseline_offset = static_cast<uint8_t>(f.baseline - w->rect.top);
        return w;
    }
    // Gives a glyph its alternates (at most 8 codes).
    void Alts(GlyphRecord* g, const std::vector<uint8_t>& alts) {
        // Advancing before use means the first glyph gets the second slot and offset 0 is not
        // handed out.
        next_alt_ += kAltsPerGlyph;
        // A full pool fails the test and returns from Alts at once, leaving the glyph's alt_offset
        // and the pool untouched.
        ASSERT_LE(next_alt_ + kAltsPerGlyph, kAltPoolBytes);
        g->alt_offset = static_cast<uint16_t>(next_alt_);
        // Codes beyond the slot size are dropped, so they cannot run into the next glyph's slot.
        for (size_t i = 0; i < alts.size() && i < kAltsPerGlyph; ++i) {
            page.alt_pool[next_alt_ + i] = alts[i];
        }
    }

    REPage page{};

  private:
    template <typename T>
    T* Alloc() {
        T* p = nullptr;
        // ASSERT macros need a void function, hence EXPECT. A refused request counts as a test
        // failure, so a test that arms MemFailAfterSet builds its page first.
        EXPECT_EQ(MemHeapAllocRecord(records_, &p), 0);
        return p;
    }
    static void Append(WordRecord* w, GlyphRecord* g) {
        GlyphRecord* last = w->first_glyph;
        while (last != nullptr && last->next != nullptr) {
            last = last->next;
        }
        if (last == nullptr) {
            w->first_glyph = g;
            // The first glyph's box is copied rather than merged: a union with the new word's
            // zeroed box would pull its left and top to 0.
            w->rect = g->rect;
        } else {
            last->next = g;
            // Both directions are linked, as the shape tests look back through prev as well as
            // forward through next.
            g->prev = last;
            w->rect.left = std::min(w->rect.left, g->rect.left);
            w->rect.top = std::min(w->rect.top, g->rect.top);
            w->rect.right = std::max(w->rect.right, g->rect.right);
            w->rect.bottom = std::max(w->rect.bottom, g->rect.bottom);
        }
        ++w->glyph_count;
    }

    MemHeapId records_ = 0;
    MemHeapId bitmaps_ = 0;
    uint32_t next_alt_ = 0;
};

// The text of a word's glyph codes.
inline std::string WordString(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(g->code & 0xFF);
    }
    return s;
}

// The words of a line as strings, in order.
inline std::vector<std::string> LineWords(const RELine* line) {
    std::vector<std::string> out;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        out.push_back(WordString(w));
    }
    return out;
}

// The words of a line joined by single spaces.
inline std::string LineText(const RELine* line) {
    std::string text;
    for (const std::string& w : LineWords(line)) {
        // The separator is chosen by whether text is still empty, so no space leads the line.
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

// Counts equal list lengths, glyph links run both ways, word boxes hold their
// glyphs.
inline void ExpectPageInvariants(const REPage& page) {
    // Each level is walked through its next links and the steps are compared with the stored
    // count. Words need only contain their glyphs; a box larger than the glyphs' union passes.
    int blocks = 0;
    for (const REBlock* b = page.first_block; b != nullptr; b = b->next, ++blocks) {
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                    // prev starts as null, so this also requires the first glyph to have no
                    // predecessor.
                    EXPECT_EQ(g->prev, prev) << "glyph " << glyphs << " of " << WordString(w);
                    EXPECT_LE(w->rect.left, g->rect.left) << WordString(w);
                    EXPECT_LE(w->rect.top, g->rect.top) << WordString(w);
                    EXPECT_GE(w->rect.right, g->rect.right) << WordString(w);
                    EXPECT_GE(w->rect.bottom, g->rect.bottom) << WordString(w);
                    prev = g;
                    // Stops the walk when a damaged glyph list loops back on itself. As a fatal
                    // check it leaves the whole function, and the counts are then not compared.
                    ASSERT_LT(glyphs, 1000);
                }
                EXPECT_EQ(w->glyph_count, glyphs) << WordString(w);
            }
            EXPECT_EQ(l->word_count, words);
        }
        EXPECT_EQ(b->line_count, lines);
    }
    EXPECT_EQ(page.block_count, blocks);
}

// Memory, dictionaries and a context around each test; every byte the test
// took from the memory manager must be back at the end.
class PostProcTest : public DictTest {
  public:
    void SetUp() override {
        DictTest::SetUp();
        // Taken after the base fixture is up, so memory that the base holds for itself is not
        // charged to the test.
        baseline_ = Held();
    }
    void TearDown() override {
        // Disarms a failure that a test left set, so it cannot strike during the cleanup below.
        MemFailAfterSet(0);
        page_.reset();
        if (context_ != nullptr) {
            PostProcContextDestroy(context_);
            context_ = nullptr;
        }
        PostProcStateReset();
        DictUserFree();
        DictMainFree();
        // Compared before the base fixture is torn down, matching the point in SetUp where the
        // baseline was taken. The page, context, arena and dictionaries must all be released
        // above.
        EXPECT_EQ(Held(), baseline_) << "bytes left behind by the test";
        DictTest::TearDown();
    }
    // The memory manager's reserve is left out while it is held, so losing or regaining it between
    // two readings does not look like a leak or a gain.
    static uint64_t Held() { return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0); }

    void LoadMain(const std::vector<std::string>& words) {
        std::vector<DictWriterWord> list;
        for (const std::string& w : words) {
            list.push_back({w, false});
        }
        LoadMainWords(list);
    }
    void LoadMainWords(const std::vector<DictWriterWord>& list) {
        // A fatal failure here leaves only this helper; the calling test runs on unless it checks
        // for it.
        ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(list)).c_str()), 0);
    }
    void LoadUser(const std::string& text) {
        ASSERT_EQ(DictUserSet(0, WriteText("user.dic", text).c_str()), 0);
    }
    // Created on first use and then shared by the whole test; TearDown destroys it, so callers
    // must not.
    PostProcContext* Context() {
        if (context_ == nullptr) {
            EXPECT_EQ(PostProcContextCreate(&context_), 0);
        }
        return context_;
    }
    // Returns the same page until page_ is reset, after which the next call builds an empty one.
    // The loop over failed allocations uses this to start each round afresh, and references from
    // before the reset are then dangling.
    TestPage& Page() {
        if (!page_) {
            page_ = std::make_unique<TestPage>();
        }
        return *page_;
    }

  protected:
    PostProcContext* context_ = nullptr;
    std::unique_ptr<TestPage> page_;
    uint64_t baseline_ = 0;
};

}  // namespace qel::testing
