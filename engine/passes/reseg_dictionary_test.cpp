// Word re-segmentation with the real word verification: a letter broken in
// two is read whole from the page's own sample of it, and the dictionary
// decides whether the word takes the merged reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classifier/glyph_samples.h"
#include "classifier/sample_collect.h"
#include "classifier/word_verify_entry.h"
#include "passes/recognizer_test_env.h"
#include "passes/word_alternatives.h"
#include "passes/word_reseg.h"

namespace qel::testing {
namespace {

// Glyph flag: this piece and the next are one split (glyph_edit.h).
constexpr uint8_t kSplitPieceFlag = 0x04;

// A broken 'm' in a word that the dictionary knows: the page's own sample of
// a whole 'm' reads the merged pieces, and the dictionary takes the word.
class ResegDictionaryTest : public FixtureRecognizerTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"modern", "hello", "dear", "in", "the", "tire", "wear", "and", "arid"});
        ASSERT_EQ(SamplePoolOpen(), 0);
        block_ = Page().Block();
        line_ = Page().Line(block_);
        line_->high_size = 30;
        line_->low_size = 20;
        ctx_->cur_line = line_;
        REBlock empty{};
        LineSamplesCollect(&Page().page, &empty, 0);
        ASSERT_NE(ctx_->sample_groups, nullptr);
        ASSERT_EQ(PostProcArenaInit(), 0);
    }
    void TearDown() override {
        PostProcArenaFree();
        MorphologyTablesFree();
        if (ctx_ != nullptr) {
            WordResegmentReset(ctx_);
        }
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // An 'm' of three stems under one arch, 20 rows high; its left part
    // (first stem and the arch's left half) and its right part apart.
    static std::vector<std::string> M(int from, int to) {
        std::vector<std::string> rows;
        for (int y = 0; y < 20; ++y) {
            std::string r(22, '.');
            for (int x = 0; x < 22; ++x) {
                bool arch = y < 3;
                bool stem = x < 3 || (x >= 9 && x < 12) || x >= 19;
                if (arch || stem) {
                    r[x] = '#';
                }
            }
            rows.push_back(r.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
        }
        return rows;
    }
    WordRecord* SampleWord() {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->font_id = 1;
        w->high_size = 30;
        w->low_size = 20;
        GlyphRecord* m = p.Glyph(w, 'm', 2000, 80, M(0, 22), 5);
        GlyphSample* s = SampleCreate(w, m);
        EXPECT_NE(s, nullptr);
        if (s != nullptr) {
            SampleStore(&p.page, s, 1);
        }
        return w;
    }

    // A page sample of a whole letter drawn from rows, far right of the
    // words under test.
    void SampleOf(uint8_t code, const std::vector<std::string>& rows, int left) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->font_id = 1;
        w->high_size = 30;
        w->low_size = 20;
        GlyphRecord* g = p.Glyph(w, code, left, 70, rows, 5);
        GlyphSample* s = SampleCreate(w, g);
        ASSERT_NE(s, nullptr);
        SampleStore(&p.page, s, 1);
    }
    static std::vector<std::string> Columns(const std::vector<std::string>& rows, int from,
                                            int to) {
        std::vector<std::string> out;
        for (const std::string& r : rows) {
            out.push_back(r.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
        }
        return out;
    }
    static std::string Text(const WordRecord* w) {
        std::string text;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            text.push_back(static_cast<char>(GlyphCode(g)));
        }
        return text;
    }

    // The word as it reads, a glyph kept among its alternates as its first.
    static std::string Reading(const REPage* page, const WordRecord* w) {
        std::string text;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            text.push_back(static_cast<char>(ResegLetter(page, g)));
        }
        return text;
    }

    // A doubtful word of the sample's font on the test line.
    WordRecord* SuspectWord() {
        WordRecord* w = Page().Word(line_);
        w->font_id = 1;
        w->flags = kWordSuspect;
        w->high_size = 30;
        w->low_size = 20;
        return w;
    }
    void StepToTheEnd() {
        int calls = 0;
        while (WordResegmentPass(&Page().page) != 0 && ++calls < 10) {
        }
    }
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

TEST_F(ResegDictionaryTest, APiecedLetterIsMergedWhenTheDictionaryKnowsTheWord) {
    SampleWord();
    TestPage& p = Page();
    WordRecord* w = SuspectWord();
    // "r" + "n" pieces of the 'm', then "odern" in the synthetic font.
    GlyphRecord* left = p.Glyph(w, 'r', 100, 80, M(0, 11), 70);
    GlyphRecord* right = p.Glyph(w, 'n', 111, 80, M(11, 22), 70);
    int x = 126;
    for (char ch : std::string("odern")) {
        int top = ch == 'd' ? 70 : 80;
        p.Box(w, static_cast<uint8_t>(ch), x, top, 12, 100 - top, 30);
        x += 15;
    }
    EXPECT_EQ(w->glyph_count, 7);

    ctx_->merge_count = 0;
    StepToTheEnd();
    EXPECT_EQ(ctx_->merge_count, 1);
    ASSERT_EQ(w->glyph_count, 6);
    std::string text;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        text.push_back(static_cast<char>(GlyphCode(g)));
    }
    EXPECT_EQ(text, "modern");
    EXPECT_EQ(w->flags & kWordSuspect, 0);
    EXPECT_NE(w->first_glyph, left);
    EXPECT_NE(w->first_glyph, right);
    EXPECT_EQ(w->first_glyph->rect.left, 100);
    EXPECT_EQ(w->first_glyph->rect.right, 122);
}

TEST_F(ResegDictionaryTest, APieceThatReadsWellDoesNotHideTheWholeLetter) {
    SampleWord();
    TestPage& p = Page();
    WordRecord* w = SuspectWord();
    // The left piece reads as well as the merged 'm', so the search's list
    // of runs keeps only the piece; the right piece reads poorly. Together
    // the pieces cost more than the one letter they make.
    p.Glyph(w, 'r', 100, 80, M(0, 11), 0);
    p.Glyph(w, 'n', 111, 80, M(11, 22), 30);
    int x = 126;
    for (char ch : std::string("odern")) {
        int top = ch == 'd' ? 70 : 80;
        p.Box(w, static_cast<uint8_t>(ch), x, top, 12, 100 - top, 30);
        x += 15;
    }
    StepToTheEnd();
    std::string text;
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        text.push_back(static_cast<char>(GlyphCode(g)));
    }
    EXPECT_EQ(text, "modern");
    EXPECT_EQ(w->flags & kWordSuspect, 0);
}

TEST_F(ResegDictionaryTest, TheWordStaysWhenTheMergedReadingIsNoBetter) {
    SampleWord();
    TestPage& p = Page();
    WordRecord* w = SuspectWord();
    // The pieces already read well: nothing may replace them on score alone.
    GlyphRecord* left = p.Glyph(w, 'r', 100, 80, M(0, 11), 0);
    GlyphRecord* right = p.Glyph(w, 'n', 111, 80, M(11, 22), 0);
    StepToTheEnd();
    ASSERT_EQ(w->glyph_count, 2);
    EXPECT_EQ(w->first_glyph, left);
    EXPECT_EQ(left->next, right);
    EXPECT_EQ(right->prev, left);
}

// A 'd' of a 'c' and a stem two columns apart (30 rows, the bowl in the
// lower 20), and an 'H' of two bars and a dash.
std::vector<std::string> DArt() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string r(14, '.');
        for (int x = 0; x < 14; ++x) {
            bool bowl = y >= 10 && x < 9 && (x < 3 || y < 13 || y >= 27);
            bool stem = x >= 11;
            r[static_cast<size_t>(x)] = bowl || stem ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}
std::vector<std::string> HArt() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string r(15, '.');
        for (int x = 0; x < 15; ++x) {
            bool bar = x < 3 || x >= 12;
            bool dash = y >= 14 && y < 17;
            r[static_cast<size_t>(x)] = bar || dash ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

// A 'w' of two 'v's side by side, 22 columns, in the lower 20 of 30 rows.
std::vector<std::string> WArt() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string r(22, '.');
        const int in = (y - 10) * 5 / 19;
        for (int half = 0; half < 2 && y >= 10; ++half) {
            for (int x : {in, in + 1, 9 - in, 10 - in}) {
                r[static_cast<size_t>(11 * half + x)] = '#';
            }
        }
        rows.push_back(r);
    }
    return rows;
}

struct PieceArt {
    uint8_t code;
    uint8_t score;
    int from;  // columns of the letter's art
    int to;
    const char* alts = nullptr;  // a doubtful piece (code 207) and its alternates
};

struct WordCase {
    const char* name;
    uint8_t letter;  // the page's sample of the whole letter
    std::vector<std::string> art;
    std::vector<PieceArt> pieces;
    std::string rest;
    bool morphology;  // the word alternatives' tables are loaded
    std::string after;
};

// Broken letters of a doubtful word read whole by the page's own sample of
// the letter, and the rules that keep pieces apart.
// Two letters run together that the page has a sample of, as one image
// read as the pair ("rn"): a doubtful word whose two pieces the split cut
// there keeps its pieces when the merged image reads as the very same two
// letters, the pieces scoring as the pair's sample; two glyphs no split
// made are merged as before.
TEST_F(ResegDictionaryTest, PiecesOfASplitStayWhenTheirMergeReadsAsThemselves) {
    for (bool split : {true, false}) {
        SCOPED_TRACE(split);
        TearDown();
        SetUp();
        TestPage& p = Page();
        WordRecord* sample_word = p.Word(line_);
        sample_word->font_id = 1;
        sample_word->high_size = 30;
        sample_word->low_size = 20;
        GlyphSample* pair = SampleCreate(sample_word, p.Glyph(sample_word, 'r', 2000, 80, M(0, 22), 5));
        ASSERT_NE(pair, nullptr);
        pair->code2 = 'n';
        SampleStore(&p.page, pair, 1);
        WordRecord* w = SuspectWord();
        int x = 40;
        for (char ch : std::string("mode")) {
            const int top = ch == 'd' ? 70 : 80;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 12, 100 - top, 30);
            x += 15;
        }
        GlyphRecord* left = p.Glyph(w, 'r', 100, 80, M(0, 11), 70);
        GlyphRecord* right = p.Glyph(w, 'n', 111, 80, M(11, 22), 70);
        if (split) {
            left->flags |= kSplitPieceFlag;
        }
        StepToTheEnd();
        EXPECT_EQ(Text(w), "modern");
        EXPECT_EQ(w->flags & kWordSuspect, 0);
        const GlyphRecord* r = w->first_glyph->next->next->next->next;
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->next, nullptr);
        if (split) {
            EXPECT_EQ(r, left);
            EXPECT_EQ(r->next, right);
            EXPECT_EQ(r->rect.right, 111);
            EXPECT_EQ(r->next->rect.left, 111);
            EXPECT_LT(r->score, 70);
            EXPECT_LT(r->next->score, 70);
        } else {
            EXPECT_NE(r, left);
            EXPECT_EQ(r->rect.left, 100);
            EXPECT_EQ(r->rect.right, 122);
            EXPECT_EQ(r->next->rect.right, 122);
        }
    }
}

TEST_F(ResegDictionaryTest, WordCasesOfBrokenLetters) {
    const std::vector<WordCase> cases = {
        {"rn is m", 'm', M(0, 22), {{'r', 70, 0, 11}, {'n', 70, 11, 22}}, "odern", false, "modern"},
        // A 'c' read well beside a stem two columns off stays "cl".
        {"cl stays cl", 'd', DArt(), {{'c', 40, 0, 9}, {'l', 60, 11, 14}}, "ear", false, "clear"},
        // The same pieces with a doubtful 'c' may be one letter.
        {"a doubtful c and l are a d",
         'd',
         DArt(),
         {{'c', 60, 0, 9}, {'l', 60, 11, 14}},
         "ear",
         false,
         "dear"},
        // The halves of a 'w' each read well as a 'v'.
        {"two level v are a w",
         'w',
         WArt(),
         {{'v', 10, 0, 11}, {'v', 10, 11, 22}},
         "ear",
         false,
         "wear"},
        // A 'y' with no tail below the 'v' beside it is a 'v'.
        {"a tailless y and a v are a w",
         'w',
         WArt(),
         {{'y', 10, 0, 11}, {'v', 10, 11, 22}},
         "ear",
         false,
         "wear"},
        {"bar dash bar is H",
         'H',
         HArt(),
         {{'l', 60, 0, 3}, {'-', 60, 3, 12}, {'l', 60, 12, 15}},
         "ello",
         false,
         "Hello"},
        // "re" is a prefix of the word alternatives' tables: the first
        // position stays confirmed and is never merged with the second.
        {"a confirmed prefix is kept",
         'm',
         M(0, 22),
         {{'r', 70, 0, 11}, {'e', 70, 11, 22}},
         "odern",
         true,
         "reodern"},
        {"the same word without the tables",
         'm',
         M(0, 22),
         {{'r', 70, 0, 11}, {'e', 70, 11, 22}},
         "odern",
         false,
         "modern"},
        // A doubtful piece read 'i' makes the prefix "re" only through its
        // alternate 'r': that confirms no letter the piece is read as, and
        // the pieces are merged.
        {"a prefix through another alternate is no confirmation",
         'm',
         M(0, 22),
         {{kCodeSeeAlts, 70, 0, 11, "ir"}, {'e', 70, 11, 22}},
         "odern",
         true,
         "modern"},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.morphology) {
            ASSERT_EQ(MorphologyTablesLoad(ctx_), 0);
        }
        SampleOf(c.letter, c.art, 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        const int left = 100;
        uint16_t slot = 2;  // the pool's first slot of alternates
        for (const PieceArt& piece : c.pieces) {
            GlyphRecord* g = p.Glyph(w, piece.code, left + piece.from, 70,
                                     Columns(c.art, piece.from, piece.to), piece.score);
            if (piece.alts != nullptr) {
                std::memcpy(p.page.alt_pool + slot, piece.alts, std::strlen(piece.alts));
                g->alt_offset = slot;
                slot = static_cast<uint16_t>(slot + 8);
            }
        }
        int x = left + static_cast<int>(c.art[0].size()) + 4;
        for (char ch : c.rest) {
            int top = ch == 'd' || ch == 'l' ? 70 : 80;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 12, 100 - top, 30);
            x += 15;
        }
        StepToTheEnd();
        EXPECT_EQ(Text(w), c.after);
        EXPECT_EQ(w->glyph_count, c.after.size());
        ExpectPageInvariants(p.page);
    }
}

// A 'T' of 15 columns and 30 rows: a three-row arm and a three-column stem.
std::vector<std::string> TArt() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string r(15, '.');
        for (int x = 0; x < 15; ++x) {
            r[static_cast<size_t>(x)] = y < 3 || (x >= 6 && x < 9) ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

// The left end of a capital's arm broken off as a speck joins the capital
// when it stands level with the capital's top; one standing above stays a
// mark of its own.
TEST_F(ResegDictionaryTest, ABrokenArmEndJoinsItsCapital) {
    struct Case {
        const char* name;
        int lift;  // rows the speck stands above the capital's top
        std::string after;
    } cases[] = {
        {"level with the top", 0, "The"},
        {"above the top", 3, "'The"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SampleOf('T', TArt(), 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        std::vector<std::string> arm = Columns(TArt(), 0, 2);
        arm.resize(2);
        p.Glyph(w, '\'', 100, 70 - c.lift, arm, 30);
        p.Glyph(w, 'T', 103, 70, Columns(TArt(), 3, 15), 10);
        int x = 122;
        for (char ch : std::string("he")) {
            const int top = ch == 'h' ? 70 : 80;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 12, 100 - top, 30);
            x += 15;
        }
        WordResegment(&p.page, w, 0);
        EXPECT_EQ(Text(w), c.after);
        ExpectPageInvariants(p.page);
    }
}

// A letter of light print whose hairline is gone: a stem from row `stem_top`
// and, four columns right of it, the rest of the arch (rows 10-12) with its
// right stem; 14 columns, 30 rows. 'h' (a tall stem) or 'n'. `spread`
// columns more between the pieces.
std::vector<std::string> ArchArt(int stem_top, int spread = 0) {
    std::vector<std::string> rows;
    const int width = 14 + spread;
    for (int y = 0; y < 30; ++y) {
        std::string r(static_cast<size_t>(width), '.');
        for (int x = 0; x < width; ++x) {
            bool stem = x < 3 && y >= stem_top;
            bool arch = y >= 10 && y < 13 && x >= 7 + spread;
            bool right = x >= 11 + spread && y >= 10;
            r[static_cast<size_t>(x)] = stem || arch || right ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

struct LightCase {
    const char* name;
    std::vector<std::string> art;  // the page's own sample of the letter
    uint8_t letter;
    std::string before;  // glyphs before the pieces
    uint8_t piece_score;
    std::string after_pieces;
    uint16_t flags;
    uint8_t gap_slack;
    std::string text;  // the word afterwards
    int spread = 0;    // columns moved between the pieces
};

// The pieces of a letter that light print broke, four columns apart: a gap
// within the page's slack costs the merged letter nothing, a short word may
// take the merged reading when the dictionary knows it, and a word that
// already read as a word takes only a dictionary reading that reads better.
TEST_F(ResegDictionaryTest, PiecesOfLightPrint) {
    const std::vector<LightCase> cases = {
        {"a short word needs a light page", ArchArt(10), 'n', "i", 30, "", kWordSuspect, 0, "iir"},
        {"a short word on a light page", ArchArt(10), 'n', "i", 30, "", kWordSuspect, 4, "in"},
        {"a word that read as a word gives way to a better one", ArchArt(0), 'h', "t", 60, "e", 0,
         4, "the"},
        {"but not to one that reads no better", ArchArt(0), 'h', "t", 5, "e", 0, 4, "tire"},
        // Light print's gaps within a letter are as wide as those between
        // letters: pieces past the usual reach of a join still join there.
        {"pieces far apart stay apart", ArchArt(10, 4), 'n', "i", 60, "", kWordSuspect, 0, "iir",
         4},
        {"pieces far apart on a light page", ArchArt(10, 4), 'n', "i", 60, "", kWordSuspect, 7,
         "in", 4},
    };
    // The pieces read 'i' (the stem) and 'r' (the arch and right stem).
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SampleOf(c.letter, c.art, 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        w->flags = c.flags;
        int x = 100;
        for (char ch : c.before) {
            int top = ch == 't' ? 74 : 80;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 6, 100 - top, 30);
            x += 10;
        }
        p.Glyph(w, 'i', x, 70, Columns(c.art, 0, 3), c.piece_score);
        p.Glyph(w, 'r', x + 7 + c.spread, 70, Columns(c.art, 7 + c.spread, 14 + c.spread),
                c.piece_score);
        x += 18 + c.spread;
        for (char ch : c.after_pieces) {
            p.Box(w, static_cast<uint8_t>(ch), x, 80, 12, 20, 30);
            x += 15;
        }
        WordResegment(&p.page, w, c.gap_slack);
        EXPECT_EQ(Text(w), c.text);
        EXPECT_EQ(w->glyph_count, c.text.size());
        ExpectPageInvariants(p.page);
    }
}

// A stem of the small letters' height with a dot three rows above it: an
// 'i' 25 rows tall.
std::vector<std::string> DottedStem() {
    std::vector<std::string> rows = {"###", "###", "###", "...", "..."};
    for (int y = 0; y < 20; ++y) {
        rows.emplace_back("###");
    }
    return rows;
}

struct StemCase {
    const char* name;
    bool dotted;  // the stem read 'i' has its dot
    std::string text;
    // The first letter reads 'i' only as the first of its alternates ("il"):
    // once the word is taken so, it is written as the letter it was taken
    // for, since nothing later looks a word that short up again and an
    // undecided letter would end as a reject ("~n").
    bool among_alternates = false;
};

// A short word's letter broken into a stem and its arch: on a page of
// ordinary print a short word takes a merged reading only when the merge
// mends a stem that reads 'i' without its dot ("iir" of "in").
TEST_F(ResegDictionaryTest, AShortWordTakesTheJoinOfAStemWithoutItsDot) {
    const std::vector<StemCase> cases = {
        {"the stem without a dot joins its arch", false, "in"},
        {"a stem as tall as a dotted i stays", true, "iir"},
        {"an undecided first letter is written as read", false, "in", true},
    };
    const std::vector<std::string> art = ArchArt(10);
    for (const StemCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SampleOf('n', art, 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        GlyphRecord* first = p.Glyph(w, 'i', 100, 75, DottedStem(), 30);
        if (c.among_alternates) {
            std::memcpy(p.page.alt_pool + 2, "il", 2);
            first->code = kCodeSeeAlts;
            first->alt_offset = 2;
        }
        // The stem's own rows (10-29), or the 30 rows of the letter's box.
        const int from = c.dotted ? 0 : 10;
        std::vector<std::string> stem;
        for (int y = from; y < 30; ++y) {
            stem.push_back(art[static_cast<size_t>(y)].substr(0, 3));
        }
        p.Glyph(w, 'i', 110, 70 + from, stem, 30);
        p.Glyph(w, 'r', 117, 70, Columns(art, 7, 14), 30);
        WordResegment(&p.page, w, 0);
        EXPECT_EQ(Text(w), c.text);
        EXPECT_EQ(w->glyph_count, c.text.size());
        ExpectPageInvariants(p.page);
    }
}

// An 'n' of the small letters' height (20 rows): two stems under an arch.
// Broken at the arch's right end, its left part (stem and arch) reads 'r' and
// its right stem 'i'.
std::vector<std::string> SmallNArt() {
    std::vector<std::string> rows;
    for (int y = 0; y < 20; ++y) {
        std::string r(14, '.');
        for (int x = 0; x < 14; ++x) {
            const bool stems = x < 3 || x >= 11;
            const bool arch = y < 3;
            r[static_cast<size_t>(x)] = stems || arch ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

struct RightStemCase {
    const char* name;
    uint16_t flags;  // the word's flags from word recognition
    bool dotted;     // the right stem has a dot above it
    std::string text;
    // The 'd' reads so only as the first of its alternates ("dl"), as a
    // letter of broken print often does before its word is written.
    bool d_among_alternates = false;
};

// The right stem of a broken 'n' reads well as an 'i' but has no dot: the
// word is looked at again even where it read as a word ("arid" of "and"),
// and the stem joins the piece before it. A stem with its dot is an 'i'.
TEST_F(ResegDictionaryTest, AStemWithoutItsDotJoinsThePieceBeforeIt) {
    const std::vector<RightStemCase> cases = {
        {"a word read as a word", 0, false, "and"},
        {"a doubtful word", kWordSuspect, false, "and"},
        {"a stem with its dot stays an i", 0, true, "arid"},
        {"in a doubtful word as well", kWordSuspect, true, "arid"},
        {"a word whose last letter is kept among alternates", 0, false, "and", true},
        {"a doubtful one", kWordSuspect, false, "and", true},
        {"with its dot the stem stays there too", 0, true, "arid", true},
    };
    const std::vector<std::string> art = SmallNArt();
    for (const RightStemCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SampleOf('n', art, 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        w->flags = c.flags;
        p.Box(w, 'a', 100, 80, 12, 20, 10);
        // The arch's piece reads poorly, the stem well.
        p.Glyph(w, 'r', 115, 80, Columns(art, 0, 9), 40);
        std::vector<std::string> stem = Columns(art, 11, 14);
        if (c.dotted) {
            stem.insert(stem.begin(), {"###", "###", "###", "...", "..."});
        }
        p.Glyph(w, 'i', 126, c.dotted ? 75 : 80, stem, 20);
        GlyphRecord* d = p.Box(w, 'd', 132, 70, 12, 30, 10);
        if (c.d_among_alternates) {
            std::memcpy(p.page.alt_pool + 2, "dl", 2);
            d->code = kCodeSeeAlts;
            d->alt_offset = 2;
        }
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        // Words of whole letters around it: the page is no light one whose
        // letters all come apart.
        for (int left : {300, 400}) {
            WordRecord* plain = SuspectWord();
            plain->flags = 0;
            p.Box(plain, 'o', left, 80, 12, 20, 10);
            p.Box(plain, 'n', left + 15, 80, 12, 20, 10);
        }
        StepToTheEnd();
        EXPECT_EQ(Reading(&p.page, w), c.text);
        EXPECT_EQ(w->glyph_count, c.text.size());
        ExpectPageInvariants(p.page);
    }
}

struct StemNameCase {
    const char* name;
    std::string before;  // the letters before the stem
    uint8_t stem;        // what the ascender's stem reads
    std::string text;    // the word afterwards
};

// The ascender of an 'h' cut off its arch reads as a capital I inside a word
// of small letters, and the word passes as one ("tIre" as "tire"): it is
// looked at again and the stem joins the arch. A stem read 'l' there says
// nothing of the kind.
TEST_F(ResegDictionaryTest, ACapitalIInsideAWordOfSmallLettersJoinsTheArchBesideIt) {
    const std::vector<StemNameCase> cases = {
        {"after a small letter", "t", 'I', "the"},
        {"before one, after a capital", "T", 'I', "The"},
        {"a stem read l", "t", 'l', "tlre"},
    };
    const std::vector<std::string> art = ArchArt(0);
    for (const StemNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SampleOf('h', art, 2000);
        TestPage& p = Page();
        WordRecord* w = SuspectWord();
        w->flags = 0;
        int x = 100;
        for (char ch : c.before) {
            p.Box(w, static_cast<uint8_t>(ch), x, 74, 6, 26, 10);
            x += 10;
        }
        p.Glyph(w, c.stem, x, 70, Columns(art, 0, 3), 10);
        // The arch and its leg read poorly as an 'r'.
        p.Glyph(w, 'r', x + 7, 70, Columns(art, 7, 14), 120);
        p.Box(w, 'e', x + 18, 80, 12, 20, 10);
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        for (int left : {300, 400}) {
            WordRecord* plain = SuspectWord();
            plain->flags = 0;
            p.Box(plain, 'o', left, 80, 12, 20, 10);
            p.Box(plain, 'n', left + 15, 80, 12, 20, 10);
        }
        StepToTheEnd();
        EXPECT_EQ(Text(w), c.text);
        EXPECT_EQ(w->glyph_count, c.text.size());
        ExpectPageInvariants(p.page);
    }
}

}  // namespace
}  // namespace qel::testing
