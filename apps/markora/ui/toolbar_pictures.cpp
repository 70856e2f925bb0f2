#include "toolbar_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace markora {
namespace {

// The colours of the program icons (apps/icons/icondraw.cpp), and the red of
// the marks.
const QColor kInk(40, 40, 40);
const QColor kGreyLine(110, 110, 110);
const QColor kFolder(250, 205, 90);
const QColor kFolderFront(255, 232, 150);
const QColor kBlue(40, 110, 180);
// Near the tiles' navy covers but not theirs: tests find the covers by colour.
const QColor kNavy(16, 32, 128);
const QColor kMarkRed(200, 30, 30);
const QColor kHighlight(255, 220, 0, 190);
const QColor kLens(220, 240, 255);

// Pictures are drawn on the 16 x 15 canvas in device-independent pixels;
// one-pixel strokes run along pixel centres (x.5), so they cover whole pixels
// at scale 1 and whole pixel pairs at scale 2.
QPen Pen(const QColor& colour, qreal width = 1.0, Qt::PenCapStyle cap = Qt::SquareCap) {
    return QPen(colour, width, Qt::SolidLine, cap, Qt::MiterJoin);
}

void Outlined(QPainter& p, const QRectF& r, const QColor& fill) {
    p.setPen(Pen(kInk));
    p.setBrush(fill);
    p.drawRect(r);
}

// Grey lines of text, one pixel high, starting at row top, every gap rows.
void TextLines(QPainter& p, qreal left, qreal right, qreal top, int lines, qreal gap = 2) {
    p.setPen(Pen(kGreyLine, 1.0, Qt::FlatCap));
    for (int i = 0; i < lines; ++i) {
        const qreal y = top + i * gap + 0.5;
        const qreal end = (i % 2) ? right - (right - left) / 3 : right;
        p.drawLine(QPointF(left, y), QPointF(end, y));
    }
}

// A filled arrow head with its tip at tip, pointing away from from.
void ArrowHead(QPainter& p, QPointF from, QPointF tip, qreal length, qreal half_width, const QColor& colour) {
    const QPointF d = tip - from;
    const qreal n = std::hypot(d.x(), d.y());
    const QPointF u(d.x() / n, d.y() / n);
    const QPointF side(-u.y() * half_width, u.x() * half_width);
    const QPointF base = tip - u * length;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(base + side);
    head.lineTo(base - side);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

void Magnifier(QPainter& p) {
    p.setPen(QPen(kInk, 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.0, 11.0), QPointF(14.0, 14.0));
    p.setPen(Pen(kInk, 1.5));
    p.setBrush(kLens);
    p.drawEllipse(QPointF(6.5, 6.5), 5.25, 5.25);
}

// ---- main toolbar 128 ------------------------------------------------------

// Acquire: a page coming out of a scanner.
void Acquire(QPainter& p) {
    Outlined(p, QRectF(4.5, 0.5, 7, 8), Qt::white);
    TextLines(p, 6, 10, 2, 3);
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 7.5, 15, 6), 1.5, 1.5);
    p.setPen(Pen(kInk));
    p.setBrush(QColor(190, 190, 196));
    p.drawPath(body);
    p.fillRect(QRectF(2, 9, 12, 1), kInk);
    p.fillRect(QRectF(11, 11, 3, 1), QColor(40, 190, 60));
}

// Open Folder: an open yellow folder.
void OpenFolder(QPainter& p) {
    QPainterPath back;
    back.moveTo(0.5, 13.5);
    back.lineTo(0.5, 2.5);
    back.lineTo(5.5, 2.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(12.5, 3.5);
    back.lineTo(12.5, 6.5);
    p.setPen(Pen(kInk));
    p.setBrush(kFolder);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(0.5, 13.5);
    front.lineTo(3.5, 6.5);
    front.lineTo(15.5, 6.5);
    front.lineTo(12.5, 13.5);
    front.closeSubpath();
    p.setBrush(kFolderFront);
    p.drawPath(front);
}

// Save: a blue diskette with its label and shutter.
void Save(QPainter& p) {
    Outlined(p, QRectF(1.5, 0.5, 13, 14), kBlue);
    p.fillRect(QRectF(4, 1, 8, 6), Qt::white);
    TextLines(p, 5, 11, 2, 2, 2);
    p.fillRect(QRectF(5, 10, 7, 5), QColor(200, 200, 205));
    p.fillRect(QRectF(9, 11, 2, 3), kInk);
}

// Cut: open scissors.
void Cut(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 80), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 1.0));
    p.drawLine(QPointF(10.5, 9.5), QPointF(5.5, 1.0));
    p.setPen(Pen(kInk, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.0, 12.0), 2.25, 2.25);
    p.drawEllipse(QPointF(12.0, 12.0), 2.25, 2.25);
}

// Copy: two pages, the front one written.
void Copy(QPainter& p) {
    Outlined(p, QRectF(0.5, 0.5, 8, 10), Qt::white);
    TextLines(p, 2, 7, 2, 3);
    Outlined(p, QRectF(6.5, 4.5, 8, 10), Qt::white);
    TextLines(p, 8, 13, 6, 4);
}

// Paste: a clipboard with a page on it.
void Paste(QPainter& p) {
    Outlined(p, QRectF(0.5, 1.5, 11, 13), QColor(190, 140, 80));
    Outlined(p, QRectF(3.5, 0.5, 5, 3), QColor(200, 200, 205));
    Outlined(p, QRectF(6.5, 5.5, 8, 9), Qt::white);
    TextLines(p, 8, 13, 7, 3);
}

// About: the sign of information, a white "i" on a blue disc.
void About(QPainter& p) {
    p.setPen(Pen(QColor(20, 70, 140)));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(8.0, 7.5), 7.0, 7.0);
    p.fillRect(QRectF(7, 3, 2, 2), Qt::white);
    p.fillRect(QRectF(7, 6, 2, 6), Qt::white);
}

// Image View: the tiles of the folder, four navy covers.
void ImageView(QPainter& p) {
    for (const QPointF at : {QPointF(1, 1), QPointF(9, 1), QPointF(1, 8), QPointF(9, 8)}) {
        p.fillRect(QRectF(at, QSizeF(6, 6)), kNavy);
        p.fillRect(QRectF(at + QPointF(1, 1), QSizeF(4, 1)), Qt::white);
    }
}

// Mark View: one page with a highlighted line and a red arrow mark.
void MarkView(QPainter& p) {
    Outlined(p, QRectF(2.5, 0.5, 11, 14), Qt::white);
    TextLines(p, 4, 12, 2, 5);
    p.fillRect(QRectF(3, 5, 10, 3), kHighlight);
    p.setPen(Pen(kMarkRed, 1.5, Qt::RoundCap));
    p.drawLine(QPointF(5.0, 13.0), QPointF(9.5, 9.5));
    ArrowHead(p, QPointF(5.0, 13.0), QPointF(12.0, 7.5), 4.0, 2.2, kMarkRed);
}

// ---- mark toolbar 149 ------------------------------------------------------

// Selection Pointer: the arrow pointer, set pixel by pixel as a pointer is
// (X black, W white); each pixel is a square of the canvas, so at scale 2 the
// steps stay sharp.
void Pointer(QPainter& p) {
    static const char* const kRows[] = {
        "X.........", "XX........", "XWX.......", "XWWX......", "XWWWX.....",
        "XWWWWX....", "XWWWWWX...", "XWWWWWWX..", "XWWWWWWWX.", "XWWWWXXXXX",
        "XWWXWX....", "XWX.XWX...", "XX..XWX...", "X....XWX..", ".....XXX..",
    };
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; kRows[y][x] != '\0'; ++x) {
            const char c = kRows[y][x];
            if (c != '.') p.fillRect(QRectF(4 + x, y, 1, 1), c == 'X' ? Qt::black : Qt::white);
        }
    }
}

// Line: a straight red line with its two ends.
void Line(QPainter& p) {
    p.setPen(Pen(kMarkRed, 1.75, Qt::RoundCap));
    p.drawLine(QPointF(2.0, 13.0), QPointF(14.0, 2.0));
    p.fillRect(QRectF(1, 12, 2, 2), kInk);
    p.fillRect(QRectF(13, 1, 2, 2), kInk);
}

// PolyLine: a freehand red line.
void PolyLine(QPainter& p) {
    QPainterPath path;
    path.moveTo(1.0, 12.0);
    path.cubicTo(3.0, 2.0, 6.0, 3.0, 7.5, 8.0);
    path.cubicTo(9.0, 13.0, 12.0, 12.0, 15.0, 2.5);
    p.setPen(Pen(kMarkRed, 1.75, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Arrow: a red arrow.
void Arrow(QPainter& p) {
    p.setPen(Pen(kMarkRed, 1.75, Qt::RoundCap));
    p.drawLine(QPointF(2.0, 13.0), QPointF(11.0, 4.0));
    ArrowHead(p, QPointF(2.0, 13.0), QPointF(15.0, 0.5), 6.5, 3.2, kMarkRed);
}

// The letter A in a box's corner: two legs and a bar.
void LetterA(QPainter& p, qreal left, qreal top, qreal height) {
    const qreal w = height * 0.75;
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(left, top + height);
    a.lineTo(left + w / 2, top);
    a.lineTo(left + w, top + height);
    p.drawPath(a);
    p.drawLine(QPointF(left + w * 0.25, top + height * 0.62), QPointF(left + w * 0.75, top + height * 0.62));
}

// Text: a text box with a letter and lines of text.
void Text(QPainter& p) {
    Outlined(p, QRectF(0.5, 1.5, 15, 12), Qt::white);
    LetterA(p, 2.0, 3.5, 8.0);
    TextLines(p, 9, 14, 4, 4);
}

// LineText: a text box with its pointer.
void LineText(QPainter& p) {
    Outlined(p, QRectF(5.5, 0.5, 10, 8), Qt::white);
    TextLines(p, 7, 14, 2, 3);
    p.setPen(Pen(kMarkRed, 1.5, Qt::RoundCap));
    p.drawLine(QPointF(6.0, 8.5), QPointF(3.0, 11.5));
    ArrowHead(p, QPointF(6.0, 8.5), QPointF(0.5, 14.5), 4.5, 2.4, kMarkRed);
}

// HighLighter: lines of text with a yellow stroke over two of them.
void HighLighter(QPainter& p) {
    Outlined(p, QRectF(0.5, 0.5, 15, 14), Qt::white);
    TextLines(p, 2, 14, 2, 6);
    p.fillRect(QRectF(1, 5, 14, 4), kHighlight);
}

// Recognize: printed words in a dashed rectangle, read into a text box.
void Recognize(QPainter& p) {
    QPen dash(kInk, 1.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dash.setDashPattern({2.0, 1.0});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 10, 8));
    for (const QRectF word : {QRectF(2, 2, 3, 2), QRectF(6, 2, 3, 2), QRectF(2, 5, 4, 2)}) {
        p.fillRect(word, Qt::black);
    }
    Outlined(p, QRectF(5.5, 6.5, 10, 8), Qt::white);
    TextLines(p, 7, 14, 8, 3);
}

void ZoomIn(QPainter& p) {
    Magnifier(p);
    p.fillRect(QRectF(4, 6, 5, 1), kInk);
    p.fillRect(QRectF(6, 4, 1, 5), kInk);
}

void ZoomOut(QPainter& p) {
    Magnifier(p);
    p.fillRect(QRectF(4, 6, 5, 1), kInk);
}

// Actual Size: "1:1" in the lens.
void ActualSize(QPainter& p) {
    Magnifier(p);
    p.fillRect(QRectF(4, 4, 1, 5), kInk);
    p.fillRect(QRectF(6, 5, 1, 1), kInk);
    p.fillRect(QRectF(6, 7, 1, 1), kInk);
    p.fillRect(QRectF(8, 4, 1, 5), kInk);
}

using Painter = void (*)(QPainter&);

Painter PainterFor(int id) {
    switch (id) {
        case 32784: return Acquire;
        case 57601: return OpenFolder;
        case 57603: return Save;
        case 57635: return Cut;
        case 57634: return Copy;
        case 57637: return Paste;
        case 57664: return About;
        case 32777: return ImageView;
        case 32779: return MarkView;
        case 32775: return Pointer;
        case 32772: return Line;
        case 32788: return PolyLine;
        case 32773: return Arrow;
        case 32774: return Text;
        case 32789: return LineText;
        case 32783: return HighLighter;
        case 32802: return Recognize;
        case 32794: return ZoomIn;
        case 32793: return ActualSize;
        case 32795: return ZoomOut;
        default: return nullptr;
    }
}

}  // namespace

QImage DrawToolbarPicture(int id, int scale) {
    const Painter paint = PainterFor(id);
    if (!paint || scale < 1) return {};
    QImage image(kToolbarPictureSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return image;
}

QIcon ToolbarIcon(int id) {
    QIcon icon;
    for (int scale : {1, 2}) {
        const QImage image = DrawToolbarPicture(id, scale);
        if (image.isNull()) return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace markora
