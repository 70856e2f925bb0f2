// CMainFrame: the main window. The page strip on the left, the Image view or
// the Mark view on the right, the two menus, the main and mark toolbars with
// the zoom box, and the six status panes. Commands carry their numbers, so
// menus, toolbars, tests and the program's own messages send the same ones.
#pragma once

#include "markora_doc.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>

#include <map>
#include <optional>

class QLineEdit;
class QSpinBox;
class QSplitter;
class QStackedWidget;


namespace markora {

// The marker of a running main window, answered to "find".
inline constexpr const char* kWindowMarker = "Velkor 0312";

class CZoomBar : public QToolBar {
    Q_OBJECT
  public:
    explicit CZoomBar(QWidget* parent);
    void SetZoomSelection(int item);
    QComboBox* combo() const { return combo_; }
  signals:
    void zoomCommand(int id);

  private:
    QComboBox* combo_;
};

class CGotoPageDlg : public QDialog {
    Q_OBJECT
  public:
    CGotoPageDlg(int highest, int initial, platform::Prompter* prompter, QWidget* parent);
    int page() const;
    void accept() override;

  private:
    int highest_;
    platform::Prompter* prompter_;
    QSpinBox* spin_;
};

class CNewFileDlg : public QDialog {
    Q_OBJECT
  public:
    CNewFileDlg(CMarkoraDoc* doc, const QString& old_name, QWidget* parent);
    QString GetNewName() const;
    void accept() override;

  private:
    CMarkoraDoc* doc_;
    QLineEdit* edit_;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(CMarkoraDoc* doc);
    ~CMainFrame() override;

    CImgView* img_view() const { return img_view_; }
    CPageView* page_view() const { return page_view_; }
    CMarkViewerView* mark_view() const { return mark_view_; }
    CZoomBar* zoom_bar() const { return zoom_bar_; }
    QToolBar* main_bar() const { return main_bar_; }

    // Runs a command as the menus do; false when it is disabled.
    bool Command(int id);
    bool IsEnabled(int id);
    bool IsChecked(int id);
    QAction* ActionFor(int id) const;

    void SwitchMenu(bool mark_view);
    void ShowMarkBars(bool mark_view);
    void UpdateStatusPanes(bool mark_view);
    void ShowRightView(bool mark_view);
    void SetZoomBox(int level);
    void SetPane(int pane, const QString& text);
    QString PaneText(int pane) const;
    void ShowProgress(int percent);
    void OnDocumentOpened();
    std::optional<QString> AskNewFileName(const QString& old_name);
    // A scanned page handed over as a packed DIB.
    bool OnScannedPage(const QByteArray& dib);

  private:
    void BuildActions();
    QAction* MakeAction(int id, const QString& text, const QKeySequence& key = {});
    void UpdateCommandStates();
    void OpenFolder();

    CMarkoraDoc* doc_;
    QSplitter* splitter_;
    QStackedWidget* right_;
    CPageView* page_view_;
    CImgView* img_view_;
    CMarkViewerView* mark_view_;
    QToolBar* main_bar_;
    CZoomBar* zoom_bar_;
    QLabel* panes_[6] = {};
    QProgressBar* progress_ = nullptr;
    std::map<int, QAction*> actions_;
    bool mark_bar_wanted_ = true;
    class QTimer* idle_ = nullptr;
};

}  // namespace markora
