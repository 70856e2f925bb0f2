/*
 * Runs the user dictionary on small files written to a temporary directory and checks the status,
 * the stored order and the lookups. The fixture starts and stops the memory manager around each
 * test, so no dictionary carries over. Entries reads the locked storage directly, which ties these
 * tests to the layout of the entries and their offsets as well as to the public functions.
 */
#include "postproc/dict_user.h"

#include <gtest/gtest.h>

#include "postproc/dict_test_env.h"

namespace qel::testing {
namespace {

// The stored words in their order, decoded.
std::vector<std::string> Entries() {
    // With no words stored there may be no handles to lock, so the empty list is answered first.
    ProoferState* s = ProoferStateGet();
    std::vector<std::string> out;
    if (s->user_count == 0) {
        return out;
    }
    void* e = nullptr;
    void* x = nullptr;
    EXPECT_EQ(MemHandleLock(s->user_entries_handle, 0, &e), 0);
    EXPECT_EQ(MemHandleLock(s->user_index_handle, 0, &x), 0);
    const auto* index = static_cast<const uint16_t*>(x);
    for (uint32_t i = 0; i < s->user_count; ++i) {
        char text[kWordEncodeMaxChars + 2];
        EXPECT_EQ(WordDecode(text, static_cast<const WordCode*>(e) + 4u * index[i]), 1);
        out.push_back(text);
    }
    // The offset after the last word must equal the end of the entries in 4-byte units.
    EXPECT_EQ(index[s->user_count], s->user_bytes / 4);
    MemHandleUnlock(s->user_index_handle);
    MemHandleUnlock(s->user_entries_handle);
    return out;
}

bool Loaded() {
    return (ProoferStateGet()->flags & kProoferUserLoaded) != 0;
}

TEST_F(DictTest, WordListIsSortedWithoutDuplicates) {
    std::string text("zebra Apple apple\r\nbanana\tcherry");
    // The zero byte is appended separately because a text literal would end at it; it must
    // separate words like a space.
    text += '\0';
    text += "date apple Apple etc.\n";
    ASSERT_EQ(DictUserSet(0, WriteText("user.txt", text).c_str()), 0);
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Apple", "apple", "banana", "cherry", "date",
                                                   "etc", "zebra"}));
    // Each bound is the number of words up to and including that letter, so the last one equals
    // the total.
    const uint16_t* b = ProoferStateGet()->bounds;
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 2);   // a
    EXPECT_EQ(b[26], 7);  // z
    EXPECT_EQ(Found("APPLE"), 1);
    EXPECT_EQ(Found("zebra,"), 1);
    EXPECT_EQ(Found("zebras"), 0);
    EXPECT_EQ(Found("ban"), 0);
}

TEST_F(DictTest, LengthPrefixedListStoresOnlyTheCountedEntries) {
    std::string file = "dIcT....Mm";
    // The explicit length keeps the zero bytes: two fill the rest of the head before the count,
    // and the other two bytes are the count.
    file += std::string("\0\0\0\x03", 4);  // big-endian count 3
    for (std::string w : {"gamma", "al1pha", "Beta", "delta"}) {
        file += static_cast<char>(w.size());
        file += w;
    }
    ASSERT_EQ(DictUserSet(0, WriteText("user.dic", file).c_str()), kDictUserSkipped);
    EXPECT_TRUE(Loaded());
    // "al1pha" is cut at its digit, the rest "pha" is a word; "delta" is not
    // counted, and its length byte does not cut "Beta" off.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Beta", "gamma", "pha"}));
}

TEST_F(DictTest, AWordWithADigitKeepsTheLettersAfterIt) {
    ASSERT_EQ(DictUserSet(0, WriteText("user.txt", "good ab5cd\n").c_str()), kDictUserSkipped);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"cd", "good"}));
}

TEST_F(DictTest, EmptyOrSeparatorOnlyFilesLeaveNoDictionary) {
    // A word is loaded beforehand so that the first case also shows the earlier dictionary being
    // dropped.
    ASSERT_EQ(DictUserSet(0, WriteText("first.txt", "word").c_str()), 0);
    struct Case {
        const char* name;
        std::string text;
        Status status;
    } cases[] = {
        {"empty", "", 0},
        {"separators", std::string(" \r\n\t\0 ", 6), 0},
        {"only bad words", "12 34", kDictUserSkipped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictUserSet(0, WriteText("user.txt", c.text).c_str()), c.status) << c.name;
        EXPECT_FALSE(Loaded()) << c.name;
        EXPECT_EQ(ProoferStateGet()->user_count, 0) << c.name;
        EXPECT_EQ(Found("word"), 0) << c.name;
    }
    EXPECT_EQ(DictUserSet(0, dir_.file("missing.txt").c_str()), kFileNotFound);
    EXPECT_FALSE(Loaded());
}

TEST_F(DictTest, OverlongWordsAreSkipped) {
    // 79 letters is the longest token accepted. The run of 80 and the "z" after it are dropped as
    // one word, and "ok" is still read.
    std::string text = std::string(79, 'x') + " " + std::string(80, 'y') + "z ok";
    ASSERT_EQ(DictUserSet(0, WriteText("user.txt", text).c_str()), kDictUserSkipped);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"ok", std::string(79, 'x')}));
}

// Words of 11 letters take 12 bytes each; the entries stop below 0x40000 bytes.
std::string ManyWords(size_t count) {
    std::string text;
    // Writes i in base 26 from the last letter backwards, so the words are distinct and already in
    // sorted order: 27 ends in "bb".
    for (size_t i = 0; i < count; ++i) {
        std::string w(11, 'a');
        for (size_t k = 10, v = i; v != 0; --k, v /= 26) {
            w[k] = static_cast<char>('a' + v % 26);
        }
        text += w + "\n";
    }
    return text;
}

TEST_F(DictTest, AFullDictionaryKeepsWhatItHolds) {
    // 262140 / 12 is exactly 21845, so the last word that fits fills the entries to the limit.
    size_t fits = kUserDictMaxBytes / 12;
    std::string text = ManyWords(fits + 5);
    ASSERT_EQ(DictUserSet(0, WriteText("full.txt", text).c_str()), kDictUserFull);
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(ProoferStateGet()->user_count, fits);
    EXPECT_EQ(Found(text.substr(0, 11).c_str()), 1);
    // Each line is 11 letters and a newline, so word n starts at n * 12; the first word beyond the
    // limit must be missing.
    EXPECT_EQ(Found(text.substr((fits - 1) * 12, 11).c_str()), 1);
    EXPECT_EQ(Found(text.substr(fits * 12, 11).c_str()), 0);

    // "x1" stores nothing, so the same number of words fits and only the status changes.
    ASSERT_EQ(DictUserSet(0, WriteText("full2.txt", "x1 " + text).c_str()), kDictUserFullSkipped);
    EXPECT_EQ(ProoferStateGet()->user_count, fits);
    EXPECT_EQ(Entries().back(), text.substr((fits - 1) * 12, 11));
}

TEST_F(DictTest, UserWordsAnswerBesideTheMainDictionary) {
    ASSERT_EQ(DictMainLoad(0, WriteBytes("general.us", Dictionary({{"cat", false}})).c_str()), 0);
    ASSERT_EQ(DictUserSet(0, WriteText("user.txt", "Qelvar").c_str()), 0);
    EXPECT_EQ(Found("qelvar"), 1);
    EXPECT_EQ(Found("cat"), 1);
    // Freeing the user words must leave the main dictionary's answers alone.
    DictUserFree();
    EXPECT_EQ(Found("qelvar"), 0);
    EXPECT_EQ(Found("cat"), 1);
}

}  // namespace
}  // namespace qel::testing
