// "Import Directory Dialog": copies or moves a whole folder into the current
// folder.
#pragma once

#include "dialog_helpers.h"

#include <QDialog>

class QLineEdit;

namespace shelvix {

class ShelvixContext;

class CImportDirDlg : public QDialog {
    Q_OBJECT
  public:
    CImportDirDlg(ShelvixContext& context, const QString& destination, QWidget* parent = nullptr);

    QLineEdit* folderEdit() const { return folder_; }
    const MethodGroup& method() const { return method_; }
    void OnBrowse();
    // The Import button: closes with 1064 when the import succeeded.
    void OnImport();

  private:
    ShelvixContext& context_;
    QString destination_;
    QLineEdit* folder_;
    MethodGroup method_;
};

}  // namespace shelvix
