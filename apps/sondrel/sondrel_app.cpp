/*
 * Gathers the folders, the association lookup and the prompter into the dialog's services, does
 * the first-start work, then runs the dialog.
 */
#include "sondrel_app.h"

#include <QApplication>

#include "first_start.h"
#include "folder_search.h"
#include "platform/qt/qt_prompter.h"
#include "program_associations.h"
#include "sondrel_dlg.h"
#include "sondrel_folders.h"

namespace sondrel {

int RunSondrel(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondrel"));
    // Declared before the dialog, which keeps a plain pointer to it, so the prompter is destroyed
    // after the dialog.
    platform::QtPrompter prompter;
    CSondrelDlg::Services services;
    services.folders = SondrelFolders::FromEnvironment();
    services.lookup = ReadOpenCommand;
    SuiteFirstStart(services.folders, services.lookup);
    services.setup = [folders = services.folders] {
        return DefaultSearchSetup({folders.data, folders.program});
    };
    services.prompter = &prompter;
    CSondrelDlg dialog(services);
    dialog.exec();
    return 0;
}

}  // namespace sondrel
