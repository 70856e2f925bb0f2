// The rescues of word recognition: a reject that is letters run together is
// cut into them, a reject of a mark's proportions is read against the symbol
// set; other glyphs and unsure readings stay.
#include "passes/pass_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <memory>

#include "classifier/char_tables.h"
#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/word_seg_entries.h"
#include "passes/font_width_stats.h"
#include "passes/glyph_rescues.h"
#include "passes/seg_driver.h"
#include "passes/seg_pools.h"
#include "passes/seg_run_together.h"

namespace qel::testing {
namespace {

class WordRecognizeTest : public RecognizerTest {
  protected:
    // A database whose symbol set reads a solid 8 x 8 block as a point.
    void OpenWithPoint() {
        PageBuilder probe;
        WordRecord* pw = probe.Word(probe.Line(probe.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
        GlyphRecord* pg = probe.Solid(pw, 0, 22, 8, 8);
        FeatureBuf fb{};
        ASSERT_EQ(FeaturesExtract(pg, 30, fb.data()) & 1, 1);
        VqdbContents db = Contents(1);
        db.symbols = OneLeafFont({ProtoFrom('.', fb.data())});
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 3000, 300}), {0, 0, 3000, 300}, 30, 20);
        ctx_->cur_line = line_;
        ctx_->alt_pool_next = kAltPoolFirst;
        ctx_->cur_font_id = 1;  // word recognition works with the font's prototypes
    }
    // A database whose one font holds the given prototypes, loaded and
    // pinned as a page's font.
    void OpenWithFont(const std::vector<VqdbPrototype>& protos) {
        VqdbContents db = Contents(1);
        db.fonts[0] = OneLeafFont(protos);
        ctx_ = Open(db);
        ASSERT_NE(ctx_, nullptr);
        uint16_t slot = 0;
        ASSERT_NE(FontGet(1, &slot), nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->font_slots[slot].score = 10;
        FontUnlock(slot, 1);
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 3000, 300}), {0, 0, 3000, 300}, 30, 20);
        ctx_->cur_line = line_;
        ctx_->alt_pool_next = kAltPoolFirst;
        ctx_->cur_font_id = 1;
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
};

TEST_F(WordRecognizeTest, AMarkNoFontCouldReadIsReadAgainstTheSymbols) {
    OpenWithPoint();
    WordRecord* w = pb_->Word(line_);
    GlyphRecord* letter = pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
    GlyphRecord* point = pb_->Solid(w, 20, 22, 8, 8, kCodeReject, 255);
    GlyphRecord* wide = pb_->Solid(w, 40, 22, 30, 8, kCodeReject, 255);
    w->high_size = 30;
    w->flags |= kWordHoldsReject;
    ctx_->cur_word = w;
    EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
    EXPECT_EQ(point->code, '.');
    EXPECT_LE(point->score, 96);
    EXPECT_EQ(point->font_id, 0);
    // Wider than three times its height: no symbol's proportions.
    EXPECT_EQ(wide->code, kCodeReject);
    EXPECT_EQ(letter->code, 'l');
    EXPECT_NE(w->flags & kWordHoldsReject, 0);
    wide->code = 'm';
    EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
    EXPECT_EQ(w->flags & kWordHoldsReject, 0);
}

// A sign of a face no set was trained on is a reject with a poor letter
// candidate ('#' with an 'e') or a poorly read letter (an asterisk as 'e'):
// the symbol set's reading replaces it when it is sure, and never one the
// fonts read better. A reject no font could read takes any fair reading.
TEST_F(WordRecognizeTest, APoorReadingGivesWayOnlyToASureSymbol) {
    OpenWithPoint();
    // Blocks the point prototype reads surely, barely, and only fairly.
    struct Shape {
        int w, h, min, max;
    };
    const Shape sure{8, 8, 0, 10};
    const Shape barely{5, 11, 48, 63};
    const Shape fair{7, 13, 64, 96};
    struct Case {
        const char* what;
        Shape shape;
        uint8_t code;
        uint8_t score;
        uint8_t alternate;  // 0: none
        bool takes_symbol;
    };
    const Case cases[] = {
        {"reject without candidates, fair reading", fair, kCodeReject, 255, 0, true},
        {"reject with a poor candidate, sure reading", barely, kCodeReject, 120, 'e', true},
        {"reject with a poor candidate, fair reading", fair, kCodeReject, 120, 'e', false},
        {"reject whose candidate reads better", barely, kCodeReject, 40, 'e', false},
        {"letter read poorly, sure reading", sure, 'e', 135, 0, true},
        {"letter read poorly, barely sure reading", barely, 'e', 135, 0, false},
        {"letter read poorly with alternates, sure reading", sure, 'e', 135, 'c', true},
        {"letter read fairly", sure, 'e', 90, 0, false},
        {"noise", sure, kCodeNoise, 200, 0, false},
    };
    int left = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordRecord* w = pb_->Word(line_);
        w->high_size = 30;
        ctx_->cur_word = w;
        GlyphRecord* g = pb_->Solid(w, left, 22, c.shape.w, c.shape.h, kCodeReject, 255);
        left += 40;
        uint8_t symbol_score = 255;
        ASSERT_EQ(SymbolClassify(pb_->page(), g, &symbol_score), '.');
        ASSERT_GE(symbol_score, c.shape.min);
        ASSERT_LE(symbol_score, c.shape.max);
        g->code = c.code;
        if (c.alternate != 0) {
            // The candidate list a font left: a reject keeps code 127, a
            // reading code 207 (its first candidate is the glyph's code).
            ClassCandidate list[2] = {};
            list[0].code = c.code == kCodeReject ? c.alternate : c.code;
            list[1].code = c.code == kCodeReject ? 'o' : c.alternate;
            ASSERT_EQ(GlyphAltsFromCandidates(g, pb_->page()->alt_pool, &ctx_->alt_pool_next, list,
                                              2, c.code == kCodeReject ? kCodeReject : kCodeSeeAlternates),
                      2);
            ASSERT_NE(g->alt_offset, 0);
        }
        const uint8_t before = g->code;
        g->score = c.score;
        EXPECT_EQ(SymbolRead(pb_->page(), w, g, 255), c.takes_symbol ? '.' : kCodeReject);
        if (c.takes_symbol) {
            EXPECT_EQ(g->code, '.');
            EXPECT_EQ(g->score, symbol_score);
            EXPECT_EQ(g->font_id, 0);
        } else {
            EXPECT_EQ(g->code, before);
            EXPECT_EQ(g->score, c.score);
        }
    }
    // Never a reading worse than the one the glyph's best alternative gives.
    WordRecord* w = pb_->Word(line_);
    w->high_size = 30;
    GlyphRecord* g = pb_->Solid(w, left, 22, fair.w, fair.h, kCodeReject, 255);
    uint8_t symbol_score = 255;
    ASSERT_EQ(SymbolClassify(pb_->page(), g, &symbol_score), '.');
    EXPECT_EQ(SymbolRead(pb_->page(), w, g, symbol_score - 1), kCodeReject);
    EXPECT_EQ(SymbolRead(pb_->page(), w, g, symbol_score), '.');
}

// A ring and a 'u' of 30 rows run together by a one-pixel bridge: the bridge
// column is the glyph's thinnest.
const std::vector<std::string> kRingAndU = [] {
    std::vector<std::string> rows(30, "##......##.###......###");
    rows[0] = "..######...###......###";
    rows[1] = ".########..###......###";
    rows[2] = "###....###.###......###";
    rows[26] = "###....###.###......###";
    rows[27] = ".########..###......###";
    rows[28] = "..######...############";
    rows[29] = "...........############";
    rows[15][10] = '#';
    return rows;
}();
constexpr int kBridge = 10;  // the bridge's column in kRingAndU

// The features of columns from..to-1 of a glyph drawn from rows as the word
// reads them.
FeatureBuf RunPieceFeatures(int from, int to, const std::vector<std::string>& rows = kRingAndU) {
    PageBuilder pb;
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
    GlyphRecord* g = pb.Glyph(w, 0, 0, rows);
    GlyphRecord* piece = GlyphColumnsCopy(pb.page(), g, from, to);
    FeatureBuf fb{};
    EXPECT_NE(piece, nullptr);
    if (piece != nullptr) {
        EXPECT_EQ(FeaturesExtract(piece, 30, fb.data()) & 1, 1);
    }
    return fb;
}

// A reject of a letter's height about twice as wide as the word's letters is
// cut at its thinnest column when both pieces read as letters, fairly; the
// pieces take its place. A piece that reads nothing or poorly, a reject no
// wider than a letter and the records of a chain are left as they are.
TEST_F(WordRecognizeTest, LettersRunTogetherAreCutWhenEveryPieceReadsAsALetter) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    struct Case {
        const char* what;
        int u_mismatch;    // -1: the font holds no 'u'
        int letter_width;  // of the word's two read letters
        bool chain = false;
        bool cut = true;
        uint8_t ring = 'o';   // what the font reads the ring as
        int right_width = 0;  // of the second read letter when not letter_width
    };
    const Case cases[] = {
        {"both pieces read surely", 0, 14},
        {"the ring reads as its look-alike class (o, O or 0)", 0, 14, false, true, 217},
        {"the 'u' reads fairly (60)", 15, 14},
        {"the 'u' reads poorly (68)", 17, 14, false, false},
        {"the 'u' reads nothing", -1, 14, false, false},
        {"no wider than the word's letters", 0, 18, false, false},
        {"a record of a chain", 0, 14, true, false},
        // Whether the glyph is wide enough to be tried the narrower of two
        // read letters says: the wider may be letters run together read
        // as one.
        {"read letters 14 and 18 wide", 0, 14, false, true, 'o', 18},
        {"read letters 18 and 14 wide", 0, 18, false, true, 'o', 14},
        {"read letters 18 and 22 wide", 0, 18, false, false, 'o', 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VqdbPrototype> protos = {ProtoFrom(c.ring, ring.data())};
        if (c.u_mismatch >= 0) {
            protos.push_back(ProtoFrom('u', u.data(), c.u_mismatch));
            // A poor 'u' has an 'n' beside it.
            protos.push_back(ProtoFrom('n', u.data(), c.u_mismatch + 1));
        }
        OpenWithFont(protos);
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, c.letter_width, 30, 'l', 10);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, kRingAndU);
        pb_->Solid(w, 80, 0, c.right_width != 0 ? c.right_width : c.letter_width, 30, 'l', 10);
        if (c.chain) {
            run->flags |= kGlyphContinues;
        }
        w->flags |= kWordHoldsReject;
        ctx_->cur_word = w;
        const SegCounts before = SegmenterGet().counts;
        EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
        // The cut is the segmenter's: its run-together path took the word,
        // tried the glyph it could cut, and gave its pool side back.
        const SegCounts& after = SegmenterGet().counts;
        const int narrower =
            c.right_width != 0 ? std::min(c.letter_width, c.right_width) : c.letter_width;
        const bool tried = narrower < 18 && !c.chain;
        EXPECT_EQ(after.run_together_calls, before.run_together_calls + 1);
        EXPECT_EQ(after.run_together_tried, before.run_together_tried + (tried ? 1 : 0));
        EXPECT_EQ(after.run_together_cut, before.run_together_cut + (c.cut ? 1 : 0));
        EXPECT_EQ(after.refused, before.refused);
        EXPECT_FALSE(SegPoolsHeld());
        std::string read;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            // A reading with alternates holds its code first among them.
            read += static_cast<char>(ResegLetter(pb_->page(), g));
            if (g->next != nullptr) {
                EXPECT_EQ(g->next->prev, g);
            }
        }
        EXPECT_EQ(w->glyph_count, read.size());
        EXPECT_EQ(ctx_->run_together_letters, c.cut ? 2 : 0);
        // The alternates of the pieces dropped go back to the pool; those of
        // the pieces kept stay (their codes read above).
        uint16_t kept_alts = kAltPoolFirst;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (g->alt_offset != 0) {
                EXPECT_LT(g->alt_offset, ctx_->alt_pool_next);
                kept_alts = static_cast<uint16_t>(kept_alts + kAltStringBytes);
            }
        }
        EXPECT_EQ(ctx_->alt_pool_next, kept_alts);
        if (c.cut) {
            EXPECT_EQ(read, std::string("l") + static_cast<char>(c.ring) + "ul");
            const GlyphRecord* o = w->first_glyph->next;
            EXPECT_EQ(o->rect.left, 40);
            EXPECT_EQ(o->rect.right, 40 + kBridge);
            EXPECT_EQ(o->next->rect.left, 40 + kBridge);
            EXPECT_EQ(o->next->rect.right, 63);
            EXPECT_LE(o->next->score, 64);
            EXPECT_EQ(w->flags & kWordHoldsReject, 0);
        } else {
            EXPECT_EQ(read, "l\x7fl");
            EXPECT_EQ(w->first_glyph->next, run);
            EXPECT_EQ(run->rect.right - run->rect.left, 23);
            EXPECT_NE(w->flags & kWordHoldsReject, 0);
        }
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// The segmenter is not re-entrant and its records need a pool side: while
// it works on a glyph, or when every pool side is taken, the run-together
// glyph is left as it is and the call counts as refused. With a side to be
// had the same glyph is cut.
TEST_F(WordRecognizeTest, ARunTogetherCutWaitsForTheSegmenterAndAPoolSide) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    enum class Hold { kNothing, kACall, kEveryPoolSide };
    struct Case {
        const char* what;
        Hold hold;
    };
    const Case cases[] = {
        {"the segmenter is free", Hold::kNothing},
        {"the segmenter is in a call", Hold::kACall},
        {"every pool side is taken", Hold::kEveryPoolSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom('o', ring.data()), ProtoFrom('u', u.data())});
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, kRingAndU);
        pb_->Solid(w, 80, 0, 14, 30, 'l', 10);
        ctx_->cur_word = w;
        SegmenterState& seg = SegmenterGet();
        WordJob other{};
        SegJump jump{};
        std::vector<SegState*> held;
        if (c.hold == Hold::kACall) {
            seg.job = &other;
        } else if (c.hold == Hold::kEveryPoolSide) {
            seg.pool_request = kSegPoolMinimum;
            uint16_t side = kSegNoSide;
            SegState* state = nullptr;
            while (SegPoolSideOpen(&jump, &side, &state) == kOk) {
                held.push_back(state);
            }
            ASSERT_EQ(held.size(), 2u * kSegPoolCount);
        }
        WordJob job{};
        job.context = ctx_;
        job.word = w;
        const SegCounts before = seg.counts;
        const int letters = TouchingRunTogetherSegment(pb_->page(), &job);
        const bool cut = c.hold == Hold::kNothing;
        EXPECT_EQ(letters, cut ? 2 : 0);
        EXPECT_EQ(seg.counts.refused, before.refused + (cut ? 0 : 1));
        EXPECT_EQ(seg.counts.run_together_tried, before.run_together_tried + (cut ? 1 : 0));
        EXPECT_EQ(seg.counts.run_together_cut, before.run_together_cut + (cut ? 1 : 0));
        EXPECT_EQ(seg.job, c.hold == Hold::kACall ? &other : nullptr);
        EXPECT_EQ(w->glyph_count, cut ? 4 : 3);
        EXPECT_EQ(w->first_glyph->next == run, !cut);
        EXPECT_EQ(ctx_->run_together_letters, cut ? 2 : 0);
        seg.job = nullptr;
        for (SegState* state : held) {
            SegStateRelease(state);
        }
        SegPoolsFree();
        seg.pool_request = 0;
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// Close-set print may run a whole line of letters into a few wide glyphs
// that the line pass leaves in one word: every such glyph of the word is
// cut, up to kRunGlyphsPerWordMax of them; a glyph past those stays whole.
TEST_F(WordRecognizeTest, EveryRunTogetherGlyphOfAWordIsCutUpToTheLimit) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    struct Case {
        const char* what;
        int runs;  // ring-and-u glyphs in the word
    };
    const Case cases[] = {
        {"one", 1},
        {"four", 4},
        {"nine", 9},
        {"as many as the limit", kRunGlyphsPerWordMax},
        {"one past the limit", kRunGlyphsPerWordMax + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom('o', ring.data()), ProtoFrom('u', u.data())});
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
        for (int i = 0; i < c.runs; ++i) {
            pb_->Glyph(w, 40 + 40 * i, 0, kRingAndU);
        }
        pb_->Solid(w, 40 + 40 * c.runs, 0, 14, 30, 'l', 10);
        ctx_->cur_word = w;
        WordJob job{};
        job.context = ctx_;
        job.word = w;
        const int cut = std::min(c.runs, kRunGlyphsPerWordMax);
        EXPECT_EQ(TouchingRunTogetherSegment(pb_->page(), &job), 2 * cut);
        std::string read;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            read += static_cast<char>(ResegLetter(pb_->page(), g));
        }
        std::string want = "l";
        for (int i = 0; i < c.runs; ++i) {
            want += i < cut ? "ou" : "\x7f";
        }
        EXPECT_EQ(read, want + "l");
        EXPECT_EQ(w->glyph_count, read.size());
        EXPECT_FALSE(SegPoolsHeld());
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// A glyph read as one letter, half as wide again as that letter's mean width
// in the word's font on the page, is letters run together when every piece
// reads clearly better than the whole did (within three quarters of its
// score): a ring and a 'u' touching, read 'u'. A mean of too few glyphs, a
// glyph not wide enough for its letter and pieces that read only a little
// better leave it whole.
TEST_F(WordRecognizeTest, ALetterFarWiderThanItsMeanOnThePageIsCutWhenThePiecesReadBetter) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    // The glyph is 23 columns by 30 rows: 49 in 64ths of the word's size.
    struct Case {
        const char* what;
        uint16_t mean;  // of 'u', in 64ths
        uint8_t count;
        uint8_t score;       // the whole glyph's reading
        int u_mismatch = 0;  // 15: the 'u' piece reads 60
        bool cut = false;
    };
    const Case cases[] = {
        {"half as wide again as its letter", 32, 5, 40, 0, true},
        {"a mean of too few glyphs", 32, 3, 40},
        {"not wide enough for its letter", 34, 5, 40},
        {"a piece reads 60 against 70", 32, 5, 70, 15},
        {"a piece reads 60 against 90", 32, 5, 90, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom('o', ring.data()), ProtoFrom('u', u.data(), c.u_mismatch)});
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, kRingAndU, 'u', c.score);
        pb_->Solid(w, 80, 0, 14, 30, 'l', 10);
        ctx_->cur_word = w;
        FontWidthStats stats{};
        const int k = FontWidthClass('u', c.score);
        stats.upright_widths[k] = c.mean;
        stats.upright_counts[k] = c.count;
        WordJob job{};
        job.context = ctx_;
        job.word = w;
        job.high_size = w->high_size;
        job.low_size = w->low_size;
        job.font_width_stats = &stats;
        ASSERT_EQ(job.high_size, 30);
        EXPECT_EQ(TouchingRunTogetherSegment(pb_->page(), &job), c.cut ? 2 : 0);
        std::string read;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            read += static_cast<char>(ResegLetter(pb_->page(), g));
        }
        EXPECT_EQ(read, c.cut ? "loul" : "lul");
        EXPECT_EQ(w->first_glyph->next == run, !c.cut);
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// No letter of print is more than half as wide again as its word's tall
// size: a glyph that is, read as a letter, is letters run together and is
// cut when every piece reads better than it did. Two ring-and-u glyphs
// bridged ("ouou", 47 columns) read 'u' in a word of tall size 30 are cut;
// at tall size 32, or read as no letter or digit, the glyph stays whole.
// Such readings are not measured as the word's letters either: a second
// run read 'l' (60 columns) would make the word's letters 47 wide, too
// wide to cut "ouou" into four.
TEST_F(WordRecognizeTest, ALetterWiderThanAnyOfItsSizeIsCut) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    std::vector<std::string> rows = kRingAndU;
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r] += (r == 15 ? "#" : ".") + kRingAndU[r];
    }
    struct Case {
        const char* what;
        uint8_t high;
        uint8_t code;
        bool cut;
        bool second_run = false;
    };
    const Case cases[] = {
        {"read 'u', more than half as wide again as the tall size", 30, 'u', true},
        {"read 'u', within half as wide again", 32, 'u', false},
        {"read as a mark", 30, '%', false},
        {"beside a second run read 'l'", 30, 'u', true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom('o', ring.data()), ProtoFrom('u', u.data())});
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, 14, 30, 'l', 10);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, rows, c.code, 200);
        pb_->Solid(w, 100, 0, 14, 30, 'l', 10);
        if (c.second_run) {
            pb_->Solid(w, 140, 0, 60, 30, 'l', 10);
        }
        w->high_size = c.high;
        w->low_size = 20;
        EXPECT_EQ(WiderThanAnyLetterOfItsSize(w, c.code, GlyphWidth(run)), c.cut);
        ctx_->cur_word = w;
        WordJob job{};
        job.context = ctx_;
        job.word = w;
        job.low_size = w->low_size;
        EXPECT_EQ(TouchingRunTogetherSegment(pb_->page(), &job), c.cut ? 4 : 0);
        std::string read;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            read += static_cast<char>(ResegLetter(pb_->page(), g));
        }
        const std::string rest = c.second_run ? "ll" : "l";
        EXPECT_EQ(read, "l" + (c.cut ? std::string("ouou") : std::string(1, c.code)) + rest);
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// In a word with fewer than two read letters to measure ("the" whose "th"
// is one reject) the word's letters are taken as wide as its x-height, which
// hides a pair of a narrow and a wider letter: there a reject (or a small
// letter read from a glyph that stands to the ascenders) as wide as two of
// its font's narrow letters by their trained widths is cut. A word with
// two read letters as wide as the reject, and a reject narrower than two
// narrow letters of the size, leave it whole.
TEST_F(WordRecognizeTest, ARejectOfAWordWithoutLettersToMeasureIsCutByTheFontsWidths) {
    const FeatureBuf ring = RunPieceFeatures(0, kBridge);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23);
    struct Case {
        const char* what;
        int letters;   // read letters beside the glyph, 18 columns wide
        uint8_t high;  // the job's tall-character size
        bool cut = false;
        uint8_t code = kCodeReject;  // the glyph's reading
        uint8_t score = 255;
    };
    const Case cases[] = {
        {"one read letter", 1, 30, true},
        {"no read letter", 0, 30, true},
        {"an 'n' standing to the ascenders, one read letter", 1, 30, true, 'n', 40},
        {"two read letters as wide as the reject", 2, 30},
        {"one read letter, twice the size", 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom('o', ring.data()), ProtoFrom('u', u.data())});
        WordRecord* w = pb_->Word(line_);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, kRingAndU, c.code, c.score);
        for (int i = 0; i < c.letters; ++i) {
            pb_->Solid(w, 80 + 40 * i, 0, 18, 30, 'l', 10);
        }
        w->low_size = 18;
        ctx_->cur_word = w;
        WordJob job{};
        job.context = ctx_;
        job.word = w;
        job.high_size = c.high;
        job.low_size = w->low_size;
        EXPECT_EQ(TouchingRunTogetherSegment(pb_->page(), &job), c.cut ? 2 : 0);
        EXPECT_EQ(w->first_glyph == run, !c.cut);
        if (c.cut) {
            EXPECT_EQ(ResegLetter(pb_->page(), w->first_glyph), 'o');
            EXPECT_EQ(ResegLetter(pb_->page(), w->first_glyph->next), 'u');
        }
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// A glyph wide enough for three letters is cut into three when two cuts
// read best: a ring, a 'u' and a ring again.
TEST_F(WordRecognizeTest, AGlyphWideEnoughForThreeLettersIsCutIntoThree) {
    std::vector<std::string> rows = kRingAndU;
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y] += (y == 15 ? "#" : ".") + kRingAndU[y].substr(0, kBridge);
    }
    const FeatureBuf ring = RunPieceFeatures(0, kBridge, rows);
    const FeatureBuf u = RunPieceFeatures(kBridge, 23, rows);
    const FeatureBuf last = RunPieceFeatures(23, 34, rows);
    OpenWithFont(
        {ProtoFrom('o', ring.data()), ProtoFrom('u', u.data()), ProtoFrom('o', last.data())});
    WordRecord* w = pb_->Word(line_);
    pb_->Solid(w, 0, 0, 13, 30, 'l', 10);
    pb_->Glyph(w, 40, 0, rows);
    pb_->Solid(w, 90, 0, 13, 30, 'l', 10);
    w->flags |= kWordHoldsReject;
    ctx_->cur_word = w;
    EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
    std::string read;
    std::vector<int> cuts;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        read += static_cast<char>(GlyphCode(g));
        cuts.push_back(g->rect.left);
    }
    EXPECT_EQ(read, "louol");
    EXPECT_EQ(cuts, (std::vector<int>{0, 40, 40 + kBridge, 63, 90}));
    EXPECT_EQ(ctx_->run_together_letters, 3);
}

// A glyph of five letters (ring, 'u', ring, 'u', ring, each touching the
// next) is cut into all five when every piece reads. Without a 'u' in the
// font the rings still read: they are cut out and each 'u' stays one glyph
// between them, a reject for the later steps; without rings too little of
// the glyph reads and it stays whole. Read as one letter it is no letter at
// that width: it is cut too, when every piece reads better than the whole
// did.
//
// Letters of close-set print fused over several rows (`fused`: each ring's
// right side joined to the next 'u' by a bridge of seven rows): the
// least-ink path of that cut runs round the bridge through the ring's
// hollow, parting two rows of ink where the straight cut parts seven, and
// leaves the ring open like a 'c'. A run no cover of letters alone parts
// with its paths is read again with such cuts straight, where both letters
// read.
TEST_F(WordRecognizeTest, AGlyphOfFiveLettersIsCutIntoAsManyAsItHolds) {
    struct Case {
        const char* what;
        bool with_o;
        bool with_u;
        uint8_t code;
        uint8_t score;
        const char* read;  // null: the glyph stays whole; '*' a reject
        bool fused = false;
    };
    const Case cases[] = {
        {"a reject, the font holds 'u'", true, true, kCodeReject, 255, "lououol"},
        {"a reject, the font holds no 'u'", true, false, kCodeReject, 255, "lo*o*ol"},
        {"a reject, the font holds only 'u'", false, true, kCodeReject, 255, nullptr},
        {"read 'w' poorly", true, true, 'w', 90, "lououol"},
        {"read 'w' better than its pieces", true, true, 'w', 0, nullptr},
        {"fused, a reject", true, true, kCodeReject, 255, "lououol", true},
        {"fused, read 'w' poorly", true, true, 'w', 90, "lououol", true},
        {"fused, the font holds only 'u'", false, true, 'w', 90, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows = kRingAndU;
        for (size_t y = 0; y < rows.size(); ++y) {
            const std::string sep = y == 15 ? "#" : ".";
            rows[y] += sep + kRingAndU[y] + sep + kRingAndU[y].substr(0, kBridge);
        }
        ASSERT_EQ(rows[0].size(), 58u);
        for (int y = 12; c.fused && y <= 18; ++y) {
            rows[y][kBridge] = '#';
            rows[y][23 + kBridge] = '#';
        }
        const FeatureBuf ring = RunPieceFeatures(0, kBridge, rows);
        const FeatureBuf u = RunPieceFeatures(kBridge, 23, rows);
        const FeatureBuf joined_ring = RunPieceFeatures(23, 34, rows);
        const FeatureBuf joined_u = RunPieceFeatures(34, 47, rows);
        const bool with_u = c.with_u;
        std::vector<VqdbPrototype> protos;
        if (c.with_o) {
            protos.push_back(ProtoFrom('o', ring.data()));
            protos.push_back(ProtoFrom('o', joined_ring.data()));
        }
        if (with_u) {
            protos.push_back(ProtoFrom('u', u.data()));
            protos.push_back(ProtoFrom('u', joined_u.data()));
        }
        OpenWithFont(protos);
        WordRecord* w = pb_->Word(line_);
        pb_->Solid(w, 0, 0, 13, 30, 'l', 10);
        GlyphRecord* run = pb_->Glyph(w, 40, 0, rows, c.code, c.score);
        pb_->Solid(w, 120, 0, 13, 30, 'l', 10);
        w->flags |= kWordHoldsReject;
        ctx_->cur_word = w;
        EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
        std::string read;
        std::vector<int> lefts;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            read += static_cast<char>(GlyphCode(g));
            lefts.push_back(g->rect.left);
        }
        if (c.read != nullptr) {
            ASSERT_EQ(read.size(), std::strlen(c.read));
            for (size_t i = 0; i < read.size(); ++i) {
                const char want = c.read[i] == '*' ? static_cast<char>(kCodeReject) : c.read[i];
                EXPECT_EQ(read[i], want) << "glyph " << i;
            }
            EXPECT_EQ(lefts, (std::vector<int>{0, 40, 50, 63, 74, 87, 120}));
            EXPECT_EQ(ctx_->run_together_letters, 5);
        } else {
            EXPECT_EQ(w->first_glyph->next, run);
            EXPECT_EQ(w->glyph_count, 3);
            EXPECT_EQ(ctx_->run_together_letters, 0);
        }
        EXPECT_FALSE(SegPoolsHeld());
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// Two bars of 30 rows run together by a one-pixel bridge ("ll").
const std::vector<std::string> kTwoBars = [] {
    std::vector<std::string> rows(30, "######.######");
    rows[15][6] = '#';
    return rows;
}();

// The letters of a word of narrow letters ("ill") are no measure of a
// letter's width: a reject counts as run together only when it is wider
// than five eighths of the word's x height as well.
TEST_F(WordRecognizeTest, AWordOfNarrowLettersMeasuresLettersByItsXHeight) {
    FeatureBuf left{};
    FeatureBuf right{};
    {
        PageBuilder pb;
        WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 100, 100}), {0, 0, 100, 100}, 30, 20));
        GlyphRecord* g = pb.Glyph(w, 0, 0, kTwoBars);
        ASSERT_EQ(FeaturesExtract(GlyphColumnsCopy(pb.page(), g, 0, 6), 30, left.data()) & 1, 1);
        ASSERT_EQ(FeaturesExtract(GlyphColumnsCopy(pb.page(), g, 6, 13), 30, right.data()) & 1, 1);
    }
    for (uint8_t x_height : {20, 8}) {
        SCOPED_TRACE(x_height);
        OpenWithFont({ProtoFrom('l', left.data()), ProtoFrom('l', right.data())});
        WordRecord* w = pb_->Word(line_);
        w->low_size = x_height;
        pb_->Solid(w, 0, 0, 6, 30, 'i', 10);
        GlyphRecord* run = pb_->Glyph(w, 20, 0, kTwoBars);
        pb_->Solid(w, 40, 0, 6, 30, 'i', 10);
        w->flags |= kWordHoldsReject;
        ctx_->cur_word = w;
        EXPECT_EQ(WordRecognize(pb_->page(), w, 0), 0);
        // 13 columns: under 1.4 x 12 (five eighths of 20), over 1.4 x 6.
        if (x_height == 20) {
            EXPECT_EQ(w->first_glyph->next, run);
            EXPECT_EQ(w->glyph_count, 3);
        } else {
            EXPECT_EQ(w->glyph_count, 4);
            EXPECT_EQ(GlyphCode(w->first_glyph->next), 'l');
            EXPECT_EQ(GlyphCode(w->first_glyph->next->next), 'l');
        }
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// A round capital of 29 rows, open on the right.
const std::vector<std::string> kRoundCapital = {
    ".....########.....", "...############...", "..#####....#####..", ".####........####.",
    ".###..........###.", "####...........##.", "####..............", "###...............",
    "###...............", "###...............", "###...............", "###...............",
    "###...............", "###...............", "###...............", "###...............",
    "###...............", "###...............", "###...............", "###...............",
    "###...............", "###...............", "####..............", "####...........##.",
    ".###..........###.", ".####........####.", "..#####....#####..", "...############...",
    ".....########.....",
};

// A glyph read as a letter that hangs below the baseline, standing on it at
// the capitals' height in a word of capitals and figures, is read again
// and takes the capital the font sees in it (its small letter of the same
// shape counting as the capital). One that hangs below, a word with another
// small letter, a word with no capital, and a letter needing no descender
// keep their readings.
TEST_F(WordRecognizeTest, ADescenderLetterAtTheCapitalsHeightIsReadAgainAsACapital) {
    const FeatureBuf round = RunPieceFeatures(0, 18, kRoundCapital);
    struct Case {
        const char* what;
        uint8_t proto;       // what the font reads the round capital as
        uint8_t code;        // the glyph's reading before
        int top;             // the glyph's top; the neighbours end at row 29
        const char* beside;  // codes of the glyphs after it, 29 rows high
        uint8_t after;       // its reading after
    };
    const Case cases[] = {
        {"at the capitals' height", 'C', 'g', 0, "DE", 'C'},
        {"a small letter of the capital's shape", 'c', 'g', 0, "DE", 'C'},
        {"beside a capital and a figure", 'C', 'q', 0, "D1", 'C'},
        {"beside figures alone", 'C', 'g', 0, "10", 'g'},
        {"hanging below the baseline", 'C', 'g', 8, "DE", 'g'},
        {"in a word with a small letter", 'C', 'g', 0, "Ee", 'g'},
        {"with nothing to measure by", 'C', 'g', 0, "--", 'g'},
        {"a letter needing no descender", 'C', 'a', 0, "DE", 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom(c.proto, round.data())});
        WordRecord* w = pb_->Word(line_);
        GlyphRecord* g = pb_->Glyph(w, 0, c.top, kRoundCapital, c.code, 120);
        for (int i = 0; c.beside[i] != 0; ++i) {
            const bool dash = c.beside[i] == '-';
            pb_->Solid(w, 30 + 30 * i, dash ? 12 : 0, 16, dash ? 4 : 29,
                       static_cast<uint8_t>(c.beside[i]), 10);
        }
        w->high_size = 29;
        ctx_->cur_word = w;
        EXPECT_EQ(CapitalPlaceReread(pb_->page(), w, g), c.after != c.code);
        EXPECT_EQ(GlyphCode(g), c.after);
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

// A ring of 29 rows and, with `tail` rows more, a stroke hanging from its
// foot below and right of it.
std::vector<std::string> RingWithTail(int tail) {
    std::vector<std::string> rows(29, "###..............###....");
    rows[0] = rows[28] = "....##########..........";
    rows[1] = rows[27] = "..##############........";
    rows[2] = rows[26] = ".####........#####......";
    for (int i = 0; i < tail; ++i) {
        std::string r(24, '.');
        r.replace(static_cast<size_t>(12 + i / 2), 4, "####");
        rows.push_back(r);
    }
    return rows;
}

// A reject at the capitals' height that hangs below their baseline is a Q
// when its rows down to the baseline read as an O. One that does not hang
// below, one whose body reads otherwise, and a glyph the fonts read keep
// their readings.
TEST_F(WordRecognizeTest, ARejectRingWithATailBelowTheBaselineIsAQ) {
    const FeatureBuf ring = RunPieceFeatures(0, 24, RingWithTail(0));
    struct Case {
        const char* what;
        uint8_t proto;  // what the font reads the ring as
        uint8_t code;   // the glyph's reading before
        int tail;       // rows hanging below the baseline
        uint8_t after;  // its reading after
    };
    const Case cases[] = {
        {"a ring with a tail", 'O', kCodeReject, 8, 'Q'},
        {"a ring read as a zero, with a tail", '0', kCodeReject, 8, 'Q'},
        {"no tail", 'O', kCodeReject, 0, kCodeReject},
        {"a tail too short to hang below", 'O', kCodeReject, 2, kCodeReject},
        {"a body read as another letter", 'D', kCodeReject, 8, kCodeReject},
        {"a glyph the fonts read", 'O', 'a', 8, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithFont({ProtoFrom(c.proto, ring.data())});
        WordRecord* w = pb_->Word(line_);
        GlyphRecord* g = pb_->Glyph(w, 0, 0, RingWithTail(c.tail), c.code, 255);
        pb_->Solid(w, 30, 0, 10, 29, '1', 10);
        pb_->Solid(w, 50, 0, 16, 29, 'E', 10);
        ctx_->cur_word = w;
        EXPECT_EQ(TailedRingReread(pb_->page(), w, g), c.after != c.code);
        EXPECT_EQ(GlyphCode(g), c.after);
        pb_.reset();
        RecognizerTablesUnlock(ctx_);
        RecognizerClose(ctx_);
        ctx_ = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
