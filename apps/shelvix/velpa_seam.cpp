// TO MOVE: reads velpa.ini until the platform layer's profile files are used.
#include "program_starts.h"
#include "shell_utils.h"

#include <QFile>

namespace shelvix {

QString ReadVelpaPath(const QString& windowsDir) {
    QFile f(JoinPath(windowsDir, QStringLiteral("velpa.ini")));
    // A missing file has size 0, passes the limit of 1048576 bytes and then fails to open, which
    // gives the null QString.
    if (f.size() > (1 << 20) || !f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('[')) {
            // Each header line sets the flag anew, so a key counts only until the next section
            // begins.
            inSection =
                line.compare(QLatin1String("[Scrivix Professional 4.0]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // eq is -1 without an equals sign and 0 with an empty key; both are passed over. The first
        // matching key decides, even when its value is empty.
        if (inSection && eq > 0 &&
            line.left(eq).trimmed().compare(QLatin1String("Base Directory"), Qt::CaseInsensitive) ==
                0) {
            const QString base = line.mid(eq + 1).trimmed();
            return base.isEmpty() ? QString() : JoinPath(base, QStringLiteral("velpa"));
        }
    }
    return QString();
}

}  // namespace shelvix
