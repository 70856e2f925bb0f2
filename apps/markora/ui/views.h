// The widgets of the folder: image tiles (CImg) in the Image view (CImgView),
// page thumbnails (CPageThumb) of each image's page list (CPageList) in the
// page strip (CPageView), and the Mark view (CMarkViewerView) showing one
// page. Drops are decided by plain functions over the MIME data and the
// action, so tests drive them without a drag loop.
#pragma once

#include "thumb_seam.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <vector>

class QMimeData;
class QRubberBand;

namespace markora {

class CMarkoraDoc;
class CImg;

// A page's thumbnail bitmap and ThumbInfo, shared by the copies of its
// thumbnail (the slot of the process-wide thumbnail array).
struct ThumbEntry {
    QImage bitmap;
    ThumbInfo info;
};

class CPageThumb : public QWidget {
    Q_OBJECT
  public:
    enum State { kInserted = 2, kPlain = 3, kSelected = 4 };
    CPageThumb(QWidget* strip, int page_index, std::shared_ptr<ThumbEntry> entry, CImg* tile);
    // A copy with a new owner (drag and drop).
    CPageThumb(const CPageThumb& other, CImg* owner);
    ~CPageThumb() override;
    void SetState(int state);
    int state() const { return state_; }
    int page_index() const { return page_index_; }
    void set_page_index(int index) { page_index_ = index; }
    CImg* source() const { return source_; }
    void set_source(CImg* tile) { source_ = tile; }
    CImg* owner() const { return owner_; }
    void forget_owner() { owner_ = nullptr; }
    const ThumbEntry* entry() const { return entry_.get(); }
    // Window size from the bitmap: max(30, w + 5 up to 10) x max(40, h + 5 up to 10).
    static QSize WindowSize(QSize bitmap);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

  private:
    CImg* source_;
    CImg* owner_;
    int state_ = kPlain;
    int page_index_;
    std::shared_ptr<ThumbEntry> entry_;
    QRect bitmap_rect_;
    QPoint press_;
    bool was_selected_ = false;
};

class CPageList {
  public:
    explicit CPageList(CMarkoraDoc* doc) : doc_(doc) {}
    ~CPageList();
    CPageList(const CPageList&) = delete;
    CPageList& operator=(const CPageList&) = delete;
    std::vector<CPageThumb*>& thumbs() { return thumbs_; }
    int count() const { return static_cast<int>(thumbs_.size()); }
    CPageThumb* GetAt(int n) const { return n >= 1 && n <= count() ? thumbs_[static_cast<size_t>(n - 1)] : nullptr; }
    void SelectNumber(int n);
    void Select(CPageThumb* thumb, Qt::KeyboardModifiers keys);
    // Rubber band: thumbnails that overlap the new band and not the old one
    // are selected, those that overlapped the old one and not the new one
    // deselected (bands in strip canvas coordinates).
    void SelectInBand(const QRect& new_band, const QRect& old_band);
    // Twice the distance of the centres at most the sum of the sizes, in
    // each direction (touching edges overlap).
    static bool Overlaps(const QRect& a, const QRect& b);
    void DeselectAll();
    std::vector<CPageThumb*> Selected() const;
    bool DeleteSelected();
    void Insert(int before, CPageThumb* thumb);
    void ApplyDropEffect(int flags);
    bool modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    CMarkoraDoc* doc() const { return doc_; }

  private:
    CMarkoraDoc* doc_;
    std::vector<CPageThumb*> thumbs_;
    bool modified_ = false;
};

class CImg : public QWidget {
    Q_OBJECT
  public:
    enum State { kPlain = 0, kDragged = 1, kActive = 4, kHighlighted = 5 };
    CImg(QWidget* view, CMarkoraDoc* doc, std::unique_ptr<CPageList> pages, const QString& file_name);
    ~CImg() override;
    int SetState(int state);
    int state() const { return state_; }
    CPageList* pages() const { return pages_.get(); }
    void set_pages(std::unique_ptr<CPageList> pages) { pages_ = std::move(pages); }
    std::unique_ptr<CPageList> take_pages() { return std::move(pages_); }
    CPageThumb* GetCurrentPage();
    const QString& file_name() const { return file_name_; }
    void set_file_name(const QString& name) { file_name_ = name; update(); }
    void Rename(const QString& name);
    void OnPageRemoved();
    bool HitTestFace(QPoint p) const;
    bool ShowsCover() const { return face_ != 1; }
    int face() const { return face_; }
    int position() const { return position_; }
    // A double-click at p (tile coordinates).
    void TurnPage(QPoint p, bool ctrl);
    bool DropPages(const QMimeData& data, bool copy);
    // The tooltip at p (tile coordinates): the file name over a front cover,
    // "Total %d page" over the left half of an open book; empty elsewhere.
    QString GetToolText(QPoint p) const;
    // The page-turning sweep: direction 0 none, 1 forward, 2 backward.
    int animation_direction() const { return direction_; }
    int animation_step() const { return step_; }
    // The sweep line's x at a step.
    static int SweepX(int step, int direction);
    // The cover title: the name without folder, lower case, cut to 10 + "...".
    static QString CoverTitle(const QString& name);
    static QSize ScaledThumbSize(QSize bitmap);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool event(QEvent*) override;
    void timerEvent(QTimerEvent*) override;

  private:
    void PaintFace(QPainter& p);
    CMarkoraDoc* doc_;
    std::unique_ptr<CPageList> pages_;
    int state_ = kPlain;
    int face_ = 0;
    int position_ = 0;
    int timer_ = 0;
    int step_ = 0;
    int direction_ = 0;
    QImage old_face_;  // what the tile showed when the sweep began
    QString file_name_;
    QPoint press_;
    bool pressed_ = false;
};

class CImgView : public QScrollArea {
    Q_OBJECT
  public:
    CImgView(CMarkoraDoc* doc, QWidget* parent);
    QWidget* canvas() const { return canvas_; }
    // The grid; answers the scroll size, or nothing without tiles.
    bool Layout(QSize* size);
    void Relayout();
    CImg* TileAt(QPoint canvas_point) const;
    // Drops: accepted action (Qt::IgnoreAction when refused).
    Qt::DropAction DragMove(const QMimeData& data, bool ctrl, QPoint canvas_point);
    void DragLeave();
    bool Drop(const QMimeData& data, bool ctrl, QPoint canvas_point);
    void DeleteActive();

  protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

  private:
    CMarkoraDoc* doc_;
    QWidget* canvas_;
    QPointer<CImg> hover_;
    int hover_state_ = 0;
};

class CPageView : public QScrollArea {
    Q_OBJECT
  public:
    CPageView(CMarkoraDoc* doc, QWidget* parent);
    QWidget* canvas() const { return canvas_; }
    // The rubber band on the strip's background (canvas coordinates).
    void BandPress(QPoint p, Qt::KeyboardModifiers keys);
    void BandMove(QPoint p);
    void BandRelease(QPoint p);
    bool tracking() const { return tracking_; }
    bool Layout(QSize* size);
    void Relayout();
    void ScrollToSelected();
    void GotoPage(int n);
    Qt::DropAction DragMove(const QMimeData& data, bool ctrl, QPoint canvas_point);
    bool Drop(const QMimeData& data, bool ctrl, QPoint canvas_point);
    void DeleteSelectedPages();

  protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

  private:
    CMarkoraDoc* doc_;
    QWidget* canvas_;
    bool tracking_ = false;
    QPoint anchor_;
    QPoint current_;
    QRubberBand* band_ = nullptr;
};

}  // namespace markora
