// The built dict/general.us against an independent model: a plain std::set of
// the words the selection rules keep, made here from the word lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "postproc/dict_main.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using qel::WordCode;

// A path that cannot be opened gives an empty list rather than an error. The size checks in the
// tests are what catch that.
std::vector<std::string> Lines(const char* path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// std::tolower takes only EOF and values of unsigned char, so a byte over 127 must not reach it as
// a negative char.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The selection rules, stated again: ASCII letters and apostrophes, no
// capital after the first letter, under 40 characters, and no "x's" whose
// stem of three or more letters is in.
struct Model {
    std::map<std::string, bool> words;  // small-letter form -> marked

    Model() {
        std::set<std::string> common;
        for (const std::string& w : Lines(DICT_COMMON_WORDS)) {
            common.insert(w);
        }
        for (const std::string& w : Lines(DICT_WORDS)) {
            bool ok = !w.empty() && w.size() < 40 && std::isalpha(static_cast<unsigned char>(w[0]));
            for (size_t i = 0; ok && i < w.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(w[i]);
                ok = c < 128 && (std::islower(c) || c == '\'' || (i == 0 && std::isupper(c)));
            }
            if (ok) {
                // Spellings that differ only in capitals share one entry. It starts at false and
                // is marked if at least one of them stands in the common list exactly as spelled.
                words[Lower(w)] |= common.count(w) != 0;
            }
        }
        for (auto it = words.begin(); it != words.end();) {
            const std::string& w = it->first;
            // Settled before the erase below, because w refers into the entry that may go. With a
            // least size of 5, "cat's" can be dropped and "it's" stays.
            bool possessive =
                w.size() >= 5 && w.ends_with("'s") && words.count(w.substr(0, w.size() - 2)) != 0;
            it = possessive ? words.erase(it) : std::next(it);
        }
    }

    // An empty or one-character string counts as present whatever the lists hold. Past the first
    // check in Found, w therefore has at least two characters and w.size() - 1 cannot wrap.
    bool Has(const std::string& w) const { return w.size() < 2 || words.count(w) != 0; }

    // What the lookup answers for a word of letters and marks, with its retries.
    bool Found(std::string w) const {
        if (Has(w)) {
            return true;
        }
        // A trailing mark is cut only from four characters up: "cats'" becomes "cats" and "abc."
        // becomes "abc", but "ab." is left alone.
        while (w.size() - 1 > 2 && std::string("&'-.").find(w.back()) != std::string::npos) {
            w.pop_back();
            if (Has(w)) {
                return true;
            }
        }
        // Works on what the loop left, so "cat's." is first cut to "cat's" and then tried as
        // "cat". "it's" is too short, since 4 - 1 is 3.
        if (w.size() - 1 >= 4 && w.ends_with("'s")) {
            return Has(w.substr(0, w.size() - 2));
        }
        return false;
    }
};

class BuiltDictionary : public ::testing::Test {
  protected:
    // The model only depends on the word lists and is not changed by the tests, so one copy serves
    // the whole suite, while the engine is set up afresh for each test.
    static void SetUpTestSuite() { model_ = new Model(); }
    static void TearDownTestSuite() { delete model_; }
    void SetUp() override {
        ASSERT_EQ(qel::MemHeapTableInit(), 0);
        ASSERT_EQ(qel::MemHandleTableInit(), 0);
        ASSERT_EQ(qel::FileLayerInit(nullptr), 0);
        ASSERT_EQ(qel::DictMainLoad(0, SCRIVIX_DATA_DIR "/dict/general.us"), 0);
    }
    void TearDown() override {
        // Taken down in the reverse of the order in SetUp: the dictionary goes while the handle
        // and heap tables still stand.
        qel::DictMainFree();
        qel::MemHandleTableFree();
        qel::MemHeapTableFree();
    }
    static Model* model_;
};
Model* BuiltDictionary::model_ = nullptr;

TEST_F(BuiltDictionary, FindsEveryChosenWordWithItsMark) {
    // Without a floor on the size, an empty model would let the loop below pass without checking a
    // word.
    ASSERT_GT(model_->words.size(), 50000u);
    size_t marked = 0;
    for (const auto& [word, mark] : model_->words) {
        WordCode codes[qel::kWordCodeBufferBytes];
        ASSERT_EQ(qel::WordCodesFromText(codes, word.c_str()), 1) << word;
        uint32_t found = 0;
        bool got_mark = false;
        ASSERT_EQ(
            qel::DictSectionLookupMarked(codes, qel::ProoferStateGet()->first, &found, &got_mark),
            0);
        ASSERT_EQ(found, 1u) << word;
        // Has accepts single characters without looking at the lists, so their marks are not
        // compared with the model.
        if (word.size() >= 2) {
            ASSERT_EQ(got_mark, mark) << word;
            marked += mark ? 1 : 0;
        }
    }
    EXPECT_GT(marked, 20000u);
}

TEST_F(BuiltDictionary, AnswersDroppedWordsAsTheModelDoes) {
    size_t dropped = 0;
    size_t dropped_missing = 0;
    for (const std::string& w : Lines(DICT_WORDS)) {
        std::string lower = Lower(w);
        // Compared in small letters, so a line with inner capitals is skipped here when its
        // small-letter form was chosen from another line.
        if (model_->words.count(lower) != 0) {
            continue;
        }
        ++dropped;
        WordCode codes[qel::kWordCodeBufferBytes];
        // The length test comes first, so an overlong line is not converted into the fixed buffer.
        bool codable = w.size() < 40 && qel::WordCodesFromText(codes, w.c_str()) == 1;
        bool expect = codable && model_->Found(lower);
        uint32_t found = 0;
        // A word that is not found is still a successful call: the return value stays 0 and only
        // found tells the answer.
        ASSERT_EQ(qel::DictWordLookupText(w.c_str(), &found), 0);
        ASSERT_EQ(found, expect ? 1u : 0u) << w;
        dropped_missing += expect ? 0 : 1;
    }
    EXPECT_GT(dropped, 10000u);  // accented words, inner capitals, possessives
    EXPECT_GT(dropped_missing, 1000u);
}

TEST_F(BuiltDictionary, RejectsNonWordsAsTheModelDoes) {
    // The fixed seed and plain remainders give the same words on every run, so a failure can be
    // repeated.
    std::mt19937 rng(2024);
    size_t missing = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string w;
        // Lengths run from 2 to 12. Short strings are often real words by chance, which is why the
        // model decides what to expect.
        size_t len = 2 + rng() % 11;
        for (size_t k = 0; k < len; ++k) {
            w += static_cast<char>('a' + rng() % 26);
        }
        if (i % 7 == 0) {
            w += "'s";
        }
        uint32_t found = 0;
        ASSERT_EQ(qel::DictWordLookupText(w.c_str(), &found), 0);
        ASSERT_EQ(found, model_->Found(w) ? 1u : 0u) << w;
        missing += found == 0 ? 1 : 0;
    }
    EXPECT_GT(missing, 40000u);
}

TEST(DictionaryBuilder, IsDeterministic) {
    scrivix::testing::TempDir dir;
    std::string out = dir.file("general.us");
    auto r = scrivix::testing::RunProgram({DICTBUILD_EXE, DICT_WORDS, DICT_COMMON_WORDS, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream a(out, std::ios::binary),
        b(SCRIVIX_DATA_DIR "/dict/general.us", std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}),
        y((std::istreambuf_iterator<char>(b)), {});
    // Two files that could not be read would both give empty strings and compare equal.
    EXPECT_FALSE(x.empty());
    EXPECT_EQ(x, y);
}

}  // namespace
