// The touching-character segmenter's driver and its search, over a one-font
// fixture database whose font knows a drawn 'n': glyphs it refuses, two
// touching letters cut apart one split per call until none is left, the
// half-size retry of a tall glyph after its pool ran short, the word string
// of the dictionary check, the merge rules of the refinement, and an
// allocation-failure sweep over whole calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/classifier_state.h"
#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_features.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_state.h"
#include "passes/seg_driver.h"
#include "passes/seg_glyphs.h"
#include "passes/seg_pools.h"

namespace qel::testing {
namespace {

// An 'n' of `rows` rows: two stems joined by an arch.
std::vector<std::string> LetterN(int rows) {
    // Each row starts as two stems of four ink columns in a width of 14; the first three rows are
    // then overwritten with the arch, so `rows` must be at least 3.
    std::vector<std::string> n(static_cast<size_t>(rows), "####......####");
    n[0] = "..##########..";
    n[1] = n[2] = "##############";
    return n;
}

// Letters side by side, touching through `bridge` ink columns at mid height.
std::vector<std::string> Touching(const std::vector<std::vector<std::string>>& letters,
                                  int bridge) {
    // The first letter sets the height and the others are indexed by the same rows, so no letter
    // may be shorter than the first. Two letters of 14 columns with a bridge of 2 give rows of 30
    // columns.
    std::vector<std::string> out(letters[0].size());
    for (size_t k = 0; k < letters.size(); ++k) {
        for (size_t y = 0; y < out.size(); ++y) {
            if (k > 0) {
                // The bridge is three rows thick whatever the height: with 30 rows it is ink on
                // rows 15, 16 and 17 and blank elsewhere.
                const bool ink = y >= out.size() / 2 && y < out.size() / 2 + 3;
                out[y] += std::string(static_cast<size_t>(bridge), ink ? '#' : '.');
            }
            out[y] += letters[k][y];
        }
    }
    return out;
}

// Rows that are lines of the given text ("#" ink).
std::vector<std::string> Repeat(const std::string& row, int rows) {
    return std::vector<std::string>(static_cast<size_t>(rows), row);
}

// Holds one page, one word and one job for a test. Open must run first, since ctx_, word_ and job_
// are empty until then. A test that loops over cases takes its fixture down by hand: page builder,
// RecognizerClose, then ctx_ set to null, so that Open can run again and TearDown does not close
// the same context twice.
class SegDriverTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        SegPoolsReset();
    }
    void TearDown() override {
        pb_.reset();
        SegPoolsFree();
        // Null when the test closed its context itself at the end of its loop, or when Open
        // stopped before it had one.
        if (ctx_ != nullptr) {
            RecognizerClose(ctx_);
            ctx_ = nullptr;
        }
        RecognizerTest::TearDown();
    }
    // A database whose one font reads the drawn 'n', pinned as the word's
    // font set; a page with one word of the given sizes.
    void Open(uint8_t high, uint8_t low) {
        pb_ = std::make_unique<PageBuilder>();
        RELine* line = pb_->Line(pb_->Block({0, 0, 2000, 400}), {0, 0, 2000, 400}, high, low);
        word_ = pb_->Word(line);
        // The sample letter stands far to the right, at column 1200, away from the glyphs the
        // tests add at column 16. It is as high as the low size, its features are measured against
        // the high size, and they become the font's one prototype, so a piece cut to this shape
        // has something to match.
        GlyphRecord* n = pb_->Glyph(word_, 1200, 0, LetterN(low));
        FeatureBuf fb{};
        ASSERT_EQ(FeaturesExtract(n, high, fb.data()) & 1, 1);
        VqdbContents db = Contents(1);
        db.fonts[0] = OneLeafFont({ProtoFrom('n', fb.data())});
        ctx_ = RecognizerTest::Open(db);
        ASSERT_NE(ctx_, nullptr);
        ClassifierStateReset();
        uint16_t slot = 0;
        ctx_->font_set = FontGet(1, &slot);
        ASSERT_NE(ctx_->font_set, nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->cur_font_slot = slot;
        ctx_->alt_pool_next = kAltPoolFirst;
        ctx_->page = pb_->page();
        ASSERT_EQ(SegmenterOpen(ctx_), kOk);
        // Built last, because it takes the context, the word and the page's alternates pool, which
        // exist only by now. Tests may overwrite single fields afterwards.
        job_ = {ctx_, 1, word_, high, low, 0, 0, pb_->page()->alt_pool, nullptr, nullptr, 0};
    }
    GlyphRecord* Add(const std::vector<std::string>& rows, int left = 16) {
        return pb_->Glyph(word_, left, 100, rows);
    }
    static int Count(const GlyphRecord* g) {
        int n = 0;
        for (; g != nullptr; g = g->next) {
            ++n;
        }
        return n;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    WordRecord* word_ = nullptr;
    WordJob job_{};
};

TEST_F(SegDriverTest, GlyphsItCannotCutAreLeftAsTheyStand) {
    Open(40, 30);
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    } cases[] = {
        {"125 bytes a row", Touching({LetterN(30), LetterN(30)}, 1000 - 14 * 2 + 8)},
        {"3 rows", Repeat("####....####....####", 3)},
        {"no ink", Repeat("....................", 30)},
        {"solid", Repeat("####################", 30)},
        // Nine separate patches: more than the cutter follows.
        {"nine patches", Repeat("#.#.#.#.#.#.#.#.#", 30)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphRecord* g = Add(c.rows);
        // The record and the pixels are saved separately: comparing the record covers the bitmap
        // pointer but not the bytes behind it.
        const GlyphRecord before = *g;
        const std::vector<uint8_t> bits(
            g->bitmap, g->bitmap + g->bytes_per_row * (g->rect.bottom - g->rect.top));
        SegState* state = nullptr;
        EXPECT_EQ(TouchingGlyphSegment(g, &state, &job_), nullptr);
        EXPECT_EQ(std::memcmp(&before, g, sizeof before), 0);
        EXPECT_TRUE(std::equal(bits.begin(), bits.end(), g->bitmap));
        EXPECT_EQ(job_.split_flag, 0);
        // The state may still be null here, when the glyph was refused before it got one; dropping
        // null does nothing.
        SegStateDrop(state);
        EXPECT_FALSE(SegPoolsHeld());
        // The segmenter keeps a pointer to the job during a call, and it must be cleared on the
        // way out of a refusal too, or it would outlast the caller's job.
        EXPECT_EQ(SegmenterGet().job, nullptr);
    }
}

TEST_F(SegDriverTest, TouchingLettersComeApartOneSplitPerCallUntilNoneIsLeft) {
    for (const uint8_t low : {uint8_t{24}, uint8_t{30}}) {
        SCOPED_TRACE(low);
        // The high size is a third above the low one: 24 gives 32 and 30 gives 40.
        Open(static_cast<uint8_t>(low + low / 3), low);
        GlyphRecord* g = Add(Touching({LetterN(low), LetterN(low)}, 2));
        SegState* state = nullptr;
        std::vector<int> pieces;
        std::vector<uint16_t> classified;
        for (int call = 0; call < 40; ++call) {
            // Reset before each call, so that the number stored below belongs to one call. The
            // last call, which answers null, is stored as well because the push comes before the
            // break.
            ctx_->classify_count = 0;
            GlyphRecord* chain = TouchingGlyphSegment(g, &state, &job_);
            classified.push_back(ctx_->classify_count);
            if (chain == nullptr) {
                break;
            }
            ASSERT_NE(state, nullptr);
            pieces.push_back(Count(chain));
            // The pieces lie inside the glyph, left to right.
            for (const GlyphRecord* p = chain; p != nullptr; p = p->next) {
                EXPECT_GE(p->rect.left, g->rect.left);
                EXPECT_LE(p->rect.right, g->rect.right);
                if (p->next != nullptr) {
                    // Only the left edges are compared, so neighbouring pieces may share columns
                    // as long as none starts before the one to its left.
                    EXPECT_LE(p->rect.left, p->next->rect.left);
                }
            }
        }
        ASSERT_FALSE(pieces.empty()) << "two touching letters are cut";
        EXPECT_EQ(pieces.front(), 2);
        // Forty entries would mean that the loop stopped at its own limit and not at a null
        // answer.
        EXPECT_LT(pieces.size(), 40u) << "the splits run out";
        // A call after the last split still answers null.
        EXPECT_EQ(TouchingGlyphSegment(g, &state, &job_), nullptr);
        for (uint16_t n : classified) {
            EXPECT_LE(n, 2000);
        }
        SegStateDrop(state);
        EXPECT_FALSE(SegPoolsHeld());
        // The next round opens a new page and context, so this one's are released here; the null
        // keeps TearDown from closing the context again.
        pb_.reset();
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(SegDriverTest, AWordWithoutSizesIsCutWithoutDividingByThem) {
    struct Case {
        uint8_t high;
        uint8_t low;
    } cases[] = {{0, 0}, {40, 0}, {0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.high} * 1000 + c.low);
        Open(40, 30);
        // The page and the font are built with real sizes, because the prototype's features are
        // measured with them. Just the job's sizes are replaced, so the zeros reach the segmenter
        // and not the fixture.
        job_.high_size = c.high;
        job_.low_size = c.low;
        GlyphRecord* g = Add(Touching({LetterN(30), LetterN(30)}, 2));
        SegState* state = nullptr;
        // No particular split is expected; what counts is that the calls return and the pools are
        // given back. The counter rises only after a call that returned a split, and 40 splits end
        // the loop.
        for (int call = 0; call < 40 && TouchingGlyphSegment(g, &state, &job_) != nullptr;) {
            ++call;
        }
        SegStateDrop(state);
        EXPECT_FALSE(SegPoolsHeld());
        pb_.reset();
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(SegDriverTest, ATallGlyphIsSearchedAgainAtHalfSizeWhenItsPoolRanShort) {
    struct Case {
        // 80 rows is exactly kSegFallbackRowsMax and stays in normal mode; 81 is the first height
        // that is searched again at half size.
        int rows;
        uint16_t mode_after;
    } cases[] = {{81, kSegModeHalf}, {90, kSegModeHalf}, {80, kSegModeNormal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Open(static_cast<uint8_t>(c.rows), static_cast<uint8_t>(c.rows * 3 / 4));
        GlyphRecord* g = Add(Touching({LetterN(c.rows), LetterN(c.rows), LetterN(c.rows)}, 3));
        // Pool 0 forced down to the least a pool is made with, too little
        // for the glyph's rows.
        ASSERT_EQ(SegPoolCreate(0), kOk);
        SegPool& pool = SegmenterGet().pools[0];
        // Both numbers are lowered together, so the pool counts as wholly free at its smaller
        // size.
        pool.size = pool.free = kSegPoolMinimum;
        SegState* state = nullptr;
        GlyphRecord* chain = TouchingGlyphSegment(g, &state, &job_);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mode, c.mode_after);
        if (c.mode_after == kSegModeNormal) {
            // Without a second search nothing can be returned. For the half-size cases the chain
            // is left unchecked, since either answer is allowed there.
            EXPECT_EQ(chain, nullptr);
        }
        SegStateDrop(state);
        EXPECT_FALSE(SegPoolsHeld());
        pb_.reset();
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

TEST_F(SegDriverTest, TheWordStringHoldsThePiecesInPlaceOfTheGlyphOrIsGivenUp) {
    Open(40, 30);
    uint8_t* pool = pb_->page()->alt_pool;
    // Alternates string of seven codes at the first slot.
    const uint16_t slot = kAltPoolFirst;
    std::memcpy(pool + slot, "abcdefg", 7);
    auto glyph_of = [&](uint8_t code) {
        // The left edge moves 8 columns for each glyph already in the word, so the glyphs stand in
        // the order in which they are added.
        GlyphRecord* g = Add(LetterN(10), 8 * Count(word_->first_glyph) + 16);
        g->code = code;
        g->alt_offset = code == kCodeSeeAlternates ? slot : 0;
        ++word_->glyph_count;
        return g;
    };
    // Takes the sample 'n' that Open added out of the word; its code would otherwise appear in the
    // expected string.
    word_->first_glyph = nullptr;
    word_->glyph_count = 0;
    glyph_of('x');
    GlyphRecord* target = glyph_of('?');
    glyph_of(kCodeSeeAlternates);
    SegPiece left{};
    SegPiece right{};
    left.code = 'r';
    right.code = 'n';
    // A split's list starts at its rightmost piece and `next` leads left, so the string has to be
    // written against the direction of the list: 'r' before 'n'.
    right.next = &left;
    SegSplit split{};
    split.pieces = &right;
    WordAltRecord* record = WordAltRecordGet();
    WordAltTables tables{};
    WordAltRecord own{};
    // When no shared record can be had, a local one is wired to local tables, so the test runs
    // either way.
    if (record == nullptr) {
        WordAltRecordWire(&own, &tables);
        record = &own;
    }
    SegCheck check{};
    check.position = 999;
    std::memset(record->marks, 1, kWordAltBytes);
    ASSERT_TRUE(SplitWordCodesBuild(&check, &split, target, word_, pool, record));
    // One code for 'x', two for the pieces, the see-alternates code followed by its seven codes,
    // and the closing zero make 12 bytes; the record's length counts that zero.
    const uint8_t expect[] = {'x', 'r', 'n', kCodeSeeAlternates, 'a', 'b', 'c', 'd', 'e',
                              'f', 'g', 0};
    ASSERT_EQ(record->length, sizeof expect);
    EXPECT_EQ(std::memcmp(record->codes, expect, sizeof expect), 0);
    // The glyph is the second of the word and the one before it takes a single byte, so its pieces
    // start at index 1.
    EXPECT_EQ(check.position, 1);
    EXPECT_EQ(record->marks[0], 0);
    // The marks were all set to 1 beforehand: clearing covers indexes 0 to 127, and 128 is the
    // first that must keep its value.
    EXPECT_EQ(record->marks[kSegMarksCleared], 1);
    // Thirty more 207 glyphs pass 256 bytes: the string is given up and the
    // glyph's position left alone.
    for (int k = 0; k < 30; ++k) {
        glyph_of(kCodeSeeAlternates);
    }
    check.position = 999;
    // Like the 999 above, the 7 is a value the call would not produce itself, so finding it again
    // proves that the field was not written.
    record->length = 7;
    EXPECT_FALSE(SplitWordCodesBuild(&check, &split, target, word_, pool, record));
    EXPECT_EQ(check.position, 999);
    EXPECT_EQ(record->length, 7);
}

// Pieces linked both ways (next = left, prev = right) from codes and scores.
struct PieceRow {
    std::vector<SegPiece> pieces;
    explicit PieceRow(const std::vector<std::pair<uint8_t, uint8_t>>& readings) {
        // Sized once, before any address is taken: the links point into this vector, so growing it
        // or copying the row would leave them pointing elsewhere.
        pieces.resize(readings.size());
        for (size_t i = 0; i < readings.size(); ++i) {
            SegPiece& p = pieces[i];
            p.code = readings[i].first;
            p.score = readings[i].second;
            // Piece i covers columns 10*i to 10*i+10, so expected cuts can be read off directly:
            // the edge between pieces 1 and 2 lies at 20.
            p.rect =
                QelRect{static_cast<int16_t>(10 * i), 0, static_cast<int16_t>(10 * i + 10), 20};
            p.next = i > 0 ? &pieces[i - 1] : nullptr;
            p.prev = i + 1 < readings.size() ? &pieces[i + 1] : nullptr;
        }
    }
};

TEST_F(SegDriverTest, DoubtfulPiecesAreGroupedWithTheirNeighboursByLetterRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> readings;
        int at;     // the piece that needs work
        int first;  // the run it is merged into
        int last;
        int x;
    } cases[] = {
        {"hyphen between t and I", {{'t', 20}, {'-', 90}, {'I', 20}}, 1, 0, 2, 10},
        {"I takes its right neighbour", {{'a', 20}, {'I', 90}, {'o', 20}}, 1, 1, 2, 20},
        {"t before t", {{'t', 90}, {'t', 20}}, 0, 0, 1, 10},
        {"last m after r", {{'o', 20}, {'r', 20}, {'m', 90}}, 2, 1, 2, 20},
        {"last m after another letter", {{'o', 20}, {'a', 20}, {'m', 90}}, 2, 2, 2, 30},
        {"worst piece sets the cut", {{'o', 20}, {'x', 90}, {'c', 200}}, 1, 0, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceRow row(c.readings);
        SegCheck check{};
        check.piece_count = static_cast<uint16_t>(c.readings.size());
        check.threshold = kSegThresholdStrict;
        // The position goes in as the index of the doubtful piece and comes back as the index of
        // the last piece in the run, while x receives the column of the cut. In the last case the
        // question is about piece 1 (score 90), but piece 2 scores 200, so the cut is 20, the left
        // edge of piece 2.
        int position = c.at;
        int x = -1;
        SegPiece* first = nullptr;
        SegPiece* last = nullptr;
        PiecesGroup(&check, &position, &x, &row.pieces[static_cast<size_t>(c.at)], &first, &last);
        EXPECT_EQ(first, &row.pieces[static_cast<size_t>(c.first)]);
        EXPECT_EQ(last, &row.pieces[static_cast<size_t>(c.last)]);
        EXPECT_EQ(position, c.last);
        EXPECT_EQ(x, c.x);
    }
}

TEST_F(SegDriverTest, ALetterPieceNeedsWorkWhenItReadsPoorlyAndNoWordRuleDecidedIt) {
    uint8_t marks[kWordAltBytes] = {};
    // The check's position is 4 and a piece's own index is added to it, so this mark belongs to
    // piece 1, while piece 0 looks at the unmarked entry 4.
    marks[5] = 1;
    struct Case {
        uint8_t code;
        uint8_t score;
        int position;
        // For an unmarked letter the limit is 50: 'a' passes at 50 and needs work at 51. A mark
        // settles a letter even at 200. The hyphen needs work in spite of its mark and a score of
        // 0, and the digit needs it at 10.
        int needs;
    } cases[] = {{'a', 50, 0, 0}, {'a', 51, 0, 1}, {'a', 200, 1, 0}, {218, 90, 0, 1},
                 {218, 90, 1, 0}, {'-', 0, 1, 1},  {'7', 10, 0, 1}};
    for (const Case& c : cases) {
        SegPiece p{};
        p.code = c.code;
        p.score = c.score;
        SegCheck check{};
        check.position = 4;
        check.marks = marks;
        EXPECT_EQ(PieceNeedsWork(&check, c.position, &p), c.needs)
            << int{c.code} << " " << c.position;
    }
}

TEST_F(SegDriverTest, ASplitIsSureOnlyWhenEveryPieceReadsWell) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> readings;
        // The threshold of 100 is inclusive, so 'a' passes at 100 and fails at 101. 't' and '7'
        // are held to half of it, 50, and a hyphen fails even with a score of 0.
        bool sure;
    } cases[] = {{{{'a', 100}, {'b', 100}}, true},
                 {{{'a', 101}}, false},
                 {{{'t', 50}, {'7', 50}}, true},
                 {{{'t', 51}}, false},
                 {{{'-', 0}}, false}};
    for (const Case& c : cases) {
        PieceRow row(c.readings);
        SegSplit split{};
        // The last element is the rightmost piece, where the chain of `next` links begins.
        split.pieces = &row.pieces.back();
        EXPECT_EQ(SplitConfident(&split, kSegThresholdStrict), c.sure);
    }
    EXPECT_FALSE(SplitConfident(nullptr, kSegThresholdStrict));
}

TEST_F(SegDriverTest, AllocationFailuresAnywhereInACallLeaveNothingHeld) {
    for (const bool small_pool : {false, true}) {
        SCOPED_TRACE(small_pool ? "pool 0 of 5,120 bytes" : "pools as made");
        Open(32, 24);
        GlyphRecord* g = Add(Touching({LetterN(24), LetterN(24), LetterN(24)}, 2));
        const GlyphRecord before = *g;
        const LiveCounts live = Live();
        int made = 0;
        int failed = 0;
        // Each round makes the n-th allocation request of a call fail, with n rising by one, until
        // a call finishes with fewer than n requests; by then each request has had its turn.
        for (uint32_t n = 1; n < 400; ++n) {
            if (small_pool) {
                // Made anew in each round, because dropping the state at the end of the round
                // before destroyed the pools. It is done before the failure is armed, so that the
                // pool's own request is not the one that fails.
                ASSERT_EQ(SegPoolCreate(0), kOk);
                SegPool& pool = SegmenterGet().pools[0];
                pool.size = pool.free = kSegPoolMinimum;
            }
            MemStateGet().alloc_count = 0;
            MemStateGet().fail_at = n;
            SegState* state = nullptr;
            GlyphRecord* chain = TouchingGlyphSegment(g, &state, &job_);
            const bool hit = MemStateGet().alloc_count >= n;
            // Disarmed at once, so that the checks and the next round's pool are not hit by it.
            MemStateGet().fail_at = 0;
            (chain != nullptr ? made : failed) += 1;
            EXPECT_EQ(std::memcmp(&before, g, sizeof before), 0);
            // Dropped before the live counts are compared, since the state still holds its pool
            // side up to here.
            SegStateDrop(state);
            EXPECT_FALSE(SegPoolsHeld());
            EXPECT_EQ(Live(), live) << "failing request " << n;
            if (!hit) {
                break;
            }
        }
        // Three letters do not fit in the least pool: every call there ends
        // abandoned, with nothing held.
        EXPECT_EQ(made > 0, !small_pool);
        EXPECT_GT(failed, 0);
        pb_.reset();
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
