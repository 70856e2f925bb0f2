/*
 * Runs the program from its arguments to its exit code. RunShelvix first claims the single
 * instance, so a second start ends before it touches settings or makes a window. The first start
 * then goes through InitInstance, ShowMainWindow, the event loop and ExitInstance, in that order.
 * Settings live in the context between loading and saving.
 */
#include "shelvix_app.h"

#include "first_start.h"
#include "main_frame.h"
#include "program_associations.h"
#include "shelvix_strings.h"
#include "splash_wnd.h"

#include "platform/qt/instance_channel.h"
#include "platform/qt/program_settings.h"
#include "platform/qt/qt_prompter.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>

namespace shelvix {
namespace {

// Without a primary screen a fixed 1024 x 768 area stands in, so loading the settings still gets a
// usable rectangle.
QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

CShelvixApp::CShelvixApp(ShelvixFolders folders, Prompter* prompter, QObject* parent)
    : QObject(parent), context_(std::move(folders), prompter) {}

// Defined here because unique_ptr needs the complete CMainFrame to delete it, and the header only
// declares the class. The frame goes before the context it was made with, as members are destroyed
// in reverse order.
CShelvixApp::~CShelvixApp() = default;

QString CShelvixApp::SettingsPath() {
    return platform::ProgramSettings::FilePathFor(LoadText(IDS_APP_TITLE));
}

bool CShelvixApp::InitInstance(bool showSplash) {
    QSettings store(SettingsPath(), QSettings::IniFormat);
    // Must come before the frame is made, so that its constructor finds the loaded settings in the
    // context.
    context_.settings() = LoadSettings(store, ScreenRect());
    CSplashWnd::EnableSplash(showSplash, false);
    frame_ = std::make_unique<CMainFrame>(context_);
    return true;
}

// Needs InitInstance first, as frame_ is null until then.
void CShelvixApp::ShowMainWindow() {
    if (context_.settings().maximized) {
        frame_->showMaximized();
    } else {
        frame_->show();
    }
}

void CShelvixApp::ExitInstance() {
    QSettings store(SettingsPath(), QSettings::IniFormat);
    SaveSettings(store, context_.settings());
}

int RunShelvix(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(LoadText(IDS_APP_TITLE));
    QApplication::setOrganizationName(QStringLiteral("Veltrane"));
    SplashEventFilter splashFilter;
    app.installEventFilter(&splashFilter);
    bool splash = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("/nologo") || arg == QLatin1String("-nologo")) {
            splash = false;
        }
    }
    // A second start brings the first window forward and ends silently.
    platform::InstanceServer instance(QStringLiteral("QuorvaneShelvixClass"));
    const auto claim = instance.Start();
    if (claim == platform::InstanceServer::Claim::kAlreadyRunning) {
        platform::BringInstanceForward(instance.window_class());
        return 0;
    }
    if (claim == platform::InstanceServer::Claim::kFailed) {
        return 0;
    }
    instance.SetCaption(LoadText(IDS_APP_TITLE));
    sondrel::SuiteFirstStart(sondrel::SondrelFolders::FromEnvironment(), sondrel::ReadOpenCommand);
    // Declared before shelvix so that it outlives it; the context keeps only a pointer to the
    // prompter.
    platform::QtPrompter prompter;
    CShelvixApp shelvix(ShelvixFolders::FromEnvironment(), &prompter);
    if (!shelvix.InitInstance(splash)) {
        return 0;
    }
    // With the frame as receiver, the connection ends when the frame is destroyed. A minimized
    // window is restored first, since raising it alone would not bring it back on screen.
    QObject::connect(&instance, &platform::InstanceServer::bringForwardRequested, shelvix.frame(),
                     [&shelvix] {
                         CMainFrame* frame = shelvix.frame();
                         if (frame->isMinimized()) {
                             frame->showNormal();
                         }
                         frame->raise();
                         frame->activateWindow();
                     });
    shelvix.ShowMainWindow();
    const int code = app.exec();
    // Runs after the event loop has ended, so changes made to the settings during the session are
    // saved.
    shelvix.ExitInstance();
    return code;
}

}  // namespace shelvix
