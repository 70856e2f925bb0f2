#include "first_start.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/base/path_util.h"

namespace sondrel {
namespace {

// True when this call created the folder (private to the user); its parents
// are made as needed.
bool CreateOwnFolder(const std::string& path) {
    const std::string parent = platform::ParentFolder(path);
    if (!parent.empty() && !platform::IsFolder(parent) && platform::CreateFolderPath(parent) != 0) {
        return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0;
}

}  // namespace

FirstStartMade SuiteFirstStart(const SondrelFolders& folders, const AssociationLookup& lookup) {
    FirstStartMade made;
    if (folders.data.empty()) {
        return made;
    }
    CreateOwnFolder(folders.data);
    if (CreateOwnFolder(folders.Desktop())) {
        made.desktop = true;
        MakeLauncherStore(folders, lookup);
    }
    if (CreateOwnFolder(folders.Docbase())) {
        made.docbase = true;
        // The default docbases name folders of the suite folder: a docbase
        // whose folder is missing would greet the user with a question.
        CreateOwnFolder(folders.Inbox());
        CreateOwnFolder(folders.Examples());
        MakeDefaultDocbases(folders);
    }
    return made;
}

}  // namespace sondrel
