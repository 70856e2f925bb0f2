/*
 * Tests the main dictionary from loading through lookup to release, using dictionary files built
 * from a small word list and written to disk. Many tests load such a file, ask for words with or
 * without their marks, and compare the answers with the list. Others damage bytes, drop a
 * section's contents, cut the file short or make allocations fail, then check the status and what
 * is still held. The lookups take the dictionary from the shared proofer state, so a load has to
 * come before them. The refusals of the dictionary writer are tested as well.
 */
#include "postproc/dict_main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "postproc/dict_test_env.h"

namespace qel::testing {
namespace {

// Several words share a beginning, so a lookup has to branch and to recognize a word end part way:
// abcd and abce part at the fourth letter, and tail ends inside tailing. Marked and unmarked words
// are mixed among such pairs, so a mark taken from the wrong word shows up.
const std::vector<DictWriterWord> kWords = {
    {"at", true},    {"ox", false},       {"abcd", false}, {"abce", true},    {"tailing", false},
    {"tail", true},  {"sentence", true},  {"cat", true},   {"cats", false},   {"dog", false},
    {"don't", true}, {"abcdefgh", false}, {"mid", false},  {"midway", false},
};

// Needs a loaded dictionary, because it hands the proofer state's first dictionary straight to the
// lookup. Text that cannot be turned into word codes is reported as a test failure, but the lookup
// still runs.
Status LookupMarked(const char* text, uint32_t* found, bool* marked) {
    WordCode codes[kWordCodeBufferBytes];
    EXPECT_EQ(WordCodesFromText(codes, text), 1) << text;
    return DictSectionLookupMarked(codes, ProoferStateGet()->first, found, marked);
}

TEST_F(DictTest, FindsStoredWordsWithTheirMarksAndNothingElse) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(kWords)).c_str()), 0);
    for (const DictWriterWord& w : kWords) {
        uint32_t found = 0;
        // Starting from the opposite of the expected mark makes a lookup that never writes the
        // answer fail.
        bool marked = !w.marked;
        ASSERT_EQ(LookupMarked(w.text.c_str(), &found, &marked), 0);
        EXPECT_EQ(found, 1u) << w.text;
        EXPECT_EQ(marked, w.marked) << w.text;
    }
    // Prefixes a branch or a tail passes through without a word end.
    for (const char* miss : {"abc", "tai", "taili", "midwa", "sentenc", "abcdefg", "oxx", "az",
                             "abcf", "doe", "cattle", "zzz"}) {
        EXPECT_EQ(Found(miss), 0) << miss;
    }
    EXPECT_EQ(Found("CAT"), 1);  // case never decides
    EXPECT_EQ(Found("q"), 1);    // one letter: found without looking
}

// Recognized character codes tell the word's mark too; a word not found, or
// a single letter found without looking, is never a marked one.
TEST_F(DictTest, CharacterCodesAnswerTheWordMark) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(kWords)).c_str()), 0);
    struct Case {
        const char* codes;
        uint32_t found;
        bool marked;
    } cases[] = {
        {"cat", 1, true},  {"Cats", 1, false}, {"tail", 1, true}, {"tailing", 1, false},
        {"dog", 1, false}, {"abcf", 0, false}, {"q", 1, false},
    };
    for (const Case& c : cases) {
        const std::string text = c.codes;
        // 7 is no valid answer, so a lookup that leaves the result untouched cannot pass.
        uint32_t found = 7;
        bool marked = !c.marked;
        ASSERT_EQ(DictWordLookupCodesMarked(
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &found,
                      &marked),
                  0);
        EXPECT_EQ(found, c.found) << text;
        EXPECT_EQ(marked, c.marked) << text;
    }
}

TEST_F(DictTest, ShortensWordsEndingInPunctuationAndPossessives) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(kWords)).c_str()), 0);
    EXPECT_EQ(Found("sentence's."), 1);  // without "." then without "'s"
    EXPECT_EQ(Found("cat's."), 1);       // six codes
    EXPECT_EQ(Found("ox's."), 0);        // five codes: only the period goes
    EXPECT_EQ(Found("ox's"), 0);         // four codes: never shortened
    EXPECT_EQ(Found("dog.-"), 1);
    EXPECT_EQ(Found("dog,"), 1);
}

TEST_F(DictTest, AnswersTextRulesBeforeLooking) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(kWords)).c_str()), 0);
    EXPECT_EQ(Found("1234"), 1);
    EXPECT_EQ(Found("(1234"), 1);
    EXPECT_EQ(Found("12ab"), 0);
    EXPECT_EQ(Found("...-"), 1);
    EXPECT_EQ(Found("cat dog"), 0);
    // Three letters and 37 commas make 40 characters, which is refused; the same text cut to 39
    // characters is found once its punctuation is taken off.
    std::string forty = "cat" + std::string(37, ',');
    EXPECT_EQ(Found(forty.c_str()), 0);
    EXPECT_EQ(Found(forty.substr(0, 39).c_str()), 1);
}

TEST_F(DictTest, RereadsADiscardedSection) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary(kWords)).c_str()), 0);
    DictDescriptor* d = ProoferStateGet()->first;
    // After the discard the handle still exists but its contents are gone, so the next lookup has
    // to read the section from the file again. The file written above must therefore stay in
    // place.
    ASSERT_EQ(MemHandleDiscard(d->sections['t' - 'a']), 0);
    EXPECT_EQ(Found("tailing"), 1);
    EXPECT_EQ(Found("tai"), 0);
}

TEST_F(DictTest, RefusesBadFilesAndReleasesEverything) {
    std::vector<uint8_t> good = Dictionary(kWords);
    // Works on a copy, so each case differs from the good file in exactly the byte it names.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> small_section = with(kDictSectionSizesAt, 10);
    // Section sizes are stored low byte first, so 0xFF in the second byte makes the first section
    // at least 65280 bytes long.
    std::vector<uint8_t> huge_section = with(kDictSectionSizesAt + 1, 0xFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Status status;
    } cases[] = {
        {"title", with(3, 'x'), kDictBadFile},
        {"byte 63", with(63, 'x'), kDictBadFile},
        {"recorded size", with(kDictFileSizeAt, good[kDictFileSizeAt] + 1), kDictBadFile},
        {"u16 at 68", with(kDictReservedAt, 1), kDictBadFile},
        {"truncated", truncated, kDictBadFile},
        {"longer", longer, kDictBadFile},
        {"section below its head", small_section, kDictBadFile},
        {"section past the file", huge_section, kDictBadFile},
        {"empty", {}, kDictBadFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictMainLoad(0, WriteBytes("bad.us", c.bytes).c_str()), c.status) << c.name;
        // A refused load must leave no dictionary behind, and a lookup without one answers not
        // found rather than an error.
        EXPECT_EQ(ProoferStateGet()->first, nullptr) << c.name;
        EXPECT_EQ(Found("cat"), 0) << c.name;
    }
    EXPECT_EQ(DictMainLoad(0, dir_.file("missing.us").c_str()), kFileNotFound);
    // Case of the title does not matter.
    std::vector<uint8_t> lower = good;
    lower[0] = 'v';
    EXPECT_EQ(DictMainLoad(0, WriteBytes("lower.us", lower).c_str()), 0);
    EXPECT_EQ(Found("cat"), 1);
}

TEST_F(DictTest, RefusesAPathLongerThanItsBuffer) {
    // The directory name alone already fills kDictPathBytes, so the path is too long whatever the
    // file name adds.
    std::string path = "/" + std::string(kDictPathBytes, 'd') + "/general.us";
    EXPECT_EQ(DictMainLoad(0, path.c_str()), kDictPathTooLong);
    EXPECT_EQ(ProoferStateGet()->first, nullptr);
}

// Every byte of every section damaged in turn: lookups stay inside the
// section and answer found or not found.
TEST(DictTrie, DamagedSectionsNeverReadOutsideThemselves) {
    std::vector<uint8_t> file = DictTest::Dictionary(kWords);
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    size_t at = kDictHeaderBytes;
    for (size_t k = 0; k < kDictSectionCount; ++k) {
        // Sections lie one after another behind the header in letter order, and only their sizes
        // are stored, so the start of each is the sum of the sizes before it.
        size_t size =
            file[kDictSectionSizesAt + 2 * k] | (file[kDictSectionSizesAt + 2 * k + 1] << 8);
        for (size_t pos = 0; pos < size; ++pos) {
            // An exact-size copy, so that AddressSanitizer sees any read past it.
            std::vector<uint8_t> section(file.begin() + static_cast<long>(at),
                                         file.begin() + static_cast<long>(at + size));
            section[pos] = static_cast<uint8_t>(rng());
            for (const DictWriterWord& w : kWords) {
                // The lengthened forms keep the lookup going after a stored word has ended, which
                // makes it follow more of the damaged bytes. Each word is also tried in sections
                // of other letters.
                for (const std::string& text : {w.text, w.text + "x", w.text + "abcdefgh"}) {
                    WordCode codes[kWordCodeBufferBytes];
                    ASSERT_EQ(WordCodesFromText(codes, text.c_str()), 1);
                    bool marked = false;
                    // The first letter is skipped because it only selects the section and is not
                    // stored in it.
                    int found = DictTrieLookup(section, codes + 1, &marked);
                    EXPECT_TRUE(found == 0 || found == 1);
                }
            }
        }
        at += size;
    }
}

// Refused in turn are a byte outside the alphabet, a capital, a word starting with an apostrophe,
// and a word of 40 letters.
TEST(DictWriter, RefusesWordsOutsideTheAlphabet) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(DictWrite({{"caf\xc3\xa9", false}}, &bytes, nullptr, &error));
    EXPECT_FALSE(DictWrite({{"Capital", false}}, &bytes, nullptr, &error));
    EXPECT_FALSE(DictWrite({{"'tis", false}}, &bytes, nullptr, &error));
    EXPECT_FALSE(DictWrite({{std::string(40, 'a'), false}}, &bytes, nullptr, &error));
}

TEST(DictWriter, RefusesATrieBeyondItsLimits) {
    // 8,000 random long words of one first letter break the section's limits.
    std::vector<DictWriterWord> words;
    std::mt19937 rng(1);
    // All the words start with q, so they land in one section instead of being spread over
    // several.
    for (int i = 0; i < 8000; ++i) {
        std::string w = "q";
        for (int k = 0; k < 12; ++k) {
            w += static_cast<char>('a' + rng() % 26);
        }
        words.push_back({w, false});
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(DictWrite(words, &bytes, nullptr, &error));
    // Either limit may be reached first, so both messages are accepted.
    EXPECT_TRUE(error.find("65535") != std::string::npos ||
                error.find("12 bits") != std::string::npos)
        << error;
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

TEST_F(DictTest, ASectionThatCannotBeReadAgainIsTriedAgainLater) {
    std::vector<uint8_t> bytes = Dictionary(kWords);
    std::string path = WriteBytes("general.us", bytes);
    ASSERT_EQ(DictMainLoad(0, path.c_str()), 0);
    DictDescriptor* d = ProoferStateGet()->first;
    MemHandleId t = d->sections['t' - 'a'];
    ASSERT_EQ(MemHandleDiscard(t), 0);
    // The file now ends after 200 bytes, so reading the section again fails. The failure must not
    // stick to the handle: with the full file back, the same lookup succeeds.
    WriteBytes("general.us", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));
    EXPECT_EQ(Found("tailing"), -1);  // the file layer's code
    WriteBytes("general.us", bytes);
    EXPECT_EQ(Found("tailing"), 1);
}

// Every allocation of a load failing in turn: a code, nothing left behind.
TEST_F(DictTest, EveryAllocationFailureReleasesWhatWasBuilt) {
    std::string main_path = WriteBytes("general.us", Dictionary(kWords));
    std::string user_path = WriteText("user.txt", "Zebra apple Apple banana cherry date");
    // Counts the handles and blocks that hold memory. Comparing the count before and after shows a
    // leak without knowing which allocations a load makes.
    auto live = [] {
        int n = 0;
        for (int i = 1; i <= kMemHandleCount; ++i) {
            n += MemStateGet().handles[i].address != nullptr ? 1 : 0;
        }
        for (int i = 1; i < kMemBlockTableSlots; ++i) {
            n += MemStateGet().blocks[i].address != nullptr ? 1 : 0;
        }
        return n;
    };
    int before = live();
    // Fails the first allocation, then the second, and so on, until a load gets through because it
    // makes fewer than n allocations. The bound of 500 ends the loop if loading never succeeds.
    for (uint32_t n = 1;; ++n) {
        MemFailAfterSet(n);
        Status st = DictMainLoad(0, main_path.c_str());
        // Turned off at once, so that the checks and the release below run with normal allocation.
        MemFailAfterSet(0);
        if (st == 0) {
            DictMainFree();
            break;
        }
        EXPECT_EQ(ProoferStateGet()->first, nullptr);
        ASSERT_EQ(live(), before) << n;
        ASSERT_LT(n, 500u);
    }
    EXPECT_EQ(live(), before);
    for (uint32_t n = 1;; ++n) {
        MemFailAfterSet(n);
        Status st = DictUserSet(0, user_path.c_str());
        MemFailAfterSet(0);
        if (st == 0) {
            // All six words count, so apple and Apple are not merged into one entry.
            EXPECT_EQ(ProoferStateGet()->user_count, 6);
            DictUserFree();
            break;
        }
        EXPECT_EQ(ProoferStateGet()->flags & kProoferUserLoaded, 0);
        ASSERT_EQ(live(), before) << n;
        ASSERT_LT(n, 500u);
    }
    EXPECT_EQ(live(), before);
}

}  // namespace
}  // namespace qel::testing
