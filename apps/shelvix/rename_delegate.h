// Item delegate for renaming in place: the edited text goes to a rename
// function instead of the model, so a label changes only when the file
// system did (the next refresh shows the new name).
#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace shelvix {

class RenameDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using RenameFn = std::function<void(const QModelIndex&, const QString&)>;
    RenameDelegate(RenameFn rename, QObject* parent)
        : QStyledItemDelegate(parent), rename_(std::move(rename)) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

  private:
    RenameFn rename_;
};

}  // namespace shelvix
