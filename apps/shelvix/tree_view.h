// CMyTreeView: the docbase tree pane. Selecting an item makes its folder the
// current folder; its commands create, rename, delete, exclude and paste
// docbases and folders, and it is a drag source and drop target.
#pragma once

#include "command_ids.h"
#include "docbase_tree_model.h"
#include "file_operations.h"

#include <QTimer>
#include <QTreeView>

class QMimeData;

namespace shelvix {

class CMainFrame;
class ShelvixContext;

class CMyTreeView : public QTreeView, public ShelvixPane {
    Q_OBJECT
  public:
    CMyTreeView(CMainFrame& frame, ShelvixContext& context, QWidget* parent = nullptr);

    DocbaseTreeModel& model() { return model_; }
    QStandardItem* SelectedItem() const;
    void SelectItem(QStandardItem* item);

    void LoadDocbases();
    void RefreshDocbases();
    // Selects the loaded item of `path`; nothing when none is loaded.
    void SelectFolder(const QString& path);
    QString StatusText() const;

    // Commands started by the frame.
    void OnNewDocbase();
    void OnNewFolder();

    bool HandlesCommand(int id) const override;
    bool IsCommandEnabled(int id) const override;
    void OnCommand(int id) override;

    // The drop decision: the effect for `data` with these keys over `item`.
    static Qt::DropAction DropEffectFor(const QMimeData* data, Qt::KeyboardModifiers keys);
    // Copies, moves or imports the dropped data into `folder`.
    bool DropData(const QMimeData* data, Qt::DropAction effect, const QString& folder);
    // Copy or move of a private-format path list into `folder`.
    bool PasteData(FileOp op, const QStringList& paths, const QString& folder);
    // Renames a folder item in place; false when refused or failed.
    bool RenameFolder(QStandardItem* item, const QString& newName);

    void ClearCutMark();

    // Whether the last selection came from the keyboard (the list follows
    // after the 500 ms pause).
    bool keyboardTimerActive() const { return keyTimer_.isActive(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supported) override;

  private:
    void OnSelectionChanged();
    void OnDelete();
    void OnExclude();
    void OnRename();
    void OnCopy(bool cut);
    void OnPaste();
    void ExpandFilled(QStandardItem* item);
    void UpdateStatusText(QStandardItem* item);
    QStandardItem* ItemAtPos(const QPoint& pos) const;

    CMainFrame& frame_;
    ShelvixContext& context_;
    DocbaseTreeModel model_;
    QTimer keyTimer_;
    bool fromKeyboard_ = false;
    QPersistentModelIndex cutItem_;
    QPersistentModelIndex dropHighlight_;
};

}  // namespace shelvix
