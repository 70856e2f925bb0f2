// Properties of a file or folder: our own dialog with its name, type,
// location, size, times and permissions.
#pragma once

#include <QDialog>

namespace shelvix {

class CPropertiesDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CPropertiesDlg(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return path_; }

  private:
    QString path_;
};

}  // namespace shelvix
