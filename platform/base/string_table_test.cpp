/*
 * Checks lookups and both fallbacks on a small static table, then the two text helpers on literal
 * strings.
 */
#include "platform/base/string_table.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr StringEntry kStrings[] = {
    {61464, "IDS_DELETE_FOLDER", "Are you sure to delete folder \"%1\"?"},
    {61221, "IDS_MARKORA_3", "Please close active Scrivix Imaging first."},
};

TEST(StringTable, FindsTextsAndAnswersMissingOnesAsTheProgramDoes) {
    // Both tables share the same entries and differ only in how they answer a missing id.
    StringTable empty(kStrings, MissingString::kEmpty);
    StringTable loud(kStrings, MissingString::kErrorLoading);
    EXPECT_EQ(empty.Text(61221), "Please close active Scrivix Imaging first.");
    EXPECT_EQ(empty.Text(1), "");
    EXPECT_EQ(loud.Text(1, "IDS_MARKORA_9"), "Error Loading String: IDS_MARKORA_9");
    ASSERT_NE(loud.FindByName("IDS_DELETE_FOLDER"), nullptr);
    EXPECT_EQ(loud.FindByName("IDS_DELETE_FOLDER")->id, 61464u);
    EXPECT_EQ(loud.FindByName("nope"), nullptr);
}

TEST(StringTable, FormatsArgumentsAndSplitsPrompts) {
    // The argument itself holds "%1", which must come out unchanged; replacing until none is left
    // would never end.
    EXPECT_EQ(FormatPercentOne("Are you sure to delete folder \"%1\"?", "/a %1 b"),
              "Are you sure to delete folder \"/a %1 b\"?");
    EXPECT_EQ(FormatPercentOne("100%", "x"), "100%");
    CommandPrompt p =
        SplitCommandPrompt("Creates a docbase or a folder\n New a docbase or a folder");
    EXPECT_EQ(p.status, "Creates a docbase or a folder");
    // The blank after the line break belongs to the tip and is not trimmed.
    EXPECT_EQ(p.tip, " New a docbase or a folder");
    // Without a line break the whole prompt is the status.
    EXPECT_EQ(SplitCommandPrompt("Invert selected states of files").tip, "");
}

}  // namespace
}  // namespace platform
