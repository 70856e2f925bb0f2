/*
 * Tests links through real files in a temporary folder and through the text functions directly.
 * The file tests write a link, look at the raw text for the expected keys and read it back to
 * compare fields. The others feed in hand-written Exec lines and entries, including ones that must
 * be refused.
 */
#include "platform/base/desktop_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace platform {
namespace {

// Reads the file without the link parser, so an error made the same way in writing and parsing can
// still show up.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(DesktopLink, FolderLinkIsATypeLinkEntry) {
    scrivix::testing::TempDir dir;
    // The spaces and the percent sign must be percent-encoded in the URL; the percent itself
    // becomes %25.
    std::string folder = dir.file("My Letters 100%");
    ::mkdir(folder.c_str(), 0700);
    DesktopLink link = MakeLinkForTarget(folder, "Letters alias");
    EXPECT_EQ(link.type, LinkType::kLink);
    std::string path = dir.file("Letters_1213204512.LNK");
    ASSERT_EQ(WriteLinkFile(path, link), LinkStatus::kOk);
    std::string text = Slurp(path);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Link\n"), std::string::npos);
    EXPECT_NE(text.find("URL=" + FileUrlFromPath(folder) + "\n"), std::string::npos);
    EXPECT_NE(text.find("My%20Letters%20100%25"), std::string::npos);
    EXPECT_NE(text.find("Comment=Letters alias\n"), std::string::npos);
    DesktopLink back;
    ASSERT_EQ(ReadLinkFile(path, back), LinkStatus::kOk);
    EXPECT_EQ(back.target, folder);
    EXPECT_EQ(back.description, "Letters alias");
}

TEST(DesktopLink, ProgramLinkKeepsArgumentsExactly) {
    scrivix::testing::TempDir dir;
    // The program's own path needs quoting too, since it goes into the Exec line as the first
    // argument. The execute bit set below makes the link an Application.
    std::string program = dir.file("odd \"prog\" $HOME");
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    DesktopLink link = MakeLinkForTarget(program, "line one\nline two");
    ASSERT_EQ(link.type, LinkType::kApplication);
    // Each argument aims at one rule: the space, apostrophe and semicolon force quotes, the
    // backslash and backtick are also escaped, the percent is doubled, and the empty one survives
    // only as a pair of quotes.
    link.arguments = {"a b", "it's", "back\\slash", "100%", "`cmd`", "", "; rm -rf /"};
    std::string path = dir.file("prog.lnk");
    ASSERT_EQ(WriteLinkFile(path, link), LinkStatus::kOk);
    EXPECT_NE(Slurp(path).find("Type=Application\n"), std::string::npos);
    DesktopLink back;
    ASSERT_EQ(ReadLinkFile(path, back), LinkStatus::kOk);
    EXPECT_EQ(back.type, LinkType::kApplication);
    EXPECT_EQ(back.target, program);
    EXPECT_EQ(back.arguments, link.arguments);
    // The line break is stored as \n within the Comment line, so it cannot start a new line in the
    // file.
    EXPECT_EQ(back.description, "line one\nline two");
    EXPECT_EQ(back.icon, "odd \"prog\" $HOME");
}

TEST(DesktopLink, ExecQuotingFollowsTheDesktopEntryRules) {
    EXPECT_EQ(QuoteExecArguments({"/usr/bin/tool", "plain", "with space", "a\"b", "50%"}),
              "/usr/bin/tool plain \"with space\" \"a\\\"b\" 50%%");
    // The bare %U is dropped, the quoted %f stays as text, and 5%% is read as 5%.
    auto args = SplitExecArguments("/usr/bin/tool %U \"x y\" 5%% \"%f\"");
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (std::vector<std::string>{"/usr/bin/tool", "x y", "5%", "%f"}));
    EXPECT_FALSE(SplitExecArguments("/bin/x \"unterminated").has_value());
    EXPECT_FALSE(SplitExecArguments("   ").has_value());
}

// The refused cases stop at different checks: no type, an unknown type, another scheme, a cut
// escape, an encoded NUL, a URL without the two slashes, a relative program and an open quote.
// Only the last case is accepted.
TEST(DesktopLink, ForeignAndBrokenFilesAreRefused) {
    struct Case {
        const char* text;
        LinkStatus status;
    } cases[] = {
        {"", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Directory\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Link\nURL=https://example.org/\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Link\nURL=file:///a%2\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Link\nURL=file:///a%00b\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Link\nURL=file:relative\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Application\nExec=relative-prog\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Application\nExec=\"/bin/x\n", LinkStatus::kMalformed},
        {"[Desktop Entry]\nType=Link\nURL=file://localhost/ok%20here\n", LinkStatus::kOk},
    };
    for (const Case& c : cases) {
        DesktopLink out;
        EXPECT_EQ(ParseDesktopLink(c.text, out), c.status) << c.text;
    }
    DesktopLink ok;
    ParseDesktopLink("[Desktop Entry]\nType=Link\nURL=file://localhost/ok%20here\n", ok);
    EXPECT_EQ(ok.target, "/ok here");
}

TEST(DesktopLink, UpdateChangesOnlyWhatIsGiven) {
    scrivix::testing::TempDir dir;
    std::string path = dir.file("docbase.lnk");
    DesktopLink link;
    link.target = "/data/Letters";
    link.description = "Old alias";
    ASSERT_EQ(WriteLinkFile(path, link), LinkStatus::kOk);
    // The empty optional leaves the target as read from the file, which is checked below.
    ASSERT_EQ(UpdateLinkFile(path, std::nullopt, std::string("New alias")), LinkStatus::kOk);
    DesktopLink back;
    ASSERT_EQ(ReadLinkFile(path, back), LinkStatus::kOk);
    EXPECT_EQ(back.target, "/data/Letters");
    EXPECT_EQ(back.description, "New alias");
    // The status of the failed read is passed on, and no file is created.
    EXPECT_EQ(UpdateLinkFile(dir.file("missing.lnk"), std::nullopt, std::string("x")),
              LinkStatus::kNotFound);
    DesktopLink relative;
    relative.target = "data/Letters";
    EXPECT_EQ(WriteLinkFile(path, relative), LinkStatus::kInvalid);
    // The relative target is refused while the text is being made, before the file is touched, so
    // the earlier link can still be read.
    ASSERT_EQ(ReadLinkFile(path, back), LinkStatus::kOk);  // old file untouched
}

}  // namespace
}  // namespace platform
