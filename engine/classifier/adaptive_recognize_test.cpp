/*
 * Checks the adaptive pass on pages built by hand. The fixture lays out one text line, the tests
 * append words whose last glyph carries the image of interest, record samples with their places,
 * and tell a verify double which words shall verify with which reading. Running compacts the
 * sample groups and then makes the adaptive pass, after which glyph codes, sample counts and the
 * number of trial calls are compared. Page builder, context and verify double are shared state, so
 * words must exist before the samples and word sets that point at them, and table-driven tests
 * rebuild the fixture for each case.
 */
#include "classifier/adaptive_recognize.h"

#include <gtest/gtest.h>

#include <set>

#include "classifier/char_tables.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/sample_collect.h"
#include "classifier/test_doubles/word_verify_double.h"

namespace qel::testing {
namespace {

// A glyph image that reads as a capital F, a 5 or an S alike: what matters is
// that every copy is the same image.
const std::vector<std::string> kHook = {
    "##########", "##########", "##........", "##........", "##........",
    "#########.", "#########.", "........##", "........##", "........##",
    "........##", "##......##", "##########", "#########.",
};

// Members are public because the case lambdas of StalePlacesArePruned reach pb_ and line_ through
// a plain AdaptiveTest pointer, which protected access from a derived test class would not permit.
class AdaptiveTest : public RecognizerTest {
  public:
    // Also called by hand in the middle of tests, after TearDown, so everything a case depends on
    // has to be made anew here. The exceptions are x_ and filler_top_, which keep their values.
    void SetUp() override {
        RecognizerTest::SetUp();
        VerifyDoubleReset();
        ctx_ = Open(Contents(2));
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(SamplePoolOpen(), 0);
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 3000});
        // The line's height of 24 is the measure for the fillers: a top of 8 gives a letter of 16
        // rows, a top of 0 one of the full 24.
        line_ = pb_->Line(block_, {0, 0, 30000, 3000}, 24, 16);
        ctx_->cur_line = line_;
        ctx_->line_high_size = 24;
        ctx_->alt_pool_next = kAltPoolFirst;
        ctx_->page = pb_->page();
        ctx_->adaptive = 1;
        REBlock empty{};
        LineSamplesCollect(pb_->page(), &empty, 0);  // the empty first group
        ASSERT_NE(ctx_->sample_groups, nullptr);
    }
    // Undoes SetUp in reverse order: the builder is destroyed while the base fixture's environment
    // still stands.
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }

    // A word of `fillers` confident letters (page sampling passes them by) and then the glyph
    // `image` reading `code`; answers that glyph.
    GlyphRecord* WordWith(const std::vector<std::string>& image, uint8_t code, bool suspect,
                          int fillers = 3, uint8_t score = 60, WordRecord** out = nullptr) {
        // The returned glyph is the last of its word, so a word has fillers + 1 glyphs. Tests that
        // depend on word length or on the left neighbour rely on this.
        WordRecord* w = pb_->Word(line_);
        w->font_id = 1;
        w->flags = suspect ? kWordSuspect : 0;
        for (int i = 0; i < fillers; ++i) {
            pb_->Solid(w, x_, filler_top_, 6, 24 - filler_top_, 'm', 10);
            // Fillers are 6 wide and advance by 8, which keeps the next glyph on a byte column.
            x_ += 8;
        }
        GlyphRecord* g = pb_->Glyph(w, x_, 0, image, code, score);
        // The images are 10 wide; 24 is the next step that leaves a gap and is still a multiple of
        // 8.
        x_ += 24;
        if (out != nullptr) {
            *out = w;
        }
        return g;
    }
    // A sample stored in font 1's tree with one place per glyph of `places`.
    GlyphSample* Sample(GlyphRecord* own, const std::vector<GlyphRecord*>& places) {
        // The sample counts its own glyph as its first place, so `places` must leave `own` out:
        // one own glyph and seven places give a count of 8. The glyphs must still be linked into
        // words of the line, because WordOf looks them up there.
        WordRecord* w = WordOf(own);
        GlyphSample* s = SampleCreate(w, own);
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            return nullptr;
        }
        // Font 1 matches the font_id that WordWith gives its words.
        SampleStore(pb_->page(), s, 1);
        for (GlyphRecord* g : places) {
            EXPECT_EQ(SampleOccurrenceAdd(WordOf(g), s, g), 0);
        }
        return s;
    }
    // Searches the line on each call, so it answers null for a glyph that was unlinked or whose
    // word has left the line.
    WordRecord* WordOf(const GlyphRecord* g) {
        for (WordRecord* w = line_->first_word; w != nullptr; w = w->next) {
            if (WordHasGlyph(w, g)) {
                return w;
            }
        }
        return nullptr;
    }
    // The flat list as a vector.
    std::vector<GlyphSample*> Flat() {
        std::vector<GlyphSample*> out;
        for (auto* s = static_cast<GlyphSample*>(ctx_->sample_groups); s != nullptr; s = s->next) {
            out.push_back(s);
            // A list that runs into itself becomes a test failure here instead of a hang.
            if (out.size() > 100000) {
                ADD_FAILURE() << "the flat list loops";
                break;
            }
        }
        return out;
    }
    // A negative mode marks a trial call, the same convention by which the verify functions in
    // these tests decide whether to answer at all.
    int Trials() {
        int n = 0;
        for (const VerifyCall& c : VerifyDouble().calls) {
            n += c.mode < 0 ? 1 : 0;
        }
        return n;
    }
    // Compaction comes first, as the pass works on the flat list. With `adaptive` at 0 the
    // compaction is the whole effect, which several tests use to look at it alone.
    void Run() {
        SampleGroupsCompact();
        AdaptiveRecognizePass(pb_->page());
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    // Not reset by SetUp: positions go on growing to the right over all cases of a test. The
    // block's width of 30000 leaves room, for instance, for 400 words of 48 columns, 19200 in all.
    int x_ = 0;           // glyphs start on byte columns
    int filler_top_ = 8;  // fillers of x-height; 0: of capital height
};

// A word verifies outright in a trial when one of its glyphs reads one of
// `codes` and it is among `words`.
void VerifyWhenReading(std::set<const WordRecord*> words, std::string codes) {
    // The set and the string are captured by value because the function outlives this call. Words
    // are matched by address, so the set has to be filled from the page that is then run, and
    // `codes` should not hold 'm', which every filler reads.
    VerifyDouble().verify = [words, codes](WordRecord* w, int16_t mode) -> uint16_t {
        if (mode >= 0 || words.count(w) == 0) {
            return 0;
        }
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            if (codes.find(static_cast<char>(GlyphCode(g))) != std::string::npos) {
                return 0x0100;
            }
        }
        return 0;
    };
}

// With the page not adaptive the stored sample must survive compaction untouched, while no code
// index is built and no word is tried.
TEST_F(AdaptiveTest, APageThatIsNotAdaptiveOnlyCompacts) {
    ctx_->adaptive = 0;
    std::vector<GlyphRecord*> g;
    for (int i = 0; i < 8; ++i) {
        g.push_back(WordWith(kHook, '5', i != 0));
    }
    GlyphSample* s = Sample(g[0], {g.begin() + 1, g.end()});
    VerifyWhenReading({}, "S");
    Run();
    // Comparing the whole list also shows that the empty first group made in SetUp adds no entry
    // to it.
    EXPECT_EQ(Flat(), std::vector<GlyphSample*>{s});
    EXPECT_EQ(ctx_->sample_code_index, nullptr);
    EXPECT_EQ(s->count, 8);
    // Seven and not eight: g[0], the sample's own glyph, is the one place in a word that is not
    // suspect.
    EXPECT_EQ(s->suspect_count, 7);
    for (GlyphRecord* x : g) {
        EXPECT_EQ(GlyphCode(x), '5');
    }
    EXPECT_EQ(Trials(), 0);
}

// This change needs no verifying words. It rests on the height of the letter before the F: two of
// three places after a letter of x-height suffice, one does not, and a single suspect word among
// the places prevents it.
TEST_F(AdaptiveTest, CapitalFAfterXHeightLettersBecomesSmallF) {
    struct Case {
        const char* name;
        int low_preceded;  // of three places
        int suspect;
        bool becomes_f;
    };
    const Case cases[] = {
        {"twice after x-height letters", 2, 0, true},
        {"three times", 3, 0, true},
        {"once only", 1, 0, false},
        {"in a suspect word", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each case first takes that state down and
        // starts afresh. The state of the last case is left to the framework's own TearDown.
        TearDown();
        SetUp();
        std::vector<GlyphRecord*> f;
        for (int i = 0; i < 3; ++i) {
            WordRecord* w = nullptr;
            // A letter of x-height before it, or a capital.
            filler_top_ = i < c.low_preceded ? 8 : 0;
            // One filler per word makes it the direct left neighbour of the F. For two
            // low-preceded places the filler heights over the three words are 16, 16 and 24.
            f.push_back(WordWith(kHook, 'F', i < c.suspect, 1, 60, &w));
        }
        GlyphSample* s = Sample(f[0], {f[1], f[2]});
        Run();
        for (GlyphRecord* g : f) {
            EXPECT_EQ(GlyphCode(g), c.becomes_f ? 'f' : 'F');
        }
        // The sample must change along with its glyphs, or it would go on standing for the old
        // reading.
        EXPECT_EQ(s->code, c.becomes_f ? 'f' : 'F');
    }
}

// Pins the share of words that must verify. Alone, 4 of 8 is enough and 3 of 8 is not; three
// places of an identical image already read as S bring 3 of 8 over the line, two such places do
// not, and 1 of 8 fails even with three.
TEST_F(AdaptiveTest, AFiveInSuspectWordsBecomesSWhenEnoughWordsVerify) {
    struct Case {
        const char* name;
        int verify;          // of its 8 words, the first ones
        int exact_s_places;  // places of an exact copy read S, 0 none
        // Two fillers make words of three glyphs, which are too short to count even when 4 of 8
        // would verify.
        int fillers;         // glyphs before it in every word
        bool becomes_s;
    };
    const Case cases[] = {
        {"4 of 8 verify", 4, 0, 3, true},
        {"3 of 8 verify", 3, 0, 3, false},
        {"3 of 8 with exact S copies", 3, 3, 3, true},
        {"3 of 8 with too few S copies", 3, 2, 3, false},
        {"4 of 8 in words of 3 glyphs", 4, 0, 2, false},
        {"1 of 8", 1, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<GlyphRecord*> five;
        std::set<const WordRecord*> verifying;
        for (int i = 0; i < 8; ++i) {
            WordRecord* w = nullptr;
            // The eighth word is the one that is not suspect; its glyph becomes the sample's own,
            // with the seven suspect places added after it.
            five.push_back(WordWith(kHook, '5', i != 7, c.fillers, 60, &w));
            if (i < c.verify) {
                verifying.insert(w);
            }
        }
        std::vector<GlyphRecord*> s_copies;
        for (int i = 0; i < c.exact_s_places; ++i) {
            // The same bitmap under another code goes into a sample of its own, so the two samples
            // differ in their reading but not in their image.
            s_copies.push_back(WordWith(kHook, 'S', false));
        }
        VerifyWhenReading(verifying, "S");
        GlyphSample* s = Sample(five[7], {five.begin(), five.begin() + 7});
        if (!s_copies.empty()) {
            Sample(s_copies[0], {s_copies.begin() + 1, s_copies.end()});
        }
        Run();
        for (GlyphRecord* g : five) {
            EXPECT_EQ(GlyphCode(g), c.becomes_s ? 'S' : '5');
        }
        EXPECT_EQ(s->code, c.becomes_s ? 'S' : '5');
        if (c.becomes_s) {
            // What remains suspect is counted from all places, not from the suspect ones: 8 places
            // less 4 verified leaves 4, although 7 were suspect before.
            EXPECT_EQ(s->suspect_count, 8 - c.verify);
        }
    }
}

// A block of 14 rows by 10 columns with one hole of two pixels: a distinct
// image for each n below 70.
std::vector<std::string> Holed(int n) {
    // The hole moves down the rows first and then two columns right: n = 17 lands in row 3,
    // columns 2 and 3. The last valid n, 69, lands in row 13, columns 8 and 9; 70 would fall
    // outside the row.
    std::vector<std::string> rows(14, std::string(10, '#'));
    rows[n % 14][2 * (n / 14)] = '.';
    rows[n % 14][2 * (n / 14) + 1] = '.';
    return rows;
}

// Samples whose code has no alternatives must not use up the work of a round. However many of them
// stand before the 5, it still has to become S, and at the same cost in trials.
TEST_F(AdaptiveTest, ImagesOfCodesWithoutLookAlikesLeaveTheRoundToTheOthers) {
    // Images reading '#' in suspect words come before the 5 in the list;
    // '#' has no readings to try.
    const int before[] = {0, 19, 25, 60};
    // Minus one means not yet measured. The first entry of `before` has no '#' images and sets the
    // figure that the later ones are held to, so 0 must stay in front.
    int trials_alone = -1;
    for (int n : before) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        for (int i = 0; i < n; ++i) {
            std::vector<GlyphRecord*> places;
            for (int k = 0; k < 3; ++k) {
                places.push_back(WordWith(Holed(i), '#', true));
            }
            Sample(places[0], {places.begin() + 1, places.end()});
        }
        std::vector<GlyphRecord*> five;
        std::set<const WordRecord*> words;
        for (int i = 0; i < 4; ++i) {
            five.push_back(WordWith(kHook, '5', true));
            // All four words verify with S, so the outcome hangs on whether the 5 is reached, not
            // on a narrow vote.
            words.insert(WordOf(five.back()));
        }
        VerifyWhenReading(words, "S");
        Sample(five[0], {five.begin() + 1, five.end()});
        Run();
        for (GlyphRecord* g : five) {
            EXPECT_EQ(GlyphCode(g), 'S');
        }
        if (trials_alone < 0) {
            trials_alone = Trials();
        }
        EXPECT_EQ(Trials(), trials_alone);  // the '#' images cost no trial
    }
}

// Both words would verify as S, so the lack of any trial shows that the sample is passed over for
// its counts, before a reading is tried.
TEST_F(AdaptiveTest, TwoPlacesOneSuspectAreNotConsidered) {
    GlyphRecord* a = WordWith(kHook, '5', true);
    GlyphRecord* b = WordWith(kHook, '5', false);
    VerifyWhenReading({WordOf(a), WordOf(b)}, "S");
    GlyphSample* s = Sample(a, {b});
    Run();
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(s->suspect_count, 1);
    EXPECT_EQ(Trials(), 0);
    EXPECT_EQ(GlyphCode(a), '5');
}

// When several readings verify the same words, the pass's own order of alternatives decides. The
// double treats `verifying` as a set, so \"oe\" giving 'e' and \"ao\" giving 'o' cannot come from
// the order of the letters in the string.
TEST_F(AdaptiveTest, OfAlternativesVerifyingAlikeTheEarlierWins) {
    struct Case {
        const char* name;
        const char* verifying;
        uint8_t code;
        uint8_t expected;
    };
    const Case cases[] = {
        {"e and o alike", "oe", 'c', 'e'},
        {"o and a alike", "ao", 'c', 'o'},
        {"only a", "a", 'c', 'a'},
        {"g before S and y", "ySg", '9', 'g'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<GlyphRecord*> g;
        std::set<const WordRecord*> words;
        for (int i = 0; i < 4; ++i) {
            g.push_back(WordWith(kHook, c.code, true));
            words.insert(WordOf(g.back()));
        }
        VerifyWhenReading(words, c.verifying);
        Sample(g[0], {g.begin() + 1, g.end()});
        Run();
        for (GlyphRecord* x : g) {
            EXPECT_EQ(GlyphCode(x), c.expected);
        }
    }
}

// A bitmap that two glyphs share is not the picture of one character, so neither glyph may become
// a sample. No sample is stored by hand here; whatever is in the list was collected by the pass
// itself.
TEST_F(AdaptiveTest, GlyphsOfASharedImageAreNeverSampled) {
    struct Case {
        const char* name;
        bool piece_flag;  // else `continues` with the same bitmap
    };
    const Case cases[] = {{"one image read as two", false}, {"pieces of one split", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WordRecord* w = nullptr;
        GlyphRecord* first = WordWith(kHook, 'r', false, 0, 60, &w);
        GlyphRecord* second = nullptr;
        if (c.piece_flag) {
            // Just the first piece gets the flag, yet the second must be left out as well.
            first->flags |= kGlyphPieceOfSplit;
            second = pb_->Glyph(w, 400, 0, kHook, 'n', 60);
        } else {
            // The inserted record follows `first` in the word and reads a second letter from the
            // same image, as when one blot is read as r and n.
            ASSERT_EQ(GlyphInsertAfter(pb_->page(), w, first, 'n'), 1);
            second = first->next;
        }
        // The control: an ordinary glyph with the same image and score must be sampled, which
        // proves that sampling ran and that the other two were left out on purpose.
        GlyphRecord* plain = WordWith(kHook, 'k', false, 0);
        Run();
        GlyphSample** index = SampleCodeIndex();
        ASSERT_NE(index, nullptr);
        for (auto* s = static_cast<GlyphSample*>(ctx_->sample_groups); s != nullptr; s = s->next) {
            EXPECT_NE(s->glyph, first);
            EXPECT_NE(s->glyph, second);
        }
        ASSERT_NE(index[size_t{'k'}], nullptr);
        EXPECT_EQ(index[size_t{'k'}]->glyph, plain);
    }
}

// Places keep bare word and glyph pointers, and the page can change after they were recorded.
// Compaction has to drop a place whose glyph no longer stands, as one whole character, in that
// word on the line.
TEST_F(AdaptiveTest, StalePlacesArePruned) {
    struct Case {
        const char* name;
        uint8_t code2;  // of the sample: 127 one character, 250 a rejected piece
        // Alters the page after the sample has been recorded; it is given the middle of the three
        // words and that word's sampled glyph.
        std::function<void(AdaptiveTest*, WordRecord*, GlyphRecord*)> change;
        bool kept;
    };
    const Case cases[] = {
        {"cut into a chain after it was recorded", kSampleSingle,
         [](AdaptiveTest* t, WordRecord* w, GlyphRecord* g) {
             ASSERT_EQ(GlyphInsertAfter(t->pb_->page(), w, g, 'i'), 1);
         },
         false},
        {"a rejected piece cut into a chain", kCodeRejectedPiece,
         [](AdaptiveTest* t, WordRecord* w, GlyphRecord* g) {
             // The same cut as in the first case, but a sample marked as a rejected piece keeps
             // its place, so the rule depends on the sample's code2 and not on the glyph alone.
             ASSERT_EQ(GlyphInsertAfter(t->pb_->page(), w, g, 'i'), 1);
         },
         true},
        {"taken out of its word", kSampleSingle,
         [](AdaptiveTest*, WordRecord* w, GlyphRecord* g) { GlyphUnlink(w, g); }, false},
        {"its word taken off the line", kSampleSingle,
         [](AdaptiveTest* t, WordRecord* w, GlyphRecord*) {
             // Walks the links themselves, so that taking out the first word needs no special
             // case. The word and its glyph stay intact; they just cannot be reached from the line
             // any more.
             WordRecord** at = &t->line_->first_word;
             while (*at != w) {
                 at = &(*at)->next;
             }
             *at = w->next;
             --t->line_->word_count;
         },
         false},
        {"freed, and a new record made in its word", kSampleSingle,
         [](AdaptiveTest* t, WordRecord* w, GlyphRecord* g) {
             // Read before the unlinking. Two fillers stand before the glyph, so there is a
             // predecessor for the new record to follow.
             GlyphRecord* before = g->prev;
             GlyphUnlink(w, g);
             GlyphRecordFree(t->pb_->page(), g);
             ASSERT_EQ(GlyphInsertAfter(t->pb_->page(), w, before, 'x'), 1);
             EXPECT_NE(before->next, g);  // the address is not handed out again
         },
         false},
        {"unchanged", kSampleSingle, [](AdaptiveTest*, WordRecord*, GlyphRecord*) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Keeps the adaptive pass out, so that any change in the counts comes from compaction.
        ctx_->adaptive = 0;
        std::vector<GlyphRecord*> g;
        std::vector<WordRecord*> w(3);
        for (int i = 0; i < 3; ++i) {
            // Only the middle word is suspect. Losing its place must therefore lower both figures,
            // the count from 3 to 2 and the suspect count from 1 to 0.
            g.push_back(WordWith(kHook, 'k', i == 1, 2, 60, &w[i]));
        }
        GlyphSample* s = Sample(g[0], {g[1], g[2]});
        s->code2 = c.code2;
        c.change(this, w[1], g[1]);
        Run();
        EXPECT_EQ(s->count, c.kept ? 3 : 2);
        EXPECT_EQ(s->suspect_count, c.kept ? 1 : 0);
        bool found = false;
        // Looks at the raw slots of every block, since correct counts alone would not show a stale
        // pointer left behind.
        for (SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
            for (int i = 0; i < kOccurrencesPerBlock; ++i) {
                found = found || (b->words[i] == w[1] && b->glyphs[i] == g[1]);
            }
        }
        EXPECT_EQ(found, c.kept);
    }
}

// Freed slots are refilled from the end of the list, so places do not keep their order, and a
// block that runs empty is removed.
TEST_F(AdaptiveTest, ASlotIsFilledFromTheEndAndEmptyBlocksLeave) {
    ctx_->adaptive = 0;
    std::vector<GlyphRecord*> g;
    std::vector<WordRecord*> w(7);
    for (int i = 0; i < 7; ++i) {
        g.push_back(WordWith(kHook, 'k', false, 1, 60, &w[i]));
    }
    GlyphSample* s = Sample(g[0], {g.begin() + 1, g.end()});  // six places: two blocks
    // The places lie as g1 to g5 in one block and g6 in the next. With g1 and g6 gone, g5 moves
    // into the slot of g1, the second block is dropped and the last slot of the first is null;
    // four places and the own glyph make the count of 5.
    GlyphUnlink(w[1], g[1]);
    GlyphUnlink(w[6], g[6]);
    Run();
    EXPECT_EQ(s->count, 5);
    ASSERT_NE(s->occurrences, nullptr);
    EXPECT_EQ(s->occurrences->next, nullptr);
    std::vector<GlyphRecord*> left(s->occurrences->glyphs,
                                   s->occurrences->glyphs + kOccurrencesPerBlock);
    EXPECT_EQ(left, (std::vector<GlyphRecord*>{g[5], g[2], g[3], g[4], nullptr}));
}

// Here the pass collects the samples itself: 300 equal images end in a single sample whose two
// counters stop at 255 instead of wrapping to 44.
TEST_F(AdaptiveTest, PageSamplingCountsSuspectPlacesUpTo255) {
    std::vector<GlyphRecord*> g;
    for (int i = 0; i < 300; ++i) {
        g.push_back(WordWith(kHook, 'k', true, 0));
    }
    Run();
    GlyphSample** index = SampleCodeIndex();
    ASSERT_NE(index, nullptr);
    ASSERT_NE(index[size_t{'k'}], nullptr);
    EXPECT_EQ(index[size_t{'k'}]->next, nullptr);
    EXPECT_EQ(index[size_t{'k'}]->count, 255);
    EXPECT_EQ(index[size_t{'k'}]->suspect_count, 255);
}

TEST_F(AdaptiveTest, RecodeLeavesNoNegativeSuspectCount) {
    // 400 places, all suspect, 3 of every 4 verify with S: 300 verified while
    // the count stops at 255.
    std::vector<GlyphRecord*> g;
    std::set<const WordRecord*> verifying;
    for (int i = 0; i < 400; ++i) {
        g.push_back(WordWith(kHook, '5', true));
        // Leaves out the indices 3, 7, 11 and so on, up to 399.
        if (i % 4 != 3) {
            verifying.insert(WordOf(g.back()));
        }
    }
    VerifyWhenReading(verifying, "S");
    GlyphSample* s = Sample(g[0], {g.begin() + 1, g.end()});
    Run();
    EXPECT_EQ(s->code, 'S');
    EXPECT_EQ(s->count, 255);
    // Taking 300 verified places from a count of 255 would give -45; the result has to stop at 0.
    EXPECT_EQ(s->suspect_count, 0);
    // The last glyph lies beyond the 255 that the counter can show and is in a word that did not
    // verify, and still it gets the new reading with all the others.
    EXPECT_EQ(GlyphCode(g[399]), 'S');
}

// Guards the width of the cluster number: 256 kept in a single byte would turn into 0 and look
// like no number at all.
TEST_F(AdaptiveTest, ClustersAreNumberedPastAByte) {
    // 255 images of one code that differ in size, each opening a cluster of
    // its own, then two equal images: the 256th cluster. The flat list is laid
    // out by hand so that the pair comes last in its code's list.
    WordRecord* w = pb_->Word(line_);
    w->font_id = 1;
    w->high_size = 60;
    std::vector<GlyphSample*> apart;
    for (int h = 4; h <= 60 && apart.size() < 255; ++h) {
        for (int wd = 1; wd <= 80 && apart.size() < 255; ++wd) {
            GlyphSample* s = SampleCreate(w, pb_->Solid(w, 8 * (wd + h), 0, wd, h, 'k', 60));
            // Not every size in the grid need give a sample; such sizes are passed over, and the
            // assertion after the loops makes sure that enough remain.
            if (s == nullptr) {
                continue;
            }
            bool far = true;
            for (const GlyphSample* p : apart) {
                uint16_t size = 0;
                SampleDistance(p, s, &size);
                // A candidate is kept if its size difference to each sample kept so far is at
                // least 10, so no two of them should fall into one cluster.
                far = far && size >= 10;
            }
            if (far) {
                apart.push_back(s);
            } else {
                SampleFree(s);
            }
        }
    }
    ASSERT_EQ(apart.size(), 255u);
    GlyphSample* pair[2] = {SampleCreate(w, pb_->Glyph(w, 2000, 0, kHook, 'k', 60)),
                            SampleCreate(w, pb_->Glyph(w, 2040, 0, kHook, 'k', 60))};
    ASSERT_TRUE(pair[0] != nullptr && pair[1] != nullptr);
    // Behind the head, each sample goes in front of those put in before it.
    std::vector<GlyphSample*> flat = {apart[0], pair[1], pair[0]};
    // Building the index turns this order round behind the head: apart[0], then apart[254] down to
    // apart[1], then pair[0] and pair[1].
    flat.insert(flat.end(), apart.begin() + 1, apart.end());
    for (size_t i = 0; i + 1 < flat.size(); ++i) {
        flat[i]->next = flat[i + 1];
    }
    flat.back()->next = nullptr;
    ctx_->sample_groups = flat[0];
    // The clusters are marked along the lists of the code index, so the index must be built first.
    ASSERT_TRUE(SampleIndexBuild());
    SampleClustersMark();
    int opened = 0;
    for (GlyphSample* s = SampleCodeIndex()[size_t{'k'}]; s != nullptr; s = s->next) {
        // The list has 257 samples. The 255 distinct ones and pair[0] keep 0 and are counted;
        // pair[1], the last, carries the number.
        if (s->cluster == 0 && s->next != nullptr) {
            ++opened;
        }
    }
    EXPECT_EQ(opened, 256);
    EXPECT_EQ(pair[0]->next, pair[1]);
    EXPECT_EQ(pair[1]->cluster, 256);
}

// A sample that reads as two characters has its own list head in the index, and later records must
// not be placed over the index's memory.
TEST_F(AdaptiveTest, TheCodeIndexHoldsAHeadForEveryCode) {
    ctx_->adaptive = 0;
    WordRecord* w = nullptr;
    GlyphRecord* g = WordWith(kHook, 'r', false, 0, 60, &w);
    ASSERT_EQ(GlyphInsertAfter(pb_->page(), w, g, 'n'), 1);
    GlyphSample* pair = Sample(g, {});
    ASSERT_EQ(pair->code2, 'n');
    SampleGroupsCompact();
    ASSERT_TRUE(SampleIndexBuild());
    GlyphSample** index = SampleCodeIndex();
    EXPECT_EQ(index[kTwoCodeList], pair);
    // Records taken from the pool afterwards lie beyond the index.
    for (int i = 0; i < 20; ++i) {
        GlyphSample* s = SampleCreate(w, g);
        ASSERT_NE(s, nullptr);
        // Two ranges overlap when each begins before the other ends; the index spans 256 pointers.
        EXPECT_FALSE(reinterpret_cast<uint8_t*>(s) < reinterpret_cast<uint8_t*>(index + 256) &&
                     reinterpret_cast<uint8_t*>(s) + sizeof(GlyphSample) >
                         reinterpret_cast<uint8_t*>(index));
    }
    EXPECT_EQ(index[kTwoCodeList], pair);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

constexpr uint8_t kVerifiesMark = 1;  // ink_density of a word whose S, f or e reading verifies

// Whole pages through page step 8's sample work: several images, each in
// words of which some verify with another reading.
class AdaptivePageTest : public AdaptiveTest {
  protected:
    void SetUp() override {
        AdaptiveTest::SetUp();
        // The double knows its words by a mark stored in ink_density and not by address, so the
        // same function serves every page that is built later.
        VerifyDouble().verify = [](WordRecord* w, int16_t mode) -> uint16_t {
            if (mode >= 0 || w->ink_density != kVerifiesMark) {
                return 0;
            }
            for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                const uint8_t c = GlyphCode(g);
                if (c == 'S' || c == 'e' || c == 'h') {
                    return 0x0100;
                }
            }
            return 0;
        };
    }
    // Page A: a 5 that reads S, a c that reads e, an F after x-height letters.
    // Page B: the same images in other numbers, and a b that reads h.
    void Build(char page) {
        // The first `suspect` and the first `verify` places of an image are marked, so both sets
        // start at the same word. For {'5', 8, 7, 4}, words 0 to 6 are suspect and words 0 to 3
        // verify.
        struct Image {
            uint8_t code;
            int places;
            int suspect;
            int verify;
        };
        const std::vector<Image> a = {{'5', 8, 7, 4}, {'c', 5, 5, 4}, {'F', 3, 0, 0}};
        const std::vector<Image> b = {{'5', 6, 6, 3}, {'b', 4, 4, 4}, {'c', 3, 2, 3}};
        int variant = 0;
        for (const Image& im : page == 'A' ? a : b) {
            std::vector<GlyphRecord*> g;
            std::vector<std::string> image = kHook;
            // Sets one pixel in the empty left part of kHook: the three images use rows 7, 8 and 9
            // of column 0. Without it, the images of different codes would be exact copies of each
            // other and influence each other's vote.
            image[7 + variant % 5][variant / 5] = '#';  // one image per code
            ++variant;
            for (int i = 0; i < im.places; ++i) {
                WordRecord* w = nullptr;
                g.push_back(WordWith(image, im.code, i < im.suspect, 3, 60, &w));
                w->ink_density = i < im.verify ? kVerifiesMark : 0;
            }
            Sample(g[0], {g.begin() + 1, g.end()});
        }
    }
    // Every glyph's code and score, every word's flags, every sample's
    // reading and counts.
    std::string Outcome() {
        // Holds values and no addresses, so that strings from separately built pages can be
        // compared. A glyph shows as its code followed by its score, such as m10 for a filler or
        // S60 for a relabelled 5.
        std::string out;
        for (WordRecord* w = line_->first_word; w != nullptr; w = w->next) {
            out += std::to_string(w->flags) + ":";
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                out += static_cast<char>(GlyphCode(g));
                out += std::to_string(g->score);
            }
            out += " ";
        }
        for (GlyphSample* s : Flat()) {
            out += "|" + std::to_string(s->code) + "," + std::to_string(s->count) + "," +
                   std::to_string(s->suspect_count);
        }
        return out;
    }
    // Starts from a fresh fixture, and checks the structure of the page before the outcome is read
    // from it.
    std::string RunPage(char page) {
        TearDown();
        SetUp();
        Build(page);
        Run();
        ExpectPageSound(pb_->page());
        return Outcome();
    }
};

// Page B is run between the two runs of page A, so a reading that leaked from one page into the
// next would show up as a difference.
TEST_F(AdaptivePageTest, TheSamePageGivesTheSameReadings) {
    const std::string a = RunPage('A');
    EXPECT_NE(a.find("S60"), std::string::npos);  // something was relabelled
    EXPECT_NE(a.find("f60"), std::string::npos);
    const std::string b = RunPage('B');
    EXPECT_NE(b.find("h60"), std::string::npos);
    EXPECT_EQ(RunPage('A'), a);
    EXPECT_EQ(RunPage('B'), b);
    // Repeats both pages with the memory manager told to move blocks; the readings may not depend
    // on where a block lies or on a pointer kept across a move.
    MemMoveOnUnlockSet(true);
    MemMoveOnCompactSet(true);
    EXPECT_EQ(RunPage('A'), a);
    EXPECT_EQ(RunPage('B'), b);
}

// A clean run first counts the memory requests of the pass; then each of them is made to fail in
// turn on a fresh page. The readings may differ after a failure, but the page must stay sound and
// no memory may be left over.
TEST_F(AdaptivePageTest, AllocationFailuresLeaveThePageSoundAndNothingHeld) {
    Build('A');
    const uint32_t before = MemRequestCountGet();
    Run();
    const uint32_t requests = MemRequestCountGet() - before;
    // Taken before the release, because the samples it lists live in the pool that is destroyed
    // there.
    const std::string full = Outcome();
    ASSERT_GT(requests, 10u);
    auto release = [this] {  // the page's release
        MemHeapDestroy(ctx_->sample_pool);
        ctx_->sample_pool = 0;
        ctx_->sample_groups = nullptr;
        return Live();
    };
    const LiveCounts released = release();
    // Goes one past the last request: in that round nothing fails, so the result must equal the
    // clean run's.
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " fails");
        TearDown();
        SetUp();
        Build('A');
        // Armed after Build and disarmed before the checks, so that n counts the requests of Run
        // alone.
        MemFailAfterSet(n);
        Run();
        MemFailAfterSet(0);
        ExpectPageSound(pb_->page());
        for (GlyphSample* s : Flat()) {
            EXPECT_GE(s->count, 1);
            EXPECT_LE(s->suspect_count, s->count);
        }
        if (n > requests) {
            EXPECT_EQ(Outcome(), full);
        }
        EXPECT_EQ(release(), released);
    }
}

}  // namespace
}  // namespace qel::testing
