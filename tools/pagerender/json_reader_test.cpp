/*
 * Checks that the JSON reader builds the expected values from nested input, and that it refuses
 * malformed text with a message.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

namespace pagerender {
namespace {

TEST(JsonReader, ReadsNestedValues) {
    std::string error;
    // The raw string passes the backslashes on to the parser, so its own escape handling is
    // tested, including a surrogate pair.
    auto v =
        ParseJson(R"({"a":[1,-2.5e1,true,null],"s":"x\"\u00e9\ud83d\ude00\n","o":{}})", &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ((*v)["a"].array.size(), 4u);
    EXPECT_EQ((*v)["a"].array[1].number, -25);
    EXPECT_TRUE((*v)["a"].array[2].boolean);
    EXPECT_TRUE((*v)["a"].array[3].IsNull());
    EXPECT_EQ((*v)["s"].string, "x\"\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_TRUE((*v)["missing"].IsNull());
}

TEST(JsonReader, RejectsMalformedInput) {
    // The hundred open brackets run into the depth limit before the text ends.
    const std::vector<std::string> bad = {
        "",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "\"open",
        "[1] x",
        "tru",
        "\"\\x\"",
        "\"\\u12\"",
        "{1:2}",
        "\"a\nb\"",
        "--1",
        std::string(100, '['),
    };
    for (const auto& text : bad) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace pagerender
