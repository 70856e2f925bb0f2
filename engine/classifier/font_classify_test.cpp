/*
 * Runs the font classifier and its list steps on small made-up fonts and hand-written candidate
 * lists, checking codes, totals and the state left behind. The list steps read their list length
 * and best place from the shared search state, so those tests reset the classifier state, put the
 * list in with Load, call one step, and read back as many codes as the state now counts. Whole
 * classifications go through Classify, which owns the output buffers. The last tests open a real
 * recognition context and lend it local buffers for the length of the test.
 */
#include "classifier/font_classify.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "classifier/char_tables.h"
#include "classifier/classifier_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

// The argument order puts the fields the tests vary most first; the braces put them back in the
// order of ClassCandidate. The size terms, feature distance and mismatch are not summed into
// total, so a case may give a total that its parts do not add up to.
ClassCandidate Cand(uint8_t code, uint16_t total, uint8_t ht = 0, uint8_t wt = 0,
                    uint8_t feat = 0, uint8_t mismatch = 0) {
    return {code, mismatch, feat, ht, wt, 100, 100, total};
}

// Puts a list into the search state as a search leaves it.
void Load(std::vector<ClassCandidate>& list, uint16_t best, uint16_t best_total) {
    // The count is taken before the resize, so it is the number of real candidates and not
    // kCandidateMax. The resize may move the storage, so a pointer from list.data() must be
    // fetched after Load.
    SearchState& s = ClassifierStateGet().search;
    s.count = static_cast<uint16_t>(list.size());
    s.best = best;
    s.best_total = best_total;
    list.resize(kCandidateMax);
}

// Goes by the count in the search state, not by the size of the vector, which Load has blown up to
// kCandidateMax. It therefore shows the list as the step under test left it.
std::string Codes(const std::vector<ClassCandidate>& list) {
    std::string out;
    for (uint16_t i = 0; i < ClassifierStateGet().search.count; ++i) {
        out += static_cast<char>(list[i].code);
    }
    return out;
}

struct Classified {
    uint8_t code;
    std::vector<ClassCandidate> list;
    uint16_t best;
};

// The feature buffer comes by value, so whatever the classifier writes into it is lost with the
// copy and one buffer can serve several calls.
Classified Classify(const std::vector<uint8_t>& font, FeatureBuf fb, uint8_t high = 30,
                    uint8_t low = 20, uint16_t height = 30) {
    Classified r{};
    // The classifier gets room for a full list; the vector is cut to the returned count
    // afterwards, so that tests can check its size.
    r.list.resize(kCandidateMax);
    uint16_t count = 0;
    r.code = FontClassify(font.data(), fb.data(), r.list.data(), &count, &r.best, high, low,
                          height, kClassifyLimit);
    r.list.resize(count);
    return r;
}

TEST(FontClassify, ASingleLetterCandidateHasItsSizeTermsScaledDown) {
    ClassifierStateReset();
    // Glyph 100 x 100, prototype 130 x 70: both size terms (30 / 4)^2 + 15 =
    // 64, one mismatch (4): total 132, reduced by 128 x 2 / 3.
    Classified a = Classify(OneLeafFont({Proto('a', 130, 70, 1)}), Features(128, 100, 100));
    EXPECT_EQ(a.code, 'a');
    ASSERT_EQ(a.list.size(), 1u);
    // In whole numbers 128 x 2 / 3 is 85, which leaves 132 - 85 = 47; each size term falls from 64
    // to 21.
    EXPECT_EQ(a.list[0].total, 132 - 128 * 2 / 3);
    EXPECT_EQ(a.list[0].height_term, 64 / 3);
    EXPECT_EQ(a.list[0].width_term, 64 / 3);
    // A dash keeps its size terms.
    Classified dash =
        Classify(OneLeafFont({Proto('-', 130, 70, 1)}), Features(128, 100, 100), 30, 20, 10);
    // Same prototype sizes and the same single mismatch as for the letter, so the total is again
    // 64 + 64 + 4 = 132, this time without the cut.
    ASSERT_EQ(dash.list.size(), 1u);
    EXPECT_EQ(dash.list[0].total, 132);
}

TEST(FontClassify, NoRatioNoReadingAndTheWidthRatioIsRestored) {
    ClassifierStateReset();
    auto font = OneLeafFont({Proto('a', 100, 100, 0)});
    // The prototype has no mismatches, so the pixels are no reason for the reject; the zero ratio
    // in the buffer is what this case turns on.
    FeatureBuf fb = Features(128, 0, 100);
    std::vector<ClassCandidate> list(kCandidateMax);
    // Nines stand in for leftovers of an earlier call: the count has to be written as 0 even when
    // there is no reading.
    uint16_t count = 9;
    uint16_t best = 9;
    EXPECT_EQ(FontClassify(font.data(), fb.data(), list.data(), &count, &best, 30, 20, 30, 144),
              kCodeReject);
    EXPECT_EQ(count, 0);
    // FontClassify is called directly here because Classify would hand it a copy, and a changed
    // width ratio would go unseen.
    EXPECT_EQ(fb[kWidthRatioAt], 100);
}

TEST(FontClassify, AnswersTheSameWhateverRanBefore) {
    auto font = OneLeafFont({Proto('a', 100, 100, 3), Proto('o', 110, 100, 2),
                             Proto('e', 100, 90, 4), Proto('c', 90, 90, 1)});
    FeatureBuf a = Features(128, 100, 100);
    FeatureBuf b = Features(200, 60, 130);
    ClassifierStateReset();
    Classified first = Classify(font, a);
    // Only the state this run leaves behind matters, so its result is dropped. The next run starts
    // on that state without a reset, the last one after a reset, and both must equal the first.
    Classify(font, b);
    Classified again = Classify(font, a);
    ClassifierStateReset();
    Classified reset = Classify(font, a);
    for (const Classified* r : {&again, &reset}) {
        EXPECT_EQ(r->code, first.code);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the length
        // of the first.
        ASSERT_EQ(r->list.size(), first.list.size());
        for (size_t i = 0; i < first.list.size(); ++i) {
            EXPECT_EQ(r->list[i].code, first.list[i].code);
            EXPECT_EQ(r->list[i].total, first.list[i].total);
        }
    }
}

TEST(CandidatesRefine, AListOfRoundishLettersSettlesOnItsFirstCandidate) {
    ClassifierStateReset();
    FeatureBuf fb = Features(128, 100, 100);
    // 'C' has the lower total and is loaded as best, yet the list must shrink to 'c': place in the
    // list decides here, not the total.
    std::vector<ClassCandidate> list = {Cand('c', 30), Cand('C', 20)};
    Load(list, 1, 20);
    EXPECT_EQ(CandidatesRefine(fb.data(), list.data()), 1);
    EXPECT_EQ(Codes(list), "c");
}

TEST(CandidatesRefine, RulesBetweenGroups) {
    FeatureBuf fb = Features(128, 100, 100);
    // best is the place loaded into the search state, settled the expected return value, and codes
    // the list expected afterwards.
    struct Case {
        const char* name;
        std::vector<ClassCandidate> list;
        uint16_t best;
        uint8_t settled;
        const char* codes;
    };
    // In the first three cases the candidate with the lower total loses or the rule looks past it.
    // For rule 2 the least distance is 10, so only distances below 14 count: N with 15 is out and
    // H wins with 30 against 25. For rule 6 the distance 4 beats 9, for rule 7 the mismatch 2
    // beats 5.
    const Case cases[] = {
        // H (10) against N (10): rule 2, least total among feature distance
        // below the least + 4.
        {"rule 2", {Cand('H', 30, 0, 0, 10), Cand('N', 25, 0, 0, 15)}, 1, 1, "H"},
        // a (7) against o (13): rule 6, the least feature distance.
        {"rule 6", {Cand('a', 20, 0, 0, 9), Cand('o', 30, 0, 0, 4)}, 0, 1, "o"},
        // period (3) against asterisk (17): rule 7, the least mismatch.
        {"rule 7", {Cand('.', 20, 0, 0, 0, 5), Cand('*', 30, 0, 0, 0, 2)}, 0, 1, "*"},
        // Same code throughout: nothing to settle.
        {"one code", {Cand('x', 20), Cand('x', 30)}, 0, 0, "xx"},
        // Groups without a rule (a against t: 7 and 0).
        {"no rule", {Cand('a', 20), Cand('t', 30)}, 0, 0, "at"},
    };
    // Each case is copied, because Load resizes the list and the refinement rewrites it while the
    // table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        ClassifierStateReset();
        Load(c.list, c.best, c.list[c.best].total);
        EXPECT_EQ(CandidatesRefine(fb.data(), c.list.data()), c.settled);
        EXPECT_EQ(Codes(c.list), c.codes);
    }
}

TEST(ECResolve, TheEShapeDecidesBetweenEAndC) {
    FeatureBuf plain = Features(128, 100, 100);
    FeatureBuf e_shape{};
    // A 9 x 9 picture of an e: the full bar in the fourth row closes the upper bowl, and the two
    // rows below it are open on the right.
    const char* rows[9] = {"..#####..", ".#.....#.", "#.......#", "#########", "#........",
                           "#........", "#.......#", ".#.....#.", "..#####.."};
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            e_shape[static_cast<size_t>(9 * r + c)] = rows[r][c] == '#' ? 255 : 0;
    e_shape[kHeightRatioAt] = 100;
    e_shape[kWidthRatioAt] = 100;
    // Confirms first that the two buffers really fall on different sides of the shape test;
    // otherwise the cases below would not exercise the branches they are named for.
    ASSERT_EQ(EShapeTest(e_shape.data()), 'e');
    ASSERT_EQ(EShapeTest(plain.data()), kCodeReject);

    struct Case {
        const char* name;
        const FeatureBuf* fb;
        uint16_t e_total, c_total;
        uint8_t settled;
        const char* codes;
        uint16_t best;
    };
    // Without the e shape c wins either way: with the lower total it stays best at place 1, and
    // with the higher total the two codes change places, so that the entry with total 20 now reads
    // c. With the e shape e wins although its total is 30 against 20.
    const Case cases[] = {
        {"better c is taken", &plain, 30, 20, 0, "ec", 1},
        {"worse c: labels swap", &plain, 20, 30, 0, "ce", 0},
        {"e shape settles on e", &e_shape, 30, 20, 1, "e", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassifierStateReset();
        std::vector<ClassCandidate> list = {Cand('e', c.e_total), Cand('c', c.c_total)};
        // Best is the place of the lower total, e at 0 or c at 1, as the step expects to find it.
        Load(list, c.e_total < c.c_total ? 0 : 1, std::min(c.e_total, c.c_total));
        EXPECT_EQ(ECResolve(list.data(), c.fb->data()), c.settled);
        EXPECT_EQ(Codes(list), c.codes);
        EXPECT_EQ(ClassifierStateGet().search.best, c.best);
    }
    // No e candidate but the e shape: the best c becomes e.
    ClassifierStateReset();
    std::vector<ClassCandidate> list = {Cand('o', 25), Cand('c', 20)};
    Load(list, 1, 20);
    // The 'c' at place 1 is relabelled and 'o' is dropped, so a single candidate is left and the
    // call reports the list as settled.
    EXPECT_EQ(ECResolve(list.data(), e_shape.data()), 1);
    EXPECT_EQ(Codes(list), "e");
}

// h is the glyph height, and high and low are the two sizes it is held against; the answer is
// either the candidate's own code or the reject code.
TEST(CandidateSizeCheck, ReadingsThatDoNotFitTheGlyph) {
    struct Case {
        const char* name;
        ClassCandidate c;
        uint8_t h, high, low;
        uint8_t answer;
    };
    // Several cases differ in one thing only. The 'n' passes at 21, one from the low size, and
    // fails at 28, two from the high size; the 'l' wants the opposite and fails at 20. The last
    // case repeats that failing 'l' with a height term of 9 instead of 10 and passes, so the check
    // only bites from 10 on.
    const Case cases[] = {
        {"comma as tall as the low size", Cand(',', 20, 10), 20, 30, 20, kCodeReject},
        {"comma low and near", Cand(',', 20, 10), 15, 30, 20, ','},
        {"comma low, far in size", Cand(',', 70, 10), 17, 30, 20, kCodeReject},
        {"period no higher than half", Cand('.', 20, 10), 15, 30, 24, '.'},
        {"n nearer the high size", Cand('n', 40, 10), 28, 30, 20, kCodeReject},
        {"n nearer the low size", Cand('n', 40, 10), 21, 30, 20, 'n'},
        {"a letter half the high size", Cand('a', 20, 10), 15, 30, 20, kCodeReject},
        {"slash turns italic", Cand('/', 20, 10), 30, 30, 20, '/'},
        {"i below the low size", Cand('i', 20, 10), 19, 30, 20, kCodeReject},
        {"l nearer the low size", Cand('l', 20, 10), 20, 30, 20, kCodeReject},
        {"l at the high size", Cand('l', 20, 10), 30, 30, 20, 'l'},
        {"small height term passes", Cand('l', 20, 9), 20, 30, 20, 'l'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassifierStateReset();
        std::vector<ClassCandidate> list = {c.c};
        Load(list, 0, c.c.total);
        EXPECT_EQ(CandidateSizeCheck(list.data(), c.h, c.high, c.low), c.answer);
        // A reject also empties the list, so a caller that looks only at the count sees no
        // candidate either.
        EXPECT_EQ(ClassifierStateGet().search.count, c.answer == kCodeReject ? 0 : 1);
        // Cand fills the prototype sizes with 100, which is 1100100 in binary and has bit 0x02
        // clear, so a set bit can only come from the call.
        if (c.c.code == '/') {
            EXPECT_EQ(list[0].proto_height & 0x02, 0x02);
        }
    }
}

TEST(CandidatesPrune, KeepsCandidatesNearTheBestSizeAndMovesTheLastIntoGaps) {
    ClassifierStateReset();
    // Size parts: 'a' 4+4 (the least), 'b' 30+2, 'c' 5+5, 'd' total above
    // the limit. 'b' goes and 'c' takes its place; 'd' is dropped.
    std::vector<ClassCandidate> list = {Cand('a', 40, 4, 4, 0, 0), Cand('b', 50, 30, 2),
                                        Cand('c', 60, 5, 5), Cand('d', 130, 1, 1)};
    // Best points at 'c' although the total of 40 belongs to 'a'; this way the move of 'c' from
    // place 2 to place 1 has to show in best.
    Load(list, 2, 40);
    CandidatesPrune(list.data(), 100);
    EXPECT_EQ(Codes(list), "ac");
    EXPECT_EQ(ClassifierStateGet().search.best, 1);  // followed the moved 'c'
    // A vertical bar below 48 stays with a height term below twice h9.
    ClassifierStateReset();
    // 'l' and 'x' carry the same total and terms, so only the code can explain why one stays and
    // the other goes. Assigning the list also shrinks it to three entries, which Load then counts.
    list = {Cand('a', 40, 4, 4), Cand('l', 45, 20, 4), Cand('x', 45, 20, 4)};
    Load(list, 0, 40);
    CandidatesPrune(list.data(), 100);
    EXPECT_EQ(Codes(list), "al");
}

TEST(CandidatesPrune, SizeTermsAreScaledWhenTheFeaturePartIsSmall) {
    ClassifierStateReset();
    // q = 'a': feature part 2, size part 60, k = 60 / 6 = 10.
    std::vector<ClassCandidate> list = {Cand('a', 62, 30, 30), Cand('-', 70, 30, 30)};
    Load(list, 0, 62);
    CandidatesPrune(list.data(), 200);
    // 9 x 60 / 10 is 54, so the total becomes 8: the feature part of 2 plus a tenth of the size
    // part. The height term goes from 30 to 3.
    EXPECT_EQ(list[0].total, 62 - 9 * 60 / 10);
    EXPECT_EQ(list[0].height_term, 3);
    EXPECT_EQ(Codes(list), "a");  // the dash keeps its size and goes
}

// In merged lists the mismatch field holds the number of fonts that voted for the code, which is
// what the last argument of Cand sets here. This step takes its count and best as arguments, so no
// search state is loaded.
TEST(CandidatesChoose, ATableOfMergedLists) {
    struct Case {
        const char* name;
        std::vector<ClassCandidate> list;
        uint8_t answer;
        uint16_t best;
    };
    // The first two cases sit on either side of 96: one vote is enough at 95 but not at 100. Two
    // votes carry 'b' at 120 past 'a' at 100, while the same votes for 'm' give a reject that
    // still reports place 1.
    const Case cases[] = {
        {"best below 96", {Cand('a', 95, 0, 0, 0, 1), Cand('b', 120, 0, 0, 0, 3)}, 'a', 0},
        {"only single votes above 96", {Cand('a', 100, 0, 0, 0, 1), Cand('b', 120, 0, 0, 0, 1)},
         kCodeReject, 0},
        {"a dash below the limit", {Cand('-', 100, 0, 0, 0, 1), Cand('b', 120, 0, 0, 0, 1)}, '-',
         0},
        {"a dash at the limit", {Cand('-', 144, 0, 0, 0, 1), Cand('b', 150, 0, 0, 0, 1)},
         kCodeReject, 0},
        {"most votes", {Cand('a', 100, 0, 0, 0, 1), Cand('b', 120, 0, 0, 0, 2)}, 'b', 1},
        {"most votes but m", {Cand('a', 100, 0, 0, 0, 1), Cand('m', 120, 0, 0, 0, 2)},
         kCodeReject, 1},
        // Normalizing brings 'b' to the front first.
        {"equal votes go to the lower total",
         {Cand('a', 130, 0, 0, 0, 2), Cand('b', 120, 0, 0, 0, 2)}, 'b', 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is no valid place, so a best that was not written would show, in the reject cases
        // too.
        uint16_t best = 99;
        EXPECT_EQ(CandidatesChoose(c.list.data(), static_cast<uint16_t>(c.list.size()), &best,
                                   kClassifyLimit),
                  c.answer);
        EXPECT_EQ(best, c.best);
    }
}

TEST(CandidateLists, MergeNormalizeAndSort) {
    std::vector<ClassCandidate> dst = {Cand('a', 50, 1, 1, 0, 1), Cand('b', 60, 0, 0, 0, 1)};
    dst.resize(kCandidateMax);
    uint16_t n = 2;
    // Covers the three ways a source can meet the list: 'b' improves on 60 with 40, 'c' is new,
    // and 'a' is worse with 80 against 50.
    std::vector<ClassCandidate> src = {Cand('b', 40, 7, 7), Cand('c', 70), Cand('a', 80, 9, 9)};
    CandidatesMerge(dst.data(), &n, src.data(), 3);
    ASSERT_EQ(n, 3);
    // The worse 'a' still adds its vote; only its total and size terms are ignored.
    EXPECT_EQ(dst[0].mismatch, 2);
    EXPECT_EQ(dst[0].total, 50);  // the worse source leaves it
    EXPECT_EQ(dst[0].height_term, 1);
    EXPECT_EQ(dst[1].mismatch, 2);
    EXPECT_EQ(dst[1].total, 40);
    EXPECT_EQ(dst[1].height_term, 7);
    EXPECT_EQ(dst[2].code, 'c');
    // The source came with a mismatch of 0, so this 1 is the vote given by the merge.
    EXPECT_EQ(dst[2].mismatch, 1);

    std::vector<ClassCandidate> list = {Cand('x', 120), Cand('y', 60), Cand('z', 100)};
    CandidatesNormalize(list.data(), 3);  // least 60: margin 120
    // 'y' has the least total and changes places with 'x'. At 120 'x' is exactly on the margin and
    // keeps its code; the next list puts it one above.
    EXPECT_EQ(list[0].code, 'y');
    EXPECT_EQ(list[1].code, 'x');
    EXPECT_EQ(list[2].code, 'z');
    list = {Cand('x', 121), Cand('y', 60), Cand('z', 100)};
    CandidatesNormalize(list.data(), 3);
    EXPECT_EQ(list[1].code, 'y');  // above the margin: takes the front's code

    list = {Cand('a', 90), Cand('b', 30), Cand('c', 50), Cand('d', 10)};
    CandidatesSort(list.data(), 4);
    // The result runs 10, 30, 50, 90, just what a single swap of 'a' and 'd' gives.
    EXPECT_EQ(list[0].code, 'd');
    EXPECT_EQ(list[0].total, 10);
    EXPECT_EQ(list[1].code, 'b');
    EXPECT_EQ(list[2].code, 'c');  // only the first two places are sorted
    EXPECT_EQ(list[3].code, 'a');
}

class LinkedFontsTest : public RecognizerTest {};

TEST_F(LinkedFontsTest, LinkedFontsVoteAndTheBestLinkedFontIsReported) {
    RecognitionContext* ctx = Open(Contents(2));
    ASSERT_NE(ctx, nullptr);
    ClassifierStateReset();
    std::vector<ClassCandidate> a(kCandidateMax);
    std::vector<ClassCandidate> b(kCandidateMax);
    // LinkedFontsClassify takes no lists as arguments but works on the two hung into the context:
    // the first comes in with the current font's reading and goes out with the merged list.
    ctx->candidates = a.data();
    ctx->candidates2 = b.data();
    auto linked1 = OneLeafFont({Proto('e', 100, 100, 20)});
    auto linked2 = OneLeafFont({Proto('e', 100, 100, 15), Proto('c', 100, 100, 30)});
    void* blocks[4] = {linked1.data(), linked2.data(), nullptr, nullptr};
    ctx->linked_font_blocks = blocks;
    ctx->cur_font_slot = 5;
    // The links of the current slot name the fonts, and blocks holds their data at the same
    // places: font 11 is linked1 and font 12 is linked2.
    ctx->font_slots[5].links[0] = 11;
    ctx->font_slots[5].links[1] = 12;
    // The current font read the glyph as 'c' at 100: one vote.
    a[0] = Cand('c', 100);
    uint16_t count = 1;
    uint16_t best = 0;
    uint16_t font = 99;
    FeatureBuf fb = Features(128, 100, 100);
    uint8_t code = LinkedFontsClassify(&count, &best, &font, fb.data(), 30, 20, 30, 144);
    EXPECT_EQ(code, 'e');
    // At 4 per mismatch, 20 mismatches make 80 and 15 make 60.
    EXPECT_EQ(font, 12);  // its 'e' scored 60 against the first's 80
    ASSERT_GE(count, 2);
    EXPECT_EQ(a[best].code, 'e');
    EXPECT_EQ(a[best].total, 60);
    // These point at locals that are gone before the fixture's teardown runs, so the context must
    // let go of them here.
    ctx->candidates = ctx->candidates2 = nullptr;
    ctx->linked_font_blocks = nullptr;
}

TEST_F(LinkedFontsTest, TheWordsWidthScaleWidensTheWidthRatioForOneCall) {
    RecognitionContext* ctx = Open(Contents(2));
    ASSERT_NE(ctx, nullptr);
    ClassifierStateReset();
    auto font = OneLeafFont({Proto('*', 100, 130, 0)});
    WordRecord word{};
    ctx->cur_word = &word;
    // 0 and 110 must both leave the width ratio at 100; only 130 is applied, so a small scale is
    // treated like none at all.
    for (int scale : {0, 110, 130}) {
        SCOPED_TRACE(scale);
        word.width_scale = static_cast<int16_t>(scale);
        FeatureBuf fb = Features(128, 100, 100);
        Classified r = Classify(font, fb);
        ASSERT_EQ(r.list.size(), 1u);
        int dw = scale == 130 ? 0 : 30;  // 100 x 130 / 100 meets the prototype
        // Without the scale the width is off by 30, and 7 x 7 + 15 gives 64; with it the term is
        // 0. The '*' shows the term in full, where the 'a' of the first test had it cut to a
        // third.
        EXPECT_EQ(r.list[0].width_term, (dw / 4) * (dw / 4) + dw / 2);
    }
    ctx->cur_word = nullptr;
}

}  // namespace
}  // namespace qel::testing
