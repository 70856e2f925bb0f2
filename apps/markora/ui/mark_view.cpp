/*
 * Shows the page picture in a scrolling viewport and turns mouse, key and menu input into changes
 * of the document's marks. Input arrives in viewport coordinates while marks live in page
 * coordinates, so points pass through ClientToPage and PageToClient. A press goes to StartDrawing
 * or PointerDown depending on tool_, and moves and the release follow the same choice. Between
 * these events anchor_, current_point_ and handles_ hold the drag in viewport coordinates, painted
 * over the page as feedback. An unfinished mark belongs to drawing_; once in the list it belongs
 * there, and current_ merely points at it.
 */
#include "mark_view.h"

#include "main_frame.h"
#include "mark_list.h"
#include "mark_menus.h"
#include "markora_doc.h"
#include "markora_strings.h"

#include "platform/base/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <map>

namespace markora {
namespace {

// The tools' pane 4 texts and cursor codes.
struct ToolInfo {
    const char* pane;
    int cursor;
};
// The rubber band has no entry, so a lookup must allow for a miss: UpdateCursor then takes code 0
// and SetTool leaves pane 4 as it was.
const std::map<int, ToolInfo>& Tools() {
    static const std::map<int, ToolInfo> tools = {
        {kToolPointer, {"Selected", 0}},         {kToolLine, {"Line Mark", 14}},
        {kToolPolyLine, {"PolyLine Mark", 13}},  {kToolArrow, {"Arrow Mark", 15}},
        {kToolText, {"Text Mark", 16}},          {kToolLineText, {"LineText Mark", 18}},
        {kToolHighlighter, {"Brush Mark", 17}},  {kToolRecognize, {"Recognize Mark", 19}},
    };
    return tools;
}

bool IsRectTool(int tool) {
    // Chooses a box instead of a line as drag feedback. The line-and-text tool is not here because
    // it shows both at once.
    return tool == kToolText || tool == kToolHighlighter || tool == kToolRecognize || tool == kToolRubberBand;
}

// A small drawn cursor for the tools that have their own picture.
QCursor DrawnCursor(int code) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    switch (code) {
        case 13:  // freehand: a pencil
            p.drawLine(2, 29, 14, 17);
            p.drawLine(4, 29, 16, 17);
            p.drawLine(2, 29, 4, 29);
            break;
        case 16:  // text: an I-beam with a box
            p.drawLine(8, 2, 8, 16);
            p.drawLine(5, 2, 11, 2);
            p.drawLine(5, 16, 11, 16);
            p.drawRect(14, 10, 14, 10);
            break;
        case 17:  // highlighter: a marker
            p.fillRect(4, 4, 10, 6, QColor(255, 255, 0));
            p.drawRect(4, 4, 10, 6);
            p.drawLine(9, 10, 9, 22);
            break;
        case 18:  // text with a pointer
            p.drawLine(0, 0, 12, 12);
            p.drawRect(12, 12, 16, 10);
            break;
        case 19:  // recognize: a dashed frame with "A"
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawRect(2, 2, 24, 20);
            p.setPen(Qt::black);
            p.drawText(QRect(2, 2, 24, 20), Qt::AlignCenter, QStringLiteral("A"));
            break;
        default:
            break;
    }
    return QCursor(pm, 0, 0);
}

// Codes come from two sources: the tool table with UpdateCursor, and the hit code of the current
// mark in PointerMove. Codes 3 to 10 are the resize directions that MoveHandles acts on, so the
// two switches must agree.
QCursor CursorFor(int code) {
    switch (code) {
        case 1: case 2: case 14: case 15: return Qt::CrossCursor;
        case 3: case 6: return Qt::SizeFDiagCursor;
        case 4: case 5: return Qt::SizeBDiagCursor;
        case 7: case 8: return Qt::SizeHorCursor;
        case 9: case 10: return Qt::SizeVerCursor;
        case 11: case 12: return Qt::ForbiddenCursor;
        case 13: case 16: case 17: case 18: case 19: return DrawnCursor(code);
        default: return Qt::ArrowCursor;
    }
}

// Inverting feedback: dotted lines and focus rectangles.
void XorDottedLine(QPainter& p, QPoint a, QPoint b) {
    // White inverts because PaintFeedback sets an XOR raster operation first: a black pixel turns
    // white and a white one black. With a painter in normal mode this would draw plain white.
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.drawLine(a, b);
}
void XorFocusRect(QPainter& p, const QRect& r) {
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws one pixel beyond the rectangle's width and height, so the size is cut
    // by one to stay inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

CMarkViewerView::CMarkViewerView(CMarkoraDoc* doc, QWidget* parent) : QAbstractScrollArea(parent), doc_(doc) {
    setObjectName(QStringLiteral("markView"));
    // Moves must arrive without a pressed button too, for the cursor to change over the page and
    // over a mark's handles.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The environment holds a single edit parent, so the view made last takes it over. The
    // destructor gives it up only if it is still this view's viewport.
    MarkEnv().edit_parent = viewport();
}

CMarkViewerView::~CMarkViewerView() {
    if (MarkEnv().edit_parent == viewport()) MarkEnv().edit_parent = nullptr;
}

CMarkList& CMarkViewerView::marks() { return doc_->marks(); }

PageDC CMarkViewerView::Dc() { return doc_->GetPageDC(nullptr); }

// ---- display ---------------------------------------------------------------

bool CMarkViewerView::ComputeMargins(int w, int h) {
    const ZoomLevel& l = doc_->level();
    // Spare room is halved to centre the page: a viewport of 800 gives margin 100 for a page 600
    // wide and 0 for one 1000 wide. A direction with a margin therefore has no scroll range, and
    // the coordinate conversions can simply add both terms.
    const int mx = w > l.width ? (w - l.width) / 2 : 0;
    const int my = h > l.height ? (h - l.height) / 2 : 0;
    const bool changed = mx != margin_x_ || my != margin_y_;
    margin_x_ = mx;
    margin_y_ = my;
    centred_ = mx != 0 || my != 0;
    return changed;
}

void CMarkViewerView::Reset() {
    // Returns to the pointer tool and gives up a drawing in progress; its mark is deleted here,
    // since the list has not taken it yet. The list's own selection is not changed.
    handles_.clear();
    current_ = nullptr;
    dragging_ = false;
    moved_ = false;
    drawing_.reset();
    drawing_text_.reset();
    SetFeedback(Feedback::kNone);
    tool_ = kToolPointer;
    SetCursorCode(0);
}

void CMarkViewerView::OnUpdate() {
    const ZoomLevel& l = doc_->level();
    // The last scroll position puts the page's end at the viewport's edge: a page of 1000 in a
    // viewport of 800 gives the range 0 to 200.
    horizontalScrollBar()->setRange(0, std::max(0, l.width - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, l.height - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    // One line step is a hundredth of the page and at least 1, so tiny pages still scroll.
    horizontalScrollBar()->setSingleStep(std::max(1, l.width / 100));
    verticalScrollBar()->setSingleStep(std::max(1, l.height / 100));
    ComputeMargins(viewport()->width(), viewport()->height());
    viewport()->update();
    Reset();
}

void CMarkViewerView::OnInitialUpdate() {
    // Both bars go to the start before the update, so a new page opens at its top left corner.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    OnUpdate();
}

// Unlike OnUpdate this leaves the tool, the selection and an unfinished drawing alone. The single
// steps need no change either, as they depend on the page size and not on the window.
void CMarkViewerView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const ZoomLevel& l = doc_->level();
    horizontalScrollBar()->setRange(0, std::max(0, l.width - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, l.height - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    if (ComputeMargins(viewport()->width(), viewport()->height())) viewport()->update();
}

void CMarkViewerView::scrollContentsBy(int dx, int dy) {
    // Edit windows are children of the window and move with the page.
    for (CMarkEdit* edit : viewport()->findChildren<CMarkEdit*>(Qt::FindDirectChildrenOnly)) {
        edit->move(edit->pos() + QPoint(dx, dy));
    }
    // The viewport is painted afresh instead of shifting its pixels, so page and feedback are
    // drawn at their new places together.
    viewport()->update();
}

void CMarkViewerView::ScrollTo(QPoint scroll) {
    // The bars limit the values to their range. A caller that needs the true shift has to read
    // them back afterwards, as DrawingMove does.
    horizontalScrollBar()->setValue(scroll.x());
    verticalScrollBar()->setValue(scroll.y());
}

QPoint CMarkViewerView::ClientToPage(QPoint p) const {
    // With margin 100 and scroll 0, client x 150 is page x 50; with no margin and scroll 200,
    // client x 10 is page x 210. The result is not limited to the page and can be negative in the
    // margin.
    return {p.x() - margin_x_ + horizontalScrollBar()->value(), p.y() - margin_y_ + verticalScrollBar()->value()};
}

QPoint CMarkViewerView::PageToClient(QPoint p) const {
    // The exact inverse of ClientToPage for the same margins and scroll position; stored results
    // go stale once either changes.
    return {p.x() + margin_x_ - horizontalScrollBar()->value(), p.y() + margin_y_ - verticalScrollBar()->value()};
}

QPoint CMarkViewerView::ClampToPage(QPoint p) const {
    const ZoomLevel& l = doc_->level();
    int x = p.x(), y = p.y();
    // Limits a point only in a direction with a margin. Otherwise it may lie outside the viewport,
    // which DrawingMove needs to see to start scrolling. Margin 100, page 600 and viewport 800
    // allow 101 to 698. The inner max keeps the upper bound from falling below the lower one, as
    // std::clamp requires.
    if (margin_x_) x = std::clamp(x, margin_x_ + 1, std::max(margin_x_ + 1, std::min(margin_x_ + l.width - 2, viewport()->width())));
    if (margin_y_) y = std::clamp(y, margin_y_ + 1, std::max(margin_y_ + 1, std::min(margin_y_ + l.height - 2, viewport()->height())));
    return {x, y};
}

void CMarkViewerView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int w = viewport()->width(), h = viewport()->height();
    p.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    if (doc_->picture().isNull()) return;
    const ZoomLevel& l = doc_->level();
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // The part of the page in view, in page coordinates: scroll 200, viewport 800 and page 1000
    // give width 1000 - 200 = 800, while a centred page of 600 gives its full 600.
    const QRect visible(sx, sy, std::min(l.width, sx + w) - sx, std::min(l.height, sy + h) - sy);
    const PageDC dc = doc_->GetPageDC(&visible);
    if (centred_) {
        // The frame stands 5 pixels outside the page but stays within the viewport. Margin 100,
        // page 600 and viewport 800 put it at 95 and 705. The shadow, 10 pixels further right and
        // down, is drawn first so that the frame lies over it.
        const int left = std::max(margin_x_ - 5, 1), top = std::max(margin_y_ - 5, 1);
        const int right = std::min(margin_x_ + l.width + 5, w - 1), bottom = std::min(margin_y_ + l.height + 5, h - 1);
        QPen pen(QColor(1, 0, 0), 2);
        if (margin_x_ && margin_y_) {
            p.fillRect(QRect(QPoint(right, top + 10), QPoint(right + 10, bottom + 10)), QColor(128, 128, 128));
            p.fillRect(QRect(QPoint(left + 10, bottom), QPoint(right + 10, bottom + 10)), QColor(128, 128, 128));
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
        } else if (margin_y_) {
            p.setPen(pen);
            p.drawLine(0, top, w, top);
            p.drawLine(0, bottom, w, bottom);
        } else {
            p.setPen(pen);
            p.drawLine(left, 0, left, h);
            p.drawLine(right, 0, right, h);
        }
    }
    // The document's picture may begin at an origin of its own, so the visible part is moved into
    // its coordinates: with origin x 200, page x 200 is read from column 0.
    p.drawImage(QPoint(margin_x_, margin_y_), *dc.image, visible.translated(-dc.origin));
    // Feedback comes last because inverting needs the finished page beneath it.
    PaintFeedback(p);
}

// ---- feedback ----------------------------------------------------------------

void CMarkViewerView::SetFeedback(Feedback kind) {
    const QRect old = FeedbackRect();
    feedback_ = kind;
    const QRect now = FeedbackRect();
    if (!old.isEmpty()) viewport()->update(old);
    if (!now.isEmpty()) viewport()->update(now);
}

QRect CMarkViewerView::FeedbackRect() const {
    // The result is in viewport coordinates, like the points it is built from.
    QRect r;
    switch (feedback_) {
        case Feedback::kNone: return {};
        case Feedback::kLine:
        case Feedback::kFocus: r = QRect(anchor_, current_point_).normalized(); break;
        case Feedback::kLineAndBox: r = QRect(anchor_, current_point_).normalized().united(text_box_); break;
        case Feedback::kOutline:
            // Each point becomes a 1 x 1 rectangle, because a bare point has no area to unite.
            for (const QPoint& h : handles_) r = r.united(QRect(h, QSize(1, 1)));
            break;
        case Feedback::kFreehand: {
            for (const QPoint& pt : freehand_) r = r.united(QRect(pt, QSize(1, 1)));
            // A thick pen reaches beyond the points, so the area grows by its width. The cast
            // holds because freehand feedback is set just while the polyline tool draws, when
            // drawing_ is a CPolyLineMark.
            const int w = drawing_ ? static_cast<CLineMark*>(drawing_.get())->width() : 1;
            r.adjust(-w, -w, w, w);
            break;
        }
    }
    // Two more pixels on each side take in the pen and the rounding of the outline.
    return r.adjusted(-2, -2, 2, 2);
}

void CMarkViewerView::PaintFeedback(QPainter& p) const {
    if (feedback_ == Feedback::kNone) return;
    p.save();
    if (feedback_ == Feedback::kFreehand) {
        const int w = drawing_ ? static_cast<CLineMark*>(drawing_.get())->width() : 1;
        // The freehand trail is drawn in plain red with the mark's own width; the other kinds
        // invert the page instead.
        p.setPen(QPen(QColor(255, 0, 0), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (freehand_.size() >= 2) p.drawPolyline(freehand_.data(), static_cast<int>(freehand_.size()));
        p.restore();
        return;
    }
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    switch (feedback_) {
        case Feedback::kLine: XorDottedLine(p, anchor_, current_point_); break;
        case Feedback::kFocus: XorFocusRect(p, QRect(anchor_, current_point_).normalized()); break;
        case Feedback::kLineAndBox:
            XorDottedLine(p, anchor_, current_point_);
            XorFocusRect(p, text_box_);
            break;
        case Feedback::kOutline:
            // Relies on the order of the type constants: types up to kArrowMark show their handles
            // as a joined line, while for the others handles 0 and 1 are opposite corners of a
            // box. PrepareContextMenu uses the same comparison.
            if (current_ && current_->type() <= kArrowMark) {
                p.setPen(QPen(Qt::white, 1, Qt::DotLine));
                if (handles_.size() >= 2) p.drawPolyline(handles_.data(), static_cast<int>(handles_.size()));
            } else if (handles_.size() >= 2) {
                XorFocusRect(p, QRect(handles_[0], handles_[1]).normalized());
            }
            break;
        default: break;
    }
    p.restore();
}

// ---- cursors and scrolling -------------------------------------------------------

void CMarkViewerView::SetCursorCode(int code) {
    if (code == cursor_code_) return;
    // StartDrawing reads this code to learn whether the pointer was last over the page, so it must
    // stay in step with the cursor shown.
    cursor_code_ = code;
    viewport()->setCursor(CursorFor(code));
}

int CMarkViewerView::UpdateCursor(QPoint p, Qt::MouseButtons buttons) {
    // The order of tests matters: outside the viewport gives the arrow, the margin round a centred
    // page gives code 11, and the tool's own cursor comes after both.
    int code = 0;
    const ZoomLevel& l = doc_->level();
    const int w = viewport()->width(), h = viewport()->height();
    if (!viewport()->rect().contains(p)) {
        code = 0;
    } else if (centred_ && !QRect(QPoint(margin_x_, margin_y_),
                                  QPoint(std::min(margin_x_ + l.width, w) - 1, std::min(margin_y_ + l.height, h) - 1))
                                 .contains(p)) {
        code = 11;
    } else {
        const auto it = Tools().find(tool_);
        code = it == Tools().end() ? 0 : it->second.cursor;
        // The button is down but no drawing is running, so the press did not start one; the
        // forbidden cursor shows that this drag does nothing.
        if ((buttons & Qt::LeftButton) && !dragging_) code = 12;
    }
    SetCursorCode(code);
    return code;
}

// Works out one scroll step without making it. The point outside gives the direction, to_convert
// is the last point still inside, and the caller applies the new scroll position and then uses the
// page point.
bool CMarkViewerView::AutoScroll(QPoint outside, QPoint to_convert, QPoint* scroll, QPoint* page_point) const {
    const ZoomLevel& l = doc_->level();
    const int ww = viewport()->width(), wh = viewport()->height();
    const int dx = outside.x() >= ww ? 20 : outside.x() < 0 ? -20 : 0;
    const int dy = outside.y() >= wh ? 20 : outside.y() < 0 ? -20 : 0;
    const QPoint pc = ClientToPage(to_convert);
    // No step when the pointer is not outside, or when the last point has already reached the
    // page's edge in a wanted direction. With a diagonal pull, one finished direction stops both.
    if ((dx == 0 && dy == 0) || (dx < 0 && pc.x() <= 0) || (dx > 0 && pc.x() >= l.width) ||
        (dy < 0 && pc.y() <= 0) || (dy > 0 && pc.y() >= l.height)) {
        return false;
    }
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // Steps are 20 pixels, limited to the scroll range: page 1000, viewport 800 and scroll 190
    // give min(200, 210) = 200.
    const int nx = std::min(std::max(l.width - ww, 0), std::max(sx + dx, 0));
    const int ny = std::min(std::max(l.height - wh, 0), std::max(sy + dy, 0));
    // In the scrolled direction the point lies on the edge just brought into view, here min(1000,
    // 800 + 200 - 1) = 999. In the other direction it follows the pointer.
    const int px = dx > 0 ? std::min(l.width, ww + nx - 1) : dx < 0 ? nx : outside.x() - margin_x_ + nx;
    const int py = dy > 0 ? std::min(l.height, wh + ny - 1) : dy < 0 ? ny : outside.y() - margin_y_ + ny;
    *scroll = QPoint(nx, ny);
    *page_point = QPoint(px, py);
    return true;
}

// ---- tools -------------------------------------------------------------------

void CMarkViewerView::ShowPane3(const QString& text) {
    if (doc_->frame()) doc_->frame()->SetPane(3, text);
}

void CMarkViewerView::SetMarksChanged() { doc_->SetMarksChanged(true); }

void CMarkViewerView::SetTool(int id) {
    // Choosing the tool already in use keeps the selection; any other choice drops it below. Code
    // that must keep the selection sets tool_ directly instead of calling this.
    if (id == tool_) return;
    tool_ = id;
    if (!marks().empty()) {
        marks().UnselectAll();
        current_ = nullptr;
        viewport()->update();
    }
    handles_.clear();
    moved_ = false;
    dragging_ = false;
    const auto it = Tools().find(id);
    if (it != Tools().end() && doc_->frame()) doc_->frame()->SetPane(4, QString::fromLatin1(it->second.pane));
    ShowPane3(LoadText(IDS_STATUSBAR_4));
}

void CMarkViewerView::AddToList(CMark* mark) {
    // The first mark makes this page's list the active one, which has to be tested before AddMark
    // fills the list. Ownership passes to the list, so the caller must hand over a released
    // pointer.
    if (marks().empty()) MarkEnv().active_list = &marks();
    marks().AddMark(mark);
}

void CMarkViewerView::SetTextBoxRect() {
    const int x = current_point_.x(), y = current_point_.y();
    // The box hangs at the arrow's end and opens away from its start. From anchor 500, an end at
    // 300 puts the left side at 100, and an end at 150 would give -50 and is held at 0. An arrow
    // to the right has the box begin at its end.
    const int left = x < anchor_.x() ? std::max(x - 200, 0) : x;
    text_box_ = QRect(left, y, 200, 100);
}

void CMarkViewerView::StartDrawing(QPoint p) {
    if (dragging_) return;
    // The line tools start just when the last move left a drawing cursor, so a press on the
    // margin, with code 11, is refused.
    if ((tool_ == kToolLine || tool_ == kToolArrow || tool_ == kToolPolyLine) &&
        cursor_code_ != 13 && cursor_code_ != 14 && cursor_code_ != 15) {
        return;
    }
    dragging_ = true;
    moved_ = false;
    anchor_ = current_point_ = p;
    freehand_.clear();
    switch (tool_) {
        case kToolLine: drawing_ = std::make_unique<CLineMark>(); break;
        case kToolPolyLine: drawing_ = std::make_unique<CPolyLineMark>(); break;
        case kToolArrow: drawing_ = std::make_unique<CArrowMark>(true); break;
        // The recognize tool makes a text mark too, because the recognized text is to fill it.
        case kToolText:
        case kToolRecognize: drawing_ = std::make_unique<CTextMark>(); break;
        case kToolHighlighter: drawing_ = std::make_unique<CBrushMark>(); break;
        case kToolRubberBand: drawing_ = std::make_unique<CRectMark>(); break;
        case kToolLineText: {
            drawing_text_ = std::make_unique<CTextMark>();
            drawing_ = std::make_unique<CArrowMark>(true);
            // Both halves are linked before either is finished. FinishDrawing reads the arrow's
            // link to find out whether its text box still exists.
            drawing_->set_link(drawing_text_.get());
            drawing_text_->set_link(drawing_.get());
            break;
        }
        // A tool that draws nothing takes the flag back, so the following moves and the release
        // are ignored.
        default: dragging_ = false; return;
    }
    if (!marks().empty() && current_) {
        marks().UnselectAll();
        viewport()->update();
    }
    current_ = drawing_.get();
    // The start is stored in page coordinates and survives scrolling; anchor_ is the same point in
    // the viewport and must be shifted with each scroll.
    current_->SetStartPoint(ClientToPage(p));
    if (tool_ == kToolPolyLine) {
        freehand_.push_back(p);
        SetFeedback(Feedback::kFreehand);
    }
}

void CMarkViewerView::DrawingMove(QPoint p) {
    // A move onto the anchor adds nothing. For a polyline the anchor is its latest point, so
    // repeated positions are not stored twice.
    if (!dragging_ || !drawing_ || p == anchor_) return;
    const bool inside = viewport()->rect().contains(p);
    if (inside) {
        if (tool_ == kToolPolyLine) {
            PageDC dc = Dc();
            // A polyline takes its points into the mark during the drag; the other tools just move
            // current_point_ until the release.
            drawing_->AddPoint(dc, ClientToPage(p));
            freehand_.push_back(p);
            anchor_ = p;
            SetFeedback(Feedback::kFreehand);
            return;
        }
        // The old recognize rectangle goes at the first real move of a new one, so a press without
        // a move does not remove it here.
        if (tool_ == kToolRubberBand && !moved_) {
            marks().DeleteRecognizeMark();
            viewport()->update();
        }
        moved_ = true;
        current_point_ = p;
        if (tool_ == kToolLineText) {
            SetTextBoxRect();
            SetFeedback(Feedback::kLineAndBox);
        } else {
            SetFeedback(IsRectTool(tool_) ? Feedback::kFocus : Feedback::kLine);
        }
        return;
    }
    // The last point known to be inside, from which AutoScroll judges whether there is page left
    // in that direction.
    const QPoint from = tool_ == kToolPolyLine ? anchor_ : current_point_;
    QPoint scroll, page_point;
    if (!AutoScroll(p, from, &scroll, &page_point)) {
        // There is nothing more to scroll, so the pointer is put back to the last good point.
        QCursor::setPos(viewport()->mapToGlobal(from));
        return;
    }
    const QPoint old_scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (tool_ == kToolPolyLine) {
        PageDC dc = Dc();
        drawing_->AddPoint(dc, page_point);
        ScrollTo(scroll);
        anchor_ = PageToClient(page_point);
        // Read from the bars after scrolling, so it is the shift that really took place. Stored
        // viewport points move against it: scrolling from 190 to 200 moves them 10 to the left.
        const QPoint shift = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) - old_scroll;
        for (QPoint& pt : freehand_) pt -= shift;
        freehand_.push_back(anchor_);
        SetFeedback(Feedback::kFreehand);
        // The pointer returns to the new point inside the window, so pushing past the edge again
        // makes another step.
        QCursor::setPos(viewport()->mapToGlobal(anchor_));
        return;
    }
    moved_ = true;
    ScrollTo(scroll);
    const QPoint shift = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) - old_scroll;
    // The start keeps its place on the page. The moving end needs no shift, as it is converted
    // anew from the page point.
    anchor_ -= shift;
    current_point_ = PageToClient(page_point);
    viewport()->update();
    if (tool_ == kToolLineText) {
        SetTextBoxRect();
        SetFeedback(Feedback::kLineAndBox);
    } else {
        SetFeedback(IsRectTool(tool_) ? Feedback::kFocus : Feedback::kLine);
    }
    QCursor::setPos(viewport()->mapToGlobal(current_point_));
}

void CMarkViewerView::FinishDrawing(QPoint p) {
    if (!dragging_ || !drawing_) return;
    if (tool_ == kToolLineText && !drawing_->link()) {
        // The arrow's text box went away meanwhile.
        dragging_ = moved_ = false;
        drawing_.reset();
        drawing_text_.reset();
        current_ = nullptr;
        SetFeedback(Feedback::kNone);
        return;
    }
    p = ClampToPage(p);
    current_point_ = p;
    dragging_ = moved_ = false;
    // The clamped end may differ from the last move, so the box is placed again before its corners
    // are used below.
    if (tool_ == kToolLineText) SetTextBoxRect();
    SetFeedback(Feedback::kNone);
    freehand_.clear();
    PageDC dc = Dc();
    const QPoint page = ClientToPage(p);
    // The release position becomes the polyline's last point, and it has to be in before the mark
    // is closed by SetEndPoint.
    if (tool_ == kToolPolyLine) drawing_->AddPoint(dc, page);
    const int tool = tool_;
    // A mark that refuses its end point is destroyed before the list sees it, together with a text
    // box drawn along with it.
    if (!drawing_->SetEndPoint(page)) {
        drawing_.reset();
        drawing_text_.reset();
        current_ = nullptr;
        viewport()->update();
    } else {
        // From here until AddToList nothing owns the mark, so no path in between may return early.
        CMark* mark = drawing_.release();
        switch (tool) {
            case kToolArrow: {
                std::vector<QPoint> pts = mark->GetHandles();
                QPoint start = pts[0], end = pts[1];
                // Runs before the arrow joins the list, as the hit tests inside could otherwise
                // find the new arrow itself. It reads current_, which is still this arrow.
                if (AttachPointerToText(&start, &end)) {
                    mark->SetPoints(dc, {start, end});
                } else {
                    mark->Draw(dc);
                }
                AddToList(mark);
                viewport()->update();
                break;
            }
            case kToolLineText: {
                mark->Draw(dc);
                AddToList(mark);
                // The text box joins after its arrow and so ends up as the selected mark, ready
                // for typing.
                CMark* text = drawing_text_.release();
                current_ = text;
                anchor_ = text_box_.topLeft();
                // QRect's bottom right is its last pixel, so one is added to get the true extent:
                // a box 200 wide at 300 ends at 499 and gives 500.
                current_point_ = text_box_.bottomRight() + QPoint(1, 1);
                text->SetStartPoint(ClientToPage(anchor_));
                text->SetEndPoint(ClientToPage(current_point_));
                text->Draw(dc);
                AddToList(text);
                viewport()->update();
                CreateMarkEdit();
                if (CMarkEdit* edit = text->GetEdit()) edit->setFocus();
                break;
            }
            case kToolRecognize: {
                const std::vector<QPoint> pts = mark->GetHandles();
                // The edit window must exist before recognition, since the recognized text is put
                // into it, and the mark is drawn after that.
                CreateMarkEdit();
                if (recognize) {
                    if (const auto text = recognize(QRect(pts[0], pts[1]).normalized(), true)) {
                        if (!text->isEmpty() && mark->GetEdit()) mark->GetEdit()->setPlainText(*text);
                    }
                }
                mark->Draw(dc);
                if (CMarkEdit* edit = mark->GetEdit()) edit->setFocus();
                AddToList(mark);
                viewport()->update();
                break;
            }
            default:
                mark->Draw(dc);
                AddToList(mark);
                viewport()->update();
                if (tool == kToolText) {
                    CreateMarkEdit();
                    if (CMarkEdit* edit = mark->GetEdit()) edit->setFocus();
                }
                break;
        }
    }
    // A rubber band leaves just a recognize rectangle, which is not stored, so the marks do not
    // count as changed.
    if (tool != kToolRubberBand) SetMarksChanged();
    // These two tools serve once and fall back to the pointer; the others stay ready for the next
    // mark. tool_ is set directly because SetTool would unselect the mark just drawn.
    if (tool == kToolText || tool == kToolRubberBand) {
        tool_ = kToolPointer;
        PointerUp(p);
    }
}

// ---- the selection pointer --------------------------------------------------------

void CMarkViewerView::StartRubberBand(QPoint p) {
    // Takes the place of the pointer tool for one drag, so the moves and the release that follow
    // go to the drawing methods. FinishDrawing switches back.
    tool_ = kToolRubberBand;
    StartDrawing(p);
}

void CMarkViewerView::PointerDown(QPoint p) {
    changed_by_drag_ = false;
    const QPoint page = ClientToPage(p);
    CMark* mark = nullptr;
    int code = 1;
    if (!marks().empty()) mark = marks().HitTest(page, &code);
    // On a read-only image just the recognize rectangle can be picked; a press on another mark
    // counts as a press on the bare page.
    if (mark && doc_->IsActiveImageReadOnly() && mark->type() != kRectMark) mark = nullptr;
    if (!mark) {
        if (!marks().empty()) {
            marks().UnselectAll();
            current_ = nullptr;
            viewport()->update();
        }
        StartRubberBand(p);
        return;
    }
    marks().Select(mark, code);
    anchor_ = p;
    current_ = mark;
    // Codes 2 and 4 begin a drag, so the handles are copied in viewport coordinates for the
    // outline. The mark itself keeps its place until PointerUp.
    if (code == 2 || code == 4) {
        handles_ = mark->GetHandles();
        for (QPoint& h : handles_) h = PageToClient(h);
        if (mark->type() == kTextMark && mark->GetEdit()) {
            mark->GetEdit()->hide();
            PageDC dc = Dc();
            // With its edit window hidden for the drag, the text is painted into the picture so
            // that it stays readable.
            mark->PaintText(dc);
        }
        SetFeedback(Feedback::kOutline);
    }
    viewport()->update();
}

void CMarkViewerView::MoveHandles(QPoint p) {
    const QPoint d = p - anchor_;
    if (d.isNull() || handles_.empty()) return;
    QPoint& a = handles_[0];
    // With a single handle both names refer to the same point, so no case reads past the end.
    QPoint& b = handles_.size() > 1 ? handles_[1] : handles_[0];
    switch (current_ ? current_->hit_code() : 0) {
        case 0: for (QPoint& h : handles_) h += d; break;
        case 1: case 3: a += d; break;
        case 2: case 6: b += d; break;
        // Each corner or side moves the coordinates it owns. With a (10,10), b (50,40) and a step
        // of (5,-3), code 4 gives a (10,7) and b (55,40): the top right corner has moved.
        case 4: a.ry() += d.y(); b.rx() += d.x(); break;
        case 5: b.ry() += d.y(); a.rx() += d.x(); break;
        case 7: a.rx() += d.x(); break;
        case 8: b.rx() += d.x(); break;
        case 9: a.ry() += d.y(); break;
        case 10: b.ry() += d.y(); break;
        default: break;
    }
    // The anchor follows the pointer, so d is the step since the last move and not the whole way.
    anchor_ = p;
    changed_by_drag_ = true;
}

void CMarkViewerView::PointerMove(QPoint p) {
    if (!current_) return;
    // State 0 is a selected mark at rest, where a move just tests for handles and sets the cursor.
    // States 2 and 4 are drags.
    if (current_->state() == 0) {
        const int before = current_->hit_code();
        current_->HoverTest(ClientToPage(p));
        if (current_->hit_code() != before) {
            viewport()->setCursor(CursorFor(current_->hit_code()));
            cursor_code_ = current_->hit_code();
        }
    } else if (current_->state() == 2 || current_->state() == 4) {
        // Taken before the handles move, so the outline's old place is repainted as well as the
        // new one.
        const QRect old = FeedbackRect();
        MoveHandles(p);
        viewport()->update(old);
        viewport()->update(FeedbackRect());
    }
}

void CMarkViewerView::PointerUp(QPoint) {
    if (!current_) {
        ShowPane3(LoadText(IDS_STATUSBAR_4));
        return;
    }
    if (current_->state() == 2 || current_->state() == 4) {
        SetFeedback(Feedback::kNone);
        // A copy is converted, so handles_ itself stays in viewport coordinates.
        std::vector<QPoint> pts = handles_;
        for (QPoint& h : pts) h = ClientToPage(h);
        PageDC dc = Dc();
        // The one place where a pointer drag reaches the mark. After a press without a move the
        // points are the same, and changed_by_drag_ keeps the document from being marked as
        // changed.
        current_->SetPoints(dc, pts);
        current_->SetState(dc, 0);
        viewport()->update();
        // The recognize rectangle is never stored: moving it changes nothing.
        if (changed_by_drag_ && current_->type() != kRectMark) SetMarksChanged();
        changed_by_drag_ = false;
    }
}

// ---- mouse ---------------------------------------------------------------------

void CMarkViewerView::LButtonDown(QPoint p, Qt::KeyboardModifiers) {
    if (doc_->picture().isNull()) return;
    if (tool_ == kToolPointer) {
        PointerDown(p);
    } else {
        StartDrawing(p);
    }
}

void CMarkViewerView::MouseMove(QPoint p, Qt::MouseButtons buttons) {
    if (doc_->picture().isNull()) return;
    // The pointer tool gets the raw position. For drawing, the cursor also needs it, to recognise
    // the margin, while the drawing itself gets a point held to the page.
    if (tool_ == kToolPointer) {
        PointerMove(p);
        return;
    }
    UpdateCursor(p, buttons);
    DrawingMove(ClampToPage(p));
}

void CMarkViewerView::LButtonUp(QPoint p, Qt::KeyboardModifiers) {
    if (doc_->picture().isNull()) return;
    if (tool_ == kToolPointer) {
        PointerUp(p);
    } else {
        FinishDrawing(p);
    }
}

void CMarkViewerView::LButtonDblClk(QPoint p) {
    // Double click opens a text box for typing, so a read-only image or a running tool ignores it.
    if (tool_ != kToolPointer || doc_->IsActiveImageReadOnly() || marks().empty()) return;
    int code = 1;
    CMark* mark = marks().HitTest(ClientToPage(p), &code);
    if (mark && mark->type() == kTextMark && mark->GetEdit()) {
        marks().Select(mark, 0);
        current_ = mark;
        ShowEditOf(mark);
    }
}

void CMarkViewerView::mousePressEvent(QMouseEvent* e) {
    // Takes the keyboard away from an open edit window, so the keys reach the view again.
    setFocus();
    if (e->button() == Qt::LeftButton) LButtonDown(e->position().toPoint(), e->modifiers());
}

void CMarkViewerView::mouseMoveEvent(QMouseEvent* e) { MouseMove(e->position().toPoint(), e->buttons()); }

void CMarkViewerView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) LButtonUp(e->position().toPoint(), e->modifiers());
}

void CMarkViewerView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) LButtonDblClk(e->position().toPoint());
}

// ---- edit windows and pointers -----------------------------------------------

// The edit shows the text as the picture will: the mark's font and colours.
void StyleEdit(CMarkEdit* edit, const CMark* mark) {
    if (const LogFont* font = mark->GetLogFont()) edit->setFont(FontFromLogFont(*font));
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, RefColor(mark->colour()));
    if (mark->type() == kTextMark) pal.setColor(QPalette::Text, RefColor(static_cast<const CTextMark*>(mark)->text_colour()));
    edit->setPalette(pal);
}

void CMarkViewerView::CreateMarkEdit() {
    if (!current_) return;
    // Uses anchor_ and current_point_ as opposite corners, so both must be set in viewport
    // coordinates beforehand. The edit sits 4 pixels inside the box. In a box narrower than 8
    // pixels the inset turns the rectangle inside out, and the second normalized() puts it right.
    const QRect r = QRect(anchor_, current_point_).normalized().adjusted(4, 4, -4, -4).normalized();
    auto* edit = new CMarkEdit(viewport());
    StyleEdit(edit, current_);
    edit->setGeometry(r);
    // The filter offers keys typed in the edit to PreTranslateKey first, so Tab can step to
    // another mark from inside it.
    edit->installEventFilter(this);
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { SetMarksChanged(); });
    edit->show();
    current_->SetEdit(edit);
}

void CMarkViewerView::PlaceMarkEdit() {
    // Expects handles_ already converted to viewport coordinates for current_; ShowEditOf prepares
    // them just before the call.
    if (!current_ || !current_->GetEdit() || handles_.size() < 2) return;
    const QRect r = QRect(handles_[0], handles_[1]).normalized().adjusted(4, 4, -4, -4).normalized();
    CMarkEdit* edit = current_->GetEdit();
    edit->setGeometry(r);
    edit->update();
}

void CMarkViewerView::ShowEditOf(CMark* mark) {
    CMarkEdit* edit = mark->GetEdit();
    if (!edit) return;
    handles_ = mark->GetHandles();
    for (QPoint& h : handles_) h = PageToClient(h);
    // Works on current_, not on the parameter, so callers make mark the current one before they
    // open its edit.
    PlaceMarkEdit();
    if (edit->parentWidget() != viewport()) edit->setParent(viewport());
    StyleEdit(edit, mark);
    edit->removeEventFilter(this);
    edit->installEventFilter(this);
    // An edit can be shown many times. Dropping this view's connection before making it again
    // keeps one text change from being reported several times.
    disconnect(edit, &QPlainTextEdit::textChanged, this, nullptr);
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { SetMarksChanged(); });
    edit->show();
    edit->setFocus();
    viewport()->update();
}

bool CMarkViewerView::AttachPointerToText(QPoint* start, QPoint* end) {
    // Just a new arrow without a partner can attach, and there must be marks to attach to.
    if (!current_ || current_->type() != kArrowMark || current_->link() || marks().empty()) return false;
    int code = 1;
    CMark* at_start = marks().HitTest(*start, &code);
    QPoint attached, free_end;
    CMark* text = nullptr;
    if (at_start && at_start->type() == kTextMark) {
        CMark* at_end = marks().HitTest(*end, &code);
        // Both ends lie in the same box, so the arrow stays free.
        if (at_end == at_start) return false;
        attached = *start;
        free_end = *end;
        text = at_start;
    } else {
        attached = *end;
        free_end = *start;
        text = marks().HitTest(*end, &code);
    }
    // A mark holds one link, so a box that already has an arrow is refused.
    if (!text || text->type() != kTextMark || text->link()) return false;
    current_->set_link(text);
    text->set_link(current_);
    const int top = text->top(), bottom = text->bottom(), left = text->left(), right = text->right();
    // The end snaps to a corner: the nearer horizontal edge, on the side facing the free end. For
    // a box 100-300 by 50-150, attached point (120,60) and free end (400,200) give top 50 and
    // right 300, so the arrow ends at (300,50). The free end becomes the start, even if the arrow
    // was drawn outwards from the box.
    const int y = std::abs(attached.y() - top) <= std::abs(attached.y() - bottom) ? top : bottom;
    const int x = free_end.x() > attached.x() ? right : left;
    *start = free_end;
    *end = QPoint(x, y);
    return true;
}

// ---- commands --------------------------------------------------------------------

bool CMarkViewerView::TextEditShown() const {
    return current_ && current_->type() == kTextMark && current_->GetEdit() && current_->GetEdit()->isVisible();
}

// Goes by whether the edit is visible; keyboard focus is not asked.
CMarkEdit* CMarkViewerView::FocusedEdit() const { return TextEditShown() ? current_->GetEdit() : nullptr; }

void CMarkViewerView::DeleteMark() {
    if (!current_) return;
    CMark* mark = current_;
    mark->Erase();
    // Holding the mark in owned keeps it alive after it leaves the list, as its link is still read
    // below. A linked partner is deleted along with it.
    std::unique_ptr<CMark> owned = marks().RemoveMark(mark);
    if (CMark* partner = mark->link()) {
        partner->Erase();
        std::unique_ptr<CMark> gone = marks().RemoveMark(partner);
        // Both links are cleared while both marks still live: the partner dies at the end of this
        // block and the mark at the reset further down.
        mark->set_link(nullptr);
        partner->set_link(nullptr);
    }
    current_ = nullptr;
    owned.reset();
    viewport()->update();
    ShowPane3(LoadText(IDS_STATUSBAR_4));
    SetMarksChanged();
}

void CMarkViewerView::SetMarkColor(uint32_t colour) {
    if (!current_) return;
    PageDC dc = Dc();
    current_->SetColor(dc, colour);
    viewport()->update();
    SetMarksChanged();
}

void CMarkViewerView::PasteMark() {
    std::unique_ptr<CMark> mark = doc_->PasteMarkFromClipboard();
    if (!mark) return;
    QPoint candidate(margin_x_ + 10, margin_y_ + 10);
    // Looks for a free spot from 10 pixels inside the corner, going down 10 at a time while marks
    // of the pasted type are there. A mark of another type ends the search after one step. The
    // guard bounds the loop.
    for (int guard = 0; guard < 100000 && !marks().empty(); ++guard) {
        int code = 1;
        CMark* there = marks().HitTest(ClientToPage(candidate), &code);
        if (!there) break;
        candidate.ry() += 10;
        if (there->type() != mark->type()) break;
    }
    std::vector<QPoint> pts = mark->GetHandles();
    if (pts.empty()) return;
    int min_x = pts[0].x(), min_y = pts[0].y();
    for (const QPoint& pt : pts) {
        min_x = std::min(min_x, pt.x());
        min_y = std::min(min_y, pt.y());
    }
    // Moves the handles' top left corner to the spot found: smallest values (200,300) and target
    // (10,20) give a shift of (-190,-280), applied to each handle so the shape stays.
    const QPoint shift = ClientToPage(candidate) - QPoint(min_x, min_y);
    for (QPoint& pt : pts) pt += shift;
    PageDC dc = Dc();
    mark->SetPoints(dc, pts);
    CMark* m = mark.release();
    AddToList(m);
    current_ = m;
    if (m->type() == kTextMark && m->GetEdit()) ShowEditOf(m);
    viewport()->update();
    SetMarksChanged();
}

void CMarkViewerView::TextToClipboard(const QString& text) {
    // The clipboard carries plain text; Windows-1252 is what the text may hold.
    const std::string bytes = platform::Utf8ToCp1252(text.toStdString()).bytes;
    QApplication::clipboard()->setText(QString::fromStdString(platform::Cp1252ToUtf8(bytes)));
}

void CMarkViewerView::MakeTextMarkAt(const QRect& page_rect, const QString& text) {
    auto mark = std::make_unique<CTextMark>();
    current_ = mark.get();
    // CreateMarkEdit reads these two points and current_, so they are set before it, in viewport
    // coordinates; the mark gets the same corners in page coordinates.
    anchor_ = PageToClient(page_rect.topLeft());
    current_point_ = PageToClient(page_rect.bottomRight());
    CreateMarkEdit();
    if (!text.isEmpty()) mark->GetEdit()->setPlainText(text);
    mark->SetStartPoint(page_rect.topLeft());
    mark->SetEndPoint(page_rect.bottomRight());
    PageDC dc = Dc();
    mark->Draw(dc);
    CMark* m = mark.release();
    // Same step as in AddToList: the test for an empty list has to come before the mark is added.
    if (marks().empty()) MarkEnv().active_list = &marks();
    m->GetEdit()->setFocus();
    marks().AddMark(m);
    viewport()->update();
}

bool CMarkViewerView::IsCommandEnabled(int id) {
    const bool clip = doc_->GetClipboardMark() != nullptr;
    switch (id) {
        case 57634:
        case 57635:
        case 32808:
        case 32810:
            // Copy and cut: an open text box needs selected text, and otherwise a current mark and
            // the pointer tool are enough. Command splits the two cases the same way.
            if (!current_) return false;
            if (TextEditShown()) return current_->GetEdit()->textCursor().hasSelection();
            return tool_ == kToolPointer;
        case 57637:
        case 32809:
            // Paste goes into the open text box if there is one, so text on the clipboard decides;
            // otherwise a copied mark must be at hand.
            if (TextEditShown()) return QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
            return clip;
        case 32780:
        case 32811:
        case 32781: return current_ != nullptr;
        case 32791: return !marks().empty() && !doc_->IsActiveImageReadOnly();
        case 32803:
        case 32815: return current_ && current_->type() == kTextMark;
        case 32804: return current_ && current_->type() == kRectMark && recognize != nullptr;
        // Like the entry above, but it creates a text mark, so the image must be writable as well.
        // The barcode pair below follows the same pattern.
        case 32805: return current_ && current_->type() == kRectMark && recognize != nullptr && !doc_->IsActiveImageReadOnly();
        case 32816: return current_ && current_->type() == kRectMark && read_barcode != nullptr;
        case 32817: return current_ && current_->type() == kRectMark && read_barcode != nullptr && !doc_->IsActiveImageReadOnly();
        default: return true;
    }
}

bool CMarkViewerView::Command(int id) {
    if (id >= kColourMenuFirst && id < kColourMenuFirst + 6) {
        // The offset from the first id is the table index: id 28674 gives 28674 - 28672 = 2. The
        // width items work the same way, where 28681 gives index 2 and so width 4.
        SetMarkColor(kMenuColours[id - kColourMenuFirst]);
        return true;
    }
    if (id == kMoreColour) {
        if (current_ && doc_->context().prompter) {
            // A cancelled dialog returns no value and leaves the mark as it is.
            if (const auto c = doc_->context().prompter->ChooseColour(current_->colour())) SetMarkColor(*c);
        }
        return true;
    }
    if (id >= kWidthMenuFirst && id < kWidthMenuFirst + 6) {
        if (current_) {
            PageDC dc = Dc();
            current_->SetWidth(dc, kMenuWidths[id - kWidthMenuFirst]);
            viewport()->update();
            SetMarksChanged();
        }
        return true;
    }
    switch (id) {
        case 32780:
        case 32811: DeleteMark(); return true;
        case 32781:
            if (current_ && !marks().empty()) {
                marks().UnselectAll();
                current_ = nullptr;
                viewport()->update();
                ShowPane3(LoadText(IDS_STATUSBAR_4));
            }
            return true;
        case 32803: {
            if (!current_ || !current_->GetLogFont() || !doc_->context().prompter) return true;
            // A copy, because the mark's font is replaced below while the old values still serve
            // as the base.
            const LogFont lf = *current_->GetLogFont();
            platform::FontChoice initial;
            initial.face = QString::fromStdString(platform::Cp1252ToUtf8(lf.face()));
            initial.height = lf.height();
            // A stored weight of 0 is shown in the dialog as 400.
            initial.weight = lf.weight() ? lf.weight() : 400;
            initial.italic = lf.italic();
            initial.underline = lf.underline();
            initial.strike_out = lf.strike_out();
            initial.colour = static_cast<CTextMark*>(current_)->text_colour();
            if (const auto chosen = doc_->context().prompter->ChooseFont(initial)) {
                // Starts from the old font, so what the dialog does not offer is kept.
                LogFont font = lf;
                font.set_face(platform::Utf8ToCp1252(chosen->face.toStdString()).bytes);
                font.set_height(chosen->height);
                font.set_weight(chosen->weight);
                font.set_style(chosen->italic, chosen->underline, chosen->strike_out);
                PageDC dc = Dc();
                current_->SetFont(dc, font, chosen->colour);
                viewport()->update();
                SetMarksChanged();
            }
            return true;
        }
        case 32808:
        case 57634:
            if (CMarkEdit* edit = FocusedEdit()) {
                edit->copy();
            } else if (current_ && tool_ == kToolPointer) {
                doc_->CopyMarkToClipboard(current_);
            }
            return true;
        case 32810:
        case 57635:
            if (CMarkEdit* edit = FocusedEdit()) {
                // With an open text box just its selected text is cut. A whole mark is deleted
                // only after its copy succeeded, so a failed copy loses nothing.
                edit->cut();
            } else if (current_ && tool_ == kToolPointer && doc_->CopyMarkToClipboard(current_)) {
                DeleteMark();
            }
            return true;
        case 32809:
        case 57637:
            if (CMarkEdit* edit = FocusedEdit()) {
                edit->paste();
            } else {
                PasteMark();
            }
            return true;
        case 32791:
            doc_->ClearAllMarks();
            // The mark it pointed at went with the others.
            current_ = nullptr;
            viewport()->update();
            SetMarksChanged();
            ShowPane3(LoadText(IDS_STATUSBAR_4));
            return true;
        case 32815:
            if (current_ && current_->type() == kTextMark) {
                if (current_->GetEdit()) ShowEditOf(current_);
                marks().Select(current_, 0);
                viewport()->update();
            }
            return true;
        case 32804:
        case 32805:
        case 32816:
        case 32817: {
            if (!current_ || current_->type() != kRectMark) return true;
            const std::vector<QPoint> pts = current_->GetHandles();
            // Copied out before the recognize rectangle is deleted, since the new text mark is
            // placed here afterwards.
            const QRect rect = QRect(pts[0], pts[1]).normalized();
            std::optional<QString> text;
            if ((id == 32804 || id == 32805) && recognize) text = recognize(rect, id == 32805);
            if ((id == 32816 || id == 32817) && read_barcode) text = read_barcode(rect);
            marks().DeleteRecognizeMark();
            current_ = nullptr;
            viewport()->update();
            // Recognized text replaces the clipboard even when it is empty, and 32805 makes a text
            // mark even then. A barcode command acts just when something was read.
            if (id == 32804) TextToClipboard(text.value_or(QString()));
            if (id == 32816 && text && !text->isEmpty()) TextToClipboard(*text);
            if (id == 32805 || (id == 32817 && text && !text->isEmpty())) MakeTextMarkAt(rect, text.value_or(QString()));
            return true;
        }
        default: return false;
    }
}

std::unique_ptr<QMenu> CMarkViewerView::PrepareContextMenu(QPoint window_point) {
    if (tool_ != kToolPointer) return nullptr;
    const QPoint page = ClientToPage(window_point);
    int code = 1;
    CMark* mark = marks().empty() ? nullptr : marks().HitTest(page, &code);
    if (mark && doc_->IsActiveImageReadOnly() && mark->type() != kRectMark) mark = nullptr;
    if (mark) {
        // Selects as a left press would. No drag follows, so the state is set back to 0 below
        // after a hidden edit's text has been painted.
        marks().Select(mark, code);
        current_ = mark;
        PageDC dc = Dc();
        if (mark->type() == kTextMark && (code == 2 || code == 4) && mark->GetEdit()) {
            handles_ = mark->GetHandles();
            for (QPoint& h : handles_) h = PageToClient(h);
            mark->GetEdit()->hide();
            mark->PaintText(dc);
        }
        mark->SetState(dc, 0);
        viewport()->repaint();
    }
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](QMenu* m, const char* text, int id, bool enabled = true) {
        QAction* a = m->addAction(QString::fromLatin1(text));
        a->setData(id);
        a->setEnabled(enabled);
        return a;
    };
    // A miss does not clear the selection, so a click on the bare page still gives the current
    // mark's menu. With nothing selected the menu appears just to offer Paste, and not at all
    // without a copied mark.
    if (!current_) {
        if (!doc_->GetClipboardMark()) return nullptr;
        menu->setObjectName(QStringLiteral("_PASTE_"));
        add(menu.get(), "C&opy Mark", 32808, false);
        add(menu.get(), "&Paste Mark", 32809);
        add(menu.get(), "C&ut Mark", 32810, false);
        add(menu.get(), "&Delete Mark", 32780, false);
    } else if (current_->type() == kRectMark) {
        menu->setObjectName(QStringLiteral("_RECOGNIZE_"));
        add(menu.get(), "&Copy Text to Clipboard", 32804, IsCommandEnabled(32804));
        add(menu.get(), "Create &Text Mark Here", 32805, IsCommandEnabled(32805));
        menu->addSeparator();
        add(menu.get(), "&BarCode To Clipboard ", 32816, IsCommandEnabled(32816));
        add(menu.get(), "BarCode To Text &Mark ", 32817, IsCommandEnabled(32817));
    } else {
        menu->setObjectName(QStringLiteral("_POPUP_"));
        // The colour and width items act as places for the submenus; AttachTo finds them by these
        // ids.
        add(menu.get(), "Mark &Color", 32801);
        add(menu.get(), "Mark &Width", 32778);
        add(menu.get(), "Mark &Font", 32803);
        add(menu.get(), "&Edit Mark Text", 32815);
        add(menu.get(), "Mark &Unselect", 32781);
        menu->addSeparator();
        add(menu.get(), "C&opy Mark", 32808);
        add(menu.get(), "&Paste Mark", 32809, doc_->GetClipboardMark() != nullptr);
        add(menu.get(), "C&ut Mark", 32810);
        add(menu.get(), "&Delete Mark", 32780);
        // The submenus are children of the menu and are deleted with it.
        auto* colours = new CColorMenu(menu.get());
        colours->setObjectName(QStringLiteral("colourMenu"));
        colours->AttachTo(menu.get(), 32801);
        auto* widths = new CWidthMenu(menu.get());
        widths->setObjectName(QStringLiteral("widthMenu"));
        widths->AttachTo(menu.get(), 32778);
        const int type = current_->type();
        for (QAction* a : menu->actions()) {
            const int id = a->data().toInt();
            // Font and text editing apply to text boxes alone, and width to the types up to
            // kArrowMark.
            const bool remove = ((id == 32803 || id == 32815) && type != kTextMark) ||
                                (id == 32778 && type > kArrowMark);
            // Removing inside the loop does not disturb it, because actions() returned a list of
            // its own.
            if (remove) menu->removeAction(a);
        }
    }
    // Every item, in submenus too, reaches the view's commands.
    std::function<void(QMenu*)> wire = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->menu()) {
                wire(a->menu());
            } else if (a->data().isValid()) {
                // The id is copied into the handler, which runs long after this loop. Separators
                // carry no data and are left out.
                const int id = a->data().toInt();
                connect(a, &QAction::triggered, this, [this, id] { Command(id); });
            }
        }
    };
    wire(menu.get());
    return menu;
}

void CMarkViewerView::contextMenuEvent(QContextMenuEvent* e) {
    if (auto menu = PrepareContextMenu(e->pos())) menu->exec(e->globalPos());
}

bool CMarkViewerView::PreTranslateKey(int key, Qt::KeyboardModifiers keys) {
    // With a text box selected, the scrolling keys are given back, so that they can move the text
    // cursor.
    const bool text_selected = current_ && current_->type() == kTextMark;
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            if (tool_ != kToolPointer) return false;
            // Shift+Tab can arrive as Backtab or as Tab with Shift held, so both count as going
            // back.
            const bool back = key == Qt::Key_Backtab || (keys & Qt::ShiftModifier);
            CMark* mark = back ? marks().PrevMark() : marks().NextMark();
            // Without marks the key still counts as handled, so Tab does not move the focus out of
            // the view.
            if (!mark) return true;
            PageDC dc = Dc();
            mark->Draw(dc);
            marks().Select(mark, 0);
            current_ = mark;
            if (mark->type() == kTextMark && mark->GetEdit()) ShowEditOf(mark);
            viewport()->update();
            return true;
        }
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (text_selected) return false;
            verticalScrollBar()->triggerAction(key == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                                     : QAbstractSlider::SliderPageStepAdd);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (text_selected) return false;
            horizontalScrollBar()->triggerAction(key == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub
                                                                     : QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (text_selected) return false;
            verticalScrollBar()->triggerAction(key == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                                 : QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Delete:
            // In an open text box Delete belongs to the text; otherwise it removes the whole mark.
            if (!current_ || TextEditShown()) return false;
            DeleteMark();
            return true;
        case Qt::Key_F10:
            if (!(keys & Qt::ShiftModifier)) return false;
            // The keyboard gives no position, so a fixed point near the corner is used. Unless a
            // mark lies there, the current selection decides which menu appears.
            if (auto menu = PrepareContextMenu(QPoint(5, 5))) menu->exec(viewport()->mapToGlobal(QPoint(5, 5)));
            return true;
        default: return false;
    }
}

void CMarkViewerView::keyPressEvent(QKeyEvent* e) {
    if (!PreTranslateKey(e->key(), e->modifiers())) QAbstractScrollArea::keyPressEvent(e);
}

bool CMarkViewerView::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt uses Tab for changing focus before keyPressEvent is called, so it has to be caught
        // here.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && PreTranslateKey(k->key(), k->modifiers())) {
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool CMarkViewerView::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && qobject_cast<CMarkEdit*>(watched)) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Returning true keeps the key from the edit; what PreTranslateKey does not want goes on
        // to it as normal typing.
        if (PreTranslateKey(k->key(), k->modifiers())) return true;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

}  // namespace markora
