/*
 * Pairs the engine's start and end with the one client handle. The two states are separate: the
 * engine can be started while the client is null after a failed creation, and Ready then tries
 * again.
 */
#include "engine_client.h"

namespace markora {

EngineClient::~EngineClient() { Stop(); }

QelStatus EngineClient::Start(const std::string& base_dir, const std::string& imgtmp) {
    if (base_dir.empty()) {
        return QelErrInit;
    }
    if (const QelStatus rc = QelInit(base_dir.c_str(), imgtmp.c_str()); rc != 0) {
        return rc;
    }
    started_ = true;
    if (const QelStatus rc = QelClientCreate(&client_); rc != 0) {
        client_ = nullptr;
        // QelInit has succeeded by now, so it is undone here, and a later Stop finds nothing left
        // to end.
        QelTerm();
        started_ = false;
        return rc;
    }
    return 0;
}

void EngineClient::Stop() {
    // The client goes before the engine that made it.
    if (client_) {
        QelClientDestroy(client_);
        client_ = nullptr;
    }
    if (started_) {
        QelTerm();
        started_ = false;
    }
}

QelStatus EngineClient::Reset() {
    if (!started_) {
        return QelErrInit;
    }
    if (client_) {
        QelClientDestroy(client_);
        client_ = nullptr;
    }
    const QelStatus rc = QelClientCreate(&client_);
    if (rc != 0) {
        client_ = nullptr;
    }
    return rc;
}

QelClient EngineClient::Ready() {
    if (!client_ && started_ && QelClientCreate(&client_) != 0) {
        client_ = nullptr;
    }
    return client_;
}

}  // namespace markora
