/*
 * Shows docbases and their folders as a tree and keeps the frame's current folder and the file
 * list in step with the selected item. A selection change ends in OnSelectionChanged, which sets
 * the current folder at once and refreshes the list either directly or, for keyboard moves, when
 * keyTimer_ runs out. Commands come in through OnCommand and act on the selected item. Paste and
 * drop share PasteData for the private clipboard format and fall back to the import dialog for
 * plain file lists. Work that changes folders on disk ends by requesting a refresh from the frame.
 */
#include "tree_view.h"

#include "file_clipboard.h"
#include "file_mime.h"
#include "import_files_dialog.h"
#include "list_view.h"
#include "main_frame.h"
#include "missing_docbase_dialog.h"
#include "new_docbase_dialog.h"
#include "new_folder_dialog.h"
#include "program_starts.h"
#include "properties_dialog.h"
#include "rename_alias_dialog.h"
#include "rename_delegate.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"
#include "wizard_handoff.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>

namespace shelvix {
namespace {

// Counted from the last key press, since each keyboard selection restarts the timer: presses at 0,
// 300 and 600 ms give one list refresh at about 1100 ms.
constexpr int kKeyboardPauseMs = 500;

// Holds the wait cursor for the length of a scope, early returns included. Qt stacks override
// cursors, so scopes may nest, as when RefreshDocbases calls OnSelectionChanged. Copying is barred
// because each set must be matched by exactly one restore.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// The order matters in one place: setModel gives the view a new selection model, so the
// currentChanged connection has to come after it. No docbases are loaded here; that is left to
// LoadDocbases.
CMyTreeView::CMyTreeView(CMainFrame& frame, ShelvixContext& context, QWidget* parent)
    : QTreeView(parent), frame_(frame), context_(context) {
    setObjectName(QStringLiteral("docbaseTree"));
    setModel(&model_);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With no triggers the view never opens an editor by itself; OnRename does it through edit(),
    // and only for folders.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setIconSize(QSize(20, 20));
    // The delegate hands the edited text to RenameFolder, which does the rename on disk.
    setItemDelegate(new RenameDelegate(
        [this](const QModelIndex& index, const QString& text) {
            RenameFolder(model_.itemFromIndex(index), text);
        },
        this));
    model_.SetShowAlias(context_.settings().showAlias != 0);
    // Single shot, so a run of key presses ends in one refresh and not a repeating one.
    keyTimer_.setSingleShot(true);
    keyTimer_.setInterval(kKeyboardPauseMs);
    connect(&keyTimer_, &QTimer::timeout, this, [this] { frame_.list()->Refresh(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CMyTreeView::OnSelectionChanged);
}

// Null when nothing is current, because an invalid index has no item.
QStandardItem* CMyTreeView::SelectedItem() const {
    return model_.itemFromIndex(currentIndex());
}

void CMyTreeView::SelectItem(QStandardItem* item) {
    if (item != nullptr) {
        setCurrentIndex(item->index());
        scrollTo(item->index());
    }
}

// Fills the model from the link store and then selects a starting item. The model calls back into
// the two functions below while it loads, so dialogs can open in the middle of this call.
void CMyTreeView::LoadDocbases() {
    const DocbaseStore store = context_.docbaseStore();
    model_.LoadDocbases(
        store,
        [this](const QString& link, const QString& target) {
            CMissingDocbaseDlg dlg(context_, link, target, this);
            MissingAnswer answer;
            switch (context_.RunDialog(dlg)) {
                case kResultRemove:
                    answer.choice = MissingChoice::Remove;
                    break;
                case kResultSearch:
                    answer.choice = MissingChoice::Search;
                    answer.target = dlg.target();
                    break;
                // Closing the dialog in any other way counts as Ignore. The target is set only for
                // Search.
                default:
                    answer.choice = MissingChoice::Ignore;
                    break;
            }
            return answer;
        },
        [this](const QString& target) {
            context_.ShowError(
                this, LoadText(IDS_ADD_DOCBASE_FAILED).replace(QStringLiteral("%s"), target));
        });
    expand(model_.root()->index());
    // With at least one docbase the first is opened and selected and so becomes the current
    // folder. An empty store selects the root, which gives an empty current folder.
    if (model_.root()->rowCount() > 0) {
        QStandardItem* first = model_.root()->child(0);
        expand(first->index());
        fromKeyboard_ = false;
        SelectItem(first);
    } else {
        SelectItem(model_.root());
    }
}

// Rereads the tree while keeping the selection where possible. The path is noted first because the
// same item or row may stand for another folder afterwards.
void CMyTreeView::RefreshDocbases() {
    WaitCursor wait;
    const QString before = DocbaseTreeModel::PathOf(SelectedItem());
    model_.RefreshDocbases();
    // A removed selection falls back to the root, like any tree.
    if (!currentIndex().isValid()) {
        SelectItem(model_.root());
    } else if (DocbaseTreeModel::PathOf(SelectedItem()) != before) {
        // The current index can stay valid while its path changes, and then no currentChanged
        // signal need come; the current folder and list are brought in line by hand.
        OnSelectionChanged();
    }
}

void CMyTreeView::SelectFolder(const QString& path) {
    if (QStandardItem* item = model_.FindFolder(path)) {
        // Makes the list follow at once instead of after the keyboard pause.
        fromKeyboard_ = false;
        SelectItem(item);
    }
}

// The current folder is set before anything else, so commands and the later list refresh already
// see the new one. The root has no folder of its own and passes an empty string.
void CMyTreeView::OnSelectionChanged() {
    QStandardItem* item = SelectedItem();
    const TreeKind kind = DocbaseTreeModel::KindOf(item);
    frame_.SetCurrentFolder(kind == TreeKind::Root ? QString() : DocbaseTreeModel::PathOf(item));
    // start() restarts a running timer, so moving quickly through the tree does not read every
    // folder on the way. The early return also leaves the item's sub-folders unfetched until it is
    // expanded.
    if (fromKeyboard_) {
        keyTimer_.start();
        return;
    }
    WaitCursor wait;
    frame_.list()->Refresh();
    // Sub-folders are read on first selection, which is what lets SelectFolder find them later.
    if (item != nullptr && model_.canFetchMore(item->index())) {
        model_.fetchMore(item->index());
    }
    UpdateStatusText(item);
}

// The status text belongs to the active pane; without this check a tree change would overwrite the
// text of the list.
void CMyTreeView::UpdateStatusText(QStandardItem* item) {
    if (frame_.activePane() == this) {
        frame_.SetObjectsText(model_.StatusText(item));
    }
}

QString CMyTreeView::StatusText() const {
    return model_.StatusText(SelectedItem());
}

// The flag is up only during the base call. currentChanged is emitted inside that call, so
// OnSelectionChanged sees it, while selections made later by code or mouse do not.
void CMyTreeView::keyPressEvent(QKeyEvent* event) {
    fromKeyboard_ = true;
    QTreeView::keyPressEvent(event);
    fromKeyboard_ = false;
}

void CMyTreeView::mousePressEvent(QMouseEvent* event) {
    fromKeyboard_ = false;
    QTreeView::mousePressEvent(event);
}

void CMyTreeView::focusInEvent(QFocusEvent* event) {
    // The pane must become active first, or UpdateStatusText would do nothing.
    frame_.SetActivePane(this);
    UpdateStatusText(SelectedItem());
    QTreeView::focusInEvent(event);
}

QStandardItem* CMyTreeView::ItemAtPos(const QPoint& pos) const {
    return model_.itemFromIndex(indexAt(pos));
}

void CMyTreeView::contextMenuEvent(QContextMenuEvent* event) {
    QStandardItem* item = ItemAtPos(event->pos());
    if (item == nullptr) {
        return;
    }
    // The clicked item is selected before the menu is built, since both the enabled state of the
    // entries and the commands themselves go by the selection.
    SelectItem(item);
    frame_.SetActivePane(this);
    const TreeKind kind = DocbaseTreeModel::KindOf(item);
    // The root gets no menu, like empty space, though a right click still selects it.
    if (kind == TreeKind::Root) {
        return;
    }
    frame_.UpdateCommandUI();
    frame_.PopupMenu(kind == TreeKind::Folder ? 140 : 182)->exec(event->globalPos());
}

bool CMyTreeView::HandlesCommand(int id) const {
    switch (id) {
        case ID_FILE_DELETE:
        case ID_FILE_EXCLUDE:
        case ID_FILE_RENAME:
        case ID_FILE_PROPERTIES:
        case ID_EDIT_COPY:
        case ID_EDIT_CUT:
        case ID_EDIT_PASTE:
        case ID_EDIT_SELECT_ALL:
        case ID_EDIT_INVERT:
        case ID_TOOLS_IMAGING:
        case ID_TOOLS_EASY:
        case ID_TOOLS_SCRIVIXPRO:
            return true;
        default:
            return false;
    }
}

// Decides by the kind of the selected item. A missing docbase has a link but no folder, so it can
// be excluded or renamed but not deleted, copied or pasted into. Only a folder can be cut. Paste
// also needs paths on the clipboard.
bool CMyTreeView::IsCommandEnabled(int id) const {
    const TreeKind kind = DocbaseTreeModel::KindOf(SelectedItem());
    const bool docbase = kind == TreeKind::Docbase;
    const bool folder = kind == TreeKind::Folder;
    const bool missing = kind == TreeKind::Missing;
    switch (id) {
        case ID_FILE_DELETE:
        case ID_FILE_PROPERTIES:
        case ID_EDIT_COPY:
            return docbase || folder;
        case ID_FILE_EXCLUDE:
            return docbase || missing;
        case ID_FILE_RENAME:
            return docbase || missing || folder;
        case ID_EDIT_CUT:
            return folder;
        case ID_EDIT_PASTE:
            return (docbase || folder) && ClipboardHasPaths();
        default:
            // The remaining handled commands do not depend on the item, so Select All is enabled
            // even on the root; ids the tree does not handle answer false.
            return HandlesCommand(id);
    }
}

// Does not ask IsCommandEnabled itself. The handlers use the selected item without a null check,
// so the id must be one that is enabled for the current selection.
void CMyTreeView::OnCommand(int id) {
    const ProgramPaths paths = context_.programPaths();
    switch (id) {
        case ID_FILE_DELETE:
            OnDelete();
            break;
        case ID_FILE_EXCLUDE:
            OnExclude();
            break;
        case ID_FILE_RENAME:
            OnRename();
            break;
        case ID_FILE_PROPERTIES: {
            CPropertiesDlg dlg(DocbaseTreeModel::PathOf(SelectedItem()), this);
            context_.RunDialog(dlg);
            break;
        }
        case ID_EDIT_COPY:
            OnCopy(false);
            break;
        case ID_EDIT_CUT:
            OnCopy(true);
            break;
        case ID_EDIT_PASTE:
            OnPaste();
            break;
        case ID_EDIT_SELECT_ALL:
        case ID_EDIT_INVERT:
            // These act on the files shown in the list, even when the tree is the active pane.
            frame_.list()->OnCommand(id);
            break;
        case ID_TOOLS_IMAGING:
            StartProgram(StartMarkoraFromTree(paths, context_.currentFolder()));
            break;
        case ID_TOOLS_EASY:
            StartProgram(StartTarvik(paths, context_.currentFolder()));
            break;
        case ID_TOOLS_SCRIVIXPRO:
            if (paths.velpaPath.isEmpty()) {
                context_.ShowError(this, LoadText(IDS_VELPA_NOT_FOUND));
                break;
            }
            StartProgram(StartVelpaFromTree(paths));
            break;
        default:
            break;
    }
}

// Deletes the folder of the selected docbase or folder item: to the trash, or for good while Shift
// is held. The question names a docbase by its full path and a folder by its label, with No as the
// default answer.
void CMyTreeView::OnDelete() {
    QStandardItem* item = SelectedItem();
    const TreeKind kind = DocbaseTreeModel::KindOf(item);
    const QString path = DocbaseTreeModel::PathOf(item);
    const bool forGood = context_.Modifiers().testFlag(Qt::ShiftModifier);
    const QString question = kind == TreeKind::Docbase
                                 ? FormatText(IDS_ASK_DELETE_DOCBASE, path)
                                 : FormatText(IDS_ASK_DELETE_FOLDER, item->text());
    if (context_.ShowMessage(this, question, MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No) !=
        MsgAnswer::Yes) {
        return;
    }
    const bool ok = DeletePaths(context_, this, {path}, !forGood,
                                LoadText(forGood ? IDS_PROGRESS_DELETE : IDS_PROGRESS_RECYCLE));
    if (ok) {
        if (kind == TreeKind::Docbase) {
            // The link goes only after the folder has been deleted, so a failed delete leaves the
            // docbase registered.
            context_.docbaseStore().RemoveDocbaseLink(path);
        }
        // removeRow destroys the item, so it must not be used after this line.
        item->parent()->removeRow(item->row());
    } else {
        context_.ShowError(this, LoadText(IDS_DELETE_FAILED));
    }
    frame_.RequestRefresh(true);
}

// Forgets a docbase without touching its folder: only the link and the tree row go. As nothing on
// disk is lost but the link, Yes is the default here.
void CMyTreeView::OnExclude() {
    QStandardItem* item = SelectedItem();
    const QString path = DocbaseTreeModel::PathOf(item);
    if (context_.ShowMessage(this, FormatText(IDS_ASK_EXCLUDE_DOCBASE, path), MsgIcon::Question,
                             MsgButtons::YesNo, MsgAnswer::Yes) != MsgAnswer::Yes) {
        return;
    }
    context_.docbaseStore().RemoveDocbaseLink(path);
    item->parent()->removeRow(item->row());
}

// A folder is renamed in place, with the delegate ending in RenameFolder. A docbase or missing
// docbase changes its alias through a dialog instead.
void CMyTreeView::OnRename() {
    QStandardItem* item = SelectedItem();
    if (DocbaseTreeModel::KindOf(item) == TreeKind::Folder) {
        edit(item->index());
        return;
    }
    CRenameAliasDlg dlg(context_, model_, DocbaseTreeModel::PathOf(item),
                        DocbaseTreeModel::AliasOf(item), this);
    if (context_.RunDialog(dlg) == QDialog::Accepted) {
        model_.SetItemAlias(item, dlg.newAlias());
        frame_.RequestRefresh(false);
    }
}

bool CMyTreeView::RenameFolder(QStandardItem* item, const QString& newName) {
    if (DocbaseTreeModel::KindOf(item) != TreeKind::Folder) {
        return false;
    }
    const QString from = DocbaseTreeModel::PathOf(item);
    const QString to = JoinPath(GetParentFolder(from), newName);
    // The checks run from left to right, so the rename is tried only for a plain name that is
    // still free. "../Escaped" stops at the first check, before it could move the folder out of
    // its parent.
    if (!IsPlainFileName(newName) || PathExists(to) || !QDir().rename(from, to)) {
        context_.ShowError(this, LoadText(IDS_RENAME_FAILED));
        return false;
    }
    frame_.RequestRefresh(true);
    return true;
}

// The persistent index turns invalid when its row is removed, so a cut item that has since gone is
// skipped. An empty brush gives back the normal text colour.
void CMyTreeView::ClearCutMark() {
    if (QStandardItem* item = model_.itemFromIndex(cutItem_)) {
        item->setForeground(QBrush());
    }
    cutItem_ = QPersistentModelIndex();
}

void CMyTreeView::OnCopy(bool cut) {
    QStandardItem* item = SelectedItem();
    PlacePathsOnClipboard({DocbaseTreeModel::PathOf(item)}, cut);
    // New clipboard content replaces whatever was cut before in either pane, so both marks are
    // cleared, and this must happen before the new item is marked.
    frame_.list()->ClearCutMarks();
    ClearCutMark();
    if (cut) {
        cutItem_ = item->index();
        item->setForeground(QBrush(Qt::gray));
    }
}

// Pastes into the selected item. The private block wins because it knows whether the paths were
// cut or copied; without one, or with an empty one, a plain file list goes to the import dialog.
void CMyTreeView::OnPaste() {
    QStandardItem* item = SelectedItem();
    const QString folder = DocbaseTreeModel::PathOf(item);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    bool ok = false;
    bool moved = false;
    if (const auto block = ReadPrivateBlock(data, true); block && !block->paths.isEmpty()) {
        moved = block->cut;
        ok = PasteData(block->cut ? FileOp::Move : FileOp::Copy, block->paths, folder);
    } else if (HasDropFiles(data)) {
        CImportFilesDlg dlg(context_, folder, ReadDropFiles(data), this);
        ok = context_.RunDialog(dlg) == kResultImport;
    }
    if (ok) {
        frame_.RequestRefresh(true);
        ExpandFilled(item);
        // After a move the old paths are no longer valid, so the clipboard is emptied to prevent a
        // second paste. Copied paths stay for further pastes.
        if (moved) {
            EmptyClipboard();
            ClearCutMark();
        }
    }
}

// Needs a non-empty list; both callers check this. A source may not go into itself or below: for
// base/Src into base/Src/Inner a copy explains the refusal, while a move is refused silently.
// Otherwise the user is asked before anything is written.
bool CMyTreeView::PasteData(FileOp op, const QStringList& paths, const QString& folder) {
    const QString first = paths.first();
    if (op == FileOp::Copy && PathLiesIn(first, folder)) {
        context_.ShowMessage(this, FormatText(IDS_COPY_INTO_SUBFOLDER, first),
                             MsgIcon::Exclamation);
        return false;
    }
    if (op == FileOp::Move && PathLiesIn(first, folder)) {
        return false;
    }
    const int ask = op == FileOp::Copy ? IDS_ASK_COPY : IDS_ASK_MOVE;
    if (context_.ShowMessage(this, FormatText(ask, first, folder), MsgIcon::Question,
                             MsgButtons::YesNo, MsgAnswer::Yes) != MsgAnswer::Yes) {
        return false;
    }
    const int title = op == FileOp::Copy ? IDS_PROGRESS_COPY : IDS_PROGRESS_MOVE;
    return CopyOrMoveInto(context_, this, op, paths, folder, LoadText(title));
}

Qt::DropAction CMyTreeView::DropEffectFor(const QMimeData* data, Qt::KeyboardModifiers keys) {
    return DropEffectRule(data, keys);
}

bool CMyTreeView::DropData(const QMimeData* data, Qt::DropAction effect, const QString& folder) {
    WaitCursor wait;
    if (const auto block = ReadPrivateBlock(data, false); block) {
        // Unlike OnPaste, an empty private block ends the drop here and does not go on to the file
        // list.
        if (block->paths.isEmpty()) {
            return false;
        }
        return PasteData(effect == Qt::MoveAction ? FileOp::Move : FileOp::Copy, block->paths,
                         folder);
    }
    if (HasDropFiles(data)) {
        CImportFilesDlg dlg(context_, folder, ReadDropFiles(data), this);
        return context_.RunDialog(dlg) == kResultImport;
    }
    return false;
}

void CMyTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends further move events only if the enter event was accepted, so the decision for the
    // first position is made here as well.
    dragMoveEvent(event);
    if (!event->isAccepted() &&
        DropEffectFor(event->mimeData(), event->modifiers()) != Qt::IgnoreAction) {
        // Over empty space the drag may go on to an item.
        event->accept();
    }
}

void CMyTreeView::dragMoveEvent(QDragMoveEvent* event) {
    QStandardItem* item = ItemAtPos(event->position().toPoint());
    // Over empty space the last item hovered stays the target, so a drop there still goes to it.
    if (item != nullptr) {
        dropHighlight_ = item->index();
    }
    const Qt::DropAction effect = DropEffectFor(event->mimeData(), event->modifiers());
    const TreeKind kind = DocbaseTreeModel::KindOf(model_.itemFromIndex(dropHighlight_));
    if (!dropHighlight_.isValid() || kind == TreeKind::Root || kind == TreeKind::Missing ||
        effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

void CMyTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropHighlight_ = QPersistentModelIndex();
    QTreeView::dragLeaveEvent(event);
}

void CMyTreeView::dropEvent(QDropEvent* event) {
    QStandardItem* item = model_.itemFromIndex(dropHighlight_);
    // Reset on every path so the next drag starts without a target; the item was fetched just
    // before.
    dropHighlight_ = QPersistentModelIndex();
    const TreeKind kind = DocbaseTreeModel::KindOf(item);
    // Worked out again because the modifier keys may have changed since the last move event.
    const Qt::DropAction effect = DropEffectFor(event->mimeData(), event->modifiers());
    if (item == nullptr || kind == TreeKind::Root || kind == TreeKind::Missing ||
        effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
    if (DropData(event->mimeData(), effect, DocbaseTreeModel::PathOf(item))) {
        frame_.RequestRefresh(true);
    }
}

// Only folders can be dragged, not the root or a docbase. The base version is not called, as it
// would remove the selected row itself after a move; here the tree follows the disk through a
// refresh.
void CMyTreeView::startDrag(Qt::DropActions) {
    QStandardItem* item = SelectedItem();
    if (DocbaseTreeModel::KindOf(item) != TreeKind::Folder) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(MakeTreeDragData(DocbaseTreeModel::PathOf(item)));
    drag->setPixmap(item->icon().pixmap(iconSize()));
    drag->setHotSpot(QPoint(8, 8));
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
}

void CMyTreeView::OnNewDocbase() {
    CNewDocbaseDlg dlg(context_, model_, this);
    if (context_.RunDialog(dlg) != kResultNewDocbaseOk) {
        return;
    }
    QStandardItem* item = model_.AddDocbase(dlg.location(), dlg.alias());
    if (item == nullptr) {
        context_.ShowError(this, LoadText(IDS_CREATE_DOCBASE_FAILED));
        return;
    }
    // The new docbase becomes the current folder and the list shows it without the pause.
    fromKeyboard_ = false;
    SelectItem(item);
}

void CMyTreeView::OnNewFolder() {
    QStandardItem* item = SelectedItem();
    CNewFolderDlg dlg(context_, DocbaseTreeModel::PathOf(item), this);
    if (context_.RunDialog(dlg) == QDialog::Accepted) {
        ExpandFilled(item);
    }
}

// Expanding an item that was never expanded fills its sub-folders first.
void CMyTreeView::ExpandFilled(QStandardItem* item) {
    // When the refresh answers false, the item is not touched again.
    if (!model_.RefreshItem(item)) {
        return;
    }
    if (!item->data(kFilledRole).toBool()) {
        model_.FillChildren(item);
    }
    expand(item->index());
}

}  // namespace shelvix
