// CMainFrame: Shelvix's main window. It wires the docbase tree, the file list,
// the toolbar, the status bar and the launcher bar together, owns the menu
// commands that do not depend on the active pane, routes the others to it,
// and refreshes the views when the current folder changes.
#pragma once

#include "command_ids.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

namespace shelvix {

class CMyLaunchBar;
class CMyListView;
class CMyTreeView;
class ShelvixContext;

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(ShelvixContext& context, QWidget* parent = nullptr);
    ~CMainFrame() override;

    ShelvixContext& context() { return context_; }
    CMyTreeView* tree() const { return tree_; }
    CMyListView* list() const { return list_; }
    CMyLaunchBar* launchBar() const { return launchBar_; }
    QToolBar* toolBar() const { return toolBar_; }

    // The command's action (menus, toolbar and pop-up menus share them).
    QAction* action(int id) const { return actions_.value(id); }
    // Runs a command as if chosen from a menu (after updating its state);
    // false when it is disabled.
    bool RunCommand(int id);
    // Brings every action's enabled, checked and text state up to date.
    void UpdateCommandUI();

    QString GetCurrentFolder() const;
    void SetCurrentFolder(const QString& path);
    void RequestRefresh(bool deferred);
    void RefreshViews();
    void RebuildLauncherBar();
    void SetActivePane(ShelvixPane* pane);
    ShelvixPane* activePane() const { return activePane_; }
    void SetObjectsText(const QString& text);
    QString objectsText() const;

    // Pop-up menus of the panes and the launcher bar, by resource number.
    QMenu* PopupMenu(int resource);
    // The frame's one-second tick (also driven by tests).
    void OnTimer();

    bool sideBySide() const { return sideBySide_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void CreateActions();
    QAction* AddAction(int id, const QString& text, const QList<QKeySequence>& keys = {});
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateLauncherBar();
    void OnFrameCommand(int id);
    bool IsFrameCommandEnabled(int id) const;
    void StoreWindowState();

    void OnNew();
    void OnImportDirectory();
    void OnImportFiles();
    void OnScan();
    void OnExploreSideBySide();
    void OnFastFind();
    void OnDosPrompt();
    void OnSetListMode(int mode);
    void OnSort(int column, int direction);
    void OnToggleAppBar();
    void OnShowDb();
    void OnAbout();
    void OnUpOneLevel();
    void OnLauncherMenu(int id);

    ShelvixContext& context_;
    QSplitter* splitter_ = nullptr;
    CMyTreeView* tree_ = nullptr;
    CMyListView* list_ = nullptr;
    CMyLaunchBar* launchBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* objectsPane_ = nullptr;
    ShelvixPane* activePane_ = nullptr;
    QHash<int, QAction*> actions_;
    QHash<int, QMenu*> popups_;
    QTimer timer_;
    bool sideBySide_ = false;
    QRect savedGeometry_;
    bool closing_ = false;
};

}  // namespace shelvix
