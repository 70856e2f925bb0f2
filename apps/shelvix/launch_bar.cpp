/*
 * Fills a tool bar from the launcher store and turns clicks and drops on its buttons into program
 * starts. LoadShortcuts gives button i the id ID_LAUNCH_FIRST + i, and OnButton and Drop subtract
 * that base again to find the entry, so ids and list order must stay in step. Drag events go
 * through IdAt to get an id, then DragEffect to choose the action, and a drop ends in Drop. The
 * pressed button is shared state that the drag handlers and the context menu both set and release.
 */
#include "launch_bar.h"

#include "command_ids.h"
#include "file_mime.h"
#include "main_frame.h"
#include "program_starts.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"
#include "wizard_handoff.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>

namespace shelvix {
namespace {

constexpr int kLargeImage = 32;
constexpr int kSmallImage = 16;
constexpr int kLargeButton = 39;
constexpr int kSmallButton = 23;
constexpr int kToolTipLimit = 80;

// A missing target gets the question mark icon. Otherwise the theme is asked for the base name,
// and failing that the link-resolved file decides: an executable file gets the generic program
// icon, anything else the file provider's icon.
QIcon TargetIcon(const QString& target) {
    const QFileInfo info(target);
    if (!info.exists()) {
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    }
    // A program's own themed icon first, then the executable's or the file's.
    const QIcon themed = QIcon::fromTheme(info.completeBaseName());
    if (!themed.isNull()) {
        return themed;
    }
    const QFileInfo real(info.canonicalFilePath());
    if (real.isFile() && real.isExecutable()) {
        return QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    }
    return QFileIconProvider().icon(real);
}

}  // namespace

CMyLaunchBar::CMyLaunchBar(CMainFrame& frame, ShelvixContext& context, QWidget* parent)
    : QToolBar(parent), frame_(frame), context_(context) {
    setObjectName(QStringLiteral("launchBar"));
    setWindowTitle(QStringLiteral("Application Bar"));
    setAcceptDrops(true);
    setMovable(false);
}

// The button list, the drop button pointer and the pressed id all refer to the old buttons, so
// they are reset together with the bar itself.
void CMyLaunchBar::Clear() {
    clear();
    buttons_.clear();
    dropButton_ = nullptr;
    pressed_ = -1;
}

// The bar is emptied before the store is read, so a failed read leaves no buttons at all, not even
// the drop button.
bool CMyLaunchBar::LoadShortcuts(const QString& folder, bool large) {
    Clear();
    const int image = large ? kLargeImage : kSmallImage;
    const int size = large ? kLargeButton : kSmallButton;
    setIconSize(QSize(image, image));
    const auto list = LauncherStore(folder).List();
    if (!list) {
        return false;
    }
    // Too many links is reported but does not stop the load: the entries that were read still get
    // their buttons.
    if (list->tooMany) {
        context_.ShowError(this, LoadText(IDS_TOO_MANY_SHORTCUTS));
    }
    for (int i = 0; i < list->entries.size(); ++i) {
        const LauncherEntry& e = list->entries.at(i);
        const int id = ID_LAUNCH_FIRST + i;
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("launch%1").arg(id));
        b->setIcon(TargetIcon(e.target));
        b->setIconSize(QSize(image, image));
        b->setFixedSize(size, size);
        b->setAutoRaise(true);
        b->setToolTip(GetFileNamePart(e.target).left(kToolTipLimit));
        // Status texts are looked up by the button's own id, so ids above the last such string get
        // none.
        if (id <= IDS_LAUNCH_BUTTON_LAST) {
            b->setStatusTip(LoadText(id));
        }
        connect(b, &QToolButton::clicked, this, [this, id] { OnButton(id); });
        addWidget(b);
        addSeparator();
        buttons_.push_back({id, e, b});
    }
    // The drop button is disabled and so cannot be clicked, but childAt still finds it, which lets
    // IdAt recognise it as a drop target.
    dropButton_ = new QToolButton(this);
    dropButton_->setObjectName(QStringLiteral("launch%1").arg(int(ID_LAUNCH_DROP)));
    dropButton_->setFixedSize(size, size);
    dropButton_->setIconSize(QSize(image, image));
    dropButton_->setCheckable(true);
    dropButton_->setChecked(true);
    dropButton_->setEnabled(false);
    dropButton_->setStatusTip(LoadText(IDS_LAUNCH_DROP_BUTTON));
    addWidget(dropButton_);
    return true;
}

QToolButton* CMyLaunchBar::button(int id) const {
    if (id == ID_LAUNCH_DROP) {
        return dropButton_;
    }
    for (const Button& b : buttons_) {
        if (b.id == id) {
            return b.widget;
        }
    }
    return nullptr;
}

void CMyLaunchBar::OnButton(int id) {
    const int index = id - ID_LAUNCH_FIRST;
    if (index < 0 || index >= buttons_.size()) {
        return;
    }
    const LauncherEntry& e = buttons_.at(index).entry;
    StartProgram(StartLauncherButton(context_.programPaths(), e.target, e.arguments,
                                     context_.currentFolder()));
}

// Returns -1 over a gap. The null check matters when no drop button exists: childAt may return
// null there too, and the two nulls would otherwise match as ID_LAUNCH_DROP.
int CMyLaunchBar::IdAt(const QPoint& pos) const {
    const QWidget* child = childAt(pos);
    for (const Button& b : buttons_) {
        if (b.widget == child) {
            return b.id;
        }
    }
    return child != nullptr && child == dropButton_ ? int(ID_LAUNCH_DROP) : -1;
}

// Keeps at most one program button drawn down by releasing the old one first. Passing -1 releases
// without pressing another, since button(-1) finds nothing. The drop button's look is left alone.
void CMyLaunchBar::Press(int id) {
    if (pressed_ == id) {
        return;
    }
    if (QToolButton* old = button(pressed_); old && old != dropButton_) {
        old->setDown(false);
    }
    pressed_ = id;
    if (QToolButton* now = button(id); now && now != dropButton_) {
        now->setDown(true);
    }
}

void CMyLaunchBar::contextMenuEvent(QContextMenuEvent* event) {
    const int id = IdAt(event->pos());
    // Stored before the menu opens so that commands run from it can tell which button was meant.
    // The value outlasts the menu, unlike the pressed look.
    rightClicked_ = id;
    if (id == ID_LAUNCH_DROP) {
        return;
    }
    Press(id);
    frame_.UpdateCommandUI();
    frame_.PopupMenu(168)->exec(event->globalPos());
    Press(-1);
}

// With accepted data, a program button gives Move, the drop button Copy, and a gap, id -1, Ignore.
Qt::DropAction CMyLaunchBar::DragEffect(const QMimeData* data, int id) const {
    if (id < 0 || (!HasPrivateFormat(data) && !HasDropFiles(data))) {
        return Qt::IgnoreAction;
    }
    if (id == ID_LAUNCH_DROP) {
        return dropButton_ != nullptr ? Qt::CopyAction : Qt::IgnoreAction;
    }
    return button(id) != nullptr ? Qt::MoveAction : Qt::IgnoreAction;
}

void CMyLaunchBar::dragEnterEvent(QDragEnterEvent* event) {
    if (HasPrivateFormat(event->mimeData()) || HasDropFiles(event->mimeData())) {
        event->accept();
        dragMoveEvent(event);
        // dragMoveEvent may have ignored the event because the pointer came in over a gap.
        // Accepting it again keeps the move events coming, so a later button can still take the
        // drop.
        event->accept();
    } else {
        event->ignore();
    }
}

void CMyLaunchBar::dragMoveEvent(QDragMoveEvent* event) {
    const int id = IdAt(event->position().toPoint());
    Press(id);
    const Qt::DropAction effect = DragEffect(event->mimeData(), id);
    if (effect == Qt::IgnoreAction) {
        // The answer is limited to one pixel because Qt may hold back further move events inside
        // the given rectangle, and the next pixel can belong to another button.
        event->ignore(QRect(event->position().toPoint(), QSize(1, 1)));
        return;
    }
    event->setDropAction(effect);
    event->accept(QRect(event->position().toPoint(), QSize(1, 1)));
}

void CMyLaunchBar::dragLeaveEvent(QDragLeaveEvent*) {
    Press(-1);
}

void CMyLaunchBar::dropEvent(QDropEvent* event) {
    Press(-1);
    const int id = IdAt(event->position().toPoint());
    const Qt::DropAction effect = DragEffect(event->mimeData(), id);
    if (effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
    Drop(event->mimeData(), id);
}

// Asks DragEffect again because it can be called without the drag events. Passing that check also
// guarantees that a program button's id gives a valid index below.
bool CMyLaunchBar::Drop(const QMimeData* data, int id) {
    if (DragEffect(data, id) == Qt::IgnoreAction) {
        return false;
    }
    if (id == ID_LAUNCH_DROP) {
        const QString path = GetDroppedPath(data);
        if (path.isEmpty() || !LauncherStore(context_.desktopFolder()).AddDropped(path)) {
            return false;
        }
        // The new link is only on disk at this point; the bar gains its button when the receiver
        // of this signal reloads it.
        emit rebuildRequested();
        return true;
    }
    const int index = id - ID_LAUNCH_FIRST;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = DropOnButton(buttons_.at(index).entry.linkFile, data);
    QGuiApplication::restoreOverrideCursor();
    return ok;
}

// Reads the store again and looks the link up by file name, so the target comes from the disk, not
// from the button's stored entry. A link that has gone gives false.
bool CMyLaunchBar::DropOnButton(const QString& linkFile, const QMimeData* data) {
    const auto entries = LauncherStore(GetParentFolder(linkFile)).List();
    const LauncherEntry* entry = nullptr;
    if (entries) {
        for (const LauncherEntry& e : entries->entries) {
            if (e.linkFile == linkFile) {
                entry = &e;
            }
        }
    }
    if (entry == nullptr) {
        return false;
    }
    const ProgramPaths paths = context_.programPaths();
    // Programs other than the one at TarvikPath get a single dropped path. The wizard takes the
    // whole list of dropped files instead.
    if (!PathEquals(entry->target, paths.TarvikPath())) {
        const QString first = GetDroppedPath(data);
        if (first.isEmpty()) {
            return false;
        }
        return StartProgram(
            StartLauncherDrop(entry->target, entry->arguments, first, context_.currentFolder()));
    }
    return HandOffToWizard(context_, this, ReadDropFiles(data));
}

}  // namespace shelvix
