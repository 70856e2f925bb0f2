// The question shown at load for a docbase whose folder is gone: Remove its
// link, Ignore it, or Search for the folder (the user points at it).
#pragma once

#include <QDialog>

namespace shelvix {

class ShelvixContext;

class CMissingDocbaseDlg : public QDialog {
    Q_OBJECT
  public:
    CMissingDocbaseDlg(ShelvixContext& context, const QString& linkFile, const QString& target,
                       QWidget* parent = nullptr);

    const QString& target() const { return target_; }
    void OnRemove();
    void OnIgnore();
    void OnSearch();

  private:
    ShelvixContext& context_;
    QString linkFile_;
    QString target_;
};

}  // namespace shelvix
