// CMyLaunchBar: the launcher bar along the bottom of the main window, one
// button per launcher link and an empty drop button at the end. Clicking a
// button starts its program on the current folder; files dropped on it are
// opened with that program (or handed to the OCR wizard); a program dropped
// on the drop button is added to the store.
#pragma once

#include "launcher_store.h"

#include <QToolBar>

class QMimeData;
class QToolButton;

namespace shelvix {

class CMainFrame;
class ShelvixContext;

class CMyLaunchBar : public QToolBar {
    Q_OBJECT
  public:
    CMyLaunchBar(CMainFrame& frame, ShelvixContext& context, QWidget* parent = nullptr);

    // Fills the bar from `folder`; false when the folder cannot be read.
    bool LoadShortcuts(const QString& folder, bool large);
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    bool hasDropButton() const { return dropButton_ != nullptr; }
    const LauncherEntry& entry(int index) const { return buttons_.at(index).entry; }
    QToolButton* button(int id) const;
    int lastRightClicked() const { return rightClicked_; }
    void SetRightClicked(int id) { rightClicked_ = id; }

    // Clicking program button `id` (1100-1148).
    void OnButton(int id);
    // The drop decisions, by button id (-1: no button under the cursor).
    Qt::DropAction DragEffect(const QMimeData* data, int id) const;
    bool Drop(const QMimeData* data, int id);
    bool DropOnButton(const QString& linkFile, const QMimeData* data);

  signals:
    void rebuildRequested();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct Button {
        int id;
        LauncherEntry entry;
        QToolButton* widget;
    };
    int IdAt(const QPoint& pos) const;
    void Press(int id);
    void Clear();

    CMainFrame& frame_;
    ShelvixContext& context_;
    QList<Button> buttons_;
    QToolButton* dropButton_ = nullptr;
    int pressed_ = -1;
    int rightClicked_ = -1;
};

}  // namespace shelvix
