/*
 * Starts, runs and ends the program. RunMarkora builds the Qt application and hands the arguments
 * to InitInstance, which claims the single instance, fills the shared context, starts the engine
 * client and then builds the document and its window. The order matters: the document is built on
 * the context, and the client has to be started before the first folder or image is opened.
 * ExitInstance takes things down in an order of its own and also runs from the destructor.
 */
#include "markora_app.h"

#include "first_start.h"
#include "program_associations.h"

#include "markora_strings.h"
#include "splash_wnd.h"

#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"
#include "platform/qt/qt_prompter.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace markora {

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i == 0 && (a == QLatin1String("/s") || a == QLatin1String("/S"))) {
            line.scan = true;
            continue;
        }
        // A lone "/" fails the size test and so counts as a path. "/tmp" has the form of a switch
        // but exists on disk, so it is kept; "/Scan" names nothing and is dropped; "-s" has no
        // slash and becomes the path.
        const bool switch_form = a.size() > 1 && a[0] == '/' &&
                                 std::all_of(a.begin() + 1, a.end(), [](QChar c) { return c.isLetter(); });
        if (a.isEmpty() || (switch_form && !platform::PathExists(a.toStdString()))) {
            continue;
        }
        if (line.path.isEmpty()) line.path = a;
    }
    return line;
}

CMarkoraApp::CMarkoraApp(platform::Prompter* prompter) : prompter_(prompter) {}

// Covers the early returns of InitInstance, after which RunMarkora leaves without calling
// ExitInstance. On a normal run ExitInstance has already been called, so each step in it has to
// bear a second call.
CMarkoraApp::~CMarkoraApp() { ExitInstance(); }

bool CMarkoraApp::InitInstance(const QStringList& arguments, bool splash) {
    instance_ = std::make_unique<platform::InstanceServer>(QString::fromLatin1(kInstanceName));
    const auto claim = instance_->Start();
    if (claim == platform::InstanceServer::Claim::kAlreadyRunning) {
        if (platform::BringInstanceForward(QString::fromLatin1(kInstanceName))) {
            QApplication::beep();
            prompter_->Show(LoadText(IDS_MARKORA_3), platform::MessageIcon::kExclamation,
                            platform::MessageButtons::kOk, QStringLiteral("Warning"));
        }
        instance_.reset();
        return false;
    }
    if (claim == platform::InstanceServer::Claim::kFailed) {
        instance_.reset();
        return false;
    }
    CSplashWnd::EnableSplashScreen(splash, false);
    twain_.SetupIdentity();
    platform::twain::SetSourceManagerPrompter(prompter_);
    context_.imgtmp = platform::SuiteFolderPath(platform::SuiteFolder::kImgTmp);
    context_.inbox = platform::SuiteFolderPath(platform::SuiteFolder::kInbox);
    context_.home = platform::SuiteHome();
    context_.base_dir = platform::EngineProgramFolder().value_or(std::string());
    context_.profile = platform::WindowsFolder() + "/markora.ini";
    MarkEnv().profile = context_.profile;
    context_.prompter = prompter_;
    context_.client = &client_;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        context_.screen_width = screen->geometry().width();
        context_.screen_height = screen->geometry().height();
    }
    platform::CreateFolderPath(context_.imgtmp);
    if (const QelStatus rc = client_.Start(context_.base_dir, context_.imgtmp); rc != 0) {
        prompter_->Show(FormatText(IDS_MARKORA_2, QString::number(rc, 16)), platform::MessageIcon::kNone);
        return false;
    }
    doc_ = std::make_unique<CMarkoraDoc>(context_);
    frame_ = std::make_unique<CMainFrame>(doc_.get());
    frame_->set_twain(&twain_);
    // Region recognition runs the engine's recognize job, one step a call.
    doc_->SetRecognizeStep(QelPageRecognize);
    twain_.SetMainWindow(frame_.get());
    instance_->SetCaption(frame_->windowTitle());
    // The window is the context object of the connection, so Qt drops the connection when the
    // window is deleted and the lambda can't run on an empty frame_.
    QObject::connect(instance_.get(), &platform::InstanceServer::bringForwardRequested, frame_.get(), [this] {
        frame_->raise();
        frame_->activateWindow();
    });
    CSplashWnd::ShowSplashScreen(frame_.get());
    // While this is set, the document opens an empty folder without asking first. It is cleared
    // right after the first open, so later opens do ask.
    context_.splash_up = CSplashWnd::splash_up();
    const CommandLine line = ParseCommandLine(arguments);
    const bool opened = line.path.isEmpty() ? doc_->OnNewDocument() : doc_->OnOpenDocument(line.path);
    context_.splash_up = false;
    if (!opened) {
        return false;
    }
    if (line.scan) {
        if (!twain_.IsAvailable()) {
            prompter_->Show(LoadText(IDS_MARKORA_4), platform::MessageIcon::kNone, platform::MessageButtons::kOk,
                            QStringLiteral("Error"));
            return false;
        }
        // Acquire once the window is up, so the scanner's dialog opens over it.
        QTimer::singleShot(0, frame_.get(), [frame = frame_.get()] { frame->Command(32784); });
    }
    return true;
}

void CMarkoraApp::ExitInstance() {
    twain_.Close();
    twain_.SetMainWindow(nullptr);
    // The document owns the tiles and thumbnails that live in the frame's
    // views, so it goes first.
    doc_.reset();
    frame_.reset();
    // The client stops only after the document is gone, because the document's zoom object was
    // built on it.
    client_.Stop();
    instance_.reset();
}

int RunMarkora(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivix Imaging"));
    SplashEventFilter splash_filter;
    app.installEventFilter(&splash_filter);
    sondrel::SuiteFirstStart(sondrel::SondrelFolders::FromEnvironment(), sondrel::ReadOpenCommand);
    // Declared before the CMarkoraApp, which keeps a plain pointer to it, so it is destroyed after
    // that object.
    platform::QtPrompter prompter;
    CMarkoraApp markora(&prompter);
    // mid(1) drops the program name, so index 0 in ParseCommandLine is the first real argument. A
    // refused start still exits with code 0.
    if (!markora.InitInstance(QApplication::arguments().mid(1))) {
        return 0;
    }
    markora.frame()->show();
    const int code = app.exec();
    markora.ExitInstance();
    return code;
}

}  // namespace markora
