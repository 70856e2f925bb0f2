// Markora's one engine client for the life of the process. The engine starts
// from the suite's "Base Directory" with its temporary files in ImgTmp;
// whoever wants an empty client resets it (destroy and create again).
#pragma once

#include "qel.h"

#include <string>

namespace markora {

class EngineClient {
  public:
    EngineClient() = default;
    ~EngineClient();
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    // 0xF014 when base_dir is empty (the engine is not touched); otherwise the
    // answer of QelInit or QelClientCreate.
    QelStatus Start(const std::string& base_dir, const std::string& imgtmp);
    void Stop();
    // A new client that holds no page.
    QelStatus Reset();
    // The client, created again when a reset could not make one (null when
    // that fails too).
    QelClient Ready();
    QelClient get() const { return client_; }
    bool started() const { return started_; }

  private:
    QelClient client_ = nullptr;
    bool started_ = false;
};

}  // namespace markora
