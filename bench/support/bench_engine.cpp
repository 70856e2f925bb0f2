/*
 * Holds one engine session at a time and takes a page through jobs that advance one step per call.
 * A job call answering 0 has more to do, so each loop repeats it until a nonzero status, which is
 * either the job's done code or an error. PageRecognize builds on PageLocate, and both need the
 * client of a started Session.
 */
#include "bench_engine.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace benchengine {

std::string PrivateFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name +
                         ".XXXXXX";
    // mkdtemp overwrites the X's in place, so folder then holds the real name.
    return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

Session::~Session() { Stop(); }

// Releases in reverse order of Start, and clears each member so that a repeated or partial stop
// skips what is not held.
void Session::Stop() {
    if (client_ != nullptr) {
        QelClientDestroy(client_);
        client_ = nullptr;
    }
    if (started_) {
        QelTerm();
        started_ = false;
    }
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

bool Session::Start(const std::string& program, const std::string& name, std::string* error) {
    Stop();
    folder_ = PrivateFolder(name);
    if (folder_.empty()) {
        *error = "cannot make a private folder";
        return false;
    }
    if (QelInit(program.c_str(), folder_.c_str()) != 0) {
        Stop();
        *error = "cannot start the engine on " + program;
        return false;
    }
    started_ = true;
    if (QelClientCreate(&client_) != 0) {
        // Nulled so that Stop ends the engine without destroying a client that was never made.
        client_ = nullptr;
        Stop();
        *error = "cannot make an engine client";
        return false;
    }
    return true;
}

QelStatus PageLocate(QelClient client, const std::string& image, QelPage* page, uint16_t* index,
                     uint16_t* turned) {
    *page = nullptr;
    uint16_t map[5] = {};
    uint16_t skew = 0;
    *index = QelClientPageTotalGet(client);
    QelStatus st = QelClientPageInsert(client, *index);
    if (st == 0 && (st = QelClientPageNLock(client, *index, page)) != 0) {
        *page = nullptr;
    }
    if (st == 0) {
        st = QelImageFileRead(QelPageImageGet(*page), image.c_str(), 1, 0);
    }
    while (st == 0 && (st = QelPageDeskew(*page, client, map)) == 0) {
        // Keeps the last nonzero value: steps giving 0, 12, 0 leave 12.
        skew = map[0] != 0 ? map[0] : skew;
    }
    if (turned != nullptr) {
        *turned = skew;
    }
    if (st == QelDeskewDone) {
        while ((st = QelPageLocate(*page, client)) == 0) {
        }
    }
    // Success becomes 0 here, while PageRecognize reports it as QelRecognizeDone.
    return st == QelLocateDone ? 0 : st;
}

QelStatus PageRecognize(QelClient client, const std::string& image, QelPage* page,
                        uint16_t* index, uint16_t* turned) {
    QelStatus st = PageLocate(client, image, page, index, turned);
    if (st == 0) {
        while ((st = QelPageRecognize(*page, client)) == 0) {
        }
    }
    return st == QelErrPictureClip ? QelRecognizeDone : st;
}

}  // namespace benchengine
