// Test helper: a temporary home with every folder of the suite redirected
// into it (HOME, the XDG folders, SCRIVIX_HOME, SCRIVIX_WINDIR), so tests
// never touch the real home. Restores the environment afterwards.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <string>

#include "platform/base/path_util.h"
#include "platform/base/scoped_env.h"
#include "support/temp_dir.h"

namespace platform::testing {

class TempHome {
  public:
    TempHome() {
        std::string h = dir_.path().string();
        for (const char* sub : {"/config", "/data", "/runtime", "/suite", "/windows", "/xdgdirs"}) {
            CreateFolderPath(h + sub);
        }
        ::chmod((h + "/runtime").c_str(), 0700);
        env_.Set("HOME", h);
        env_.Set("XDG_CONFIG_HOME", h + "/config");
        env_.Set("XDG_DATA_HOME", h + "/data");
        env_.Set("XDG_RUNTIME_DIR", h + "/runtime");
        env_.Set("XDG_CONFIG_DIRS", h + "/xdgdirs");
        env_.Set("XDG_DATA_DIRS", h + "/xdgdirs");
        env_.Set("SCRIVIX_HOME", h + "/suite");
        env_.Set("SCRIVIX_WINDIR", h + "/windows");
    }
    std::string path() const { return dir_.path().string(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    QString qpath(const std::string& name = {}) const {
        return QString::fromStdString(name.empty() ? path() : file(name));
    }
    ScopedEnv& env() { return env_; }

  private:
    scrivix::testing::TempDir dir_;
    ScopedEnv env_;
};

}  // namespace platform::testing
