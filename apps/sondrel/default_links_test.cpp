/*
 * Runs the link functions on real files under a temporary home and compares what is then on disk.
 * Names lists a folder and Read parses a link back, so the checks cover file names as well as
 * contents. The tests climb from list parsing and folder emptying through single links and the
 * rebuilt launcher to the whole of MakeDefaultLinks, and end with ReadOpenCommand, which turns
 * desktop entries into commands.
 */
#include "default_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/desktop_link.h"
#include "platform/qt/temp_home.h"
#include "program_associations.h"
#include "sondrel_test_support.h"

namespace sondrel {
namespace {

using testing::WriteProgram;
using testing::WriteText;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted; expected lists must be
    // written in byte order, where "D" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

platform::DesktopLink Read(const std::string& file) {
    platform::DesktopLink link;
    // ASSERT_EQ can't be used in a function that returns a value. After a failed read the test
    // goes on with whatever link holds, so further checks may fail as well.
    EXPECT_EQ(platform::ReadLinkFile(file, link), platform::LinkStatus::kOk) << file;
    return link;
}

TEST(TakeLastExtension, FromTheEndOfTheList) {
    // The added blanks at both ends must not reach an extension: with the last one left on, ".wpf
    // " would be five characters long and malformed.
    std::string list = std::string("  ") + kLauncherExtensions + " ";
    std::string ext;
    std::vector<std::string> taken;
    ExtensionTake take;
    // Each pass shortens the list; once ".doc" is taken it is empty and the next call gives kNone.
    while ((take = TakeLastExtension(list, ext)) != ExtensionTake::kNone) {
        EXPECT_EQ(take, ExtensionTake::kTaken);
        taken.push_back(ext);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{".wpf", ".wk1", ".bmp", ".txt", ".xls", ".doc"}));
}

TEST(TakeLastExtension, MalformedExtensionsAreSkippedOver) {
    struct Case {
        std::string list;
        ExtensionTake take;
        std::string ext;
        std::string rest;
    };
    // ".html" is too long and ".rt" too short, while ".x y" has the right length but holds a
    // blank. The last column shows that malformed text leaves the list too, and that text without
    // a dot stays.
    const Case cases[] = {
        {".doc.html", ExtensionTake::kMalformed, ".html", ".doc"},
        {".doc.x y", ExtensionTake::kMalformed, ".x y", ".doc"},
        {".doc.rt", ExtensionTake::kMalformed, ".rt", ".doc"},
        {"doc", ExtensionTake::kNone, "", "doc"},
        {"   ", ExtensionTake::kNone, "", ""},
        {".txt", ExtensionTake::kTaken, ".txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string list = c.list;
        std::string ext;
        EXPECT_EQ(TakeLastExtension(list, ext), c.take);
        // With kNone nothing is written to ext, so there is no extension to compare.
        if (c.take != ExtensionTake::kNone) {
            EXPECT_EQ(ext, c.ext);
        }
        EXPECT_EQ(list, c.rest);
    }
}

TEST(EmptyLinkFolder, RemovesOnlyLinkFiles) {
    platform::testing::TempHome home;
    const std::string dir = home.file("desktop");
    // The first four names have the accepted endings. The others must stay: two have further
    // characters after ".lnk", one has no link ending and "mixed.Lnk" has an unlisted spelling.
    for (const char* name : {"a.lnk", "b.LNK", "c.pif", "D.PIF", "notes.lnk.txt", "x.lnkx",
                             "plain.txt", "mixed.Lnk"}) {
        WriteText(dir + "/" + name, "x");
    }
    // A folder is kept even when its name ends like a link file.
    platform::CreateFolderPath(dir + "/folder.lnk");
    WriteText(home.file("outside.txt"), "keep me");
    // The symbolic link must go while the file it points to, outside the folder, stays. ASSERT_EQ
    // stops the test here, as the later checks would prove nothing without the link.
    ASSERT_EQ(::symlink(home.file("outside.txt").c_str(), (dir + "/pointer.lnk").c_str()), 0);
    EXPECT_EQ(EmptyLinkFolder(dir), 0);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder.lnk", "mixed.Lnk", "notes.lnk.txt",
                                                    "plain.txt", "x.lnkx"}));
    EXPECT_TRUE(platform::IsFile(home.file("outside.txt")));
    EXPECT_EQ(EmptyLinkFolder(home.file("missing")), 1);
}

TEST(MakeProgramLink, NamedAfterTheProgramKeepingItsArguments) {
    platform::testing::TempHome home;
    // Dots in the folder name must not affect the link name; only the program's file name is cut,
    // at its first dot.
    const std::string dir = home.file("dot.folder/desktop");
    platform::CreateFolderPath(dir);
    const std::string prog = home.file("My Programs/word.pad.bin");
    WriteProgram(prog);
    // The blanks in the program path and in "a b" show that target and arguments come back from
    // the link file unsplit.
    ASSERT_TRUE(MakeProgramLink({prog, "--new", "a b"}, dir, ""));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"word.lnk"});
    const platform::DesktopLink link = Read(dir + "/word.lnk");
    EXPECT_EQ(link.type, platform::LinkType::kApplication);
    EXPECT_EQ(link.target, prog);
    EXPECT_EQ(link.arguments, (std::vector<std::string>{"--new", "a b"}));
    EXPECT_EQ(link.description, "");
    EXPECT_FALSE(MakeProgramLink({}, dir, ""));
    EXPECT_FALSE(MakeProgramLink({"relative/prog"}, dir, ""));
}

TEST(RebuildLauncherLinks, StartsFromAnEmptyStoreAndWritesOneLinkPerProgram) {
    platform::testing::TempHome home;
    const std::string dir = home.file("suite/desktop");
    // Both old links must be gone afterwards, the user's own included, because the rebuild empties
    // the store first.
    WriteText(dir + "/_1213204512.LNK", "user added");
    WriteText(dir + "/old.pif", "old");
    const std::string viewer = home.file("bin/viewer");
    const std::string writer = home.file("bin/writer");
    WriteProgram(viewer);
    WriteProgram(writer);
    std::vector<std::string> asked;
    // Records each question, so the test can show that all six extensions are asked for from the
    // end of the list, and that an answer of nothing doesn't stop the loop.
    const AssociationLookup lookup = [&](const std::string& ext) -> std::optional<ProgramCommand> {
        asked.push_back(ext);
        if (ext == ".doc") {
            return ProgramCommand{writer};
        }
        if (ext == ".txt" || ext == ".bmp") {
            return ProgramCommand{viewer, "--view"};
        }
        return std::nullopt;
    };
    // The result is 1 because ".wpf", ".wk1" and ".xls" have no program. The three others are
    // still linked, and as ".bmp" and ".txt" share the viewer they make two files, not three.
    EXPECT_EQ(RebuildLauncherLinks(dir, kLauncherExtensions, lookup), 1);
    EXPECT_EQ(asked, (std::vector<std::string>{".wpf", ".wk1", ".bmp", ".txt", ".xls", ".doc"}));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"viewer.lnk", "writer.lnk"}));
    EXPECT_EQ(Read(dir + "/viewer.lnk").arguments, std::vector<std::string>{"--view"});
    // A second run gives the same store.
    EXPECT_EQ(RebuildLauncherLinks(dir, kLauncherExtensions, lookup), 1);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"viewer.lnk", "writer.lnk"}));
}

// Each test gets a new home with both suite programs in place, so suite links have real targets
// and no store is carried over from another test.
class DefaultLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        folders_ = {home_.file("bin"), home_.file("suite")};
        WriteProgram(folders_.program + "/markora");
        WriteProgram(folders_.program + "/tarvik");
    }
    platform::testing::TempHome home_;
    SondrelFolders folders_;
};

TEST_F(DefaultLinks, WithVelpaIniAndItsSampleFolder) {
    // The blank in the folder name and the CRLF line ends below check that the base directory is
    // read whole and without a trailing carriage return.
    const std::string base = home_.file("Scrivix Pro");
    WriteProgram(base + "/velpa");
    platform::CreateFolderPath(base + "/sample");
    WriteText(home_.file("windows/velpa.ini"),
              "[Scrivix Professional 4.0]\r\nBase Directory=" + base + "\r\n");
    // The empty lookup leaves the associated programs out, so the launcher holds just the velpa
    // and suite links.
    ASSERT_TRUE(MakeDefaultLinks(folders_, {}));
    EXPECT_EQ(Names(folders_.Desktop()),
              (std::vector<std::string>{"markora.lnk", "tarvik.lnk", "velpa.lnk"}));
    EXPECT_EQ(Read(folders_.Desktop() + "/velpa.lnk").target, base + "/velpa");
    EXPECT_EQ(Read(folders_.Desktop() + "/markora.lnk").target, folders_.program + "/markora");
    EXPECT_EQ(Read(folders_.Desktop() + "/tarvik.lnk").type, platform::LinkType::kApplication);
    EXPECT_EQ(Names(folders_.Docbase()),
              (std::vector<std::string>{"examples.lnk", "inbox.lnk", "sample.lnk"}));
    struct Want {
        const char* file;
        std::string target;
        const char* alias;
    };
    // Compares both halves of each docbase link: the folder it leads to and the description that
    // serves as its alias.
    for (const Want& w : {Want{"inbox.lnk", folders_.Inbox(), "Inbox"},
                          Want{"examples.lnk", folders_.Examples(), "Examples"},
                          Want{"sample.lnk", base + "/sample", "Sample"}}) {
        SCOPED_TRACE(w.file);
        const platform::DesktopLink link = Read(folders_.Docbase() + "/" + w.file);
        EXPECT_EQ(link.target, w.target);
        EXPECT_EQ(link.description, w.alias);
    }
}

TEST_F(DefaultLinks, WithoutVelpaIniOnlyInboxAndExamples) {
    ASSERT_TRUE(MakeDefaultLinks(folders_, {}));
    // Without the ini file there is no base directory, so velpa.lnk is missing, yet the suite
    // links are still made and the call succeeds.
    EXPECT_EQ(Names(folders_.Desktop()), (std::vector<std::string>{"markora.lnk", "tarvik.lnk"}));
    EXPECT_EQ(Names(folders_.Docbase()), (std::vector<std::string>{"examples.lnk", "inbox.lnk"}));
}

TEST_F(DefaultLinks, WithoutTheProgramFolderNothingIsWritten) {
    folders_.program.clear();
    EXPECT_FALSE(MakeDefaultLinks(folders_, {}));
    // The missing folder shows that the check for an empty program folder comes before the
    // launcher store is created.
    EXPECT_FALSE(platform::PathExists(folders_.Desktop()));
}

TEST(ReadOpenCommand, DefaultApplicationOfTheTypeAsAnArgumentList) {
    platform::testing::TempHome home;
    // Narrows the data folders to the test's own, so applications installed on the machine can't
    // change the answers.
    home.env().Set("XDG_DATA_DIRS", home.file("xdgdirs") + ":" + testing::MimeOnlyDataDir());
    const std::string writer = home.file("bin dir/writer");
    WriteProgram(writer);
    WriteText(home.file("data/applications/writer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Writer\nExec=\"" + writer + "\" --new %U\n");
    WriteText(home.file("xdgdirs/applications/sheet.desktop"),
              "[Desktop Entry]\nType=Application\nName=Sheet\nExec=\"" + writer +
                  "\" --sheet; rm -rf x %f\n");
    // "gone.desktop" has no entry file. For the first type the search moves on to writer.desktop;
    // for the Lotus type nothing else is listed, so ".wk1" gives no command.
    WriteText(home.file("config/mimeapps.list"),
              "[Default Applications]\napplication/msword=gone.desktop;writer.desktop;\n"
              "application/vnd.ms-excel=sheet.desktop\n"
              "application/vnd.lotus-1-2-3=gone.desktop\n");
    // The quoted path stays one argument despite its blank, and the field code %U is dropped, as
    // is %f in the next case.
    EXPECT_EQ(ReadOpenCommand(".doc"), (ProgramCommand{writer, "--new"}));
    // The Exec line is an argument list: nothing in it is run by a shell.
    EXPECT_EQ(ReadOpenCommand(".xls"), (ProgramCommand{writer, "--sheet;", "rm", "-rf", "x"}));
    EXPECT_EQ(ReadOpenCommand(".wk1"), std::nullopt);
    // This type has no default in the list above, and neither has that of ".wpf", so both give
    // nothing.
    EXPECT_EQ(ReadOpenCommand(".txt"), std::nullopt);
    EXPECT_EQ(ReadOpenCommand(".wpf"), std::nullopt);
}

}  // namespace
}  // namespace sondrel
