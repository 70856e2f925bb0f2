/*
 * Holds the docbase tree: one root item, docbases below it and their sub-folders below those.
 * LoadDocbases() fills the first level from the store, while deeper levels are read from disk when
 * a view asks through canFetchMore() and fetchMore(). Each item carries its kind, path and alias
 * in data roles, plus two flags: whether it has sub-folders and whether they have been read.
 * RefreshItem() brings items back in line with the disk and may delete them, so item pointers
 * should not be kept across a refresh.
 */
#include "docbase_tree_model.h"

#include "file_mime.h"
#include "shell_utils.h"
#include "shelvix_strings.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

namespace shelvix {
namespace {

constexpr int kMaxAliasLength = 259;
// The largest sum still shown in kilobytes: 999 stays as it is, while 1000 is shown as 1000 /
// 1024, about 0.98 megabytes.
constexpr qint64 kMegabyteThresholdKb = 999;

QIcon KindIcon(TreeKind kind) {
    QStyle* style = QApplication::style();
    switch (kind) {
        case TreeKind::Root:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case TreeKind::Docbase:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case TreeKind::Folder:
            return style->standardIcon(QStyle::SP_DirIcon);
        case TreeKind::Missing:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
    }
    return QIcon();
}

// Visible sub-folders of `path` (hidden ones are never shown in the tree).
QStringList SubfolderNames(const QString& path) {
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool HasSubfolders(const QString& path) {
    return !SubfolderNames(path).isEmpty();
}

// Removing the rows deletes the child items. Clearing the filled flag matters as much: with it
// left set, canFetchMore() would refuse and the folder could not be read again.
void ForgetChildren(QStandardItem* item) {
    item->removeRows(0, item->rowCount());
    item->setData(false, kFilledRole);
}

}  // namespace

// The root is created once and handed to the model, which owns it from appendRow() on. Loading
// replaces only its children, so root_ stays valid.
DocbaseTreeModel::DocbaseTreeModel(QObject* parent) : QStandardItemModel(parent) {
    root_ = new QStandardItem(LoadText(IDS_MY_DOCBASES));
    SetKindLook(root_, TreeKind::Root);
    root_->setEditable(false);
    appendRow(root_);
}

void DocbaseTreeModel::SetShowAlias(bool show) {
    showAlias_ = show;
    for (QStandardItem* d : Docbases()) {
        // The shown text is computed in data() from showAlias_, so no item changes. Views have to
        // be told explicitly to repaint the docbase rows.
        emit dataChanged(d->index(), d->index());
    }
}

void DocbaseTreeModel::SetKindLook(QStandardItem* item, TreeKind kind) {
    item->setData(static_cast<int>(kind), kKindRole);
    item->setIcon(KindIcon(kind));
}

// A null item, a missing role or a number outside the enum all count as Root. Callers thereby
// treat unknown items as having no folder behind them: not editable, not draggable and not
// refreshed.
TreeKind DocbaseTreeModel::KindOf(const QStandardItem* item) {
    if (item == nullptr) {
        return TreeKind::Root;
    }
    bool ok = false;
    const int k = item->data(kKindRole).toInt(&ok);
    if (!ok || k < 0 || k > static_cast<int>(TreeKind::Missing)) {
        return TreeKind::Root;
    }
    return static_cast<TreeKind>(k);
}

QString DocbaseTreeModel::PathOf(const QStandardItem* item) {
    return item ? item->data(kPathRole).toString() : QString();
}

QString DocbaseTreeModel::AliasOf(const QStandardItem* item) {
    return item ? item->data(kAliasRole).toString() : QString();
}

void DocbaseTreeModel::SetItemAlias(QStandardItem* item, const QString& alias) {
    item->setData(alias, kAliasRole);
}

// Relies on the root's direct children being docbases, found or missing; ordinary folders are only
// added further down.
QList<QStandardItem*> DocbaseTreeModel::Docbases() const {
    QList<QStandardItem*> list;
    for (int r = 0; r < root_->rowCount(); ++r) {
        list << root_->child(r);
    }
    return list;
}

void DocbaseTreeModel::LoadDocbases(const DocbaseStore& store, const MissingHandler& missing,
                                    const std::function<void(const QString&)>& onAddFailed) {
    // The old entries go before the store is read, so an unreadable store leaves the root empty
    // rather than showing stale docbases.
    ForgetChildren(root_);
    const auto entries = store.List();
    if (!entries) {
        return;
    }
    for (const DocbaseEntry& e : *entries) {
        QString target = e.target;
        if (!IsFolder(target) && missing) {
            const MissingAnswer answer = missing(e.linkFile, target);
            if (answer.choice == MissingChoice::Remove) {
                // Leaves the docbase out of the tree. Nothing is done to its link file here.
                continue;
            }
            if (answer.choice == MissingChoice::Search) {
                // The replacement target is used for this tree item only; the store is not written
                // in this method. With any choice other than Remove or Search the old path is kept
                // and appears as a missing docbase.
                target = answer.target;
            }
        }
        // Fails for an empty path or one that names a file. A path that does not exist is
        // accepted.
        if (AddDocbase(target, e.alias) == nullptr && onAddFailed) {
            onAddFailed(target);
        }
    }
    RefreshDocbases();
}

QStandardItem* DocbaseTreeModel::AddDocbase(const QString& path, const QString& alias) {
    if (path.isEmpty() || (PathExists(path) && !IsFolder(path))) {
        return nullptr;
    }
    auto* item = new QStandardItem;
    item->setData(NormalizePath(path), kPathRole);
    item->setData(alias, kAliasRole);
    // Sub-folders are not read yet. The flag set below only records whether there are any, which
    // is enough for a view to offer expansion.
    item->setData(false, kFilledRole);
    const bool exists = IsFolder(path);
    SetKindLook(item, exists ? TreeKind::Docbase : TreeKind::Missing);
    item->setData(exists && HasSubfolders(path), kHasSubfoldersRole);
    item->setEditable(false);
    item->setDropEnabled(true);
    item->setDragEnabled(false);
    InsertSorted(root_, item);
    return item;
}

// Docbases are ordered by alias, because their item text is never set, and folders by name. Case
// is ignored and equal keys go after those present: beta inserted into Alpha, Beta, Gamma compares
// above Alpha, equal to Beta and below Gamma, so it lands in row 2.
void DocbaseTreeModel::InsertSorted(QStandardItem* parent, QStandardItem* child) {
    const bool byAlias = KindOf(child) != TreeKind::Folder;
    const QString key = byAlias ? AliasOf(child) : child->text();
    int row = 0;
    while (row < parent->rowCount()) {
        const QStandardItem* other = parent->child(row);
        const QString otherKey = byAlias ? AliasOf(other) : other->text();
        if (QString::compare(key, otherKey, Qt::CaseInsensitive) < 0) {
            break;
        }
        ++row;
    }
    parent->insertRow(row, child);
}

void DocbaseTreeModel::RefreshDocbases() {
    // Works on a copied list, since RefreshItem() may remove a row from the root while the loop
    // runs.
    const QList<QStandardItem*> list = Docbases();
    for (QStandardItem* d : list) {
        RefreshItem(d);
    }
}

// Returns false when the item was removed from the tree. It has then been deleted as well, so the
// caller must not touch the pointer again.
bool DocbaseTreeModel::RefreshItem(QStandardItem* item) {
    const TreeKind kind = KindOf(item);
    const QString path = PathOf(item);
    if (kind == TreeKind::Root) {
        return true;
    }
    // A vanished folder loses its row, whereas a vanished docbase stays as a missing entry, so it
    // can turn back into a docbase on a later refresh.
    if (kind == TreeKind::Folder && !PathExists(path)) {
        item->parent()->removeRow(item->row());
        return false;
    }
    if (kind == TreeKind::Docbase || kind == TreeKind::Missing) {
        if (!PathExists(path)) {
            SetKindLook(item, TreeKind::Missing);
            ForgetChildren(item);
            item->setData(false, kHasSubfoldersRole);
            return true;
        }
        SetKindLook(item, TreeKind::Docbase);
    }
    // Reached when the path exists but is no longer a folder, for instance after a file took its
    // name. This drops docbases too.
    if (!IsFolder(path)) {
        item->parent()->removeRow(item->row());
        return false;
    }
    const bool subfolders = HasSubfolders(path);
    item->setData(subfolders, kHasSubfoldersRole);
    if (!subfolders) {
        ForgetChildren(item);
        return true;
    }
    // Branches that were never read are left alone; they will see the current state of the disk
    // when they are first fetched.
    if (item->data(kFilledRole).toBool()) {
        // Goes from the last row to the first because a refreshed child may remove itself, which
        // shifts only the rows already visited.
        for (int r = item->rowCount() - 1; r >= 0; --r) {
            RefreshItem(item->child(r));
        }
        // Vanished children are gone by now, so this pass only adds folders that are new on disk.
        FillChildren(item);
    }
    return true;
}

void DocbaseTreeModel::FillChildren(QStandardItem* item) {
    const QString path = PathOf(item);
    item->setData(true, kFilledRole);
    for (const QString& name : SubfolderNames(path)) {
        const QString childPath = JoinPath(path, name);
        bool present = false;
        for (int r = 0; r < item->rowCount() && !present; ++r) {
            // Keeps the items already there, along with their loaded branches, and prevents
            // duplicates when a refresh fills the same folder again.
            present = PathEquals(PathOf(item->child(r)), childPath);
        }
        if (present) {
            continue;
        }
        auto* child = new QStandardItem(name);
        SetKindLook(child, TreeKind::Folder);
        child->setData(childPath, kPathRole);
        child->setData(false, kFilledRole);
        // Looks one level deeper for each new child, so filling a folder also reads the directory
        // of every sub-folder added.
        child->setData(HasSubfolders(childPath), kHasSubfoldersRole);
        child->setEditable(true);
        child->setDragEnabled(true);
        child->setDropEnabled(true);
        InsertSorted(item, child);
    }
}

// Answers 0 when the alias may be used, otherwise the number of the message to show. The
// comparison is exact, so Letters and letters can coexist although sorting treats them as equal.
// Surrounding spaces of the new alias do not count.
int DocbaseTreeModel::CheckAlias(const QString& alias) const {
    const QString trimmed = alias.trimmed();
    for (const QStandardItem* d : Docbases()) {
        if (AliasOf(d) == trimmed) {
            return IDS_ALIAS_USED;
        }
    }
    if (trimmed.isEmpty()) {
        return IDS_ALIAS_EMPTY;
    }
    if (trimmed.size() > kMaxAliasLength) {
        return IDS_ALIAS_TOO_LONG;
    }
    return 0;
}

// Answers 0 or a message number. The three passes are separate so that an exact match with the
// last docbase still wins over a nesting relation with the first; one combined loop would let the
// order of docbases decide.
int DocbaseTreeModel::CheckImport(const QString& location) const {
    const QList<QStandardItem*> list = Docbases();
    for (const QStandardItem* d : list) {
        if (PathEquals(PathOf(d), location)) {
            return IDS_ALREADY_IMPORTED;
        }
    }
    for (const QStandardItem* d : list) {
        if (PathLiesIn(PathOf(d), location)) {
            return IDS_PARENT_IMPORTED;
        }
    }
    for (const QStandardItem* d : list) {
        if (PathLiesIn(location, PathOf(d))) {
            return IDS_CHILD_IMPORTED;
        }
    }
    return 0;
}

// Searches depth first and looks only at items already loaded. A folder that exists on disk in a
// branch not yet read is therefore not found. Missing docbases never match.
QStandardItem* DocbaseTreeModel::FindIn(QStandardItem* item, const QString& path) {
    for (int r = 0; r < item->rowCount(); ++r) {
        QStandardItem* child = item->child(r);
        if (KindOf(child) != TreeKind::Missing && PathEquals(PathOf(child), path)) {
            return child;
        }
        if (QStandardItem* found = FindIn(child, path)) {
            return found;
        }
    }
    return nullptr;
}

QStandardItem* DocbaseTreeModel::FindFolder(const QString& path) const {
    return FindIn(root_, path);
}

QString DocbaseTreeModel::StatusText(const QStandardItem* item) const {
    if (KindOf(item) == TreeKind::Root) {
        // The loaded text is the format string, so its placeholders must agree with the argument
        // types: an int here, an int and a double for megabytes, two ints for kilobytes.
        return QString::asprintf(LoadText(IDS_DOCBASE_COUNT).toUtf8().constData(),
                                 root_->rowCount());
    }
    const QString path = PathOf(item);
    if (!IsFolder(path)) {
        return QString();
    }
    // Counts direct entries only, but includes hidden ones, so the number can exceed what the tree
    // shows.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    qint64 kb = 0;
    for (const QFileInfo& e : entries) {
        // Sizes are converted entry by entry and then added, so the total is not the conversion of
        // the summed bytes. Folders enter with size 0; their contents are not measured.
        kb += SizeInKilobytes(e.isDir() ? 0 : e.size());
    }
    const int n = static_cast<int>(entries.size());
    if (kb > kMegabyteThresholdKb) {
        return QString::asprintf(LoadText(IDS_FOLDER_MB).toUtf8().constData(), n,
                                 static_cast<double>(kb) / 1024.0);
    }
    return QString::asprintf(LoadText(IDS_FOLDER_KB).toUtf8().constData(), n, static_cast<int>(kb));
}

QVariant DocbaseTreeModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole) {
        const QStandardItem* item = itemFromIndex(index);
        const TreeKind kind = KindOf(item);
        if (kind == TreeKind::Docbase || kind == TreeKind::Missing) {
            // With the alias Annual reports the row reads [[ Annual reports ]]; with aliases off
            // it shows => and the path.
            return showAlias_ ? QStringLiteral("[[ %1 ]]").arg(AliasOf(item))
                              : QStringLiteral("=> %1").arg(PathOf(item));
        }
    }
    if (role == Qt::ToolTipRole) {
        // Asks this override rather than the base class, so a docbase's tip carries the same
        // composed text, cut to 80 characters.
        const QString text = data(index, Qt::DisplayRole).toString();
        return text.left(80);
    }
    return QStandardItemModel::data(index, role);
}

// An item without rows answers from its sub-folder flag, so a view can offer to expand a folder
// whose children have not been read. Once rows exist, or for the root, the base class decides.
bool DocbaseTreeModel::hasChildren(const QModelIndex& parent) const {
    const QStandardItem* item = itemFromIndex(parent);
    if (item && KindOf(item) != TreeKind::Root && item->rowCount() == 0) {
        return item->data(kHasSubfoldersRole).toBool();
    }
    return QStandardItemModel::hasChildren(parent);
}

// Stops being true as soon as FillChildren() sets the filled flag. The root is excluded because
// its children come from the store, not from a directory.
bool DocbaseTreeModel::canFetchMore(const QModelIndex& parent) const {
    const QStandardItem* item = itemFromIndex(parent);
    return item && KindOf(item) != TreeKind::Root && item->data(kHasSubfoldersRole).toBool() &&
           !item->data(kFilledRole).toBool();
}

void DocbaseTreeModel::fetchMore(const QModelIndex& parent) {
    if (QStandardItem* item = itemFromIndex(parent); item && canFetchMore(parent)) {
        FillChildren(item);
    }
}

Qt::ItemFlags DocbaseTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QStandardItemModel::flags(index);
    const QStandardItem* item = itemFromIndex(index);
    const TreeKind kind = KindOf(item);
    // Decided by the current kind, overriding the flags stored in the item, so a docbase that goes
    // missing stops accepting drops at once. An invalid index counts as Root and takes no drops
    // either.
    f.setFlag(Qt::ItemIsEditable, kind == TreeKind::Folder);
    f.setFlag(Qt::ItemIsDragEnabled, kind == TreeKind::Folder);
    f.setFlag(Qt::ItemIsDropEnabled, kind == TreeKind::Folder || kind == TreeKind::Docbase);
    return f;
}

QStringList DocbaseTreeModel::mimeTypes() const {
    return FileMimeTypes();
}

QMimeData* DocbaseTreeModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) {
        return nullptr;
    }
    // Only the first index is used, so a drag carries a single folder. For other kinds the null
    // result keeps the view from starting a drag.
    const QStandardItem* item = itemFromIndex(indexes.first());
    if (KindOf(item) != TreeKind::Folder) {
        return nullptr;
    }
    return MakeTreeDragData(PathOf(item));
}

Qt::DropActions DocbaseTreeModel::supportedDragActions() const {
    // Offers linking to other drop targets, though drops onto this tree are limited to copy and
    // move.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions DocbaseTreeModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

}  // namespace shelvix
