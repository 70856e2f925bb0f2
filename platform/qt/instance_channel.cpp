/*
 * Carries short requests between program instances over a local socket, with a file lock deciding
 * which process owns a window class. On the client side the public calls go through Ask, which
 * sends one request and waits for one answer. On the server side Start takes the lock before
 * listening, OnConnection gives each client a buffer in pending_, and OnReadable cuts complete
 * requests out of it for Answer. HandOffDropFiles joins the client calls into find, start if
 * needed, bring forward and send.
 */
#include "platform/qt/instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include "platform/base/suite_folders.h"
#include "platform/qt/process_start.h"
#include "platform/qt/qt_strings.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'S', 'C', 'R', 'X'};
constexpr int kRequestHeader = 9;  // magic, kind, length
constexpr int kAnswerHeader = 5;   // status, length
constexpr quint8 kBringForward = 1;
constexpr quint8 kFind = 2;
constexpr quint8 kHandOff = 3;
constexpr quint8 kDone = 0;
constexpr quint8 kRefused = 1;
constexpr int kPollPauseMs = 50;

// Lowest byte first, whatever the machine's own order: 300 (0x12C) is written as 2C 01 00 00.
void PutU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Needs four bytes from at onwards; callers check the header size first. The cast to quint8 keeps
// bytes from 0x80 up from being sign-extended into the higher bits.
quint32 GetU32(const QByteArray& in, int at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(in[at + i]);
    }
    return v;
}

// Works on UTF-8 bytes, so "#32770" becomes "%2332770". A slash is escaped and cannot add a path
// level, and the percent sign is escaped too, so two different names do not end up with the same
// file.
QString EscapedClass(const QString& window_class) {
    QByteArray utf8 = window_class.toUtf8();
    QString out;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                     b == '.' || b == '_' || b == '-';
        out += plain ? QString(QChar(b)) : QStringLiteral("%%1").arg(b, 2, 16, QChar('0'));
    }
    return out;
}

// Sends one request and reads the answer; nothing when the instance does not
// answer in time or answers nonsense.
std::optional<std::pair<quint8, QByteArray>> Ask(const QString& window_class, quint8 kind,
                                                 const QByteArray& payload, int timeout_ms) {
    if (static_cast<quint32>(payload.size()) > kMaxInstanceMessage) {
        return std::nullopt;
    }
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketPath(window_class));
    if (!socket.waitForConnected(timeout_ms)) {
        return std::nullopt;
    }
    QByteArray request(kMagic, 4);
    request.append(static_cast<char>(kind));
    PutU32(request, static_cast<quint32>(payload.size()));
    request.append(payload);
    socket.write(request);
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesToWrite() > 0) {
        // The floor of 1 matters: once time has run out the difference may be negative, and Qt
        // takes -1 as waiting without limit.
        if (!socket.waitForBytesWritten(std::max<int>(1, timeout_ms - timer.elapsed()))) {
            return std::nullopt;
        }
    }
    QByteArray answer;
    for (;;) {
        answer += socket.readAll();
        // The answer may arrive in pieces, so it is taken only when complete: a 15-byte caption
        // needs 5 + 15 = 20 bytes.
        if (answer.size() >= kAnswerHeader) {
            quint32 length = GetU32(answer, 1);
            if (length > kMaxInstanceMessage) {
                return std::nullopt;
            }
            if (static_cast<quint32>(answer.size() - kAnswerHeader) >= length) {
                return std::pair<quint8, QByteArray>(
                    static_cast<quint8>(answer[0]),
                    answer.mid(kAnswerHeader, static_cast<qsizetype>(length)));
            }
        }
        qint64 left = timeout_ms - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) {
            return std::nullopt;
        }
    }
}

}  // namespace

QString InstanceSocketPath(const QString& window_class) {
    return ToQString(RuntimeFolder()) + "/scrivix-" + EscapedClass(window_class) + ".socket";
}

QString InstanceLockPath(const QString& window_class) {
    return ToQString(RuntimeFolder()) + "/scrivix-" + EscapedClass(window_class) + ".lock";
}

InstanceServer::InstanceServer(const QString& window_class, QObject* parent)
    : QObject(parent), window_class_(window_class) {
    // Restricts the socket to the current user; it has to be set before listen() to take effect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
}

InstanceServer::~InstanceServer() {
    // The sockets are the server's children and go with it; they must not
    // call back into this half-destroyed object on the way.
    for (QLocalSocket* socket : pending_.keys()) {
        socket->disconnect(this);
    }
    pending_.clear();
    // Closed before the lock is released. The other way round, a new owner could already be
    // listening on this path when the close removes the socket file.
    server_.close();
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
    }
}

InstanceServer::Claim InstanceServer::Start() {
    if (RuntimeFolder().empty()) {
        return Claim::kFailed;
    }
    QByteArray lock = InstanceLockPath(window_class_).toUtf8();
    // Close-on-exec keeps programs started from here from inheriting the descriptor, which would
    // hold the lock after this process ends.
    int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Claim::kFailed;
    }
    // Does not wait for a held lock. The kernel drops the lock when its last descriptor closes,
    // also after a crash, so a leftover lock file does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? Claim::kAlreadyRunning : Claim::kFailed;
    }
    lock_fd_ = fd;
    // We hold the lock, so a socket file left there belongs to a dead instance.
    QString path = InstanceSocketPath(window_class_);
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        return Claim::kFailed;
    }
    return Claim::kClaimed;
}

void InstanceServer::OnConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        pending_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            // Deleted later because this runs inside one of the socket's own signals.
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected might not be signalled again, so they
        // are read here.
        if (socket->bytesAvailable() > 0) {
            OnReadable(socket);
        }
    }
}

void InstanceServer::OnReadable(QLocalSocket* socket) {
    auto found = pending_.find(socket);
    if (found == pending_.end()) {
        return;
    }
    found.value() += socket->readAll();
    // Several requests may arrive in one read; each is answered in turn. An
    // answer may reach a client that has hung up, whose disconnect handler then
    // drops its entry, so the entry is looked up afresh for every request.
    for (;;) {
        auto it = pending_.find(socket);
        if (it == pending_.end()) {
            return;
        }
        QByteArray& buffer = it.value();
        if (buffer.size() < kRequestHeader) {
            return;
        }
        // The length follows four magic bytes and the kind byte, hence offset 5.
        quint32 length = GetU32(buffer, 5);
        if (!buffer.startsWith(QByteArray(kMagic, 4)) || length > kMaxInstanceMessage) {
            // Erased before the abort, whose disconnected signal removes the entry itself and
            // would leave this iterator stale.
            pending_.erase(it);
            socket->abort();
            return;
        }
        // An incomplete request stays in the buffer until the next readyRead: with a length of
        // 100, nothing happens before 109 bytes are there.
        if (static_cast<quint32>(buffer.size() - kRequestHeader) < length) {
            return;
        }
        auto kind = static_cast<quint8>(buffer[4]);
        QByteArray payload = buffer.mid(kRequestHeader, static_cast<qsizetype>(length));
        // The request leaves the buffer before it is answered. A slot that runs an event loop can
        // re-enter OnReadable for this socket, which would otherwise find the same request and
        // answer it twice.
        buffer.remove(0, kRequestHeader + static_cast<qsizetype>(length));
        QPointer<QLocalSocket> alive(socket);
        Answer(socket, kind, payload);
        if (alive.isNull()) {
            return;
        }
    }
}

// The reply is written after the signal's directly connected slots return, so a slow slot can
// outlast the client's wait. An unknown kind is refused with an empty payload, and the connection
// stays open.
void InstanceServer::Answer(QLocalSocket* socket, quint8 kind, const QByteArray& payload) {
    // The signals below may run an event loop (a prompt), during which the
    // client can hang up and its socket be deleted.
    QPointer<QLocalSocket> alive(socket);
    quint8 status = kDone;
    QByteArray answer;
    if (kind == kBringForward) {
        emit bringForwardRequested();
    } else if (kind == kFind) {
        answer = caption_.toUtf8();
    } else if (kind == kHandOff) {
        emit dropFilesReceived(payload);
    } else {
        status = kRefused;
    }
    if (alive.isNull() || socket->state() != QLocalSocket::ConnectedState) {
        return;
    }
    QByteArray reply(1, static_cast<char>(status));
    PutU32(reply, static_cast<quint32>(answer.size()));
    reply.append(answer);
    socket->write(reply);
    socket->flush();
}

std::optional<QString> FindInstance(const QString& window_class, int timeout_ms) {
    auto answer = Ask(window_class, kFind, {}, timeout_ms);
    if (!answer || answer->first != kDone) {
        return std::nullopt;
    }
    return QString::fromUtf8(answer->second);
}

bool BringInstanceForward(const QString& window_class, int timeout_ms) {
    auto answer = Ask(window_class, kBringForward, {}, timeout_ms);
    return answer && answer->first == kDone;
}

bool SendDropFiles(const QString& window_class, const QByteArray& block, int timeout_ms) {
    auto answer = Ask(window_class, kHandOff, block, timeout_ms);
    return answer && answer->first == kDone;
}

HandOffResult HandOffDropFiles(const HandOffTarget& target, const QByteArray& block) {
    auto found = [&target] {
        std::optional<QString> caption = FindInstance(target.window_class, 500);
        // An instance whose caption is not accepted counts as not found, so the program is started
        // in that case too.
        return caption && (!target.accept || target.accept(*caption));
    };
    if (!found()) {
        StartResult started = StartProgram({target.program, {}, target.working_folder});
        if (!started.started) {
            return HandOffResult::kStartFailed;
        }
        QElapsedTimer timer;
        timer.start();
        while (!found()) {
            // Checked after a probe, so even a wait_ms of 0 gives the new program one try.
            if (timer.elapsed() >= target.wait_ms) {
                return HandOffResult::kTimedOut;
            }
            QThread::msleep(kPollPauseMs);
        }
    }
    BringInstanceForward(target.window_class);
    if (block.isEmpty()) {
        return HandOffResult::kDelivered;
    }
    return SendDropFiles(target.window_class, block) ? HandOffResult::kDelivered
                                                     : HandOffResult::kSendFailed;
}

}  // namespace platform
