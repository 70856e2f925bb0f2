// The engine started for a benchmark or an evaluation run, and its pages
// taken through reading, deskewing, locating and recognition, through the
// public API.
#pragma once

#include <cstdint>
#include <string>

#include "qel.h"

namespace benchengine {

// A folder of our own made below $TMPDIR (or /tmp) by mkdtemp, named
// NAME.XXXXXX; empty when it cannot be made.
std::string PrivateFolder(const std::string& name);

// The engine started on a program folder with a private work folder and one
// client; when it goes, the client is destroyed, the engine stopped and the
// folder removed.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Starts the engine on PROGRAM with a work folder named after NAME and
    // makes its client; false, with *error set and nothing held, when a step
    // fails.
    bool Start(const std::string& program, const std::string& name, std::string* error);

    QelClient client() const { return client_; }
    const std::string& folder() const { return folder_; }

private:
    void Stop();

    std::string folder_;
    bool started_ = false;
    QelClient client_ = nullptr;
};

// The image read into a new last page of CLIENT, deskewed and located: 0, or
// the status that stopped it. *page is that page, locked (null when none
// could be inserted), and *index its number. *turned, when given, is the
// skew the deskew job turned the page by (the first word of its skew map, a
// signed value), 0 when it left the page as it was.
QelStatus PageLocate(QelClient client, const std::string& image, QelPage* page, uint16_t* index,
                     uint16_t* turned = nullptr);

// The same, then recognized: QelRecognizeDone (a picture that could not be
// cut out counts as done), or the status that stopped it.
QelStatus PageRecognize(QelClient client, const std::string& image, QelPage* page,
                        uint16_t* index, uint16_t* turned = nullptr);

}  // namespace benchengine
