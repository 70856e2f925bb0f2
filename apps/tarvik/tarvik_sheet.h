// CTarvik: the wizard sheet, a dialog with a stack of the five pages and the
// wizard buttons Back, Next, Finish and Cancel. Each page's caption is the
// window's title while it shows. Files dropped on the sheet, or handed over
// by another program as a DROPFILES block, go to the step-1 page.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>

class QMimeData;
class QPushButton;
class QStackedWidget;

namespace tarvik {

class CTarvikApp;
class CTarvikPage;
class CTarvikPageSetSource;
class CTarvikPageSetLocate;
class CTarvikPageSetRecognize;
class CTarvikPageSetExport;
class CTarvikPageEnd;

class CTarvik : public QDialog {
    Q_OBJECT
  public:
    // The result of a sheet ended with Finish (the wizard's finish command).
    static constexpr int kFinishResult = 12325;

    explicit CTarvik(CTarvikApp& app, QWidget* parent = nullptr);
    ~CTarvik() override;

    CTarvikApp& app() const { return app_; }
    // Buttons as a page asks for them (kWizBack | kWizNext | kWizFinish).
    void SetWizardButtons(int buttons);
    int wizardButtons() const { return buttons_; }
    int activeIndex() const;
    CTarvikPage* activePage() const;

    // The buttons, as the user presses them.
    void PressBack();
    void PressNext();
    void PressFinish();
    void PressCancel();

    // Files dropped on the sheet or handed over: given to step 1 once the
    // event loop runs again (the drop is posted, not sent).
    void PostDropFiles(const QStringList& paths);
    // A DROPFILES block from another program, checked before any path is
    // taken; a block that fails the checks is dropped.
    void PostDropBlock(const QByteArray& block);
    // A drop of text/uri-list on the sheet: its local files, posted as above.
    void DropMimeData(const QMimeData& data);

    CTarvikPageSetSource& source() const { return *source_; }
    CTarvikPageSetLocate& locate() const { return *locate_; }
    CTarvikPageSetRecognize& recognize() const { return *recognize_; }
    CTarvikPageSetExport& exportPage() const { return *export_; }
    CTarvikPageEnd& end() const { return *end_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* finishButton() const { return finish_; }
    QPushButton* cancelButton() const { return cancel_; }

  signals:
    // The window title changed (the caption answered to "find").
    void captionChanged(const QString& caption);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void reject() override;

  private:
    void Activate(int index);

    CTarvikApp& app_;
    QStackedWidget* stack_ = nullptr;
    CTarvikPageSetSource* source_ = nullptr;
    CTarvikPageSetLocate* locate_ = nullptr;
    CTarvikPageSetRecognize* recognize_ = nullptr;
    CTarvikPageSetExport* export_ = nullptr;
    CTarvikPageEnd* end_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int buttons_ = 0;
};

}  // namespace tarvik
