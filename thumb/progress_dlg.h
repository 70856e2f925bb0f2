// CProgressDlg: the modeless progress window of long engine work that runs on
// the caller's thread (Tarvik's batch, thumb's CreateThumbnail). Every bar
// update and every Cancel check first runs all pending events, which is the
// only time the user interface is served while the work goes on; no thread,
// no timer. Tarvik's layout has a file text, a count text, an overall bar, a
// step text, a stage bar and Cancel; thumb's has a step text and one bar.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace thumb {

class CProgressDlg : public QDialog {
    Q_OBJECT
  public:
    enum class Layout {
        kBatch,      // Tarvik's window (232 x 111 dialog units)
        kThumbnail,  // thumb's window (186 x 50 dialog units)
    };
    // Control ids of the layouts, kept as object names "control<id>".
    static constexpr int kStageBar = 1003;
    static constexpr int kStepText = 1005;
    static constexpr int kFileText = 1015;
    static constexpr int kOverallBar = 1016;
    static constexpr int kCountText = 1017;

    // Builds the window's controls; nothing is shown until Create.
    CProgressDlg(Layout layout, const QString& caption);
    ~CProgressDlg() override;

    // Disables the owner (the active window when none is given) while the
    // window exists, when it was enabled, and shows the window.
    bool Create(QWidget* owner);
    // Enables the owner again and hides the window.
    void DestroyWindow();
    // Runs every pending event of the thread.
    void PumpMessages();

    void SetStepText(const QString& text);
    // Pump, then set the stage bar; answer its previous position.
    int SetStagePos(int position);

    // Tarvik's window.
    void SetFileText(const QString& text);
    void SetCountText(const QString& text);
    int SetOverallPos(int position);
    // Pump, then answer the cancel flag and clear it.
    bool CheckCancel();

    // thumb's window: the stage bar's range and step (no pump).
    void SetRange(int lower, int upper);
    void SetStep(int step);
    // Pump, then move the bar; answer its previous position.
    int OffsetPos(int delta);
    int StepIt();

    Layout layout() const { return layout_; }
    bool cancelRequested() const { return cancel_; }
    QString stepText() const;
    QString fileText() const;
    QString countText() const;
    int stagePos() const;
    int overallPos() const;
    QPushButton* cancelButton() const { return cancel_button_; }

  signals:
    // Emitted when a text changes (control id, text): lets a watcher follow
    // the work without reading the window.
    void textChanged(int control, const QString& text);

  protected:
    // Enter never closes the window.
    void accept() override {}
    // Escape, the Cancel button and the window's close box: Tarvik's window
    // takes them as a cancel request, thumb's ignores them.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* AddText(int id, int x, int y, int w, int h);
    QProgressBar* AddBar(int id, int x, int y, int w, int h);
    void EnableOwner();

    Layout layout_;
    QLabel* step_text_ = nullptr;
    QLabel* file_text_ = nullptr;
    QLabel* count_text_ = nullptr;
    QProgressBar* stage_bar_ = nullptr;
    QProgressBar* overall_bar_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    int lower_ = 0;
    int upper_ = 100;
    int step_ = 10;
    bool cancel_ = false;
    QPointer<QWidget> owner_;
    bool owner_disabled_ = false;
};

}  // namespace thumb
