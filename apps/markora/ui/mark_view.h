// CMarkViewerView: the page shown at its zoom level with its marks, centred
// with a frame and shadow when smaller than the window, and where marks are
// drawn with the tools, selected, moved and resized with the mouse, changed
// through their popups and moved through the clipboards. Feedback while
// dragging (rubber lines, focus rectangles, outlines) is drawn inverting in
// an overlay over the picture, so a mouse move repaints only what changed.
#pragma once

#include "marks.h"

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace markora {

class CMarkoraDoc;
class CMarkList;

// Tool command ids.
enum MarkTool : int {
    kToolPointer = 32775,
    kToolLine = 32772,
    kToolPolyLine = 32788,
    kToolArrow = 32773,
    kToolText = 32774,
    kToolLineText = 32789,
    kToolHighlighter = 32783,
    kToolRecognize = 32802,
    kToolRubberBand = 31000,
};

class CMarkViewerView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    CMarkViewerView(CMarkoraDoc* doc, QWidget* parent);
    ~CMarkViewerView() override;

    // Display.
    bool ComputeMargins(int window_width, int window_height);
    void OnUpdate();
    void OnInitialUpdate();
    int margin_x() const { return margin_x_; }
    int margin_y() const { return margin_y_; }
    bool centred() const { return centred_; }
    QPoint ClientToPage(QPoint p) const;
    QPoint PageToClient(QPoint p) const;
    QPoint ClampToPage(QPoint p) const;
    // The cursor code for a point (0 outside, 11 beside a centred page, the
    // tool's code, 12 with the button down and no drawing drag).
    int UpdateCursor(QPoint p, Qt::MouseButtons buttons);
    int cursor_code() const { return cursor_code_; }
    bool AutoScroll(QPoint outside, QPoint to_convert, QPoint* scroll, QPoint* page_point) const;
    void ScrollTo(QPoint scroll);

    // Tools and the mouse (window coordinates).
    void SetTool(int id);
    int tool() const { return tool_; }
    CMark* current_mark() const { return current_; }
    bool dragging() const { return dragging_; }
    void LButtonDown(QPoint p, Qt::KeyboardModifiers keys = {});
    void MouseMove(QPoint p, Qt::MouseButtons buttons);
    void LButtonUp(QPoint p, Qt::KeyboardModifiers keys = {});
    void LButtonDblClk(QPoint p);
    bool AttachPointerToText(QPoint* start, QPoint* end);
    // The 200 x 100 box of a LineText drag (window coordinates).
    QRect text_box() const { return text_box_; }

    // Commands, keys and popups.
    bool Command(int id);
    bool IsCommandEnabled(int id);
    // Selects the mark under the point and builds its popup (nothing: no menu).
    std::unique_ptr<QMenu> PrepareContextMenu(QPoint window_point);
    // Tab, Page Up/Down, arrows, Delete, Shift+F10; true when consumed.
    bool PreTranslateKey(int key, Qt::KeyboardModifiers keys);
    void CreateMarkEdit();
    void PlaceMarkEdit();
    // Recognition and barcode reading of a page rectangle; the text when
    // they succeed (they come with their own work; unset, their commands are
    // disabled).
    std::function<std::optional<QString>(const QRect& page_rect, bool text_mark_form)> recognize;
    std::function<std::optional<QString>(const QRect& page_rect)> read_barcode;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }

  private:
    enum class Feedback { kNone, kLine, kFocus, kLineAndBox, kOutline, kFreehand };
    CMarkList& marks();
    PageDC Dc();
    void Reset();
    void StartDrawing(QPoint p);
    void DrawingMove(QPoint p);
    void FinishDrawing(QPoint p);
    void PointerDown(QPoint p);
    void PointerMove(QPoint p);
    void PointerUp(QPoint p);
    void StartRubberBand(QPoint p);
    void SetTextBoxRect();
    void MoveHandles(QPoint p);
    void SetFeedback(Feedback kind);
    QRect FeedbackRect() const;
    void PaintFeedback(QPainter& p) const;
    void SetCursorCode(int code);
    void SetMarksChanged();
    void ShowPane3(const QString& text);
    void AddToList(CMark* mark);
    void ShowEditOf(CMark* mark);
    void DeleteMark();
    void PasteMark();
    void SetMarkColor(uint32_t colour);
    void TextToClipboard(const QString& text);
    void MakeTextMarkAt(const QRect& page_rect, const QString& text);
    bool TextEditShown() const;
    CMarkEdit* FocusedEdit() const;

    CMarkoraDoc* doc_;
    bool dragging_ = false;
    bool moved_ = false;
    QPoint anchor_;
    QPoint current_point_;
    std::vector<QPoint> handles_;  // window coordinates while a mark is dragged
    QRect text_box_;
    int tool_ = kToolPointer;
    CMark* current_ = nullptr;
    // The mark being drawn, owned until the list takes it; the text box of a
    // LineText drag beside it.
    std::unique_ptr<CMark> drawing_;
    std::unique_ptr<CMark> drawing_text_;
    bool centred_ = false;
    int margin_x_ = 0;
    int margin_y_ = 0;
    int cursor_code_ = 0;
    bool changed_by_drag_ = false;
    Feedback feedback_ = Feedback::kNone;
    std::vector<QPoint> freehand_;  // window points of the polyline being drawn
};

}  // namespace markora
