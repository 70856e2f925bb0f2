// Page step 2's re-reading of an image's places, with a scripted segmenter
// that hands out prepared splits and the real word verification over a
// small dictionary: a one-place image that reads anew takes the reading;
// places that agree force their reading on the places that did not change,
// places that disagree change nothing more; an 'm' split into 'r' 'n' at
// too few places is merged back. And the tally of readings itself.
#include "passes/sample_relabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "classifier/sample_propagation.h"
#include "passes/glyph_segmenter.h"
#include "passes/recognizer_test_env.h"
#include "postproc/postproc_arena.h"

namespace qel::testing {
namespace {

constexpr uint8_t kPieceOfSplit = 0x04;
constexpr uint16_t kFirstAltString = 2;
constexpr uint16_t kAltStringSize = 8;
constexpr uint8_t kSeeAlternates = 207;  // the glyph reads one of its alternates

bool Has(const WordRecord* w, const GlyphRecord* g) {
    for (const GlyphRecord* c = w->first_glyph; c != nullptr; c = c->next) {
        if (c == g) {
            return true;
        }
    }
    return false;
}

struct Script {
    TestPage* page = nullptr;
    RELine* holder = nullptr;
    std::map<const GlyphRecord*, std::vector<std::string>> splits;
    std::map<const GlyphRecord*, size_t> given;
    uint8_t score = 20;
    // Like the classifier, the split's first code goes into the glyph's
    // alternates string when it has one.
    bool writes_alternates = false;
};
Script* g_script = nullptr;
int g_state_marker = 0;

GlyphRecord* ScriptedSegment(GlyphRecord* glyph, void** state, WordJob* /*job*/) {
    Script& s = *g_script;
    *state = &g_state_marker;
    auto it = s.splits.find(glyph);
    size_t& at = s.given[glyph];
    if (it == s.splits.end() || at >= it->second.size()) {
        return nullptr;
    }
    const std::string codes = it->second[at++];
    if (s.writes_alternates && glyph->alt_offset != 0 && !codes.empty()) {
        s.page->page.alt_pool[glyph->alt_offset] = static_cast<uint8_t>(codes[0]);
    }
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

void ScriptedRelease(void* /*state*/) {}

const GlyphSegmenter kScripted{ScriptedSegment, ScriptedRelease};

// The test line's words: counts equal their chains, back links match.
void ExpectLineSound(const RELine* line) {
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        int n = 0;
        const GlyphRecord* prev = nullptr;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++n) {
            EXPECT_EQ(g->prev, prev);
            prev = g;
        }
        EXPECT_EQ(n, w->glyph_count);
    }
}

std::string Reads(const WordRecord* w) {
    std::string s;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        s += static_cast<char>(GlyphCode(g));
    }
    return s;
}

class SampleRelabelTest : public FixtureRecognizerTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"burn", "bust", "clog", "blog", "hem"});
        ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
        ASSERT_EQ(PostProcArenaInit(), 0);
        ASSERT_EQ(SamplePoolOpen(), 0);
        ctx_->alt_pool_next = kFirstAltString;
        block_ = Page().Block();
        block_->rect = {0, 0, 32000, 3000};
        line_ = Page().Line(block_);
        line_->rect = block_->rect;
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
    // The word prefix + one wide glyph reading `code` + suffix; the glyph.
    GlyphRecord* Word(const std::string& prefix, uint8_t code, const std::string& suffix,
                      WordRecord** out, bool suspect = true) {
        const int x = 10 + 300 * words_++;
        WordRecord* w = Page().Text(line_, prefix, x);
        w->font_id = 1;
        const int left = x + 17 * static_cast<int>(prefix.size());
        GlyphRecord* g = Page().Box(w, code, left, 80, 31, 20, 150);
        int at = left + 34;
        for (char c : suffix) {
            Page().Box(w, static_cast<uint8_t>(c), at, 80, 14, 20, 10);
            at += 17;
        }
        w->high_size = 30;
        w->low_size = 20;
        w->flags = suspect ? kWordSuspect : 0;
        *out = w;
        return g;
    }
    GlyphSample* Sample(WordRecord* w, GlyphRecord* g) {
        GlyphSample* s = SampleCreate(w, g);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // An image read 'm' whose own place is in the verified word "zqm".
    GlyphSample* VerifiedOwnSample(WordRecord** own) {
        GlyphRecord* g = Word("zq", 'm', "", own, false);
        return Sample(*own, g);
    }

    Script script_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int words_ = 0;
};

TEST(ReadingTallyTest, CountsReadingsCaseInsensitivelyInFiveEntries) {
    struct Case {
        const char* name;
        std::vector<std::string> added;
        int best;
        uint8_t best_count;
    };
    const Case cases[] = {
        {"nothing", {}, -1, 0},
        {"case folded", {"cl", "CL", "d"}, 0, 2},
        {"first of equals", {"d", "cl", "cl", "d"}, 0, 2},
        {"a sixth reading is not counted", {"a", "b", "c", "d", "e", "f", "f"}, 0, 1},
        {"later majority", {"a", "b", "b"}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingTally t{};
        for (const std::string& r : c.added) {
            t.Add(reinterpret_cast<const uint8_t*>(r.c_str()));
        }
        EXPECT_EQ(t.Best(), c.best);
        if (c.best >= 0) {
            EXPECT_EQ(t.counts[c.best], c.best_count);
        }
    }
}

TEST_F(SampleRelabelTest, AWordReadAgainAtAGlyphKeepsOnlyABetterReading) {
    struct Case {
        const char* name;
        std::vector<std::string> splits;
        const char* reads;
        uint8_t changed;
        const char* codes;
        uint8_t piece_score;
    };
    const Case cases[] = {
        {"verifies", {"rn"}, "burn", 1, "rn", 120},
        {"scores clearly better", {"z"}, "buz", 1, "z", 20},
        // Pieces cut apart score better than the whole nearly always: a
        // split the word does not verify with better is no reading.
        {"cut apart, scores clearly better", {"zq"}, "bum", 0, "", 20},
        {"neither", {"zq", "xk", "qz", "kx"}, "bum", 0, "", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = nullptr;
        GlyphRecord* g = Word("bu", 'm', "", &w);
        script_.splits[g] = c.splits;
        script_.score = c.piece_score;
        void* const word_before = ctx_->cur_word;
        uint8_t codes[kRereadCodesMax + 1] = {};
        uint8_t changed = 9;
        GlyphRecord* now = WordRerecognizeAtGlyph(&Page().page, w, g, codes, &changed);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(codes)), c.codes);
        EXPECT_TRUE(now != nullptr && Has(w, now));
        EXPECT_EQ(c.changed == 0, now == g);
        EXPECT_EQ(ctx_->cur_word, word_before);
        EXPECT_EQ(size_t{w->glyph_count}, Reads(w).size());
    }
}

// What keeps a word's new reading at a glyph read again (scores: lower is
// better; the old glyph's first). A word accepted only in doubt is no proof
// of the letter: it must match better too.
TEST(RereadKeptTest, TheWordOrTheScoresMustSpeakForTheNewReading) {
    struct Case {
        const char* name;
        uint16_t before, after;
        int old_score, new_score, pieces, records;
        bool kept;
        int marks = 0;  // of the pieces, those reading as punctuation
    };
    constexpr uint16_t kSuspect = kWordSuspect;
    constexpr uint16_t kDoubt = kWordVerified;  // accepted after a boundary
    const Case cases[] = {
        {"verifies, matches worse", kSuspect, 0, 50, 60, 1, 1, true},
        {"accepted in doubt, matches worse", kSuspect, kDoubt, 50, 60, 1, 1, false},
        {"accepted in doubt, matches better", kSuspect, kDoubt, 60, 50, 1, 1, true},
        {"doubt made clean, matches worse", kDoubt, 0, 50, 60, 1, 1, true},
        {"stays suspect, matches better", kSuspect, kSuspect, 60, 50, 1, 1, true},
        {"stays suspect, matches worse", kSuspect, kSuspect, 50, 60, 1, 1, false},
        {"made suspect, matches clearly better", 0, kSuspect, 150, 20, 1, 1, true},
        {"cut apart, matches better, stays", kSuspect, kSuspect, 150, 20, 2, 1, true},
        {"cut apart, verifies", kSuspect, 0, 50, 20, 2, 1, true},
        {"a letter gone, stays", kSuspect, kSuspect, 150, 20, 1, 2, false},
        {"a letter gone, verifies", kSuspect, 0, 50, 60, 1, 2, true},
        {"cut into a letter and marks, verifies", kSuspect, 0, 76, 41, 3, 1, false, 2},
        {"cut into a letter and marks, matches clearly better", kSuspect, kSuspect, 150, 20, 3, 1,
         true, 2},
        {"cut into letters and a mark, verifies", kSuspect, 0, 76, 41, 3, 1, true, 1},
        {"marks in as many records, verifies", kSuspect, 0, 76, 41, 1, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RereadKept({c.before, c.after, c.old_score, c.new_score, c.pieces, c.records,
                              true, c.marks}),
                  c.kept);
    }
    // Without a recognition only a clearly better score keeps it, and not
    // for a glyph cut apart.
    EXPECT_FALSE(RereadKept({kSuspect, 0, 50, 60, 1, 1, false}));
    EXPECT_TRUE(RereadKept({kSuspect, kSuspect, 150, 20, 1, 1, false}));
    EXPECT_FALSE(RereadKept({kSuspect, kSuspect, 150, 20, 2, 1, false}));
}

// An image of two letters read again as one: a letter is gone, so the
// word must get better with it; scores alone do not keep it.
TEST_F(SampleRelabelTest, AGlyphOfTwoLettersReadAgainAsOneIsKeptOnlyWhenTheWordGetsBetter) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* own;
        const char* suffix;
        const char* split;
        const char* reads;
        uint8_t changed;
    };
    const Case cases[] = {
        {"the word verifies with it", "b", "ii", "og", "l", "blog", 1},
        {"it only scores clearly better", "bu", "rn", "", "m", "burn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = nullptr;
        GlyphRecord* g = Word(c.prefix, static_cast<uint8_t>(c.own[0]), c.suffix, &w);
        GlyphSample* s = Sample(w, g);
        ASSERT_NE(s, nullptr);
        GlyphCodesApply(&Page().page, w, g, s, static_cast<uint8_t>(c.own[0]),
                        static_cast<uint8_t>(c.own[1]));
        w->flags = kWordSuspect;
        script_.splits[g] = {c.split};
        script_.score = 20;
        uint8_t codes[kRereadCodesMax + 1] = {};
        uint8_t changed = 9;
        GlyphRecord* now = WordRerecognizeAtGlyph(&Page().page, w, g, codes, &changed);
        EXPECT_EQ(Reads(w), c.reads);
        EXPECT_EQ(changed, c.changed);
        EXPECT_TRUE(now != nullptr && Has(w, now));
        ExpectLineSound(line_);
    }
}

// Recognizing the word again reads its other glyphs again too, and a glyph
// read through its alternates keeps its string for the trial, where the
// re-read writes its candidates (other glyphs may share the string). A
// reading not kept puts all of it back: records, codes and strings.
TEST_F(SampleRelabelTest, AWordReadAgainButNotKeptIsPutBackWhole) {
    struct Case {
        const char* name;
        bool by_alternates;  // the glyph reads through a shared string, else 'm' before a reject
        std::vector<std::string> splits;  // offered for the glyph read again
        const char* reads;                // '?' a reject, '*' a see-alternates glyph
        uint8_t changed;
    };
    const std::vector<std::string> nothing_better = {"zq", "xk", "qz", "kx"};
    const Case cases[] = {
        {"beside a reject, kept: the word verifies", false, {"s"}, "bust", 1},
        {"beside a reject, not kept", false, nothing_better, "bum?", 0},
        {"through a shared string, kept", true, {"rn"}, "burn", 1},
        {"through a shared string, not kept", true, nothing_better, "bu*", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = nullptr;
        GlyphRecord* g =
            Word("bu", c.by_alternates ? kSeeAlternates : 'm', c.by_alternates ? "" : "?", &w);
        GlyphRecord* other = g->next;
        GlyphRecord* sharer = nullptr;
        uint8_t text[kAltStringSize] = {};
        if (c.by_alternates) {
            WordRecord* v = nullptr;
            sharer = Word("", kSeeAlternates, "", &v);
            g->alt_offset = ctx_->alt_pool_next;
            ctx_->alt_pool_next = static_cast<uint16_t>(ctx_->alt_pool_next + kAltStringSize);
            std::memcpy(Page().page.alt_pool + g->alt_offset, "m7\0\0\0\0\0", kAltStringSize);
            sharer->alt_offset = g->alt_offset;
            std::memcpy(text, Page().page.alt_pool + g->alt_offset, kAltStringSize);
        } else {
            ASSERT_NE(other, nullptr);
            other->code = kCodeReject;
            script_.splits[other] = {"t"};
        }
        script_.splits[g] = c.splits;
        script_.score = 120;
        script_.writes_alternates = c.by_alternates;
        uint8_t codes[kRereadCodesMax + 1] = {};
        uint8_t changed = 9;
        GlyphRecord* now = WordRerecognizeAtGlyph(&Page().page, w, g, codes, &changed);
        std::string reads = Reads(w);
        std::replace(reads.begin(), reads.end(), static_cast<char>(kCodeReject), '?');
        std::replace(reads.begin(), reads.end(), static_cast<char>(kSeeAlternates), '*');
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(changed, c.changed);
        if (c.changed == 0) {
            EXPECT_EQ(now, g);
            EXPECT_EQ(g->next, other);
            EXPECT_EQ(w->flags, kWordSuspect);
            if (sharer != nullptr) {
                EXPECT_EQ(
                    std::memcmp(text, Page().page.alt_pool + sharer->alt_offset, kAltStringSize),
                    0);
            }
        }
        ExpectLineSound(line_);
    }
}

TEST_F(SampleRelabelTest, AOnePlaceImageThatReadsAnewTakesTheReading) {
    WordRecord* w = nullptr;
    GlyphRecord* g = Word("bu", 'm', "", &w);
    GlyphSample* s = Sample(w, g);
    ASSERT_NE(s, nullptr);
    script_.splits[g] = {"rn"};
    EXPECT_EQ(SampleResegmentAll(&Page().page, s), 1);
    EXPECT_EQ(Reads(w), "burn");
    EXPECT_EQ(s->code, 'r');
    EXPECT_EQ(s->code2, 'n');
    EXPECT_TRUE(Has(w, s->glyph));
    ExpectLineSound(line_);
}

// A reading goes to the places that did not read anew only when every
// changed place agrees on it and they are more than half of those read
// again: the places that kept the image's reading vote for it.
TEST_F(SampleRelabelTest, PlacesReadAgainApplyOnlyAReadingMostPlacesAgreeOn) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> splits;  // per place
        std::vector<std::string> reads;
        uint8_t code;
        uint8_t code2;
    };
    // Each reading makes its word verify (a split kept on its scores alone
    // is no reading of its own).
    const Case cases[] = {
        {"all three to rn", {{"rn"}, {"rn"}, {"rn"}}, {"burn", "burn", "burn"}, 'r', 'n'},
        {"two to rn, one unchanged", {{"rn"}, {"rn"}, {}}, {"burn", "burn", "burn"}, 'r', 'n'},
        {"two to rn, one to st", {{"rn"}, {"rn"}, {"st"}}, {"burn", "burn", "bust"}, 'm', 127},
        {"two to rn, two unchanged",
         {{"rn"}, {"rn"}, {}, {}},
         {"burn", "burn", "bum", "bum"},
         'm',
         127},
        {"two to rn, three unchanged",
         {{}, {"rn"}, {}, {"rn"}, {}},
         {"bum", "burn", "bum", "burn", "bum"},
         'm',
         127},
        {"three to rn, two unchanged",
         {{"rn"}, {}, {"rn"}, {}, {"rn"}},
         {"burn", "burn", "burn", "burn", "burn"},
         'r',
         'n'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.splits.size();
        std::vector<WordRecord*> words(n);
        std::vector<GlyphRecord*> glyphs(n);
        for (size_t i = 0; i < n; ++i) {
            glyphs[i] = Word("bu", 'm', "", &words[i]);
            script_.splits[glyphs[i]] = c.splits[i];
        }
        GlyphSample* s = Sample(words[0], glyphs[0]);
        ASSERT_NE(s, nullptr);
        for (size_t i = 1; i < n; ++i) {
            ASSERT_EQ(SampleOccurrenceAdd(words[i], s, glyphs[i]), 0);
        }
        SampleResegmentAll(&Page().page, s);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(Reads(words[i]), c.reads[i]) << i;
        }
        EXPECT_EQ(s->code, c.code);
        EXPECT_EQ(s->code2, c.code2);
        ExpectLineSound(line_);
    }
}

// A reading is tried in the sample's own word: a word that verified with
// no doubt before verifies with its own reading, so that it verifies with
// the new one as well says nothing for it.
TEST_F(SampleRelabelTest, AReadingIsTriedOnlyInAWordThatDidNotVerify) {
    struct Case {
        const char* name;
        bool suspect;
        bool u_by_alternates;  // the 'u' before the image only among alternates
        int found;
    };
    const Case cases[] = {
        {"suspect word", true, false, 0},
        {"verified word", false, false, -1},
        {"suspect word verifying through a neighbour's alternates", true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = nullptr;
        GlyphRecord* g = Word("bu", 'm', "", &w, c.suspect);
        if (c.u_by_alternates) {
            GlyphRecord* u = g->prev;
            u->alt_offset = ctx_->alt_pool_next;
            ctx_->alt_pool_next = static_cast<uint16_t>(ctx_->alt_pool_next + kAltStringSize);
            std::memcpy(Page().page.alt_pool + u->alt_offset, "ua\0\0\0\0\0", kAltStringSize);
            u->code = kSeeAlternates;
        }
        GlyphSample* s = Sample(w, g);
        ASSERT_NE(s, nullptr);
        ReadingTally tally{};
        tally.Add(reinterpret_cast<const uint8_t*>("rn"));
        EXPECT_EQ(SampleReadingsTry(&Page().page, s, &tally), c.found);
        // The trial leaves the word as it stood.
        EXPECT_EQ(Reads(w), c.u_by_alternates ? "b\xCFm" : "bum");
        EXPECT_EQ(w->glyph_count, 3);
        ExpectLineSound(line_);
    }
}

// A reading that does not verify in the sample's own word is forced on the
// image's places only when the places read again agree on it: two at least,
// and more than half of those read.
TEST_F(SampleRelabelTest, AnUntriedReadingIsAppliedOnlyWhenMostPlacesReadIt) {
    struct Case {
        const char* name;
        int split;  // of four places in suspect words, those read again as "rn"
        const char* own;
        const char* unchanged;  // a place that did not read anew
    };
    const Case cases[] = {
        {"one of four", 1, "zqm", "bum"},
        {"two of four", 2, "zqm", "bum"},
        {"three of four", 3, "zqrn", "burn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* own = nullptr;
        GlyphSample* s = VerifiedOwnSample(&own);
        ASSERT_NE(s, nullptr);
        s->suspect_count = 4;
        WordRecord* last = nullptr;
        for (int i = 0; i < 4; ++i) {
            GlyphRecord* p = Word("bu", 'm', "", &last);
            if (i < c.split) {
                script_.splits[p] = {"rn"};
            }
            ASSERT_EQ(SampleOccurrenceAdd(last, s, p), 0);
        }
        SampleResegmentSuspects(&Page().page, s, 1);
        EXPECT_EQ(Reads(own), c.own);
        EXPECT_EQ(Reads(last), c.unchanged);
        ExpectLineSound(line_);
    }
}

// The places of an image read again must agree: a new reading taken at
// some places is put back there while the image's own reading was read and
// kept again at as many places ("hem" verifying with the 'm' as "burn"
// with "rn").
TEST_F(SampleRelabelTest, PlacesThatTookANewReadingArePutBackWhereAsManyKeptTheOwn) {
    struct Case {
        const char* name;
        int to_rn;   // places in "bu_" read again as "rn"
        int keep_m;  // places in "he_" read again as 'm'
        const char* bu_reads;
    };
    const Case cases[] = {
        {"two to rn, none keeps m", 2, 0, "burn"},
        {"two to rn, one keeps m", 2, 1, "burn"},
        {"two to rn, two keep m", 2, 2, "bum"},
        {"one to rn, three keep m", 1, 3, "bum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* own = nullptr;
        GlyphSample* s = VerifiedOwnSample(&own);
        ASSERT_NE(s, nullptr);
        s->suspect_count = static_cast<uint8_t>(c.to_rn + c.keep_m);
        std::vector<WordRecord*> bu;
        std::vector<WordRecord*> he;
        for (int i = 0; i < c.to_rn + c.keep_m; ++i) {
            WordRecord* w = nullptr;
            GlyphRecord* p = Word(i < c.to_rn ? "bu" : "he", 'm', "", &w);
            script_.splits[p] = {i < c.to_rn ? "rn" : "m"};
            (i < c.to_rn ? bu : he).push_back(w);
            ASSERT_EQ(SampleOccurrenceAdd(w, s, p), 0);
        }
        SampleResegmentSuspects(&Page().page, s, 1);
        for (const WordRecord* w : bu) {
            EXPECT_EQ(Reads(w), c.bu_reads);
        }
        for (const WordRecord* w : he) {
            EXPECT_EQ(Reads(w), "hem");
        }
        ExpectLineSound(line_);
    }
}

// A settled look-alike's reading is given without a trial when the trial
// in both words failed, but never one that merges two letters into one.
TEST_F(SampleRelabelTest, ASettledLookalikeGivesItsReadingUntriedOnlyToAOneCodeImage) {
    struct Case {
        const char* name;
        const char* own;  // the sample's reading: one code or two
        uint8_t c1, c2;   // the settled look-alike's
        const char* reads;
    };
    const Case cases[] = {
        {"one code for one", "n", 'h', 127, "zqh"},
        {"two codes for one", "n", 'i', 'n', "zqin"},
        {"one code for two", "rn", 'm', 127, "zqrn"},
        {"two codes for two", "rn", 'i', 'n', "zqrn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = nullptr;
        GlyphRecord* g = Word("zq", static_cast<uint8_t>(c.own[0]), "", &w, false);
        g->score = 120;
        GlyphSample* s = Sample(w, g);
        ASSERT_NE(s, nullptr);
        if (c.own[1] != 0) {
            GlyphCodesApply(&Page().page, w, g, s, static_cast<uint8_t>(c.own[0]),
                            static_cast<uint8_t>(c.own[1]));
            s->code2 = static_cast<uint8_t>(c.own[1]);
        }
        WordRecord* wx = nullptr;
        GlyphRecord* gx = Word("xk", c.c1, "", &wx, false);
        GlyphSample* x = Sample(wx, gx);
        ASSERT_NE(x, nullptr);
        x->code2 = c.c2;
        x->check = kSampleSettled;
        SampleDisagree(&Page().page, x, s, c.c1, c.c2);
        EXPECT_EQ(Reads(w), c.reads);
        ExpectLineSound(line_);
    }
}

TEST_F(SampleRelabelTest, AnMSplitIntoRNAtTooFewPlacesIsMergedBack) {
    WordRecord* own = nullptr;
    GlyphRecord* g = Word("zq", 'm', "", &own, false);
    GlyphSample* s = Sample(own, g);
    ASSERT_NE(s, nullptr);
    s->suspect_count = 2;
    std::vector<WordRecord*> words;
    WordRecord* split_word = nullptr;
    for (int i = 0; i < 16; ++i) {
        WordRecord* w = nullptr;
        GlyphRecord* p = Word("bu", 'm', "", &w, i < 2);
        if (i == 0) {
            script_.splits[p] = {"rn"};
            split_word = w;
        }
        ASSERT_EQ(SampleOccurrenceAdd(w, s, p), 0);
        words.push_back(w);
    }
    SampleResegmentSuspects(&Page().page, s, 1);
    EXPECT_EQ(Reads(split_word), "bum");
    EXPECT_EQ(split_word->glyph_count, 3);
    EXPECT_TRUE(Has(split_word, s->occurrences->glyphs[0]));
    EXPECT_EQ(GlyphCode(s->occurrences->glyphs[0]), 'm');
    EXPECT_EQ(s->code, 'm');
    ExpectLineSound(line_);
}

}  // namespace
}  // namespace qel::testing
