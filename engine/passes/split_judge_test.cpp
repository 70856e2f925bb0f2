// Split judging on hand-made splits: the piece patterns merged back into one
// character (two and three pieces, brackets among more), the splits thrown
// away or stopping the word's rounds, the rejections and repeats that close
// the glyph's entry, the block's counters, and splits of more pieces than
// the judge keeps codes of.
#include "passes/split_judge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

// One piece of a split: its code and its box (left, top, width, height).
struct Piece {
    uint8_t code;
    int left = -1;  // -1: right of the piece before
    int top = 0;
    int width = 6;
    int height = 20;
    uint8_t score = 30;
};

class SplitJudgeTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ctx_ = Open(Contents(1));
        ASSERT_NE(ctx_, nullptr);
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 3000, 300}), {0, 0, 3000, 300}, 30, 20);
        ctx_->cur_line = line_;
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    // A word of one glyph reading `code` (score 100), 40 x 20, and its entry.
    void Word(uint8_t code, int glyphs = 1, int width = 40) {
        word_ = pb_->Word(line_);
        for (int i = 0; i < glyphs; ++i) {
            pb_->Solid(word_, 100 * i, 0, width, 20, code, 100);
        }
        entry_ = WordSegEntry{};
        entry_.glyph = word_->first_glyph;
        entry_.alt_chosen = 255;
        entry_.alt_marked = 255;
    }
    // The pieces as a chain of new records (placed at the glyph's left).
    GlyphRecord* Pieces(const std::vector<Piece>& pieces) {
        WordRecord* holder = pb_->Word(pb_->Line(pb_->Block({0, 0, 1, 1}), {0, 0, 1, 1}, 30, 20));
        int left = 0;
        for (const Piece& p : pieces) {
            const int x = p.left >= 0 ? p.left : left;
            GlyphRecord* g = pb_->Solid(holder, x, p.top, p.width, p.height, p.code, p.score);
            g->flags = kGlyphPieceOfSplit;
            left = x + p.width + 2;
        }
        GlyphRecord* first = holder->first_glyph;
        GlyphRecord* last = first;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->flags = 0;
        return first;
    }
    uint8_t Judge(GlyphRecord* pieces, uint8_t alt_index = 0, int l_position = -1) {
        return SplitJudge(pb_->page(), word_, &entry_, 1, 0, alt_index, pieces, l_position, 0);
    }
    std::string Codes(uint8_t alt) const {
        std::string s;
        const GlyphRecord* g = entry_.alt_first[alt];
        for (int i = 0; i < entry_.alt_length[alt] && g != nullptr; ++i, g = g->next) {
            s += static_cast<char>(GlyphCode(g));
        }
        return s;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
    WordRecord* word_ = nullptr;
    WordSegEntry entry_{};
};

const std::string kRound(1, static_cast<char>(217));
const std::string kBar(1, static_cast<char>(191));
const std::string kFraction(1, static_cast<char>(190));
const std::string kReject(1, static_cast<char>(127));

// Splits of two or three pieces that are one character: what the glyph's
// new alternative reads, whether the split counts as sure (the entry is then
// closed), and the score the merged piece takes (0: its own).
TEST_F(SplitJudgeTest, PiecesThatFormOneCharacterAreMergedBack) {
    struct Case {
        const char* what;
        uint8_t glyph;  // the entry's glyph reads
        std::vector<Piece> pieces;
        std::string reads;
        bool sure;
        uint8_t score = 0;
    };
    const Piece ring_high{'o', 0, 0, 6, 6};
    const Piece slash{'/', 8, 0, 6, 20};
    const Piece ring_low{'o', 16, 14, 6, 6};
    const std::vector<Case> cases = {
        {"a mark and a question mark", 'x', {{'.'}, {'?'}}, "?", false},
        {"a point and a fraction", 'x', {{','}, {190}}, kFraction, false},
        {"a fraction and a point", 'x', {{190}, {'.'}}, kFraction, false},
        {"> <", 'x', {{'>'}, {'<'}}, "X", true},
        {") (", 'x', {{')'}, {'('}}, "X", true},
        {"( )", 'x', {{'('}, {')'}}, kRound, true},
        {"[ )", 'x', {{'['}, {')'}}, "D", true},
        {"[ >", 'x', {{'['}, {'>'}}, "D", true},
        {"[ ]", 'x', {{'['}, {']'}}, kReject, false, 255},
        {"( 3 of a round glyph", 'o', {{'('}, {'3'}}, kRound, false},
        {"( 3 of a letter", 'x', {{'('}, {'3'}}, "(3", false},
        {"v V", 'x', {{'v'}, {'V'}}, "w", true},
        {"a bar and a point of a bar", 'l', {{'l'}, {'.'}}, kBar, false, 96},
        {"a point and a bar of a bar", 'I', {{'.'}, {'l'}}, kBar, false, 96},
        {"a bar and a point of a letter", 'x', {{'l'}, {'.'}}, "l.", false},
        {": ) of a bracket", ')', {{':'}, {')'}}, ")", false},
        {"two points of a colon", ':', {{'.'}, {'.'}}, ":", true},
        {"two points one above the other",
         'x',
         {{'.', 0, 0, 6, 6}, {'.', 0, 14, 6, 6}},
         ":",
         false},
        {"two points side by side", '-', {{'.'}, {'.'}}, "..", false},
        {"two letters", 'x', {{'a'}, {'b'}}, "ab", false},
        {"bar, v, bar", 'x', {{'l'}, {'v'}, {'I'}}, "M", true},
        {"i, v, bar", 'x', {{'i'}, {'v'}, {'l'}}, "ivl", false},
        {"( x ) of a round glyph", 'o', {{'('}, {'x'}, {')'}}, kRound, false},
        {"ring / ring of a percent sign", '%', {{'o'}, {'/'}, {'o'}}, "%", true},
        {"rings laid out as a percent sign", 'x', {ring_high, slash, ring_low}, "%", true},
        {"rings beside a slash", 'x', {{'o'}, {'/'}, {'o'}}, "o/o", false},
        {"a D among more pieces", 'x', {{'a'}, {'['}, {')'}, {'b'}}, "aDb", false},
        {"a ring among more pieces", 'x', {{'('}, {','}, {')'}, {'b'}}, kRound + "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Word(c.glyph);
        EXPECT_EQ(Judge(Pieces(c.pieces)), 0);
        EXPECT_EQ(entry_.alt_count, 1);
        EXPECT_EQ(Codes(0), c.reads);
        EXPECT_EQ(entry_.state, c.sure ? kEntryClosed : kEntryOpen);
        const GlyphRecord* first = entry_.alt_first[0];
        if (c.reads.size() == 1) {
            // The merged piece covers every piece and ends the split.
            QelRect all{32767, 32767, 0, 0};
            int left = 0;
            for (const Piece& p : c.pieces) {
                const int x = p.left >= 0 ? p.left : left;
                all.left = std::min<int16_t>(all.left, static_cast<int16_t>(x));
                all.top = std::min<int16_t>(all.top, static_cast<int16_t>(p.top));
                all.right = std::max<int16_t>(all.right, static_cast<int16_t>(x + p.width));
                all.bottom = std::max<int16_t>(all.bottom, static_cast<int16_t>(p.top + p.height));
                left = x + p.width + 2;
            }
            EXPECT_EQ(first->rect.left, all.left);
            EXPECT_EQ(first->rect.right, all.right);
            EXPECT_EQ(first->rect.top, all.top);
            EXPECT_EQ(first->rect.bottom, all.bottom);
            EXPECT_EQ(first->flags & kGlyphPieceOfSplit, 0);
            EXPECT_EQ(first->next, nullptr);
            EXPECT_EQ(first->score, c.score != 0 ? c.score : 30);
        }
    }
}

// Two points side by side in a letter's place are no colon: they keep
// their images, and their scores are doubled.
TEST_F(SplitJudgeTest, MarksThatFormNothingCountDoubleInALettersPlace) {
    Word('x');
    EXPECT_EQ(Judge(Pieces({{'.', 0, 0, 6, 6, 40}, {'.', 10, 0, 6, 6, 200}})), 0);
    ASSERT_EQ(Codes(0), "..");
    EXPECT_EQ(entry_.alt_first[0]->score, 80);
    EXPECT_EQ(entry_.alt_first[0]->next->score, 255);
}

// Splits that are thrown away, stop the word's rounds or close the entry;
// the block's counters count every split and the bad ones.
TEST_F(SplitJudgeTest, SplitsThatEndTheGlyphsSplitting) {
    struct Case {
        const char* what;
        uint8_t glyph;
        int glyph_width;
        std::vector<Piece> pieces;  // empty: the segmenter gave none
        bool has_alternative;       // the entry had one before
        uint8_t answer;
        uint8_t state;
        int alternatives;         // after the judging
        int hard;                 // the block's hard count after
        uint8_t glyph_after = 0;  // the glyph's code after (0: unchanged)
    };
    const Piece bare{127, -1, 0, 6, 20, 255};
    const std::vector<Case> cases = {
        {"no split, no alternative", 127, 40, {}, false, kSplitStop, kEntryClosed, 0, 1},
        {"no split after one", 127, 40, {}, true, 0, kEntryClosed, 1, 1},
        {"junk of a one-glyph word",
         127,
         40,
         {bare, bare, {'.'}, {'a'}},
         false,
         kSplitStop,
         kEntryClosed,
         0,
         1},
        {"a reject that is an asterisk",
         127,
         30,
         {{'-', -1, 0, 4, 20, 120},
          {'x', -1, 0, 4, 20, 120},
          {'x', -1, 0, 4, 20, 120},
          {'x', -1, 0, 4, 20, 120},
          {'-', -1, 0, 4, 20, 120}},
         false,
         kSplitStop,
         kEntryClosed,
         0,
         1,
         '*'},
        {"pieces too wide for the glyph",
         127,
         20,
         {{'a', -1, 0, 6, 20, 120}, {'b', -1, 0, 6, 20, 120}, {'c', -1, 0, 6, 20, 120}},
         false,
         0,
         kEntryClosed,
         0,
         1},
        {"a bare reject among the pieces",
         127,
         40,
         {{'a'}, bare},
         false,
         kSplitNoSearch,
         kEntryOpen,
         1,
         1},
        {"two rings, unsure", 127, 40, {{'o'}, {'6'}}, false, 0, kEntryClosed, 1, 0},
        {"a sure split",
         127,
         40,
         {{'a', -1, 0, 6, 20, 10}, {'b', -1, 0, 6, 20, 20}},
         false,
         0,
         kEntryClosed,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Word(c.glyph, 1, c.glyph_width);
        word_->high_size = 30;  // two thirds: 20
        if (c.has_alternative) {
            entry_.alt_first[0] = entry_.glyph;
            entry_.alt_length[0] = 1;
            entry_.alt_count = 1;
        }
        ctx_->block_seg_tries = 0;
        ctx_->block_seg_hard = 0;
        GlyphRecord* pieces = c.pieces.empty() ? nullptr : Pieces(c.pieces);
        EXPECT_EQ(Judge(pieces, entry_.alt_count), c.answer);
        EXPECT_EQ(entry_.state, c.state);
        EXPECT_EQ(entry_.alt_count, c.alternatives);
        EXPECT_EQ(ctx_->block_seg_tries, 1);
        EXPECT_EQ(ctx_->block_seg_hard, c.hard);
        EXPECT_EQ(GlyphCode(entry_.glyph), c.glyph_after != 0 ? c.glyph_after : c.glyph);
    }
}

// A glyph with no split on its first ask stops the rounds of its word and
// counts as hard, but not in words run on (more than 24 glyphs): there the
// other words' glyphs are still asked.
TEST_F(SplitJudgeTest, NoSplitStopsAWordButNotWordsRunOn) {
    struct Case {
        uint16_t glyphs;  // entries of the word
        uint8_t answer;
        int hard;
    };
    const Case cases[] = {{1, kSplitStop, 1}, {24, kSplitStop, 1}, {25, 0, 0}, {80, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyphs);
        Word(127, 1, 40);
        std::vector<WordSegEntry> entries(c.glyphs, entry_);
        ctx_->block_seg_tries = 0;
        ctx_->block_seg_hard = 0;
        EXPECT_EQ(SplitJudge(pb_->page(), word_, entries.data(), c.glyphs, 0, 0, nullptr, -1, 0),
                  c.answer);
        EXPECT_EQ(entries[0].state, kEntryClosed);
        EXPECT_EQ(ctx_->block_seg_tries, 1);
        EXPECT_EQ(ctx_->block_seg_hard, c.hard);
    }
}

// A sure split counts as hard when reading it took more than ten
// classifications a piece.
TEST_F(SplitJudgeTest, ASplitThatTookManyClassificationsCountsAsHard) {
    struct Case {
        uint16_t classified;  // for two pieces
        int hard;
    };
    for (const Case& c : {Case{20, 0}, Case{22, 1}}) {
        SCOPED_TRACE(c.classified);
        Word(127);
        ctx_->block_seg_tries = 0;
        ctx_->block_seg_hard = 0;
        ctx_->classify_count = c.classified;
        Judge(Pieces({{'a', -1, 0, 6, 20, 10}, {'b', -1, 0, 6, 20, 10}}));
        EXPECT_EQ(ctx_->block_seg_hard, c.hard);
    }
}

// The rules that reject: a sure split of an '&' glyph, "de" of an '&',
// 'L' split into a bar and a mark at the word's open 'L', a ligature split
// into "ri".
TEST_F(SplitJudgeTest, SplitsThatMakeTheFirstReadingAReject) {
    struct Case {
        const char* what;
        uint8_t glyph;
        std::vector<Piece> pieces;
        int l_position;
        uint8_t chosen;
        bool rejected;
    };
    const std::vector<Case> cases = {
        {"a sure split of an '&'",
         '&',
         {{'a', -1, 0, 6, 20, 10}, {'b', -1, 0, 6, 20, 10}},
         -1,
         255,
         true},
        {"'de' of an '&'", '&', {{'d'}, {'e'}}, -1, 255, true},
        {"'dx' of an '&'", '&', {{'d'}, {'x'}}, -1, 255, false},
        {"a bar and a mark at the open 'L'", 'L', {{'l'}, {'.'}}, 0, 255, true},
        {"a bar and a mark elsewhere", 'L', {{'l'}, {'.'}}, 1, 255, false},
        {"'ri' of an fi ligature", 201, {{'r'}, {'i'}}, -1, 255, true},
        {"'ri' of an fi ligature whose first is chosen", 201, {{'r'}, {'i'}}, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Word(c.glyph);
        entry_.alt_first[0] = entry_.glyph;
        entry_.alt_length[0] = 1;
        entry_.alt_count = 1;
        entry_.alt_chosen = c.chosen;
        Judge(Pieces(c.pieces), 1, c.l_position);
        EXPECT_EQ(GlyphCode(entry_.glyph) == kCodeReject, c.rejected);
        EXPECT_EQ(entry_.alt_count, 2);
    }
}

// A second split reading the codes of the first closes the entry; so does
// one of 12 pieces whose first ten codes are the first split's (the judge
// keeps ten codes and compares no more). Brackets past the tenth piece are
// not merged.
TEST_F(SplitJudgeTest, ARepeatedSplitClosesTheEntry) {
    Word('x');
    EXPECT_EQ(Judge(Pieces({{'a'}, {'b'}}), 0), 0);
    EXPECT_EQ(entry_.state, kEntryOpen);
    EXPECT_EQ(Judge(Pieces({{'a'}, {'b'}}), 1), 0);
    EXPECT_EQ(entry_.state, kEntryClosed);

    Word('x');
    std::vector<Piece> twelve;
    for (int i = 0; i < 10; ++i) {
        twelve.push_back({static_cast<uint8_t>('a' + i)});
    }
    twelve.push_back({'['});
    twelve.push_back({')'});
    EXPECT_EQ(Judge(Pieces(twelve), 0), 0);
    EXPECT_EQ(entry_.alt_length[0], 12);
    EXPECT_EQ(entry_.state, kEntryOpen);
    twelve[10] = {'y'};
    twelve[11] = {'z'};
    EXPECT_EQ(Judge(Pieces(twelve), 1), 0);
    EXPECT_EQ(entry_.state, kEntryClosed);
    const SplitPieces info = SplitPiecesInfo(pb_->page(), word_, entry_.alt_first[1]);
    EXPECT_EQ(info.n, 12);
    EXPECT_EQ(info.codes[9], 'j');
}

// The block's counters stay within 16 bits: at 65,535 tries both halve, so
// that the hard percentage holds.
TEST_F(SplitJudgeTest, TheBlockCountersKeepTheirRatioAtTheirLimit) {
    ctx_->block_seg_tries = UINT16_MAX;
    ctx_->block_seg_hard = 58981;  // 90 percent
    BlockSegTry(ctx_);
    BlockSegHard(ctx_);
    EXPECT_EQ(ctx_->block_seg_tries, 32768);
    EXPECT_EQ(ctx_->block_seg_hard, 29491);
    EXPECT_NEAR(static_cast<double>(ctx_->block_seg_hard) / ctx_->block_seg_tries, 0.9, 0.0001);
    // Hard never passes the tries.
    ctx_->block_seg_tries = 3;
    ctx_->block_seg_hard = 3;
    BlockSegHard(ctx_);
    EXPECT_EQ(ctx_->block_seg_hard, 3);
}

}  // namespace
}  // namespace qel::testing
