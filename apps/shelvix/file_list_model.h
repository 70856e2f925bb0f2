// The items of the current folder as the file list shows them: name, size in
// KB, type name and modify time, in one of four sort orders. Rebuilt whole by
// Refresh; the views only display it.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileIconProvider>
#include <QIcon>
#include <QVector>

namespace shelvix {

enum SortColumn : int { kSortName = 0, kSortSize = 1, kSortType = 2, kSortTime = 3 };
constexpr int kSortDescending = 4;  // the direction flag's value for descending

struct FileListItem {
    QString name;
    QString path;  // full path
    bool isFolder = false;
    bool isLink = false;
    bool found = false;  // false when the entry could not be read
    qint64 size = 0;
    QDateTime modified;
    QString typeName;
};

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit FileListModel(QObject* parent = nullptr);

    // Reloads `folder` (every entry, hidden ones included); empty clears the
    // list. Answers false when the folder cannot be read.
    bool Refresh(const QString& folder);
    // Sorts by column (0-3) and direction (0 ascending, 4 descending); stable.
    void Sort(int column, int direction);

    const QString& folder() const { return folder_; }
    int count() const { return static_cast<int>(items_.size()); }
    const FileListItem& item(int row) const { return items_.at(row); }
    QString GetItemPath(int row) const;
    int RowOfPath(const QString& path) const;

    void SetCutPaths(const QStringList& paths);
    void ClearCutMarks() { SetCutPaths({}); }
    bool IsCut(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // Display texts, shared with the status texts and the tests.
    static QString SizeText(const FileListItem& item);
    static QString TimeText(const QDateTime& local);

  private:
    QIcon IconFor(const FileListItem& item) const;

    QString folder_;
    QVector<FileListItem> items_;
    QStringList cutPaths_;
    QFileIconProvider icons_;
};

}  // namespace shelvix
