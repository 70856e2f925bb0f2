// Judging the segmenter's pieces: reading penalties, acceptance against a
// hand-made junction-band table, letter pairs, size tests, and the rank
// orders of splits, paths and cut choices.
#include "passes/seg_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/scratch_pool.h"
#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "passes/seg_test_support.h"

namespace qel {
namespace {

// Without a band given, the piece skips the single-entry test in PieceAccept, so a case meets that
// test only when it names a band.
SegPiece Piece(uint16_t code, uint8_t score, uint8_t band = kBandNone) {
    SegPiece p{};
    p.code = code;
    p.score = score;
    p.extra = band;
    return p;
}

// A chain of pieces, rightmost first, from codes given left to right.
struct Chain {
    // The next and prev links point into this vector's storage. Moving a Chain keeps them valid,
    // but the links of a copy would still lead into the original.
    std::vector<SegPiece> pieces;
    SegPiece* Head() { return pieces.empty() ? nullptr : &pieces.back(); }
};
// The scores are indexed without a check, so there has to be one for each code. The cast keeps a
// char above 127 from becoming a large 16-bit code where char is signed.
Chain ChainOf(const std::string& codes, const std::vector<uint8_t>& scores) {
    Chain c;
    c.pieces.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        c.pieces.push_back(Piece(static_cast<uint8_t>(codes[i]), scores[i]));
    }
    // Linked only after the last push, when the elements no longer move. For "abc" the head is
    // 'c', its next is 'b', then comes 'a' with a null next.
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        c.pieces[i].next = i == 0 ? nullptr : &c.pieces[i - 1];
        c.pieces[i].prev = i + 1 == c.pieces.size() ? nullptr : &c.pieces[i + 1];
    }
    return c;
}

// Supplies what the judging functions read through SegmenterGet: a job with its alternates pool,
// the width model and the glyph height. The band table starts all zero, so no reading and no pair
// fits a band until a test sets an entry.
class SegPiecesTest : public testing::SegGeometryTest {
  protected:
    void SetUp() override {
        SegGeometryTest::SetUp();
        table_.assign(kSegTableBytes, 0);
        pool_.assign(kAltPoolBytes, 0);
        job_.alt_pool = pool_.data();
        job_.high_size = 30;
        job_.low_size = 20;
        SegmenterGet().job = &job_;
        SegmenterGet().width_model = model_;
        SegmenterGet().height = 30;
    }
    void TearDown() override {
        // The shared state outlives the fixture, so the pointers to its members are cleared before
        // those members are destroyed.
        SegmenterGet().job = nullptr;
        SegmenterGet().width_model = nullptr;
        SegGeometryTest::TearDown();
    }
    // An alternates string at offset 16.
    uint16_t Alts(const std::string& codes) {
        // Writes no closing 0 and relies on the pool being zero behind the string, so a test that
        // stores a second, shorter string has to clear the pool first.
        for (size_t i = 0; i < codes.size(); ++i) {
            pool_[16 + i] = static_cast<uint8_t>(codes[i]);
        }
        return 16;
    }

    std::vector<uint8_t> table_;
    std::vector<uint8_t> pool_;
    WordJob job_{};
    // Low 20..60, tall 24..56 in 64ths.
    uint16_t model_[4] = {20, 60, 24, 56};
};

// Calls PieceScoreAdjust directly, so the scores come from the table and not from the classifier.
// 'm' counts as a letter and gets only the added 25. The two alternates cases differ in one
// reading: the 'l' in the second is enough to stop the doubling.
TEST_F(SegPiecesTest, ReadingPenalties) {
    struct Case {
        const char* name;
        uint16_t code;
        std::string alts;
        uint8_t score;
        uint8_t after;
    } cases[] = {
        {"'m' costs 25", 'm', "", 40, 65},
        {"a letter costs nothing", 'a', "", 40, 40},
        {"a digit costs nothing", '7', "", 40, 40},
        {"punctuation doubles", ',', "", 40, 80},
        {"doubling stops at 255", '.', "", 200, 255},
        {"alternates of punctuation only double", kCodeSeeAlternates, ".,;", 30, 60},
        {"alternates with a letter", kCodeSeeAlternates, ".l", 30, 30},
        {"a reject scores 255", kCodeReject, "", 10, 255},
        {"a ligature reads 'f'", kCodeLigatureFi, "", 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegPiece p = Piece(c.code, c.score);
        if (!c.alts.empty()) {
            p.alt_offset = Alts(c.alts);
        }
        PieceScoreAdjust(&p, pool_.data());
        EXPECT_EQ(p.score, c.after);
        // Without this, ".l" written over ".,;" would read as ".l;". Assigning the same size keeps
        // the buffer, so the pool pointer in the job stays valid.
        pool_.assign(kAltPoolBytes, 0);
    }
    // A piece of code 207 with a string reads its alternates, up to 8.
    SegPiece p = Piece(kCodeSeeAlternates, 0);
    // Eight codes leave no room for a closing 0, so only the limit of 8 stops the reading before
    // the 'z' at 16 + 8 = 24.
    p.alt_offset = Alts("abcdefgh");
    pool_[24] = 'z';  // the next string's first byte
    uint8_t r[kPieceReadingsMax];
    ASSERT_EQ(PieceReadings(&p, pool_.data(), r), 8);
    EXPECT_EQ(r[7], 'h');
    EXPECT_EQ(PieceFirstReading(&p, pool_.data()), 'a');
    // The offset is refused before a byte is read, which gives no readings and so a reject as the
    // first one.
    p.alt_offset = kAltPoolBytes - 4;  // a string that would run off the pool
    EXPECT_EQ(PieceReadings(&p, pool_.data(), r), 0);
    EXPECT_EQ(PieceFirstReading(&p, pool_.data()), kCodeReject);
}

// The cases follow the stages of PieceAccept in order: threshold, ligature limit, the exit for t
// above 100, the piece's own band, then the pair. The left neighbour starts at 50, so left_after
// shows whether the call touched it.
TEST_F(SegPiecesTest, AcceptanceByThresholdBandAndPair) {
    table_[CharPairIndex('a', kPairSingle)] = 0x11;  // bands 0 and 4 only
    table_[CharPairIndex('b', kPairSingle)] = 0x04;
    // The 'I' cases give the piece no band, so this entry does not decide them; the pair entry for
    // 'I' 'I', left at 0, makes them fail.
    table_[CharPairIndex('I', kPairSingle)] = 0x1F;
    // The left reading comes first in the index: 'r' is the neighbour and 'n' the piece. The cases
    // meet this entry with left band 1 and miss it with left band 3.
    table_[CharPairIndex('r', 'n')] = 0x02;  // a pair that may meet in band 0 or 1
    struct Case {
        const char* name;
        uint16_t code;
        uint8_t score, band;
        uint16_t left_code;  // 0: no left neighbour
        uint8_t left_band;
        uint8_t t;
        int fails;
        uint8_t score_after, left_after;
    } cases[] = {
        {"above the threshold", 'a', 120, 2, 0, 0, 100, 1, 120, 0},
        {"high threshold: no table test", 'a', 150, 2, 0, 0, 200, 0, 150, 0},
        {"ligature above 2t/5", kCodeLigatureFi, 90, 2, 0, 0, 200, 1, 110, 0},
        {"ligature within 2t/5", kCodeLigatureFi, 80, kBandNone, 0, 0, 200, 0, 80, 0},
        {"no reading meets the band", 'a', 40, 2, 0, 0, 100, 1, 80, 0},
        {"a reading meets the band", 'b', 40, 2, 0, 0, 100, 0, 40, 0},
        {"no band: no table test", 'a', 40, kBandNone, 0, 0, 100, 0, 40, 0},
        {"left neighbour rejected", 'n', 40, kBandNone, kCodeReject, 1, 100, 0, 40, 50},
        {"pair meets the left band", 'n', 40, kBandNone, 'r', 1, 100, 0, 40, 50},
        {"pair misses the left band", 'n', 40, kBandNone, 'r', 3, 100, 1, 80, 50},
        {"'I' 'I' high up: both rejected", 'I', 40, kBandNone, 'I', 1, 100, 1, 255, 255},
        {"'I' 'I' low down: doubled", 'I', 40, kBandNone, 'I', 3, 100, 1, 80, 50},
        {"left neighbour without a band", 'n', 40, kBandNone, 'x', kBandNone, 100, 0, 40, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pieces are built anew for each case because PieceAccept can change the score of
        // either.
        SegPiece left = Piece(c.left_code, 50, c.left_band);
        SegPiece p = Piece(c.code, c.score, c.band);
        if (c.left_code != 0) {
            p.next = &left;
        }
        EXPECT_EQ(PieceAccept(&p, c.t, table_.data(), pool_.data()), c.fails);
        EXPECT_EQ(p.score, c.score_after);
        if (c.left_code != 0) {
            EXPECT_EQ(left.score, c.left_after);
        }
    }
}

// The last three expectations come from LetterPairAllowed itself, so they check that
// PiecePairCheck follows its answer, not which pairs it allows. The first three are fixed results
// that do not depend on it.
TEST_F(SegPiecesTest, LetterPairCheck) {
    struct Case {
        const char* name;
        char left, piece;
        bool doubled;
    } cases[] = {
        {"no left neighbour", 0, 'a', false},
        {"a non-letter never doubles", '.', 'a', false},
        {"lower then upper doubles", 'a', 'B', true},
        {"upper then lower: the letter-pair table", 'T', 'h', LetterPairAllowed('T', 'h') == 0},
        {"two lower: the letter-pair table", 'q', 'z', LetterPairAllowed('q', 'z') == 0},
        {"two lower: the letter-pair table", 'r', 'n', LetterPairAllowed('r', 'n') == 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegPiece left = Piece(static_cast<uint8_t>(c.left), 0);
        SegPiece p = Piece(static_cast<uint8_t>(c.piece), 40);
        // A left code of 0 stands for no neighbour; next is then null, and the early return leaves
        // the score at 40.
        p.next = c.left != 0 ? &left : nullptr;
        PiecePairCheck(&p, pool_.data());
        EXPECT_EQ(p.score, c.doubled ? 80 : 40);
    }
}

TEST_F(SegPiecesTest, SizeTests) {
    struct Case {
        const char* name;
        WidthBounds range;
        int w, h, glyph_h;
        bool one;
    } one_cases[] = {
        {"within max", {5, 20}, 20, 30, 30, true},
        {"wider than max", {5, 20}, 21, 30, 30, false},
        {"max grows by 3 for a large min", {7, 20}, 23, 30, 30, true},
        {"max grows by 3 beyond 34", {5, 35}, 38, 50, 50, true},
        {"tall and narrow range", {10, 20}, 25, 25, 40, true},
        {"dash-like stroke", {2, 10}, 24, 4, 30, true},
        {"stroke too high for a dash", {2, 10}, 24, 8, 30, false},
        {"no rows", {2, 10}, 24, 0, 30, false},
        {"no rows, narrow", {2, 10}, 5, 0, 30, false},
        {"no columns", {2, 10}, 0, 10, 30, false},
    };
    // The ranges are passed in, so these rows do not depend on the width model. The dash rows turn
    // on the last test: 24 by 4 passes with 4 * 4 = 16 <= 30 and 24 / 4 = 6, while 8 rows give 32
    // > 30 and fail.
    for (const Case& c : one_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RectFitsOneCharIn(c.range, c.w, c.h, c.glyph_h), c.one);
    }
    struct Two {
        const char* name;
        WidthBounds range;
        int w, h;
        bool two;
    } two_cases[] = {
        {"twice min", {8, 20}, 16, 30, true},
        {"under twice min", {8, 20}, 15, 30, false},
        {"min from 9 drops by 2 below 35 rows", {9, 20}, 14, 34, true},
        {"but not from 35 rows", {9, 20}, 14, 35, false},
    };
    // A minimum of 9 counts as 7 at 34 rows, so a width of 14 is just enough; at 35 rows it stays
    // 9 and 18 would be needed.
    for (const Two& c : two_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RectHoldsTwoCharsIn(c.range, c.w, c.h), c.two);
    }
    // In the segmenter: a rest clipped to no rows fits nothing.
    EXPECT_EQ(RectFitsOneChar(QelRect{10, 5, 40, 5}), 0);
    EXPECT_EQ(RectHoldsTwoChars(QelRect{10, 5, 10, 5}), 0);
    EXPECT_EQ(RectFitsOneChar(QelRect{0, 0, 10, 28}), 1);

    SegPath path{};
    path.rect = {0, 0, 61, 30};
    EXPECT_EQ(PathWide(&path, 20), 0);  // 61 / 20 = 3
    path.rect.right = 80;
    // The division drops the remainder, so widths from 60 to 79 all give 3, and 80 is the first to
    // count as wide.
    EXPECT_EQ(PathWide(&path, 20), 1);
    EXPECT_EQ(PathWide(&path, 0), 0);
}

// In the rows with a narrow mark the first boundary is 15 wide and clears the least width of 10,
// so the mark alone decides the result.
TEST_F(SegPiecesTest, BoundaryListsOfPlausibleSize) {
    // Job sizes 30 / 20: at height 28 the least width is 10 (see the width-range
    // cases); a low mark (8 or 10 rows) has base 30 and least width 9 - 1 = 8.
    struct B {
        int16_t left, top, right, bottom;
    };
    struct Case {
        const char* name;
        std::vector<B> list;
        int plausible;
    } cases[] = {
        {"two wide pieces", {{0, 0, 15, 28}, {15, 0, 30, 28}}, 1},
        {"one piece", {{0, 0, 30, 28}}, 0},
        {"narrow first piece", {{0, 0, 5, 28}, {5, 0, 30, 28}}, 0},
        // A last piece 7 wide passes 7 - 1 <= h, 21 >= 16 and 21 >= h; then the
        // one before (rows 0..28, middle 14) decides: a mark whose top is above
        // the middle starts at least 28 / 5 down and ends by the middle, one
        // whose top is below it reaches the bottom.
        {"narrow mark too high", {{0, 0, 15, 28}, {15, 2, 22, 12}}, 0},
        {"narrow mark in the upper half", {{0, 0, 15, 28}, {15, 6, 22, 14}}, 1},
        {"narrow mark reaching below the middle", {{0, 0, 15, 28}, {15, 6, 22, 16}}, 0},
        {"narrow mark below the middle, to the bottom", {{0, 0, 15, 28}, {15, 18, 22, 28}}, 1},
        {"narrow mark below the middle, short", {{0, 0, 15, 28}, {15, 16, 22, 26}}, 0},
        {"narrow mark too thin", {{0, 0, 15, 28}, {15, 18, 17, 28}}, 0},
    };
    // The failing marks, traced: rows 2..12 start above 28 / 5 = 5; rows 6..16 end below the
    // middle, 16 > 14; rows 16..26 stop short of the bottom, 26 < 28; the one 2 wide fails before
    // its place is looked at, as 3 * 2 = 6 < 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created at full size, so the addresses taken for the next links stay valid while the
        // elements are filled in.
        std::vector<SegBoundary> list(c.list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            list[i] = {i + 1 < list.size() ? &list[i + 1] : nullptr,
                       c.list[i].left,
                       c.list[i].top,
                       c.list[i].right,
                       c.list[i].bottom,
                       nullptr,
                       0};
        }
        EXPECT_EQ(BoundariesPlausible(list.data()), c.plausible);
    }
    EXPECT_EQ(BoundariesPlausible(nullptr), 0);
}

TEST_F(SegPiecesTest, SplitRanksAndTheirOrder) {
    Chain c = ChainOf("abc", {20, 30, 40});
    SegSplit s{};
    s.pieces = c.Head();
    // (20 + 30 + 40) / 3 = 30, plus 10 for each of the three pieces, makes 60; SplitMeanScore
    // takes the 30 for the pieces off again.
    SplitRankSet(&s);
    EXPECT_EQ(s.score, 60);
    EXPECT_EQ(SplitMeanScore(&s), 30);
    SegSplit empty{};
    SplitRankSet(&empty);
    EXPECT_EQ(empty.score, 255);

    // Splits inserted with ranks 50, 30, 50, 40, 30: ascending, a new split in
    // front of equal ones.
    SegSplit splits[5]{};
    const uint16_t ranks[5] = {50, 30, 50, 40, 30};
    SegSplit* list = nullptr;
    for (int i = 0; i < 5; ++i) {
        splits[i].score = ranks[i];
        list = SplitsInsertByRank(&splits[i], list);
    }
    // The repeated ranks matter here: of the two 30s index 4 comes before 1, and of the two 50s
    // index 2 comes before 0, the later insertion first each time.
    std::vector<SegSplit*> want = {&splits[4], &splits[1], &splits[3], &splits[2], &splits[0]};
    std::vector<SegSplit*> got;
    for (SegSplit* x = list; x != nullptr; x = x->next) {
        got.push_back(x);
    }
    EXPECT_EQ(got, want);
}

TEST_F(SegPiecesTest, PathRanks) {
    Chain three = ChainOf("abc", {30, 30, 30});
    SegPiece judged = Piece('d', 50);
    SegCutChoice choice{};
    choice.state = kChoiceJudged;
    choice.piece = &judged;
    struct Case {
        const char* name;
        SegPiece* pieces;
        SegCutChoice* choices;
        uint16_t state;
        int16_t rank;
    } cases[] = {
        // (50 + 90) / 4 = 35, less 16 x 3.
        {"three pieces and a judged choice", three.Head(), &choice, kChoiceJudged, -13},
        {"an open choice counts 0", three.Head(), &choice, kChoiceOpen, 22 - 48},
        {"no choices count 255", three.Head(), nullptr, kChoiceOpen, 86 - 48},
        {"no pieces", nullptr, &choice, kChoiceJudged, 50},
    };
    // The remaining rows: an open choice adds nothing, so 90 / 4 = 22; missing choices add 255, so
    // 345 / 4 = 86; without pieces the count is 1 and no bonus applies, which leaves the judged
    // 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one choice record, so its state has to be set again for each of them.
        choice.state = c.state;
        SegPath p{};
        p.last_piece = c.pieces;
        p.choices = c.choices;
        EXPECT_EQ(PathRankSet(&p), 0);
        EXPECT_EQ(p.score, c.rank);
    }
    // Nineteen pieces and the place counted for the next choice make 20, which is kPathPiecesMax
    // and the shortest length answered with 1.
    Chain long_chain = ChainOf(std::string(19, 'a'), std::vector<uint8_t>(19, 10));
    SegPath p{};
    p.last_piece = long_chain.Head();
    EXPECT_EQ(PathRankSet(&p), 1);

    SegPath paths[4]{};
    // Negative ranks are better than positive ones and go in front; the two 5s show that the later
    // of two equal paths comes first.
    const int16_t ranks[4] = {5, -13, 5, -20};
    SegPath* list = nullptr;
    for (int i = 0; i < 4; ++i) {
        paths[i].score = ranks[i];
        list = PathsInsertByRank(&paths[i], list);
    }
    EXPECT_EQ(list, &paths[3]);
    EXPECT_EQ(list->next, &paths[1]);
    EXPECT_EQ(list->next->next, &paths[2]);
    EXPECT_EQ(list->next->next->next, &paths[0]);
}

TEST_F(SegPiecesTest, ChoicesSortStablyByScore) {
    // Scores and codes in list order; the result as indices.
    SegPiece pieces[6] = {Piece('x', 90), Piece('.', 255), Piece('a', 40),
                          Piece('y', 90), Piece('b', 255), Piece(',', 255)};
    SegCutChoice choices[7]{};
    for (int i = 0; i < 6; ++i) {
        choices[i].piece = &pieces[i];
        choices[i].next = &choices[i + 1];
    }
    choices[6].piece = nullptr;  // not built yet: scores as 255, no letter
    choices[6].next = nullptr;
    SegCutChoice* sorted = ChoicesSortByScore(&choices[0]);
    std::vector<long> order;
    for (SegCutChoice* c = sorted; c != nullptr; c = c->next) {
        order.push_back(c - choices);
    }
    // The 40 leads, then the two 90s keep their order. Among the 255s only 'b' is a letter and
    // moves up past '.', while '.', ',' and the choice without a piece stay in list order.
    EXPECT_EQ(order, (std::vector<long>{2, 0, 3, 4, 1, 5, 6}));
}

TEST_F(SegPiecesTest, KnownSplits) {
    // Readings are compared in chain order, rightmost piece first. The list:
    // "m" (40), "rnx" (70), "rn" (60), "nx" (40).
    Chain m = ChainOf("m", {30});
    Chain rnx = ChainOf("rnx", {40, 40, 40});
    Chain rn = ChainOf("rn", {40, 40});
    Chain nx = ChainOf("nx", {40, 40});
    SegSplit list[4]{};
    Chain* chains[4] = {&m, &rnx, &rn, &nx};
    const uint16_t ranks[4] = {40, 70, 60, 40};
    for (int i = 0; i < 4; ++i) {
        list[i].pieces = chains[i]->Head();
        list[i].score = ranks[i];
        list[i].next = i < 3 ? &list[i + 1] : nullptr;
    }
    struct Case {
        const char* name;
        std::string codes;
        uint16_t rank;
        int known;
    } cases[] = {
        {"same readings, rank within 10", "rn", 55, 1},
        {"same readings, rank 11 better", "rn", 49, 0},
        {"start of a longer split", "nx", 60, 1},
        {"the first match decides", "nx", 59, 0},
        {"a shorter split does not match", "zrnx", 90, 0},
        {"one piece", "m", 30, 1},
        {"one piece ranked far better", "m", 29, 0},
    };
    // "rn" reads n, r: "m" and "rnx" differ at the first reading, then "rn" matches, and 60 <= 55
    // + 10 holds while 60 <= 49 + 10 does not. "nx" reads x, n and matches the start of "rnx", so
    // 70 is compared; at rank 59 that answers 0, although the later "nx" at 40 would have passed.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain ch = ChainOf(k.codes, std::vector<uint8_t>(k.codes.size(), 40));
        SegSplit s{};
        s.pieces = ch.Head();
        // Set by hand, because SplitKnown compares the split's rank and ignores the scores of its
        // pieces.
        s.score = k.rank;
        EXPECT_EQ(SplitKnown(&s, list, pool_.data()), k.known);
    }
    // The last code is 127, the reject code, so the split is turned down before the list is looked
    // at.
    Chain rejected = ChainOf("r\x7f", {40, 40});
    SegSplit s{};
    s.pieces = rejected.Head();
    EXPECT_EQ(SplitKnown(&s, list, pool_.data()), 0);
    // One piece more than the 19 SplitKnown can hold, so it answers 0 without comparing.
    Chain twenty = ChainOf(std::string(20, 'm'), std::vector<uint8_t>(20, 40));
    s.pieces = twenty.Head();
    EXPECT_EQ(SplitKnown(&s, list, pool_.data()), 0);
}

TEST_F(SegPiecesTest, PartsRightOfTheSearchAndOnePieceSplits) {
    // Separate parts rightmost first: two right of the searched rectangle
    // (middle beyond 10 + 20), then one inside it, then one right again.
    SegPiece parts[4] = {Piece('!', 10), Piece('i', 20), Piece('a', 30), Piece('z', 40)};
    // Each part is 8 wide, so left plus right gives 88, 58, 28 and 108 against the searched 30.
    // The first two are copied, the third ends the walk, and the fourth is never reached although
    // it lies to the right.
    const int16_t lefts[4] = {40, 25, 10, 50};
    for (int i = 0; i < 4; ++i) {
        parts[i].rect = {lefts[i], 0, static_cast<int16_t>(lefts[i] + 8), 30};
        parts[i].next = i < 3 ? &parts[i + 1] : nullptr;
    }
    state_->separate_parts = &parts[0];
    state_->rect = {10, 0, 20, 30};
    Chain searched = ChainOf("ab", {50, 60});
    SegSplit split{};
    split.pieces = searched.Head();
    SplitPartsAppend(state_, &split);
    std::string codes;
    for (SegPiece* p = split.pieces; p != nullptr; p = p->next) {
        codes += static_cast<char>(p->code);
        // Checks the back links along the whole chain, including the joint between the copied 'i'
        // and the split's own 'b'.
        if (p->next != nullptr) {
            EXPECT_EQ(p->next->prev, p);
        }
    }
    EXPECT_EQ(codes, "!iba");
    EXPECT_NE(split.pieces, &parts[0]);  // copies

    // One-piece splits go into the state's list by rank.
    SegPiece* one = SegPieceTake();
    *one = Piece('e', 30);
    OnePieceSplitAdd(state_, one);
    SegPiece* two = SegPieceTake();
    *two = Piece('c', 20);
    OnePieceSplitAdd(state_, two);
    ASSERT_NE(state_->splits, nullptr);
    // 20 + 10 = 30 ranks ahead of 30 + 10 = 40, so the split added second is at the head.
    EXPECT_EQ(state_->splits->pieces, two);
    EXPECT_EQ(state_->splits->score, 30);
    EXPECT_EQ(state_->splits->preliminary, 0);
    EXPECT_EQ(state_->splits->next->pieces, one);
    // A record on the free list is taken before the pool.
    SegPiece spare{};
    // The spare record is a local with a null next, so taking it empties the free list and the
    // shared state keeps no pointer to it after the test.
    SegmenterGet().piece_free = &spare;
    EXPECT_EQ(SegPieceTake(), &spare);
    EXPECT_EQ(SegmenterGet().piece_free, nullptr);
}

}  // namespace
}  // namespace qel
