/*
 * Draws small synthetic glyphs on a one-line page and checks how glyph samples are made, compared,
 * stored, searched, counted and used to change readings. The fixture opens a recognition context
 * and an empty sample pool, then builds the page; the tests add words and glyphs, make samples
 * from them and look at the samples, the glyph chains and the words' flags. Tests that search or
 * collect first have the empty group made, because samples hang in the context's group list. Word
 * verification is replaced by a programmable double whose return value decides whether a trial
 * reading succeeds. The pool, the match counters and the double are shared state, so they are set
 * afresh before each test.
 */
#include "classifier/glyph_samples.h"

#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/sample_collect.h"
#include "classifier/sample_propagation.h"
#include "classifier/test_doubles/word_verify_double.h"

namespace qel::testing {
namespace {

// Draws an outline two pixels thick, so the same size always gives the same image. Ring(12, 20)
// has 112 ink pixels around an empty 8 by 16 interior, which leaves room for a small change that
// keeps the outer size. At a width or height of 4 or less the ring would be solid.
std::vector<std::string> Ring(int w, int h) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool edge = y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = edge ? '#' : '.';
        }
    }
    return rows;
}

// Words made through this fixture all sit on one line, and both Word and Stored default to font 1,
// so a stored sample and a later probe meet in the same font unless a test says otherwise.
class SamplesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        // The double outlives a single test, so a verify function or recorded calls from the test
        // before would otherwise still be there.
        VerifyDoubleReset();
        ctx_ = Open(Contents(2));
        // Stops here on null because the lines below write through the context; a fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(SamplePoolOpen(), 0);
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 3000});
        line_ = pb_->Line(block_, {0, 0, 30000, 3000}, 24, 16);
        ctx_->cur_line = line_;
        ctx_->alt_pool_next = kAltPoolFirst;
    }
    void TearDown() override {
        // The page goes before the base closes its environment, the reverse of the order in SetUp.
        pb_.reset();
        RecognizerTest::TearDown();
    }
    WordRecord* Word(uint16_t font = 1) {
        WordRecord* w = pb_->Word(line_);
        w->font_id = font;
        w->join_kind = 2;
        return w;
    }
    // The first (empty) group, as the line pass makes it.
    void FirstGroup() {
        // The block is zero-initialized and brings no words, so the call leaves the group list
        // ready without adding a sample or a match to the counters.
        REBlock empty{};
        LineSamplesCollect(pb_->page(), &empty, 0);
        // A failure ends this helper but not the test that called it.
        ASSERT_NE(ctx_->sample_groups, nullptr);
    }
    // Makes a sample and puts it into the font's tree. From then on the tree links to it, so
    // callers must not pass the result to SampleFree. EXPECT is used because the ASSERT macros
    // cannot return from a function that has a result; the null check then keeps a failed creation
    // from being stored.
    GlyphSample* Stored(WordRecord* w, GlyphRecord* g, uint16_t font = 1) {
        GlyphSample* s = SampleCreate(w, g);
        EXPECT_NE(s, nullptr);
        if (s != nullptr) {
            SampleStore(pb_->page(), s, font);
        }
        return s;
    }

    RecognitionContext* ctx_ = nullptr;
    // The one owner among these members: block_ and line_ point into the page it built and are no
    // longer valid once TearDown has reset it.
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

// Pairs sit on either side of each limit. A row of 96 pixels fills exactly 12 bytes and 97 need a
// thirteenth. At width 30, a height of 12 (ratio 2.5) is refused and 13 (about 2.3) is accepted.
TEST_F(SamplesTest, OnlyGlyphsOfModestSizeAreSampled) {
    struct Case {
        const char* name;
        int w, h;
        uint8_t word_high;
        bool made;
    };
    const Case cases[] = {
        {"60 rows", 10, 60, 24, true},
        {"61 rows", 10, 61, 24, false},
        {"a word 61 high", 10, 20, 61, false},
        {"12 bytes a row", 96, 60, 24, true},
        {"13 bytes a row", 97, 60, 24, false},
        {"too wide for its height", 30, 12, 12, false},
        {"as wide as allowed", 30, 13, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word();
        // The word's height counts as well as the glyph's: in the third case a glyph of 20 rows is
        // refused because its word is 61 high.
        w->high_size = c.word_high;
        GlyphRecord* g = pb_->Solid(w, 0, 0, c.w, c.h, 'x', 10);
        GlyphSample* s = SampleCreate(w, g);
        EXPECT_EQ(s != nullptr, c.made);
        // The refused cases pass null here, so SampleFree has to accept null.
        SampleFree(s);
    }
}

TEST_F(SamplesTest, DistancesOfImages) {
    WordRecord* w = Word();
    GlyphRecord* a = pb_->Glyph(w, 3, 0, Ring(12, 20), 'o', 10);
    // Column 3 is bit 3 of its byte and column 29 is bit 5, so the two rings have different bytes
    // on the page. They can compare as equal because a sample is shifted to its balance point
    // first.
    GlyphRecord* b = pb_->Glyph(w, 29, 0, Ring(12, 20), 'o', 10);  // another byte phase
    GlyphRecord* c = pb_->Solid(w, 60, 0, 4, 20, 'l', 10);
    GlyphRecord* d = pb_->Glyph(w, 80, 0, Ring(12, 20), 'o', 10);
    // Columns 85 and 86 are columns 5 and 6 of the 12, and rows 9 and 10 are the middle two of the
    // 20. The four added pixels lie symmetrically about the centre, so neither the outer size nor
    // the balance point moves, and the distance must come from the pixels alone: above 0, yet
    // under the match limit of 10.
    for (int y = 9; y < 11; ++y) {  // a speck inside
        PageBuilder::Set(d, 85, y);
        PageBuilder::Set(d, 86, y);
    }
    GlyphSample* sa = SampleCreate(w, a);
    GlyphSample* sb = SampleCreate(w, b);
    GlyphSample* sc = SampleCreate(w, c);
    GlyphSample* sd = SampleCreate(w, d);
    ASSERT_TRUE(sa && sb && sc && sd);
    // A start value no check expects, so the zero below proves that the call wrote the size term.
    uint16_t size = 99;
    EXPECT_EQ(SampleDistance(sa, sb, &size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(SampleDistance(sb, sa, &size), 0);
    uint16_t far = SampleDistance(sa, sc, &size);
    EXPECT_GT(size, 10);
    EXPECT_EQ(far, size);  // never compared pixel by pixel
    uint16_t near = SampleDistance(sa, sd, &size);
    EXPECT_EQ(size, 0);
    EXPECT_GT(near, 0);
    EXPECT_LT(near, kSampleMatchDistance);
}

TEST_F(SamplesTest, TheBestMatchSkipsTheProbeAndFindsItsTwin) {
    FirstGroup();
    WordRecord* w1 = Word();
    WordRecord* w2 = Word();
    GlyphSample* x = Stored(w1, pb_->Glyph(w1, 0, 0, Ring(12, 20), 'o', 10));
    uint8_t d = 0, c1 = 0, c2 = 0;
    // The returned pointer is not checked, since without a match the search may still give the
    // sample nearest in size. Whether something matched is told by the code, which is why callers
    // must test the code and not the pointer.
    GlyphSample* self = SampleBestMatch(pb_->page(), x, 1, &d, &c1, &c2);
    EXPECT_EQ(c1, kCodeReject);  // a sample never matches itself
    (void)self;
    // The probe itself is a reject, so the 'o' found below can come only from the stored twin.
    GlyphSample* probe = SampleCreate(w2, pb_->Glyph(w2, 0, 40, Ring(12, 20), kCodeReject, 255));
    EXPECT_EQ(SampleBestMatch(pb_->page(), probe, 1, &d, &c1, &c2), x);
    EXPECT_EQ(c1, 'o');
    EXPECT_EQ(c2, kSampleSingle);
    EXPECT_EQ(d, 0);
    // This probe was never stored and can go back to the pool; x stays because the tree holds it.
    SampleFree(probe);
}

// One drawn image carries three records, 'f', 'f' and 'i'. A sample has room for two codes, so the
// two f's are folded into the ligature code and 'i' becomes the second.
TEST_F(SamplesTest, AnFfiImageIsOneSample) {
    WordRecord* w = Word();
    GlyphRecord* f1 = pb_->Glyph(w, 0, 0, Ring(14, 20), 'f', 10);
    GlyphInsertAfter(pb_->page(), w, f1, 'f');
    GlyphInsertAfter(pb_->page(), w, f1->next, 'i');
    // This sample is made by hand and never stored, so it does not enter the count below; the
    // collection makes its own from the same chain.
    GlyphSample* s = SampleCreate(w, f1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->code, kCodeLigatureFf);
    EXPECT_EQ(s->code2, 'i');
    // Collected, the chain gives one sample only.
    FirstGroup();
    // Three identical images: the first is stored and the other two are found equal to it, which
    // gives two matches, both exact.
    for (int i = 0; i < 3; ++i) {
        pb_->Glyph(w, 40 + 20 * i, 0, Ring(10, 20), 'x', 10);
    }
    w->font_id = 1;
    f1->alt_offset = 1;  // sampled although it reads well
    block_->flags = 0;
    bool stop = false;
    WordSamplesCollect(pb_->page(), line_, w, 1, kBlockQualityBelow850, nullptr, nullptr, &stop);
    int stored = 0;
    // Counts over all groups and not just font 1, so a sample stored under a wrong font would show
    // up too.
    for (auto* g = static_cast<SampleGroup*>(ctx_->sample_groups); g != nullptr; g = g->next) {
        SampleTreeWalk(g->first, [&](GlyphSample*) { ++stored; });
    }
    EXPECT_EQ(stored, 2);  // the ffi image and one 'x' (the others match it)
    EXPECT_EQ(ctx_->sample_pass_matches, 2);
    EXPECT_EQ(ctx_->sample_pass_exact, 2);
}

// The count is one byte and must stop at 255 instead of wrapping, while the list of places has no
// such limit. Adding the same word and glyph repeatedly is recorded each time, as duplicates are
// not filtered.
TEST_F(SamplesTest, CountsStopAt255WhileOccurrencesGrow) {
    WordRecord* w = Word();
    GlyphRecord* g = pb_->Glyph(w, 0, 0, Ring(12, 20), 'o', 10);
    GlyphSample* s = SampleCreate(w, g);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(SampleOccurrenceAdd(w, s, g), 0);
    }
    EXPECT_EQ(s->count, 255);
    int places = 0;
    for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
        // Unused slots of a block are null because the pool hands out zeroed memory, so a non-null
        // word marks a used slot. The 300 places fill 60 blocks of five; the place where the
        // sample was made is not among them.
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            places += b->words[i] != nullptr ? 1 : 0;
        }
    }
    EXPECT_EQ(places, 300);
}

TEST_F(SamplesTest, APageIsAdaptiveAbove90PercentExactMatches) {
    // The limit itself is not enough: 90 of 100 leaves the page as it is, 91 makes it adaptive.
    for (auto [exact, adaptive] : {std::pair{90, 0}, std::pair{91, 1}}) {
        ctx_->sample_pass_matches = 100;
        ctx_->sample_pass_exact = static_cast<uint16_t>(exact);
        SamplesAdaptiveDecide();
        EXPECT_EQ(ctx_->adaptive, adaptive) << exact;
    }
    // With no matches there is no share to compute. The loop above left the flag at 1, so the 0
    // expected here also shows that the call clears it.
    ctx_->sample_pass_matches = 0;
    ctx_->sample_pass_exact = 0;
    SamplesAdaptiveDecide();
    EXPECT_EQ(ctx_->adaptive, 0);
}

TEST_F(SamplesTest, AOneHalfEndsTheWordsSamplingAndATallGlyphTheBlocks) {
    FirstGroup();
    WordRecord* w = Word();
    // The codes are 'a', 'b', one half, 'd' and 'e'. A stored twin must have the same codes, so
    // none of these is taken for another: 'a' and 'b' are stored, and the one half ends the word
    // before 'd' and 'e'.
    for (int i = 0; i < 5; ++i) {
        pb_->Glyph(w, 20 * i, 0, Ring(10 + i, 20), i == 2 ? kCodeOneHalf : static_cast<uint8_t>('a' + i), 10);
    }
    w->flags = kWordVerified1;
    bool stop = false;
    WordSamplesCollect(pb_->page(), line_, w, 1, kBlockQualityBelow850, nullptr, nullptr, &stop);
    EXPECT_EQ(w->flags, kWordVerified1);
    int stored = 0;
    for (auto* g = static_cast<SampleGroup*>(ctx_->sample_groups); g != nullptr; g = g->next) {
        SampleTreeWalk(g->first, [&](GlyphSample*) { ++stored; });
    }
    EXPECT_EQ(stored, 2);
    // A glyph too tall to sample stops the rest of the block.
    WordRecord* tall = Word();
    pb_->Solid(tall, 0, 100, 10, 61, 'I', 10);
    pb_->Glyph(tall, 20, 100, Ring(12, 20), 'o', 10);
    stop = false;
    // The ring after the tall glyph could be sampled on its own, so its absence from the count
    // shows that sampling ended at the 61-row glyph. The flag passes that on to the caller, which
    // has the rest of the block to skip.
    WordSamplesCollect(pb_->page(), line_, tall, 1, kBlockQualityBelow850, nullptr, nullptr, &stop);
    EXPECT_TRUE(stop);
    int after = 0;
    for (auto* g = static_cast<SampleGroup*>(ctx_->sample_groups); g != nullptr; g = g->next) {
        SampleTreeWalk(g->first, [&](GlyphSample*) { ++after; });
    }
    EXPECT_EQ(after, stored);
}

TEST_F(SamplesTest, ARelabellingReachesEveryPlaceAndVerifiesItsWords) {
    std::vector<WordRecord*> words;
    std::vector<GlyphRecord*> glyphs;
    // Seven places: the first is held by the sample itself, the other six as occurrences. Six do
    // not fit one block of five, so the relabelling has to follow the list into a second block.
    for (int i = 0; i < 7; ++i) {
        words.push_back(Word());
        glyphs.push_back(pb_->Glyph(words.back(), 0, 30 * i, Ring(12, 20), 'c', 40));
    }
    GlyphSample* s = SampleCreate(words[0], glyphs[0]);
    ASSERT_NE(s, nullptr);
    for (int i = 1; i < 7; ++i) {
        ASSERT_EQ(SampleOccurrenceAdd(words[static_cast<size_t>(i)], s, glyphs[static_cast<size_t>(i)]), 0);
    }
    GlyphUnlink(words[3], glyphs[3]);  // left its word since
    // The word passed in is left out, neither relabelled nor verified. With glyph 3 unlinked from
    // its word, places 0, 1, 2, 4 and 6 remain to be changed.
    SampleCodesPropagate(nullptr, pb_->page(), s, words[5], 'e', kSampleSingle);
    for (int i = 0; i < 7; ++i) {
        bool changed = i != 3 && i != 5;
        EXPECT_EQ(GlyphCode(glyphs[static_cast<size_t>(i)]), changed ? 'e' : 'c') << i;
    }
    // One verification for each changed word. Mode 3 is not a trial; the trials in the tests below
    // use negative modes.
    ASSERT_EQ(VerifyDouble().calls.size(), 5u);
    for (const VerifyCall& c : VerifyDouble().calls) {
        EXPECT_EQ(c.mode, 3);
    }
    ExpectPageSound(pb_->page());
}

// Goes from one record to two and back. The second record shares the first one's bitmap, and the
// continues flag on the first ties them together as one image.
TEST_F(SamplesTest, ReadingsOfOneOrTwoRecords) {
    WordRecord* w = Word();
    GlyphRecord* g = pb_->Glyph(w, 0, 0, Ring(16, 20), 'm', 255);
    GlyphSample* s = SampleCreate(w, g);
    ASSERT_NE(s, nullptr);
    GlyphCodesApply(pb_->page(), w, g, s, 'r', 'n');
    ASSERT_NE(g->next, nullptr);
    EXPECT_EQ(g->next->bitmap, g->bitmap);
    EXPECT_NE(g->flags & kGlyphContinues, 0);
    EXPECT_EQ(GlyphCode(g->next), 'n');
    // The glyph came in with 255, the score given to rejects in these tests, and leaves with 254.
    EXPECT_EQ(g->score, 254);
    EXPECT_EQ(w->glyph_count, 2);
    // The sample's codes tell how many records the image has now, so they are set to the pair
    // before a one-code reading is applied.
    s->code = 'r';
    s->code2 = 'n';
    GlyphCodesApply(pb_->page(), w, g, s, 'm', kSampleSingle);
    EXPECT_EQ(g->next, nullptr);
    EXPECT_EQ(g->flags & kGlyphContinues, 0);
    EXPECT_EQ(w->glyph_count, 1);
    ExpectPageSound(pb_->page());
}

// Whether the next record is dropped depends on the continues flag, not on the sample's codes
// alone. The word starts with two records and has three after 'r', 'n'; the reading 'm' then
// leaves two if the flag is set and three if it was cleared.
TEST_F(SamplesTest, AReadingOfOneCodeKeepsTheNeighbourOfAGlyphThatNoLongerContinues) {
    struct Case {
        const char* name;
        bool continues;
        uint16_t count_after;
    };
    const Case cases[] = {
        {"continues: its second record goes", true, 2},
        {"no longer continues: the neighbour stays", false, 3},
    };
    for (const Case& c : cases) {
        WordRecord* w = Word();
        GlyphRecord* g = pb_->Glyph(w, 0, 0, Ring(16, 20), 'r', 255);
        GlyphRecord* third = pb_->Solid(w, 40, 0, 6, 20, 's', 30);
        GlyphSample* s = SampleCreate(w, g);
        ASSERT_NE(s, nullptr);
        GlyphCodesApply(pb_->page(), w, g, s, 'r', 'n');
        ASSERT_EQ(w->glyph_count, 3) << c.name;
        s->code = 'r';
        s->code2 = 'n';
        if (!c.continues) {
            // The sample still says 'r', 'n' while the 'n' record now stands as a glyph of its
            // own. Dropping it on the sample's word would lose a character.
            g->flags = static_cast<uint8_t>(g->flags & ~kGlyphContinues);
        }
        // Taken before the call, since the record may leave the chain; afterwards the pointer is
        // only compared.
        GlyphRecord* second = g->next;
        GlyphCodesApply(pb_->page(), w, g, s, 'm', kSampleSingle);
        EXPECT_EQ(GlyphCode(g), 'm') << c.name;
        EXPECT_EQ(w->glyph_count, c.count_after) << c.name;
        EXPECT_EQ(g->next, c.continues ? third : second) << c.name;
        EXPECT_EQ(g->flags & kGlyphContinues, 0) << c.name;
        ExpectPageSound(pb_->page());
    }
}

// Merging two records into one asks for more than a trial that succeeds: the word must have been
// in doubt before, and the trial must be accepted outright. The values 0x0101 and 0x0201 differ in
// the high byte, where 1 stands for outright.
TEST_F(SamplesTest, AReadingOfFewerRecordsIsTakenOnlyByAWordItMakesVerifyOutright) {
    struct Case {
        const char* name;
        uint16_t flags_before;
        uint16_t trial;
        bool merged;
    };
    const Case cases[] = {
        {"suspect, accepted outright", kWordSuspect, 0x0101, true},
        {"doubtful, accepted outright", kWordVerified1, 0x0101, true},
        {"doubtful, verifies at a lower rank", kWordVerified1, 0x0201, false},
        {"verified without doubt before", 0, 0x0101, false},
    };
    for (const Case& c : cases) {
        VerifyDoubleReset();
        // A: an image read as two letters "rn"; B: a look-alike read 'm'.
        WordRecord* wa = Word();
        WordRecord* wb = Word();
        // Neighbours on both sides put the image in the middle of the chain, so a merge has to
        // relink 'x' behind it. The word counts 3 records, 4 after the split, and 3 again if
        // merged.
        pb_->Solid(wa, 0, 0, 6, 20, 't', 30);
        GlyphRecord* ga = pb_->Glyph(wa, 20, 0, Ring(16, 20), 'r', 90);
        pb_->Solid(wa, 40, 0, 6, 20, 'x', 30);
        GlyphRecord* gb = pb_->Glyph(wb, 0, 40, Ring(16, 20), 'm', 20);
        GlyphSample* a = SampleCreate(wa, ga);
        GlyphSample* b = SampleCreate(wb, gb);
        ASSERT_TRUE(a && b);
        GlyphCodesApply(pb_->page(), wa, ga, a, 'r', 'n');
        a->code = 'r';
        a->code2 = 'n';
        ASSERT_EQ(wa->glyph_count, 4) << c.name;
        wa->flags = c.flags_before;
        // Answers for A's word in trials alone, so B's word never accepts "rn" and B cannot
        // change. The case is captured by reference, so this function is valid for the current
        // round of the loop.
        VerifyDouble().verify = [wa, &c](WordRecord* w, int16_t mode) {
            return static_cast<uint16_t>(w == wa && mode < 0 ? c.trial : 0);
        };
        // The result is the sample whose reading was taken over, or null when both keep their own.
        GlyphSample* taken = SampleReadingsReconcile(nullptr, pb_->page(), a, b);
        EXPECT_EQ(taken, c.merged ? b : nullptr) << c.name;
        EXPECT_EQ(wa->glyph_count, c.merged ? 3 : 4) << c.name;
        EXPECT_EQ(GlyphCode(ga), c.merged ? 'm' : 'r') << c.name;
        EXPECT_EQ(a->code2, c.merged ? kSampleSingle : 'n') << c.name;
        // The trial changes the chain before the word is verified, so a refusal has to bring back
        // both the flags and the second record.
        if (!c.merged) {
            EXPECT_EQ(wa->flags, c.flags_before) << c.name;
            EXPECT_EQ(GlyphCode(ga->next), 'n') << c.name;
        }
        EXPECT_EQ(wb->first_glyph, gb) << c.name;
        ExpectPageSound(pb_->page());
    }
}

// Every trial succeeds here, so a refusal can come only from the rule on letter case. 'f' and 'F'
// are one letter in two cases and are refused in both directions; 'l' and '1' look alike but are
// no such pair. The first row shows that swapping one record for one is possible even in a word
// without doubt, unlike a merge.
TEST_F(SamplesTest, AReadingOfTheSameLetterInAnotherCaseIsNeverTakenOnTheWordsSay) {
    struct Case {
        const char* name;
        uint8_t own, other;
        uint16_t flags_before;
        bool taken;
    };
    const Case cases[] = {
        {"another letter", 'f', 't', 0, true},
        {"capital of a clean word's letter", 'f', 'F', 0, false},
        {"small of a suspect word's capital", 'F', 'f', kWordSuspect, false},
        {"a digit beside a letter", 'l', '1', kWordSuspect, true},
    };
    for (const Case& c : cases) {
        WordRecord* wa = Word();
        WordRecord* wb = Word();
        pb_->Solid(wa, 0, 0, 6, 20, 'o', 30);
        GlyphRecord* ga = pb_->Glyph(wa, 20, 0, Ring(12, 20), c.own, 90);
        GlyphRecord* gb = pb_->Glyph(wb, 0, 40, Ring(12, 20), c.other, 20);
        GlyphSample* a = SampleCreate(wa, ga);
        GlyphSample* b = SampleCreate(wb, gb);
        ASSERT_TRUE(a && b);
        wa->flags = c.flags_before;
        // Both words verify outright with either reading.
        VerifyDouble().verify = [](WordRecord*, int16_t mode) {
            return static_cast<uint16_t>(mode < 0 ? 0x0101 : 0);
        };
        GlyphSample* taken = SampleReadingsReconcile(nullptr, pb_->page(), a, b);
        EXPECT_EQ(taken, c.taken ? b : nullptr) << c.name;
        EXPECT_EQ(GlyphCode(ga), c.taken ? c.other : c.own) << c.name;
        EXPECT_EQ(a->code, c.taken ? c.other : c.own) << c.name;
        // B keeps its reading in all rows, so in the refused ones the change is not made the other
        // way round either.
        EXPECT_EQ(GlyphCode(gb), c.other) << c.name;
        if (!c.taken) {
            EXPECT_EQ(wa->flags, c.flags_before) << c.name;
        }
        ExpectPageSound(pb_->page());
    }
}

// A's word verifying with B's letter is one voter: when A's image stands at
// other places too, another of their words must verify with the letter, and
// more of them with it than with A's own letter. A's word votes for its own
// letter when it verified without doubt with it, and a word at another
// place counts only when it verifies with its own letters, not by choosing
// a letter for a reject beside the place.
TEST_F(SamplesTest, ABorrowedLetterNeedsMoreWordsOfTheImageToVerifyWithItThanWithTheOwn) {
    struct Case {
        const char* name;
        uint16_t flags_before;
        // Per other place: 'n' verifies with B's letter, 'o' with A's, '-'
        // neither, 'a' with B's letter only through a reject's alternates.
        const char* places;
        bool taken;
    };
    // The rows fit this tally. A suspect or doubtful word of A counts for the borrowed letter:
    // "no" gives 2 against 1 and is taken, "oon" gives 2 against 2 and is refused. A word verified
    // without doubt counts for the own letter: "n" is then 1 against 1 and refused, "nn" is 2
    // against 1 and taken. In "--" and "aa" no other place counts for the letter, which is refused
    // however A's word votes. An image with one place needs no further voter.
    const Case cases[] = {
        {"one-place image", kWordSuspect, "", true},
        {"others verify with the borrowed letter", kWordSuspect, "nn", true},
        {"neither verifies at the others", kWordSuspect, "--", false},
        {"others verify with the own letter", kWordSuspect, "oo", false},
        {"one each way", kWordSuspect, "no", true},
        {"two own against one borrowed", kWordSuspect, "oon", false},
        {"a doubtful word, one other place", kWordVerified1, "n", true},
        {"a clean word, one other place", 0, "n", false},
        {"a clean word, one-place image", 0, "", true},
        {"a clean word, two other places", 0, "nn", true},
        {"others verify through a reject", kWordSuspect, "aa", false},
        {"one with its own letters, one through a reject", kWordSuspect, "na", true},
    };
    for (const Case& c : cases) {
        WordRecord* wa = Word();
        WordRecord* wb = Word();
        pb_->Solid(wa, 0, 0, 6, 20, 'o', 30);
        GlyphRecord* ga = pb_->Glyph(wa, 20, 0, Ring(12, 20), 'e', 90);
        GlyphRecord* gb = pb_->Glyph(wb, 0, 40, Ring(12, 20), 't', 20);
        GlyphSample* a = SampleCreate(wa, ga);
        GlyphSample* b = SampleCreate(wb, gb);
        ASSERT_TRUE(a && b);
        wa->flags = c.flags_before;
        // Lets the double find, from the word it is asked about, the glyph at that place and how
        // the word should behave.
        std::map<const WordRecord*, std::pair<const GlyphRecord*, char>> places;
        std::vector<GlyphRecord*> others;
        for (const char* p = c.places; *p != 0; ++p) {
            WordRecord* w = Word();
            GlyphRecord* g = pb_->Glyph(w, 0, 80, Ring(12, 20), 'e', 90);
            pb_->Solid(w, 20, 80, 6, 20, *p == 'a' ? kCodeReject : 'o', 30);
            ASSERT_EQ(SampleOccurrenceAdd(w, a, g), 0);
            places[w] = {g, *p};
            others.push_back(g);
        }
        VerifyDouble().verify = [wa, &places](WordRecord* w, int16_t mode) {
            if (mode >= 0) {
                return uint16_t{0};
            }
            // A's word accepts any letter, so the other places decide the outcome. The low byte of
            // 1, which keeps another place from counting, does not stop A's own word.
            if (w == wa) {
                return uint16_t{0x0101};
            }
            auto it = places.find(w);
            if (it == places.end()) {
                return uint16_t{0};
            }
            // The code is read at the time of the call, because a trial puts the letter into the
            // glyph before it verifies. The same word can therefore accept 't' and refuse 'e'.
            const uint8_t code = GlyphCode(it->second.first);
            const char kind = it->second.second;
            const bool verifies =
                ((kind == 'n' || kind == 'a') && code == 't') || (kind == 'o' && code == 'e');
            // The low byte's 1: read through alternates or rejects.
            return static_cast<uint16_t>(verifies ? (kind == 'a' ? 0x0101 : 0x0102) : 0);
        };
        GlyphSample* taken = SampleReadingsReconcile(nullptr, pb_->page(), a, b);
        EXPECT_EQ(taken, c.taken ? b : nullptr) << c.name;
        EXPECT_EQ(a->code, c.taken ? 't' : 'e') << c.name;
        EXPECT_EQ(GlyphCode(ga), c.taken ? 't' : 'e') << c.name;
        // A reading taken over reaches all places, including those that voted against it; a
        // refused one must leave no trial letter behind.
        for (const GlyphRecord* g : others) {
            EXPECT_EQ(GlyphCode(g), c.taken ? 't' : 'e') << c.name;
        }
        EXPECT_EQ(wa->first_glyph->next, ga) << c.name;
        if (!c.taken) {
            EXPECT_EQ(wa->flags, c.flags_before) << c.name;
        }
        ExpectPageSound(pb_->page());
    }
}

TEST_F(SamplesTest, ReconcilingTwoReadingsTriesEachInTheOthersWord) {
    WordRecord* wa = Word();
    WordRecord* wb = Word();
    pb_->Solid(wa, 0, 0, 6, 20, 't', 30);
    GlyphRecord* ga = pb_->Glyph(wa, 20, 0, Ring(12, 20), 'c', 90);
    pb_->Solid(wa, 40, 0, 6, 20, 'x', 30);
    GlyphRecord* gb = pb_->Glyph(wb, 0, 40, Ring(12, 20), 'e', 20);
    GlyphSample* a = SampleCreate(wa, ga);
    GlyphSample* b = SampleCreate(wb, gb);
    ASSERT_TRUE(a && b);
    // The two words get different flags, so restoring one word's flags to the other would be
    // noticed.
    wa->flags = 0x0001;
    wb->flags = 0x0002;
    // Nothing verifies: both words keep their chains and flags.
    VerifyDouble().verify = [](WordRecord* w, int16_t) {
        w->flags |= kWordSuspect;
        return uint16_t{0};
    };
    EXPECT_EQ(SampleReadingsReconcile(nullptr, pb_->page(), a, b), nullptr);
    EXPECT_EQ(wa->flags, 0x0001);
    EXPECT_EQ(wb->flags, 0x0002);
    EXPECT_EQ(GlyphCode(ga), 'c');
    EXPECT_EQ(wa->first_glyph->next, ga);
    EXPECT_EQ(wb->first_glyph, gb);
    for (const VerifyCall& c : VerifyDouble().calls) {
        EXPECT_EQ(c.mode, -4);  // trials only
    }
    ExpectPageSound(pb_->page());
    // A's word verifies outright with B's reading: A takes it everywhere.
    VerifyDouble().calls.clear();
    // Only A's word accepts now, so the change can go one way: A takes 'e', and with it the score
    // 20 of B's glyph in place of its own 90.
    VerifyDouble().verify = [wa](WordRecord* w, int16_t mode) {
        return static_cast<uint16_t>(w == wa && mode < 0 ? 0x0101 : 0);
    };
    EXPECT_EQ(SampleReadingsReconcile(nullptr, pb_->page(), a, b), b);
    EXPECT_EQ(GlyphCode(ga), 'e');
    EXPECT_EQ(ga->score, 20);
    EXPECT_EQ(a->code, 'e');
    EXPECT_EQ(wa->first_glyph->next, ga);
    ExpectPageSound(pb_->page());
    // A settled sample that reads well never takes another reading.
    a->check = kSampleSettled;
    // The earlier reading is put back by hand in both the sample and the record. The double still
    // accepts 'e' for A's word, so the refusal does not come from the word.
    a->code = 'c';
    ga->code = 'c';
    ga->score = 96;
    EXPECT_EQ(SampleReadingsReconcile(nullptr, pb_->page(), a, b), nullptr);
    EXPECT_EQ(GlyphCode(ga), 'c');
}

TEST_F(SamplesTest, AReCheckComparesDoubledScoresAtFullWidth) {
    FirstGroup();
    WordRecord* w1 = Word();
    GlyphRecord* twin = pb_->Glyph(w1, 0, 0, Ring(12, 20), 'y', 130);
    Stored(w1, twin);
    // The glyph reads 'x' at 200; the twin's 'y' would score 130 + 2 x 0.
    // Doubled, 260 is not below 200: the glyph keeps 'x' and 'y' becomes its
    // second reading (a byte would have made 260 into 4).
    WordRecord* w2 = Word();
    GlyphRecord* g = pb_->Glyph(w2, 0, 40, Ring(12, 20), 'x', 200);
    bool two = false;
    EXPECT_EQ(GlyphSampleCheck(pb_->page(), w2, g, &two), nullptr);
    EXPECT_FALSE(two);
    // The record's code becomes a marker and its alternates are found in the page's pool from
    // alt_offset on, the kept reading first. The score stays that of the kept reading.
    EXPECT_EQ(GlyphCode(g), kCodeSeeAlternates);
    EXPECT_EQ(g->score, 200);
    EXPECT_EQ(pb_->page()->alt_pool[g->alt_offset], 'x');
    EXPECT_EQ(pb_->page()->alt_pool[g->alt_offset + 1], 'y');
    // A reject simply takes the match's reading and score.
    GlyphRecord* r = pb_->Glyph(w2, 20, 40, Ring(12, 20), kCodeReject, 255);
    // With a reject there is nothing to compare against, so the twin's score is taken as it is,
    // 130 and not the doubled 260.
    GlyphSampleCheck(pb_->page(), w2, r, &two);
    EXPECT_EQ(GlyphCode(r), 'y');
    EXPECT_EQ(r->score, 130);
}

}  // namespace
}  // namespace qel::testing
