// The docbase tree's items: one root, one item per docbase and, loaded on
// demand, each docbase's sub-folders. The kind of an item decides which
// commands apply; the docbase texts follow the ShowAlias setting.
#pragma once

#include "docbase_store.h"

#include <QStandardItemModel>

#include <functional>

namespace shelvix {

enum class TreeKind : int { Root = 0, Docbase = 1, Folder = 2, Missing = 3 };

enum TreeRole : int {
    kKindRole = Qt::UserRole + 1,
    kPathRole,
    kAliasRole,
    kHasSubfoldersRole,  // shows a children button
    kFilledRole,         // sub-folders were filled in once
};

// Answer of the missing-docbase question at load.
enum class MissingChoice { Remove, Ignore, Search };
struct MissingAnswer {
    MissingChoice choice = MissingChoice::Ignore;
    QString target;  // the target found by Search
};

class DocbaseTreeModel : public QStandardItemModel {
    Q_OBJECT
  public:
    using MissingHandler = std::function<MissingAnswer(const QString& link, const QString& target)>;

    explicit DocbaseTreeModel(QObject* parent = nullptr);

    void SetShowAlias(bool show);
    bool showAlias() const { return showAlias_; }

    // Rebuilds the tree from the store; `missing` decides about docbases
    // whose folder does not exist. Reports failed additions through `onAddFailed`.
    void LoadDocbases(const DocbaseStore& store, const MissingHandler& missing,
                      const std::function<void(const QString&)>& onAddFailed);
    QStandardItem* AddDocbase(const QString& path, const QString& alias);
    void RefreshDocbases();
    // False when the item was deleted.
    bool RefreshItem(QStandardItem* item);
    void FillChildren(QStandardItem* item);

    QStandardItem* root() const { return root_; }
    QList<QStandardItem*> Docbases() const;
    static TreeKind KindOf(const QStandardItem* item);
    static QString PathOf(const QStandardItem* item);
    static QString AliasOf(const QStandardItem* item);
    void SetItemAlias(QStandardItem* item, const QString& alias);

    // 0 or the message number for an alias / an import location.
    int CheckAlias(const QString& alias) const;
    int CheckImport(const QString& location) const;

    // The loaded item whose folder is `path`, searched depth-first; or null.
    QStandardItem* FindFolder(const QString& path) const;
    // Status-bar text for the item.
    QString StatusText(const QStandardItem* item) const;

    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

  private:
    void SetKindLook(QStandardItem* item, TreeKind kind);
    void InsertSorted(QStandardItem* parent, QStandardItem* child);
    static QStandardItem* FindIn(QStandardItem* item, const QString& path);

    QStandardItem* root_ = nullptr;
    bool showAlias_ = true;
};

}  // namespace shelvix
