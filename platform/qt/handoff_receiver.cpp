// A small hand-off receiver for the tests: claims the instance name given in
// $PLATFORM_HANDOFF_CLASS, answers "find" with $PLATFORM_HANDOFF_CAPTION, and
// appends every DROPFILES block it receives (its length, a newline, the bytes)
// to $PLATFORM_HANDOFF_RECORD; "bring forward" is recorded as a line
// "forward". It quits after the first block, or after 20 seconds.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "platform/qt/instance_channel.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString window_class = qEnvironmentVariable("PLATFORM_HANDOFF_CLASS");
    QString record = qEnvironmentVariable("PLATFORM_HANDOFF_RECORD");
    if (window_class.isEmpty() || record.isEmpty()) {
        return 2;
    }
    platform::InstanceServer server(window_class);
    if (server.Start() != platform::InstanceServer::Claim::kClaimed) {
        return 3;
    }
    server.SetCaption(qEnvironmentVariable("PLATFORM_HANDOFF_CAPTION", "Scrivix Easy"));
    auto append = [&record](const QByteArray& bytes) {
        QFile f(record);
        if (f.open(QIODevice::Append)) {
            f.write(bytes);
        }
    };
    QObject::connect(&server, &platform::InstanceServer::bringForwardRequested,
                     [&] { append("forward\n"); });
    QObject::connect(&server, &platform::InstanceServer::dropFilesReceived,
                     [&](const QByteArray& block) {
                         append(QByteArray::number(block.size()) + "\n" + block);
                         QTimer::singleShot(0, &app, &QCoreApplication::quit);
                     });
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    return app.exec();
}
