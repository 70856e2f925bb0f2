// "Rename Docbase's Alias Name": gives a docbase a new alias after the alias
// rules of the docbase tree.
#pragma once

#include <QDialog>

class QLineEdit;

namespace shelvix {

class DocbaseTreeModel;
class ShelvixContext;

class CRenameAliasDlg : public QDialog {
    Q_OBJECT
  public:
    CRenameAliasDlg(ShelvixContext& context, const DocbaseTreeModel& tree, const QString& location,
                    const QString& alias, QWidget* parent = nullptr);

    QLineEdit* aliasEdit() const { return alias_; }
    const QString& newAlias() const { return newAlias_; }
    void OnRename();

  private:
    ShelvixContext& context_;
    const DocbaseTreeModel& tree_;
    QString location_;
    QLineEdit* alias_;
    QString newAlias_;
};

}  // namespace shelvix
