/*
 * Exercises parsing, lookup and editing of INI texts through the public interface. Most cases
 * parse a literal, query or edit it, and compare the serialized text byte by byte, since keeping
 * untouched lines exact is the main promise. The inputs mix line endings, duplicates, a byte-order
 * mark and bytes outside ASCII.
 */
#include "platform/base/ini_document.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(IniDocument, LooksUpSectionsAndKeysWithoutRegardToCase) {
    IniDocument doc = IniDocument::Parse(
        "; comment\r\n[Scrivix Professional 4.0]\r\nBase Directory = /opt/velpa \r\n"
        "[other]\r\nkey=1\r\n");
    // The blanks around '=' and the one before the line ending are not part of the name or value.
    EXPECT_EQ(doc.Get("scrivix professional 4.0", "BASE DIRECTORY"), "/opt/velpa");
    EXPECT_EQ(doc.Get("OTHER", "Key"), "1");
    EXPECT_FALSE(doc.Get("other", "Base Directory").has_value());
    EXPECT_FALSE(doc.Get("missing", "key").has_value());
}

TEST(IniDocument, FirstDuplicateWinsAndQuotesAreStripped) {
    IniDocument doc = IniDocument::Parse(
        "[a]\nk=first\nk=second\n[A]\nk=third\nq=\"  spaced  \"\nr='x'\ns=\"unbalanced\n");
    EXPECT_EQ(doc.Get("a", "k"), "first");
    EXPECT_FALSE(doc.Get("a", "q").has_value());  // q is in the second [A], never searched
    // [A] is folded into the first spelling, a.
    EXPECT_EQ(doc.SectionNames(), std::vector<std::string>{"a"});
    IniDocument quoted = IniDocument::Parse("[s]\nq=\"  spaced  \"\nr='x'\nt=\"open\n");
    EXPECT_EQ(quoted.Get("s", "q"), "  spaced  ");
    EXPECT_EQ(quoted.Get("s", "r"), "x");
    // An opening quote without a partner is ordinary text and stays.
    EXPECT_EQ(quoted.Get("s", "t"), "\"open");
}

TEST(IniDocument, EditsKeepEveryOtherByte) {
    const std::string text =
        "; top comment\r\n[one]\r\nA=1\r\n  odd line without equals\r\n\r\n; lead-in\r\n"
        "[two]\r\nB = 2\r\n";
    IniDocument doc = IniDocument::Parse(text);
    EXPECT_EQ(doc.Serialize(), text);

    ASSERT_EQ(doc.Set("ONE", "a", "10"), IniEditStatus::kOk);
    // The key goes after the odd line, which counts as section content, but ahead of the blank
    // line and the lead-in comment.
    ASSERT_EQ(doc.Set("one", "New Key", "v w"), IniEditStatus::kOk);
    // The last line is not blank, so a separating line is added first, with the CRLF ending taken
    // from the top of the text.
    ASSERT_EQ(doc.Set("three", "C", "3"), IniEditStatus::kOk);
    EXPECT_EQ(doc.Serialize(),
              "; top comment\r\n[one]\r\nA=10\r\n  odd line without equals\r\nNew Key=v w\r\n"
              "\r\n; lead-in\r\n[two]\r\nB = 2\r\n\r\n[three]\r\nC=3\r\n");
    EXPECT_TRUE(doc.RemoveKey("two", "b"));
    EXPECT_TRUE(doc.RemoveSection("ONE"));
    EXPECT_FALSE(doc.RemoveKey("two", "b"));
    // The "; lead-in" comment went with section one, because it stood before the [two] header.
    EXPECT_EQ(doc.Serialize(), "; top comment\r\n[two]\r\n\r\n[three]\r\nC=3\r\n");
}

TEST(IniDocument, ByteOrderMarkIsKeptButIgnored) {
    const std::string text = "\xEF\xBB\xBF[Scrivix Professional 4.0]\r\nBase Directory=/v\r\n";
    IniDocument doc = IniDocument::Parse(text);
    // If the mark were not skipped, the first line would not start with '[' and the section would
    // not be found.
    EXPECT_EQ(doc.Get("Scrivix Professional 4.0", "Base Directory"), "/v");
    EXPECT_EQ(doc.Serialize(), text);
}

TEST(IniDocument, AddsLineEndWhenTheFileLackedOne) {
    IniDocument doc = IniDocument::Parse("[s]\nk=1");
    EXPECT_EQ(doc.Serialize(), "[s]\nk=1");
    // Both endings come from the first line: k=1 gains the one it lacked, and the added line gets
    // its own.
    doc.Set("s", "j", "2");
    EXPECT_EQ(doc.Serialize(), "[s]\nk=1\nj=2\n");
}

TEST(IniDocument, RefusesNamesAndValuesThatCannotBeStored) {
    IniDocument doc;
    EXPECT_EQ(doc.Set("", "k", "v"), IniEditStatus::kBadSection);
    EXPECT_EQ(doc.Set("a]b", "k", "v"), IniEditStatus::kBadSection);
    EXPECT_EQ(doc.Set("s", "a=b", "v"), IniEditStatus::kBadKey);
    EXPECT_EQ(doc.Set("s", "[k", "v"), IniEditStatus::kBadKey);
    EXPECT_EQ(doc.Set("s", ";k", "v"), IniEditStatus::kBadKey);
    EXPECT_EQ(doc.Set("s", "k", "line\nbreak"), IniEditStatus::kBadValue);
    // The explicit length keeps the NUL in the string, so the refusal is really tested.
    EXPECT_EQ(doc.Set("s", "k", std::string("nul\0", 4)), IniEditStatus::kBadValue);
    // Still empty after six refusals, which shows that none of them left a section or key behind.
    EXPECT_EQ(doc.Serialize(), "");
}

TEST(IniDocument, OddBytesParseWithoutHarm) {
    // Covers a NUL inside a section name, keys with empty names, an unclosed header and a doubled
    // carriage return. The length passed below drops only the literal's closing NUL and keeps the
    // embedded one.
    static constexpr char kJunk[] = "[\0\xff]\n=\n[no close\n\r\r\n==x\n[s]\nk\xe9y=v\xe9\n";
    std::string junk(kJunk, sizeof kJunk - 1);
    IniDocument doc = IniDocument::Parse(junk);
    EXPECT_EQ(doc.Serialize(), junk);
    EXPECT_EQ(doc.Get("s", "k\xe9y"), "v\xe9");
    EXPECT_EQ(doc.KeyNames("s"), std::vector<std::string>{"k\xe9y"});
}

}  // namespace
}  // namespace platform
