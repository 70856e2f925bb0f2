/*
 * Tests the instance lock, the socket protocol and the whole hand-off to a separate receiver
 * process. Each test starts with a temporary home, which keeps sockets and locks away from a real
 * session. Where client and server share this process, the tests write raw bytes and pump the
 * event loop themselves, since the blocking client calls would keep the server from running.
 */
#include "platform/qt/instance_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>

#include "platform/base/drop_files.h"
#include "platform/qt/temp_home.h"

namespace platform {
namespace {

// Polls for about five seconds, 500 rounds of 10 ms, because the receiver writes from another
// process and in several appends. Waiting for min_size avoids returning half a record; on a
// timeout the result is empty.
QByteArray ReadRecord(const std::string& path, int min_size) {
    for (int i = 0; i < 500; ++i) {
        QFile f(QString::fromStdString(path));
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray all = f.readAll();
            if (all.size() >= min_size) {
                return all;
            }
        }
        QThread::msleep(10);
    }
    return {};
}

TEST(InstanceChannel, OnlyOneInstanceMayHoldAClass) {
    testing::TempHome home;
    InstanceServer first("QuorvaneShelvixClass");
    ASSERT_EQ(first.Start(), InstanceServer::Claim::kClaimed);
    // The lock belongs to the opened file, not the process, so a second server in this same
    // process is turned away as another program would be.
    InstanceServer second("QuorvaneShelvixClass");
    EXPECT_EQ(second.Start(), InstanceServer::Claim::kAlreadyRunning);
    InstanceServer other("#32770");
    EXPECT_EQ(other.Start(), InstanceServer::Claim::kClaimed);
    // The '#' is byte 0x23, so it appears as %23 in front of the unchanged digits.
    EXPECT_TRUE(InstanceSocketPath("#32770").endsWith("/scrivix-%2332770.socket"));
    EXPECT_TRUE(InstanceSocketPath("#32770").startsWith(home.qpath("runtime")));
}

TEST(InstanceChannel, HandOffStartsTheReceiverAndDeliversTheBlockExactly) {
    testing::TempHome home;
    std::string record = home.file("received.bin");
    home.env().Set("PLATFORM_HANDOFF_CLASS", "#32770");
    home.env().Set("PLATFORM_HANDOFF_RECORD", record);
    home.env().Set("PLATFORM_HANDOFF_CAPTION", "Scrivix Easy - Step 1");
    // Nothing holds the class yet, so the hand-off below has to start the receiver itself.
    EXPECT_FALSE(FindInstance("#32770", 200).has_value());

    auto block = EncodeDropFiles({"/docs/My Letters/a.tif", "/docs/b \"q\".tif"});
    ASSERT_TRUE(block.has_value());
    QByteArray bytes(reinterpret_cast<const char*>(block->data()),
                     static_cast<qsizetype>(block->size()));
    HandOffTarget target;
    target.window_class = "#32770";
    target.program = PLATFORM_HANDOFF_RECEIVER;
    target.working_folder = home.qpath();
    target.accept = [](const QString& caption) { return caption.contains("Scrivix"); };
    ASSERT_EQ(HandOffDropFiles(target, bytes), HandOffResult::kDelivered);

    // The forward line comes first because the hand-off raises the program before sending. The
    // "find" probes leave no trace in the record.
    QByteArray expected = "forward\n" + QByteArray::number(bytes.size()) + "\n" + bytes;
    EXPECT_EQ(ReadRecord(record, static_cast<int>(expected.size())), expected);
}

TEST(InstanceChannel, HandOffFailuresAreReported) {
    testing::TempHome home;
    HandOffTarget missing{"#32770", home.qpath("no-such-wizard"), home.qpath(), 300, {}};
    EXPECT_EQ(HandOffDropFiles(missing, "x"), HandOffResult::kStartFailed);
    // This program starts properly but exits without claiming the class, so the hand-off must give
    // up after its 300 ms.
    HandOffTarget silent{"#32770", "/bin/true", home.qpath(), 300, {}};
    EXPECT_EQ(HandOffDropFiles(silent, "x"), HandOffResult::kTimedOut);
}

TEST(InstanceChannel, ServerAnswersFindAndIgnoresGarbage) {
    testing::TempHome home;
    InstanceServer server("QuorvaneShelvixClass");
    ASSERT_EQ(server.Start(), InstanceServer::Claim::kClaimed);
    server.SetCaption("Scrivix Manager");
    QSignalSpy forward(&server, &InstanceServer::bringForwardRequested);

    // A client in this same process needs the event loop to run for the
    // server, so the raw protocol is spoken here by hand.
    QLocalSocket client;
    client.connectToServer(InstanceSocketPath("QuorvaneShelvixClass"));
    ASSERT_TRUE(client.waitForConnected(1000));
    // Two nine-byte requests in one write, find and then bring forward. The explicit 18 is needed
    // because the zero bytes would end a plain C string.
    client.write(QByteArray("SCRX\x02\0\0\0\0SCRX\x01\0\0\0\0", 18));
    QByteArray answer;
    for (int i = 0; i < 200 && answer.size() < 5 + 15 + 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.waitForReadyRead(10);
        answer += client.readAll();
    }
    // The first answer is 5 + 15 bytes, with 0x0f as the caption's length, and the second is five
    // zero bytes for done with no payload: 25 in total.
    EXPECT_EQ(answer, QByteArray("\0\x0f\0\0\0Scrivix Manager\0\0\0\0\0", 25));
    EXPECT_EQ(forward.count(), 1);

    QLocalSocket bad;
    bad.connectToServer(InstanceSocketPath("QuorvaneShelvixClass"));
    ASSERT_TRUE(bad.waitForConnected(1000));
    // Both the magic and the length are unacceptable, and the server must hang up at once instead
    // of waiting for a payload of that size.
    bad.write(QByteArray("JUNK\x03\xff\xff\xff\xff", 9));
    bool dropped = false;
    for (int i = 0; i < 200 && !dropped; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bad.waitForReadyRead(10);
        dropped = bad.state() == QLocalSocket::UnconnectedState;
    }
    EXPECT_TRUE(dropped);
}

TEST(InstanceChannel, ClientHangingUpWhileBeingAnsweredLeavesTheServerRunning) {
    testing::TempHome home;
    InstanceServer server("QuorvaneShelvixClass");
    ASSERT_EQ(server.Start(), InstanceServer::Claim::kClaimed);
    server.SetCaption("Scrivix Manager");

    // The client gives up while its first request is being answered (as a
    // second start does when its wait runs out); the second request in the
    // same read must then be dropped, not answered through a stale entry.
    QLocalSocket client;
    client.connectToServer(InstanceSocketPath("QuorvaneShelvixClass"));
    ASSERT_TRUE(client.waitForConnected(1000));
    // Connected before the spy, so it runs first. The nested event loop lets the server handle the
    // hang-up while it is still inside Answer.
    QObject::connect(&server, &InstanceServer::bringForwardRequested, [&client] {
        client.abort();
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    });
    QSignalSpy forward(&server, &InstanceServer::bringForwardRequested);
    client.write(QByteArray("SCRX\x01\0\0\0\0SCRX\x01\0\0\0\0", 18));
    client.flush();
    for (int i = 0; i < 100 && forward.count() == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A count of 2 would mean that the second request was still served after the client had gone.
    EXPECT_EQ(forward.count(), 1);

    // The server still answers the next client.
    QLocalSocket next;
    next.connectToServer(InstanceSocketPath("QuorvaneShelvixClass"));
    ASSERT_TRUE(next.waitForConnected(1000));
    next.write(QByteArray("SCRX\x02\0\0\0\0", 9));
    QByteArray answer;
    for (int i = 0; i < 200 && answer.size() < 5 + 15; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        next.waitForReadyRead(10);
        answer += next.readAll();
    }
    EXPECT_EQ(answer, QByteArray("\0\x0f\0\0\0Scrivix Manager", 20));
}

}  // namespace
}  // namespace platform
