/*
 * Checks where the suite looks for its folders by setting environment variables, laying out small
 * files in a temporary home and comparing the paths that come back. The base fixture gives each
 * test a home of its own with the overriding variables cleared, so a test sets just those it is
 * about. A second fixture adds a fake build tree and a fake install prefix, and follows the search
 * for the engine's data from velpa.ini through the installed folder to the build marker.
 */
#include "platform/base/suite_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/base/path_util.h"
#include "platform/base/scoped_env.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using platform::testing::ScopedEnv;

class SuiteFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing these keeps the settings of the shell that runs the tests out of the results;
        // an exported XDG_DATA_HOME, for one, would break the checks of the default paths.
        for (const char* v : {"SCRIVIX_HOME", "SCRIVIX_WINDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                              "XDG_RUNTIME_DIR", "TMPDIR"}) {
            env_.Clear(v);
        }
        env_.Set("HOME", home_.path().string());
    }
    std::string Home() const { return home_.path().string(); }

    scrivix::testing::TempDir home_;
    ScopedEnv env_;
};

TEST_F(SuiteFoldersTest, DefaultsFollowTheHome) {
    EXPECT_EQ(ConfigHome(), Home() + "/.config");
    EXPECT_EQ(DataHome(), Home() + "/.local/share");
    EXPECT_EQ(WindowsFolder(), Home() + "/.config");
    EXPECT_EQ(SuiteHome(), Home() + "/.local/share/scrivix");
    EXPECT_EQ(SuiteFolderPath(SuiteFolder::kDocbase), Home() + "/.local/share/scrivix/docbase");
    EXPECT_EQ(SuiteFolderPath(SuiteFolder::kImgTmp), Home() + "/.local/share/scrivix/ImgTmp");
    EXPECT_EQ(TempFolder(), "/tmp");
    EXPECT_EQ(VelpaIniPath(), Home() + "/.config/velpa.ini");
}

TEST_F(SuiteFoldersTest, EachVariableOverridesItsFolder) {
    // With only the XDG variables set, the Windows folder and the suite home are derived from
    // them. They stay set below, so the later checks show that the SCRIVIX variables win over
    // them.
    env_.Set("XDG_CONFIG_HOME", "/cfg");
    env_.Set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(WindowsFolder(), "/cfg");
    EXPECT_EQ(SuiteHome(), "/data/scrivix");
    env_.Set("SCRIVIX_WINDIR", "/win");
    env_.Set("SCRIVIX_HOME", "/suite");
    env_.Set("TMPDIR", "/scratch");
    EXPECT_EQ(WindowsFolder(), "/win");
    EXPECT_EQ(SuiteFolderPath(SuiteFolder::kDesktop), "/suite/desktop");
    EXPECT_EQ(SuiteFolderPath(SuiteFolder::kInbox), "/suite/inbox");
    EXPECT_EQ(SuiteFolderPath(SuiteFolder::kExamples), "/suite/examples");
    EXPECT_EQ(TempFolder(), "/scratch");
}

TEST_F(SuiteFoldersTest, EmptyOrRelativeValuesCountAsUnset) {
    env_.Set("XDG_CONFIG_HOME", "");
    env_.Set("SCRIVIX_HOME", "relative/path");
    env_.Set("TMPDIR", "");
    EXPECT_EQ(ConfigHome(), Home() + "/.config");
    EXPECT_EQ(SuiteHome(), Home() + "/.local/share/scrivix");
    EXPECT_EQ(TempFolder(), "/tmp");
}

TEST_F(SuiteFoldersTest, RuntimeFolderFallsBackToAPrivateFolder) {
    env_.Set("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(RuntimeFolder(), "/run/user/4242");
    env_.Clear("XDG_RUNTIME_DIR");
    env_.Set("TMPDIR", Home());
    std::string fallback = RuntimeFolder();
    EXPECT_EQ(fallback, Home() + "/scrivix-runtime-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Someone else's (or an open) folder under that name is never used.
    ::chmod(fallback.c_str(), 0755);
    EXPECT_EQ(RuntimeFolder(), "");
}

TEST_F(SuiteFoldersTest, VelpaBaseDirectoryIsReadFromTheWindowsFolder) {
    env_.Set("SCRIVIX_WINDIR", Home());
    EXPECT_FALSE(ReadVelpaBaseDirectory().has_value());
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. Lower-case names must still match, the carriage return must not end up in the
    // value, and the space inside the path must stay.
    std::ofstream(Home() + "/velpa.ini") << "[scrivix professional 4.0]\r\n"
                                            "base directory=/opt/velpa data\r\n";
    EXPECT_EQ(ReadVelpaBaseDirectory(), "/opt/velpa data");
    std::ofstream(Home() + "/velpa.ini") << "[Scrivix Professional 4.0]\nBase Directory=\n";
    EXPECT_FALSE(ReadVelpaBaseDirectory().has_value());
    // The slash and 259 letters make 260 characters, 261 with the NUL, one more than
    // kPathBufferSize; 259 characters are the most that fit.
    std::ofstream(Home() + "/velpa.ini")
        << "[Scrivix Professional 4.0]\nBase Directory=/" << std::string(259, 'x') << "\n";
    EXPECT_FALSE(ReadVelpaBaseDirectory().has_value());  // too long for the buffer
}

TEST_F(SuiteFoldersTest, InstalledDataFolderLiesBesideTheProgramsFolder) {
    const std::string prefix = Home() + "/prefix";
    const std::string bin = prefix + "/bin";
    const std::string data = prefix + "/share/scrivix";
    ASSERT_EQ(CreateFolderPath(bin), 0);
    EXPECT_EQ(InstalledDataFolder(bin), "");  // a build tree: no data beside it
    ASSERT_EQ(CreateFolderPath(data), 0);
    EXPECT_EQ(InstalledDataFolder(bin), "");  // a folder without vq.db is none
    std::ofstream(data + "/vq.db") << "x";
    EXPECT_EQ(InstalledDataFolder(bin), data);
    EXPECT_EQ(InstalledDataFolder(""), "");
}

TEST_F(SuiteFoldersTest, EngineProgramFolderPrefersVelpaIni) {
    // The test executable lies in a build tree: nothing is installed beside it.
    env_.Clear("SCRIVIX_WINDIR");
    env_.Set("XDG_CONFIG_HOME", Home());
    EXPECT_FALSE(EngineProgramFolder().has_value());
    std::ofstream(Home() + "/velpa.ini") << "[Scrivix Professional 4.0]\nBase Directory=/opt/q\n";
    EXPECT_EQ(EngineProgramFolder(), "/opt/q");
    // This moves the search to a folder that is never made, so the velpa.ini in the home is no
    // longer seen, and a named Windows folder also rules out the program's own data.
    env_.Set("SCRIVIX_WINDIR", Home() + "/elsewhere");
    EXPECT_FALSE(EngineProgramFolder().has_value());
}

TEST_F(SuiteFoldersTest, ExecutableFolderHoldsThisTest) {
    std::string folder = ExecutableFolder();
    // Stops here on an empty folder, as the paths below would then point at the root. The test
    // relies on its executable being named platform_base_test.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::ifstream(folder + "/platform_base_test").good());
    EXPECT_EQ(ExecutablePath(), folder + "/platform_base_test");
}

// A fake build tree (a program two folders down, its marker beside it, the
// data folder at the top) and a fake install prefix, both in the home.
class ProgramDataTest : public SuiteFoldersTest {
  protected:
    // The base set-up must run first, since it clears the variables and the paths below lie in its
    // home. The config folder is named but not made, so there is no velpa.ini until a test writes
    // one.
    void SetUp() override {
        SuiteFoldersTest::SetUp();
        env_.Set("XDG_CONFIG_HOME", Home() + "/config");
        for (const std::string& program : {BuildProgram(), InstalledProgram()}) {
            ASSERT_EQ(CreateFolderPath(program.substr(0, program.rfind('/'))), 0);
            std::ofstream(program) << "program";
        }
    }
    std::string BuildProgram() const { return Home() + "/build/apps/markora/markora"; }
    std::string BuildData() const { return Home() + "/build/data"; }
    std::string InstalledProgram() const { return Home() + "/prefix/bin/markora"; }
    std::string InstalledData() const { return Home() + "/prefix/share/scrivix"; }
    // The presence of vq.db is what makes a folder count as data, so one letter is enough content.
    // A failed assertion leaves only this helper, not the calling test.
    static void MakeData(const std::string& folder) {
        ASSERT_EQ(CreateFolderPath(folder), 0);
        std::ofstream(folder + "/vq.db") << "x";
    }
    static void Mark(const std::string& program, const std::string& line) {
        std::ofstream(program + kBuildDataMarkerSuffix) << line;
    }
};

TEST_F(ProgramDataTest, BuildTreeIsFoundThroughTheMarkerBesideTheProgram) {
    struct Case {
        const char* what;
        std::optional<std::string> marker;  // nothing: no marker file
        bool data;                          // vq.db in the build's data folder
        bool found;
    };
    // The program lies in build/apps/markora, so ../../data leads to build/data, while ../data
    // leads to build/apps/data, which does not exist. A trailing slash must not show up in the
    // answer, as each hit is compared with BuildData() exactly.
    const Case cases[] = {
        {"marker and data", "../../data\n", true, true},
        {"marker without a newline", "../../data", true, true},
        {"marker written with CRLF", "../../data\r\n", true, true},
        {"a trailing slash", "../../data/\n", true, true},
        {"no marker: a tree shaped like a build is not one", std::nullopt, true, false},
        {"marker but no vq.db", "../../data\n", false, false},
        {"an empty marker", "", true, false},
        {"a marker naming another folder", "../data\n", true, false},
        {"an absolute path is refused", BuildData() + "\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one home, so the data folder and marker of the case before are removed
        // first; otherwise a case without a marker could find the old one.
        std::filesystem::remove_all(BuildData());
        std::filesystem::remove(BuildProgram() + kBuildDataMarkerSuffix);
        if (c.data) {
            MakeData(BuildData());
        }
        if (c.marker) {
            Mark(BuildProgram(), *c.marker);
        }
        const std::string expected = c.found ? BuildData() : "";
        EXPECT_EQ(BuildTreeDataFolder(BuildProgram()), expected);
        EXPECT_EQ(ProgramDataFolder(BuildProgram()), expected);
        // With no velpa.ini and SCRIVIX_WINDIR cleared, the engine's search goes on to the
        // program's data; value_or turns a missing result into the empty string the other two
        // give.
        EXPECT_EQ(EngineProgramFolder(BuildProgram()).value_or(""), expected);
    }
    EXPECT_EQ(BuildTreeDataFolder(""), "");
    EXPECT_EQ(ProgramDataFolder(""), "");
}

TEST_F(ProgramDataTest, InstalledDataComesBeforeAnyBuildTree) {
    // Even a marker beside an installed program (put there by hand) is not
    // read while the installed data folder exists.
    MakeData(BuildData());
    Mark(InstalledProgram(), "../../build/data\n");
    EXPECT_EQ(ProgramDataFolder(InstalledProgram()), BuildData());  // nothing installed yet
    MakeData(InstalledData());
    EXPECT_EQ(ProgramDataFolder(InstalledProgram()), InstalledData());
    EXPECT_EQ(EngineProgramFolder(InstalledProgram()), InstalledData());
    // An installed program without a marker and without its data has none.
    std::filesystem::remove(InstalledProgram() + kBuildDataMarkerSuffix);
    std::filesystem::remove_all(InstalledData());
    // The build's data folder still exists at this point, so the empty answer shows that it is not
    // found without a marker leading to it.
    EXPECT_EQ(ProgramDataFolder(InstalledProgram()), "");
    EXPECT_FALSE(EngineProgramFolder(InstalledProgram()).has_value());
}

TEST_F(ProgramDataTest, VelpaAndTheWindowsFolderComeBeforeTheBuildTree) {
    MakeData(BuildData());
    Mark(BuildProgram(), "../../data\n");
    ASSERT_EQ(EngineProgramFolder(BuildProgram()), BuildData());
    ASSERT_EQ(CreateFolderPath(Home() + "/config"), 0);
    std::ofstream(Home() + "/config/velpa.ini")
        << "[Scrivix Professional 4.0]\nBase Directory=/opt/q\n";
    EXPECT_EQ(EngineProgramFolder(BuildProgram()), "/opt/q");
    std::filesystem::remove(Home() + "/config/velpa.ini");
    // With velpa.ini gone and the marker and data still in place, only this variable is left to
    // explain the empty result.
    env_.Set("SCRIVIX_WINDIR", Home() + "/windows");
    EXPECT_FALSE(EngineProgramFolder(BuildProgram()).has_value());
}

}  // namespace
}  // namespace platform
