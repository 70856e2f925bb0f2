// Garbage text removal on hand-made recognition pages: the word classes
// (flat dashes and bullets are never noise), a block of noise emptied (it
// stays in the page's chain, as the page's count says), a block whose text
// is kept, a column of
// specks cut off at the right of the text, the quality switches that leave
// the margins alone, a garbage line at the end of a long block, a block of
// many lines measured with full counts, and the records taken out given back
// to the record heap unless a glyph sample still names them.
#include "passes/garbage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classifier/glyph_samples.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_poison.h"
#include "passes/pass_steps.h"
#include "passes/word_scripts.h"

namespace qel::testing {
namespace {

constexpr uint8_t kHigh = 30;
constexpr uint8_t kLow = 20;
constexpr int kBase = 200;
constexpr uint8_t kReject = 127;
constexpr uint8_t kBulletCode = 223;
constexpr uint8_t kSquareBulletCode = 254;
constexpr uint8_t kDegreeCode = 248;

// A glyph: code, score, height, width; its bottom on the line's baseline
// unless `drop` moves it.
struct G {
    uint8_t code;
    uint8_t score = 20;
    int h = 20;
    int w = 12;
    int drop = 0;
};

bool Poisoned(const void* p) {
#if defined(QEL_MEM_POISONING)
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

// A word of letters read well.
std::vector<G> Letters(const std::string& s, uint8_t score = 20) {
    std::vector<G> out;
    for (char c : s) {
        out.push_back({static_cast<uint8_t>(c), score, c >= 'A' && c <= 'Z' ? 30 : 20});
    }
    return out;
}

class GarbageTextTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        page_ = std::make_unique<PageBuilder>();
    }
    void TearDown() override {
        if (ctx_ != nullptr) {
            ctx_->sample_groups = nullptr;
        }
        page_.reset();
        RecognizerTest::TearDown();
    }
    REBlock* Block(int top = 100) {
        block_ =
            page_->Block({100, static_cast<int16_t>(top), 3000, static_cast<int16_t>(top + 3000)});
        base_ = top + 100;
        return block_;
    }
    RELine* Line(uint8_t high = kHigh) {
        line_ = page_->Line(
            block_, {100, static_cast<int16_t>(base_ - 50), 3000, static_cast<int16_t>(base_ + 30)},
            high, kLow);
        line_->font_id = 3;
        left_ = 100;
        base_ += 60;
        return line_;
    }
    // A new page of one block whose first `text_lines` lines are text; answers
    // an empty line after them.
    RELine* NewPageLine(int text_lines = 2) {
        page_ = std::make_unique<PageBuilder>();
        Block();
        for (int i = 0; i < text_lines; ++i) {
            TextLine();
        }
        return Line();
    }
    // The line's words, each followed by `after(word)`.
    template <typename After>
    static std::string LineText(const RELine* line, After after) {
        std::string text;
        for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                text += static_cast<char>(g->code);
            }
            text += after(w);
        }
        return text;
    }
    // A word appended to the line `gap` columns after the last one.
    WordRecord* Word(const std::vector<G>& glyphs, int gap = 30, uint8_t blanks = 1) {
        left_ += gap;
        WordRecord* w = page_->Word(line_);
        const int base = base_ - 60;
        for (const G& g : glyphs) {
            const int bottom = base + g.drop;
            page_->Solid(w, left_, bottom - g.h, g.w, g.h, g.code, g.score);
            left_ += g.w + 2;
        }
        w->blanks_before = line_->first_word == w ? 0 : blanks;
        return w;
    }
    // A line of three well-read words.
    RELine* TextLine() {
        Line();
        Word(Letters("alpha"));
        Word(Letters("beta"));
        Word(Letters("gamma"));
        return line_;
    }
    void OpenRecognizer() {
        ctx_ = Open(Contents(1));
        ASSERT_NE(ctx_, nullptr);
    }
    static uint32_t Words(const REBlock* b) {
        uint32_t n = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++n;
            }
        }
        return n;
    }

    std::unique_ptr<PageBuilder> page_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int left_ = 100;
    int base_ = 200;
    RecognitionContext* ctx_ = nullptr;
};

struct ClassCase {
    const char* name;
    std::vector<G> glyphs;
    bool alone;     // the only word of its line
    bool suspect;   // the word has the suspect flag
    uint8_t noise;  // WordNoiseClass
    uint8_t klass;  // WordClass
    uint8_t mark;   // WordMarkClass
};

class WordClassTest : public GarbageTextTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(WordClassTest, TheClassesAreTheWordsKind) {
    const ClassCase& c = GetParam();
    Block();
    Line();
    if (!c.alone) {
        Word(Letters("text"));
    }
    WordRecord* w = Word(c.glyphs);
    if (c.suspect) {
        w->flags |= kWordSuspect;
    }
    EXPECT_EQ(WordNoiseClass(page_->page(), line_, w), c.noise);
    EXPECT_EQ(WordClass(page_->page(), w), c.klass);
    EXPECT_EQ(WordMarkClass(page_->page(), w), c.mark);
}

const G kFlatDash{'-', 20, 3, 20};

INSTANTIATE_TEST_SUITE_P(
    Classes, WordClassTest,
    ::testing::Values(
        ClassCase{"FlatDash", {kFlatDash}, false, false, 0, 0, '-'},
        ClassCase{"FlatDashAlone", {kFlatDash}, true, false, 0, 0, '-'},
        ClassCase{"Bullet", {{kBulletCode, 20, 10, 10, -10}}, false, false, 0, 0, kBulletCode},
        // A bullet alone on its line is taken for a speck.
        ClassCase{"BulletAlone", {{kBulletCode, 20, 10, 10, -10}}, true, false, 1, 0, kBulletCode},
        ClassCase{"SquareBullet", {{kSquareBulletCode}}, false, false, 0, 0, kSquareBulletCode},
        ClassCase{"SureAsterisk", {{'*', 40, 12, 12, -16}}, false, false, 0, 0, '*'},
        ClassCase{"WellReadWord", Letters("the"), false, false, 0, 0, 0},
        ClassCase{"ShortWellReadWord", Letters("of"), false, false, 0, 0, 0},
        ClassCase{"PoorlyReadLetters", Letters("abc", 100), false, true, 1, 2, 0},
        ClassCase{"TwoRejects", {{kReject, 255}, {kReject, 255}}, false, false, 1, 1, 0},
        ClassCase{
            "TwoMarksReadPoorly", {{',', 70, 6, 4, 3}, {'.', 70, 4, 4}}, false, false, 4, 1, 0},
        ClassCase{"SuspectThinLetters", {{'i', 70, 28, 4}, {'l', 70, 30, 4}}, false, true, 4, 1, 0},
        ClassCase{"LetterAndReject", {{'a', 50}, {kReject, 255}}, false, false, 1, 1, 0}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

TEST_F(GarbageTextTest, ABlockOfNoiseIsEmptied) {
    REBlock* text = Block(100);
    TextLine();
    TextLine();
    REBlock* noise = Block(400);
    std::vector<WordRecord*> noise_words;
    for (int l = 0; l < 2; ++l) {
        Line();
        noise_words.push_back(Word({{kReject, 255, 8, 8}, {',', 90, 6, 4, 3}}));
        noise_words.push_back(Word({{kReject, 255, 5, 5}}));
        noise_words.push_back(Word({{'.', 80, 4, 4}, {kReject, 255, 9, 9}}));
    }
    REBlock* after = Block(700);
    TextLine();
    ASSERT_EQ(page_->page()->block_count, 3);
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(page_->page()->block_count, 3);
    EXPECT_EQ(text->next, noise);
    EXPECT_EQ(noise->next, after);
    EXPECT_EQ(noise->first_line, nullptr);
    EXPECT_EQ(noise->line_count, 0);
    EXPECT_EQ(Words(text), 6u);
    EXPECT_EQ(Words(after), 3u);
    ExpectPageSound(page_->page());
#if defined(QEL_MEM_POISONING)
    for (const WordRecord* w : noise_words) {
        EXPECT_FALSE(Poisoned(w)) << "a dropped word is unlinked, not freed";
    }
#endif
}

// A sparse page's blocks are one for the passes: when step 8 empties the
// joined block, the split still gives every block its (emptied) lines back.
TEST_F(GarbageTextTest, AnEmptiedJoinedBlockSplitsBackIntoItsBlocks) {
    OpenRecognizer();
    std::vector<REBlock*> blocks;
    for (int b = 0; b < 3; ++b) {
        blocks.push_back(Block(100 + 400 * b));
        Line();
        Word({{kReject, 255, 8, 8}, {',', 90, 6, 4, 3}});
        Word({{kReject, 255, 5, 5}});
    }
    BlocksJoin(page_->page());
    ASSERT_EQ(page_->page()->block_count, 1);
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(blocks[0]->first_line, nullptr);
    BlocksSplitBack(page_->page());
    EXPECT_EQ(page_->page()->block_count, 3);
    EXPECT_EQ(blocks[0]->next, blocks[1]);
    EXPECT_EQ(blocks[1]->line_count, 1);
    EXPECT_EQ(blocks[2]->line_count, 1);
    for (const REBlock* b : blocks) {
        EXPECT_EQ(Words(b), 0u);
    }
    ExpectPageSound(page_->page());
}

TEST_F(GarbageTextTest, ABlockWhoseTextIsKeptKeepsEveryLine) {
    Block();
    block_->flags = 0x0100;
    for (int l = 0; l < 3; ++l) {
        Line();
        Word({{kReject, 255, 8, 8}, {',', 90, 6, 4, 3}});
        Word({{kReject, 255, 5, 5}});
        line_->mean_score = 120;
    }
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(page_->page()->block_count, 1);
    EXPECT_EQ(Words(block_), 6u);
    ExpectPageSound(page_->page());
}

// Text lines each ending in a speck well right of the text: the specks go in
// the best quality, and stay in draft quality and with the degraded switch
// (neither cuts margins).
TEST_F(GarbageTextTest, AColumnOfSpecksRightOfTheTextIsCut) {
    struct Case {
        const char* name;
        uint16_t options;
        uint16_t degraded;
        bool cut;
    } cases[] = {{"best", 0, 0, true}, {"draft", 1, 0, false}, {"degraded", 0, 1, false}};
    OpenRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = std::make_unique<PageBuilder>();
        Block();
        std::vector<RELine*> lines;
        for (int l = 0; l < 6; ++l) {
            lines.push_back(TextLine());
            Word({{kReject, 255, 3, 3, -8}}, 60, 4);  // a speck past the text's edge
        }
        ctx_->options = c.options;
        ctx_->degraded = c.degraded;
        GarbageTextRemove(page_->page(), 1);
        for (const RELine* l : lines) {
            ASSERT_NE(l->first_word, nullptr);
            EXPECT_EQ(l->word_count, c.cut ? 3 : 4);
            EXPECT_EQ(l->first_word->glyph_count, 5) << "the text stays";
        }
        ExpectPageSound(page_->page());
    }
    ctx_->options = 0;
    ctx_->degraded = 0;
}

// Badly read one-glyph words left of the text's edge are specks of the
// margin, unless they are raised against their line's text: footnote marks
// that open their lines stay as superscript words.
TEST_F(GarbageTextTest, FootnoteMarksOpeningTheirLinesAreNoMarginSpecks) {
    struct Case {
        const char* name;
        int drop;  // of the glyph's bottom below the baseline
        bool kept;
    } cases[] = {{"raised marks", -14, true}, {"specks on the baseline", 0, false}};
    OpenRecognizer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = std::make_unique<PageBuilder>();
        Block();
        std::vector<RELine*> lines;
        for (int l = 0; l < 6; ++l) {
            lines.push_back(Line());
            WordRecord* mark = Word({{'2', 120, 14, 12, c.drop}}, 0);
            mark->flags |= kWordSuspect;
            Word(Letters("alpha"), 10);
            Word(Letters("beta"));
            Word(Letters("gamma"));
        }
        GarbageTextRemove(page_->page(), 1);
        for (const RELine* l : lines) {
            ASSERT_NE(l->first_word, nullptr);
            EXPECT_EQ(l->word_count, c.kept ? 4 : 3);
            EXPECT_EQ(l->first_word->glyph_count, c.kept ? 1 : 5);
            EXPECT_EQ((l->first_word->flags & kWordSuperscript) != 0, c.kept);
        }
        ExpectPageSound(page_->page());
    }
}

// The two line arrays of a block hold a pointer per line: the last line of a
// long block is marked and dropped like any other.
TEST_F(GarbageTextTest, TheLastLineOfALongBlockIsDroppedAsGarbage) {
    Block();
    for (int l = 0; l < 11; ++l) {
        TextLine();
    }
    RELine* noise = Line();
    noise->mean_score = 100;
    Word({{kReject, 255, 12, 8}, {kReject, 255, 9, 9}});
    Word({{kReject, 255, 14, 10}});
    Word({{kReject, 255, 12, 8}, {kReject, 255}});
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(noise->first_word, nullptr);
    EXPECT_EQ(noise->word_count, 0);
    EXPECT_EQ(Words(block_), 33u);
    EXPECT_EQ(block_->line_count, 12) << "an emptied line keeps its record";
    ExpectPageSound(page_->page());
}

// Garbage lines go in either quality: degraded quality first empties the
// lines its own rules call noise, then drops the garbage the letter rules
// find; a line of poorly read letters is text in both.
TEST_F(GarbageTextTest, GarbageLinesGoInDegradedQualityToo) {
    struct Case {
        const char* name;
        std::vector<std::vector<G>> words;
        bool dropped;
    };
    const G reject{kReject, 255};
    const G comma{',', 90, 6, 4, 3};
    const std::vector<Case> cases = {
        {"rejects only", {{reject, reject}, {reject}}, true},
        // Two rejects in ten glyphs, the rest marks and a few letters read
        // poorly: mostly bad, but not noise by the narrower rules.
        {"marks, letters and a few rejects",
         {{reject, comma, {'a', 90}}, {comma, comma, {'o', 90}}, {reject, comma, {'e', 90}, comma}},
         true},
        {"poorly read letters", {Letters("alpha", 90), Letters("beta", 90)}, false}};
    OpenRecognizer();
    for (const Case& c : cases) {
        for (uint16_t degraded : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (degraded != 0 ? ", degraded" : ", letter"));
            page_ = std::make_unique<PageBuilder>();
            Block();
            for (int l = 0; l < 6; ++l) {
                TextLine();
            }
            RELine* line = Line();
            for (const std::vector<G>& w : c.words) {
                Word(w)->flags |= kWordSuspect;
            }
            for (int l = 0; l < 4; ++l) {
                TextLine();
            }
            ctx_->degraded = degraded;
            GarbageTextRemove(page_->page(), 1);
            EXPECT_EQ(line->first_word == nullptr, c.dropped);
            EXPECT_EQ(Words(block_), 30u + (c.dropped ? 0u : c.words.size()));
            ExpectPageSound(page_->page());
        }
    }
    ctx_->degraded = 0;
}

// The block rule's share of empty lines is taken of the full line count:
// 100 empty lines of 300 are no half (counted in 8 bits, 300 would be 44).
TEST_F(GarbageTextTest, TheEmptyLinesOfALongBlockAreCountedInFull) {
    Block();
    for (int l = 0; l < 300; ++l) {
        Line();
        if (l % 3 == 2) {
            continue;
        }
        // Ten glyphs: three rejects, four thin letters, three others: a
        // fifth of them rejects, seven tenths bad.
        WordRecord* w = Word({{kReject, 255},
                              {kReject, 255},
                              {kReject, 255},
                              {'l', 20, 30, 4},
                              {'l', 20, 30, 4},
                              {'l', 20, 30, 4},
                              {'l', 20, 30, 4},
                              {'a', 20},
                              {'a', 20},
                              {'a', 20}});
        w->flags |= kWordSuspect;
    }
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(page_->page()->block_count, 1);
    EXPECT_EQ(Words(block_), 200u);
    ExpectPageSound(page_->page());
}

// A dropped line's words go back to the record heap with their glyphs; a
// word a glyph sample names stays, glyphs and all.
TEST_F(GarbageTextTest, RemovedRecordsAreUnlinkedNotFreed) {
#if !defined(QEL_MEM_POISONING)
    GTEST_SKIP() << "needs the sanitizer's poisoning of freed heap blocks";
#endif
    OpenRecognizer();
    Block();
    for (int l = 0; l < 3; ++l) {
        TextLine();
    }
    RELine* noise = Line();
    noise->mean_score = 100;
    WordRecord* removed = Word({{kReject, 255, 12, 8}, {kReject, 255, 9, 9}});
    WordRecord* named = Word({{kReject, 255, 14, 10}, {kReject, 255, 14, 10}});
    // A sample of the page names one of them, as the line pass leaves it.
    GlyphSample sample{};
    sample.word = named;
    sample.glyph = named->first_glyph->next;
    SampleGroup group{};
    group.first = &sample;
    ctx_->sample_groups = &group;
    GarbageTextRemove(page_->page(), 1);
    ctx_->sample_groups = nullptr;
    EXPECT_EQ(noise->first_word, nullptr);
    for (WordRecord* w : {removed, named}) {
        EXPECT_FALSE(Poisoned(w));
        EXPECT_EQ(w->glyph_count, 2);
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            EXPECT_FALSE(Poisoned(g));
        }
    }
    ExpectPageSound(page_->page());
}

// The step sets every word's baseline on the way.
TEST_F(GarbageTextTest, EveryWordKeptHasItsBaseline) {
    Block();
    for (int l = 0; l < 3; ++l) {
        TextLine();
    }
    GarbageTextRemove(page_->page(), 1);
    int line = 0;
    for (const RELine* l = block_->first_line; l != nullptr; l = l->next, ++line) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            EXPECT_EQ(w->rect.top + w->baseline_offset, kBase + 60 * line);
        }
    }
}

struct LoneMarkCase {
    const char* name;
    std::vector<G> marks;  // the word's glyphs
    int gap;               // columns between the word before it and the mark
    bool kept;             // the mark stays
    int after = 100;       // columns between the mark and the word after it
    uint8_t reads = 0;     // what a kept mark reads afterwards, 0 as it came
};

// Lines of x-height 20 and capitals 30: a word of marks such as specks are
// read as, between two words of a text line, stays where those marks stand
// in text: close after a word (whatever its reading or place), an apostrophe
// or quote beside a word at the head of the band, a middle dot no smaller
// than a stop in the middle of the band between two words; a dot read as a
// bullet at the foot of the band near the next word is a stop and reads as
// one; a word of several marks (or a colon or semicolon) with a word beside
// it, as far as four x-heights or three of the line's spaces. A glyph read
// as a stop but shaped as a dash, a large bullet and a letter are no such
// speck.
TEST_F(GarbageTextTest, ALoneMarkStaysOnlyWhereThatMarkStandsInText) {
    const LoneMarkCase cases[] = {
        {"full stop on the baseline close after a word", {{'.', 20, 4, 4}}, 4, true},
        {"full stop on the baseline a space after a word", {{'.', 20, 4, 4}}, 15, false},
        {"full stop on the baseline alone", {{'.', 20, 4, 4}}, 100, false},
        {"comma on the baseline close after a word", {{',', 20, 8, 4, 4}}, 3, true},
        {"apostrophe at the head beside a word", {{'\'', 20, 8, 3, -16}}, 15, true},
        {"apostrophe at the head alone", {{'\'', 20, 8, 3, -16}}, 100, false},
        {"double quote at the head beside a word", {{'"', 20, 8, 6, -16}}, 15, true},
        {"closing quote at the head close after a word", {{0x92, 20, 8, 3, -16}}, 2, true},
        {"full stop in the middle of the band", {{'.', 20, 4, 4, -8}}, 100, false},
        {"full stop at the head", {{'.', 20, 4, 4, -22}}, 100, false},
        {"comma at the head", {{',', 20, 8, 4, -16}}, 100, false},
        {"apostrophe on the baseline", {{'\'', 20, 8, 3}}, 100, false},
        {"apostrophe on the baseline close after a word", {{'\'', 20, 8, 3}}, 2, true},
        {"apostrophe on the baseline a space after a word", {{'\'', 20, 8, 3}}, 15, false},
        {"closing quote on the baseline", {{0x92, 20, 8, 3}}, 100, false},
        {"full stop in the band next to a word", {{'.', 20, 4, 4, -8}}, 6, true},
        {"a letter in the middle of the band", {{'o', 20, 4, 4, -8}}, 100, true},
        {"a dash read as a full stop", {{'.', 20, 3, 20}}, 100, true},
        {"middle dot between two words", {{kBulletCode, 20, 6, 6, -7}}, 15, true, 15},
        {"middle dot after a word only", {{kBulletCode, 20, 6, 6, -7}}, 15, false},
        {"speck read as a middle dot between two words",
         {{kBulletCode, 20, 3, 3, -8}},
         15,
         false,
         15},
        {"bullet larger than a stop", {{kBulletCode, 20, 10, 10, -5}}, 100, true},
        {"dot read as a bullet at the foot a space after a word",
         {{kBulletCode, 20, 5, 5}},
         15,
         false},
        {"speck read as a middle dot close after a word", {{kBulletCode, 20, 5, 5, -10}}, 3, false},
        {"two-stop word beside two words",
         {{'.', 20, 4, 4, -12}, {'.', 20, 4, 4, -12}},
         30,
         true,
         30},
        {"two-stop word with no word beside it",
         {{'.', 20, 4, 4, -12}, {'.', 20, 4, 4, -12}},
         300,
         false,
         300},
        {"ellipsis a space after a word",
         {{'.', 20, 4, 4}, {'.', 20, 4, 4}, {'.', 20, 4, 4}},
         10,
         true},
        {"ellipsis alone", {{'.', 20, 4, 4}, {'.', 20, 4, 4}, {'.', 20, 4, 4}}, 300, false, 300},
        {"ellipsis where lost symbols leave two spaces and a glyph",
         {{'.', 20, 4, 4}, {'.', 20, 4, 4}, {'.', 20, 4, 4}},
         80,
         true,
         80},
        {"semicolon close after a word", {{';', 20, 12, 4, 4}}, 3, true},
        {"semicolon alone", {{';', 20, 12, 4, 4}}, 300, false, 300},
        {"quote and stop alone", {{'\'', 20, 8, 3, -16}, {'.', 20, 4, 4}}, 300, false, 300},
        {"two dashes read as stops alone", {{'.', 20, 3, 12}, {'.', 20, 3, 12}}, 300, true, 300},
        {"two degree signs alone",
         {{kDegreeCode, 20, 6, 6, -16}, {kDegreeCode, 20, 6, 6, -16}},
         300,
         false,
         300},
        {"dot read as a bullet at the foot close before a word",
         {{kBulletCode, 20, 5, 5}},
         100,
         true,
         4,
         '.'},
        {"dot read as a bullet at the foot two spaces before a word",
         {{kBulletCode, 20, 5, 5}},
         100,
         true,
         20,
         '.'},
    };
    for (const LoneMarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        RELine* line = NewPageLine();
        Word(Letters("alpha"));
        Word(Letters("beta"));
        WordRecord* mark = Word(c.marks, c.gap);
        Word(Letters("gamma"), c.after);
        GarbageTextRemove(page_->page(), 1);
        const std::string text =
            LineText(line, [mark](const WordRecord* w) { return w == mark ? "|" : " "; });
        std::string marks;
        for (const G& g : c.marks) {
            marks += static_cast<char>(c.reads != 0 ? c.reads : g.code);
        }
        EXPECT_EQ(text,
                  c.kept ? "alpha beta " + marks + "|gamma " : std::string("alpha beta gamma "));
        EXPECT_EQ(line->word_count, c.kept ? 4 : 3);
        ExpectPageSound(page_->page());
    }
}

// A full stop alone on a line without text is a speck; on a line of text it
// stays where it stands on the line.
TEST_F(GarbageTextTest, AFullStopOnALineWithoutTextIsASpeck) {
    Block();
    TextLine();
    TextLine();
    RELine* specks = Line();
    Word({{'.', 20, 4, 4, -8}});
    Word(Letters("delta"), 300);
    RELine* alone = Line();
    Word({{'.', 20, 4, 4}});
    GarbageTextRemove(page_->page(), 1);
    EXPECT_EQ(specks->word_count, 1);
    ASSERT_NE(specks->first_word, nullptr);
    EXPECT_EQ(specks->first_word->glyph_count, 5);
    EXPECT_EQ(alone->first_word, nullptr);
    EXPECT_EQ(alone->word_count, 0);
    ExpectPageSound(page_->page());
}

struct OpeningMarkCase {
    const char* name;
    std::vector<G> marks;
    int left;  // columns from the line's start to the marks (text starts at 30)
    bool kept;
};

// Three lines of text starting 30 columns in, and a line opening with marks:
// marks left of where the other lines' text starts are specks of the margin;
// marks that open the line where text starts are text.
TEST_F(GarbageTextTest, MarksOpeningALineLeftOfTheTextColumnAreSpecks) {
    const OpeningMarkCase cases[] = {
        {"middle dot left of the column", {{kBulletCode, 20, 6, 6, -7}}, 10, false},
        {"apostrophe left of the column", {{'\'', 20, 8, 3, -16}}, 20, false},
        {"ellipsis left of the column", {{'.', 20, 4, 4}, {'.', 20, 4, 4}}, 10, false},
        {"ellipsis opening the line at the column", {{'.', 20, 4, 4}, {'.', 20, 4, 4}}, 30, true},
        {"quote opening the line at the column", {{'\'', 20, 8, 3, -16}}, 30, true},
    };
    for (const OpeningMarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        RELine* line = NewPageLine(3);
        WordRecord* mark = Word(c.marks, c.left);
        Word(Letters("alpha"), std::max(2, 130 - left_));
        Word(Letters("beta"));
        GarbageTextRemove(page_->page(), 1);
        EXPECT_EQ(line->first_word == mark, c.kept);
        EXPECT_EQ(line->word_count, c.kept ? 3 : 2);
        ExpectPageSound(page_->page());
    }
}

struct PieceCase {
    const char* name;
    int left;    // the stroke's left edge; the text line's words stand at
                 // 130-198, 212-266 and 340-408
    int bottom;  // its bottom, the text line's baseline being 0
    bool kept;   // put back into the text line
};

// A flat stroke (an underscore, a tilde) that the line finder set apart in a
// small line of its own: inside a text line's band and in a space between its
// words it is text and goes back into that line; under a word (an underline),
// or off the band, it goes with its line.
TEST_F(GarbageTextTest, AFlatStrokeSetApartFromItsLineGoesBackIntoIt) {
    const PieceCase cases[] = {
        {"underscore in a space", 290, 6, true},
        {"tilde in a space at mid band", 290, -8, true},
        {"underscore under a word", 220, 6, false},
        {"stroke far below the band", 290, 40, false},
        {"stroke far after the line", 900, 6, false},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RELine* text = NewPageLine();
        Word(Letters("alpha"));
        Word(Letters("beta"), 12);
        Word(Letters("gamma"), 72);
        const int base = base_ - 60;
        RELine* piece =
            page_->Line(block_,
                        {static_cast<int16_t>(c.left), static_cast<int16_t>(base + c.bottom - 4),
                         static_cast<int16_t>(c.left + 24), static_cast<int16_t>(base + c.bottom)},
                        4, 4);
        WordRecord* stroke = page_->Word(piece);
        page_->Solid(stroke, c.left, base + c.bottom - 4, 24, 4, '_', 120);
        TextLine();
        GarbageTextRemove(page_->page(), 1);
        EXPECT_EQ(piece->first_word, nullptr);
        bool found = false;
        int left = INT_MIN;
        for (const WordRecord* w = text->first_word; w != nullptr; w = w->next) {
            EXPECT_LE(left, w->rect.left);
            left = w->rect.left;
            found = found || w == stroke;
        }
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(text->word_count, c.kept ? 4 : 3);
        ExpectPageSound(page_->page());
    }
}

struct RowWordCase {
    const char* name;
    int gap;   // columns after the word before it
    int drop;  // pixels below the baseline
    bool kept;
};

// A line's last word read badly stays when it stands as the words before it
// stand (their top and bottom, no wider a space): a table's last column, not
// specks after the text.
TEST_F(GarbageTextTest, ABadlyReadLastWordStandingInTheRowStays) {
    const RowWordCase cases[] = {
        {"a space after the word before", 30, 0, true},
        {"far after the text", 400, 0, false},
        {"a space after, but raised off the row", 30, -14, false},
    };
    for (const RowWordCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = std::make_unique<PageBuilder>();
        Block();
        TextLine();
        TextLine();
        RELine* line = TextLine();
        WordRecord* last =
            Word({{'(', 68, 20, 8, c.drop}, {'F', 103, 20, 12, c.drop}, {'r', 61, 20, 12, c.drop}},
                 c.gap);
        last->flags |= kWordSuspect;
        TextLine();
        GarbageTextRemove(page_->page(), 1);
        const WordRecord* end = line->first_word;
        while (end != nullptr && end->next != nullptr) {
            end = end->next;
        }
        EXPECT_EQ(end == last, c.kept);
        EXPECT_EQ(line->word_count, c.kept ? 4 : 3);
        ExpectPageSound(page_->page());
    }
}

struct SpeckLineCase {
    const char* name;
    std::vector<std::pair<std::vector<G>, int>> words;  // glyphs, gap before
    const char* text;                                   // the line after the step
};

// Specks read as marks beside other specks or after a word's own full stop:
// words of marks count no word of marks as a word beside them, and a stop set
// apart after a word that ends with a stop is a speck.
TEST_F(GarbageTextTest, MarksBesideSpecksOrAfterAStopAreSpecks) {
    const std::vector<G> stop = {{'.', 20, 4, 4}};
    const std::vector<G> stops = {{'.', 20, 4, 4}, {'.', 20, 4, 4}};
    const SpeckLineCase cases[] = {
        {"two stops far from text, a stop beside them",
         {{Letters("alpha"), 30}, {Letters("beta"), 30}, {stops, 400}, {stop, 10}},
         "alpha beta "},
        {"a stop a space after a word's own stop",
         {{Letters("alpha"), 30}, {Letters("end."), 30}, {stop, 8}, {Letters("gamma"), 30}},
         "alpha end. gamma "},
        {"a stop close after a word without one",
         {{Letters("alpha"), 30}, {Letters("end"), 30}, {stop, 2}, {Letters("gamma"), 30}},
         "alpha end . gamma "},
    };
    for (const SpeckLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RELine* line = NewPageLine();
        for (const auto& [glyphs, gap] : c.words) {
            Word(glyphs, gap);
        }
        GarbageTextRemove(page_->page(), 1);
        EXPECT_EQ(LineText(line, [](const WordRecord*) { return " "; }), c.text);
        ExpectPageSound(page_->page());
    }
}

// A line the line finder made a second time out of pieces of another line's
// print (the tops of broken letters, its marks), its box inside that line's,
// goes when it reads mostly as marks and rejects; the same words on a row of
// their own are no such copy and stay.
TEST_F(GarbageTextTest, ALineOfPiecesInsideAnotherLineGoes) {
    const struct {
        const char* name;
        bool inside;
    } cases[] = {{"inside the line above", true}, {"on a row of its own", false}};
    const std::vector<std::vector<G>> pieces = {
        {{'.', 66, 6, 6}, {'r', 66}, {',', 66, 8, 6}, {'n', 66}},
        {{'-', 66, 4, 10}, {'m', 66}, {'.', 66, 6, 6}, {'v', 66}},
        {{kReject, 255}, {'e', 66}, {'.', 66, 6, 6}, {'o', 66}},
        {{'\'', 66, 8, 6}, {'h', 66}, {'-', 66, 4, 10}, {'a', 66}},
        {{kReject, 255}, {'u', 66}, {',', 66, 8, 6}, {'s', 66}},
        {{'.', 66, 6, 6}, {'c', 66}, {'-', 66, 4, 10}, {'-', 66, 4, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = std::make_unique<PageBuilder>();
        Block();
        TextLine();
        TextLine();
        RELine* text = TextLine();
        for (int i = 0; i < 3; ++i) {
            Word(Letters("delta"));
        }
        TextLine();
        const QelRect r = text->rect;
        const int16_t top = c.inside ? r.top : static_cast<int16_t>(base_ - 50);
        const int16_t bottom = static_cast<int16_t>(top + (r.bottom - r.top) - 10);
        line_ = page_->Line(
            block_,
            {static_cast<int16_t>(r.left + 200), top, static_cast<int16_t>(r.right - 200), bottom},
            21, 14);
        line_->font_id = 0;
        line_->mean_score = 83;
        text->mean_score = 40;
        base_ = bottom;
        left_ = r.left + 200;
        for (const auto& w : pieces) {
            Word(w)->flags |= kWordSuspect;
        }
        RELine* copy = line_;
        GarbageTextRemove(page_->page(), 1);
        EXPECT_EQ(copy->first_word == nullptr, c.inside);
        EXPECT_EQ(Words(block_), c.inside ? 15u : 21u);
        ExpectPageSound(page_->page());
    }
}

}  // namespace
}  // namespace qel::testing
