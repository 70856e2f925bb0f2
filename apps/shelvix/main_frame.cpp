/*
 * Builds the main window around a folder tree and a file list and sends each command to the part
 * that carries it out. AddAction makes one shared QAction per command id; menus, toolbar and
 * shortcuts all end in RunCommand, which brings the enabled states up to date and then calls
 * either the active pane or OnFrameCommand. Current folder, sort order and settings live in the
 * ShelvixContext, and UpdateCommandUI derives texts, check marks and enabled states from it and
 * from the widgets. A timer carries out refreshes that were only flagged in the context. The
 * constructor depends on its order: panes, then actions, then the menus and bars that look actions
 * up by id.
 */
#include "main_frame.h"

#include "import_dir_dialog.h"
#include "import_files_dialog.h"
#include "launch_bar.h"
#include "list_view.h"
#include "program_starts.h"
#include "properties_dialog.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"
#include "splash_wnd.h"
#include "tree_view.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace shelvix {
namespace {

constexpr int kTreeWidth = 200;
constexpr int kObjectsPaneWidth = 200;
constexpr int kTickMs = 1000;
// Also fixes the first split: the list gets the 820 - 200 = 620 pixels that the tree leaves over.
constexpr QSize kDefaultSize(820, 560);

QIcon StyleIcon(QStyle::StandardPixmap kind) {
    return QApplication::style()->standardIcon(kind);
}

// The desktop's icon theme wins; the style's standard icon is used when the theme lacks the name.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), StyleIcon(fallback));
}

// Ids not listed get a null icon, which AddAction sets just the same, so such a command simply
// shows without one.
QIcon CommandIcon(int id) {
    switch (id) {
        case ID_FILE_NEW:
            return ThemeIcon("folder-new", QStyle::SP_FileDialogNewFolder);
        case ID_IMPORT_DIRECTORY:
            return ThemeIcon("folder-open", QStyle::SP_DirOpenIcon);
        case ID_IMPORT_FILES:
            return ThemeIcon("document-open", QStyle::SP_FileIcon);
        case ID_FILE_DELETE:
            return ThemeIcon("edit-delete", QStyle::SP_TrashIcon);
        case ID_TOOLS_DOSPROMPT:
            return ThemeIcon("utilities-terminal", QStyle::SP_ComputerIcon);
        case ID_TOOLS_FASTFIND:
            return ThemeIcon("system-search", QStyle::SP_FileDialogContentsView);
        case ID_FILE_PRINT:
            return ThemeIcon("document-print", QStyle::SP_DriveFDIcon);
        case ID_TOOLS_EXPLORER:
            return ThemeIcon("system-file-manager", QStyle::SP_DirHomeIcon);
        case ID_EDIT_CUT:
            return ThemeIcon("edit-cut", QStyle::SP_DialogDiscardButton);
        case ID_EDIT_COPY:
            return ThemeIcon("edit-copy", QStyle::SP_FileLinkIcon);
        case ID_EDIT_PASTE:
            return ThemeIcon("edit-paste", QStyle::SP_DialogSaveButton);
        case ID_FILE_PROPERTIES:
            return ThemeIcon("document-properties", QStyle::SP_FileDialogInfoView);
        case ID_UP_ONE_LEVEL:
            return ThemeIcon("go-up", QStyle::SP_FileDialogToParent);
        case ID_VIEW_LARGEICON:
            return ThemeIcon("view-list-icons", QStyle::SP_FileDialogListView);
        case ID_VIEW_SMALLICON:
            return ThemeIcon("view-list-compact", QStyle::SP_FileDialogListView);
        case ID_VIEW_LIST:
            return ThemeIcon("view-list-text", QStyle::SP_FileDialogListView);
        case ID_VIEW_DETAIL:
            return ThemeIcon("view-list-details", QStyle::SP_FileDialogDetailedView);
        default:
            return QIcon();
    }
}

// Decides whether a command belongs to the active pane or to the frame. UpdateCommandUI and
// RunCommand both ask here, so the side that enables a command is also the side that runs it. A
// new pane command has to be added to this list: otherwise the defaults further down would show it
// as enabled, and OnFrameCommand would ignore it.
bool IsViewCommand(int id) {
    switch (id) {
        case ID_FILE_DELETE:
        case ID_FILE_RENAME:
        case ID_FILE_PROPERTIES:
        case ID_FILE_EXCLUDE:
        case ID_FILE_PRINT:
        case ID_LIST_LAUNCH:
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE:
        case ID_EDIT_SELECT_ALL:
        case ID_EDIT_INVERT:
        case ID_TOOLS_SCRIVIXPRO:
        case ID_TOOLS_IMAGING:
        case ID_TOOLS_EASY:
            return true;
        default:
            return false;
    }
}

}  // namespace

CMainFrame::CMainFrame(ShelvixContext& context, QWidget* parent)
    : QMainWindow(parent), context_(context) {
    setObjectName(QStringLiteral("QuorvaneShelvixClass"));
    setWindowTitle(LoadText(IDS_APP_TITLE));
    setWindowIcon(StyleIcon(QStyle::SP_DriveHDIcon));

    splitter_ = new QSplitter(Qt::Horizontal, this);
    tree_ = new CMyTreeView(*this, context_, splitter_);
    list_ = new CMyListView(*this, context_, splitter_);
    splitter_->addWidget(tree_);
    splitter_->addWidget(list_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kTreeWidth, kDefaultSize.width() - kTreeWidth});
    setCentralWidget(splitter_);
    // Set before the first UpdateCommandUI, which asks the active pane about its commands.
    activePane_ = tree_;

    // Actions come first because the menus and the toolbar fetch them by id. UpdateCommandUI does
    // nothing until both the toolbar and the launcher bar exist, so calls that arrive while these
    // steps run do no harm.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateLauncherBar();

    const QRect saved = context_.settings().windowPos;
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1024, 768);
    // The saved position counts only if both corners lie on the primary screen. On a 1024 x 768
    // screen, a window 820 wide saved at x = 900 would end at 1719, so the default size is used
    // instead.
    if (saved.isValid() && screen.contains(saved.topLeft()) &&
        screen.contains(saved.bottomRight())) {
        setGeometry(saved);
    } else {
        resize(kDefaultSize);
    }

    CSplashWnd::ShowSplash(this);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &CMainFrame::OnTimer);
    timer_.start();

    // Docbases are loaded once panes, actions and bars are in place, since selection changes in
    // the views report back to this window.
    tree_->LoadDocbases();
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() = default;

// Registers one command: a single QAction that menus, toolbar and shortcuts share, so enabling or
// checking it once shows everywhere. The string resource with the same id as the command supplies
// the help texts.
QAction* CMainFrame::AddAction(int id, const QString& text, const QList<QKeySequence>& keys) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::number(id));
    a->setShortcuts(keys);
    a->setIcon(CommandIcon(id));
    a->setIconVisibleInMenu(false);
    // The resource holds the status bar text, then optionally a line break and the tooltip:
    // "Prints a file\nPrint" gives the status tip "Prints a file" and the tooltip "Print". Without
    // a line break the whole text is the status tip and Qt's default tooltip stays. An id with no
    // string yields the error text tested for below and gets neither.
    const QString prompt = LoadText(id);
    if (!prompt.startsWith(QLatin1String("Error Loading String"))) {
        const qsizetype nl = prompt.indexOf(QLatin1Char('\n'));
        a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
        if (nl >= 0) {
            a->setToolTip(prompt.mid(nl + 1).trimmed());
        }
    }
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_.insert(id, a);
    // Attaching the action to the window makes its shortcuts work even if it sits in no menu, as
    // with the two pane switching commands.
    addAction(a);
    return a;
}

void CMainFrame::CreateActions() {
    using K = QKeySequence;
    AddAction(ID_FILE_NEW, QStringLiteral("&New..."));
    AddAction(ID_IMPORT_DIRECTORY, QStringLiteral("Direc&tory..."));
    AddAction(ID_IMPORT_FILES, QStringLiteral("&Files..."));
    AddAction(ID_FILE_EXCLUDE, QStringLiteral("&Exclude Docbase"));
    AddAction(ID_FILE_SCAN, QStringLiteral("&Scan"));
    // Both keys run the same command, so the handler has to look at the Shift key itself to tell
    // trash from permanent deletion.
    AddAction(ID_FILE_DELETE, QStringLiteral("&Delete"),
              {K(Qt::Key_Delete), K(Qt::SHIFT | Qt::Key_Delete)});
    AddAction(ID_FILE_RENAME, QStringLiteral("Rena&me"));
    AddAction(ID_FILE_PROPERTIES, QStringLiteral("P&roperties..."));
    // The part after the tab is only displayed in the menu's shortcut column; the key sequence in
    // the list is what makes the key work.
    AddAction(ID_FILE_PRINT, QStringLiteral("&Print...\tCtrl+P"), {K(Qt::CTRL | Qt::Key_P)});
    AddAction(ID_APP_EXIT, QStringLiteral("E&xit"));
    AddAction(ID_EDIT_CUT, QStringLiteral("Cu&t\tCtrl+X"), {K(Qt::CTRL | Qt::Key_X)});
    AddAction(ID_EDIT_COPY, QStringLiteral("&Copy\tCtrl+C"),
              {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)});
    AddAction(ID_EDIT_PASTE, QStringLiteral("&Paste\tCtrl+V"),
              {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});
    AddAction(ID_EDIT_SELECT_ALL, QStringLiteral("Select &All\tCtrl+A"), {K(Qt::CTRL | Qt::Key_A)});
    AddAction(ID_EDIT_INVERT, QStringLiteral("&Invert Selection"));
    AddAction(ID_EDIT_UNDO, QString(), {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    // Qt flips the mark of a checkable action whenever it is triggered. The UpdateCommandUI call
    // that ends RunCommand sets it from the real state again, so choosing Detail while already in
    // details mode leaves it checked.
    AddAction(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"))->setCheckable(true);
    AddAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"))->setCheckable(true);
    AddAction(ID_VIEW_APPBAR, QStringLiteral("&Application Bar"))->setCheckable(true);
    AddAction(ID_VIEW_REFRESH, QStringLiteral("&Refresh\tF5"), {K(Qt::Key_F5)});
    AddAction(ID_WINDOW_SPLIT, QStringLiteral("S&plit"));
    AddAction(ID_VIEW_SHOWDB, QStringLiteral("S&how DB\tCtrl+Tab"), {K(Qt::CTRL | Qt::Key_Tab)});
    AddAction(ID_VIEW_LARGEICON, QStringLiteral("&Large Icon"))->setCheckable(true);
    AddAction(ID_VIEW_SMALLICON, QStringLiteral("S&mall Icon"))->setCheckable(true);
    AddAction(ID_VIEW_LIST, QStringLiteral("L&ist"))->setCheckable(true);
    AddAction(ID_VIEW_DETAIL, QStringLiteral("&Detail"))->setCheckable(true);
    AddAction(ID_SORT_NAME, QStringLiteral("By &Name"))->setCheckable(true);
    AddAction(ID_SORT_SIZE, QStringLiteral("By &Size"))->setCheckable(true);
    AddAction(ID_SORT_TYPE, QStringLiteral("By &Type"))->setCheckable(true);
    AddAction(ID_SORT_TIME, QStringLiteral("By &Modify Time"))->setCheckable(true);
    AddAction(ID_SORT_ASCENDING, QStringLiteral("&Ascending"))->setCheckable(true);
    AddAction(ID_SORT_DESCENDING, QStringLiteral("&Descending"))->setCheckable(true);
    AddAction(ID_TOOLS_EXPLORER, QStringLiteral("Explorer"))->setCheckable(true);
    AddAction(ID_TOOLS_FASTFIND, QStringLiteral("&Fast Find"));
    AddAction(ID_TOOLS_DOSPROMPT, QStringLiteral("MS-&DOS Prompt"));
    AddAction(ID_TOOLS_SCRIVIXPRO, QStringLiteral("Scrivix &Pro"));
    AddAction(ID_TOOLS_IMAGING, QStringLiteral("Scrivix &Imaging"));
    AddAction(ID_TOOLS_EASY, QStringLiteral("Scrivix &Easy"));
    AddAction(ID_HELP_CONTENTS, QStringLiteral("&Contents"));
    AddAction(ID_HELP_FINDER, QStringLiteral("&Help Topics"));
    AddAction(ID_HELP_WEBSITE, QStringLiteral("&Visit Veltrane's web site"));
    AddAction(ID_APP_ABOUT, QStringLiteral("&About Scrivix Manager"));
    AddAction(ID_UP_ONE_LEVEL, QStringLiteral("Up one level"));
    AddAction(ID_NEXT_PANE, QString(), {K(Qt::Key_F6)});
    AddAction(ID_PREV_PANE, QString(), {K(Qt::SHIFT | Qt::Key_F6)});
    AddAction(ID_LIST_LAUNCH, QStringLiteral("&Launch"));
    AddAction(ID_BAR_PROPERTIES, QStringLiteral("&Properties"));
    AddAction(ID_BAR_ADD, QStringLiteral("&Add"));
    AddAction(ID_BAR_DELETE, QStringLiteral("&Delete"));
    AddAction(ID_BAR_LARGE, QStringLiteral("&Large Icons"));
    AddAction(ID_BAR_HIDE, QStringLiteral("&Hide application bar"));
    AddAction(ID_BAR_REFRESH, QStringLiteral("&Refresh Icon"));
}

// Fills the menu bar and the pop-up menus from the registered actions. An id that CreateActions
// has not registered would give a null action here.
void CMainFrame::CreateMenus() {
    // Without a text the menu shows the shared action itself, including its check mark and
    // shortcut. With a text it gets an action of its own that runs the same command.
    const auto item = [this](QMenu* menu, int id, const QString& text = QString()) {
        if (text.isEmpty()) {
            menu->addAction(actions_.value(id));
            return;
        }
        // Pop-up menus name some commands differently; they share the command.
        auto* a = menu->addAction(text);
        // Carries the same object name as the shared action, so a search by that name can find
        // several actions.
        a->setObjectName(QString::number(id));
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        // A separate action does not follow the shared one, so its enabled state is copied each
        // time the menu opens. It is as current as the last UpdateCommandUI.
        connect(menu, &QMenu::aboutToShow, a,
                [this, a, id] { a->setEnabled(actions_.value(id)->isEnabled()); });
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    item(file, ID_FILE_NEW);
    // UpdateCommandUI finds this submenu by its object name and greys it out as a whole.
    QMenu* import = file->addMenu(QStringLiteral("&Import from"));
    import->setObjectName(QStringLiteral("importMenu"));
    item(import, ID_IMPORT_DIRECTORY);
    item(import, ID_IMPORT_FILES);
    item(file, ID_FILE_EXCLUDE);
    item(file, ID_FILE_SCAN);
    file->addSeparator();
    item(file, ID_FILE_DELETE);
    item(file, ID_FILE_RENAME);
    item(file, ID_FILE_PROPERTIES);
    file->addSeparator();
    item(file, ID_FILE_PRINT);
    file->addSeparator();
    item(file, ID_APP_EXIT);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}) {
        item(edit, id);
    }
    edit->addSeparator();
    item(edit, ID_EDIT_SELECT_ALL);
    item(edit, ID_EDIT_INVERT);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_APPBAR}) {
        item(view, id);
    }
    view->addSeparator();
    item(view, ID_VIEW_REFRESH);
    item(view, ID_WINDOW_SPLIT);
    item(view, ID_VIEW_SHOWDB);
    view->addSeparator();
    for (int id : {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAIL}) {
        item(view, id);
    }

    QMenu* sort = menuBar()->addMenu(QStringLiteral("&Sort"));
    for (int id : {ID_SORT_NAME, ID_SORT_SIZE, ID_SORT_TYPE, ID_SORT_TIME}) {
        item(sort, id);
    }
    sort->addSeparator();
    item(sort, ID_SORT_ASCENDING);
    item(sort, ID_SORT_DESCENDING);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    for (int id : {ID_TOOLS_EXPLORER, ID_TOOLS_FASTFIND, ID_TOOLS_DOSPROMPT}) {
        item(tools, id);
    }
    tools->addSeparator();
    for (int id : {ID_TOOLS_SCRIVIXPRO, ID_TOOLS_IMAGING, ID_TOOLS_EASY}) {
        item(tools, id);
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    item(help, ID_HELP_CONTENTS);
    item(help, ID_HELP_FINDER);
    help->addSeparator();
    item(help, ID_HELP_WEBSITE);
    item(help, ID_APP_ABOUT);
    // Opening a menu of the menu bar brings the states up to date first, without waiting for the
    // next timer tick. The pop-up menus below are not connected to this.
    for (QMenu* m : {file, edit, view, sort, tools, help}) {
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    }

    // Pop-up menus of the file list (109 on an item, 181 elsewhere).
    QMenu* onItem = new QMenu(this);
    item(onItem, ID_LIST_LAUNCH);
    item(onItem, ID_TOOLS_SCRIVIXPRO);
    item(onItem, ID_TOOLS_IMAGING);
    item(onItem, ID_TOOLS_EASY);
    onItem->addSeparator();
    // The entries with their own text are separate actions, so they show neither icon nor
    // shortcut.
    item(onItem, ID_FILE_DELETE, QStringLiteral("&Delete"));
    item(onItem, ID_FILE_RENAME, QStringLiteral("&Rename"));
    onItem->addSeparator();
    item(onItem, ID_EDIT_CUT, QStringLiteral("Cut"));
    item(onItem, ID_EDIT_COPY, QStringLiteral("Copy"));
    item(onItem, ID_EDIT_PASTE, QStringLiteral("Paste"));
    onItem->addSeparator();
    item(onItem, ID_FILE_PROPERTIES, QStringLiteral("Properties"));
    // The number is the key under which PopupMenu hands the menu out, so it must match what the
    // panes ask for.
    popups_.insert(109, onItem);

    QMenu* elsewhere = new QMenu(this);
    for (int id : {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAIL}) {
        item(elsewhere, id);
    }
    // Uses the shared sort actions, so the check marks agree with those in the Sort menu.
    QMenu* sortSub = elsewhere->addMenu(QStringLiteral("S&ort"));
    for (int id : {ID_SORT_NAME, ID_SORT_SIZE, ID_SORT_TYPE, ID_SORT_TIME}) {
        item(sortSub, id);
    }
    sortSub->addSeparator();
    item(sortSub, ID_SORT_ASCENDING);
    item(sortSub, ID_SORT_DESCENDING);
    elsewhere->addSeparator();
    item(elsewhere, ID_FILE_PROPERTIES, QStringLiteral("P&roperties"));
    item(elsewhere, ID_EDIT_PASTE, QStringLiteral("&Paste"));
    popups_.insert(181, elsewhere);

    // Pop-up menus of the tree (182 docbases, 140 folders).
    const auto importSub = [&](QMenu* menu) {
        // This submenu has no object name, so UpdateCommandUI does not grey it out as a whole; its
        // two entries are disabled one by one when it opens.
        QMenu* sub = menu->addMenu(QStringLiteral("&Import from"));
        item(sub, ID_IMPORT_DIRECTORY, QStringLiteral("Direc&tory"));
        item(sub, ID_IMPORT_FILES, QStringLiteral("&Files"));
    };
    QMenu* docbase = new QMenu(this);
    item(docbase, ID_FILE_NEW, QStringLiteral("&New"));
    item(docbase, ID_VIEW_SHOWDB, QStringLiteral("S&how DB"));
    item(docbase, ID_FILE_EXCLUDE, QStringLiteral("&Exclude"));
    item(docbase, ID_FILE_RENAME, QStringLiteral("&Rename"));
    item(docbase, ID_FILE_DELETE, QStringLiteral("&Delete"));
    docbase->addSeparator();
    item(docbase, ID_FILE_SCAN, QStringLiteral("&Scan"));
    importSub(docbase);
    item(docbase, ID_FILE_PROPERTIES, QStringLiteral("Properties"));
    item(docbase, ID_EDIT_PASTE, QStringLiteral("&Paste"));
    popups_.insert(182, docbase);

    QMenu* folder = new QMenu(this);
    item(folder, ID_FILE_NEW, QStringLiteral("&New"));
    item(folder, ID_FILE_DELETE, QStringLiteral("&Delete"));
    item(folder, ID_FILE_RENAME, QStringLiteral("&Rename"));
    folder->addSeparator();
    item(folder, ID_FILE_SCAN, QStringLiteral("&Scan"));
    importSub(folder);
    folder->addSeparator();
    item(folder, ID_EDIT_CUT, QStringLiteral("Cut"));
    item(folder, ID_EDIT_COPY, QStringLiteral("Copy"));
    item(folder, ID_EDIT_PASTE, QStringLiteral("Paste"));
    folder->addSeparator();
    item(folder, ID_FILE_PROPERTIES, QStringLiteral("Properties"));
    popups_.insert(140, folder);

    // The launcher bar's menu (168).
    QMenu* bar = new QMenu(this);
    for (int id : {ID_BAR_PROPERTIES, ID_BAR_ADD, ID_BAR_DELETE, ID_BAR_LARGE, ID_BAR_HIDE,
                   ID_BAR_REFRESH}) {
        item(bar, id);
    }
    popups_.insert(168, bar);
}

// Gives null for a number that was never registered. The menu stays owned by the frame, so callers
// must not delete it.
QMenu* CMainFrame::PopupMenu(int resource) {
    return popups_.value(resource);
}

void CMainFrame::CreateToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Toolbar"));
    toolBar_->setObjectName(QStringLiteral("toolBar128"));
    toolBar_->setIconSize(QSize(16, 16));
    // A 0 marks a separator, so it cannot be used as a command id here. The buttons are the shared
    // actions and need no state handling of their own.
    const int layout[] = {ID_FILE_NEW,
                          ID_IMPORT_DIRECTORY,
                          ID_IMPORT_FILES,
                          ID_FILE_DELETE,
                          0,
                          ID_TOOLS_DOSPROMPT,
                          ID_TOOLS_FASTFIND,
                          ID_FILE_PRINT,
                          ID_TOOLS_EXPLORER,
                          0,
                          ID_EDIT_CUT,
                          ID_EDIT_COPY,
                          ID_EDIT_PASTE,
                          ID_FILE_PROPERTIES,
                          ID_UP_ONE_LEVEL,
                          0,
                          ID_VIEW_LARGEICON,
                          ID_VIEW_SMALLICON,
                          ID_VIEW_LIST,
                          ID_VIEW_DETAIL};
    for (int id : layout) {
        if (id == 0) {
            toolBar_->addSeparator();
        } else {
            toolBar_->addAction(actions_.value(id));
        }
    }
}

void CMainFrame::CreateStatusBar() {
    objectsPane_ = new QLabel(this);
    objectsPane_->setObjectName(QStringLiteral("143"));
    objectsPane_->setFixedWidth(kObjectsPaneWidth);
    // Permanent widgets keep their place on the right, so status tips and other temporary messages
    // do not cover them.
    statusBar()->addPermanentWidget(objectsPane_);
    for (const char* key : {"CAP", "NUM", "SCRL"}) {
        auto* indicator = new QLabel(QString::fromLatin1(key), this);
        indicator->setEnabled(false);
        statusBar()->addPermanentWidget(indicator);
    }
    statusBar()->showMessage(QStringLiteral("Ready"));
}

// Makes the first launcher bar. If its shortcuts cannot be loaded, the error is shown and the bar
// is kept, because the rest of the window expects launchBar_ to be set.
void CMainFrame::CreateLauncherBar() {
    launchBar_ = new CMyLaunchBar(*this, context_, this);
    addToolBar(Qt::BottomToolBarArea, launchBar_);
    // Queued because the request comes from the bar itself and the rebuild discards that bar: its
    // own code has to return before the slot runs.
    connect(launchBar_, &CMyLaunchBar::rebuildRequested, this, &CMainFrame::RebuildLauncherBar,
            Qt::QueuedConnection);
    if (!launchBar_->LoadShortcuts(context_.desktopFolder(),
                                   context_.settings().largeShortCutBtn != 0)) {
        context_.ShowError(this, LoadText(IDS_LAUNCHBAR_FAILED));
    }
    launchBar_->setVisible(context_.settings().viewShortCurtBar != 0);
}

// Replaces the bar instead of updating it, so changes to the shortcuts, the button size or the
// icon theme all take the same path. Pointers to the old bar or its buttons must not be kept
// across this call.
void CMainFrame::RebuildLauncherBar() {
    removeToolBar(launchBar_);
    // Deleted only once control is back in the event loop, since events for the old bar may still
    // be under way.
    launchBar_->deleteLater();
    launchBar_ = new CMyLaunchBar(*this, context_, this);
    addToolBar(Qt::BottomToolBarArea, launchBar_);
    // The connection belonged to the old object, so the new bar needs its own.
    connect(launchBar_, &CMyLaunchBar::rebuildRequested, this, &CMainFrame::RebuildLauncherBar,
            Qt::QueuedConnection);
    if (!launchBar_->LoadShortcuts(context_.desktopFolder(),
                                   context_.settings().largeShortCutBtn != 0)) {
        context_.ShowError(this, LoadText(IDS_LAUNCHBAR_FAILED));
    }
    launchBar_->show();
}

// The pane is only pointed to, not owned. Null is allowed: the pane commands are then disabled and
// RunCommand refuses them.
void CMainFrame::SetActivePane(ShelvixPane* pane) {
    activePane_ = pane;
    UpdateCommandUI();
}

void CMainFrame::SetObjectsText(const QString& text) {
    objectsPane_->setText(text);
}

QString CMainFrame::objectsText() const {
    return objectsPane_->text();
}

QString CMainFrame::GetCurrentFolder() const {
    return context_.currentFolder();
}

void CMainFrame::SetCurrentFolder(const QString& path) {
    context_.SetCurrentFolder(path);
}

// A deferred request only sets a flag, so several of them before the next tick cost a single
// refresh. Otherwise both views are refreshed before this returns.
void CMainFrame::RequestRefresh(bool deferred) {
    if (deferred) {
        context_.SetRefreshFlag(true);
    } else {
        RefreshViews();
    }
}

void CMainFrame::RefreshViews() {
    tree_->RefreshDocbases();
    list_->Refresh();
    // Cleared last, so requests raised while the two views reload are covered too and do not cause
    // another round at the next tick.
    context_.SetRefreshFlag(false);
}

// Updating the states here catches changes that no call announces, such as a current folder that
// has vanished from the disk.
void CMainFrame::OnTimer() {
    if (context_.refreshFlag()) {
        RefreshViews();
    }
    UpdateCommandUI();
}

// Rules for the commands the frame runs itself. An empty current folder stands for the root above
// the docbases, which is different from a folder that no longer exists.
bool CMainFrame::IsFrameCommandEnabled(int id) const {
    const bool folderExists = IsFolder(context_.currentFolder());
    switch (id) {
        // Allowed at the root, where it makes a docbase, and in an existing folder, where it makes
        // a subfolder, but not when the current folder is gone.
        case ID_FILE_NEW:
            return context_.currentFolder().isEmpty() || folderExists;
        case ID_IMPORT_DIRECTORY:
        case ID_IMPORT_FILES:
        case ID_FILE_SCAN:
            return folderExists;
        case ID_UP_ONE_LEVEL:
            return !context_.currentFolder().isEmpty();
        case ID_EDIT_UNDO:
            return false;
        // These two act on the button last right-clicked, so its id must be in the launcher range
        // and the button must still exist. OnLauncherMenu relies on this and uses the index
        // without checking it again.
        case ID_BAR_PROPERTIES:
        case ID_BAR_DELETE:
            return launchBar_->lastRightClicked() >= ID_LAUNCH_FIRST &&
                   launchBar_->lastRightClicked() <= ID_LAUNCH_LAST &&
                   launchBar_->button(launchBar_->lastRightClicked()) != nullptr;
        default:
            return true;
    }
}

// Recomputes the state of every command from the context, the settings and the widgets. It changes
// nothing but how actions and menus look, so it can be called at any time and as often as needed.
void CMainFrame::UpdateCommandUI() {
    if (launchBar_ == nullptr || toolBar_ == nullptr) {
        return;  // still being made
    }
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        const int id = it.key();
        bool enabled = true;
        if (IsViewCommand(id)) {
            // The order matters: null pane first, then whether the pane knows the command, and
            // only then whether it can run now.
            enabled = activePane_ != nullptr && activePane_->HandlesCommand(id) &&
                      activePane_->IsCommandEnabled(id);
        } else {
            enabled = IsFrameCommandEnabled(id);
        }
        it.value()->setEnabled(enabled);
    }
    const bool root = context_.currentFolder().isEmpty();
    action(ID_FILE_NEW)
        ->setText(root ? QStringLiteral("&New DocBase") : QStringLiteral("&New Folder"));
    if (auto* import = findChild<QMenu*>(QStringLiteral("importMenu"))) {
        import->setEnabled(IsFolder(context_.currentFolder()));
    }
    // isVisibleTo tells whether the bar itself is switched on. isVisible would report false for
    // all bars while the window is still hidden.
    action(ID_VIEW_TOOLBAR)->setChecked(toolBar_->isVisibleTo(this));
    action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisibleTo(this));
    action(ID_VIEW_APPBAR)->setChecked(launchBar_->isVisibleTo(this));
    // The text names what the command will do next: while aliases are shown, it offers the path.
    action(ID_VIEW_SHOWDB)
        ->setText(context_.settings().showAlias ? QStringLiteral("S&how Docbase Path\t Ctrl+Tab")
                                                : QStringLiteral("S&how Docbase Alias\t Ctrl+Tab"));
    const int mode = list_->viewStyle();
    action(ID_VIEW_LARGEICON)->setChecked(mode == kLargeIcons);
    action(ID_VIEW_SMALLICON)->setChecked(mode == kSmallIcons);
    action(ID_VIEW_LIST)->setChecked(mode == kList);
    action(ID_VIEW_DETAIL)->setChecked(mode == kDetails);
    // Needs the four sort ids to be consecutive and in column order: column 1 is size and marks
    // ID_SORT_NAME + 1, which must be ID_SORT_SIZE.
    for (int c = 0; c < 4; ++c) {
        action(ID_SORT_NAME + c)->setChecked(context_.sortColumn == c);
    }
    action(ID_SORT_ASCENDING)->setChecked(context_.sortDirection == 0);
    action(ID_SORT_DESCENDING)->setChecked(context_.sortDirection == kSortDescending);
    action(ID_TOOLS_EXPLORER)->setChecked(sideBySide_);
    action(ID_BAR_LARGE)
        ->setText(context_.settings().largeShortCutBtn ? QStringLiteral("&Small Button")
                                                       : QStringLiteral("&Large Button"));
}

// Single entry point for commands from actions, shortcuts and callers in code. Returns false if
// the id is unknown or the command is disabled right now; true means that it was passed on, not
// that it succeeded.
bool CMainFrame::RunCommand(int id) {
    // Launcher buttons have no registered action, so they go straight to the bar and skip the
    // enabled check.
    if (id >= ID_LAUNCH_FIRST && id <= ID_LAUNCH_LAST) {
        launchBar_->OnButton(id);
        return true;
    }
    // The states can be as old as the last timer tick, so they are recomputed before the decision.
    // A folder deleted in the meantime then blocks its commands.
    UpdateCommandUI();
    QAction* a = action(id);
    if (a == nullptr || !a->isEnabled()) {
        return false;
    }
    if (IsViewCommand(id)) {
        // activePane_ cannot be null here, because a pane command is enabled only when there is a
        // pane that handles it.
        activePane_->OnCommand(id);
    } else {
        OnFrameCommand(id);
    }
    UpdateCommandUI();
    return true;
}

// Carries out the commands that do not belong to a pane. It checks nothing itself: RunCommand has
// already made sure that the command is enabled and updates the states afterwards.
void CMainFrame::OnFrameCommand(int id) {
    switch (id) {
        case ID_FILE_NEW:
            OnNew();
            break;
        case ID_IMPORT_DIRECTORY:
            OnImportDirectory();
            break;
        case ID_IMPORT_FILES:
            OnImportFiles();
            break;
        case ID_FILE_SCAN:
            OnScan();
            break;
        case ID_APP_EXIT:
            close();
            break;
        case ID_VIEW_TOOLBAR:
            // Flips the bar's own switch, read the same way as for the check mark in
            // UpdateCommandUI.
            toolBar_->setVisible(!toolBar_->isVisibleTo(this));
            break;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisibleTo(this));
            break;
        case ID_VIEW_APPBAR:
        case ID_BAR_HIDE:
            OnToggleAppBar();
            break;
        case ID_VIEW_REFRESH:
            RefreshViews();
            break;
        case ID_WINDOW_SPLIT:
            // Puts the divider back to a tree of about 200 pixels and gives the list the rest of
            // the current width.
            splitter_->setSizes({kTreeWidth, width() - kTreeWidth});
            break;
        case ID_VIEW_SHOWDB:
            OnShowDb();
            break;
        case ID_VIEW_LARGEICON:
            OnSetListMode(kLargeIcons);
            break;
        case ID_VIEW_SMALLICON:
            OnSetListMode(kSmallIcons);
            break;
        case ID_VIEW_LIST:
            OnSetListMode(kList);
            break;
        case ID_VIEW_DETAIL:
            OnSetListMode(kDetails);
            break;
        case ID_SORT_NAME:
        case ID_SORT_SIZE:
        case ID_SORT_TYPE:
        case ID_SORT_TIME:
            // The distance from the first sort id is the column number, so ID_SORT_NAME gives 0.
            // The direction stays as it was.
            OnSort(id - ID_SORT_NAME, context_.sortDirection);
            break;
        case ID_SORT_ASCENDING:
            OnSort(context_.sortColumn, 0);
            break;
        case ID_SORT_DESCENDING:
            OnSort(context_.sortColumn, kSortDescending);
            break;
        case ID_TOOLS_EXPLORER:
            OnExploreSideBySide();
            break;
        case ID_TOOLS_FASTFIND:
            OnFastFind();
            break;
        case ID_TOOLS_DOSPROMPT:
            OnDosPrompt();
            break;
        case ID_HELP_WEBSITE:
            StartProgram(StartWebSite());
            break;
        case ID_APP_ABOUT:
            OnAbout();
            break;
        case ID_UP_ONE_LEVEL:
            OnUpOneLevel();
            break;
        // With two panes, next and previous are the same move.
        case ID_NEXT_PANE:
        case ID_PREV_PANE:
            if (activePane_ == tree_) {
                // The list is a stack of views, so the focus has to go to the one now showing.
                list_->currentView()->setFocus();
                activePane_ = list_;
            } else {
                tree_->setFocus();
                activePane_ = tree_;
            }
            break;
        case ID_BAR_PROPERTIES:
        case ID_BAR_ADD:
        case ID_BAR_DELETE:
        case ID_BAR_LARGE:
        case ID_BAR_REFRESH:
            OnLauncherMenu(id);
            break;
        default:
            break;
    }
}

void CMainFrame::OnNew() {
    if (context_.currentFolder().isEmpty()) {
        tree_->OnNewDocbase();
    } else {
        tree_->OnNewFolder();
    }
}

void CMainFrame::OnImportDirectory() {
    CImportDirDlg dlg(context_, context_.currentFolder(), this);
    if (context_.RunDialog(dlg) == kResultImport) {
        // Only flagged: the views reload at the next timer tick instead of inside this command.
        context_.SetRefreshFlag(true);
    }
}

void CMainFrame::OnImportFiles() {
    // The empty list opens the dialog with no files chosen yet, whereas a drop onto the file list
    // passes the dropped paths.
    CImportFilesDlg dlg(context_, context_.currentFolder(), {}, this);
    if (context_.RunDialog(dlg) == kResultImport) {
        context_.SetRefreshFlag(true);
    }
}

void CMainFrame::OnScan() {
    const QString folder = context_.currentFolder();
    // Asked again although the command was enabled, since the folder can disappear at any moment
    // between the two checks.
    if (!IsFolder(folder)) {
        context_.ShowError(this, FormatText(IDS_NOT_A_DIRECTORY, folder));
        return;
    }
    if (!StartProgram(StartScan(context_.programPaths(), folder))) {
        context_.ShowError(this, LoadText(IDS_SCAN_FAILED));
    }
}

// The file manager opens on the current folder and this window takes the
// left half of the screen; the other program is never told to quit.
void CMainFrame::OnExploreSideBySide() {
    // The command is a switch: the second use only puts the window back and starts nothing.
    if (sideBySide_) {
        setGeometry(savedGeometry_);
        sideBySide_ = false;
        return;
    }
    // The program is started first, so if that fails the window keeps its place and the mode stays
    // off.
    if (!StartProgram(StartFileManager(context_.currentFolder()))) {
        context_.ShowError(this, LoadText(IDS_EXPLORER_FAILED));
        return;
    }
    savedGeometry_ = geometry();
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Leaves the maximized or minimized state before the new geometry is set.
    showNormal();
    // On an available area of 1920 x 1040 this gives a window 960 wide and 1040 high at its left
    // edge.
    setGeometry(area.x(), area.y(), area.width() / 2, area.height());
    raise();
    sideBySide_ = true;
}

void CMainFrame::OnFastFind() {
    if (!StartProgram(StartFastFind(context_.currentFolder()))) {
        context_.ShowError(this, LoadText(IDS_FIND_FAILED));
    }
}

void CMainFrame::OnDosPrompt() {
    StartProgram(StartTerminal(context_.currentFolder()));
}

void CMainFrame::OnSetListMode(int mode) {
    if (list_->viewStyle() == mode) {
        return;
    }
    list_->SetViewStyle(mode);
    context_.settings().listViewStyle = mode;
}

// Sort takes no arguments, so column and direction must be in the context before the call. Clicks
// on the list's header change the same two values, which keeps the Sort menu in step with them.
void CMainFrame::OnSort(int column, int direction) {
    context_.sortColumn = column;
    context_.sortDirection = direction;
    list_->Sort();
}

// Flips the stored setting and makes the bar follow it. The View menu and the bar's own Hide entry
// both come here.
void CMainFrame::OnToggleAppBar() {
    ShelvixSettings& s = context_.settings();
    s.viewShortCurtBar = s.viewShortCurtBar ? 0 : 1;
    launchBar_->setVisible(s.viewShortCurtBar != 0);
}

void CMainFrame::OnShowDb() {
    ShelvixSettings& s = context_.settings();
    s.showAlias = s.showAlias ? 0 : 1;
    // Only the labels change, so a repaint of the tree is enough and the docbases are not loaded
    // again.
    tree_->model().SetShowAlias(s.showAlias != 0);
    tree_->viewport()->update();
}

void CMainFrame::OnAbout() {
    CSplashWnd::EnableSplash(true, true);
    CSplashWnd::ShowSplash(this);
}

// The parent of a top-level item is null, so the command stops there and leaves the selection
// alone. With nothing selected it does nothing either.
void CMainFrame::OnUpOneLevel() {
    QStandardItem* item = tree_->SelectedItem();
    if (item != nullptr && item->parent() != nullptr) {
        tree_->SelectItem(item->parent());
    }
}

// Runs the launcher bar's pop-up commands. Changes are written to the link files or the settings
// first, and the rebuild then reads them back.
void CMainFrame::OnLauncherMenu(int id) {
    const int clicked = launchBar_->lastRightClicked();
    // Turns the button id into an index into the bar's entries. It is meaningful only for
    // properties and delete, which are disabled without a valid button; the other cases do not use
    // it.
    const int index = clicked - ID_LAUNCH_FIRST;
    switch (id) {
        case ID_BAR_PROPERTIES: {
            CPropertiesDlg dlg(launchBar_->entry(index).linkFile, this);
            context_.RunDialog(dlg);
            break;
        }
        case ID_BAR_ADD: {
            const QStringList chosen = ChooseFiles(context_.prompter(), false);
            // An empty list means that nothing was chosen, and the bar is then left as it is. Only
            // the first chosen file is added.
            if (!chosen.isEmpty()) {
                LauncherStore(context_.desktopFolder()).AddProgram(chosen.first());
                RebuildLauncherBar();
            }
            break;
        }
        case ID_BAR_DELETE:
            // The link file is taken from the entry before the rebuild, which discards the bar
            // that holds it.
            LauncherStore::Remove(launchBar_->entry(index).linkFile);
            RebuildLauncherBar();
            break;
        case ID_BAR_LARGE: {
            ShelvixSettings& s = context_.settings();
            s.largeShortCutBtn = s.largeShortCutBtn ? 0 : 1;
            RebuildLauncherBar();
            break;
        }
        // Refresh has no case of its own: loading the bar again is all it takes.
        default:
            RebuildLauncherBar();
            break;
    }
}

// Keeps the window's state in the settings as it changes. The geometry is recorded only while the
// window is neither maximized nor minimized and sideBySide_ is off, so a size imposed by those
// states does not replace the normal one.
void CMainFrame::StoreWindowState() {
    ShelvixSettings& s = context_.settings();
    s.maximized = isMaximized() ? 1 : 0;
    if (!isMaximized() && !isMinimized() && !sideBySide_) {
        s.windowPos = geometry();
    }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The constructor already moves and sizes the window; until it is visible, such events say
    // nothing about where the user wants it.
    if (isVisible()) {
        StoreWindowState();
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Same condition as in moveEvent, for sizes set before the window is shown.
    if (isVisible()) {
        StoreWindowState();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A desktop settings change (icon theme, style) rebuilds the launcher bar.
    if (event->type() == QEvent::ThemeChange && launchBar_ != nullptr) {
        // Queued so that the bar is replaced only after Qt has finished delivering the change
        // event to this window and its children.
        QMetaObject::invokeMethod(this, &CMainFrame::RebuildLauncherBar, Qt::QueuedConnection);
    }
    // Maximizing and restoring come through here, so the maximized flag is stored even if no move
    // or resize event follows.
    if (event->type() == QEvent::WindowStateChange && isVisible()) {
        StoreWindowState();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Ends the side by side mode, so the window closes with the geometry it had before.
    if (sideBySide_) {
        setGeometry(savedGeometry_);
        sideBySide_ = false;
    }
    // No tick may refresh the views or commands once the window is closing.
    timer_.stop();
    closing_ = true;
    event->accept();
}

}  // namespace shelvix
