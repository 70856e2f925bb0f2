// CMyListView: the file list pane. It shows the current folder in one of four
// modes (large icons, details, small icons, list) through one model and one
// selection, carries the commands on the selected files, and is a drag source
// and drop target.
#pragma once

#include "command_ids.h"
#include "file_list_model.h"
#include "file_operations.h"

#include <QStackedWidget>

class QItemSelectionModel;
class QListView;
class QMimeData;
class QTreeView;
class QAbstractItemView;

namespace shelvix {

class CMainFrame;
class ShelvixContext;

class CMyListView : public QStackedWidget, public ShelvixPane {
    Q_OBJECT
  public:
    CMyListView(CMainFrame& frame, ShelvixContext& context, QWidget* parent = nullptr);

    FileListModel& model() { return model_; }
    QAbstractItemView* currentView() const;
    QTreeView* detailsView() const { return details_; }

    void Refresh();
    void SetViewStyle(int mode);
    int viewStyle() const { return mode_; }
    void Sort();
    void OnHeaderClicked(int column);

    QList<int> SelectedRows() const;
    QStringList SelectedPaths() const;
    void SelectRows(const QList<int>& rows);
    void ClearCutMarks();
    QString StatusText() const;

    bool HandlesCommand(int id) const override;
    bool IsCommandEnabled(int id) const override;
    void OnCommand(int id) override;

    // Drops: the effect rule and the drop itself (headless tests use these).
    Qt::DropAction DragOverEffect(const QMimeData* data, Qt::KeyboardModifiers keys,
                                  int rowUnderCursor, bool fromThisList) const;
    bool DropOn(const QMimeData* data, Qt::DropAction effect, int rowUnderCursor);
    bool DropData(const QMimeData* data, Qt::DropAction effect, const QString& folder);
    bool PasteData(FileOp op, const QStringList& paths, const QString& folder);
    bool RenameItem(int row, const QString& newName);
    void OnActivated(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetupView(QAbstractItemView* view);
    void OnLaunch();
    void OnDelete();
    void OnCopy(bool cut);
    void OnPaste();
    void OnPrint();
    void OnScrivixEasy();
    void UpdateStatusText();
    void StartListDrag();

    CMainFrame& frame_;
    ShelvixContext& context_;
    FileListModel model_;
    QItemSelectionModel* selection_;
    QTreeView* details_;
    QListView* icons_;
    int mode_ = 1;
    bool dragging_ = false;
};

}  // namespace shelvix
