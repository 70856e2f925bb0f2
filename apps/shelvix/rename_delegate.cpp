/*
 * Passes an in-place editor's text to the rename callback, unless the text is empty or no callback
 * is set.
 */
#include "rename_delegate.h"

#include <QLineEdit>

namespace shelvix {

void RenameDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                  const QModelIndex& index) const {
    const auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit != nullptr && !edit->text().isEmpty() && rename_) {
        rename_(index, edit->text());
    }
}

}  // namespace shelvix
