/*
 * Builds popups whose items are small painted widgets instead of text lines. Each of the six items
 * pairs a QWidgetAction with a face; the face's signals move the highlight and trigger the action,
 * so mouse and keyboard end in the same trigger. Command ids count up from first_id and travel in
 * the action's data, where the menu's user reads them. AttachTo then hangs the finished popup
 * under an item of another menu.
 */
#include "mark_menus.h"

#include "marks.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidgetAction>

namespace markora {
namespace {

struct ColourName {
    const char* name;
    // Colour of the name written over the item's own colour field.
    uint32_t text;
};
constexpr ColourName kColourNames[6] = {{" Red", 0x00FF00},  {" Green", 0x0000FF}, {" Blue", 0x000000},
                                        {" Gray", 0x000000}, {" Black", 0xC0C0C0}, {" Yellow", 0xFF0000}};
constexpr const char* kWidthNames[6] = {"OnePoint", "TwoPoint", "FourPoint", "SixPoint", "EightPoint", "TenPoint"};

}  // namespace

CMenuItemFace::CMenuItemFace(QWidget* parent, bool colour_item, int index)
    : QWidget(parent), colour_item_(colour_item), index_(index) {
    setFixedSize(80, 20);
    setMouseTracking(true);
}

QString CMenuItemFace::Name() const {
    // The index goes straight into a six-entry table, so it must be 0 to 5. Colour names begin
    // with a space that indents the painted text; the action's text is trimmed.
    return QString::fromLatin1(colour_item_ ? kColourNames[index_].name : kWidthNames[index_]);
}

void CMenuItemFace::SetHighlighted(bool on) {
    // Highlight calls this on all faces at each step; the early return repaints just those that
    // change.
    if (on == highlighted_) return;
    highlighted_ = on;
    update();
}

void CMenuItemFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // An 80 x 20 face leaves a field of 52 x 12.
    const QRect inner = r.adjusted(14, 4, -14, -4);
    p.fillRect(r, highlighted_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
    if (colour_item_) {
        p.fillRect(inner, RefColor(kMenuColours[index_]));
        if (highlighted_) {
            p.setPen(RefColor(kColourNames[index_].text));
            p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, Name());
        }
        return;
    }
    p.setPen(QPen(Qt::black, kMenuWidths[index_], Qt::SolidLine, Qt::FlatCap));
    const int y = r.top() + r.height() / 2;
    p.drawLine(inner.left(), y, inner.right(), y);
    if (highlighted_) {
        p.setPen(palette().color(QPalette::HighlightedText));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, Name());
    }
}

void CMenuItemFace::enterEvent(QEnterEvent*) {
    SetHighlighted(true);
    // The face lights itself first; the signal then lets the menu darken the others and move its
    // keyboard position here.
    emit hovered();
}
// The menu's current_ stays, so the arrow keys go on from this item.
void CMenuItemFace::leaveEvent(QEvent*) { SetHighlighted(false); }
void CMenuItemFace::mouseReleaseEvent(QMouseEvent*) { emit chosen(); }

CItemMenu::CItemMenu(QWidget* parent, bool colour_items, int first_id) : QMenu(parent) {
    for (int i = 0; i < 6; ++i) {
        auto* action = new QWidgetAction(this);
        auto* face = new CMenuItemFace(this, colour_items, i);
        face->setObjectName(QStringLiteral("item%1").arg(first_id + i));
        action->setDefaultWidget(face);
        action->setData(first_id + i);
        action->setText(face->Name().trimmed());
        connect(face, &CMenuItemFace::chosen, action, &QAction::trigger);
        connect(face, &CMenuItemFace::hovered, this, [this, i] { Highlight(i); });
        faces_.push_back(face);
        items_.push_back(action);
        connect(action, &QAction::triggered, this, [this] {
            // The popup closes as for any chosen item.
            QMenu* top = this;
            while (auto* up = qobject_cast<QMenu*>(top->parentWidget())) top = up;
            // Closing the outermost menu of the parent chain takes the whole popup down, not just
            // this submenu.
            top->close();
        });
        addAction(action);
    }
}

void CItemMenu::Highlight(int index) {
    current_ = index;
    for (size_t i = 0; i < faces_.size(); ++i) faces_[i]->SetHighlighted(static_cast<int>(i) == index);
}

void CItemMenu::keyPressEvent(QKeyEvent* e) {
    const int n = static_cast<int>(faces_.size());
    switch (e->key()) {
        // Steps wrap round: Down goes from none to 0 and from 5 to 0, Up from none or 0 to 5.
        // Items added later, such as "&More Color...", are not in faces_ and are passed over.
        case Qt::Key_Down: Highlight(current_ < 0 ? 0 : (current_ + 1) % n); return;
        case Qt::Key_Up: Highlight(current_ <= 0 ? n - 1 : current_ - 1); return;
        case Qt::Key_Home: Highlight(0); return;
        case Qt::Key_End: Highlight(n - 1); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_ >= 0) {
                items_[static_cast<size_t>(current_)]->trigger();
                return;
            }
            break;
        default: break;
    }
    QMenu::keyPressEvent(e);
}

bool CItemMenu::AttachTo(QMenu* parent, int id) {
    // An item without data reads as id 0, so id must not be 0. One that already has a submenu is
    // passed over.
    for (QAction* a : parent->actions()) {
        if (a->data().toInt() == id && !a->menu()) {
            setTitle(a->text().left(256));
            a->setMenu(this);
            return true;
        }
    }
    return false;
}

CColorMenu::CColorMenu(QWidget* parent) : CItemMenu(parent, true, kColourMenuFirst) {
    addSeparator();
    QAction* more = addAction(QStringLiteral("&More Color..."));
    more->setData(kMoreColour);
}

}  // namespace markora
