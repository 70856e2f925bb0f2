/*
 * Shows a document as two linked panes: a grid of book-like image tiles, and a column with the
 * pages of the active tile. A tile holds a page list, the list owns its thumbnail widgets, and a
 * thumbnail's state carries both the selection and the bookkeeping of a drag. A drop inserts
 * copies and marks the originals as selected; once the blocking drag call returns, the side that
 * started it deletes or keeps those originals through ApplyDropEffect. A move is therefore a copy
 * followed by a delete, and the order matters. The Relayout methods place the widgets again from
 * the document's lists after a change.
 */
#include "views.h"

#include "drag_data.h"
#include "main_frame.h"
#include "markora_doc.h"
#include "markora_strings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolTip>

#include <algorithm>

namespace markora {
namespace {

constexpr int kTileWidth = 205;
constexpr int kTileHeight = 124;
// In tile coordinates the open book has its pages at x 0 to 84 and x 116 to 200. PaintFace draws
// these rectangles and TurnPage tests clicks against them, so a change here moves both. A double
// click in the gap, x 85 to 115, turns nothing.
const QRect kLeftPage(0, 0, 85, 120);
const QRect kRightPage(116, 0, 85, 120);

// Gives nullopt for data of another format, so the drag handlers can refuse foreign drags with one
// test.
std::optional<DragData> ReadDrag(const QMimeData& data) {
    if (!data.hasFormat(QLatin1String(kDragMimeType))) return std::nullopt;
    const QByteArray b = data.data(QLatin1String(kDragMimeType));
    return DecodeDragData(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()));
}

// Kind 0 drags a tile, kind 1 the selected pages of the active list. The payload is just that kind
// and the document's token; the pages are fetched from the source document at drop time. exec()
// blocks until the drop is over, so by the time result is set the target has already inserted its
// copies. A refused or cancelled drag yields IgnoreAction.
void StartDrag(QWidget* source, CMarkoraDoc* doc, int kind, Qt::DropAction* result) {
    auto* mime = new QMimeData;
    const auto bytes = EncodeDragData({kind, doc->token()});
    mime->setData(QLatin1String(kDragMimeType),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    auto* drag = new QDrag(source);
    // The drag takes ownership of the mime data and Qt disposes of the drag object, so neither is
    // freed here.
    drag->setMimeData(mime);
    *result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Copies of the dragged pages with a new owner, state 2 (Part of every drop).
std::vector<CPageThumb*> CopyDraggedPages(CMarkoraDoc* source_doc, int kind, CImg* new_owner,
                                          QWidget* strip) {
    std::vector<CPageThumb*> copies;
    std::vector<CPageThumb*> originals;
    // A tile opened at a page drags that one page, while a tile showing its front or back cover
    // drags its whole list. Pages are collected first and copied afterwards, so the caller can
    // insert the copies into the same list without disturbing this loop.
    if (kind == 0) {
        CImg* dragged = source_doc->FindDragSourceOrActive();
        if (!dragged) return copies;
        if (CPageThumb* page = dragged->GetCurrentPage()) {
            originals.push_back(page);
        } else if (source_doc->EnsureImageTile(dragged)) {
            originals = dragged->pages()->thumbs();
        }
    } else if (CPageList* list = source_doc->GetActivePageList()) {
        originals = list->Selected();
    }
    for (CPageThumb* o : originals) {
        // Selecting the originals marks them for ApplyDropEffect, which the drag's starter runs
        // later. The copies get kInserted instead, so that after a drop into the same list the two
        // kinds can be told apart and a move deletes the old pages but not the new ones.
        o->SetState(CPageThumb::kSelected);
        auto* copy = new CPageThumb(*o, new_owner);
        copy->setParent(strip);
        copy->SetState(CPageThumb::kInserted);
        copies.push_back(copy);
    }
    return copies;
}

}  // namespace

// ---- CPageThumb -----------------------------------------------------------

QSize CPageThumb::WindowSize(QSize bitmap) {
    // Adds five pixels and rounds up to the next multiple of ten. A 50 by 70 bitmap gives
    // (50+14)/10*10 = 60 and (70+14)/10*10 = 80. The lower limits of 30 and 40 keep a tiny
    // bitmap's thumb big enough to click.
    auto up10 = [](int v) { return (v + 5 + 9) / 10 * 10; };
    return {std::max(30, up10(bitmap.width())), std::max(40, up10(bitmap.height()))};
}

CPageThumb::CPageThumb(QWidget* strip, int page_index, std::shared_ptr<ThumbEntry> entry, CImg* tile)
    : QWidget(strip), source_(tile), owner_(tile), page_index_(page_index), entry_(std::move(entry)) {
    // Without an entry or bitmap the thumb still gets the size of a 50 by 70 page, so it can be
    // laid out, selected and dragged; the paint code then leaves the sheet blank.
    const QSize bitmap = entry_ && !entry_->bitmap.isNull() ? entry_->bitmap.size() : QSize(50, 70);
    const QSize window = WindowSize(bitmap);
    resize(window);
    bitmap_rect_ = QRect(QPoint(window.width() / 2 - bitmap.width() / 2, window.height() / 2 - bitmap.height() / 2), bitmap);
}

// The copy shares the entry, and so the bitmap, with the original through the shared pointer. It
// keeps the original's source tile but reports to the new owner. As a new child widget it stays
// hidden until a layout shows it.
CPageThumb::CPageThumb(const CPageThumb& other, CImg* owner)
    : QWidget(other.parentWidget()), source_(other.source_), owner_(owner), state_(other.state_),
      page_index_(other.page_index_), entry_(other.entry_), bitmap_rect_(other.bitmap_rect_) {
    resize(other.size());
}

// Tells the tile while the list still contains this pointer, which OnPageRemoved allows for in its
// count. A tile being destroyed clears the owner first, so no call reaches it then.
CPageThumb::~CPageThumb() {
    if (owner_) owner_->OnPageRemoved();
}

void CPageThumb::SetState(int state) {
    if (state == state_) return;
    // Selected is the one state that is painted differently, so a change between plain and
    // inserted needs no repaint.
    const bool repaint = state == kSelected || state_ == kSelected;
    state_ = state;
    if (repaint && isVisible()) update();
}

void CPageThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The grey shadow lies three pixels right and below of a frame two pixels wider than the
    // bitmap. For a 50-pixel bitmap centred in a 60-pixel window this uses up the 5-pixel margin
    // on the right exactly.
    p.fillRect(bitmap_rect_.adjusted(-2, -2, 2, 2).translated(3, 3), QColor(192, 192, 192));
    p.setPen(state_ == kSelected ? QColor(255, 0, 0) : QColor(0, 0, 0));
    p.setBrush(Qt::white);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence 1 here where the filled shadow uses 2.
    p.drawRect(bitmap_rect_.adjusted(-2, -2, 1, 1));
    if (entry_ && !entry_->bitmap.isNull()) p.drawImage(bitmap_rect_.topLeft(), entry_->bitmap);
    // The corner mark.
    const QRect frame = bitmap_rect_.adjusted(-2, -2, 2, 2);
    const QRect corner(frame.right() - 16, frame.bottom() - 17, 18, 19);
    QPolygon fold;
    fold << corner.topRight() << corner.bottomRight() << corner.bottomLeft();
    p.setPen(Qt::NoPen);
    p.setBrush(state_ == kSelected ? QColor(255, 0, 0) : QColor(0, 0, 0));
    p.drawPolygon(fold);
}

void CPageThumb::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !owner_) return;
    CMarkoraDoc* doc = owner_->pages() ? owner_->pages()->doc() : nullptr;
    if (!doc) return;
    press_ = e->pos();
    // A press on a thumb that is already selected changes nothing yet; the selection is settled on
    // release. Otherwise pressing one of several selected pages to drag them would first reduce
    // the selection to that one.
    was_selected_ = state_ == kSelected;
    if (doc->view_mode() == 1) {
        owner_->pages()->Select(this, Qt::NoModifier);
        doc->GotoPage(page_index_);
        was_selected_ = true;
    } else if (!was_selected_) {
        owner_->pages()->Select(this, e->modifiers());
    }
}

void CPageThumb::mouseMoveEvent(QMouseEvent* e) {
    // Small movements below the platform's drag distance still count as a click.
    if (!(e->buttons() & Qt::LeftButton) || (e->pos() - press_).manhattanLength() < QApplication::startDragDistance() || !owner_) return;
    CPageList* list = owner_->pages();
    if (!list) return;
    Qt::DropAction action = Qt::IgnoreAction;
    // The owner is kept in a local because a move deletes the selected thumbs, and this thumb is
    // normally one of them. After ApplyDropEffect no member may be touched.
    CImg* owner = owner_;
    StartDrag(this, list->doc(), 1, &action);
    if (CPageList* l = owner->pages()) {
        // Flags 6 are 2 + 4: delete the selected originals and turn inserted copies in this list
        // into the selection. A copy uses 4 alone, so the originals stay and remain selected.
        if (action == Qt::MoveAction) l->ApplyDropEffect(6);
        else if (action == Qt::CopyAction) l->ApplyDropEffect(4);
    }
}

void CPageThumb::mouseReleaseEvent(QMouseEvent* e) {
    // The second half of the deferred selection: a click on a selected thumb that did not become a
    // drag now selects it alone, or toggles it with Ctrl.
    if (was_selected_ && owner_ && owner_->pages() && owner_->pages()->doc()->view_mode() == 0) {
        owner_->pages()->Select(this, e->modifiers());
    }
    was_selected_ = false;
}

void CPageThumb::mouseDoubleClickEvent(QMouseEvent*) {
    if (!owner_ || !owner_->pages()) return;
    CMarkoraDoc* doc = owner_->pages()->doc();
    if (doc->view_mode() != 1) {
        // Leaves this thumb as the sole selected one before the command is sent, the same state in
        // which CPageView::GotoPage sends it.
        owner_->pages()->DeselectAll();
        SetState(kSelected);
        if (doc->frame()) doc->frame()->Command(32779);
    }
}

// ---- CPageList ------------------------------------------------------------

CPageList::~CPageList() {
    // The list owns the thumbs even though their Qt parent is the page canvas. Deleting a child
    // widget removes it from its parent, so the canvas will not delete it again.
    for (CPageThumb* t : thumbs_) delete t;
}

void CPageList::SelectNumber(int n) {
    // n counts from 1, as in the Goto Page menu; a number without a thumb leaves the selection as
    // it is.
    if (CPageThumb* t = GetAt(n)) Select(t, Qt::NoModifier);
}

void CPageList::DeselectAll() {
    for (CPageThumb* t : thumbs_) {
        // Inserted thumbs are left alone, so the marks of a drop that is still being finished
        // survive.
        if (t->state() == CPageThumb::kSelected) t->SetState(CPageThumb::kPlain);
    }
}

std::vector<CPageThumb*> CPageList::Selected() const {
    std::vector<CPageThumb*> out;
    for (CPageThumb* t : thumbs_) {
        if (t->state() == CPageThumb::kSelected) out.push_back(t);
    }
    return out;
}

// Compares doubled centre distances with the summed sizes, so rectangles that merely touch count
// as overlapping. With x 10, width 60 and x 70, width 20 the centres are 40 and 80, and 2*40 <=
// 60+20 holds.
bool CPageList::Overlaps(const QRect& a, const QRect& b) {
    const int acx = (a.left() + a.left() + a.width()) / 2, bcx = (b.left() + b.left() + b.width()) / 2;
    const int acy = (a.top() + a.top() + a.height()) / 2, bcy = (b.top() + b.top() + b.height()) / 2;
    return 2 * std::abs(acx - bcx) <= a.width() + b.width() && 2 * std::abs(acy - bcy) <= a.height() + b.height();
}

// Acts just on thumbs the band has entered or left since the last move. Thumbs outside both bands
// keep their state, which lets a Shift band add to an earlier selection; a previously selected
// thumb does lose its selection once the band has crossed it and moved off.
void CPageList::SelectInBand(const QRect& new_band, const QRect& old_band) {
    for (CPageThumb* t : thumbs_) {
        const bool in_new = Overlaps(t->geometry(), new_band);
        const bool in_old = Overlaps(t->geometry(), old_band);
        if (in_old && !in_new) t->SetState(CPageThumb::kPlain);
        if (in_new && !in_old) t->SetState(CPageThumb::kSelected);
    }
}

void CPageList::Select(CPageThumb* thumb, Qt::KeyboardModifiers keys) {
    if (!thumb) return;
    const bool shift = keys & Qt::ShiftModifier;
    const bool ctrl = keys & Qt::ControlModifier;
    // Ctrl alone toggles one thumb. With Shift held, Ctrl makes no difference and the range rule
    // below applies.
    if (!shift && ctrl) {
        thumb->SetState(thumb->state() == CPageThumb::kSelected ? CPageThumb::kPlain : CPageThumb::kSelected);
        return;
    }
    if (!shift) {
        DeselectAll();
        thumb->SetState(CPageThumb::kSelected);
        return;
    }
    const auto sel = Selected();
    // The range starts at the first selected thumb in list order, not at the one clicked last.
    // With pages 2 and 4 selected, Shift on 6 selects 2 to 6.
    CPageThumb* anchor = sel.empty() ? nullptr : sel.front();
    // The anchor and the clicked thumb must differ for the loop below: a single end would switch
    // inside on once and select everything to the end of the list.
    if (!anchor || anchor == thumb) {
        DeselectAll();
        thumb->SetState(CPageThumb::kSelected);
        return;
    }
    bool inside = false;
    for (CPageThumb* t : thumbs_) {
        // Both ends flip inside, so it does not matter which of them comes first. Testing end as
        // well keeps the second one in the range, because inside is already false again there.
        // Thumbs outside the range become plain.
        const bool end = t == anchor || t == thumb;
        if (end) inside = !inside;
        t->SetState(end || inside ? CPageThumb::kSelected : CPageThumb::kPlain);
    }
}

// Returns false when no thumb is left, which tells the caller to remove the tile.
bool CPageList::DeleteSelected() {
    std::vector<CPageThumb*> kept;
    for (CPageThumb* t : thumbs_) {
        if (t->state() == CPageThumb::kSelected) {
            // The destructor calls the owner's OnPageRemoved while thumbs_ still holds the deleted
            // pointers, so that method may read the count but must not follow the pointers. The
            // list is replaced after the loop.
            delete t;
            modified_ = true;
        } else {
            kept.push_back(t);
        }
    }
    thumbs_ = kept;
    return !thumbs_.empty();
}

// Takes ownership of the thumb. The index counts from 0, and one outside the list appends. Marking
// the list as modified is left to the caller.
void CPageList::Insert(int before, CPageThumb* thumb) {
    if (before < 0 || before > count()) before = count();
    thumbs_.insert(thumbs_.begin() + before, thumb);
}

// Finishes a drag on this list. Flag 2 deletes selected thumbs, 8 deselects them, and 4 makes
// inserted thumbs selected. A thumb is handled by one branch per pass, so with flags 6 a copy that
// has just become selected is not deleted as well.
void CPageList::ApplyDropEffect(int flags) {
    bool changed = false;
    std::vector<CPageThumb*> kept;
    for (CPageThumb* t : thumbs_) {
        if (t->state() == CPageThumb::kSelected) {
            if (flags & 2) {
                delete t;
                changed = true;
                continue;
            }
            if (flags & 8) {
                t->SetState(CPageThumb::kPlain);
                changed = true;
            }
        } else if (t->state() == CPageThumb::kInserted && (flags & 4)) {
            t->SetState(CPageThumb::kSelected);
            changed = true;
        }
        kept.push_back(t);
    }
    thumbs_ = kept;
    // The tile is found by searching the document's tiles for the one that holds this list.
    CImg* owner = nullptr;
    for (CImg* tile : doc_->tiles()) {
        if (tile->pages() == this) owner = tile;
    }
    if (thumbs_.empty()) {
        // An emptied image leaves the document. Removing the tile can take this list with it, so
        // the method returns without touching a member.
        if (owner) doc_->RemoveTile(owner, false);
        return;
    }
    if (changed) {
        // Only a deletion changes the image here; flags 4 and 8 alter the selection, and the
        // insertion was marked by the drop itself.
        if (flags & 2) modified_ = true;
        if (owner && owner->state() == CImg::kActive && doc_->frame()) doc_->frame()->page_view()->Relayout();
    }
}

// ---- CImg -----------------------------------------------------------------

CImg::CImg(QWidget* view, CMarkoraDoc* doc, std::unique_ptr<CPageList> pages, const QString& file_name)
    : QWidget(view), doc_(doc), pages_(std::move(pages)), file_name_(file_name) {
    resize(kTileWidth, kTileHeight);
    hide();
}

CImg::~CImg() {
    // Members are destroyed after this body runs, and the thumbs' destructors call their owner.
    // Cutting that link first keeps them from calling a tile that is half destroyed.
    if (pages_) {
        for (CPageThumb* t : pages_->thumbs()) t->forget_owner();
    }
}

// The extension is dropped only when the name contains a path. "C:\scans\Invoice.tif" becomes
// "invoice", while a bare "Invoice.tif" has 11 characters and becomes "invoice.ti...".
QString CImg::CoverTitle(const QString& name) {
    QString title = name;
    const int slash = std::max(title.lastIndexOf('/'), title.lastIndexOf('\\'));
    if (slash >= 0) {
        title = title.mid(slash + 1);
        const int dot = title.lastIndexOf('.');
        if (dot >= 0) title = title.left(dot);
    }
    title = title.toLower();
    if (title.size() > 10) title = title.left(10) + QStringLiteral("...");
    return title;
}

// Fits a bitmap into 75 by 110 without enlarging it, width first. 150 by 300 becomes 75 by 150,
// then 75*110/150 = 55 by 110.
QSize CImg::ScaledThumbSize(QSize bitmap) {
    int w = bitmap.width(), h = bitmap.height();
    if (w > 75) {
        h = h * 75 / w;
        w = 75;
    }
    if (h > 110) {
        w = w * 110 / h;
        h = 110;
    }
    return {w, h};
}

// Returns the previous state so that a drag hovering over the tile can put it back later. The
// thumbs of the page pane are shown while their tile is active and hidden when it stops being so.
int CImg::SetState(int state) {
    const int previous = state_;
    if (state == state_) return previous;
    bool strip_changed = false;
    if (state_ == kActive && pages_) {
        for (CPageThumb* t : pages_->thumbs()) t->hide();
        strip_changed = true;
    }
    if (state == kActive) {
        // Must come before pages_ is read; the list is tested again afterwards because this call
        // may fail.
        doc_->EnsureImageTile(this);
        if (pages_) {
            for (CPageThumb* t : pages_->thumbs()) {
                // Coming back from kHighlighted is the end of a drag hover, not a fresh
                // activation, so the page selection is kept.
                if (previous != kHighlighted) t->SetState(CPageThumb::kPlain);
                t->show();
            }
            strip_changed = true;
        }
    }
    state_ = state;
    update();
    // Runs after state_ has its new value, so the page pane is not laid out against the old one.
    if (strip_changed && doc_->frame()) doc_->frame()->page_view()->Relayout();
    if (state == kActive && doc_->frame()) doc_->frame()->UpdateStatusPanes(doc_->view_mode() == 1);
    return previous;
}

CPageThumb* CImg::GetCurrentPage() {
    // On the front and back covers position_ is 0 or one past the last page, so there is no
    // current page to return.
    if (!doc_->EnsureImageTile(this) || face_ != 1) return nullptr;
    return pages_->GetAt(position_);
}

void CImg::Rename(const QString& name) {
    if (name == file_name_) return;
    if (name.contains('/') || name.contains('\\')) {
        doc_->context().prompter->Show(LoadText(IDS_IMAGE_1), platform::MessageIcon::kExclamation,
                                       platform::MessageButtons::kOk, QStringLiteral("Error"));
        return;
    }
    // Needs the old name, so it has to run before file_name_ is overwritten.
    doc_->RenameImageFile(file_name_, name);
    file_name_ = name;
    update();
}

void CImg::OnPageRemoved() {
    // The thumb being destroyed is still counted, hence the minus one. With 5 pages open at page
    // 5, deleting one gives n = 4; position 5 is then n + 1 and the tile shows its back cover.
    const int n = pages_ ? pages_->count() - 1 : 0;
    if (position_ > n + 1) position_ = n + 1;
    if (position_ == n + 1) face_ = 2;
    update();
}

// A closed book fills just one half of the tile: the front cover the right, the back cover the
// left. A drag over the blank half therefore counts as over empty space.
bool CImg::HitTestFace(QPoint p) const {
    if (face_ == 0) return QRect(83, 0, 118, 120).contains(p);
    if (face_ == 2) return QRect(0, 0, 118, 120).contains(p);
    return rect().contains(p);
}

// Position 0 goes with face 0 (front cover), 1 to n with face 1 (a page) and n + 1 with face 2
// (back cover). With 3 pages, the right side leads from 3 to 4, the back cover, and the left side
// returns to 3. Ctrl jumps straight to a cover.
void CImg::TurnPage(QPoint p, bool ctrl) {
    const int n = pages_ ? pages_->count() : 0;
    int position = position_;
    int face = face_;
    if (kLeftPage.contains(p)) {
        if (!ctrl && position_ > 1) {
            position = position_ - 1;
            face = 1;
        } else {
            position = 0;
            face = 0;
        }
    } else if (kRightPage.contains(p)) {
        if (!ctrl && n > position_) {
            position = position_ + 1;
            face = 1;
        } else {
            position = n + 1;
            face = 2;
        }
    } else {
        return;
    }
    // Already there, for example Ctrl on the left side of the front cover; no sweep is started.
    if (position == position_ && face == face_) return;
    // The sweep crosses the old face in seven 25 ms steps; the new face shows
    // at the end.
    old_face_ = grab().toImage();
    direction_ = position > position_ ? 1 : 2;
    step_ = 0;
    // Set after grab() above, which paints through paintEvent and reads these fields; set earlier,
    // the snapshot would show the new face. GetCurrentPage reports the new page while the sweep is
    // still running.
    position_ = position;
    face_ = face;
    // A turn during a sweep starts it afresh; without this the earlier timer would keep firing
    // unanswered.
    if (timer_) killTimer(timer_);
    timer_ = startTimer(25);
    update();
}

int CImg::SweepX(int step, int direction) {
    // At step 3 this is 203*3/7 = 87. Turning forward the line runs from right to left, so it
    // stands at 203 - 87 = 116.
    const int x = 203 * step / 7;
    return direction == 1 ? 203 - x : x;
}

void CImg::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_) {
        QWidget::timerEvent(e);
        return;
    }
    // The last step drops the snapshot and clears direction_, which makes paintEvent fall through
    // to the new face.
    if (++step_ >= 7) {
        killTimer(timer_);
        timer_ = 0;
        step_ = 0;
        direction_ = 0;
        old_face_ = QImage();
    }
    update();
}

QString CImg::GetToolText(QPoint p) const {
    // The cover prints a shortened title, so the tip gives the whole file name.
    if (face_ == 0 && QRect(83, 0, 118, 120).contains(p)) return file_name_;
    if (face_ == 1 && pages_ && QRect(0, 0, 118, 120).contains(p)) {
        return QStringLiteral("Total %1 page").arg(pages_->count());
    }
    return {};
}

bool CImg::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = GetToolText(help->pos());
        if (text.isEmpty()) {
            // Hides a tip still on screen from another part of the tile.
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(e);
}

void CImg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (direction_ != 0 && !old_face_.isNull()) {
        p.drawImage(0, 0, old_face_);
        if (step_ < 7) {
            // XOR with 128 flips the top bit of each colour channel, so the line shows on light
            // and dark ground alike: white 255 becomes 127, and 0 becomes 128.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(QColor(128, 128, 128));
            const int x = SweepX(step_, direction_);
            p.drawLine(x, 0, x, 120);
        }
        return;
    }
    PaintFace(p);
}

void CImg::PaintFace(QPainter& p) {
    const QColor highlight = state_ == kDragged ? QColor(64, 128, 128)
                             : state_ == kActive ? QColor(255, 64, 0) : QColor(192, 192, 192);
    const int n = pages_ ? pages_->count() : 0;
    if (face_ == 0) {
        const QRect cover(84, 0, 117, 123);
        p.fillRect(cover, QColor(0, 0, 128));
        p.fillRect(QRect(84, 0, 8, 123), highlight);
        p.setPen(QColor(255, 255, 0));
        QFont f(QStringLiteral("Serif"));
        f.setPixelSize(13);
        p.setFont(f);
        p.drawText(QRect(120, 31, 63, 19), Qt::AlignLeft | Qt::AlignVCenter, CoverTitle(file_name_));
        if (state_ == kHighlighted) p.fillRect(QRect(84, 0, 118, 120), QColor(0, 0, 0, 110));
    } else if (face_ == 1) {
        const QColor pen = state_ == kActive ? QColor(255, 0, 0) : state_ == kDragged ? QColor(64, 128, 128) : Qt::black;
        p.setPen(pen);
        p.setBrush(QColor(192, 192, 192));
        p.drawRoundedRect(kLeftPage.adjusted(0, 0, -1, -1), 3, 3);
        p.setBrush(Qt::white);
        p.drawRoundedRect(kRightPage.adjusted(0, 0, -1, -1), 3, 3);
        p.fillRect(QRect(84, 0, 33, 120), pen);
        // Null for a position without a page; the two blank sheets and the number are still drawn.
        CPageThumb* page = pages_ ? pages_->GetAt(position_) : nullptr;
        if (page && page->entry()) {
            const ThumbEntry* e = page->entry();
            if (!e->bitmap.isNull()) {
                const QSize s = ScaledThumbSize(e->bitmap.size());
                const QRect r(kRightPage.center().x() - s.width() / 2 - 4, kRightPage.center().y() - s.height() / 2, s.width(), s.height());
                p.drawImage(r, e->bitmap);
                p.setPen(QColor(192, 192, 192));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(-2, -2, 1, 1));
            }
            QFont small(QStringLiteral("Sans"));
            small.setPixelSize(11);
            p.setFont(small);
            p.setPen(Qt::black);
            p.drawText(QRect(0, 40, 45, 70), Qt::AlignRight, QStringLiteral("Width\nHeight\n\nXDPI\nYDPI"));
            small.setItalic(true);
            small.setUnderline(true);
            p.setFont(small);
            p.drawText(QRect(50, 40, 45, 70), Qt::AlignLeft,
                       QStringLiteral("%1\n%2\n\n%3\n%4").arg(e->info.width).arg(e->info.height).arg(e->info.x_dpi).arg(e->info.y_dpi));
        }
        QFont mono(QStringLiteral("Monospace"));
        mono.setPixelSize(9);
        p.setFont(mono);
        p.setPen(QColor(192, 192, 192));
        p.drawText(QPoint(170, 113), QStringLiteral("--%1--").arg(position_));
        if (state_ == kHighlighted) p.fillRect(QRect(0, 0, 203, 120), QColor(0, 0, 0, 110));
    } else {
        p.fillRect(QRect(0, 0, 118, 123), QColor(0, 0, 128));
        p.fillRect(QRect(110, 0, 8, 123), highlight);
        QFont f(QStringLiteral("Monospace"));
        f.setPixelSize(10);
        f.setItalic(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QPoint(19, 107), pages_ ? QStringLiteral("Total %1 page").arg(n, 2) : QStringLiteral("No page"));
        if (state_ == kHighlighted) p.fillRect(QRect(0, 0, 118, 120), QColor(0, 0, 0, 110));
    }
}

void CImg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (!doc_->EnsureImageTile(this)) {
        // The tile could not be made ready, so the user may remove it instead. RemoveTile is the
        // last thing done with this tile here.
        if (doc_->context().prompter->Show(LoadText(IDS_IMAGE_2), platform::MessageIcon::kQuestion,
                                           platform::MessageButtons::kYesNo) == platform::MessageAnswer::kYes) {
            doc_->RemoveTile(this, true);
        }
        return;
    }
    // Activation waits for the release, because the press may turn out to be the start of a drag.
    press_ = e->pos();
    pressed_ = true;
}

void CImg::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || (e->pos() - press_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag, so that a later release is not taken for a click.
    pressed_ = false;
    if (state_ != kActive) SetState(kDragged);
    Qt::DropAction action = Qt::IgnoreAction;
    StartDrag(this, doc_, 0, &action);
    if (action == Qt::MoveAction && pages_) {
        pages_->ApplyDropEffect(2);
    } else if (action == Qt::CopyAction && pages_) {
        pages_->ApplyDropEffect(8);
    }
    if (action != Qt::IgnoreAction) {
        // Flags 12 are 8 + 4: if the pages landed in the active list, its old selection is cleared
        // and the new copies become the selection.
        if (CPageList* active = doc_->GetActivePageList()) active->ApplyDropEffect(12);
    } else {
        // A drag that was dropped nowhere counts as a click on the tile.
        doc_->SetActive(this);
    }
    if (state_ == kDragged) SetState(kPlain);
}

void CImg::mouseReleaseEvent(QMouseEvent*) {
    if (pressed_) doc_->SetActive(this);
    pressed_ = false;
}

void CImg::mouseDoubleClickEvent(QMouseEvent* e) { TurnPage(e->pos(), e->modifiers() & Qt::ControlModifier); }

void CImg::contextMenuEvent(QContextMenuEvent* e) {
    // The tile is activated before the menu opens, so the command sent below finds it as the
    // active image.
    if (state_ != kActive) {
        if (!doc_->EnsureImageTile(this)) return;
        doc_->SetActive(this);
    }
    QMenu menu;
    QAction* ocr = menu.addAction(QStringLiteral("&Scrivix"));
    QAction* del = menu.addAction(QStringLiteral("&Delete"));
    QAction* chosen = menu.exec(e->globalPos());
    // A dismissed menu returns null, which matches neither action.
    if (chosen == del) doc_->RemoveTile(this, false);
    if (chosen == ocr && doc_->frame()) doc_->frame()->Command(32818);
}

bool CImg::DropPages(const QMimeData& data, bool copy) {
    (void)copy;
    // The originals are not touched here beyond being marked; the drag's starter removes or
    // deselects them once it knows the final action.
    const auto drag = ReadDrag(data);
    if (!drag || !doc_->EnsureImageTile(this)) return false;
    CMarkoraDoc* source = CMarkoraDoc::FromToken(drag->document_token);
    if (!source || !source->has_list()) return false;
    QWidget* strip = doc_->frame() ? doc_->frame()->page_view()->canvas() : nullptr;
    const auto copies = CopyDraggedPages(source, drag->kind, this, strip);
    // Pages go before the one shown, or to the end when a cover is shown. An open page 3 gives
    // index 2, and before++ keeps several copies in their order.
    int before = face_ == 1 ? position_ - 1 : pages_->count();
    for (CPageThumb* c : copies) pages_->Insert(before++, c);
    pages_->SetModified(true);
    // Comes after the copying, since activating a tile changes the list from which a page drag
    // takes its selection.
    doc_->SetActive(this);
    update();
    return !copies.empty();
}

// ---- CImgView -------------------------------------------------------------

CImgView::CImgView(CMarkoraDoc* doc, QWidget* parent) : QScrollArea(parent), doc_(doc), canvas_(new QWidget) {
    setWidget(canvas_);
    setWidgetResizable(false);
    canvas_->resize(100, 100);
    setAcceptDrops(true);
    canvas_->installEventFilter(this);
}

bool CImgView::Layout(QSize* size) {
    auto& tiles = doc_->tiles();
    if (tiles.empty()) return false;
    const int client = viewport()->width();
    const int layout_width = std::max(client, kTileWidth + 20);
    // A row of k tiles ends at 215*k pixels, so plain division gives the number that fits. At
    // width 700 that is 3 per row; 4 tiles then need 2 rows and a height of 134*2 + 10 = 278.
    const int per_row = std::max(1, layout_width / (kTileWidth + 10));
    int x = 10, y = 10, in_row = 0, rows = 0;
    for (CImg* t : tiles) {
        if (in_row == 0) ++rows;
        t->setParent(canvas_);
        t->setGeometry(x, y, kTileWidth, kTileHeight);
        // Changing a widget's parent hides it, so it must be shown again.
        t->show();
        if (++in_row < per_row) {
            x += kTileWidth + 10;
        } else {
            in_row = 0;
            x = 10;
            y += kTileHeight + 10;
        }
    }
    *size = QSize(layout_width, (kTileHeight + 10) * rows + 10);
    return true;
}

void CImgView::Relayout() {
    // Stays the canvas size when there are no tiles, since Layout then leaves it unset.
    QSize size(100, 100);
    Layout(&size);
    canvas_->resize(size);
    canvas_->update();
}

void CImgView::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    Relayout();
}

// p is in canvas coordinates, and a tile's blank half does not count as the tile.
CImg* CImgView::TileAt(QPoint p) const {
    for (CImg* t : doc_->tiles()) {
        if (t->isVisible() && t->geometry().contains(p) && t->HitTestFace(p - t->pos())) return t;
    }
    return nullptr;
}

// Decides what a drop at p would do and keeps the highlight in step. hover_state_ holds the state
// the tile had before it was highlighted, so each way out must either restore it or keep hover_
// set.
Qt::DropAction CImgView::DragMove(const QMimeData& data, bool ctrl, QPoint p) {
    const auto drag = ReadDrag(data);
    CMarkoraDoc* source = drag ? CMarkoraDoc::FromToken(drag->document_token) : nullptr;
    if (!source || !source->has_list()) return Qt::IgnoreAction;
    CImg* dragged = source->FindDragSourceOrActive();
    const bool dragged_ro = source->IsImageReadOnly(dragged);
    CImg* over = TileAt(p);
    auto restore = [this] {
        if (hover_) hover_->SetState(hover_state_);
        hover_ = nullptr;
    };
    if (!over) {
        restore();
        if (ctrl) return Qt::CopyAction;
        // Empty space means a new image. Pages cannot be moved out of a read-only image, nor a
        // whole tile that shows its cover; with Ctrl both can be copied.
        if (dragged_ro || (drag->kind == 0 && dragged && dragged->ShowsCover())) return Qt::IgnoreAction;
        return Qt::MoveAction;
    }
    if (doc_->IsImageReadOnly(over) || over == dragged || (dragged_ro && !ctrl)) {
        restore();
        return Qt::IgnoreAction;
    }
    if (over != hover_) {
        restore();
        hover_ = over;
        hover_state_ = over->SetState(CImg::kHighlighted);
    }
    return ctrl ? Qt::CopyAction : Qt::MoveAction;
}

void CImgView::DragLeave() {
    if (hover_) hover_->SetState(hover_state_);
    hover_ = nullptr;
}

bool CImgView::Drop(const QMimeData& data, bool ctrl, QPoint p) {
    // Repeats the check at the final position, which also sets hover_ to the target tile or clears
    // it. Past this point the drag data and the source document are known to be valid.
    const Qt::DropAction action = DragMove(data, ctrl, p);
    if (action == Qt::IgnoreAction) return false;
    if (hover_) {
        CImg* target = hover_;
        // The highlight is undone before the pages arrive, since DropPages activates the tile and
        // should start from its real state.
        target->SetState(hover_state_);
        hover_ = nullptr;
        return target->DropPages(data, ctrl);
    }
    const auto drag = ReadDrag(data);
    CMarkoraDoc* source = CMarkoraDoc::FromToken(drag->document_token);
    const auto name = doc_->frame() ? doc_->frame()->AskNewFileName(QString()) : std::optional<QString>();
    // Cancelling the name, or having no frame to ask with, refuses the drop, so the source keeps
    // its pages. A name also implies a frame, which the lines below rely on.
    if (!name) return false;
    auto list = std::make_unique<CPageList>(doc_);
    list->SetModified(true);
    CImg* tile = doc_->AddTile(*name, std::move(list), false);
    // The copies are made before the new tile is activated, while the source's active list still
    // has the selected pages.
    const auto copies = CopyDraggedPages(source, drag->kind, tile, doc_->frame()->page_view()->canvas());
    for (CPageThumb* c : copies) tile->pages()->Insert(tile->pages()->count(), c);
    Relayout();
    doc_->SetActive(tile);
    return true;
}

void CImgView::dragEnterEvent(QDragEnterEvent* e) {
    if (ReadDrag(*e->mimeData())) e->acceptProposedAction(); else e->ignore();
}

void CImgView::dragMoveEvent(QDragMoveEvent* e) {
    // The event position is relative to the scroll area; mapping it to the canvas takes the
    // scrolling into account.
    const Qt::DropAction a = DragMove(*e->mimeData(), e->modifiers() & Qt::ControlModifier, canvas_->mapFrom(this, e->position().toPoint()));
    if (a == Qt::IgnoreAction) {
        e->ignore();
    } else {
        e->setDropAction(a);
        e->accept();
    }
}

void CImgView::dragLeaveEvent(QDragLeaveEvent*) { DragLeave(); }

void CImgView::dropEvent(QDropEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (Drop(*e->mimeData(), ctrl, canvas_->mapFrom(this, e->position().toPoint()))) {
        // This action is what exec() returns in StartDrag, and so decides whether the source
        // deletes its originals.
        e->setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void CImgView::DeleteActive() {
    if (!doc_->IsActiveImageReadOnly() && doc_->RemoveActiveImage()) Relayout();
}

void CImgView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        DeleteActive();
        return;
    }
    QScrollArea::keyPressEvent(e);
}

bool CImgView::eventFilter(QObject* watched, QEvent* event) {
    // Tiles accept their own mouse presses, so one that reaches the canvas was made beside them
    // and clears the active image.
    if (watched == canvas_ && event->type() == QEvent::MouseButtonPress) {
        doc_->SetActive(nullptr);
        if (doc_->frame()) {
            doc_->frame()->SetPane(4, QStringLiteral(" "));
            doc_->frame()->SetPane(5, QStringLiteral(" "));
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// ---- CPageView ------------------------------------------------------------

CPageView::CPageView(CMarkoraDoc* doc, QWidget* parent) : QScrollArea(parent), doc_(doc), canvas_(new QWidget) {
    setWidget(canvas_);
    canvas_->resize(100, 100);
    setAcceptDrops(true);
    canvas_->installEventFilter(this);
}

namespace {
// Dragging up or left puts the second point before the first; normalizing gives the positive sizes
// that Overlaps needs.
QRect Band(QPoint a, QPoint b) { return QRect(a, b).normalized(); }
}  // namespace

void CPageView::BandPress(QPoint p, Qt::KeyboardModifiers keys) {
    tracking_ = true;
    anchor_ = current_ = p;
    if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, canvas_);
    band_->setGeometry(Band(anchor_, current_));
    band_->show();
    // Shift keeps the present selection for the band to add to.
    if (!(keys & Qt::ShiftModifier)) {
        if (CPageList* list = doc_->GetActivePageList()) list->DeselectAll();
    }
    // Keeps moves and the release coming when the pointer leaves the canvas; BandRelease has to
    // undo it.
    canvas_->grabMouse();
}

void CPageView::BandMove(QPoint p) {
    if (!tracking_) return;
    // The old band must be taken before current_ changes, because SelectInBand works from the
    // difference.
    const QRect old_band = Band(anchor_, current_);
    current_ = p;
    const QRect new_band = Band(anchor_, current_);
    if (CPageList* list = doc_->GetActivePageList()) list->SelectInBand(new_band, old_band);
    band_->setGeometry(new_band);
}

void CPageView::BandRelease(QPoint p) {
    if (!tracking_) return;
    // Applies the last position while tracking_ is still true; otherwise BandMove would return at
    // once.
    BandMove(p);
    tracking_ = false;
    band_->hide();
    canvas_->releaseMouse();
}

bool CPageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(event);
                // Thumbs take their own presses, so a band starts on bare canvas, and only with an
                // active image.
                if (m->button() == Qt::LeftButton && doc_->GetActiveImage()) {
                    BandPress(m->position().toPoint(), m->modifiers());
                    return true;
                }
                break;
            }
            case QEvent::MouseMove:
                if (tracking_) {
                    BandMove(static_cast<QMouseEvent*>(event)->position().toPoint());
                    return true;
                }
                break;
            case QEvent::MouseButtonRelease:
                if (tracking_) {
                    BandRelease(static_cast<QMouseEvent*>(event)->position().toPoint());
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

bool CPageView::Layout(QSize* size) {
    CImg* active = doc_->GetActiveImage();
    CPageList* list = active ? doc_->GetActivePageList() : nullptr;
    if (!list) return false;
    // One column with gaps of ten. Two thumbs of 60 by 80 stand at y 10 and 100, y ends at 190,
    // and the canvas becomes 80 by 200.
    int y = 10, widest = 0;
    for (CPageThumb* t : list->thumbs()) {
        t->setParent(canvas_);
        t->move(10, y);
        t->show();
        y += t->height() + 10;
        widest = std::max(widest, t->width());
    }
    *size = QSize(widest + 20, y + 10);
    return true;
}

void CPageView::Relayout() {
    QSize size(100, 100);
    Layout(&size);
    canvas_->resize(size);
    canvas_->update();
}

void CPageView::ScrollToSelected() {
    CPageThumb* t = doc_->GetSelectedPageThumb();
    if (t) ensureWidgetVisible(t, 0, 0);
}

void CPageView::GotoPage(int n) {
    CPageList* list = doc_->GetActivePageList();
    if (!list) return;
    list->SelectNumber(n);
    // n counts from 1 here and from 0 in the document, so page 5 is passed as 4.
    if (doc_->view_mode() == 1) doc_->GotoPage(n - 1);
    else if (doc_->frame()) doc_->frame()->Command(32779);
    ScrollToSelected();
}

Qt::DropAction CPageView::DragMove(const QMimeData& data, bool ctrl, QPoint p) {
    const auto drag = ReadDrag(data);
    CMarkoraDoc* source = drag ? CMarkoraDoc::FromToken(drag->document_token) : nullptr;
    if (!source || !source->has_list()) return Qt::IgnoreAction;
    CImg* active = doc_->GetActiveImage();
    CImg* dragged = source->FindDragSourceOrActive();
    // The target is the active image, which must be writable. A read-only source allows just a
    // copy, and a tile cannot be dropped on its own pages. Selected pages may go back into their
    // own list, which is how they are reordered.
    if (!active || doc_->IsImageReadOnly(active) || !dragged ||
        (source->IsImageReadOnly(dragged) && !ctrl) || (drag->kind == 0 && dragged == active)) {
        return Qt::IgnoreAction;
    }
    if (p.x() < 10 || p.x() > canvas_->width() - 10) return Qt::IgnoreAction;
    return ctrl ? Qt::CopyAction : Qt::MoveAction;
}

bool CPageView::Drop(const QMimeData& data, bool ctrl, QPoint p) {
    if (DragMove(data, ctrl, p) == Qt::IgnoreAction) return false;
    const auto drag = ReadDrag(data);
    CMarkoraDoc* source = CMarkoraDoc::FromToken(drag->document_token);
    CImg* active = doc_->GetActiveImage();
    CPageList* list = active->pages();
    int before = list->count();
    for (int i = 0; i < list->count(); ++i) {
        // Takes the first thumb whose top is at or below the drop point. With tops at 10, 100 and
        // 190, a drop at y 50 gives index 1, after the first page; below the last top the pages
        // are appended.
        if (list->thumbs()[static_cast<size_t>(i)]->y() >= p.y()) {
            before = i;
            break;
        }
    }
    const auto copies = CopyDraggedPages(source, drag->kind, active, canvas_);
    // On a move within one list the originals are still present, so the index stays valid. Moving
    // A behind B in A B C gives A B A C, and the source's later delete leaves B A C.
    for (CPageThumb* c : copies) list->Insert(before++, c);
    list->SetModified(true);
    Relayout();
    return true;
}

void CPageView::dragEnterEvent(QDragEnterEvent* e) {
    if (ReadDrag(*e->mimeData())) e->acceptProposedAction(); else e->ignore();
}

void CPageView::dragMoveEvent(QDragMoveEvent* e) {
    const Qt::DropAction a = DragMove(*e->mimeData(), e->modifiers() & Qt::ControlModifier, canvas_->mapFrom(this, e->position().toPoint()));
    if (a == Qt::IgnoreAction) e->ignore(); else { e->setDropAction(a); e->accept(); }
}

void CPageView::dropEvent(QDropEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (Drop(*e->mimeData(), ctrl, canvas_->mapFrom(this, e->position().toPoint()))) {
        e->setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void CPageView::DeleteSelectedPages() {
    if (doc_->view_mode() == 1 || doc_->IsActiveImageReadOnly()) return;
    CImg* active = doc_->GetActiveImage();
    CPageList* list = doc_->GetActivePageList();
    if (!list) return;
    if (!list->DeleteSelected()) {
        // The last page is gone, so the image goes too.
        doc_->RemoveTile(active, false);
    }
    Relayout();
}

void CPageView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        DeleteSelectedPages();
        return;
    }
    QScrollArea::keyPressEvent(e);
}

void CPageView::contextMenuEvent(QContextMenuEvent* e) {
    CPageList* list = doc_->GetActivePageList();
    if (!list) return;
    const int n = list->count();
    int step = 1;
    // Finds a power of ten for the top menu level. 237 pages give 100, so the entries are 1 - 100,
    // 101 - 200 and 201 - 237; ten pages or fewer give 1 and are listed directly.
    for (int v = n; v > 10; v /= 10) step *= 10;
    QMenu menu;
    QMenu* go = menu.addMenu(QStringLiteral("Goto Page"));
    // A std::function because the lambda calls itself. Each level divides the step by ten until
    // single pages remain: 100 leads to groups of 10, then to pages. Numbers stop at 5000, which
    // bounds the menu for very long images.
    std::function<void(QMenu*, int, int, int)> fill = [&](QMenu* m, int first, int last, int s) {
        last = std::min(last, 5000);
        if (s < 2) {
            for (int k = first; k <= last; ++k) {
                m->addAction(QStringLiteral("Page %1").arg(k), this, [this, k] { GotoPage(k); });
            }
            return;
        }
        for (int k = first; k <= last; k += s) {
            const int end = std::min(k + s - 1, last);
            fill(m->addMenu(QStringLiteral("Page %1 - %2").arg(k).arg(end)), k, end, s / 10);
        }
    };
    fill(go, 1, n, step);
    menu.exec(e->globalPos());
}

}  // namespace markora
