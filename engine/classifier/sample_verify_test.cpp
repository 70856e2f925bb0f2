// Page step 1 over hand-made pages, with word verification played by the
// test double: the snapshot that every trial takes and gives back, the
// two-character images that become one character at every place ('y' from
// '`' and '/', '%' from 'o', '/' and a low 'o'), and the comma whose places
// were mostly read ';' as well.
#include "classifier/sample_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_snapshot.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/sample_collect.h"
#include "classifier/test_doubles/word_verify_double.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
// Defined only where the compiler offers __has_feature and builds with AddressSanitizer. In other
// builds RecordLive has nothing to ask, so the expectations built on it hold without testing
// anything.
#define SAMPLE_VERIFY_POISON_CHECK 1
#endif
#endif

namespace qel::testing {
namespace {

// A record taken out of a word stays in its heap: samples may still name it,
// and a new record must never take its address.
bool RecordLive(const GlyphRecord* g) {
#if defined(SAMPLE_VERIFY_POISON_CHECK)
    // The call gives the first poisoned address of the region, or null when no byte is poisoned,
    // so null means the whole record is still allocated. It takes a plain void*, hence the cast;
    // nothing is written.
    return __asan_region_is_poisoned(const_cast<GlyphRecord*>(g), sizeof *g) == nullptr;
#else
    (void)g;
    return true;
#endif
}

constexpr uint16_t kVerifiedRankOne = 0x0102;  // one dictionary word, alphabetic

// Joins the raw codes along the next links. A 207 glyph adds its own code and not the first of its
// alternates, and an image read as two characters adds both, since each has a record.
std::string Reads(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(GlyphCode(g));
    }
    return s;
}

// Draws a ring two cells thick with a slash from the top right corner to the bottom left. For 12 x
// 24 the slash is at x = 11 in row 0 and at x = 11 - 23 * 12 / 24 = 0 in row 23. Two calls with
// the same size give the same picture, which is what lets two places share one sample.
std::vector<std::string> Blob(int w, int h) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool ring = y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
            const bool slash = x == w - 1 - y * w / h;
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = ring || slash ? '#' : '.';
        }
    }
    return rows;
}

// Gives each test a page with one block and one line. Tests build words from left to right: Word
// for the letters before the place, then Pair or a glyph of their own, then After, because each
// step starts from the right edge the word has reached. Store then makes the sample, and Accept or
// a function set by the test decides what verification answers.
class SampleVerifyTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        VerifyDoubleReset();
        ctx_ = Open(Contents(2));
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(SamplePoolOpen(), 0);
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 3000});
        line_ = pb_->Line(block_, {0, 0, 30000, 3000}, 24, 16);
        ctx_->cur_line = line_;
        // Alternates strings are handed out from here upwards. The tests take an offset of 0 from
        // GlyphAltsReserve as a refusal, so 0 never stands for a string.
        ctx_->alt_pool_next = kAltPoolFirst;
        REBlock empty{};
        LineSamplesCollect(pb_->page(), &empty, 0);
    }
    void TearDown() override {
        // The page builder is destroyed before the base class tears down, the reverse of the order
        // in SetUp.
        pb_.reset();
        RecognizerTest::TearDown();
    }
    REPage* Page() { return pb_->page(); }
    // A word of plain letters (10 x 16 boxes) around the place of a glyph
    // drawn by the caller.
    WordRecord* Word(int x, const std::string& before) {
        // The boxes are 10 wide and 12 apart, so "ab" at x = 0 stands at 0 and 12 with a gap of 2.
        // The sizes 24 and 16 set below match those given to the line in SetUp.
        WordRecord* w = pb_->Word(line_);
        w->font_id = 1;
        w->high_size = 24;
        w->low_size = 16;
        for (char c : before) {
            pb_->Solid(w, x, 100, 10, 16, static_cast<uint8_t>(c), 20);
            x += 12;
        }
        return w;
    }
    void After(WordRecord* w, const std::string& letters) {
        // Starts 2 past the word's present right edge, so it has to be called once the glyph in
        // the middle is in place; called earlier, its letters would take that glyph's position.
        int x = w->rect.right + 2;
        for (char c : letters) {
            pb_->Solid(w, x, 100, 10, 16, static_cast<uint8_t>(c), 20);
            x += 12;
        }
    }
    // A glyph read as two characters: the image and a record after it
    // sharing it.
    GlyphRecord* Pair(WordRecord* w, const std::vector<std::string>& art, uint8_t c1, uint8_t c2) {
        // The record returned is the first of the two; the second is reached as its next. Reads
        // gives both codes for the one image, for example "a`/" for a word of 'a' and a pair.
        GlyphRecord* g = pb_->Glyph(w, w->rect.right + 2, 96, art, c1, 100);
        EXPECT_EQ(GlyphInsertAfter(Page(), w, g, c2), 1);
        return g;
    }
    GlyphSample* Store(WordRecord* w, GlyphRecord* g, uint8_t check = kSampleToVerify) {
        GlyphSample* s = SampleCreate(w, g);
        // A fatal assertion can be used only in a function that returns void, so this one merely
        // records the failure, and callers test the returned pointer for null themselves.
        EXPECT_NE(s, nullptr);
        if (s != nullptr) {
            SampleStore(Page(), s, 1);
            // Set after the sample is stored, so the state the test asks for is the one that
            // stands when verification begins.
            s->check = check;
        }
        return s;
    }
    // Verification accepts a word when it reads as one of the words given.
    void Accept(std::vector<std::string> words) {
        // The words are captured by value because the function is called after Accept has returned
        // and its parameter is gone.
        VerifyDouble().verify = [words](WordRecord* w, int16_t) -> uint16_t {
            const std::string r = Reads(w);
            // The whole reading must match, and the suspect flag follows the answer in both
            // directions. With an empty list every word is refused and marked suspect.
            for (const std::string& ok : words) {
                if (r == ok) {
                    w->flags = static_cast<uint16_t>(w->flags & ~kWordSuspect);
                    return kVerifiedRankOne;
                }
            }
            w->flags |= kWordSuspect;
            return 0;
        };
    }

    // Runs one '`' and '/' sample with two places. `own` is the reading expected of the word the
    // sample was made from, `other` that of the second word, and `code` the sample's code
    // afterwards.
    void GraveSlashCase(const std::vector<std::string>& accepted, const char* own,
                        const char* other, uint8_t code);

    RecognitionContext* ctx_ = nullptr;
    // Hands out the block and line below, as well as the words and glyphs of the tests; those
    // plain pointers are not to be used after TearDown has reset it.
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

TEST_F(SampleVerifyTest, ASnapshotPutsTheWordBackAsItStood) {
    // `taken` is the expected answer of GlyphSnapshotTake. The two cases where it is false must
    // leave the word and the pool exactly as they were.
    struct Case {
        const char* name;
        bool continues;
        bool seven;  // a 207 glyph with its string
        bool pool_full;
        bool chain_of_three;
        bool taken;
    };
    const Case cases[] = {
        {"plain glyph", false, false, false, false, true},
        {"glyph read as two", true, false, false, false, true},
        {"207 glyph", false, true, false, false, true},
        {"pool full", false, false, true, false, false},
        {"chain of three", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(0, "ab");
        GlyphRecord* g = pb_->Solid(w, 30, 100, 10, 16, 'x', 70);
        pb_->Solid(w, 42, 100, 10, 16, 'c', 20);
        if (c.continues) {
            GlyphInsertAfter(Page(), w, g, 'y');
            if (c.chain_of_three) {
                GlyphInsertAfter(Page(), w, g->next, 'z');
            }
        }
        if (c.seven) {
            g->code = kCodeSeeAlternates;
            GlyphAltsReserve(Page()->alt_pool, &ctx_->alt_pool_next, g);
            Page()->alt_pool[g->alt_offset] = 'x';
        }
        // The offset the glyph has before the snapshot, whether or not it stands for a string. A
        // plain glyph gets a new string for the trial, and the restore must bring this offset
        // back.
        const uint16_t other = g->alt_offset;
        // Four bytes are left while a string takes eight, so the snapshot of the plain glyph
        // cannot get a string of its own.
        ctx_->alt_pool_next = c.pool_full ? kAltPoolBytes - 4 : ctx_->alt_pool_next;
        const uint16_t pool_before = ctx_->alt_pool_next;
        const std::string before = Reads(w);
        const uint16_t count = w->glyph_count;
        GlyphRecord* prev = g->prev;
        // Finds the first record past the glyph's own chain. The direct next of a glyph read as
        // two is the record that the snapshot takes out of the word, so it could not mark the end
        // of the place for the restore.
        GlyphRecord* next = g->next;
        while (next != nullptr && (next->prev->flags & kGlyphContinues) != 0) {
            next = next->next;
        }
        GlyphSnapshot snap;
        ASSERT_EQ(GlyphSnapshotTake(&snap, Page(), w, g), c.taken);
        if (!c.taken) {
            EXPECT_EQ(Reads(w), before);
            EXPECT_EQ(ctx_->alt_pool_next, pool_before);
            EXPECT_EQ(g->alt_offset, other);
            // Leaves the full pool again, at an offset well past the few eight-byte strings used
            // so far, so that the next case can reserve and overwrites none of them.
            ctx_->alt_pool_next = kAltPoolFirst + 800;
            continue;
        }
        if (c.continues) {
            // The second record leaves the word for the length of the trial, and the two codes
            // wait in the compare buffer.
            EXPECT_EQ(w->glyph_count, count - 1);
            EXPECT_EQ(ctx_->compare_buffer[0], 'x');
            EXPECT_EQ(ctx_->compare_buffer[1], 'y');
        } else if (c.seven) {
            // A 207 glyph already has a string, so it keeps that one and nothing more is taken
            // from the pool.
            EXPECT_EQ(g->alt_offset, other);
            EXPECT_EQ(ctx_->alt_pool_next, pool_before);
        } else {
            // A string of its own, the full eight bytes: the next string
            // handed out cannot overlap it.
            EXPECT_EQ(g->alt_offset, pool_before);
            EXPECT_EQ(ctx_->alt_pool_next, pool_before + kAltStringBytes);
            EXPECT_EQ(Page()->alt_pool[g->alt_offset], 'x');
        }
        // The trial rebuilds the place: two new records stand for g.
        g->code = kCodeReject;
        // Solid appends to the end of the word, so each record is unlinked at once to get a free
        // one. The two are then joined by hand into the run that takes the place of g.
        GlyphRecord* p1 = pb_->Solid(w, 30, 100, 5, 16, 'r', 10);
        GlyphUnlink(w, p1);
        GlyphRecord* p2 = pb_->Solid(w, 35, 100, 5, 16, 'n', 10);
        GlyphUnlink(w, p2);
        p1->next = p2;
        p2->prev = p1;
        // In the middle of the trial the word reads "abrnc" in every case that gets this far, and
        // g itself is no longer linked.
        WordGlyphRunReplace(w, g, g, p1, p2);
        // With g out of the word, only the neighbours on both sides still tell where it belongs.
        // They have to be the ones noted before the snapshot.
        ASSERT_TRUE(GlyphSnapshotRestore(snap, w, prev, next));
        EXPECT_EQ(Reads(w), before);
        EXPECT_EQ(w->glyph_count, count);
        // The very same record must return, not a copy with the same values, because samples refer
        // to records by address.
        EXPECT_TRUE(WordHasGlyph(w, g));
        EXPECT_EQ(g->alt_offset, other);
        EXPECT_EQ(g->score, 70);
        EXPECT_EQ(ctx_->compare_buffer[0], 0);
        ExpectPageSound(Page());
    }
}

// A '`' read together with '/' as one image: tried as 'y' at the other
// places; where one verifies, every place reads 'y' as one glyph.
void SampleVerifyTest::GraveSlashCase(const std::vector<std::string>& accepted, const char* own,
                                      const char* other, uint8_t code) {
    // Both words hold a blob of the same size, so the second can be added as another occurrence of
    // the first one's sample. The letters before them differ, which lets the accepted list tell
    // the two places apart.
    WordRecord* w1 = Word(0, "a");
    GlyphRecord* g1 = Pair(w1, Blob(12, 24), '`', '/');
    WordRecord* w2 = Word(500, "b");
    GlyphRecord* g2 = Pair(w2, Blob(12, 24), '`', '/');
    GlyphSample* s = Store(w1, g1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->code2, '/');
    ASSERT_EQ(SampleOccurrenceAdd(w2, s, g2), 0);
    Accept(accepted);
    SampleVerify(Page(), s);
    EXPECT_EQ(Reads(w1), own);
    EXPECT_EQ(Reads(w2), other);
    EXPECT_EQ(s->code, code);
    // Joining a pair takes records out of the words, but their memory must stay valid as long as
    // something may still refer to them.
    EXPECT_TRUE(RecordLive(g1) && RecordLive(g2));
    // The pair left no second record behind at any place.
    for (const WordRecord* w : {w1, w2}) {
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            // A 'y' that still carried the continue flag would claim that the record after it
            // shares its image, though the '/' is meant to be gone.
            EXPECT_FALSE(GlyphCode(g) == 'y' && (g->flags & kGlyphContinues) != 0);
        }
    }
    ExpectPageSound(Page());
}

TEST_F(SampleVerifyTest, AGraveAndSlashBecomeYWhereAnotherPlaceVerifiesWithIt) {
    // Verification accepts only the readings with 'y', so the tried code finds support and both
    // pairs shrink to one glyph.
    GraveSlashCase({"ay", "by"}, "ay", "by", 'y');
}

TEST_F(SampleVerifyTest, AGraveAndSlashStayWhenNoPlaceVerifiesWithY) {
    // With nothing accepted the trial has to be undone completely: both records of each pair are
    // back, and the sample keeps '`'.
    GraveSlashCase({}, "a`/", "b`/", '`');
}

TEST_F(SampleVerifyTest, AnOWithASlashOverALowOBecomesPercentAtEveryPlace) {
    WordRecord* words[2] = {};
    GlyphRecord* glyphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        words[i] = Word(600 * i, "5");
        glyphs[i] = Pair(words[i], Blob(12, 14), 'o', '/');
        // The low 'o' beside the slash: its top at the blob's middle.
        pb_->Glyph(words[i], words[i]->rect.right + 1, 103, Blob(8, 10), 'o', 40);
        // Each word now reads "5o/ox" in five records. Three of them become the '%', which leaves
        // the three glyphs expected below.
        After(words[i], "x");
    }
    // The sample is stored as settled, yet the pass must still join its places, and it must leave
    // the state settled.
    GlyphSample* s = Store(words[0], glyphs[0], kSampleSettled);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SampleOccurrenceAdd(words[1], s, glyphs[1]), 0);
    std::vector<GlyphRecord*> merged;
    for (GlyphRecord* g : glyphs) {
        // Collected before the pass, since afterwards the links no longer lead from the first
        // record to the two merged into it.
        merged.insert(merged.end(), {g, g->next, g->next->next});
    }
    SampleVerifyPass(Page());
    for (GlyphRecord* g : merged) {
        EXPECT_TRUE(RecordLive(g));
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Reads(words[i]), "5%x");
        EXPECT_EQ(words[i]->glyph_count, 3);
    }
    EXPECT_EQ(s->code, '%');
    EXPECT_EQ(s->check, kSampleSettled);
    // The sample and its occurrence must name records that are still linked in their words. If
    // they kept one that was merged away, later work on the sample would change a glyph no word
    // shows.
    EXPECT_TRUE(WordHasGlyph(words[0], s->glyph));
    EXPECT_TRUE(WordHasGlyph(words[1], s->occurrences->glyphs[0]));
    ExpectPageSound(Page());
}

// A code tried at a place counts only where the word needed it: a word
// that verified with no doubt verifies with its own reading, so that it
// verifies with the tried code as well is no support for that code; nor is
// it when a word accepted in doubt is accepted in doubt again. The
// verification leaves the word's doubt as `doubt_after` says.
TEST_F(SampleVerifyTest, ATriedCodeCountsOnlyInAWordThatDidNotVerify) {
    // `flags` is the word's state before the trial, `answer` and `count` are what SampleCodeTry
    // must give, and `reads` is the word afterwards. In doubt again after doubt counts 0, while
    // the same kind of doubt after a suspect word counts 1, since that word had not been accepted
    // before.
    struct Case {
        const char* name;
        uint16_t flags;
        uint16_t doubt_after;
        uint8_t answer;
        uint8_t count;
        const char* reads;
    };
    const Case cases[] = {
        {"suspect, verified", kWordSuspect, 0, 1, 1, "cot"},
        {"suspect, accepted in doubt", kWordSuspect, kWordVerified2, 1, 1, "cot"},
        {"doubtful, verified", kWordVerified1, 0, 1, 1, "cot"},
        {"doubtful, again in doubt", kWordVerified1, kWordVerified1, 0, 0, "cat"},
        {"run together, again so", kWordVerified2, kWordVerified2, 0, 0, "cat"},
        {"verified", 0, 0, 0, 0, "cat"},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(x, "c");
        x += 300;
        // Widths apart: each case's image is a sample of its own.
        GlyphRecord* g = pb_->Solid(w, w->rect.right + 2, 100, 8 + 2 * (x / 300), 16, 'a', 60);
        After(w, "t");
        w->flags = c.flags;
        GlyphSample* s = Store(w, g);
        ASSERT_NE(s, nullptr);
        const uint16_t doubt_after = c.doubt_after;
        // Both "cat" and "cot" are accepted, so the answer alone cannot tell the tried code from
        // the word's own reading. Only the flags before and after make the difference between the
        // cases.
        VerifyDouble().verify = [doubt_after](WordRecord* vw, int16_t) -> uint16_t {
            const std::string r = Reads(vw);
            if (r != "cat" && r != "cot") {
                vw->flags |= kWordSuspect;
                return 0;
            }
            vw->flags = static_cast<uint16_t>(
                (vw->flags & ~(kWordSuspect | kWordVerified1 | kWordVerified2)) | doubt_after);
            return kVerifiedRankOne;
        };
        uint8_t out = 0;
        // Starts at a value no case expects, so a count that was never written shows up.
        uint8_t count = 9;
        EXPECT_EQ(SampleCodeTry(Page(), s, 'o', &out, &count), c.answer);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(Reads(w), c.reads);
        // The flags come back as they were even where the tried code counts and stays in the word.
        EXPECT_EQ(w->flags, c.flags);
    }
}

TEST_F(SampleVerifyTest, ATriedCodeCountsOnlyWhenTheWordReadsADictionaryWordOfItsOwnLetters) {
    // The last two cases get the same answer, 0x0103, and differ only in the first glyph's
    // alternates: "4a" holds a letter and is not counted, "(<" holds marks only and is.
    struct Case {
        const char* name;
        uint16_t answer;         // of the verification with the tried code
        const char* first_alts;  // the word's first glyph reads one of these
        uint8_t counted;
    };
    const Case cases[] = {
        {"a dictionary word", kVerifiedRankOne, nullptr, 1},
        {"a number by the character rules", 0x0001, nullptr, 0},
        {"a number answered 0, suspect flag clear", 0, nullptr, 0},
        {"through another glyph's letter alternates", 0x0103, "4a", 0},
        {"through another glyph's mark alternates", 0x0103, "(<", 1},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(x, "4");
        x += 300;
        // Turns the leading '4' into a 207 glyph whose string offers the two characters of the
        // case. The reservation comes first because it gives the offset the characters are copied
        // to.
        if (c.first_alts != nullptr) {
            GlyphRecord* first = w->first_glyph;
            ASSERT_NE(GlyphAltsReserve(Page()->alt_pool, &ctx_->alt_pool_next, first), 0);
            std::memcpy(Page()->alt_pool + first->alt_offset, c.first_alts, 2);
            first->code = kCodeSeeAlternates;
        }
        GlyphRecord* g = pb_->Solid(w, w->rect.right + 2, 100, 8 + 2 * (x / 300), 16, '#', 60);
        After(w, "7");
        w->flags = kWordSuspect;
        GlyphSample* s = Store(w, g);
        ASSERT_NE(s, nullptr);
        const uint16_t answer = c.answer;
        VerifyDouble().verify = [answer, g](WordRecord* vw, int16_t) -> uint16_t {
            // Looks at the glyph on trial and not at the whole reading, since the first glyph may
            // show the 207 code. The suspect flag is cleared even where the answer is 0, which is
            // how the third case gets a clear flag without a verified word.
            const bool eight = GlyphCode(g) == '8';
            if (eight) {
                vw->flags = static_cast<uint16_t>(vw->flags & ~kWordSuspect);
            }
            return eight ? answer : 0;
        };
        uint8_t out = 0;
        uint8_t count = 9;
        EXPECT_EQ(SampleCodeTry(Page(), s, '8', &out, &count), c.counted);
        EXPECT_EQ(count, c.counted);
        // A code that counts is left in place, so "4#7" becomes "487"; otherwise the glyph has its
        // '#' back.
        EXPECT_EQ(GlyphCode(g), c.counted != 0 ? '8' : '#');
        EXPECT_EQ(w->flags, kWordSuspect);
    }
}

TEST_F(SampleVerifyTest, ACommaMostlyVotedSemicolonIsReadSoAtEveryPlace) {
    // The first `semicolon_votes` of the three places have ';' at the head of their alternates,
    // the others ','. Two of three are enough to turn all of them, including the one that voted
    // ','; one of three turns none, not even itself.
    struct Case {
        const char* name;
        int semicolon_votes;  // of three places
        char reads;
    };
    const Case cases[] = {
        {"all three", 3, ';'}, {"two of three", 2, ';'}, {"one of three", 1, ','}};
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* words[3] = {};
        GlyphRecord* commas[3] = {};
        for (int i = 0; i < 3; ++i) {
            words[i] = Word(x, "ab");
            x += 300;
            // All commas have the same box, so they can be places of one sample. Their code stays
            // ',' and the vote is only in the string reserved next.
            commas[i] = pb_->Solid(words[i], words[i]->rect.right + 2, 110, 4, 12, ',', 60);
            GlyphAltsReserve(Page()->alt_pool, &ctx_->alt_pool_next, commas[i]);
            Page()->alt_pool[commas[i]->alt_offset] = i < c.semicolon_votes ? ';' : ',';
        }
        GlyphSample* s = Store(words[0], commas[0]);
        ASSERT_NE(s, nullptr);
        for (int i = 1; i < 3; ++i) {
            ASSERT_EQ(SampleOccurrenceAdd(words[i], s, commas[i]), 0);
        }
        SampleVerify(Page(), s);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GlyphCode(commas[i]), static_cast<uint8_t>(c.reads));
        }
        // Only the places change; the sample's own code remains the comma.
        EXPECT_EQ(s->code, ',');
    }
}

TEST_F(SampleVerifyTest, APlaceOfARereadPieceKeepsItsOwnReadingFirst) {
    struct Case {
        const char* name;
        uint8_t code;     // the place's code
        const char* own;  // its alternates string, null for none
        const char* read;
        const char* expected;
    };
    // The first character of a 207 glyph's string goes in front and the rest of that string is
    // dropped: "2x" with "gi" gives "2gi". A character already there is not repeated, so "2g" with
    // "g" stays "2g". A plain letter, a reject or a 207 glyph without a string adds nothing. Eight
    // bytes is the limit, so 'a' before "zyxwvuts" pushes out the final 's'.
    const Case cases[] = {
        {"a plain letter", 'A', nullptr, "i", "i"},
        {"a 207 glyph reading 2", kCodeSeeAlternates, "2g", "g", "2g"},
        {"a 207 glyph reading 2 and more", kCodeSeeAlternates, "2x", "gi", "2gi"},
        {"a plain letter and its string", 'c', "co", "xe", "xe"},
        {"a 207 glyph and a long reading", kCodeSeeAlternates, "abcdefgh", "zyxwvuts", "azyxwvut"},
        {"a reject", kCodeReject, nullptr, "i", "i"},
        {"a 207 glyph without a string", kCodeSeeAlternates, nullptr, "e", "e"},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(x, "");
        GlyphRecord* g = pb_->Glyph(w, x, 96, Blob(10, 16), c.code, 100);
        x += 40;
        if (c.own != nullptr) {
            const uint16_t at = GlyphAltsReserve(Page()->alt_pool, &ctx_->alt_pool_next, g);
            ASSERT_NE(at, 0);
            // A string shorter than eight bytes ends at its first zero, so the rest is cleared;
            // one of exactly eight has no zero at all.
            std::memset(Page()->alt_pool + at, 0, kAltStringBytes);
            std::memcpy(Page()->alt_pool + at, c.own,
                        std::min<size_t>(std::strlen(c.own), kAltStringBytes));
        }
        const uint8_t reading_before = GlyphCharacter(Page(), g);
        uint8_t read[kAltStringBytes] = {};
        std::memcpy(read, c.read, std::strlen(c.read));
        uint8_t out[kAltStringBytes] = {};
        PlaceStringMerge(Page(), g, read, out);
        // The length is bounded for the same reason: the merged string may fill all eight bytes
        // and leave no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out),
                              strnlen(reinterpret_cast<const char*>(out), kAltStringBytes)),
                  c.expected);
        if (c.code == kCodeSeeAlternates && c.own != nullptr) {
            EXPECT_EQ(out[0], reading_before);  // the place reads as before
        }
    }
}

TEST_F(SampleVerifyTest, ARejectedPieceWhoseOwnPlaceReadsSinceIsNotReadAgain) {
    // `code` and `own` describe the place as it reads now, while the sample is still marked as a
    // rejected piece. Only a place that is itself still a reject may be read again.
    struct Case {
        const char* name;
        uint8_t code;     // the own place's code
        const char* own;  // its alternates string, null for none
        bool read_again;
    };
    const Case cases[] = {
        {"a plain letter", 'A', nullptr, false},
        {"a 207 glyph reading 2", kCodeSeeAlternates, "2g", false},
        {"a reject", kCodeReject, nullptr, true},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(x, "ab");
        // A dash's image: read again, it reads '-'.
        const std::vector<std::string> dash(3, std::string(12, '#'));
        GlyphRecord* g = pb_->Glyph(w, w->rect.right + 2, 104, dash, c.code, 100);
        After(w, "cd");
        x += 200;
        if (c.own != nullptr) {
            const uint16_t at = GlyphAltsReserve(Page()->alt_pool, &ctx_->alt_pool_next, g);
            ASSERT_NE(at, 0);
            std::memset(Page()->alt_pool + at, 0, kAltStringBytes);
            std::memcpy(Page()->alt_pool + at, c.own, std::strlen(c.own));
        }
        GlyphSample* s = Store(w, g);
        ASSERT_NE(s, nullptr);
        // Set by hand after Store, so that the sample says rejected piece while the glyph keeps
        // the case's code.
        s->code = kCodeRejectedPiece;
        s->code2 = kCodeRejectedPiece;
        const uint16_t alts_before = g->alt_offset;
        const uint8_t reading_before = GlyphCharacter(Page(), g);
        const uint8_t score_before = g->score;
        const uint8_t r = SampleSegmentRecognize(Page(), s);
        if (c.read_again) {
            // The new reading is all that is asked of this case; the checks below are for places
            // that must remain untouched.
            EXPECT_EQ(r, '-');
            continue;
        }
        // A refusal answers kCodeReject even though the image could be read as '-', and code,
        // alternates, reading and score all stay as they were.
        EXPECT_EQ(r, kCodeReject);
        EXPECT_EQ(GlyphCode(g), c.code);
        EXPECT_EQ(g->alt_offset, alts_before);
        EXPECT_EQ(GlyphCharacter(Page(), g), reading_before);
        EXPECT_EQ(g->score, score_before);
    }
}

}  // namespace
}  // namespace qel::testing
