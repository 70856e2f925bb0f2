/*
 * Draws, hit-tests, edits, rescales and records the marks laid over a page picture. A mark in
 * state 1 is unselected; in other states it carries handles, drawn by XOR so that a second drawing
 * takes them off, and handles_shown_ tells whether they are on the picture now. Geometry changes
 * go through Erase with the old shape, then new points and bounds, then Draw. Font heights and
 * line widths are kept twice, at a reference level for records and at the screen level for
 * drawing, and MarkEnv supplies the level, colours and edit parent. A text mark and an arrow may
 * be linked, so that moving the selected one drags the other along.
 */
#include "marks.h"

#include "mark_list.h"

#include "platform/base/codepage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace markora {
namespace {

// As an XOR value it flips the blue channel alone: white paper turns yellow, black ink turns blue,
// so handles show on both.
constexpr uint32_t kHandleColour = 0xFF0000;  // pure blue as a colour reference

// A painter on the picture in page coordinates.
class DcPainter : public QPainter {
  public:
    // The shift comes before the clip because Qt reads a clip rectangle in the coordinates current
    // when it is set; dc.clip is thus in page coordinates as well. An empty clip means no
    // clipping.
    explicit DcPainter(PageDC& dc) : QPainter(dc.image) {
        translate(-dc.origin);
        if (!dc.clip.isEmpty()) setClipRect(dc.clip);
    }
};

// XOR of every pixel of r once (right and bottom excluded, as a rectangle
// of the page's own drawing is).
void XorFill(QPainter& p, const QRect& r, const QColor& c) {
    // Saving and restoring puts the normal composition mode back, so later drawing with the same
    // painter does not XOR too.
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(r, c);
    p.restore();
}

// XOR of the outline of r, each pixel once.
void XorOutline(QPainter& p, const QRect& r, const QColor& c) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    if (r.height() > 1) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    // The side columns leave out the top and bottom rows, since a corner XORed twice would vanish.
    // A 5 by 4 outline is 5 + 5 + 2 + 2 = 14 pixels. A rectangle one pixel high or wide gets no
    // second edge, which would cancel the first.
    if (r.height() > 2) {
        p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), c);
        if (r.width() > 1) p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), c);
    }
    p.restore();
}

// Corners to a rectangle whose right and bottom are excluded.
QRect Span(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// Gives no point at all if either coordinate fails to scale, so callers never mix a scaled x with
// an unscaled y.
std::optional<QPoint> ScalePoint(QPoint p, int num, int den) {
    const auto x = ScaleCoordinate(p.x(), num, den), y = ScaleCoordinate(p.y(), num, den);
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

}  // namespace

// One instance for the whole program, made at the first call. Mark constructors read the profile
// and the level from it, so a mark created before these are set up takes whatever they held then.
MarkEnvironment& MarkEnv() {
    static MarkEnvironment env;
    return env;
}

// Builds the Qt font from the stored one. A height of -18 gives 18 pixels, a cell height of 20
// gives 20 * 4 / 5 = 16, and 0 is raised to 1 because Qt refuses a pixel size of zero. A weight of
// 0 or less counts as normal, 400; others are held within 100 to 900.
QFont FontFromLogFont(const LogFont& lf) {
    QFont font(QString::fromStdString(platform::Cp1252ToUtf8(lf.face())));
    const int h = lf.height();
    // A negative height is the character height, a positive one the cell's.
    font.setPixelSize(std::max(1, h < 0 ? -h : h * 4 / 5));
    const int w = lf.weight();
    font.setWeight(static_cast<QFont::Weight>(w <= 0 ? 400 : std::clamp(w, 100, 900)));
    font.setItalic(lf.italic());
    font.setUnderline(lf.underline());
    font.setStrikeOut(lf.strike_out());
    return font;
}

// ---- CMarkEdit --------------------------------------------------------------

CMarkEdit::CMarkEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("markEdit"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
}

// Stored text ends its lines with CR LF while the widget uses a bare LF; SetText1252 makes the
// opposite change. The two must stay a pair, or line ends would change each time a text is loaded
// and stored.
std::string CMarkEdit::Text1252() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return platform::Utf8ToCp1252(text.toStdString()).bytes;
}

void CMarkEdit::SetText1252(const std::string& text) {
    QString t = QString::fromStdString(platform::Cp1252ToUtf8(text));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(t);
}

// The selection is dropped before the menu is built, so its Cut and Copy entries have nothing to
// act on. exec blocks until the menu closes; the cursor is then fetched again, since a command
// such as Paste may have moved it, and put at the start of the text. The caller owns the menu Qt
// returns, hence the unique_ptr.
void CMarkEdit::contextMenuEvent(QContextMenuEvent* e) {
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    ensureCursorVisible();
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(e->globalPos());
    c = textCursor();
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
    ensureCursorVisible();
}

// ---- CMark ------------------------------------------------------------------

CMark::~CMark() {
    // Links run both ways, so the partner must forget this mark or it would follow a dangling
    // pointer at its next move. A partner that has since been linked to another mark is left
    // alone.
    if (link_ && link_->link_ == this) link_->link_ = nullptr;
}

// Rectangles and unknown types have no entry here and give an empty string.
QString CMark::TypeText(int type) {
    switch (type) {
        case kLineMark: return QStringLiteral("Line");
        case kPolyLineMark: return QStringLiteral("PolyLine");
        case kArrowMark: return QStringLiteral("Arrow");
        case kBrushMark: return QStringLiteral("Brush");
        case kTextMark: return QStringLiteral("Text");
        default: return QString();
    }
}

// The caller owns the new mark and must expect null for an unknown type. An arrow made here passes
// false and so takes its colour and width from the "Line" settings, not from "Arrow".
std::unique_ptr<CMark> CMark::Create(int type) {
    switch (type) {
        case kLineMark: return std::make_unique<CLineMark>();
        case kPolyLineMark: return std::make_unique<CPolyLineMark>();
        case kArrowMark: return std::make_unique<CArrowMark>(false);
        case kRectMark: return std::make_unique<CRectMark>();
        case kBrushMark: return std::make_unique<CBrushMark>();
        case kTextMark: return std::make_unique<CTextMark>();
        default: return nullptr;
    }
}

void CMark::SetColor(PageDC& dc, uint32_t colour) {
    if (colour == colour_) return;
    colour_ = colour;
    if (dc.valid()) Draw(dc);
}

// Must run before the geometry or width changes, because EraseArea is worked out from the current
// ones. Clearing handles_shown_ afterwards lets the next Draw XOR the handles on again at their
// new place.
void CMark::Erase() {
    if (CMarkList* list = MarkEnv().active_list) list->Repaint(EraseArea(), true, this);
    handles_shown_ = false;
}

void CMark::Unselect(PageDC& dc) { SetState(dc, 1); }

// Handles are touched just when state 1 is left or entered; a change between two other states
// leaves them as they are. If the picture is not valid on leaving state 1, handles_shown_ stays
// false and the next Draw adds the handles through DrawHandlesIfSelected.
void CMark::SetState(PageDC& dc, int state) {
    if (state == state_) return;
    if (state_ == 1) {
        if (!handles_shown_ && dc.valid()) {
            DrawHandles(dc);
            handles_shown_ = true;
        }
        if (MarkEnv().show_type) MarkEnv().show_type(TypeText(type_));
    } else if (state == 1 && handles_shown_) {
        if (dc.valid()) DrawHandles(dc);
        handles_shown_ = false;
    }
    // A handle found while the mark was selected means nothing once it is
    // not: a rectangle would otherwise take every later press as its own.
    if (state == 1) hit_code_ = 0;
    state_ = state;
}

// The handles_shown_ test keeps a repeated Draw from XORing the handles away again.
void CMark::DrawHandlesIfSelected(PageDC& dc) {
    if (state_ != 1 && !handles_shown_) {
        DrawHandles(dc);
        handles_shown_ = true;
    }
}

// ---- CRectMark --------------------------------------------------------------

void CRectMark::Normalize() {
    const int l = std::min(start_.x(), second_.x()), r = std::max(start_.x(), second_.x());
    const int t = std::min(start_.y(), second_.y()), b = std::max(start_.y(), second_.y());
    start_ = {l, t};
    second_ = {r, b};
    left_ = l;
    top_ = t;
    right_ = r;
    bottom_ = b;
}

// The order is row by row: three on top, two at the sides, three at the bottom. The code table in
// HoverTest is indexed by it, so the two must change together.
void CRectMark::ComputeHandles() {
    const int l = start_.x(), t = start_.y(), r = second_.x(), b = second_.y();
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    const QPoint h[8] = {{l, t}, {cx, t}, {r, t}, {l, cy}, {r, cy}, {l, b}, {cx, b}, {r, b}};
    std::copy(h, h + 8, handles_);
}

// Ends the drag that creates the mark. Both sides must be longer than 5 pixels: from (10, 10), an
// end at (15, 40) is refused and one at (16, 40) is accepted. On refusal start_ and the bounds
// stay unchanged.
bool CRectMark::SetEndPoint(QPoint p) {
    if (std::abs(p.x() - start_.x()) <= 5 || std::abs(p.y() - start_.y()) <= 5) return false;
    second_ = p;
    Normalize();
    created_ = true;
    ComputeHandles();
    return true;
}

// Gives 1 for a miss. Handles stick out of the rectangle, so a point outside still counts while
// HoverTest has a handle recorded in hit_code_. A hit gives 4 from states 0 and 1, otherwise the
// present state.
int CRectMark::HitTest(QPoint p) {
    const bool inside = p.x() >= left_ && p.x() < right_ && p.y() >= top_ && p.y() < bottom_;
    if (!inside && hit_code_ == 0) return 1;
    return state_ == 0 || state_ == 1 ? 4 : state_;
}

QRect CRectMark::FocusRect() const { return QRect(start_, second_).normalized(); }

void CRectMark::RemoveFocus(PageDC& dc) {
    if (!focus_shown_) return;
    // The feedback of a drag lives in the view's overlay, not the picture.
    (void)dc;
    focus_shown_ = false;
}

// During a drag just the loose corner moves; corners may be in any order and left_ to bottom_ stay
// old until SetEndPoint. FocusRect therefore sorts the corners itself.
void CRectMark::AddPoint(PageDC&, QPoint p) {
    second_ = p;
    focus_shown_ = true;
}

void CRectMark::Draw(PageDC& dc) {
    RemoveFocus(dc);
    if (!dc.valid()) return;
    {
        DcPainter p(dc);
        p.setPen(QPen(QColor(192, 192, 192), 1));
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen paints one pixel beyond the rectangle's right and bottom,
        // so 2 is taken off to keep both bounds excluded: with left_ 10 and right_ 20 the edges
        // fall on columns 10 and 19.
        p.drawRect(QRect(QPoint(left_, top_), QPoint(right_ - 2, bottom_ - 2)));
    }
    DrawHandlesIfSelected(dc);
}

// Two opposite corners, not the eight grips, in the form SetPoints takes; a linked arrow shifts
// these and hands them back.
std::vector<QPoint> CRectMark::GetHandles() const { return {start_, second_}; }

void CRectMark::SetPoints(PageDC& dc, const std::vector<QPoint>& points) {
    if (points.size() < 2) return;
    Erase();
    start_ = points[0];
    second_ = points[1];
    Normalize();
    ComputeHandles();
    Draw(dc);
}

// Both corners are scaled before either is stored, so a failure leaves the mark as it was.
// handles_shown_ is cleared so that the next Draw puts handles at the scaled places.
bool CRectMark::Scale(int num, int den) {
    if (num == den) return true;
    const auto a = ScalePoint(start_, num, den), b = ScalePoint(second_, num, den);
    if (!a || !b) return false;
    start_ = *a;
    second_ = *b;
    Normalize();
    ComputeHandles();
    handles_shown_ = false;
    return true;
}

// Finds the handle under the pointer and returns whether it differs from the last one, not whether
// one was found. Corners give 3 to 6, the left and right middles 7 and 8, the top and bottom
// middles 9 and 10, and none gives 0. Where handles overlap, the first in ComputeHandles order
// wins.
bool CRectMark::HoverTest(QPoint p) {
    static const int codes[8] = {3, 9, 4, 7, 8, 5, 10, 6};
    int code = 0;
    for (int i = 0; i < 8; ++i) {
        const QPoint h = handles_[i];
        if (p.x() >= h.x() - 3 && p.x() < h.x() + 3 && p.y() >= h.y() - 3 && p.y() < h.y() + 3) {
            code = codes[i];
            break;
        }
    }
    const bool changed = code != hit_code_;
    hit_code_ = code;
    return changed;
}

// State, shown handles and link are not copied, so a clone is not tied to the original's partner.
void CRectMark::CopyRectTo(CRectMark* to) const {
    to->hit_code_ = hit_code_;
    to->colour_ = colour_;
    to->type_ = type_;
    to->start_ = start_;
    to->second_ = second_;
    to->left_ = left_;
    to->top_ = top_;
    to->right_ = right_;
    to->bottom_ = bottom_;
    to->created_ = created_;
    std::copy(handles_, handles_ + 8, to->handles_);
}

std::unique_ptr<CMark> CRectMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CRectMark>();
    CopyRectTo(copy.get());
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

// Scales first and writes afterwards, so r is untouched when this returns false.
bool CRectMark::ToRecord(int num, int den, MarkRecordData* r) const {
    const auto a = ScalePoint(start_, num, den), b = ScalePoint(second_, num, den);
    if (!a || !b) return false;
    r->type = static_cast<uint16_t>(type_);
    r->colour = colour_;
    r->left = a->x();
    r->top = a->y();
    r->right = b->x();
    r->bottom = b->y();
    return true;
}

bool CRectMark::FromRecord(const MarkRecordData& r, int num, int den) {
    colour_ = r.colour;
    start_ = {r.left, r.top};
    second_ = {r.right, r.bottom};
    Normalize();
    created_ = true;
    ComputeHandles();
    return Scale(num, den);
}

void CRectMark::DrawHandles(PageDC& dc) {
    if (!dc.valid()) return;
    DcPainter p(dc);
    // Each handle is 6 by 6 pixels: around x = 10 it covers columns 7 to 12, the same span
    // HoverTest accepts.
    for (const QPoint& h : handles_) XorFill(p, Span(h.x() - 3, h.y() - 3, h.x() + 3, h.y() + 3), RefColor(kHandleColour));
}

// Covers 20 pixels on each side, enough for the handles. With left_ 30 and right_ 100 it runs from
// 10 to 100 + 19 = 119. Negative bounds are first raised to 0.
QRect CRectMark::EraseArea() const {
    const int l = std::max(left_, 0), t = std::max(top_, 0);
    const int r = std::max(right_, 0), b = std::max(bottom_, 0);
    const int x = std::max(l - 20, 0), y = std::max(t - 20, 0);
    return QRect(QPoint(x, y), QPoint(x + (r - l) + 39, y + (b - t) + 39));
}

// ---- CBrushMark -------------------------------------------------------------

CBrushMark::CBrushMark() : CRectMark(kBrushMark, ReadMarkColor(MarkEnv().profile, "Brush")) {}

void CBrushMark::Draw(PageDC& dc) {
    RemoveFocus(dc);
    if (!dc.valid()) return;
    if (dc.level && !dc.level->isNull()) {
        // Paper takes the mark's colour, ink stays black.
        const QRect area = QRect(left_, top_, right_ - left_, bottom_ - top_).intersected(dc.level->rect());
        if (!area.isEmpty()) {
            // Working on a copy leaves the shared level image's own colour table alone. Since the
            // pixels come from that image and not from the picture, drawing the mark twice gives
            // the same result as once.
            QImage part = dc.level->copy(area);
            part.setColorTable({qRgb(0, 0, 0), RefColor(colour_).rgb()});
            DcPainter p(dc);
            p.drawImage(area.topLeft(), part);
        }
    }
    DrawHandlesIfSelected(dc);
}

std::unique_ptr<CMark> CBrushMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CBrushMark>();
    CopyRectTo(copy.get());
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

// ---- CTextMark --------------------------------------------------------------

CTextMark::CTextMark() : CRectMark(kTextMark, ReadMarkColor(MarkEnv().profile, "TextMark")) {
    font_ = LogFont::Default();
    font_.set_height(MarkSizeToScreen(-18, MarkEnv().level));
    reference_height_ = MarkSizeToReference(font_.height(), MarkEnv().level);
}

// The mark owns its edit although the widget also has a Qt parent; a deleted child takes itself
// off its parent's list.
CTextMark::~CTextMark() { delete edit_; }

bool CTextMark::EditShown() const { return edit_ && edit_->isVisible(); }

// Takes ownership of the new edit and deletes the former one. The check for the same pointer comes
// first, or the edit being kept would be deleted.
void CTextMark::SetEdit(CMarkEdit* edit) {
    if (edit == edit_) return;
    delete edit_;
    edit_ = edit;
}

void CTextMark::Draw(PageDC& dc) {
    RemoveFocus(dc);
    if (!dc.valid()) return;
    {
        DcPainter p(dc);
        const QPalette pal = QApplication::palette();
        const QColor rings[4][2] = {{pal.color(QPalette::Dark), pal.color(QPalette::Light)},
                                    {pal.color(QPalette::Button), pal.color(QPalette::Button)},
                                    {pal.color(QPalette::Button), pal.color(QPalette::Button)},
                                    {pal.color(QPalette::Button), pal.color(QPalette::Shadow)}};
        // Four one-pixel rings from the outside in give a raised frame; index 1 colours the top
        // and left, index 0 the bottom and right. The loop stops once a ring has no room left in a
        // small mark.
        for (int i = 0; i < 4; ++i) {
            const int l = left_ + i, t = top_ + i, r = right_ - 1 - i, b = bottom_ - 1 - i;
            if (r <= l || b <= t) break;
            p.fillRect(QRect(l, t, r - l, 1), rings[i][1]);
            p.fillRect(QRect(l, t, 1, b - t), rings[i][1]);
            p.fillRect(QRect(l, b, r - l + 1, 1), rings[i][0]);
            p.fillRect(QRect(r, t, 1, b - t + 1), rings[i][0]);
        }
    }
    DrawHandlesIfSelected(dc);
    if (edit_) PaintText(dc);
}

// Paints the edit's text into the picture, for the times when the widget itself is hidden. The box
// starts 4 pixels in, past the rings of the frame.
void CTextMark::PaintText(PageDC& dc) {
    if (!dc.valid()) return;
    const QRect box(QPoint(left_ + 4, top_ + 4), QPoint(right_ - 4, bottom_ - 4));
    if (box.width() <= 0 || box.height() <= 0) return;
    DcPainter p(dc);
    p.fillRect(box, RefColor(colour_));
    p.setFont(FontFromLogFont(font_));
    p.setPen(RefColor(text_colour_));
    const QString text = edit_ ? edit_->toPlainText() : QString();
    p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

void CTextMark::SetPoints(PageDC& dc, const std::vector<QPoint>& points) {
    if (points.size() < 2) return;
    // Taken before the base call, which overwrites start_. The 2 pixel margin also catches arrow
    // ends lying on the border or just beside it.
    const QRect old = QRect(start_, second_).normalized().adjusted(-2, -2, 2, 2);
    const QPoint old_top_left = start_;
    CRectMark::SetPoints(dc, points);
    // Only a mark outside state 1 drags its partner. The arrow's SetPoints has the same test, so
    // the call below does not come back here while the arrow is unselected. A box moved from (100,
    // 100) to (120, 90) takes an arrow end at (200, 125) inside it to (220, 115); coordinates
    // below 0 become 0.
    if (state_ != 1 && link_ && link_->type() == kArrowMark) {
        const QPoint offset = start_ - old_top_left;
        std::vector<QPoint> moved = link_->GetHandles();
        bool any = false;
        for (QPoint& p : moved) {
            if (p.x() >= old.left() && p.x() <= old.right() && p.y() >= old.top() && p.y() <= old.bottom()) {
                p = QPoint(std::max(0, p.x() + offset.x()), std::max(0, p.y() + offset.y()));
                any = true;
            }
        }
        if (any) link_->SetPoints(dc, moved);
    }
}

void CTextMark::Unselect(PageDC& dc) {
    CMark::Unselect(dc);
    // With the widget gone the text would disappear from view, so it is painted into the picture
    // at this moment.
    if (EditShown()) {
        edit_->hide();
        PaintText(dc);
    }
}

bool CTextMark::Scale(int num, int den) {
    if (!CRectMark::Scale(num, den)) return false;
    if (num != den) {
        // Starts from the reference height, not the present screen height, so rounding does not
        // pile up over repeated zooming. The environment's level must already be the new one.
        font_.set_height(MarkSizeToScreen(reference_height_, MarkEnv().level));
        if (EditShown()) edit_->hide();
    }
    return true;
}

// The copy gets an edit of its own, hidden, under the same parent and with at most 5000
// characters. If scaling fails, the copy's destructor deletes that edit.
std::unique_ptr<CMark> CTextMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CTextMark>();
    CopyRectTo(copy.get());
    copy->font_ = font_;
    copy->reference_height_ = reference_height_;
    copy->text_colour_ = text_colour_;
    if (edit_) {
        auto* edit = new CMarkEdit(edit_->parentWidget());
        edit->hide();
        edit->setPlainText(edit_->toPlainText().left(5000));
        copy->edit_ = edit;
    }
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

// The height in font is meant for the current level; the reference height is derived from it so
// that later zooming and records follow the new size.
void CTextMark::SetFont(PageDC& dc, const LogFont& font, uint32_t text_colour) {
    font_ = font;
    reference_height_ = MarkSizeToReference(font_.height(), MarkEnv().level);
    text_colour_ = text_colour;
    PaintText(dc);
}

bool CTextMark::ToRecord(int num, int den, MarkRecordData* r) const {
    if (!CRectMark::ToRecord(num, den, r)) return false;
    r->text_colour = text_colour_;
    r->font = font_;
    r->font.set_height(reference_height_);
    // The text is held nowhere but in the edit, so a mark without one records an empty text.
    r->text = edit_ ? edit_->Text1252() : std::string();
    return true;
}

bool CTextMark::FromRecord(const MarkRecordData& r, int num, int den) {
    text_colour_ = r.text_colour;
    font_ = r.font;
    // The stored height is the reference height (at the reference level,
    // where the page cache reads, the screen height is the same).
    reference_height_ = font_.height();
    font_.set_height(MarkSizeToScreen(reference_height_, MarkEnv().level));
    // Without an edit parent no edit is made, and the record's text is then not kept. The 10 by 10
    // geometry is a placeholder for the hidden widget.
    if (!edit_ && MarkEnv().edit_parent) {
        edit_ = new CMarkEdit(MarkEnv().edit_parent);
        edit_->setGeometry(0, 0, 10, 10);
        edit_->hide();
    }
    if (edit_) edit_->SetText1252(r.text);
    return CRectMark::FromRecord(r, num, den);
}

// ---- CLineMark --------------------------------------------------------------

CLineMark::CLineMark() : CLineMark(kLineMark, "Line") {}

CLineMark::CLineMark(int type, const std::string& kind) : CMark(type, ReadMarkColor(MarkEnv().profile, kind)) {
    reference_width_ = ReadMarkWidth(MarkEnv().profile, kind);
    width_ = MarkWidthToScreen(reference_width_, MarkEnv().level);
    // Lines and arrows have two points from the start, while a polyline begins empty because
    // AddPoint takes an empty list as the sign of its first point.
    if (type != kPolyLineMark) points_.assign(2, QPoint());
}

// Here right_ and bottom_ are the largest coordinates themselves, not one past them as for a
// rectangle. An empty list keeps the former bounds.
void CLineMark::ComputeBounds() {
    if (points_.empty()) return;
    int l = points_[0].x(), r = l, t = points_[0].y(), b = t;
    for (const QPoint& p : points_) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    left_ = l;
    top_ = t;
    right_ = r;
    bottom_ = b;
}

bool CLineMark::SetEndPoint(QPoint p) {
    points_.resize(2);
    points_[0] = start_;
    if (p == start_) return false;
    points_[1] = p;
    ComputeBounds();
    has_start_ = false;
    return true;
}

// Gives 1 for a miss, 4 for a hit on the line and 2 for a hit within a line width of a point. In
// the last case start_ is overwritten with that point, so the call changes the mark.
int CLineMark::HitTest(QPoint p) {
    const int w = width_;
    if (p.x() < left_ - w || p.x() > right_ + w || p.y() < top_ - w || p.y() > bottom_ + w) return 1;
    int result = 1;
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        const QPoint a = points_[i], b = points_[i + 1];
        if (a == b) continue;
        const double length = std::hypot(double(b.x() - a.x()), double(b.y() - a.y()));
        // The cross product divided by the segment's length is the distance from the line. For (0,
        // 0) to (100, 0) and p at (50, 3) it is 300 / 100 = 3, a hit from width 3 up. The products
        // are taken in 64 bits so that long segments do not overflow.
        const int64_t cross = std::llabs(int64_t(b.x() - a.x()) * (a.y() - p.y()) -
                                         int64_t(a.x() - p.x()) * (b.y() - a.y()));
        const int64_t len = static_cast<int64_t>(length);
        if (len > 0 && cross / len <= w) {
            result = 4;
            break;
        }
    }
    if (result != 4) return 1;
    for (const QPoint& v : points_) {
        if (static_cast<int>(std::hypot(double(v.x() - p.x()), double(v.y() - p.y()))) <= w) {
            start_ = v;
            return 2;
        }
    }
    return 4;
}

// Does not test dc itself; the Draw methods do so before calling. A single point is drawn as a
// dot, as a polyline needs two.
void CLineMark::DrawLine(PageDC& dc) {
    if (points_.empty()) return;
    DcPainter p(dc);
    p.setPen(QPen(RefColor(colour_), width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (points_.size() == 1) {
        p.drawPoint(points_[0]);
    } else {
        p.drawPolyline(points_.data(), static_cast<int>(points_.size()));
    }
}

void CLineMark::Draw(PageDC& dc) {
    if (!dc.valid()) return;
    DrawLine(dc);
    DrawHandlesIfSelected(dc);
}

void CLineMark::SetPoints(PageDC& dc, const std::vector<QPoint>& points) {
    if (points.empty()) return;
    Erase();
    points_ = points;
    ComputeBounds();
    Draw(dc);
}

bool CLineMark::Scale(int num, int den) {
    if (num == den) return true;
    // The points are gathered aside and swapped in at the end, so one that fails to scale leaves
    // the line and its width unchanged.
    std::vector<QPoint> scaled;
    scaled.reserve(points_.size());
    for (const QPoint& p : points_) {
        const auto s = ScalePoint(p, num, den);
        if (!s) return false;
        scaled.push_back(*s);
    }
    width_ = MarkWidthToScreen(reference_width_, MarkEnv().level);
    points_ = std::move(scaled);
    ComputeBounds();
    handles_shown_ = false;
    return true;
}

// Codes are 1 and 2 for the first two points and 0 for none; further points of a longer line are
// not looked at. As with rectangles, the result tells of a change, not of a hit.
bool CLineMark::HoverTest(QPoint p) {
    int code = 0;
    for (size_t i = 0; i < 2 && i < points_.size(); ++i) {
        const QPoint h = points_[i];
        if (p.x() >= h.x() - 3 && p.x() < h.x() + 3 && p.y() >= h.y() - 3 && p.y() < h.y() + 3) {
            code = static_cast<int>(i) + 1;
            break;
        }
    }
    const bool changed = code != hit_code_;
    hit_code_ = code;
    return changed;
}

void CLineMark::CopyLineTo(CLineMark* to, int num, int den) const {
    to->hit_code_ = hit_code_;
    to->colour_ = colour_;
    to->type_ = type_;
    to->points_ = points_;
    to->left_ = left_;
    to->top_ = top_;
    to->right_ = right_;
    to->bottom_ = bottom_;
    to->reference_width_ = reference_width_;
    // For an equal ratio Scale returns at once, so the reference width set here stays. For any
    // other ratio Scale works the width out again from reference_width_.
    to->width_ = num == den ? reference_width_ : width_;
}

std::unique_ptr<CMark> CLineMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CLineMark>();
    CopyLineTo(copy.get(), num, den);
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

void CLineMark::SetWidth(PageDC& dc, int width) {
    if (width == width_) return;
    // Comes before the new width is stored, since the erased area depends on the old one; a line
    // made thinner would otherwise leave its edges behind.
    Erase();
    width_ = width;
    reference_width_ = MarkWidthToReference(width, MarkEnv().level);
    Draw(dc);
}

// Fills r as it goes, so when this returns false the record holds part of the points and must be
// dropped.
bool CLineMark::ToRecord(int num, int den, MarkRecordData* r) const {
    r->type = static_cast<uint16_t>(type_);
    r->colour = colour_;
    r->width = reference_width_;
    r->points.clear();
    for (const QPoint& p : points_) {
        const auto s = ScalePoint(p, num, den);
        if (!s) return false;
        r->points.push_back({s->x(), s->y()});
    }
    return true;
}

bool CLineMark::FromRecord(const MarkRecordData& r, int num, int den) {
    colour_ = r.colour;
    reference_width_ = r.width;
    width_ = MarkWidthToScreen(reference_width_, MarkEnv().level);
    points_.clear();
    for (const MarkPoint& p : r.points) points_.push_back({p.x, p.y});
    if (points_.empty()) return false;
    ComputeBounds();
    if (!Scale(num, den)) return false;
    width_ = MarkWidthToScreen(reference_width_, MarkEnv().level);
    return true;
}

void CLineMark::DrawHandles(PageDC& dc) {
    if (!dc.valid() || points_.empty()) return;
    DcPainter p(dc);
    const int w = width_;
    for (const QPoint& h : {points_.front(), points_.back()}) {
        XorFill(p, Span(h.x() - w, h.y() - w, h.x() + w, h.y() + w), RefColor(kHandleColour));
    }
}

// Widened by the line width and a margin for the round caps and the end handles. With width 2 and
// x from 50 to 100 it covers 42 to 105.
QRect CLineMark::EraseArea() const {
    const int w = width_, e = w + 4;
    const int l = std::max(left_, 0), t = std::max(top_, 0), r = std::max(right_, 0), b = std::max(bottom_, 0);
    const int x = std::max(l - w - e, 0), y = std::max(t - w - e, 0);
    return QRect(QPoint(x, y), QPoint(x + (r - l) + w + 2 * e - 1, y + (b - t) + w + 2 * e - 1));
}

// ---- CPolyLineMark ----------------------------------------------------------

CPolyLineMark::CPolyLineMark() : CLineMark(kPolyLineMark, "PolyLine") {}

// The points were already collected by AddPoint, so ending a stroke adds none. A press and release
// on one spot, with fewer than two points, is refused.
bool CPolyLineMark::SetEndPoint(QPoint p) {
    has_start_ = false;
    return !(p == start_ && points_.size() < 2);
}

// Extends a freehand stroke; start_ must be set before the first call, which stores it as the
// first point. Moves of less than 2 pixels in both directions are ignored.
void CPolyLineMark::AddPoint(PageDC& dc, QPoint p) {
    if (points_.size() == capacity_) {
        capacity_ += 10;
        points_.reserve(capacity_);
    }
    if (points_.empty()) {
        points_.push_back(start_);
        left_ = right_ = start_.x();
        top_ = bottom_ = start_.y();
        if (p == start_) return;
        points_.push_back(p);
    } else {
        const QPoint last = points_.back();
        if (std::abs(p.x() - last.x()) < 2 && std::abs(p.y() - last.y()) < 2) return;
        const size_t n = points_.size();
        // Steps along one horizontal or vertical line are merged: after (10, 10) and (20, 10), the
        // point (30, 10) replaces the second instead of becoming a third. The bounds only grow, so
        // they still cover what was drawn if the stroke doubles back.
        const bool straight = n >= 2 && ((points_[n - 2].x() == last.x() && last.x() == p.x()) ||
                                         (points_[n - 2].y() == last.y() && last.y() == p.y()));
        if (straight) {
            points_.back() = p;
        } else {
            points_.push_back(p);
        }
        if (dc.valid()) {
            DcPainter painter(dc);
            painter.setPen(QPen(RefColor(colour_), width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Draws just the new piece. last is a copy taken before points_.back() may be
            // replaced, so the piece still starts where the former one ended.
            painter.drawLine(last, p);
        }
    }
    left_ = std::min(left_, p.x());
    right_ = std::max(right_, p.x());
    top_ = std::min(top_, p.y());
    bottom_ = std::max(bottom_, p.y());
}

std::unique_ptr<CMark> CPolyLineMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CPolyLineMark>();
    CopyLineTo(copy.get(), num, den);
    copy->capacity_ = points_.size();
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

bool CPolyLineMark::FromRecord(const MarkRecordData& r, int num, int den) {
    // Rounds up to the next ten above the count: 23 points give 30, and 20 also give 30. The base
    // class clears the vector, which keeps the reserved room.
    capacity_ = 10 * (r.points.size() / 10) + 10;
    points_.reserve(capacity_);
    return CLineMark::FromRecord(r, num, den);
}

// One frame around the whole stroke instead of squares at its ends, a line width outside the
// bounds.
void CPolyLineMark::DrawHandles(PageDC& dc) {
    if (!dc.valid()) return;
    DcPainter p(dc);
    const int w = width_;
    XorOutline(p, Span(left_ - w, top_ - w, right_ + w, bottom_ + w), RefColor(kHandleColour));
}

// ---- CArrowMark -------------------------------------------------------------

CArrowMark::CArrowMark(bool for_text) : CLineMark(kArrowMark, for_text ? "Arrow" : "Line") {}

// Returns the outer ends of the two head strokes, or nothing if tip and tail coincide. The base
// lies h back from the tip along the shaft, and the ends lie 2h / 3 to either side of it, at right
// angles. For tip (60, 80), tail (0, 0) and h = 15 the base is (51, 68), the offsets are 8 and 6,
// and the ends are (59, 62) and (43, 74).
std::optional<std::pair<QPoint, QPoint>> CArrowMark::HeadStrokes(QPoint tip, QPoint tail, int h) {
    const int dx = tip.x() - tail.x(), dy = tip.y() - tail.y();
    const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
    if (length == 0) return std::nullopt;
    const int bx = std::abs(tip.x() - static_cast<int>(std::trunc(h * dx / length)));
    const int by = std::abs(tip.y() - static_cast<int>(std::trunc(h * dy / length)));
    const int w = (2 * h) / 3;
    int ox = 0, oy = 0;
    double m = 0;
    // Nearly upright and nearly level shafts are treated as exactly so, which also keeps dy = 0
    // out of the division below. For tip (100, 50), tail (0, 50) and h = 15 the ends are (85, 40)
    // and (85, 60).
    if (std::abs(dx) < 3) {
        ox = w;
    } else if (std::abs(dy) < 3) {
        oy = w;
        m = dy == 0 ? (dx > 0 ? 1 : -1) : double(dx) / dy;
    } else {
        m = double(dx) / dy;
        const double t = std::fabs(w / std::sqrt(m * m + 1));
        ox = std::max(1, static_cast<int>(std::trunc(t + 0.5)));
        oy = std::max(1, static_cast<int>(std::trunc(std::fabs(t * m) + 0.5)));
    }
    // m > 0 means dx and dy have the same sign; the right angle to the shaft then goes up as x
    // grows, otherwise down.
    if (m > 0) return std::make_pair(QPoint(bx + ox, by - oy), QPoint(bx - ox, by + oy));
    return std::make_pair(QPoint(bx + ox, by + oy), QPoint(bx - ox, by - oy));
}

void CArrowMark::Draw(PageDC& dc) {
    if (!dc.valid()) return;
    if (points_.size() >= 2) {
        if (const auto strokes = HeadStrokes(points_[0], points_[1], head_)) {
            DcPainter p(dc);
            p.setPen(QPen(RefColor(colour_), width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(points_[0], strokes->first);
            p.drawLine(points_[0], strokes->second);
        }
    }
    DrawLine(dc);
    DrawHandlesIfSelected(dc);
}

void CArrowMark::SetPoints(PageDC& dc, const std::vector<QPoint>& points) {
    // Read before the base call replaces the points. The second point is the tail; moving just the
    // tip leaves the linked mark where it is.
    const QPoint old_tail = points_.size() >= 2 ? points_[1] : QPoint();
    CLineMark::SetPoints(dc, points);
    if (state_ != 1 && link_ && points_.size() >= 2 && points_[1] != old_tail) {
        const QPoint offset = points_[1] - old_tail;
        std::vector<QPoint> corners = link_->GetHandles();
        // The linked mark shifts by as much as the tail: from (200, 125) to (210, 120) adds (10,
        // -5) to both corners. Each corner is held at 0 on its own, so at the page's edge the mark
        // can shrink.
        for (QPoint& c : corners) c = QPoint(std::max(0, c.x() + offset.x()), std::max(0, c.y() + offset.y()));
        link_->SetPoints(dc, corners);
    }
}

bool CArrowMark::Scale(int num, int den) {
    if (!CLineMark::Scale(num, den)) return false;
    if (num != den) {
        // The head grows with the page but stays within 5 to 15: a head of 10 at 1/3 would be 3
        // and becomes 5, at 2/1 it would be 20 and becomes 15. The product is taken in 64 bits
        // before dividing.
        head_ = static_cast<int>(static_cast<int64_t>(head_) * num / den);
        if (head_ < 6) head_ = 5;
        if (head_ > 14) head_ = 15;
    }
    return true;
}

std::unique_ptr<CMark> CArrowMark::Clone(int num, int den) const {
    auto copy = std::make_unique<CArrowMark>();
    CopyLineTo(copy.get(), num, den);
    copy->head_ = head_;
    if (!copy->Scale(num, den)) return nullptr;
    return copy;
}

QRect CArrowMark::EraseArea() const {
    // The margin includes head_ because the head's strokes can reach beyond the bounds, which are
    // taken from tip and tail alone.
    const int w = width_, e = head_ + 2 + w;
    const int l = std::max(left_, 0), t = std::max(top_, 0), r = std::max(right_, 0), b = std::max(bottom_, 0);
    const int x = std::max(l - w - e, 0), y = std::max(t - w - e, 0);
    return QRect(QPoint(x, y), QPoint(x + (r - l) + w + 2 * e - 1, y + (b - t) + w + 2 * e - 1));
}

}  // namespace markora
