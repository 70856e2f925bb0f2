/*
 * Runs the program from start to exit: RunTarvik() sets up Qt and the prompter, then calls
 * InitInstance() and ExitInstance() in that order. InitInstance() reads the settings, runs the
 * wizard modally, copies its answers into a BatchInput and, after Finish, passes that to one
 * batch. The settings_ member is the shared state: loaded before the wizard exists, handed to the
 * batch and saved last.
 */
#include "tarvik_app.h"

#include <QApplication>

#include "first_start.h"
#include "program_associations.h"

#include "platform/qt/instance_channel.h"
#include "platform/qt/program_settings.h"
#include "platform/qt/prompter.h"
#include "platform/qt/qt_prompter.h"
#include "progress_dlg.h"
#include "tarvik_batch.h"
#include "tarvik_sheet.h"
#include "tarvik_strings.h"
#include "wizard_pages.h"

namespace tarvik {

CTarvikApp::CTarvikApp(platform::Prompter& prompter, QObject* parent)
    : QObject(parent), prompter_(prompter) {}

CTarvikApp::~CTarvikApp() = default;

void CTarvikApp::LoadSettings() {
    platform::ProgramSettings store(QString::fromUtf8(kRegistryName));
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    settings_ = tarvik::LoadSettings(store);
}

void CTarvikApp::SaveSettings() {
    platform::ProgramSettings store(QString::fromUtf8(kRegistryName));
    tarvik::SaveSettings(store, settings_);
}

bool CTarvikApp::InitInstance() {
    LoadSettings();
    BatchInput input;
    int result = 0;
    {
        // The inner block ends the wizard's life before the batch starts, so whatever the batch
        // needs is copied into input inside it.
        CTarvik sheet(*this);
        sheet_ = &sheet;
        // Other programs find the open wizard and hand it files; the channel
        // goes with the wizard, so no block reaches a closed page and a
        // later hand-off starts a new wizard. A second wizard runs without it.
        std::unique_ptr<platform::InstanceServer> channel;
        if (listen_) {
            channel =
                std::make_unique<platform::InstanceServer>(QString::fromUtf8(kWizardWindowClass));
            if (channel->Start() == platform::InstanceServer::Claim::kClaimed) {
                channel->SetCaption(sheet.windowTitle());
                connect(&sheet, &CTarvik::captionChanged, channel.get(),
                        &platform::InstanceServer::SetCaption);
                connect(channel.get(), &platform::InstanceServer::dropFilesReceived, &sheet,
                        &CTarvik::PostDropBlock);
                connect(channel.get(), &platform::InstanceServer::bringForwardRequested, &sheet,
                        [&sheet] {
                            // Raising and activating a window does not restore a minimized one, so
                            // that is done first.
                            if (sheet.isMinimized()) {
                                sheet.showNormal();
                            }
                            sheet.raise();
                            sheet.activateWindow();
                        });
            } else {
                channel.reset();
            }
        }
        // Sent before the modal run, which returns only when the wizard is done; RunTarvik() uses
        // it to make the wizard the owner of the prompter's dialogs.
        emit sheetCreated(&sheet);
        result = prompter_.RunDialog(sheet);
        channel.reset();
        input.paths = sheet.source().paths();
        input.export_name = sheet.exportPage().fileName();
        sheet_ = nullptr;
    }
    if (result == CTarvik::kFinishResult) {
        // Taken only now, after the wizard has closed, so changes made to settings() while it was
        // open reach the batch.
        input.settings = settings_;
        thumb::CProgressDlg progress(thumb::CProgressDlg::Layout::kBatch,
                                     LoadText(IDS_PROGRESS_CAPTION));
        progress.Create(nullptr);
        CTarvikBatch batch(prompter_, progress);
        batch.RunBatch(input);
        progress.DestroyWindow();
    }
    // The answer is the same with or without a batch; RunTarvik() ignores it and goes on to
    // ExitInstance().
    return false;
}

void CTarvikApp::ExitInstance() {
    SaveSettings();
}

int RunTarvik(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(LoadText(IDS_SHEET_CAPTION));
    QApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarvik/128")));
    sondrel::SuiteFirstStart(sondrel::SondrelFolders::FromEnvironment(), sondrel::ReadOpenCommand);
    platform::QtPrompter prompter;
    CTarvikApp tarvik(prompter);
    tarvik.SetListenForHandOff(true);
    QObject::connect(&tarvik, &CTarvikApp::sheetCreated,
                     [&prompter](CTarvik* sheet) { prompter.SetOwner(sheet); });
    tarvik.InitInstance();
    prompter.SetOwner(nullptr);
    tarvik.ExitInstance();
    return 0;
}

}  // namespace tarvik
