// CSondrelDlg: Sondrel's one dialog. Start prepares the default links, walks
// the fixed roots for document folders, registers them as docbases and
// closes the dialog; the work itself lives in default_links and folder_search.
#pragma once

#include <QDialog>
#include <functional>

#include "default_links.h"
#include "folder_search.h"
#include "platform/qt/prompter.h"
#include "sondrel_folders.h"

class QLabel;
class QPushButton;

namespace sondrel {

// Control ids of dialog template 102, used as object names ("control1000").
enum ControlId { IDC_START = 1000, IDC_INTRO = 1001, IDC_FOLDER = 1002, IDC_HEADING = 1003 };

class CSondrelDlg : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        SondrelFolders folders;
        AssociationLookup lookup;
        // Called at Start: the roots and skips of this run.
        std::function<SearchSetup()> setup;
        platform::Prompter* prompter = nullptr;
    };

    explicit CSondrelDlg(Services services, QWidget* parent = nullptr);

    // Button 1000: the whole run; the dialog closes (accepted) when it ends.
    void OnStart();

    QPushButton* startButton() const { return start_; }
    QLabel* control(ControlId id) const;

  signals:
    // Each folder the search looks at, after the dialog shows it.
    void folderExamined(const QString& path);

  private:
    void SetText(QLabel* label, unsigned string_id);
    void ShowFolder(const std::string& path);

    Services services_;
    QPushButton* start_ = nullptr;
    QLabel* intro_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* heading_ = nullptr;
};

}  // namespace sondrel
