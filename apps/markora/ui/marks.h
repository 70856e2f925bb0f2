// The marks drawn on a page in the Mark view: straight lines, freehand
// polylines, arrows, the recognize rectangle, highlighters and text boxes.
// A mark keeps its points in page coordinates of the zoom level shown, its
// widths and font height also at the reference level; it draws itself into
// the page-plus-marks picture (selection handles with XOR, so drawing them
// twice takes them away) and is read from and written to plain mark records.
#pragma once

#include "mark_file.h"

#include <QColor>
#include <QImage>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace markora {

class CMarkList;

// The page-plus-marks picture as marks draw into it: page coordinates land
// at (point - origin); level is the zoom level's 1-bit picture (0 bits black).
struct PageDC {
    QImage* image = nullptr;
    QPoint origin;
    const QImage* level = nullptr;
    QRect clip;  // page coordinates; empty: the whole picture
    bool valid() const { return image && !image->isNull(); }
};

// What every mark shares with the program: the zoom level shown (-1 counts
// as the reference level), the profile with the mark defaults, the status
// pane that names a selected mark, the window text edits live in, and the
// active mark list through which marks repaint their surroundings.
struct MarkEnvironment {
    int level = -1;
    std::string profile;
    std::function<void(const QString&)> show_type;
    QWidget* edit_parent = nullptr;
    CMarkList* active_list = nullptr;
};
MarkEnvironment& MarkEnv();

// A colour reference (red in the low byte) as a colour and back.
inline QColor RefColor(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
inline uint32_t ColorRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}
// The face, height, weight and style of a LOGFONT as a font.
QFont FontFromLogFont(const LogFont& font);

// The edit window of a text box: multi-line, scrolling vertically by itself.
// Its right-click menu runs without a selection and leaves the caret at the
// start of the text.
class CMarkEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CMarkEdit(QWidget* parent);
    // The text as Windows-1252 bytes (characters it lacks become "?").
    std::string Text1252() const;
    void SetText1252(const std::string& text);

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
};

class CMark {
  public:
    virtual ~CMark();
    CMark(const CMark&) = delete;
    CMark& operator=(const CMark&) = delete;

    // Slots of the mark kinds.
    virtual void SetColor(PageDC& dc, uint32_t colour);
    virtual bool SetEndPoint(QPoint p) = 0;
    virtual int HitTest(QPoint p) = 0;  // 1 miss, 2 a vertex, 4 the body (or the drag state)
    virtual void Draw(PageDC& dc) = 0;
    virtual void Erase();
    virtual void AddPoint(PageDC& dc, QPoint p) = 0;
    virtual std::vector<QPoint> GetHandles() const = 0;
    virtual void SetPoints(PageDC& dc, const std::vector<QPoint>& points) = 0;
    virtual void Unselect(PageDC& dc);
    // False when a coordinate cannot be kept (the mark is then unchanged).
    virtual bool Scale(int num, int den) = 0;
    virtual bool HoverTest(QPoint p) = 0;
    virtual void PaintText(PageDC&) {}
    virtual std::unique_ptr<CMark> Clone(int num, int den) const = 0;
    virtual void SetEdit(CMarkEdit*) {}
    virtual CMarkEdit* GetEdit() const { return nullptr; }
    virtual const LogFont* GetLogFont() const { return nullptr; }
    virtual void SetFont(PageDC&, const LogFont&, uint32_t) {}
    virtual void SetWidth(PageDC&, int) {}
    // The record at the reference level (coordinates x num / den); false
    // when a coordinate cannot be kept.
    virtual bool ToRecord(int num, int den, MarkRecordData* record) const = 0;
    // Takes a record's values, then scales by num / den; false when damaged.
    virtual bool FromRecord(const MarkRecordData& record, int num, int den) = 0;
    virtual void DrawHandles(PageDC& dc) = 0;

    void SetStartPoint(QPoint p) {
        start_ = p;
        has_start_ = true;
    }
    void SetState(PageDC& dc, int state);
    // The area Erase repaints.
    virtual QRect EraseArea() const = 0;
    // The status pane text of the type: "Line", "PolyLine", ...
    static QString TypeText(int type);
    // Makes a new mark of a type (1, 2, 3, 4, 5, 6) with the defaults.
    static std::unique_ptr<CMark> Create(int type);

    int type() const { return type_; }
    int state() const { return state_; }
    void set_state_only(int state) { state_ = state; }
    int hit_code() const { return hit_code_; }
    void set_hit_code(int code) { hit_code_ = code; }
    CMark* link() const { return link_; }
    void set_link(CMark* other) { link_ = other; }
    uint32_t colour() const { return colour_; }
    // left, top, right, bottom
    QRect bounds() const { return QRect(QPoint(left_, top_), QPoint(right_, bottom_)); }
    int left() const { return left_; }
    int top() const { return top_; }
    int right() const { return right_; }
    int bottom() const { return bottom_; }
    QPoint start() const { return start_; }
    bool handles_shown() const { return handles_shown_; }
    void set_handles_shown(bool shown) { handles_shown_ = shown; }

  protected:
    CMark(int type, uint32_t colour) : colour_(colour), type_(type) {}
    // Ends Draw: the handles when selected and not on the picture yet.
    void DrawHandlesIfSelected(PageDC& dc);
    int hit_code_ = 0;
    CMark* link_ = nullptr;
    uint32_t colour_;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    bool has_start_ = false;
    QPoint start_;
    int type_;
    int state_ = 1;
    bool handles_shown_ = false;
};

// The rectangle kinds: the recognize rectangle itself (type 4), the
// highlighter and the text box.
class CRectMark : public CMark {
  public:
    CRectMark() : CMark(kRectMark, 0xC0C0C0) {}
    bool SetEndPoint(QPoint p) override;
    int HitTest(QPoint p) override;
    void Draw(PageDC& dc) override;
    void AddPoint(PageDC& dc, QPoint p) override;
    std::vector<QPoint> GetHandles() const override;
    void SetPoints(PageDC& dc, const std::vector<QPoint>& points) override;
    bool Scale(int num, int den) override;
    bool HoverTest(QPoint p) override;
    std::unique_ptr<CMark> Clone(int num, int den) const override;
    bool ToRecord(int num, int den, MarkRecordData* record) const override;
    bool FromRecord(const MarkRecordData& record, int num, int den) override;
    void DrawHandles(PageDC& dc) override;
    QRect EraseArea() const override;
    QPoint second() const { return second_; }
    bool focus_shown() const { return focus_shown_; }
    // The drag feedback rectangle of AddPoint, start to second corner.
    QRect FocusRect() const;

  protected:
    CRectMark(int type, uint32_t colour) : CMark(type, colour) {}
    void Normalize();
    void ComputeHandles();
    void CopyRectTo(CRectMark* to) const;
    void RemoveFocus(PageDC& dc);
    QPoint second_;
    QPoint handles_[8];
    bool created_ = false;
    bool focus_shown_ = false;
};

class CBrushMark : public CRectMark {
  public:
    CBrushMark();
    void Draw(PageDC& dc) override;
    std::unique_ptr<CMark> Clone(int num, int den) const override;
};

class CTextMark : public CRectMark {
  public:
    CTextMark();
    ~CTextMark() override;
    void Draw(PageDC& dc) override;
    void SetPoints(PageDC& dc, const std::vector<QPoint>& points) override;
    void Unselect(PageDC& dc) override;
    bool Scale(int num, int den) override;
    void PaintText(PageDC& dc) override;
    std::unique_ptr<CMark> Clone(int num, int den) const override;
    void SetEdit(CMarkEdit* edit) override;
    CMarkEdit* GetEdit() const override { return edit_; }
    const LogFont* GetLogFont() const override { return &font_; }
    void SetFont(PageDC& dc, const LogFont& font, uint32_t text_colour) override;
    bool ToRecord(int num, int den, MarkRecordData* record) const override;
    bool FromRecord(const MarkRecordData& record, int num, int den) override;
    int reference_height() const { return reference_height_; }
    uint32_t text_colour() const { return text_colour_; }
    // The edit is visible (its text then lives in the window, not the picture).
    bool EditShown() const;

  private:
    int reference_height_ = -18;
    CMarkEdit* edit_ = nullptr;
    LogFont font_;
    uint32_t text_colour_ = 0;
};

// The line kinds: straight line (type 1), polyline (2), arrow (3).
class CLineMark : public CMark {
  public:
    CLineMark();
    bool SetEndPoint(QPoint p) override;
    int HitTest(QPoint p) override;
    void Draw(PageDC& dc) override;
    void AddPoint(PageDC&, QPoint) override {}
    std::vector<QPoint> GetHandles() const override { return points_; }
    void SetPoints(PageDC& dc, const std::vector<QPoint>& points) override;
    bool Scale(int num, int den) override;
    bool HoverTest(QPoint p) override;
    std::unique_ptr<CMark> Clone(int num, int den) const override;
    void SetWidth(PageDC& dc, int width) override;
    bool ToRecord(int num, int den, MarkRecordData* record) const override;
    bool FromRecord(const MarkRecordData& record, int num, int den) override;
    void DrawHandles(PageDC& dc) override;
    QRect EraseArea() const override;
    const std::vector<QPoint>& points() const { return points_; }
    int width() const { return width_; }
    int reference_width() const { return reference_width_; }

  protected:
    CLineMark(int type, const std::string& kind);
    void ComputeBounds();
    void DrawLine(PageDC& dc);
    void CopyLineTo(CLineMark* to, int num, int den) const;
    std::vector<QPoint> points_;
    int width_ = 1;
    int reference_width_ = 3;
};

class CPolyLineMark : public CLineMark {
  public:
    CPolyLineMark();
    bool SetEndPoint(QPoint p) override;
    void AddPoint(PageDC& dc, QPoint p) override;
    bool HoverTest(QPoint) override { return false; }
    std::unique_ptr<CMark> Clone(int num, int den) const override;
    void DrawHandles(PageDC& dc) override;
    size_t capacity() const { return capacity_; }
    bool FromRecord(const MarkRecordData& record, int num, int den) override;

  private:
    size_t capacity_ = 0;
};

class CArrowMark : public CLineMark {
  public:
    // for_text: an arrow drawn as a text box's pointer takes the "Arrow"
    // defaults; other arrows (the mark-file reader's) the "Line" ones.
    explicit CArrowMark(bool for_text = true);
    void Draw(PageDC& dc) override;
    void SetPoints(PageDC& dc, const std::vector<QPoint>& points) override;
    bool Scale(int num, int den) override;
    std::unique_ptr<CMark> Clone(int num, int den) const override;
    QRect EraseArea() const override;
    int head_length() const { return head_; }
    // The two strokes of the head at points[0], from the line's direction;
    // nothing when the ends meet.
    static std::optional<std::pair<QPoint, QPoint>> HeadStrokes(QPoint tip, QPoint tail, int head);

  private:
    int head_ = 15;
};

}  // namespace markora
