/*
 * Runs the association lookups against a temporary home, with small desktop files and lists
 * written by the tests themselves. One test follows a text file to its default application and
 * back to the desktop file's path; the other turns Exec lines into argument lists.
 */
#include "platform/qt/mime_apps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/qt/temp_home.h"

namespace platform {
namespace {

TEST(MimeApps, DefaultApplicationComesFromTheMimeLists) {
    testing::TempHome home;
    // The MIME database itself comes from the system's data folders.
    home.env().Set("XDG_DATA_DIRS", home.file("xdgdirs") + ":/usr/share");
    std::string apps = home.file("data/applications");
    CreateFolderPath(apps);
    std::ofstream(apps + "/viewer.desktop")
        << "[Desktop Entry]\nType=Application\nExec=viewer %f\n";
    std::ofstream(home.file("doc.txt")) << "text";
    // The first id has no desktop file, so the lookup has to move on to the second entry of the
    // same list.
    std::ofstream(home.file("config/mimeapps.list"))
        << "[Default Applications]\ntext/plain=missing.desktop;viewer.desktop;\n";
    EXPECT_EQ(DefaultApplicationFor(home.qpath("doc.txt")), "viewer.desktop");
    EXPECT_EQ(FindDesktopFile("viewer.desktop"), home.qpath("data/applications/viewer.desktop"));
    EXPECT_FALSE(FindDesktopFile("../viewer.desktop").has_value());
}

TEST(MimeApps, ApplicationCommandIsAnArgumentList) {
    testing::TempHome home;
    std::string apps = home.file("data/applications");
    CreateFolderPath(apps);
    std::string prog = home.file("bin dir/my tool");
    CreateFolderPath(home.file("bin dir"));
    std::ofstream(prog) << "#!/bin/sh\n";
    ::chmod(prog.c_str(), 0755);
    // The program path contains spaces and needs its quotes. The C++ literal writes four
    // backslashes to the file, which the two unescaping steps reduce to the single one expected
    // below.
    std::ofstream(apps + "/tool.desktop")
        << "[Desktop Entry]\nType=Application\nExec=\"" << prog << "\" --open %U \"a\\\\\\\\b\"\n";
    std::ofstream(apps + "/ghost.desktop")
        << "[Desktop Entry]\nType=Application\nExec=no-such-program-anywhere %f\n";
    auto command = DesktopApplicationCommand("tool.desktop");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, (QStringList{QString::fromStdString(prog), "--open", "a\\b"}));
    // The desktop file exists here but its program is not on PATH; the next check covers an id
    // with no file.
    EXPECT_FALSE(DesktopApplicationCommand("ghost.desktop").has_value());
    EXPECT_FALSE(DesktopApplicationCommand("absent.desktop").has_value());
}

}  // namespace
}  // namespace platform
