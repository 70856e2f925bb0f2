// CMarkoraApp: one Markora per user ("Velkor 0312"), the engine and its one
// client for the life of the process, the main window and the document, and
// the command line.
#pragma once

#include "main_frame.h"
#include "markora_doc.h"

#include "platform/qt/instance_channel.h"

#include <QStringList>

#include <memory>

namespace markora {

inline constexpr const char* kInstanceName = "Velkor 0312";

struct CommandLine {
    QString path;       // empty: the inbox (New)
    bool scan = false;  // the first argument is exactly "/s" or "/S"
};
// Only a first argument of exactly "/s" or "/S" is the scan switch; any
// argument of "/" and letters alone that names nothing is an ignored switch;
// the first other argument is the path to open.
CommandLine ParseCommandLine(const QStringList& arguments);

class CMarkoraApp {
  public:
    explicit CMarkoraApp(platform::Prompter* prompter);
    ~CMarkoraApp();
    // The start-up; false ends the program.
    bool InitInstance(const QStringList& arguments, bool splash = true);
    void ExitInstance();
    CMainFrame* frame() const { return frame_.get(); }
    CMarkoraDoc* doc() const { return doc_.get(); }
    EngineClient& client() { return client_; }
    platform::InstanceServer* instance() const { return instance_.get(); }

  private:
    platform::Prompter* prompter_;
    EngineClient client_;
    MarkoraContext context_;
    std::unique_ptr<platform::InstanceServer> instance_;
    std::unique_ptr<CMarkoraDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};

int RunMarkora(int argc, char** argv);

}  // namespace markora
