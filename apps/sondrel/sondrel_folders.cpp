/*
 * Joins the suite's data folder with the platform's names for its sub-folders, so those names are
 * not spelled out here.
 */
#include "sondrel_folders.h"

#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"

namespace sondrel {
namespace {

std::string Sub(const std::string& data, platform::SuiteFolder folder) {
    return platform::JoinPath(data, platform::SuiteFolderName(folder));
}

}  // namespace

std::string SondrelFolders::Docbase() const {
    return Sub(data, platform::SuiteFolder::kDocbase);
}
std::string SondrelFolders::Desktop() const {
    return Sub(data, platform::SuiteFolder::kDesktop);
}
std::string SondrelFolders::Inbox() const {
    return Sub(data, platform::SuiteFolder::kInbox);
}
std::string SondrelFolders::Examples() const {
    return Sub(data, platform::SuiteFolder::kExamples);
}

SondrelFolders SondrelFolders::FromEnvironment() {
    // The values follow the member order, program then data; both are strings, so swapping them
    // would still compile.
    return SondrelFolders{platform::ExecutableFolder(), platform::SuiteHome()};
}

}  // namespace sondrel
