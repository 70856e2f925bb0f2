// The folders Sondrel works in: where the suite's programs are installed and
// the suite's writable folder, which holds Shelvix's two link stores
// ("docbase" and "desktop") and the default docbases ("inbox", "examples").
#pragma once

#include <string>

namespace sondrel {

struct SondrelFolders {
    std::string program;  // the suite's executables (markora, tarvik), side by side
    std::string data;     // the writable suite folder ($SCRIVIX_HOME)

    std::string Docbase() const;
    std::string Desktop() const;
    std::string Inbox() const;
    std::string Examples() const;

    // The folders of this installation, with their environment overrides.
    static SondrelFolders FromEnvironment();
};

}  // namespace sondrel
