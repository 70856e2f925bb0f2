// Word recognition with a scripted segmenter that hands out prepared piece
// chains, and the real word verification over a small dictionary: a split
// that makes a dictionary word is taken, one that makes none leaves the
// word suspect; the rounds a word gets in a block where splitting went
// badly; words left alone (too long, no prototypes for their font); the
// combination order; the short-word test; the counters of a page; the
// reading of an unread glyph as the ligature that makes its word, and what
// the page's samples learn from it.
#include "passes/word_recognize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "classifier/sample_collect.h"
#include "foundation/mem_state.h"
#include "passes/glyph_segmenter.h"
#include "passes/page_step_switches.h"
#include "passes/pass_frame.h"
#include "passes/recognizer_test_env.h"
#include "passes/split_judge.h"
#include "passes/word_ligatures.h"
#include "postproc/postproc_arena.h"

namespace qel::testing {
namespace {

// The splits the scripted segmenter gives each glyph, in turn: one string
// of piece codes per split; pieces share the glyph's width equally.
struct Script {
    TestPage* page = nullptr;
    RELine* holder = nullptr;
    std::map<const GlyphRecord*, std::vector<std::string>> splits;
    std::map<const GlyphRecord*, size_t> given;
    uint8_t score = 60;
    int calls = 0;
    int released = 0;
};
Script* g_script = nullptr;
constexpr uint8_t kPieceOfSplit = 0x04;  // glyph flag: this piece and the next are one split
constexpr uint8_t kGlyphContinues = 0x20;  // glyph flag: the next record shares its image
int g_state_marker = 0;

GlyphRecord* ScriptedSegment(GlyphRecord* glyph, void** state, WordJob* /*job*/) {
    Script& s = *g_script;
    ++s.calls;
    *state = &g_state_marker;
    auto it = s.splits.find(glyph);
    size_t& at = s.given[glyph];
    if (it == s.splits.end() || at >= it->second.size()) {
        return nullptr;
    }
    const std::string codes = it->second[at++];
    WordRecord* holder = s.page->Word(s.holder);
    const int n = static_cast<int>(codes.size());
    const int width = GlyphWidth(glyph) / n;
    for (int i = 0; i < n; ++i) {
        GlyphRecord* p = s.page->Box(holder, static_cast<uint8_t>(codes[static_cast<size_t>(i)]),
                                     glyph->rect.left + i * width, glyph->rect.top, width - 1,
                                     GlyphHeight(glyph), s.score);
        p->flags = i + 1 < n ? kPieceOfSplit : 0;
    }
    GlyphRecord* first = holder->first_glyph;
    holder->first_glyph = nullptr;
    return first;
}

void ScriptedRelease(void* /*state*/) {
    ++g_script->released;
}

const GlyphSegmenter kScripted{ScriptedSegment, ScriptedRelease};

class WordRecognitionTest : public FixtureRecognizerTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"burn", "bust", "find", "flat", "off", "offer", "office"});
        ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
        ASSERT_EQ(PostProcArenaInit(), 0);
        block_ = Page().Block();
        line_ = Page().Line(block_);
        line_->high_size = 30;
        line_->low_size = 20;
        ctx_->cur_block = block_;
        ctx_->cur_line = line_;
        ctx_->cur_font_id = 1;
        script_.page = &Page();
        script_.holder = Page().Line(Page().Block());
        g_script = &script_;
        GlyphSegmenterSet(&kScripted);
    }
    void TearDown() override {
        GlyphSegmenterSet(nullptr);
        g_script = nullptr;
        PostProcArenaFree();
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // The word `prefix` followed by one reject glyph where two letters of
    // the x height would stand run together (31 x 20); the reject. An
    // empty prefix makes a word of the reject alone.
    GlyphRecord* Word(const std::string& prefix, WordRecord** out) {
        const int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, prefix, x);
        w->font_id = 1;
        w->flags = kWordSuspect;
        *out = w;
        const int left = x + 17 * static_cast<int>(prefix.size());
        GlyphRecord* reject = Page().Box(w, kCodeReject, left, 80, 31, 20, 255);
        w->high_size = 30;
        w->low_size = 20;
        return reject;
    }
    static std::string Reads(const WordRecord* w) {
        std::string s;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            s += static_cast<char>(GlyphCode(g));
        }
        return s;
    }
    static int Handles() {
        int n = 0;
        const MemState& s = MemStateGet();
        for (int i = 1; i <= kMemHandleCount; ++i) {
            n += s.handles[i].address != nullptr ? 1 : 0;
        }
        return n;
    }

    Script script_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int words_ = 0;
};

// A reject that the segmenter splits into the letters that make a
// dictionary word takes them; pieces that make no word leave the reject in
// place, the word suspect, after the four rounds.
TEST_F(WordRecognitionTest, ASplitThatMakesADictionaryWordIsTaken) {
    struct Case {
        const char* what;
        const char* text;  // before the reject
        std::vector<std::string> splits;
        uint8_t answer;
        const char* reads;
        int calls;
        bool suspect;
    };
    const Case cases[] = {
        {"the first split makes the word", "bu", {"rn"}, 1, "burn", 1, false},
        {"the second split makes the word", "bu", {"zq", "rn"}, 1, "burn", 2, false},
        {"no split makes a word", "bu", {"zq", "xk", "qz", "kx"}, 0, nullptr, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordRecord* w = nullptr;
        GlyphRecord* reject = Word(c.text, &w);
        script_.splits[reject] = c.splits;
        script_.calls = 0;
        script_.released = 0;
        EXPECT_EQ(WordRecognize(&Page().page, w, 0), c.answer);
        EXPECT_EQ(script_.released, 1);  // the glyph's segmenter state
        EXPECT_EQ(script_.calls, c.calls);
        if (c.reads != nullptr) {
            EXPECT_EQ(Reads(w), c.reads);
        } else {
            EXPECT_NE(Reads(w), "burn");
        }
        EXPECT_EQ(size_t{w->glyph_count}, Reads(w).size());
        EXPECT_EQ((w->flags & kWordSuspect) != 0, c.suspect);
    }
}

// With the segmenter switched off the segmenter is never asked, and the word
// comes out as when the segmenter has no split for its glyph: the same
// reading, flags, answer and block counters.
TEST_F(WordRecognitionTest, TheSegmenterSwitchedOffIsTheNoSplitPath) {
    struct Outcome {
        uint8_t answer;
        std::string reads;
        uint16_t flags;
        uint16_t tries;
        uint16_t hard;
        int calls;
    };
    auto run = [&](bool on, std::vector<std::string> splits) {
        const PageStepSwitches before = PageStepSwitchesGet();
        PageStepSwitches switches = before;
        switches.touching_segmenter = on;
        PageStepSwitchesSet(switches);
        ctx_->block_seg_tries = 0;
        ctx_->block_seg_hard = 0;
        script_.calls = 0;
        WordRecord* w = nullptr;
        GlyphRecord* reject = Word("bu", &w);
        script_.splits[reject] = std::move(splits);
        const uint8_t answer = WordRecognize(&Page().page, w, kOptionWordPass);
        PageStepSwitchesSet(before);
        return Outcome{
            answer, Reads(w), w->flags, ctx_->block_seg_tries, ctx_->block_seg_hard, script_.calls};
    };
    const Outcome split = run(true, {"rn"});
    EXPECT_EQ(split.reads, "burn");  // the switch is on: the split is taken
    const Outcome none = run(true, {});
    const Outcome off = run(false, {"rn"});
    EXPECT_EQ(off.calls, 0);
    EXPECT_EQ(none.calls, 1);
    EXPECT_EQ(off.reads, none.reads);
    EXPECT_EQ(off.answer, none.answer);
    EXPECT_EQ(off.flags, none.flags);
    EXPECT_EQ(off.tries, none.tries);
    EXPECT_EQ(off.hard, none.hard);
}

// On the word pass's first visit a glyph that ends split in two counts.
TEST_F(WordRecognitionTest, SplitGlyphsAreCountedOnTheFirstVisit) {
    ctx_->split_glyph_count = 0;
    WordRecord* w = nullptr;
    GlyphRecord* reject = Word("bu", &w);
    script_.splits[reject] = {"rn"};
    EXPECT_EQ(WordRecognize(&Page().page, w, kOptionWordPass), 1);
    EXPECT_EQ(Reads(w), "burn");
    EXPECT_EQ(ctx_->split_glyph_count, 1);
}

// In a doubtful block where more than half of over 26 judged splits went
// badly a word gets two rounds; past 85 percent the block is given up
// (the word pass skips its remaining words).
TEST_F(WordRecognitionTest, ABlockWhereSplittingWentBadlyGetsFewerRounds) {
    struct Case {
        uint16_t flags;
        uint16_t tries;
        uint16_t hard;
        int calls;
        bool given_up;
    };
    const Case cases[] = {
        {kBlockDoubtful, 27, 24, 2, true},   // 88 percent
        {kBlockDoubtful, 27, 20, 2, false},  // 74 percent
        {kBlockDoubtful, 27, 13, 4, false},  // 48 percent
        {kBlockDoubtful, 26, 26, 4, false},  // too few tries to tell
        {0, 27, 27, 4, false},               // not a doubtful block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flags << " " << c.tries << " " << c.hard);
        block_->flags = c.flags;
        ctx_->block_seg_tries = c.tries;
        ctx_->block_seg_hard = c.hard;
        const uint32_t given_up = WordRecognizeBlocksGivenUp();
        WordRecord* w = nullptr;
        GlyphRecord* reject = Word("bu", &w);
        script_.splits[reject] = {"ab", "cd", "ef", "gh"};
        script_.calls = 0;
        WordRecognize(&Page().page, w, 0);
        EXPECT_EQ(script_.calls, c.calls);
        EXPECT_EQ((block_->flags & kBlockGivenUp) != 0, c.given_up);
        EXPECT_EQ(WordRecognizeBlocksGivenUp() - given_up, c.given_up ? 1u : 0u);
    }
}

// Words that are left as they are: more than 200 glyphs; a font whose
// prototypes cannot be had, for its second word as well.
TEST_F(WordRecognitionTest, WordsLeftAsTheyAre) {
    WordRecord* w = nullptr;
    GlyphRecord* last = Word(std::string(200, 'a'), &w);
    script_.splits[last] = {"rn"};
    EXPECT_EQ(WordRecognize(&Page().page, w, kOptionWordPass), 0);
    EXPECT_EQ(w->glyph_count, 201);
    EXPECT_EQ(script_.calls, 0);

    ctx_->cur_font_id = 9;  // the database holds three fonts
    for (int word = 0; word < 2; ++word) {
        SCOPED_TRACE(word);
        GlyphRecord* reject = Word("bu", &w);
        script_.splits[reject] = {"rn"};
        EXPECT_EQ(WordRecognize(&Page().page, w, kOptionWordPass), 0);
        EXPECT_EQ(Reads(w), "bu\x7f");
        EXPECT_EQ(script_.calls, 0);
        EXPECT_EQ(ctx_->font_set, nullptr);
    }
}

// A word of more than 16 glyphs takes an entry block of its own, of the
// entries' size, and gives it back.
TEST_F(WordRecognitionTest, ALongWordHasAnEntryBlockOfItsOwn) {
    WordRecord* w = nullptr;
    Word("bu", &w);
    WordRecognize(&Page().page, w, 0);  // the font's prototypes are in hand from here
    GlyphRecord* reject = Word(std::string(40, 'u'), &w);
    script_.splits[reject] = {"zq"};
    script_.calls = 0;
    const int handles = Handles();
    WordRecognize(&Page().page, w, 0);
    // The one split, then none: the entry is closed.
    EXPECT_EQ(script_.calls, 2);
    EXPECT_EQ(Handles(), handles);
    EXPECT_EQ(size_t{w->glyph_count}, Reads(w).size());
}

// The combinations run as an odometer whose last entry turns fastest; the
// focus stays at its newest alternative unless its first is its own glyph
// and it has two.
TEST_F(WordRecognitionTest, CombinationsRunAsAnOdometer) {
    GlyphRecord glyphs[3] = {};
    GlyphRecord pieces[4] = {};
    auto entries = [&](bool exception) {
        std::vector<WordSegEntry> e(3);
        for (int i = 0; i < 3; ++i) {
            e[static_cast<size_t>(i)].glyph = &glyphs[i];
        }
        e[0].state = kEntrySettled;
        e[1].alt_count = 2;
        e[1].alt_first[0] = exception ? &glyphs[1] : &pieces[0];
        e[1].alt_first[1] = &pieces[1];
        e[2].alt_count = 3;
        e[2].alt_first[0] = &pieces[2];
        e[2].alt_first[1] = &pieces[3];
        e[2].alt_first[2] = &glyphs[2];
        return e;
    };
    for (bool exception : {false, true}) {
        SCOPED_TRACE(exception);
        std::vector<WordSegEntry> e = entries(exception);
        ASSERT_TRUE(ComboInit(e.data(), 3, 1));
        std::vector<std::pair<int, int>> seen;
        do {
            seen.emplace_back(e[1].alt_current, e[2].alt_current);
        } while (ComboNext(e.data(), 3) && seen.size() < 20);
        const std::vector<std::pair<int, int>> focus_fixed = {{1, 0}, {1, 1}, {1, 2}};
        const std::vector<std::pair<int, int>> all = {{0, 0}, {0, 1}, {0, 2},
                                                      {1, 0}, {1, 1}, {1, 2}};
        EXPECT_EQ(seen, exception ? all : focus_fixed);
    }
    // An open entry without any alternative leaves nothing to combine.
    std::vector<WordSegEntry> e = entries(false);
    e[0].state = kEntryClosed;
    EXPECT_FALSE(ComboInit(e.data(), 3, 1));
}

// A focus that starts whole gets its split after the walk only when an entry
// after it holds the carry.
TEST_F(WordRecognitionTest, FocusSplitAfterTheWalkOnlyWhenTheCarryIsHeld) {
    GlyphRecord glyphs[4] = {};
    GlyphRecord pieces[4] = {};
    struct Case {
        const char* name;
        bool middle_settled;  // entry 2, between the focus and the last
        bool last_settled;    // entry 3
        bool focus_whole_first;
        bool expected;
    };
    const Case cases[] = {
        {"last settled", false, true, true, true},
        {"entry between settled", true, false, true, true},
        {"walk reaches the focus", false, false, true, false},
        {"focus starts on its split", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WordSegEntry> e(4);
        for (int i = 0; i < 4; ++i) {
            e[static_cast<size_t>(i)].glyph = &glyphs[i];
        }
        e[0].state = kEntrySettled;
        e[1].alt_count = 2;
        e[1].alt_first[0] = c.focus_whole_first ? &glyphs[1] : &pieces[0];
        e[1].alt_first[1] = &pieces[1];
        for (size_t i : {size_t{2}, size_t{3}}) {
            const bool settled = i == 2 ? c.middle_settled : c.last_settled;
            e[i].state = settled ? kEntrySettled : kEntryOpen;
            e[i].alt_count = settled ? 0 : 2;
            e[i].alt_first[0] = &pieces[i];
            e[i].alt_first[1] = &glyphs[i];
        }
        ASSERT_TRUE(ComboInit(e.data(), 4, 1));
        EXPECT_EQ(e[1].alt_current, c.focus_whole_first ? 0 : 1);
        int walked = 1;
        bool focus_split_seen = e[1].alt_current == 1;
        while (ComboNext(e.data(), 4) && walked < 20) {
            focus_split_seen = focus_split_seen || e[1].alt_current == 1;
            ++walked;
        }
        EXPECT_EQ(focus_split_seen, !c.focus_whole_first || !c.expected);
        EXPECT_EQ(ComboFocusSplit(e.data(), 4, 1), c.expected);
        if (c.expected) {
            EXPECT_EQ(e[1].alt_current, 1);
            EXPECT_EQ(e[3].alt_current, 0);
        }
    }
}

// A glyph and its alternatives made by hand: alternative 0 the glyph whole,
// alternative 1 a split into pieces (codes and scores), which is current.
struct SplitCase {
    GlyphRecord glyph{};
    GlyphRecord pieces[4]{};
    WordSegEntry entry{};
    SplitCase(uint8_t code, uint8_t score, const std::string& codes,
              std::initializer_list<uint8_t> scores) {
        glyph.code = code;
        glyph.score = score;
        const auto* s = scores.begin();
        const size_t n = codes.size();
        for (size_t i = 0; i < n; ++i, ++s) {
            pieces[i].code = static_cast<uint8_t>(codes[i]);
            pieces[i].score = *s;
            pieces[i].next = i + 1 < n ? &pieces[i + 1] : nullptr;
            pieces[i].flags = i + 1 < n ? kPieceOfSplit : 0;
        }
        entry.glyph = &glyph;
        entry.alt_count = 2;
        entry.alt_first[0] = &glyph;
        entry.alt_length[0] = 1;
        entry.alt_first[1] = &pieces[0];
        entry.alt_length[1] = static_cast<uint8_t>(n);
        entry.alt_current = 1;
        entry.alt_chosen = 0;
    }
};

// In a word that did not verify, a split of a glyph no reading knew keeps
// it only when it reads as letters or digits, or surely; a reject cut into
// strokes, marks or further rejects stays whole.
TEST_F(WordRecognitionTest, AnUnreadGlyphStaysWholeUnlessItsSplitReadsBetter) {
    struct Case {
        const char* what;
        uint8_t code;  // the glyph's reading now
        bool was_reject;
        std::string pieces;
        std::initializer_list<uint8_t> scores;
        bool whole;
    };
    const Case cases[] = {
        {"a round letter cut into strokes", kCodeReject, true, "ii", {60, 50}, true},
        {"a sign cut into marks", kCodeReject, true, "'||", {63, 65, 42}, true},
        {"a piece no reading knew", kCodeReject, true, "\177c", {186, 55}, true},
        {"touching letters", kCodeReject, true, "rn", {40, 50}, false},
        {"touching letters, one accented", kCodeReject, true, "r\x8A", {40, 50}, false},
        {"letters that make no pair", kCodeReject, true, "TJ", {40, 50}, true},
        {"strokes read surely", kCodeReject, true, "ll", {10, 12}, false},
        {"marks read surely", kCodeReject, true, "--", {18, 16}, false},
        {"a glyph the fonts read", 'g', false, "ii", {60, 50}, false},
        {"a reject read whole before its splits", 'g', true, "ii", {60, 50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitCase k(c.code, c.code == kCodeReject ? 255 : 44, c.pieces, c.scores);
        EXPECT_EQ(SplitLeavesGlyphWhole(&Page().page, &k.entry, c.was_reject), c.whole);
        k.entry.alt_current = 0;  // the glyph whole is no split
        EXPECT_FALSE(SplitLeavesGlyphWhole(&Page().page, &k.entry, c.was_reject));
    }
}

// A combination that verified counts only when the dictionary can vouch
// for its split: no reject or doubtful piece, and, for a word read as
// several dictionary words, a sure split.
TEST_F(WordRecognitionTest, TheDictionaryVouchesOnlyForSplitsThatReadWell) {
    struct Case {
        std::string pieces;
        std::initializer_list<uint8_t> scores;
        bool several_words;
        bool settled;
        bool unvouched;
    };
    const Case cases[] = {
        {"il", {91, 121}, false, false, true}, {"rn", {60, 70}, false, false, false},
        {"rn", {60, 70}, true, false, true},   {"rn", {10, 20}, true, false, false},
        {"il", {91, 121}, false, true, false},
    };
    // A glyph the fonts read poorly: doubtful pieces that read better pass.
    for (const auto& [whole, unvouched] : {std::pair{150, false}, std::pair{100, true}}) {
        SCOPED_TRACE(whole);
        SplitCase k('m', static_cast<uint8_t>(whole), "rn", {120, 120});
        EXPECT_EQ(SplitUnvouched(&k.entry, 1, false), unvouched);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pieces << " " << *c.scores.begin() << " "
                                          << c.several_words << " " << c.settled);
        SplitCase k(kCodeReject, 255, c.pieces, c.scores);
        k.entry.state = c.settled ? kEntrySettled : kEntryOpen;
        EXPECT_EQ(SplitUnvouched(&k.entry, 1, c.several_words), c.unvouched);
        k.entry.alt_current = 0;
        EXPECT_FALSE(SplitUnvouched(&k.entry, 1, c.several_words));
    }
}

// Between two combinations that verify alike the focus takes the split only
// when it reads better than the glyph whole; a sure split is better, but not
// than a whole glyph that scores as well.
TEST_F(WordRecognitionTest, ASplitMustReadBetterThanTheGlyphWhole) {
    struct Case {
        uint8_t whole;
        std::initializer_list<uint8_t> scores;
        bool split_better;
    };
    const Case cases[] = {
        {10, {20, 22}, false}, {40, {20, 22}, true},  {44, {91, 121}, false},
        {80, {40, 50}, true},  {30, {30, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.whole} << " " << int{*c.scores.begin()});
        SplitCase k('g', c.whole, "il", c.scores);
        EXPECT_EQ(FocusAlternativeBetter(&k.entry), c.split_better);
    }
}

// Through word recognition: pieces that make a dictionary word are taken
// when they read well; a piece scoring above 96 leaves the word unverified.
TEST_F(WordRecognitionTest, ADoubtfulPieceDoesNotMakeTheWordVerify) {
    struct Case {
        uint8_t score;
        uint8_t answer;
        bool suspect;
    };
    const Case cases[] = {{60, 1, false}, {120, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.score});
        WordRecord* w = nullptr;
        GlyphRecord* reject = Word("bu", &w);
        script_.splits[reject] = {"rn"};
        script_.score = c.score;
        EXPECT_EQ(WordRecognize(&Page().page, w, kOptionWordPass), c.answer);
        EXPECT_EQ((w->flags & kWordSuspect) != 0, c.suspect);
    }
}

// A word of glyphs word recognition leaves whole (none doubtful enough to
// split) is written as the dictionaries verify it only when that is what
// its glyphs read: one that verifies only with a glyph made another letter
// stays as it came, suspect, for the page's later steps.
TEST_F(WordRecognitionTest, AWholeWordIsNotRewrittenIntoAnotherReading) {
    struct Case {
        const char* what;
        uint8_t first;  // the alternates of the second glyph, best first
        uint8_t second;
        uint8_t answer;
        bool suspect;
    };
    const Case cases[] = {
        {"the glyphs read the word", 'u', 'z', 1, false},
        {"only another letter makes the word", 'z', 'u', 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordRecord* w = Page().Text(line_, "b?rn", 10 + 400 * words_++);
        w->font_id = 1;
        w->flags = kWordSuspect;
        GlyphRecord* g = w->first_glyph->next;
        g->code = kCodeSeeAlts;
        Page().Alts(g, {c.first, c.second});
        script_.calls = 0;
        EXPECT_EQ(WordRecognize(&Page().page, w, kOptionWordPass), c.answer);
        EXPECT_EQ(script_.calls, 0);  // nothing was open
        EXPECT_EQ(w->glyph_count, 4);
        EXPECT_EQ((w->flags & kWordSuspect) != 0, c.suspect);
        const uint8_t reads =
            GlyphCode(g) == kCodeSeeAlts ? Page().page.alt_pool[g->alt_offset] : GlyphCode(g);
        EXPECT_EQ(reads, c.first);
    }
}

// A glyph the fonts could not read, shaped like letters run together that
// rise to the capitals' height, is tried as each ligature: the one that
// makes a dictionary word is written as its letters; a glyph too narrow or
// too low for two letters, a good reading, or a word no ligature makes is
// left as it came, suspect.
TEST_F(WordRecognitionTest, AnUnreadGlyphIsReadAsTheLigatureThatMakesTheWord) {
    struct Case {
        const char* text;  // '#' stands for the glyph
        uint8_t code;      // what the fonts read it as
        uint8_t score;
        int width;
        int height;  // above the baseline
        const char* reads;
        bool verified;
        bool rises_right = false;  // only the glyph's right part rises above the x
    };
    const Case cases[] = {
        {"#nd", kCodeReject, 255, 22, 30, "find", true},
        {"#at", kCodeReject, 255, 22, 30, "flat", true},
        {"o#er", kCodeReject, 255, 22, 30, "offer", true},
        {"o#ce", kCodeReject, 255, 30, 30, "office", true},
        {"#nd", '@', 80, 22, 30, "find", true},
        {"#nd", 'k', 160, 22, 30, "find", true},
        {"#nd", 'k', 120, 22, 30, "knd", false},                   // a fair reading
        {"#nd", 'K', 160, 22, 30, "Knd", false},                   // a capital, if poorly
        {"#nd", 0xD6, 80, 22, 30, "\xD6nd", false},                // an accented capital
        {"#nd", kCodeReject, 255, 12, 30, "\x7fnd", false},        // one letter wide
        {"#nd", kCodeReject, 255, 22, 20, "\x7fnd", false},        // no higher than an x
        {"#zq", kCodeReject, 255, 22, 30, "\x7fzq", false},        // no ligature makes a word
        {"o#", kCodeReject, 255, 22, 30, "o\x7f", false},          // one letter read beside it
        {"#nd", kCodeReject, 255, 22, 30, "\x7fnd", false, true},  // an r and a d run together
    };
    const SynthFont f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.text << " " << int{c.code} << " " << c.width << "x" << c.height);
        const std::string text = c.text;
        const size_t at = text.find('#');
        int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, text.substr(0, at), x, f);
        x += static_cast<int>(at) * (f.width + f.gap);
        std::vector<std::string> art(static_cast<size_t>(c.height),
                                     std::string(static_cast<size_t>(c.width), '#'));
        for (int row = 0; c.rises_right && row < c.height - f.x; ++row) {
            art[static_cast<size_t>(row)].replace(0, static_cast<size_t>(c.width - 5),
                                                  static_cast<size_t>(c.width - 5), '.');
        }
        Page().Glyph(w, c.code, x, f.baseline - c.height, art, c.score);
        x += c.width + f.gap;
        for (const char ch : text.substr(at + 1)) {
            const int top = f.baseline - (std::strchr("bdfhklt", ch) != nullptr ? f.cap : f.x);
            const int bottom = f.baseline + (std::strchr("gjpqy", ch) != nullptr ? f.descent : 0);
            Page().Box(w, static_cast<uint8_t>(ch), x, top, f.width, bottom - top);
            x += f.width + f.gap;
        }
        w->font_id = 1;
        w->flags = kWordSuspect;
        EXPECT_EQ(WordLigatureRead(&Page().page, w, Context(), line_), c.verified);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ(size_t{w->glyph_count}, Reads(w).size());
        EXPECT_EQ((w->flags & kWordSuspect) != 0, !c.verified);
    }
}

// A word read through a ligature teaches the page its image: a sample of
// the same image that read a sign or was undecided takes the ligature at
// all its places; an image the page had no sample of becomes one.
TEST_F(WordRecognitionTest, AWordReadThroughALigatureTeachesItsImage) {
    constexpr uint8_t kFi = 201;         // the fi ligature's code
    constexpr uint8_t kUndecided = 250;  // a sample whose reading is not decided
    struct Case {
        const char* what;
        int stored;  // the stored sample's reading, -1 none
    };
    const Case cases[] = {
        {"a sign", '@'},
        {"undecided", kUndecided},
        {"no sample", -1},
    };
    const SynthFont f;
    // A word of the glyph (22 wide, rising to the capitals) and letters.
    auto word = [&](const std::string& before, const std::string& after) {
        int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, before, x, f);
        x += static_cast<int>(before.size()) * (f.width + f.gap);
        GlyphRecord* g = Page().Box(w, '@', x, f.baseline - f.cap, 22, f.cap, 80);
        x += 22 + f.gap;
        for (const char ch : after) {
            Page().Box(w, static_cast<uint8_t>(ch), x, f.baseline - f.x, f.width, f.x);
            x += f.width + f.gap;
        }
        w->font_id = 1;
        w->flags = kWordSuspect;
        return std::pair{w, g};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SamplePoolOpen(), 0);
        REBlock empty{};
        LineSamplesCollect(&Page().page, &empty, 0);  // the page's first group
        const auto [other, other_glyph] = word("q", "zz");
        GlyphSample* stored = nullptr;
        if (c.stored >= 0) {
            stored = SampleCreate(other, other_glyph);
            ASSERT_NE(stored, nullptr);
            stored->code = static_cast<uint8_t>(c.stored);
            SampleStore(&Page().page, stored, 1);
        }
        const auto [w, g] = word("", "nd");
        EXPECT_TRUE(WordLigatureRead(&Page().page, w, Context(), line_));
        EXPECT_EQ(Reads(w), "find");
        if (stored != nullptr) {
            EXPECT_EQ(stored->code, kFi);
            EXPECT_EQ(GlyphCode(other_glyph), kFi);
        } else {
            const SampleProbe probe = SampleProbeMake(&Page().page, other, other_glyph);
            EXPECT_EQ(probe.code, kFi);
            SampleFree(probe.sample);
        }
    }
}

// The page's pass reads the suspect words only: a word that verified is
// not second-guessed.
TEST_F(WordRecognitionTest, ThePagePassReadsOnlySuspectWords) {
    const SynthFont f;
    WordRecord* words[2] = {};
    for (int i = 0; i < 2; ++i) {
        int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, "", x, f);
        Page().Box(w, kCodeReject, x, f.baseline - f.cap, 22, f.cap, 255);
        x += 22 + f.gap;
        Page().Box(w, 'n', x, f.baseline - f.x, f.width, f.x);
        x += f.width + f.gap;
        Page().Box(w, 'd', x, f.baseline - f.cap, f.width, f.cap);
        w->font_id = 1;
        w->flags = i == 0 ? kWordSuspect : 0;
        words[i] = w;
    }
    LigatureReadPass(&Page().page);
    EXPECT_EQ(Reads(words[0]), "find");
    EXPECT_EQ(words[0]->flags & kWordSuspect, 0);
    EXPECT_EQ(Reads(words[1]), "\x7fnd");
}

// A chain of records sharing one image (in brackets) whose letters are f's
// and then an i or an l takes the other of the two when that makes the
// word a word (suspect or passed as read); letters of their own images, a
// word as read and one that makes no word either way are left as they came.
TEST_F(WordRecognitionTest, ALigatureChainTakesTheOtherOfIAndL) {
    constexpr uint8_t kFi = 201;  // the ligatures' codes
    constexpr uint8_t kFl = 202;
    struct Case {
        const char* text;
        const char* reads;
        bool verified;
        uint16_t flags = kWordSuspect;
    };
    const Case cases[] = {
        {"[fi]at", "flat", true},         // a chain read fi: fl
        {"[fl]nd", "find", true},         // read fl: fi
        {"o[ffl]ce", "office", true},     // read ffl: ffi
        {"o[ffl]ce", "office", true, 0},  // passed by the verifier as read
        {"o[ffi]er", "offier", false},    // no word with an l either
        {"fiat", "fiat", false},          // four images: each letter is read by itself
        {"o[ff]lce", "offlce", false},    // the l is an image of its own
        {"[fi]nd", "find", false},        // a word as read
        {"{at", "flat", true},            // one glyph read as the fi ligature: fl, written out
        {"}nd", "find", true},            // read as the fl ligature: fi
        {"{zz", "\xC9zz", false},         // no word either way
        {"{Ies", "\xC9Ies", false},       // an I among small letters: the letters are in doubt
    };
    const SynthFont f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, "", x, f);
        bool in_chain = false;
        GlyphRecord* head = nullptr;  // the chain's first record
        GlyphRecord* last = nullptr;
        for (const char ch : std::string(c.text)) {
            if (ch == '[' || ch == ']') {
                in_chain = ch == '[';
                head = nullptr;
                if (!in_chain) {
                    last->flags = static_cast<uint8_t>(last->flags & ~kGlyphContinues);
                    x += 22 + f.gap;
                }
                continue;
            }
            if (in_chain) {
                last = Page().Box(w, static_cast<uint8_t>(ch), x, f.baseline - f.cap, 22, f.cap);
                last->flags |= kGlyphContinues;
                if (head == nullptr) {
                    head = last;
                }
                last->bitmap = head->bitmap;  // one image cut into the chain
                continue;
            }
            if (ch == '{' || ch == '}') {  // one glyph read as the fi or the fl ligature
                Page().Box(w, ch == '{' ? kFi : kFl, x, f.baseline - f.cap, 22, f.cap);
                x += 22 + f.gap;
                continue;
            }
            const int top = f.baseline - (std::strchr("bdfhklt", ch) != nullptr ? f.cap : f.x);
            Page().Box(w, static_cast<uint8_t>(ch), x, top, f.width, f.baseline - top);
            x += f.width + f.gap;
        }
        w->font_id = 1;
        w->flags = c.flags;
        EXPECT_EQ(WordChainLetterRead(&Page().page, w, Context(), line_), c.verified);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ(size_t{w->glyph_count}, Reads(w).size());
        if (c.verified) {
            EXPECT_EQ(w->flags & kWordSuspect, 0);
        } else {
            EXPECT_EQ(w->flags, c.flags);
        }
    }
}

// The piece cut from an f's image (the boxes overlap) that rises to the
// capitals, read as neither i nor l, becomes the one of them that makes the
// word a word; a piece of the x height, one apart from the f, or one where
// neither letter (or both) makes a word is left as it came.
TEST_F(WordRecognitionTest, ATallPieceCutFromAnFIsTheLigaturesIOrL) {
    struct Case {
        const char* text;  // '*' the piece after the f
        uint8_t code;      // what the piece was read as
        int height;        // its height above the baseline
        int overlap;       // columns it shares with the f
        const char* reads;
        bool verified;
    };
    const Case cases[] = {
        {"f*nd", 'e', 30, 3, "find", true},  {"f*at", 'E', 28, 2, "flat", true},
        {"f*nd", 'e', 20, 3, "fend", false},  // of the x height: an e
        {"f*nd", 'e', 30, 0, "fend", false},  // an image of its own
        {"f*zz", 'e', 30, 3, "fezz", false},  // no word either way
        {"o*ce", 'e', 30, 3, "oece", false},  // after no f
    };
    const SynthFont f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.code << " " << c.height);
        int x = 10 + 400 * words_++;
        WordRecord* w = Page().Text(line_, "", x, f);
        for (const char ch : std::string(c.text)) {
            if (ch == '*') {
                x -= c.overlap;
                Page().Box(w, c.code, x, f.baseline - c.height, 8, c.height);
                x += 8 + f.gap;
                continue;
            }
            const int top = f.baseline - (std::strchr("bdfhklt", ch) != nullptr ? f.cap : f.x);
            Page().Box(w, static_cast<uint8_t>(ch), x, top, f.width, f.baseline - top);
            x += f.width + (ch == 'f' ? 0 : f.gap);
        }
        w->font_id = 1;
        w->flags = kWordSuspect;
        EXPECT_EQ(WordTallPieceRead(&Page().page, w, Context(), line_), c.verified);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ((w->flags & kWordSuspect) != 0, !c.verified);
    }
}

TEST_F(WordRecognitionTest, ShortWordsMustReadAsWords) {
    struct Case {
        const char* text;
        uint8_t second_score;
        uint8_t high;  // 0: the text's own
        bool plausible;
    };
    const Case cases[] = {
        {"aS", 10, 0, true},    {"aT", 10, 0, false},  {"ab", 10, 0, true},
        {"a.", 10, 0, false},   {"Ta", 10, 0, true},   {"ab", 150, 0, true},
        {"ab", 150, 12, false}, {"ab", 144, 12, true}, {"abc", 150, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << int{c.second_score});
        WordRecord* w = nullptr;
        w = Page().Text(line_, c.text, 10 + 400 * words_++);
        w->first_glyph->next->score = c.second_score;
        if (c.high != 0) {
            w->high_size = c.high;  // the glyphs are 14 wide
        }
        EXPECT_EQ(ShortWordPlausible(&Page().page, w), c.plausible);
    }
}

// A glyph kept among its alternates is no letter by its code: a short word
// holding one reads as a word only when its first alternate is counted.
TEST_F(WordRecognitionTest, ShortWordsCountAlternatesOnlyWhenAsked) {
    struct Case {
        const char* text;  // '?' the glyph kept among its alternates
        uint8_t first;     // its first alternate
        bool alternates;
        bool plausible;
    };
    const Case cases[] = {
        {"an?", 'd', false, false}, {"an?", 'd', true, true}, {"?ot", 'n', true, true},
        {"an?", '.', true, false},  {"a?", 'T', true, false}, {"a?", 'S', true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.first << " " << c.alternates);
        WordRecord* w = Page().Text(line_, c.text, 10 + 400 * words_++);
        GlyphRecord* g = w->first_glyph;
        while (GlyphCode(g) != '?') {
            g = g->next;
        }
        g->code = kCodeSeeAlts;
        Page().Alts(g, {c.first, 'l'});
        EXPECT_EQ(ShortWordPlausible(&Page().page, w, c.alternates), c.plausible);
    }
}

// Every page starts with fresh counters, also after a run that ended early.
TEST_F(WordRecognitionTest, CountersStartAfreshEachPage) {
    auto dirty = [&] {
        ctx_->block_seg_tries = 30;
        ctx_->block_seg_hard = 20;
        ctx_->doubtful_pair_samples = 20;
        ctx_->split_glyph_count = 7;
    };
    auto clean = [&] {
        EXPECT_EQ(ctx_->block_seg_tries, 0);
        EXPECT_EQ(ctx_->block_seg_hard, 0);
        EXPECT_EQ(ctx_->doubtful_pair_samples, 0);
        EXPECT_EQ(ctx_->split_glyph_count, 0);
    };
    dirty();
    RecognizerPassCleanup(nullptr, ctx_);
    clean();
    dirty();
    ctx_->pass_ready = 0;
    EXPECT_EQ(WordPassBegin(&Page().page, ctx_), kPassNotReady);
    clean();
}

// A word's chain holds each record once, however the entries' chains run:
// an alternative whose length runs on into the next entry's glyph leaves
// that glyph linked once, with the count the chain's length.
TEST(WordChainRelinkTest, ARecordIsLinkedOnce) {
    GlyphRecord a{}, b{}, c{};
    a.next = &b;
    b.next = &c;
    WordSegEntry entries[2] = {};
    entries[0].alt_count = 1;
    entries[0].alt_first[0] = &a;
    entries[0].alt_length[0] = 3;  // runs on into the next entry's glyph
    entries[0].glyph = &a;
    entries[1].state = 1;
    entries[1].glyph = &c;
    WordRecord word{};
    ASSERT_EQ(WordChainRelink(&word, entries, 2), 3);
    EXPECT_EQ(word.first_glyph, &a);
    const GlyphRecord* order[] = {&a, &b, &c};
    const GlyphRecord* prev = nullptr;
    int n = 0;
    for (const GlyphRecord* g = word.first_glyph; g != nullptr && n < 4; g = g->next, ++n) {
        ASSERT_LT(n, 3);
        EXPECT_EQ(g, order[n]);
        EXPECT_EQ(g->prev, prev);
        prev = g;
    }
    EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace qel::testing
