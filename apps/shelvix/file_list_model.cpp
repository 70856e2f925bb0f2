/*
 * Holds one folder's entries as a flat vector of snapshots that the views read through the Qt
 * model interface. Refresh refills the vector in no particular order, so a caller that wants one
 * calls Sort afterwards. Cut marks are kept as a separate list of paths, not in the items, so they
 * outlast both Refresh and Sort; data() looks each row's path up there to grey it.
 */
#include "file_list_model.h"

#include "file_mime.h"
#include "shell_utils.h"
#include "shelvix_strings.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

#include <algorithm>

namespace shelvix {
namespace {

constexpr int kColumnCount = 4;

QString TypeNameOf(const QFileInfo& info) {
    static const QMimeDatabase db;
    const QString comment = db.mimeTypeForFile(info).comment();
    return comment.isEmpty() ? QStringLiteral("File") : comment;
}

FileListItem ItemOf(const QFileInfo& info) {
    FileListItem item;
    item.name = info.fileName();
    item.path = info.absoluteFilePath();
    // A .desktop file counts as a link too, whatever the case of its suffix.
    item.isLink = info.isSymLink() ||
                  info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
    item.isFolder = info.isDir();
    // exists() follows links and is false for a dangling one, so the link test keeps such an entry
    // marked as found.
    item.found = info.exists() || info.isSymLink();
    // Folders get size 0, so among themselves a sort by size falls through to the name.
    item.size = info.isDir() ? 0 : info.size();
    item.modified = info.lastModified();
    item.typeName = TypeNameOf(info);
    return item;
}

// Folders before files, as a file manager orders them; then by the column.
int CompareItems(const FileListItem& a, const FileListItem& b, int column) {
    // This test comes before the column, but its result is turned round with the rest: in
    // descending order files come before folders.
    if (a.isFolder != b.isFolder) {
        return a.isFolder ? -1 : 1;
    }
    switch (column) {
        case kSortSize:
            if (a.size != b.size) {
                return a.size < b.size ? -1 : 1;
            }
            break;
        case kSortType: {
            const int c = QString::localeAwareCompare(a.typeName, b.typeName);
            if (c != 0) {
                return c;
            }
            break;
        }
        case kSortTime:
            if (a.modified != b.modified) {
                return a.modified < b.modified ? -1 : 1;
            }
            break;
        default:
            break;
    }
    // Settles the name column and ties in the others. Names that differ only in case compare equal
    // and keep their earlier order through the stable sort.
    return QString::compare(a.name, b.name, Qt::CaseInsensitive);
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

bool FileListModel::Refresh(const QString& folder) {
    beginResetModel();
    // The old items go before the folder is checked, so an unreadable folder leaves an empty list
    // with folder_ already set to the new path.
    items_.clear();
    folder_ = folder;
    bool ok = true;
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        ok = dir.exists() && dir.isReadable();
        if (ok) {
            // QDir::System is needed for links whose target is gone; without it QDir leaves them
            // out.
            const auto entries = dir.entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDir::Unsorted);
            for (const QFileInfo& info : entries) {
                items_.push_back(ItemOf(info));
            }
        }
    }
    endResetModel();
    return ok;
}

void FileListModel::Sort(int column, int direction) {
    emit layoutAboutToBeChanged();
    std::stable_sort(items_.begin(), items_.end(),
                     [column, direction](const FileListItem& a, const FileListItem& b) {
                         const int c = CompareItems(a, b, column);
                         // Descending tests c > 0 and does not negate the ascending test: equal
                         // items must answer false both ways, as std::stable_sort requires.
                         return direction == kSortDescending ? c > 0 : c < 0;
                     });
    emit layoutChanged();
}

QString FileListModel::GetItemPath(int row) const {
    return row >= 0 && row < count() ? items_.at(row).path : QString();
}

int FileListModel::RowOfPath(const QString& path) const {
    for (int row = 0; row < count(); ++row) {
        if (PathEquals(items_.at(row).path, path)) {
            return row;
        }
    }
    return -1;
}

void FileListModel::SetCutPaths(const QStringList& paths) {
    cutPaths_ = paths;
    // An empty list has no valid corner indexes to report. Otherwise all rows are announced, since
    // the new list may both add and remove marks.
    if (count() > 0) {
        emit dataChanged(index(0, 0), index(count() - 1, kColumnCount - 1));
    }
}

bool FileListModel::IsCut(int row) const {
    return cutPaths_.contains(GetItemPath(row));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so a valid parent must answer 0 here and in columnCount.
    return parent.isValid() ? 0 : count();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString FileListModel::SizeText(const FileListItem& item) {
    if (!item.found) {
        return QString();
    }
    return QStringLiteral("%1KB").arg(SizeInKilobytes(item.size));
}

QString FileListModel::TimeText(const QDateTime& local) {
    if (!local.isValid()) {
        return QString();
    }
    const QDate d = local.date();
    const QTime t = local.time();
    // Hours 0 and 12 both show as 12: 00:05 becomes 12:05 AM, and 13:07 becomes 1:07 PM.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const char* half = t.hour() < 12 ? "AM" : "PM";
    // Only the minutes are padded; 4 March 2024 at 13:07 gives "3/4/2024 1:07 PM".
    return QString::asprintf("%d/%d/%d %d:%02d %s", d.month(), d.day(), d.year(), hour12,
                             t.minute(), half);
}

QIcon FileListModel::IconFor(const FileListItem& item) const {
    return icons_.icon(QFileInfo(item.path));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const FileListItem& it = items_.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case 0:
                return it.name;
            case 1:
                return SizeText(it);
            case 2:
                return it.typeName;
            case 3:
                // TimeText formats the fields as they are, so the conversion to local time has to
                // happen before the call.
                return TimeText(it.modified.toLocalTime());
            default:
                return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        return IconFor(it);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(index.column() == 1
                                       ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                       : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (role == Qt::ForegroundRole && IsCut(index.row())) {
        return QColor(Qt::gray);
    }
    if (role == Qt::ToolTipRole) {
        return it.path;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        // The four column titles must have consecutive string ids, in column order.
        return LoadText(IDS_COLUMN_NAME + section);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(section == 1 ? Qt::Alignment(Qt::AlignRight)
                                                : Qt::Alignment(Qt::AlignLeft));
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // The invalid index stands for the view's empty area, which accepts drops as folder rows
        // do.
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0) {
        f |= Qt::ItemIsEditable;
    }
    if (items_.at(index.row()).isFolder) {
        f |= Qt::ItemIsDropEnabled;
    }
    return f;
}

QStringList FileListModel::mimeTypes() const {
    return FileMimeTypes();
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    QStringList paths;
    QList<int> rows;
    for (const QModelIndex& i : indexes) {
        // A selected row can arrive once per column; without this check its path would be in the
        // drag up to four times.
        if (!rows.contains(i.row())) {
            rows << i.row();
        }
    }
    // Puts the paths in display order, whatever order the rows were selected in. GetDroppedPath
    // takes the first path, so the order matters.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        paths << GetItemPath(row);
    }
    return MakeListDragData(paths);
}

Qt::DropActions FileListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

}  // namespace shelvix
