/*
 * Checks the extension lookup against a table of names, and the counters on both sides of their
 * two limits.
 */
#include "extension_class.h"

#include <gtest/gtest.h>

namespace sondrel {
namespace {

TEST(ClassifyExtension, LowerOrUpperCaseOnly) {
    struct Case {
        const char* name;
        std::optional<int> want;
    };
    // The last names show near misses: .tiff and .wpd only begin like a known extension, tif lacks
    // the dot, and in k.doc.bak the known extension is not at the end.
    const Case cases[] = {
        {"page.tif", 0},
        {"PAGE.TIF", 0},
        {"letter.doc", 1},
        {"a.txt", 2},
        {"b.vqf", 3},
        {"c.XLS", 4},
        {"d.rtf", 5},
        {"e.wk1", 6},
        {"E.WK1", 6},
        {"f.wp", 7},
        {"F.WP", 7},
        {"g.Doc", std::nullopt},
        {"h.tIf", std::nullopt},
        {"i.tiff", std::nullopt},
        {"j.wpd", std::nullopt},
        {"tif", std::nullopt},
        {"", std::nullopt},
        {"k.doc.bak", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyExtension(c.name), c.want);
    }
}

TEST(DocumentCounts, SixOfOneClassOrTenInAll) {
    DocumentCounts counts;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(counts.Add(0));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(counts.Add(1));
    }
    EXPECT_EQ(counts.total, 9);
    EXPECT_TRUE(counts.Add(2));  // the tenth file

    // The total stands at 10 here; without Clear the first Add(3) would already answer true.
    counts.Clear();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(counts.Add(3));
    }
    // The total is only 6, so this answer comes from the class limit alone.
    EXPECT_TRUE(counts.Add(3));  // the sixth of one class
    EXPECT_TRUE(counts.ClassLimitReached());
}

}  // namespace
}  // namespace sondrel
