/*
 * Shows the current folder as a details table or as icons and carries out the file commands,
 * clipboard work and drag and drop on it. Two stacked views share one model and one selection, so
 * changing the style keeps the selected rows. Commands arrive through OnCommand, while eventFilter
 * catches focus, drag and context menu events from the visible view. Paste and drop both end
 * either in PasteData, for the suite's own path block, or in the import dialog, for foreign files.
 * The current folder and sort order live in the context, and changes on disk are followed by a
 * refresh request to the frame.
 */
#include "list_view.h"

#include "file_clipboard.h"
#include "file_mime.h"
#include "import_files_dialog.h"
#include "main_frame.h"
#include "print_file_dialog.h"
#include "program_starts.h"
#include "properties_dialog.h"
#include "rename_delegate.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"
#include "tree_view.h"
#include "wizard_handoff.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>

#include <functional>

namespace shelvix {
namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr qint64 kMegabyteThresholdKb = 999;
// One width for each of the four columns; the loop in the constructor counts on exactly four.
constexpr int kColumnWidths[] = {150, 60, 80, 100};

// A view whose drags are started by the list pane (one drag image, our data).
template <class Base>
class DragView : public Base {
  public:
    std::function<void()> onStartDrag;

  protected:
    // Replaces Qt's own drag, which would take its data from the model. Without a callback no drag
    // starts.
    void startDrag(Qt::DropActions) override {
        if (onStartDrag) {
            onStartDrag();
        }
    }
};

// Restores the cursor on every way out of a scope, early returns included. Qt stacks override
// cursors, so nested use is fine, but a copy would restore once too often, hence no copying.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CMyListView::CMyListView(CMainFrame& frame, ShelvixContext& context, QWidget* parent)
    : QStackedWidget(parent), frame_(frame), context_(context) {
    setObjectName(QStringLiteral("fileList"));
    auto* details = new DragView<QTreeView>;
    auto* icons = new DragView<QListView>;
    details->onStartDrag = [this] { StartListDrag(); };
    icons->onStartDrag = [this] { StartListDrag(); };
    details_ = details;
    icons_ = icons;
    details_->setModel(&model_);
    // The selection model exists only once the details view has its model. The icon view gets it
    // after its own setModel, because that call installs a fresh selection model that would
    // replace the shared one.
    selection_ = details_->selectionModel();
    icons_->setModel(&model_);
    icons_->setSelectionModel(selection_);
    SetupView(details_);
    SetupView(icons_);
    details_->setRootIsDecorated(false);
    details_->setUniformRowHeights(true);
    details_->setItemsExpandable(false);
    details_->setAllColumnsShowFocus(true);
    details_->header()->setSectionsClickable(true);
    details_->header()->setSortIndicatorShown(true);
    details_->header()->setStretchLastSection(false);
    for (int c = 0; c < 4; ++c) {
        details_->setColumnWidth(c, kColumnWidths[c]);
    }
    connect(details_->header(), &QHeaderView::sectionClicked, this, &CMyListView::OnHeaderClicked);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    icons_->setWrapping(true);
    addWidget(details_);
    addWidget(icons_);
    connect(selection_, &QItemSelectionModel::selectionChanged, this,
            &CMyListView::UpdateStatusText);
    // Comes last because it makes one of the two views current, and both must already be in the
    // stack.
    SetViewStyle(context_.settings().listViewStyle);
}

void CMyListView::SetupView(QAbstractItemView* view) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts from the edit key or the rename command, not from a double click, which opens
    // the item.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The delegate hands the typed text to RenameItem, which renames the file on disk. The view is
    // its parent and deletes it.
    view->setItemDelegate(new RenameDelegate(
        [this](const QModelIndex& index, const QString& text) { RenameItem(index.row(), text); },
        view));
    // Drag, drop and context menu events are handled at the viewport but focus events at the view
    // itself, so the filter has to watch both.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnActivated(index.row()); });
}

QAbstractItemView* CMyListView::currentView() const {
    return mode_ == kDetails ? static_cast<QAbstractItemView*>(details_) : icons_;
}

// Every mode except kDetails uses the icon view. Each call sets all the properties that differ
// between those modes, so nothing is carried over from the mode before; the empty grid size
// switches the fixed grid off.
void CMyListView::SetViewStyle(int mode) {
    mode_ = mode;
    if (mode == kDetails) {
        setCurrentWidget(details_);
        return;
    }
    const bool large = mode == kLargeIcons;
    icons_->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    icons_->setIconSize(QSize(large ? kLargeIcon : kSmallIcon, large ? kLargeIcon : kSmallIcon));
    icons_->setFlow(mode == kList ? QListView::TopToBottom : QListView::LeftToRight);
    icons_->setWrapping(true);
    icons_->setGridSize(large ? QSize(88, 64) : QSize());
    icons_->setWordWrap(large);
    icons_->setSpacing(large ? 0 : 2);
    setCurrentWidget(icons_);
}

void CMyListView::Refresh() {
    const QString folder = context_.currentFolder();
    if (model_.Refresh(folder) && !folder.isEmpty()) {
        Sort();
    }
}

// Sorts the rows and then sets the header arrow from the same two context values, so the arrow
// cannot disagree with the order.
void CMyListView::Sort() {
    model_.Sort(context_.sortColumn, context_.sortDirection);
    details_->header()->setSortIndicator(
        context_.sortColumn,
        context_.sortDirection == kSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// A click on the current sort column flips the direction; a click on another column changes the
// column and keeps the direction.
void CMyListView::OnHeaderClicked(int column) {
    if (column == context_.sortColumn) {
        context_.sortDirection = context_.sortDirection == kSortDescending ? 0 : kSortDescending;
    } else {
        context_.sortColumn = column;
    }
    Sort();
}

QList<int> CMyListView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : selection_->selectedRows()) {
        rows << i.row();
    }
    // The selection model promises no particular order. Sorting makes "first" mean the topmost
    // selected row for the commands that act on a single item.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList CMyListView::SelectedPaths() const {
    QStringList paths;
    for (int row : SelectedRows()) {
        paths << model_.GetItemPath(row);
    }
    return paths;
}

void CMyListView::SelectRows(const QList<int>& rows) {
    selection_->clearSelection();
    for (int row : rows) {
        selection_->select(model_.index(row, 0),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (!rows.isEmpty()) {
        // Moves the focus to the first given row; NoUpdate keeps that from altering the selection
        // just made.
        selection_->setCurrentIndex(model_.index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    }
}

void CMyListView::ClearCutMarks() {
    model_.ClearCutMarks();
}

// Gives an empty string when nothing is selected or when a selected item no longer exists, and
// UpdateStatusText then leaves the old text standing. Folders enter the sum with a size of 0.
QString CMyListView::StatusText() const {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return QString();
    }
    qint64 kb = 0;
    for (int row : rows) {
        const QFileInfo info(model_.GetItemPath(row));
        if (!info.exists()) {
            return QString();
        }
        kb += SizeInKilobytes(info.isDir() ? 0 : info.size());
    }
    const int n = static_cast<int>(rows.size());
    // A total of 999 KB is shown in kilobytes; 1000 KB is shown as 1000 / 1024, about 0.977 MB.
    // The loaded texts serve as printf formats, so the first must take an int and a double, the
    // second two ints.
    if (kb > kMegabyteThresholdKb) {
        return QString::asprintf(LoadText(IDS_SELECTED_MB).toUtf8().constData(), n,
                                 static_cast<double>(kb) / 1024.0);
    }
    return QString::asprintf(LoadText(IDS_SELECTED_KB).toUtf8().constData(), n,
                             static_cast<int>(kb));
}

// Runs on each selection change. Command states are updated even when another pane is active, but
// the status text is written only for the active one.
void CMyListView::UpdateStatusText() {
    frame_.UpdateCommandUI();
    if (frame_.activePane() != this) {
        return;
    }
    const QString text = StatusText();
    if (!text.isEmpty()) {
        frame_.SetObjectsText(text);
    }
}

bool CMyListView::HandlesCommand(int id) const {
    switch (id) {
        case ID_LIST_LAUNCH:
        case ID_FILE_DELETE:
        case ID_FILE_RENAME:
        case ID_FILE_PROPERTIES:
        case ID_FILE_PRINT:
        case ID_EDIT_COPY:
        case ID_EDIT_CUT:
        case ID_EDIT_PASTE:
        case ID_EDIT_SELECT_ALL:
        case ID_EDIT_INVERT:
        case ID_TOOLS_SCRIVIXPRO:
        case ID_TOOLS_IMAGING:
        case ID_TOOLS_EASY:
            return true;
        default:
            return false;
    }
}

bool CMyListView::IsCommandEnabled(int id) const {
    const qsizetype n = SelectedRows().size();
    switch (id) {
        case ID_LIST_LAUNCH:
            return n == 1;
        case ID_FILE_DELETE:
        case ID_FILE_RENAME:
        case ID_FILE_PROPERTIES:
        case ID_EDIT_COPY:
        case ID_EDIT_CUT:
            return n >= 1;
        case ID_FILE_PRINT:
            // The count is tested first because first() must not be called on an empty list.
            return n == 1 && IsFile(model_.GetItemPath(SelectedRows().first()));
        case ID_EDIT_PASTE:
            // One selected row serves as the destination and none means the current folder. With
            // two or more there would be no single destination.
            return n <= 1 && ClipboardHasPaths();
        default:
            // Select all, invert and the three tool commands land here and are enabled whatever
            // the selection. A new command has to be added to HandlesCommand to be enabled, and to
            // OnCommand to do anything.
            return HandlesCommand(id);
    }
}

void CMyListView::OnCommand(int id) {
    const ProgramPaths paths = context_.programPaths();
    const QStringList selected = SelectedPaths();
    // The topmost selected path, or an empty string without a selection. Properties and two of the
    // tools work on this one path.
    const QString first = selected.isEmpty() ? QString() : selected.first();
    switch (id) {
        case ID_LIST_LAUNCH:
            OnLaunch();
            break;
        case ID_FILE_DELETE:
            OnDelete();
            break;
        case ID_FILE_RENAME:
            if (!selected.isEmpty()) {
                // Only opens the editor in the first column; the rename itself happens in
                // RenameItem when the delegate reports the new text.
                currentView()->edit(model_.index(SelectedRows().first(), 0));
            }
            break;
        case ID_FILE_PROPERTIES: {
            CPropertiesDlg dlg(first, this);
            context_.RunDialog(dlg);
            break;
        }
        case ID_FILE_PRINT:
            OnPrint();
            break;
        case ID_EDIT_COPY:
            OnCopy(false);
            break;
        case ID_EDIT_CUT:
            OnCopy(true);
            break;
        case ID_EDIT_PASTE:
            OnPaste();
            break;
        case ID_EDIT_SELECT_ALL: {
            WaitCursor wait;
            currentView()->setFocus();
            currentView()->selectAll();
            break;
        }
        case ID_EDIT_INVERT: {
            currentView()->setFocus();
            const QItemSelection all(model_.index(0, 0),
                                     model_.index(model_.count() - 1, model_.columnCount() - 1));
            // Toggling the rectangle that covers every row and column selects what was not
            // selected and clears the rest.
            selection_->select(all, QItemSelectionModel::Toggle);
            break;
        }
        case ID_TOOLS_SCRIVIXPRO:
            if (paths.velpaPath.isEmpty()) {
                context_.ShowError(this, LoadText(IDS_VELPA_NOT_FOUND));
                break;
            }
            StartProgram(StartVelpaFromList(paths, first, context_.currentFolder()));
            break;
        case ID_TOOLS_IMAGING:
            StartProgram(StartMarkoraFromList(paths, first, context_.currentFolder()));
            break;
        case ID_TOOLS_EASY:
            OnScrivixEasy();
            break;
        default:
            break;
    }
}

void CMyListView::OnLaunch() {
    const QStringList selected = SelectedPaths();
    if (selected.isEmpty()) {
        return;
    }
    if (!StartProgram(StartOpenFile(selected.first()))) {
        context_.ShowMessage(this, LoadText(IDS_NO_ASSOCIATION), MsgIcon::Question);
    }
}

void CMyListView::OnActivated(int row) {
    if (row < 0 || row >= model_.count()) {
        return;
    }
    WaitCursor wait;
    // Folders are opened through the tree, so the tree's selection moves along with the folder
    // shown here.
    if (model_.item(row).isFolder) {
        frame_.tree()->SelectFolder(model_.GetItemPath(row));
        return;
    }
    // OnLaunch opens the topmost selected row, so the selection is first reduced to the activated
    // one. Otherwise a selected row above it would be opened.
    SelectRows({row});
    OnLaunch();
}

void CMyListView::OnDelete() {
    // Shift is read before the question appears, so what counts is the key's state when the
    // command was given, not when it is answered.
    const bool forGood = context_.Modifiers().testFlag(Qt::ShiftModifier);
    const QStringList paths = SelectedPaths();
    // The preset answer is No here, while PasteData presets Yes. Anything but Yes leaves the files
    // alone.
    if (paths.isEmpty() ||
        context_.ShowMessage(this, LoadText(IDS_ASK_REMOVE_FILES), MsgIcon::Question,
                             MsgButtons::YesNoCancel, MsgAnswer::No) != MsgAnswer::Yes) {
        return;
    }
    WaitCursor wait;
    if (!DeletePaths(context_, &frame_, paths, !forGood,
                     LoadText(forGood ? IDS_PROGRESS_DELETE : IDS_PROGRESS_RECYCLE))) {
        context_.ShowError(this, LoadText(IDS_DELETE_FAILED));
    }
    // Requested after a failure too, since some of the paths may be gone already.
    frame_.RequestRefresh(true);
}

bool CMyListView::RenameItem(int row, const QString& newName) {
    const QString from = model_.GetItemPath(row);
    const QString to = JoinPath(context_.currentFolder(), newName);
    // The new name must be a plain file name, so a rename cannot lead into another folder, and it
    // must not exist yet, so no other file is replaced.
    if (from.isEmpty() || !IsPlainFileName(newName) || PathExists(to) || !QDir().rename(from, to)) {
        context_.ShowError(this, LoadText(IDS_RENAME_FAILED));
        return false;
    }
    frame_.RequestRefresh(true);
    return true;
}

// Placing new paths on the clipboard ends any earlier cut, so both panes lose their cut marks in
// either case. For a cut the old marks go first, because clearing afterwards would wipe the new
// ones.
void CMyListView::OnCopy(bool cut) {
    const QStringList paths = SelectedPaths();
    if (cut) {
        ClearCutMarks();
        frame_.tree()->ClearCutMark();
    }
    PlacePathsOnClipboard(paths, cut);
    if (cut) {
        model_.SetCutPaths(paths);
    } else {
        ClearCutMarks();
        frame_.tree()->ClearCutMark();
    }
}

void CMyListView::OnPaste() {
    const QList<int> rows = SelectedRows();
    const QString folder =
        rows.size() == 1 ? model_.GetItemPath(rows.first()) : context_.currentFolder();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The suite's own block is tried first, as it alone carries the cut flag that decides between
    // move and copy. Data without usable paths there goes on to the test for plain files.
    if (const auto block = ReadPrivateBlock(data, true); block && !block->paths.isEmpty()) {
        const bool ok = PasteData(block->cut ? FileOp::Move : FileOp::Copy, block->paths, folder);
        if (ok && block->cut) {
            // After a successful move the old paths no longer apply, so the clipboard is emptied
            // to prevent a second paste of them. A refused or failed paste keeps both the
            // clipboard and the marks.
            EmptyClipboard();
            ClearCutMarks();
        }
        if (ok) {
            frame_.RequestRefresh(true);
        }
        return;
    }
    if (HasDropFiles(data)) {
        CImportFilesDlg dlg(context_, folder, ReadDropFiles(data), this);
        if (context_.RunDialog(dlg) == kResultImport) {
            frame_.RequestRefresh(true);
        }
    }
}

// The paths must not be empty, since the question names the first of them; both callers check
// this. False means either refused or failed, and callers then skip the refresh.
bool CMyListView::PasteData(FileOp op, const QStringList& paths, const QString& folder) {
    const int ask = op == FileOp::Copy ? IDS_ASK_COPY : IDS_ASK_MOVE;
    if (context_.ShowMessage(this, FormatText(ask, paths.first(), folder), MsgIcon::Question,
                             MsgButtons::YesNoCancel, MsgAnswer::Yes) != MsgAnswer::Yes) {
        return false;
    }
    const int title = op == FileOp::Copy ? IDS_PROGRESS_COPY : IDS_PROGRESS_MOVE;
    return CopyOrMoveInto(context_, &frame_, op, paths, folder, LoadText(title));
}

void CMyListView::OnPrint() {
    const QStringList selected = SelectedPaths();
    if (selected.size() != 1) {
        return;
    }
    CPrintFileDlg dlg(context_, selected.first(), this);
    context_.RunDialog(dlg);
}

void CMyListView::OnScrivixEasy() {
    HandOffToWizard(context_, this, SelectedPaths());
}

Qt::DropAction CMyListView::DragOverEffect(const QMimeData* data, Qt::KeyboardModifiers keys,
                                           int rowUnderCursor, bool fromThisList) const {
    // A drag that began in this list is accepted only over a folder row, because elsewhere the
    // files would be dropped into the folder they already are in. Drags from other places skip
    // this test.
    if (fromThisList && !(rowUnderCursor >= 0 && IsFolder(model_.GetItemPath(rowUnderCursor)))) {
        return Qt::IgnoreAction;
    }
    return DropEffectRule(data, keys);
}

bool CMyListView::DropOn(const QMimeData* data, Qt::DropAction effect, int rowUnderCursor) {
    // A drop on a file row or on empty space, row -1, goes to the current folder. With no current
    // folder the drop is refused.
    const bool onFolder = rowUnderCursor >= 0 && model_.item(rowUnderCursor).isFolder;
    const QString folder = onFolder ? model_.GetItemPath(rowUnderCursor) : context_.currentFolder();
    if (folder.isEmpty()) {
        return false;
    }
    return DropData(data, effect, folder);
}

bool CMyListView::DropData(const QMimeData* data, Qt::DropAction effect, const QString& folder) {
    WaitCursor wait;
    if (const auto block = ReadPrivateBlock(data, false); block) {
        // Once a private block is present it settles the matter: an empty one ends the drop and
        // does not fall through to the import dialog.
        if (block->paths.isEmpty()) {
            return false;
        }
        const bool ok =
            PasteData(effect == Qt::MoveAction ? FileOp::Move : FileOp::Copy, block->paths, folder);
        if (ok) {
            frame_.RequestRefresh(true);
        }
        return ok;
    }
    if (HasDropFiles(data)) {
        CImportFilesDlg dlg(context_, folder, ReadDropFiles(data), this);
        const bool ok = context_.RunDialog(dlg) == kResultImport;
        if (ok) {
            frame_.RequestRefresh(true);
        }
        return ok;
    }
    return false;
}

void CMyListView::StartListDrag() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(MakeListDragData(SelectedPaths()));
    if (rows.size() == 1) {
        const QIcon icon =
            model_.data(model_.index(rows.first(), 0), Qt::DecorationRole).value<QIcon>();
        // The details view sets no icon size, so its size is not valid and 16 by 16 is used. A
        // drag of several rows sets no picture.
        drag->setPixmap(icon.pixmap(currentView()->iconSize().isValid() ? currentView()->iconSize()
                                                                        : QSize(16, 16)));
        drag->setHotSpot(QPoint(8, 8));
    }
    // exec returns when the drag is over, so the flag is true exactly while it runs. The event
    // filter reads it to recognise drags that started in this list.
    dragging_ = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    dragging_ = false;
}

bool CMyListView::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* view = currentView();
    // Returning false lets the view handle the focus event as usual. With nothing selected, the
    // first row becomes current but not selected, which gives the keyboard a starting point.
    if (watched == view && event->type() == QEvent::FocusIn) {
        frame_.SetActivePane(this);
        if (model_.count() > 0 && SelectedRows().isEmpty()) {
            selection_->setCurrentIndex(model_.index(0, 0), QItemSelectionModel::NoUpdate);
        }
        UpdateStatusText();
        return false;
    }
    // Events from the view that is not shown stop here, because the comparison is with the current
    // view's viewport.
    if (watched != view->viewport()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. Over
            // empty space the row is -1. Returning true keeps Qt's own drag handling out.
            auto* e = static_cast<QDragMoveEvent*>(event);
            const int row = view->indexAt(e->position().toPoint()).row();
            const Qt::DropAction effect =
                DragOverEffect(e->mimeData(), e->modifiers(), row, dragging_);
            if (effect == Qt::IgnoreAction) {
                e->ignore();
            } else {
                e->setDropAction(effect);
                e->accept();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const int row = view->indexAt(e->position().toPoint()).row();
            // Worked out afresh from the drop event, since the modifier keys or the row may differ
            // from the last move.
            const Qt::DropAction effect =
                DragOverEffect(e->mimeData(), e->modifiers(), row, dragging_);
            if (effect == Qt::IgnoreAction) {
                e->ignore();
                return true;
            }
            e->setDropAction(effect);
            e->accept();
            DropOn(e->mimeData(), effect, row);
            return true;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            frame_.SetActivePane(this);
            const bool onItem = view->indexAt(e->pos()).isValid();
            // Command states are brought up to date before the menu is shown. Menu 109 is for an
            // item, 181 for empty space.
            frame_.UpdateCommandUI();
            frame_.PopupMenu(onItem ? 109 : 181)->exec(e->globalPos());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace shelvix
