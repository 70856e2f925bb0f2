// TO MOVE: minimal Desktop Entry link reader and writer, to be replaced by the
// platform layer's link files once it provides them.
#include "link_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

namespace shelvix {
namespace {

constexpr qint64 kMaxLinkBytes = 64 * 1024;

QString Unescape(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            out += c == QLatin1Char('n') ? QChar('\n') : c == QLatin1Char('s') ? QChar(' ') : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

QString Escape(const QString& v) {
    QString out;
    for (QChar c : v) {
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

QString FirstExecWord(const QString& exec) {
    if (exec.startsWith(QLatin1Char('"'))) {
        const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
        return end > 0 ? exec.mid(1, end - 1) : QString();
    }
    return exec.section(QLatin1Char(' '), 0, 0);
}

}  // namespace

std::optional<LinkInfo> ReadLinkFile(const QString& file) {
    QFile f(file);
    if (QFileInfo(file).size() > kMaxLinkBytes || !f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool inEntry = false;
    QString type, url, exec, comment;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = Unescape(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("URL"))
            url = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Comment"))
            comment = value;
    }
    LinkInfo info;
    info.description = comment;
    if (type == QLatin1String("Link")) {
        const QUrl u(url);
        info.target = u.isLocalFile() ? u.toLocalFile() : QString();
    } else if (type == QLatin1String("Application")) {
        info.target = FirstExecWord(exec);
    } else {
        return std::nullopt;
    }
    if (info.target.isEmpty()) {
        return std::nullopt;
    }
    return info;
}

bool WriteLinkFile(const QString& file, const QString& target, const QString& description) {
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    QString text = QStringLiteral("[Desktop Entry]\n");
    const QFileInfo info(target);
    if (info.isFile() && info.isExecutable()) {
        text += QStringLiteral("Type=Application\nName=%1\nExec=\"%2\"\n")
                    .arg(Escape(info.fileName()), Escape(target));
    } else {
        text += QStringLiteral("Type=Link\nName=%1\nURL=%2\n")
                    .arg(Escape(info.fileName()),
                         QString::fromUtf8(QUrl::fromLocalFile(target).toEncoded()));
    }
    if (!description.isEmpty()) {
        text += QStringLiteral("Comment=%1\n").arg(Escape(description));
    }
    f.write(text.toUtf8());
    return f.commit();
}

bool UpdateLinkFile(const QString& file, const std::optional<QString>& target,
                    const std::optional<QString>& description) {
    const auto info = ReadLinkFile(file);
    if (!info) {
        return false;
    }
    return WriteLinkFile(file, target.value_or(info->target),
                         description.value_or(info->description));
}

}  // namespace shelvix
