// Italic words of upright lines read again against the other sets, on a
// two-set database: set 1 reads a ring poorly as 'a' (upright), set 2 reads
// it exactly as an italic 'o'; a bar is read by neither. Databases of more
// sets add ones reading the ring as 'o', upright or italic, more or less
// well.
#include "passes/italic_reread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/classifier_state.h"
#include "classifier/classifier_test_support.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "postproc/dict_main.h"
#include "postproc/dict_writer.h"

namespace qel::testing {
namespace {

constexpr uint8_t kHigh = 30;

const std::vector<std::string> kRing = {
    "..######..", ".########.", "###....###", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "##......##", "##......##", "##......##", "##......##",
    "##......##", "##......##", "###....###", ".########.", "..######..",
};
const std::vector<std::string> kBar(29, "....##....");

class ItalicRereadTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        PageBuilder probe;
        GlyphRecord* g = probe.Glyph(
            probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, kHigh, 20)), 0,
            0, kRing);
        ASSERT_EQ(FeaturesExtract(g, kHigh, ring_.data()) & 1, 1);
        ASSERT_NE(OpenSets({kSetItalicExact}), nullptr);
    }
    void TearDown() override {
        pb_.reset();
        Close();
        DictMainFree();
        RecognizerTest::TearDown();
    }
    void Close() {
        if (ctx_ != nullptr) {
            RecognizerTablesUnlock(ctx_);
            RecognizerClose(ctx_);
            ctx_ = nullptr;
        }
    }
    // A database of set 1 (the words' own, reading the ring poorly as an
    // upright 'a') and sets 2.. reading it as 'o': each given by its style
    // bits and the features its prototype has moved (0 exact, 4 a good
    // reading at 16).
    struct OtherSet {
        uint8_t style;
        int mismatch;
    };
    static constexpr OtherSet kSetItalicExact = {kGlyphItalic, 0};
    RecognitionContext* OpenSets(const std::vector<OtherSet>& others) {
        Close();
        VqdbPrototype own = ProtoFrom('a', ring_.data(), 6);
        own.height_ratio = static_cast<uint8_t>(own.height_ratio & ~3);
        VqdbContents db = Contents(static_cast<uint16_t>(1 + others.size()));
        db.fonts[0] = OneLeafFont({own});
        for (size_t i = 0; i < others.size(); ++i) {
            VqdbPrototype p = ProtoFrom('o', ring_.data(), others[i].mismatch);
            p.height_ratio = static_cast<uint8_t>((p.height_ratio & ~3) | others[i].style);
            db.fonts[i + 1] = OneLeafFont({p});
        }
        ctx_ = Open(db);
        ClassifierStateReset();
        return ctx_;
    }
    // A line of words; each word a string of glyphs: 'o' a ring read 'a' at
    // score 100 by set 1, '?' the ring read as a sign at score 100, '|' a
    // bar read 'l' at score 20; a word starting
    // with '*' is italic.
    WordRecord* LineOf(const std::vector<std::string>& words, size_t wanted) {
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 30000, 200}), {0, 0, 30000, 200}, kHigh, 20);
        int x = 0;
        WordRecord* out = nullptr;
        for (size_t k = 0; k < words.size(); ++k) {
            WordRecord* w = pb_->Word(line_);
            w->font_id = 1;
            w->high_size = kHigh;
            w->low_size = 20;
            for (char c : words[k]) {
                if (c == '*') {
                    w->flags |= kWordItalic;
                } else if (c == 'o') {
                    pb_->Glyph(w, x, 0, kRing, 'a', 100);
                } else if (c == '?') {
                    pb_->Glyph(w, x, 0, kRing, '?', 100);
                } else {
                    pb_->Glyph(w, x, 0, kBar, 'l', 20);
                }
                x += 14;
            }
            x += 20;
            if (k == wanted) {
                out = w;
            }
        }
        ctx_->cur_line = line_;
        ctx_->alt_pool_next = kAltPoolFirst;
        return out;
    }
    // The main dictionary holds `words` (none loaded when empty).
    void LoadWords(const std::vector<std::string>& words) {
        DictMainFree();
        if (words.empty()) {
            return;
        }
        std::vector<DictWriterWord> list;
        for (const std::string& w : words) {
            list.push_back({w});
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(DictWrite(list, &bytes, nullptr, &error)) << error;
        const std::string path = dir_.file("main.dict");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(DictMainLoad(0, path.c_str()), 0);
    }
    std::string Codes(const WordRecord* w) {
        std::string s;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            s += static_cast<char>(GlyphCode(g));
        }
        return s;
    }

    FeatureBuf ring_{};
    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
};

TEST_F(ItalicRereadTest, AnItalicWordOfAnUprightLineTakesItalicReadingsWhenMostOfItReadsBetter) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        size_t word;
        uint16_t taken;
        const char* codes;
        uint16_t kept;  // sets kept for the page after the word
        std::vector<OtherSet> others = {kSetItalicExact};
        int16_t italic_font = 2;  // the set the 'o's are read from, and kept
        int16_t kept_before = 0;  // a set kept for the page by an earlier word
    };
    const std::vector<Case> cases = {
        {"italic word in an upright line", {"||", "*oo", "||"}, 1, 2, "oo", 1},
        {"half of its glyphs read better", {"||", "*o|", "||"}, 1, 1, "ol", 1, {kSetItalicExact}, 2, 2},
        // Searched, the one set that reads the ring reads the bar not at
        // all: it reads the word poorly on the whole and is not taken.
        {"half of its glyphs read by no set kept", {"||", "*o|", "||"}, 1, 0, "al", 0},
        // Nor is a set kept that reads one glyph of three.
        {"a single letter among three goes back", {"||", "*o||", "||"}, 1, 0, "all", 0},
        {"upright word", {"||", "oo", "||"}, 1, 0, "aa", 0},
        {"italic line", {"*||", "*oo", "||"}, 1, 0, "aa", 0},
        {"a lone sign is no italic word", {"||", "*?", "||"}, 1, 0, "?", 0},
        // The set that reads the glyph best is kept, not the first that
        // reads it well.
        {"the best italic set, not the first good one",
         {"||", "*oo", "||"},
         1,
         2,
         "oo",
         1,
         {{kGlyphItalic, 4}, {kGlyphItalic, 0}},
         3},
        {"a bold italic set is italic",
         {"||", "*oo", "||"},
         1,
         2,
         "oo",
         1,
         {{kGlyphItalic, 4}, {kGlyphItalic | 1, 0}},
         3},
        // An upright set reading the ring exactly is no italic reading.
        {"upright sets are not asked",
         {"||", "*oo", "||"},
         1,
         2,
         "oo",
         1,
         {{0, 0}, {1, 0}, {kGlyphItalic, 4}},
         4},
        {"a database without italic sets", {"||", "*oo", "||"}, 1, 0, "aa", 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenSets(c.others), nullptr);
        WordRecord* w = LineOf(c.words, c.word);
        ItalicSets sets{};
        if (c.kept_before != 0) {
            sets.fonts[0] = c.kept_before;
            sets.count = 1;
        }
        EXPECT_EQ(ItalicWordReread(pb_->page(), ctx_, w, &sets), c.taken);
        EXPECT_EQ(Codes(w), c.codes);
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            EXPECT_EQ((g->flags & kGlyphItalic) != 0, GlyphCode(g) == 'o');
            EXPECT_EQ(g->font_id == c.italic_font, GlyphCode(g) == 'o');
        }
        // The set that read the ring well is kept for the page.
        EXPECT_EQ(sets.count, c.kept);
        if (c.kept > 0) {
            EXPECT_EQ(sets.fonts[0], c.italic_font);
        }
    }
}

// An upright reading that is a word of the dictionary was in doubt, not
// wrong: it gives way only to an italic reading that is a word too. Stops
// beside the letters are not asked; a single letter is no word.
TEST_F(ItalicRereadTest, AKnownUprightWordGivesWayOnlyToAKnownItalicWord) {
    struct Case {
        const char* name;
        const char* word;
        std::vector<std::string> dict;
        uint16_t taken;
        const char* codes;
    };
    const std::vector<Case> cases = {
        {"no dictionary", "*oo", {}, 2, "oo"},
        {"a known upright word stays", "*oo", {"aa"}, 0, "aa"},
        {"a known word gives way to a known word", "*oo", {"aa", "oo"}, 2, "oo"},
        {"an unknown upright word gives way", "*oo", {"oo", "al"}, 2, "oo"},
        {"a stop after the letters is not asked", "*oo?", {"aa"}, 0, "aa?"},
        {"a lone letter is no known word", "*o", {"aa"}, 1, "o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(OpenSets({kSetItalicExact}), nullptr);
        LoadWords(c.dict);
        WordRecord* w = LineOf({"||", c.word, "||"}, 1);
        ItalicSets sets{};
        EXPECT_EQ(ItalicWordReread(pb_->page(), ctx_, w, &sets), c.taken);
        EXPECT_EQ(Codes(w), c.codes);
        // The set is kept for the page even where the word stays upright.
        EXPECT_EQ(sets.count, 1);
    }
}

TEST_F(ItalicRereadTest, EverySetIsSearchedOncePerPageAtMost) {
    WordRecord* w = LineOf({"||", "*oo", "||"}, 1);
    ItalicSets sets{};
    sets.full_searches = kItalicFullSearches;
    // Nothing kept and no search left: the word stays as it is.
    EXPECT_EQ(ItalicWordReread(pb_->page(), ctx_, w, &sets), 0);
    EXPECT_EQ(Codes(w), "aa");
    // The kept set is asked without a search.
    sets.fonts[0] = 2;
    sets.count = 1;
    EXPECT_EQ(ItalicWordReread(pb_->page(), ctx_, w, &sets), 2);
    EXPECT_EQ(Codes(w), "oo");
}

// The readings of one page (the page itself, then a thinned or thickened
// copy of it) share the page's sets: the set the first reading's search
// chose reads the second's word, and every set is searched once. The next
// page starts with none.
TEST_F(ItalicRereadTest, ThePagesReadingsShareOneSearchOfTheSets) {
    ASSERT_NE(OpenSets({{kGlyphItalic, 4}, {kGlyphItalic, 0}}), nullptr);
    ItalicSetsReset();
    for (int reading = 0; reading < 2; ++reading) {
        SCOPED_TRACE(reading);
        WordRecord* w = LineOf({"||", "*oo", "||"}, 1);
        EXPECT_EQ(ItalicWordReread(pb_->page(), ctx_, w), 2);
        EXPECT_EQ(Codes(w), "oo");
        EXPECT_EQ(w->first_glyph->font_id, 3);
        const ItalicSets& sets = ItalicSetsOfPage();
        EXPECT_EQ(sets.full_searches, 1);
        ASSERT_EQ(sets.count, 1);
        EXPECT_EQ(sets.fonts[0], 3);
    }
    ItalicSetsReset();
    EXPECT_EQ(ItalicSetsOfPage().count, 0);
    EXPECT_EQ(ItalicSetsOfPage().full_searches, 0);
}

}  // namespace
}  // namespace qel::testing
