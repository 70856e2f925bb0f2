// "New DocBase Dialog": registers a folder (made when missing) as a docbase
// under an alias, after the alias and import rules of the docbase tree.
#pragma once

#include <QDialog>

class QLineEdit;

namespace shelvix {

class DocbaseTreeModel;
class ShelvixContext;

class CNewDocbaseDlg : public QDialog {
    Q_OBJECT
  public:
    CNewDocbaseDlg(ShelvixContext& context, const DocbaseTreeModel& tree,
                   QWidget* parent = nullptr);

    QLineEdit* locationEdit() const { return location_; }
    QLineEdit* aliasEdit() const { return alias_; }
    // After success: the full location and the trimmed alias.
    const QString& location() const { return fullLocation_; }
    const QString& alias() const { return trimmedAlias_; }

    void OnBrowse();
    // OK: closes with 1063 when the docbase link was written.
    void OnOk();

    // The alias that a location text suggests (its last component).
    static QString AliasForLocation(const QString& location, const QString& current);

  private:
    ShelvixContext& context_;
    const DocbaseTreeModel& tree_;
    QLineEdit* location_;
    QLineEdit* alias_;
    QString fullLocation_;
    QString trimmedAlias_;
};

}  // namespace shelvix
