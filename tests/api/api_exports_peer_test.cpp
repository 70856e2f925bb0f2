// The dynamic symbols of libqel.so, listed by nm: exactly the functions that
// qel.h declares with QEL_API, and no C++ name.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace {

// Compares two sets of names, one matched by a regular expression in the header text and one
// printed by nm for the built library. Sets drop order and repeats, so the test fails exactly when
// a name is on one side only.
std::set<std::string> DeclaredFunctions() {
    std::ifstream in(QEL_HEADER_PATH);
    std::stringstream text;
    text << in.rdbuf();
    std::string header = text.str();
    std::set<std::string> names;
    // Allows one word as return type, with stars on either side of the space, and captures the
    // name before the parenthesis. A declaration with a two-word return type would not be matched.
    std::regex decl(R"(QEL_API\s+[A-Za-z_0-9]+\**\s+\**([A-Za-z_0-9]+)\s*\()");
    for (std::sregex_iterator it(header.begin(), header.end(), decl), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

TEST(ExportsPeerTest, LibraryExportsExactlyTheDeclaredFunctions) {
    SCRIVIX_REQUIRE_PEER(nm, "nm");
    auto r = scrivix::testing::RunProgram({nm, "-D", "--defined-only", QEL_LIBRARY_PATH});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> exported;
    std::istringstream lines(r.out);
    std::string address, kind, name;
    // Each line has three fields. Undefined symbols have no address and would shift the fields,
    // which is why nm is run with --defined-only.
    while (lines >> address >> kind >> name) {
        exported.insert(name);
    }
    std::set<std::string> declared = DeclaredFunctions();
    // A floor that catches a header that could not be read or a pattern that stopped matching.
    EXPECT_GT(declared.size(), 80u);
    EXPECT_EQ(exported, declared);
}

}  // namespace
