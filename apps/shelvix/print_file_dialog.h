// "Print": prints one file on the printer chosen here (the user's default
// printer is preselected), for this job only.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace shelvix {

class ShelvixContext;

class CPrintFileDlg : public QDialog {
    Q_OBJECT
  public:
    CPrintFileDlg(ShelvixContext& context, const QString& file, QWidget* parent = nullptr);

    QComboBox* printerBox() const { return printers_; }
    QLineEdit* fileEdit() const { return file_; }
    // Print: closes, then prints the file on the chosen printer.
    void OnPrint();
    // Whether the last OnPrint sent a job that was accepted.
    bool printed() const { return printed_; }

  private:
    ShelvixContext& context_;
    QLineEdit* file_;
    QString folder_;
    QComboBox* printers_;
    bool printed_ = false;
};

}  // namespace shelvix
