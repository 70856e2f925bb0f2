// The per-word check on hand-made words: words too long to check, numeric
// fields, the line-end hyphen join, the verifier's joins, the case count, the
// dictionary reading carried out, and the digit round of mixed words.
#include "postproc/word_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "postproc/glyph_art_test.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

class ContextCheckTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "world", "house", "example", "office", "staff", "drifted", "often", "left",
                  "twelfth", "after", "style", "empty", "records", "driftwood",
                  "breakwater", "effortless", "survey", "spring", "march", "arch", "filing", "black",
                  "tel", "tee", "tire", "and", "arid", "tag"});
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
        context_->block = block_;
        b_ = context_->wbuf;
    }
    // The buffer as the pass sets it for a word.
    void Hold(WordRecord* w, WordRecord* next = nullptr) {
        std::memset(b_, 0, sizeof(*b_));
        b_->shape_switch = 1;
        b_->min_length = 1;
        b_->word = w;
        b_->next_word = next != nullptr ? next : w->next;
        b_->cap_height = w->high_size;
        b_->x_height = w->low_size;
        // The word's font tables, as the check makes them current.
        if (w->font_id != context_->current_font) {
            FontContextSelect(context_, w->font_id);
        }
    }
    Status Check(WordRecord* w, WordRecord* next = nullptr) {
        Hold(w, next);
        return WordContextCheck(context_, b_, w, block_);
    }
    // A suspect word read as `read` (every glyph at 60), after the check.
    std::string Checked(const std::string& read) {
        WordRecord* w = Page().Text(line_, read, 100, {}, 60);
        w->flags = kWordSuspect;
        EXPECT_EQ(Check(w), 0);
        return WordString(w);
    }
    // Gives a glyph of the word another box; the word's box holds it, on
    // the same baseline.
    static void GlyphBoxSet(WordRecord* w, GlyphRecord* g, int top, int bottom, int width) {
        g->rect.right = static_cast<int16_t>(g->rect.left + width);
        g->rect.top = static_cast<int16_t>(top);
        g->rect.bottom = static_cast<int16_t>(bottom);
        if (top < w->rect.top) {
            w->baseline_offset = static_cast<uint8_t>(w->baseline_offset + w->rect.top - top);
            w->rect.top = static_cast<int16_t>(top);
        }
        w->rect.right = std::max(w->rect.right, g->rect.right);
        w->rect.bottom = std::max(w->rect.bottom, g->rect.bottom);
    }
    // The suspect word `read` of unknown font after the check, its glyph at
    // `at` (the last one for npos) given the rows [top, bottom) (its own for
    // top < 0) and `width` (its own for width < 0). A '~' in `read` is a
    // reject scoring 255.
    std::string CheckedBoxed(std::string read, size_t at, int top, int bottom, int width) {
        for (char& ch : read) {
            ch = ch == '~' ? static_cast<char>(kCodeReject) : ch;
        }
        WordRecord* w = Page().Text(line_, read, 100, {}, 60);
        w->flags = kWordSuspect | kWordUnknown;
        GlyphRecord* g = at == std::string::npos ? WordLastGlyph(w) : w->first_glyph;
        for (size_t i = 0; at != std::string::npos && i < at; ++i) {
            g = g->next;
        }
        if (GlyphCode(g) == kCodeReject) {
            g->score = 255;
        }
        GlyphBoxSet(w, g, top < 0 ? g->rect.top : top, top < 0 ? g->rect.bottom : bottom,
                    width < 0 ? g->rect.right - g->rect.left : width);
        EXPECT_EQ(Check(w), 0);
        return WordString(w);
    }
    std::string Profile() const {
        return std::string(reinterpret_cast<const char*>(b_->profile));
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    WordWorkBuffer* b_ = nullptr;
};

TEST_F(ContextCheckTest, WordOfEightyGlyphsIsNotCheckedAndItsDoubtsBecomeRejects) {
    std::string text(80, 'a');
    text[3] = static_cast<char>(kCodeSeeAlts);
    text[5] = static_cast<char>(200);
    text[7] = '1';
    WordRecord* w = Page().Text(line_, text, 0, SynthFont{.width = 6, .gap = 2}, 30);
    w->flags = kWordSuspect;
    EXPECT_EQ(Check(w), 0);
    EXPECT_NE(b_->flags & kWorkTooLong, 0);
    const GlyphRecord* g = w->first_glyph;
    for (int i = 0; i < 8; ++i, g = g->next) {
        if (i == 3 || i == 5) {
            EXPECT_EQ(GlyphCode(g), kCodeReject) << i;
            EXPECT_EQ(g->score, 255) << i;
        } else {
            EXPECT_EQ(GlyphCode(g), static_cast<uint8_t>(text[i])) << i;
            EXPECT_EQ(g->score, 30) << i;
        }
    }
    EXPECT_NE(w->flags & kWordSuspect, 0);
    for (int p = 0; p < kWordPositions; ++p) {
        EXPECT_EQ(b_->rec[p].count, 0);
    }
}

TEST_F(ContextCheckTest, NumericFieldIsReadAsDigits) {
    WordRecord* w = Page().Text(line_, "Sl0", 100);
    w->flags = kWordNumeric | kWordSuspect;
    EXPECT_EQ(Check(w), 0);
    EXPECT_EQ(b_->kind, kKindNumeric);
    EXPECT_EQ(WordString(w), "510");
    EXPECT_EQ(w->flags & kWordSuspect, 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ACurrencySignFirstAmongAGlyphsAlternatesLeadsItsFigure) {
    // A glyph left to its alternates, the pound sign first and E after it
    // (the two share a bar and a foot). Before a figure's digits the sign
    // is the figure's, its code past the letters' notwithstanding; after a
    // digit it is no sign of the figure, nor is it with a digit or a stem
    // among its alternates (a broken 1 of a table's figure).
    constexpr uint8_t kPound = 156;
    struct Case {
        const char* read;  // '~' the glyph left to its alternates
        std::vector<uint8_t> alts;
        uint8_t want;  // the glyph's reading after the check
        bool same;     // whether it must be `want` or must not be
    };
    const Case cases[] = {
        {"~1,080", {kPound, 'E'}, kPound, true},
        {"~1,080", {'$', 'E'}, '$', true},
        {"(~1,080", {kPound, 'E'}, kPound, true},
        {"1~080", {kPound, 'E'}, kPound, false},
        {"~2", {kPound, '1'}, '1', true},
        {"~2", {kPound, 'l', 'I'}, kPound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        std::string read = c.read;
        const size_t at = read.find('~');
        read[at] = static_cast<char>(kCodeSeeAlts);
        WordRecord* w = Page().Text(line_, read, 100, {}, 60);
        w->flags = kWordSuspect;
        GlyphRecord* g = w->first_glyph;
        for (size_t i = 0; i < at; ++i) {
            g = g->next;
        }
        Page().Alts(g, c.alts);
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(static_cast<uint8_t>(WordString(w)[at]) == c.want, c.same) << WordString(w);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, NumericFieldKindWhateverItsCharacters) {
    WordRecord* w = Page().Text(line_, "house", 100);
    w->flags = kWordNumeric;
    Hold(w);
    WordProfileBuild(context_, b_);
    EXPECT_EQ(b_->kind, kKindAlpha);
    EXPECT_EQ(Check(w), 0);
    EXPECT_EQ(b_->kind, kKindNumeric);
}

TEST_F(ContextCheckTest, WordKindsFromTheProfile) {
    struct Case {
        const char* text;
        uint8_t kind;
    };
    for (const Case& k : {Case{"house", kKindAlpha}, Case{"1990", kKindSigned},
                          Case{"ab12cd", kKindMixed}, Case{"$12", kKindSigned},
                          Case{"%12", kKindNumeric}, Case{"a1b", kKindAlpha}}) {
        WordRecord* w = Page().Text(line_, k.text, 100);
        Hold(w);
        WordProfileBuild(context_, b_);
        EXPECT_EQ(b_->kind, k.kind) << k.text;
        EXPECT_EQ(Profile(), k.text);
    }
}

TEST_F(ContextCheckTest, LineEndHyphenJoinsTheNextLinesFirstWord) {
    WordRecord* w = Page().Text(line_, "exam-", 100);
    GlyphRecord* hyphen = WordLastGlyph(w);
    hyphen->code = '_';  // read as an underscore; its place says hyphen
    RELine* next_line = Page().Line(block_);
    WordRecord* next = Page().Text(next_line, "ple", 100);
    next->flags = kWordSuspect;
    w->flags = kWordSuspect;
    Hold(w, next);
    WordProfileBuild(context_, b_);
    EXPECT_EQ(Profile(), "exam-ple");
    EXPECT_NE(b_->flags & kWorkHyphenJoin, 0);
    EXPECT_EQ(GlyphCode(hyphen), '-');
    EXPECT_EQ(Check(w, next), 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, MisreadLetterIsCorrectedFromTheDictionary) {
    WordRecord* w = Page().Text(line_, "wor1d", 100, {}, 60);
    w->flags = kWordSuspect;
    EXPECT_EQ(Check(w), 0);
    EXPECT_EQ(WordString(w), "world");
    EXPECT_EQ(w->flags & kWordSuspect, 0);
    EXPECT_NE(b_->flags & kWorkAccepted, 0);
    EXPECT_EQ(b_->prev_word, w);
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ASignBetweenSmallLettersIsFilledFromTheDictionary) {
    // The loop of a g read as '&', '%' or a section sign: the dictionary
    // fills it. Between capitals, or next to a digit, a sign stays.
    struct Case {
        const char* read;
        const char* expected;
    };
    for (Case c : {Case{"hou&e", "house"}, Case{"exa%ple", "example"}, Case{"wo\xF5ld", "world"},
                   Case{"HOU&E", "HOU&E"}, Case{"hou&5", "hou&5"}}) {
        EXPECT_EQ(Checked(c.read), c.expected) << c.read;
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, AnAddressIsLeftToItsOwnLetters) {
    // An at sign between letters or figures makes the word an address: the
    // dictionary does not spell its names into words.
    struct Case {
        const char* read;
        const char* expected;
    };
    for (Case c : {Case{"hou&e", "house"}, Case{"hou&e@tag", "hou&e@tag"},
                   Case{"tag@hou&e.tag", "tag@hou&e.tag"}, Case{"5@hou&e", "5@hou&e"}}) {
        EXPECT_EQ(Checked(c.read), c.expected) << c.read;
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, AWideRejectAfterALetterMayBeTwoLettersThatTouch) {
    // The ffi of a face no set knows, or two f's whose arms touch: a reject
    // as wide as the x-height (20) or wider. A narrower one is one letter.
    struct Case {
        const char* read;  // '~' stands for the reject
        int width;
        const char* expected;
    };
    for (Case c : {Case{"o~ce", 26, "office"}, Case{"sta~", 22, "staff"},
                   Case{"o~ce", 14, "o\x7F" "ce"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.width);
        EXPECT_EQ(CheckedBoxed(c.read, std::string(c.read).find('~'), -1, 0, c.width), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, AWideRejectOffersLettersByItsHeights) {
    // A reject as wide as the x-height (20) whose foot goes below the
    // baseline (100) holds a y ("style", "empty"); one standing above the
    // x-height (80) holds a tall letter ("rd" of "records", "rt" of
    // "effortless"), and when twice as wide, may hold three letters or a wide
    // pair ("ftw" of "driftwood", "kw" of "breakwater"). One of the x-height
    // keeps to the pairs without either; a flat one offers none.
    struct Case {
        const char* read;  // '~' stands for the reject
        int top;
        int bottom;
        int width;
        const char* expected;
    };
    for (Case c : {Case{"s~le", 80, 110, 24, "style"}, Case{"emp~", 80, 110, 24, "empty"},
                   Case{"reco~s", 70, 100, 24, "records"}, Case{"effo~less", 70, 100, 24, "effortless"},
                   Case{"dri~ood", 70, 100, 44, "driftwood"}, Case{"brea~ater", 70, 100, 44, "breakwater"},
                   Case{"s~le", 80, 100, 24, "s\x7F" "le"}, Case{"reco~s", 80, 100, 24, "reco\x7F" "s"},
                   // Before a stem the classes have not settled as l, I or 1.
                   Case{"s~\xC1" "e", 80, 110, 24, "style"},
                   // A bar lower than letters are is a dash, not letters.
                   Case{"sta~", 86, 91, 24, "sta\x7F"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.bottom);
        EXPECT_EQ(CheckedBoxed(c.read, std::string(c.read).find('~'), c.top, c.bottom, c.width),
                  c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ATallWideMOrRMayBeATRunIntoTheNextLetter) {
    // "tw" read 'm', "ft" read 'r' ("after" read "arer"): the glyph's top stands above the
    // x-height (80) and it is as wide as the two letters. An ordinary m or r,
    // or a tall one of a letter's width, stays.
    struct Case {
        const char* read;
        size_t at;  // the glyph that stands tall
        int top;
        int width;
        const char* expected;
    };
    // A round letter standing so, as wide, is such a pair too ("aeer").
    for (Case c : {Case{"melfth", 0, 74, 44, "twelfth"}, Case{"arer", 1, 72, 24, "after"},
                   Case{"melfth", 0, 80, 44, "melfth"}, Case{"melfth", 0, 74, 22, "melfth"},
                   Case{"arer", 1, 72, 12, "arer"}, Case{"aeer", 1, 72, 24, "after"},
                   Case{"aeer", 1, 80, 24, "aeer"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.width);
        EXPECT_EQ(CheckedBoxed(c.read, c.at, c.top, 100, c.width), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ACapitalBetweenSmallLettersMayBeLettersThatTouch) {
    // "ft" joined by the f's arm reads 'R' or 'E', also at the word's end; a
    // capital inside a capitalised word, or next to a digit, stays.
    struct Case {
        const char* read;
        const char* expected;
    };
    for (Case c : {Case{"driRed", "drifted"}, Case{"oEen", "often"}, Case{"woRld", "world"},
                   Case{"leR", "left"},
                   Case{"DRIRED", "DRIRED"}, Case{"dri3Red", "dri3Red"}}) {
        EXPECT_EQ(Checked(c.read), c.expected) << c.read;
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ACapitalAmongSmallLettersGivesWayToTheGlyphsOwnSmallReadings) {
    // The hooked l of "tel." read 'E' first, with l, I and t after it: the
    // dictionary knows "tee" as well, and matches without regard to case, so
    // the capital and its small form come after the glyph's own small
    // letters. Without such letters the small form leads ("leR," is
    // "left,"). A word in capitals is no small word ("PRIcE", whose c reads
    // alike in either case), and neither is a word read well enough to stay
    // out of the check.
    struct Case {
        const char* read;
        std::vector<uint8_t> alts;
        const char* expected;
    };
    for (const Case& c : {Case{"teE.", {'l', 'I', 't'}, "tel."}, Case{"teE.", {}, "tee."},
                          Case{"leR,", {}, "left,"}, Case{"TEE.", {'l', 'I'}, "TEE."}}) {
        SCOPED_TRACE(c.read);
        WordRecord* w = Page().Text(line_, c.read, 100, {}, 60);
        w->flags = kWordSuspect;
        Page().Alts(w->first_glyph->next->next, c.alts);
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(WordString(w), c.expected);
    }
    struct Routed {
        const char* read;
        bool checked;
    };
    for (Routed r : {Routed{"teE.", true}, Routed{"oRered", true}, Routed{"leR", true},
                     Routed{"PRIcE", false}, Routed{"tE1", false}, Routed{"Tel", false}}) {
        EXPECT_EQ(WordHasInnerCapital(Page().Text(line_, r.read, 300)), r.checked) << r.read;
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ASignEndingAWordBelowTheBaselineMayBeALetterWithADescender) {
    // The y of "survey" read '?', a pound sign or '&', the g of "spring" '&':
    // the sign's top at the x-height (80), its foot below the baseline (100).
    // One standing on the baseline, or rising above the x-height, is the
    // sign; so is one after a capital.
    struct Case {
        const char* read;
        int top;
        int bottom;
        const char* expected;
    };
    for (Case c : {Case{"surve?", 80, 108, "survey"}, Case{"empt\x9C", 80, 108, "empty"},
                   Case{"sprin&", 81, 107, "spring"}, Case{"surve&", 80, 108, "survey"},
                   Case{"surve?", 70, 100, "surve?"}, Case{"surve?", 66, 108, "surve?"},
                   Case{"SURVE?", 80, 108, "SURVE?"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.bottom);
        EXPECT_EQ(CheckedBoxed(c.read, std::string::npos, c.top, c.bottom, -1), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, AQuestionMarkAfterAFigureStaysUnlessItsImageIsASeven) {
    // "2?" whose '?' came with no other reading: a number's check would
    // make it the 7 it is often mistaken for; its dot standing apart under
    // the hook keeps it. An image of one stroke read '?' is still a 7.
    struct Case {
        const char* name;
        const std::vector<std::string>* art;
        const char* want;
    };
    const Case cases[] = {{"question mark", &QuestionMarkArt(), "2?"},
                          {"seven read as a question mark", &SevenArt(), "27"}};
    int x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        Page().Box(w, '2', x, 82, 8, 18, 40);
        Page().Glyph(w, '?', x + 14, 100 - static_cast<int>(c.art->size()), *c.art, 40);
        w->high_size = 18;
        w->low_size = 12;
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        w->flags = kWordSuspect;
        x += 80;
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(WordString(w), c.want);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, AStemAgainstAnArchMayBeABrokenH) {
    // "the" of worn print read "tire": a stem rising to the ascenders (68)
    // with no gap in it, then an arch at the x-height (80) standing against
    // it, over the baseline (100); such words go to the check even when not
    // suspect. An i with a dot over a gap, or an arch set apart from the
    // stem, keeps "tire"; "and" read "arid" likewise.
    std::vector<std::string> stem(32, "####");
    std::vector<std::string> dotted = stem;
    dotted[5] = dotted[6] = dotted[7] = "    ";
    const std::vector<std::string> arch = Join({{"  ########", " ##     ##", "##       #"},
                                               Rows(17, "##        ")});
    struct Case {
        const std::vector<std::string>* stem;
        int gap;
        const char* expected;
    };
    for (const Case& c : {Case{&stem, 0, "the"}, Case{&dotted, 0, "tire"}, Case{&stem, 6, "tire"}}) {
        SCOPED_TRACE(::testing::Message() << c.gap);
        WordRecord* w = Page().Text(line_, "t", 100, {}, 60);
        int x = w->rect.right + 3;
        Page().Glyph(w, 'i', x, 68, *c.stem, 60);
        x += 4 + c.gap;
        Page().Glyph(w, 'r', x, 80, arch, 60);
        Page().Glyph(w, 'e', x + 13, 80, Rows(20, "##########"), 60);
        w->rect.right = static_cast<int16_t>(x + 23);
        w->rect.top = 68;
        w->baseline_offset = 32;
        Hold(w);
        EXPECT_EQ(WordHasBrokenLetter(context_, b_, w), std::string(c.expected) == "the");
        w->flags = kWordSuspect;
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(WordString(w), c.expected);
    }
    // An n broken into its arch and its right stem, both at the x-height.
    for (int gap : {0, 6}) {
        SCOPED_TRACE(::testing::Message() << "n " << gap);
        WordRecord* w = Page().Text(line_, "a", 100, {}, 60);
        int x = w->rect.right + 3;
        Page().Glyph(w, 'r', x, 80, arch, 60);
        x += 10 + gap;
        Page().Glyph(w, 'i', x, 80, Rows(20, "###"), 60);
        Page().Glyph(w, 'd', x + 6, 68, Rows(32, "##########"), 60);
        w->rect.right = static_cast<int16_t>(x + 16);
        w->rect.top = 68;
        w->baseline_offset = 32;
        Hold(w);
        EXPECT_EQ(WordHasBrokenLetter(context_, b_, w), gap == 0);
        w->flags = kWordSuspect;
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(WordString(w), gap == 0 ? "and" : "arid");
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ATallSignAmongSmallLettersMayBeLettersWithAscenders) {
    // The "ffi" of "office" read as a pound sign: it rises from the baseline
    // (100) above the x-height (80) and is as wide as the x-height is high.
    // Of the x-height, or narrow, it is filled as a reject is.
    struct Case {
        const char* read;
        int top;
        int width;
        const char* expected;
    };
    for (Case c : {Case{"o\x9C" "ce", 68, 24, "office"}, Case{"e\x9C" "ortless", 68, 22, "effortless"},
                   Case{"o\x9C" "ce", 80, 24, "o\x9C" "ce"}, Case{"o\x9C" "ce", 68, 12, "o\x9C" "ce"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.width);
        WordRecord* w = Page().Text(line_, c.read, 100, {}, 60);
        w->flags = kWordSuspect;
        GlyphBoxSet(w, w->first_glyph->next, c.top, 100, c.width);
        EXPECT_EQ(Check(w), 0);
        EXPECT_EQ(WordString(w), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ASignStillEndingAWordBelowTheBaselineReadsY) {
    // "Qt£": no dictionary word took a letter for the pound sign that hangs
    // below the baseline (100) from the x-height (80) after a small letter.
    // One on the baseline, after a capital, or rising above the x-height
    // stays; so does a letter.
    struct Case {
        const char* read;
        int top;
        int bottom;
        const char* expected;
    };
    for (Case c : {Case{"Qt\x9C", 80, 108, "Qty"}, Case{"ever@", 81, 107, "every"},
                   Case{"Qt\x9C", 80, 100, "Qt\x9C"}, Case{"QT\x9C", 80, 108, "QT\x9C"},
                   Case{"Qt\x9C", 66, 108, "Qt\x9C"}, Case{"Qtg", 80, 108, "Qtg"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.bottom);
        WordRecord* w = Page().Text(line_, c.read, 100, {}, 60);
        GlyphRecord* g = WordLastGlyph(w);
        GlyphBoxSet(w, g, c.top, c.bottom, g->rect.right - g->rect.left);
        Hold(w);
        WordDescendingSignEndFix(b_, w);
        EXPECT_EQ(WordString(w), c.expected);
    }
    // Closing marks may follow the sign; such a word goes to the check,
    // where "tag" takes the g ("<ta§>,").
    for (const char* read : {"ta\xF5>,", "Qt\x9C)"}) {
        SCOPED_TRACE(read);
        WordRecord* w = Page().Text(line_, read, 100, {}, 60);
        GlyphRecord* g = w->first_glyph->next->next;
        GlyphBoxSet(w, g, 80, 108, g->rect.right - g->rect.left);
        Hold(w);
        EXPECT_TRUE(WordEndsInDescendingSign(b_, w));
        w->flags = kWordSuspect;
        EXPECT_EQ(Check(w), 0);
        WordDescendingSignEndFix(b_, w);
        EXPECT_EQ(WordString(w), read[0] == 't' ? "tag>," : "Qty)");
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, ASignOpeningAWordAtTheCapitalHeightMayBeACapital) {
    // The M of a monospaced face read '@', an F a pound sign, a B '&': the
    // sign stands from above the x-height (80) to the baseline (100) before
    // a small letter. The capital goes ahead of the sign, so "@arch" is no
    // sign before "arch". One of the x-height, one reaching below the
    // baseline, or one before a capital, stays.
    struct Case {
        const char* read;
        int top;
        int bottom;
        const char* expected;
    };
    for (Case c : {Case{"@arch", 70, 100, "March"}, Case{"\x9Ciling", 70, 100, "Filing"},
                   Case{"&lack", 71, 100, "Black"},
                   Case{"@arch", 80, 100, "@arch"}, Case{"@arch", 70, 108, "@arch"},
                   Case{"@ARCH", 70, 100, "@ARCH"}}) {
        SCOPED_TRACE(::testing::Message() << c.read << " " << c.top << " " << c.bottom);
        EXPECT_EQ(CheckedBoxed(c.read, 0, c.top, c.bottom, -1), c.expected);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, OutcomeMarksOfNumbersAndSingleLetters) {
    WordRecord* n = Page().Text(line_, "1234", 100);
    n->flags = kWordSuspect;
    Check(n);
    EXPECT_EQ(n->flags & kWordSuspect, 0);
    WordRecord* r = Page().Text(line_, "12\x7f" "4", 200);
    r->flags = kWordSuspect;
    Check(r);
    EXPECT_NE(r->flags & kWordSuspect, 0);
    WordRecord* a = Page().Text(line_, "a", 300);
    a->flags = kWordSuspect;
    Check(a);
    EXPECT_EQ(a->flags & kWordSuspect, 0);
}

TEST_F(ContextCheckTest, CapitalsDominateOnlyWhenTheyOutnumberSmallLetters) {
    WordRecord* w = Page().Text(line_, "Itis", 100);
    Hold(w);
    b_->flags |= kWorkLineFirst;
    WordContextCheck(context_, b_, w, block_);
    EXPECT_EQ(b_->flags & kWorkCaps, 0);
    WordRecord* caps = Page().Text(line_, "HOUSE", 300);
    Check(caps);
    EXPECT_NE(b_->flags & kWorkCaps, 0);
}

Status JoinWithNext(PostProcContext*, WordWorkBuffer* b, const CandidateEntry*) {
    PositionRecord& r = b->rec[b->pos];
    r.cand[0][0] = b->cur_char;
    r.conf[0] = 255;
    r.count = 1;
    b->next_pos = static_cast<uint16_t>(b->pos - 1);
    return 0;
}

TEST_F(ContextCheckTest, VerifierJoinKeepsBothGlyphsOfAnAlphabeticWordAndJoinsOthers) {
    WordRecord* numbers = Page().Text(line_, "1234", 100);
    Hold(numbers);
    const uint16_t n = context_->cand_index->index[static_cast<uint8_t>('1')];
    ASSERT_NE(n, 0);
    CandidateEntry& e = context_->cand_index->entries[n - 1];
    const CharVerifier saved = e.verifier;
    e.verifier = JoinWithNext;
    WordProfileBuild(context_, b_);
    ASSERT_NE(b_->kind & kKindAlpha, kKindAlpha);
    EXPECT_EQ(GlyphRulesApply(context_, b_), 0);
    EXPECT_EQ(WordString(numbers), "134");
    EXPECT_EQ(numbers->glyph_count, 3);
    WordRecord* letters = Page().Text(line_, "ab1cd", 300);
    Hold(letters);
    WordProfileBuild(context_, b_);
    ASSERT_EQ(b_->kind, kKindAlpha);
    EXPECT_EQ(GlyphRulesApply(context_, b_), 0);
    EXPECT_EQ(WordString(letters), "ab1cd");
    // Both characters written, one position for the two; the letter-digit
    // fix then reads the one between small letters as an l.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b_->text)), "ablcd");
    EXPECT_EQ(b_->positions, 4);
    e.verifier = saved;
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, LigatureSplitKeepsTheTextInStepWithItsGlyphs) {
    // "fi" read as one glyph: in the pass its verifier puts the second
    // letter's glyph after it, and that glyph (not the real next one) is
    // the position's second character.
    for (const char* rest : {"rm", "mbers"}) {
        SCOPED_TRACE(rest);
        WordRecord* w = Page().Text(line_, std::string("f") + rest, 100 + 200 * (rest[0] == 'm'));
        w->first_glyph->code = 201;
        w->first_glyph->score = 20;
        Hold(w);
        WordProfileBuild(context_, b_);
        ASSERT_EQ(b_->kind, kKindAlpha);
        EXPECT_EQ(GlyphRulesApply(context_, b_), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b_->text)), std::string("fi") + rest);
        EXPECT_EQ(WordString(w), std::string("fi") + rest);
        EXPECT_EQ(w->glyph_count, std::strlen(rest) + 2);
    }
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, MixedWordGoesThroughTheDigitRound) {
    WordRecord* w = Page().Text(line_, "ab12cd", 100);
    w->flags = kWordSuspect;
    EXPECT_EQ(Check(w), 0);
    EXPECT_EQ(b_->kind, kKindMixed | kKindNumeric);
    EXPECT_EQ(WordString(w).size(), 6u);
    EXPECT_NE(w->flags & kWordSuspect, 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(ContextCheckTest, DoubtfulJoinInsideAWordOffersAWordStart) {
    // "i" always goes to its verifier.
    WordRecord* w = Page().Text(line_, "ofin", 100, {}, 200);
    w->flags = kWordGap | kWordSuspect;
    GlyphRecord* i = w->first_glyph->next->next;
    i->flags |= kGlyphGapBefore;
    Hold(w);
    WordProfileBuild(context_, b_);
    GlyphRulesApply(context_, b_);
    const PositionRecord& r = b_->rec[2];
    ASSERT_GE(r.count, 2);
    const int last = r.count - 1;
    EXPECT_EQ(r.cand[last][0], ' ');
    EXPECT_EQ(r.cand[last][1], r.cand[0][0]);
    EXPECT_EQ(r.conf[last], r.conf[last - 1]);
    EXPECT_NE(r.flags & kPosSplit, 0);
    EXPECT_EQ(r.doubt, 1);
    // Without the gap mark nothing is offered.
    WordRecord* v = Page().Text(line_, "ofin", 300, {}, 200);
    v->flags = kWordGap | kWordSuspect;
    Hold(v);
    WordProfileBuild(context_, b_);
    GlyphRulesApply(context_, b_);
    for (int k = 0; k < b_->rec[2].count; ++k) {
        EXPECT_NE(b_->rec[2].cand[k][0], ' ');
    }
}

}  // namespace
}  // namespace qel::testing
