// "Create New Folder": makes a folder (and every missing level) under the
// parent folder it was opened for.
#pragma once

#include <QDialog>

class QLineEdit;

namespace shelvix {

class ShelvixContext;

class CNewFolderDlg : public QDialog {
    Q_OBJECT
  public:
    CNewFolderDlg(ShelvixContext& context, const QString& parentFolder, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return name_; }
    const QString& madePath() const { return path_; }
    // The Create button: creates the folder and closes, or reports and stays.
    void OnCreate();

  private:
    ShelvixContext& context_;
    QString parentFolder_;
    QString path_;
    QLineEdit* name_;
};

}  // namespace shelvix
