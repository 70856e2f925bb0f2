// Draws the suite's program icons: a rounded tile in the program's colour
// with a sign of what it does, at each size asked for, as
// <folder>/<size>/<program>.png. Usage: icondraw FOLDER SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Sign = std::function<void(QPainter&)>;

// Signs are drawn on a 100 x 100 canvas that is scaled to the icon's size.
void Page(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(Qt::white);
    p.drawRect(r);
}

// Lines sit 10 units apart and every second one is a third shorter: with width 36 and five lines
// the lengths run 36, 24, 36, 24, 36. The pen set here stays on the painter afterwards.
void TextLines(QPainter& p, qreal left, qreal top, qreal width, int lines) {
    p.setPen(QPen(QColor(70, 70, 70), 4, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < lines; ++i) {
        const qreal y = top + i * 10;
        p.drawLine(QPointF(left, y), QPointF(left + width - (i % 2) * width / 3, y));
    }
}

// Markora: a page with a highlighter stroke and an arrow mark.
void MarkoraSign(QPainter& p) {
    Page(p, QRectF(24, 16, 52, 68));
    TextLines(p, 32, 30, 36, 5);
    // The alpha of 170 lets the text line at y = 50 (30 + 2 * 10) show through, so the stroke must
    // come after the text.
    p.setPen(QPen(QColor(255, 220, 0, 170), 9, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(30, 50), QPointF(70, 50));
    p.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(44, 78), QPointF(66, 62));
    p.drawLine(QPointF(66, 62), QPointF(58, 62));
    p.drawLine(QPointF(66, 62), QPointF(64, 70));
}

// Shelvix: a drawer of folders.
void ShelvixSign(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(250, 205, 90));
    QPainterPath tab;
    tab.moveTo(20, 34);
    tab.lineTo(20, 26);
    tab.lineTo(40, 26);
    tab.lineTo(46, 34);
    tab.closeSubpath();
    p.drawPath(tab);
    // The top edge at y = 34 covers the tab's base, which joins the two shapes.
    p.drawRect(QRectF(20, 34, 60, 42));
    p.setBrush(QColor(255, 232, 150));
    p.drawRect(QRectF(26, 44, 48, 26));
}

// Sondrel: a magnifying glass over a folder.
void SondrelSign(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(250, 205, 90));
    p.drawRect(QRectF(18, 40, 50, 36));
    // Slightly see-through, so the folder drawn before it still shows inside the lens.
    p.setBrush(QColor(220, 240, 255, 220));
    p.setPen(QPen(QColor(30, 30, 30), 6));
    p.drawEllipse(QPointF(58, 42), 18, 18);
    p.setPen(QPen(QColor(30, 30, 30), 9, Qt::SolidLine, Qt::RoundCap));
    // The handle starts 13 units right of and below the lens centre, about 18.4 away, so it meets
    // the rim of radius 18.
    p.drawLine(QPointF(71, 55), QPointF(84, 68));
}

// Tarvik: a stack of pages going into one document.
void TarvikSign(QPainter& p) {
    Page(p, QRectF(14, 22, 30, 40));
    Page(p, QRectF(20, 28, 30, 40));
    p.setPen(QPen(QColor(30, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(54, 50), QPointF(64, 50));
    p.drawLine(QPointF(64, 50), QPointF(59, 45));
    p.drawLine(QPointF(64, 50), QPointF(59, 55));
    // Page sets its own pen and brush, so the arrow's thick pen does not carry over to this
    // outline.
    Page(p, QRectF(68, 30, 22, 34));
    TextLines(p, 72, 38, 14, 3);
}

QImage DrawIcon(int size, const QColor& tile, const Sign& sign) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill the corners outside the tile would
    // be garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The division is in floating point: size 32 gives 0.32, where an integer division would give
    // 0 for sizes below 100.
    p.scale(size / 100.0, size / 100.0);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);
    sign(p);
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Built before the count is checked, because Qt takes its own options, such as -platform, out
    // of argc and argv.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: icondraw FOLDER SIZE...\n");
        return 2;
    }
    struct Program {
        const char* name;
        QColor tile;
        Sign sign;
    };
    const Program programs[] = {
        {"markora", QColor(120, 80, 170), MarkoraSign},
        {"shelvix", QColor(40, 110, 180), ShelvixSign},
        {"sondrel", QColor(50, 150, 90), SondrelSign},
        {"tarvik", QColor(220, 120, 40), TarvikSign},
    };
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        // toInt gives 0 for text that is not a number, so the range check rejects that too.
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        // Sizes are checked as they are reached: "out 32 x" writes the icons for 32 and then
        // returns 2.
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "icondraw: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = folder + "/" + QString::number(size);
        // mkpath also makes missing parents and succeeds when the folder already exists, so a
        // repeated run works.
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "icondraw: cannot make %s\n", qPrintable(dir));
            return 1;
        }
        for (const Program& program : programs) {
            const QString file = dir + "/" + program.name + ".png";
            if (!DrawIcon(size, program.tile, program.sign).save(file, "PNG")) {
                std::fprintf(stderr, "icondraw: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
