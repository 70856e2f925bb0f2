/*
 * Checks that the answer table gives back what was kept for a key and its sets, and nothing else.
 * A fixture opens the table before each test and closes it after, because the table is global and
 * would otherwise carry answers from one test to the next. The tests cover empty, full and
 * oversized answers, a change of sets, a closed table, and far more keys than there are entries.
 */
#include "classifier/shape_key_memo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qel::testing {
namespace {

using Key = std::array<uint8_t, kShapeKeyBytes>;

// The owner address is an identity to compare; nothing reads through it, so an invented value will
// do.
const ShapeKeySets kSets{reinterpret_cast<const void*>(0x1000), 3, 4, 900, 1200};
// Differs from kSets in index_bytes alone, 1202 against 1200: one unequal field is enough to make
// the sets different.
const ShapeKeySets kOtherSets{reinterpret_cast<const void*>(0x1000), 3, 4, 900, 1202};

class ShapeKeyMemoTest : public ::testing::Test {
  protected:
    void SetUp() override { ShapeKeyMemoOpen(); }
    void TearDown() override { ShapeKeyMemoClose(); }

    // The kept answer of the key in the sets, or {-1} when none is given.
    static std::vector<int> Found(const ShapeKeySets& sets, const Key& key) {
        // A miss is told from an empty answer by {-1}, which no code can equal since codes are
        // bytes of 0-255.
        uint8_t codes[kShapeCodesMax] = {};
        uint16_t count = 0xBEEF;
        if (!ShapeKeyMemoFind(sets, key.data(), &count, codes)) {
            EXPECT_EQ(count, 0xBEEF);  // left as it was
            return {-1};
        }
        return std::vector<int>(codes, codes + count);
    }
};

TEST_F(ShapeKeyMemoTest, KeptAnswersAreGivenOnlyForTheirKeyAndSets) {
    const Key a{1, 2, 3, 4, 5, 0x40};
    const Key b{1, 2, 3, 4, 6, 0x40};
    const uint8_t a_codes[] = {'e', 'c', 'o'};
    std::vector<uint8_t> many(kShapeCodesMax, 'l');
    struct Case {
        const char* name;
        ShapeKeySets sets;
        Key key;
        std::vector<int> expected;
    };
    EXPECT_EQ(Found(kSets, a), std::vector<int>{-1}) << "nothing kept yet";
    ShapeKeyMemoKeep(kSets, a.data(), 3, a_codes);
    // With a count of 0 no code is copied, yet the entry is stamped as used, so finding it is a
    // hit with an empty answer rather than a miss.
    ShapeKeyMemoKeep(kSets, b.data(), 0, a_codes);
    const Case cases[] = {
        {"kept key", kSets, a, {'e', 'c', 'o'}},
        {"kept empty answer", kSets, b, {}},
        {"key never kept", kSets, Key{9, 9, 9, 9, 9, 9}, {-1}},
        {"other sets", kOtherSets, a, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Found(c.sets, c.key), c.expected);
    }
    // A full answer is kept whole; one past the callers' buffers is not.
    ShapeKeyMemoKeep(kSets, b.data(), kShapeCodesMax, many.data());
    EXPECT_EQ(Found(kSets, b), std::vector<int>(kShapeCodesMax, 'l'));
    // A count of 65 is turned away before the key's entry is touched, so the earlier three codes
    // survive.
    ShapeKeyMemoKeep(kSets, a.data(), kShapeCodesMax + 1, many.data());
    EXPECT_EQ(Found(kSets, a), (std::vector<int>{'e', 'c', 'o'}));
}

TEST_F(ShapeKeyMemoTest, OtherSetsOrAClosedTableDropEveryAnswer) {
    const Key a{7, 0, 1, 2, 3, 0};
    const uint8_t codes[] = {'a'};
    ShapeKeyMemoKeep(kSets, a.data(), 1, codes);
    // The key differs from the first one, which shows that the change of sets empties the table
    // and not just one entry.
    ShapeKeyMemoKeep(kOtherSets, Key{1, 1, 1, 1, 1, 1}.data(), 1, codes);
    EXPECT_EQ(Found(kSets, a), std::vector<int>{-1}) << "dropped for the other sets";

    ShapeKeyMemoKeep(kSets, a.data(), 1, codes);
    ShapeKeyMemoClose();
    EXPECT_EQ(Found(kSets, a), std::vector<int>{-1}) << "closed";
    // Keeping while closed returns before anything is stored, and opening clears the table again.
    ShapeKeyMemoKeep(kSets, a.data(), 1, codes);
    ShapeKeyMemoOpen();
    EXPECT_EQ(Found(kSets, a), std::vector<int>{-1}) << "kept while closed, or kept from before";
}

// Keys that share an entry replace each other; every answer given is the
// answer kept for that very key.
TEST_F(ShapeKeyMemoTest, AnswersGivenAreAlwaysTheKeysOwn) {
    for (int round = 0; round < 2; ++round) {
        // 3 x 8192 = 24576 different keys, three times what the table holds, so many must be
        // replaced. The two low bytes of i tell them apart, as i stays below 65536.
        for (int i = 0; i < 3 * static_cast<int>(kShapeKeyMemoEntries); ++i) {
            const Key k{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 1, 2, 3};
            // The code follows from i, so the second round can work it out again: i = 40 gives
            // 280, kept as 24.
            const uint8_t code = static_cast<uint8_t>(i * 7);
            if (round == 0) {
                ShapeKeyMemoKeep(kSets, k.data(), 1, &code);
            } else {
                std::vector<int> found = Found(kSets, k);
                // A miss is allowed, since at most 8192 of the keys can still be there; a wrong
                // code is not.
                if (found != std::vector<int>{-1}) {
                    ASSERT_EQ(found, std::vector<int>{code}) << "key " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qel::testing
