// One program instance per user and window class, and the messages that other
// programs send to it. The running instance holds a lock file (the mutex) and
// listens on a local socket named after its window class in the runtime
// folder; a second start finds it there and asks it to come forward; the
// document manager asks it for its caption ("find") and hands it files as a
// DROPFILES block.
//
// Wire format, both ways little-endian: a request is "SCRX", a kind byte
// (1 bring forward, 2 find, 3 hand off DROPFILES), a u32 length and the
// payload; the answer is a status byte (0 done, 1 refused), a u32 length and
// the payload (the caption for "find").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalSocket;

namespace platform {

// Largest payload either side accepts.
inline constexpr quint32 kMaxInstanceMessage = 16u << 20;

// Paths of a window class's socket and lock file in RuntimeFolder(); the
// class name is kept readable, with bytes outside [A-Za-z0-9._-] hex-escaped.
QString InstanceSocketPath(const QString& window_class);
QString InstanceLockPath(const QString& window_class);

class InstanceServer : public QObject {
    Q_OBJECT
  public:
    enum class Claim { kClaimed, kAlreadyRunning, kFailed };

    explicit InstanceServer(const QString& window_class, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Takes the lock and listens. kAlreadyRunning: another process holds it.
    Claim Start();
    // The caption answered to "find" (the main window's title).
    void SetCaption(const QString& caption) { caption_ = caption; }
    const QString& window_class() const { return window_class_; }

  signals:
    void bringForwardRequested();
    void dropFilesReceived(const QByteArray& block);

  private:
    void OnConnection();
    void OnReadable(QLocalSocket* socket);
    void Answer(QLocalSocket* socket, quint8 kind, const QByteArray& payload);

    QString window_class_;
    QString caption_;
    int lock_fd_ = -1;
    QLocalServer server_;
    QHash<QLocalSocket*, QByteArray> pending_;
};

// Client side; each call connects, asks and waits at most timeout_ms.
// The running instance's caption, or nothing when none answers.
std::optional<QString> FindInstance(const QString& window_class, int timeout_ms = 1000);
bool BringInstanceForward(const QString& window_class, int timeout_ms = 1000);
bool SendDropFiles(const QString& window_class, const QByteArray& block, int timeout_ms = 1000);

// Hand-off of files to another program: find it (its caption accepted by
// accept, when given), start program when none answers, wait for it up to
// wait_ms, then bring it forward and send the block.
struct HandOffTarget {
    QString window_class;
    QString program;
    QString working_folder;
    int wait_ms = 10000;
    std::function<bool(const QString& caption)> accept;
};
enum class HandOffResult {
    kDelivered,    // the block was taken (or, for an empty block, the program came forward)
    kStartFailed,  // the program could not be started
    kTimedOut,     // it did not answer within wait_ms
    kSendFailed,   // it answered "find" but refused or lost the block
};
HandOffResult HandOffDropFiles(const HandOffTarget& target, const QByteArray& block);

}  // namespace platform
