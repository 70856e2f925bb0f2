// "Import": a list of files (chosen with Add, or given by a drop or a paste of
// foreign files) copied or moved into a destination folder.
#pragma once

#include "dialog_helpers.h"

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace shelvix {

class ShelvixContext;

class CImportFilesDlg : public QDialog {
    Q_OBJECT
  public:
    CImportFilesDlg(ShelvixContext& context, const QString& destination,
                    const QStringList& dropped = {}, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    const MethodGroup& method() const { return method_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* clearButton() const { return clear_; }
    QStringList Paths() const;

    void OnAdd();
    void OnRemove();
    void OnClear();
    // OK: copies or moves every entry; closes with 1064 on success, else Cancel.
    void OnOk();

  private:
    void UpdateButtons();

    ShelvixContext& context_;
    QString destination_;
    QListWidget* list_;
    MethodGroup method_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* clear_;
    QPushButton* ok_;
};

}  // namespace shelvix
