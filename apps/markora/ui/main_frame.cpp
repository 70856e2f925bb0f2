/*
 * Builds the main window and turns command numbers into calls on the document and the views. Menus
 * and toolbars share one QAction per number, kept in actions_, and its trigger goes to Command,
 * which asks IsEnabled, acts, and then refreshes the enabled and checked states. The same refresh
 * runs on a timer, on document changes and when a menu opens. The document's view_mode, 0 for the
 * Image view and 1 for the Mark view, decides which menus, bar and status texts belong on screen.
 * The two dialogs check their input in accept and stay open when they refuse it.
 */
#include "main_frame.h"

#include "markora_strings.h"
#include "splash_wnd.h"
#include "toolbar_pictures.h"
#include "twain.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/base/suite_folders.h"
#include "platform/qt/process_start.h"

namespace markora {
namespace {

// A menu item's words without its mnemonic marks, its shortcut and its
// ellipsis: "Cu&t\tCtrl+X" is "Cut", "&About Scrivix Imaging..." is "About
// Scrivix Imaging".
QString MenuWords(const QString& text) {
    // Without a tab indexOf gives -1, and left(-1) returns the whole text, so items without a
    // shortcut need no special case.
    QString words = text.left(text.indexOf(QLatin1Char('\t')));
    words.remove(QStringLiteral("..."));
    words.remove(QLatin1Char('&'));
    return words.trimmed();
}

// Both toolbars show their buttons as 16 x 15 pictures, never as words.
void MakePictureBar(QToolBar* bar) {
    bar->setIconSize(kToolbarPictureSize);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace

// ---- CZoomBar -------------------------------------------------------------

CZoomBar::CZoomBar(QWidget* parent) : QToolBar(parent), combo_(new QComboBox(this)) {
    setObjectName(QStringLiteral("markToolbar"));
    setWindowTitle(QStringLiteral("Mark Toolbar"));
    MakePictureBar(this);
    combo_->setObjectName(QStringLiteral("zoomBox"));
    combo_->setFixedWidth(70);
    // The items run from the largest zoom down, the reverse of the level indexes: item 0 is 100%,
    // which is level 4. SetZoomBox and the signal below both depend on this order.
    for (int id : {IDS_ZOOM_100, IDS_ZOOM_50, IDS_ZOOM_25, IDS_ZOOM_12, IDS_ZOOM_6}) {
        combo_->addItem(LoadText(id));
    }
    QFont font = combo_->font();
    font.setBold(true);
    combo_->setFont(font);
    combo_->setCurrentIndex(2);
    // Item 0 sends 32800 (100%) and item 4 sends 32796 (6.25%). The activated signal comes from a
    // user's choice and not from setCurrentIndex, so showing a level does not send a command back.
    connect(combo_, &QComboBox::activated, this, [this](int item) { emit zoomCommand(32800 - item); });
}

void CZoomBar::SetZoomSelection(int item) {
    if (combo_->currentIndex() != item) {
        // Holds back the box's signals, such as currentIndexChanged, while the program moves it;
        // the blocker ends with this scope.
        const QSignalBlocker block(combo_);
        combo_->setCurrentIndex(item);
    }
}

// ---- CGotoPageDlg ---------------------------------------------------------

CGotoPageDlg::CGotoPageDlg(int highest, int initial, platform::Prompter* prompter, QWidget* parent)
    : QDialog(parent), highest_(highest), prompter_(prompter), spin_(new QSpinBox(this)) {
    setObjectName(QStringLiteral("GotoPageDlg"));
    setWindowTitle(QStringLiteral("Goto Page"));
    spin_->setObjectName(QStringLiteral("page"));
    // The box takes any number; the range is checked on OK with the messages.
    spin_->setRange(-99999, 99999);
    spin_->setValue(initial);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Goto Page"), this));
    row->addWidget(spin_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

int CGotoPageDlg::page() const { return spin_->value(); }

// Replaces the slot that OK is connected to. Returning without calling QDialog::accept leaves the
// dialog open for another try.
void CGotoPageDlg::accept() {
    const int n = spin_->value();
    // With 4 pages, 5 is refused with "must be smaller than 5". With a highest page of 0, no
    // number passes both this test and the next, so the dialog can only be cancelled.
    if (n > highest_) {
        prompter_->Show(QStringLiteral("Page number must be smaller than %1.").arg(highest_ + 1),
                        platform::MessageIcon::kExclamation, platform::MessageButtons::kOk,
                        QStringLiteral("Error"));
        return;
    }
    if (n < 1) {
        prompter_->Show(QStringLiteral("Page number must be bigger than 1."),
                        platform::MessageIcon::kExclamation, platform::MessageButtons::kOk,
                        QStringLiteral("Error"));
        return;
    }
    QDialog::accept();
}

// ---- CNewFileDlg ----------------------------------------------------------

CNewFileDlg::CNewFileDlg(CMarkoraDoc* doc, const QString& old_name, QWidget* parent)
    : QDialog(parent), doc_(doc), edit_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("NewFileDlg"));
    setWindowTitle(QStringLiteral("New "));
    edit_->setObjectName(QStringLiteral("newName"));
    edit_->setMaxLength(264);
    auto* layout = new QVBoxLayout(this);
    // The row with the old name appears only when there is one; an empty old_name leaves just the
    // field for the new name.
    if (!old_name.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Old filename :"), this));
        row->addWidget(new QLabel(old_name.left(259), this));
        layout->addLayout(row);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("New filename :"), this));
    row->addWidget(edit_);
    row->addWidget(new QLabel(QStringLiteral("(.TIF)"), this));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The extension is added here and shown as a fixed label beside the field, so typing "scan" gives
// "scan.tif".
QString CNewFileDlg::GetNewName() const { return edit_->text() + QStringLiteral(".tif"); }

void CNewFileDlg::accept() {
    platform::Prompter* prompter = doc_->context().prompter;
    auto refuse = [&](int id) {
        prompter->Show(LoadText(id), platform::MessageIcon::kExclamation, platform::MessageButtons::kOk,
                       QStringLiteral("Error"));
    };
    // This test looks at the raw text and must come first: GetNewName would turn an empty field
    // into ".tif", which is no longer empty.
    if (edit_->text().isEmpty()) {
        refuse(IDS_NEWFILEDIALOG_2);
        return;
    }
    const QString name = GetNewName();
    // The later checks take the name with its extension, first against the document's image list
    // and then through TestNewFileName. Each refusal shows its own message and keeps the dialog
    // open.
    if (doc_->IsNameInImageList(name)) {
        refuse(IDS_NEWFILEDIALOG_1);
        return;
    }
    if (!doc_->TestNewFileName(name)) {
        refuse(IDS_NEWFILEDIALOG_3);
        return;
    }
    QDialog::accept();
}

// ---- CMainFrame -----------------------------------------------------------

CMainFrame::CMainFrame(CMarkoraDoc* doc) : doc_(doc) {
    setObjectName(QStringLiteral("MarkoraMainFrame"));
    setProperty("windowMarker", QString::fromLatin1(kWindowMarker));
    setWindowTitle(QStringLiteral("Scrivix Imaging"));
    splitter_ = new QSplitter(this);
    page_view_ = new CPageView(doc, splitter_);
    right_ = new QStackedWidget(splitter_);
    img_view_ = new CImgView(doc, right_);
    mark_view_ = new CMarkViewerView(doc, right_);
    // Lets the mark view have a barcode read without calling the document itself. QRect's right
    // and bottom are inclusive: a rectangle starting at x = 10 and 5 wide passes 10 and 14.
    mark_view_->read_barcode = [doc](const QRect& r) -> std::optional<QString> {
        return doc->ReadBarcode(r.left(), r.top(), r.right(), r.bottom());
    };
    right_->addWidget(img_view_);
    right_->addWidget(mark_view_);
    splitter_->addWidget(page_view_);
    splitter_->addWidget(right_);
    // QSplitter shares out the real width in proportion to these sizes, so the page strip gets
    // about 11% of it.
    splitter_->setSizes({110, 900});
    setCentralWidget(splitter_);
    // The hook sits in the environment that MarkEnv returns, outside this window, and captures
    // this; the destructor has to take it back.
    MarkEnv().show_type = [this](const QString& text) { SetPane(3, text); };
    // Menus, toolbars and shortcuts follow the document as it changes, the
    // way idle-time command updates keep them.
    idle_ = new QTimer(this);
    idle_->setInterval(250);
    connect(idle_, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
    idle_->start();
    connect(doc_, &CMarkoraDoc::changed, this, [this] { UpdateCommandStates(); });

    main_bar_ = addToolBar(QStringLiteral("Normal Toolbar"));
    main_bar_->setObjectName(QStringLiteral("mainToolbar"));
    MakePictureBar(main_bar_);
    zoom_bar_ = new CZoomBar(this);
    addToolBar(zoom_bar_);
    connect(zoom_bar_, &CZoomBar::zoomCommand, this, [this](int id) { Command(id); });
    // Needs the views and both bars in place: it fills the bars, and its closing state update asks
    // the document and the mark view which commands are available.
    BuildActions();
    // The window starts in the Image view, where the mark bar is not shown; BuildActions has
    // likewise just installed the Image view's menus.
    zoom_bar_->hide();

    // The labels must exist before the first SetPane below, which checks the pane number but not
    // the pointer. Pane 0 stretches on the left, where temporary messages such as status tips
    // cover it; the permanent panes on the right stay visible.
    for (int i = 0; i < 6; ++i) {
        panes_[i] = new QLabel(this);
        panes_[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) statusBar()->addWidget(panes_[i], 1);
        else statusBar()->addPermanentWidget(panes_[i]);
    }
    SetPane(0, LoadText(57345));
    UpdateStatusPanes(false);
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    // Comes last, so that the document receives a frame whose views, bars and panes all exist.
    doc_->AttachFrame(this);
}

// Clears the hook set in the constructor, which would otherwise keep pointing at a destroyed
// window.
CMainFrame::~CMainFrame() { MarkEnv().show_type = nullptr; }

// Creates the action for one command number and files it in actions_, where ActionFor and the
// state refresh find it. Numbers must be unique, since a second action under the same number would
// replace the first in the map. The window is the parent and so owns the action.
QAction* CMainFrame::MakeAction(int id, const QString& text, const QKeySequence& key) {
    auto* a = new QAction(text, this);
    a->setData(id);
    if (!key.isEmpty()) a->setShortcut(key);
    // The toolbar's picture; the menus show only the words.
    a->setIcon(ToolbarIcon(id));
    a->setIconVisibleInMenu(false);
    // The string table's status-bar prompt and tooltip (before and after the
    // line break); a command without its own string keeps the menu item's
    // words as its tooltip and has no prompt.
    const QString prompt_text = LoadText(id);
    // LoadText has no separate failure result here; a missing string is recognised by its text
    // starting with "Error Loading".
    const bool has_string = !prompt_text.startsWith(QLatin1String("Error Loading"));
    const auto prompt = platform::SplitCommandPrompt(prompt_text.toStdString());
    if (has_string) a->setStatusTip(QString::fromStdString(prompt.status));
    // Without a string, "&Actual Size" gives the tooltip "Actual Size". The same fallback serves a
    // string that has no tooltip part.
    a->setToolTip(has_string && !prompt.tip.empty() ? QString::fromStdString(prompt.tip) : MenuWords(text));
    connect(a, &QAction::triggered, this, [this, id] { Command(id); });
    actions_[id] = a;
    return a;
}

// Gives null for a number without an action, and unlike operator[] it adds no empty entry that the
// state refresh would then dereference.
QAction* CMainFrame::ActionFor(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Makes the actions first and fills the bars afterwards, because the bars fetch them by number
// through ActionFor.
void CMainFrame::BuildActions() {
    MakeAction(57601, QStringLiteral("&Open Folder...\tCtrl+O"), QKeySequence(QStringLiteral("Ctrl+O")));
    MakeAction(32782, QStringLiteral("&Select Source..."));
    MakeAction(32784, QStringLiteral("A&cquire"));
    MakeAction(32771, QStringLiteral("&Rename"));
    MakeAction(57603, QStringLiteral("&Save\tCtrl+S"), QKeySequence(QStringLiteral("Ctrl+S")));
    MakeAction(57665, QStringLiteral("E&xit"));
    MakeAction(32777, QStringLiteral("&Image View"))->setCheckable(true);
    MakeAction(32779, QStringLiteral("&Mark View"))->setCheckable(true);
    MakeAction(32807, QStringLiteral("&Mark Toolbar"))->setCheckable(true);
    // The two Goto Page commands differ in where they appear: SwitchMenu puts 32813 in the Image
    // view's menu and 32814 in the Mark view's. Command handles both alike.
    MakeAction(32813, QStringLiteral("&Goto Page..."));
    MakeAction(32814, QStringLiteral("&Goto Page..."));
    MakeAction(32811, QStringLiteral("&Delete\tCtrl+D"));
    // These edit commands have two key sequences each, so they pass no key to MakeAction and set
    // the whole list on the returned action.
    MakeAction(57635, QStringLiteral("Cu&t\tCtrl+X"))->setShortcuts({QKeySequence(QStringLiteral("Ctrl+X")), QKeySequence(QStringLiteral("Shift+Del"))});
    MakeAction(57634, QStringLiteral("&Copy\tCtrl+C"))->setShortcuts({QKeySequence(QStringLiteral("Ctrl+C")), QKeySequence(QStringLiteral("Ctrl+Ins"))});
    MakeAction(57637, QStringLiteral("&Paste\tCtrl+V"))->setShortcuts({QKeySequence(QStringLiteral("Ctrl+V")), QKeySequence(QStringLiteral("Shift+Ins"))});
    MakeAction(32791, QStringLiteral("&Delete All"));
    MakeAction(57664, QStringLiteral("&About Scrivix Imaging..."));
    MakeAction(32793, QStringLiteral("&Actual Size"));
    MakeAction(32794, QStringLiteral("Zoom &In"));
    MakeAction(32795, QStringLiteral("Zoom &Out"));
    const char* zooms[] = {"6.25%", "12.5%", "25%", "50%", "100%"};
    // The numbers follow the level index, so 32798 is index 2, 25%. IsChecked and Command subtract
    // 32796 to get the index back.
    for (int i = 0; i < 5; ++i) MakeAction(32796 + i, QString::fromLatin1(zooms[i]))->setCheckable(true);
    for (int id : {32772, 32773, 32774, 32775, 32783, 32788, 32789, 32802}) {
        // at() throws for a missing key, so a tool added to the list of numbers needs its name
        // here as well.
        static const std::map<int, const char*> names = {
            {32775, "Selection &Pointer"}, {32772, "&Line Mark"}, {32788, "&PolyLine Mark"},
            {32773, "&Arrow Mark"}, {32774, "&Text Mark"}, {32789, "LineText &Mark"},
            {32783, "&HighLighter Mark"}, {32802, "&Recognize Mark"}};
        MakeAction(id, QString::fromLatin1(names.at(id)))->setCheckable(true);
    }
    main_bar_->addAction(ActionFor(32784));
    main_bar_->addAction(ActionFor(57601));
    main_bar_->addAction(ActionFor(57603));
    main_bar_->addSeparator();
    for (int id : {57635, 57634, 57637}) main_bar_->addAction(ActionFor(id));
    main_bar_->addSeparator();
    main_bar_->addAction(ActionFor(57664));
    main_bar_->addSeparator();
    main_bar_->addAction(ActionFor(32777));
    main_bar_->addAction(ActionFor(32779));
    for (int id : {32775, 32772, 32788, 32773, 32774, 32789, 32783, 32802}) zoom_bar_->addAction(ActionFor(id));
    zoom_bar_->addSeparator();
    // addWidget returns the action that wraps the combo box, so this name goes to that action and
    // the box keeps its own.
    zoom_bar_->addWidget(zoom_bar_->combo())->setObjectName(QStringLiteral("zoomBoxAction"));
    zoom_bar_->addSeparator();
    for (int id : {32794, 32793, 32795}) zoom_bar_->addAction(ActionFor(id));
    connect(menuBar(), &QMenuBar::hovered, this, [this] { UpdateCommandStates(); });
    SwitchMenu(false);
}

// Rebuilds the menu bar for one of the two views. Clearing it does not destroy the commands,
// because the window owns the actions and the new menus take the same ones again.
void CMainFrame::SwitchMenu(bool mark_view) {
    menuBar()->clear();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    if (!mark_view) {
        for (int id : {57601, 32782, 32784, 32771}) file->addAction(ActionFor(id));
    }
    file->addAction(ActionFor(57603));
    file->addSeparator();
    file->addAction(ActionFor(57665));
    if (mark_view) {
        QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
        for (int id : {57635, 57634, 57637, 32811}) edit->addAction(ActionFor(id));
    }
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    if (mark_view) view->addAction(ActionFor(32807));
    view->addSeparator();
    view->addAction(ActionFor(mark_view ? 32814 : 32813));
    view->addSeparator();
    // Offers the switch to the other view: Image view from the Mark view, and Mark view from the
    // Image view.
    view->addAction(ActionFor(mark_view ? 32777 : 32779));
    if (mark_view) {
        QMenu* mark = menuBar()->addMenu(QStringLiteral("&Mark"));
        for (int id : {32775, 32772, 32788, 32773, 32774, 32789, 32783, 32802}) mark->addAction(ActionFor(id));
        mark->addSeparator();
        mark->addAction(ActionFor(32791));
        QMenu* zoom = menuBar()->addMenu(QStringLiteral("&Zoom"));
        for (int id : {32794, 32795, 32793}) zoom->addAction(ActionFor(id));
        zoom->addSeparator();
        for (int id = 32796; id <= 32800; ++id) zoom->addAction(ActionFor(id));
    }
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(ActionFor(57664));
    for (QMenu* m : menuBar()->findChildren<QMenu*>()) {
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
    }
    UpdateCommandStates();
}

// Does nothing once the user has turned the mark bar off, since command 32807 has then hidden it
// already; switching views must not bring it back.
void CMainFrame::ShowMarkBars(bool mark_view) {
    if (mark_bar_wanted_) zoom_bar_->setVisible(mark_view);
}

void CMainFrame::SetPane(int pane, const QString& text) {
    if (pane >= 0 && pane < 6) panes_[pane]->setText(text);
}

QString CMainFrame::PaneText(int pane) const { return pane >= 0 && pane < 6 ? panes_[pane]->text() : QString(); }

// Takes the view as an argument instead of asking the document. In the Mark view, "1:1" is a
// starting text that Command replaces with the real zoom when it switches views.
void CMainFrame::UpdateStatusPanes(bool mark_view) {
    if (mark_view) {
        SetPane(3, LoadText(IDS_STATUSBAR_4));
        SetPane(4, LoadText(IDS_STATUSBAR_5));
        SetPane(5, QStringLiteral("1:1"));
        return;
    }
    // Pane 3 shows text from the mark view's show_type hook, so it is emptied for the Image view.
    SetPane(3, QString());
    if (CImg* active = doc_->GetActiveImage()) {
        QString name = active->file_name();
        if (doc_->IsImageReadOnly(active)) name += QStringLiteral(" [Read Only]");
        SetPane(4, name);
        CPageList* list = doc_->GetActivePageList();
        SetPane(5, FormatText(IDS_STATUSBAR_1, QString::number(list ? list->count() : 0)));
    } else {
        SetPane(4, LoadText(IDS_STATUSBAR_2));
        SetPane(5, LoadText(IDS_STATUSBAR_3));
    }
}

// The cast gives the conditional expression a common type, as the two views are pointers to
// different classes.
void CMainFrame::ShowRightView(bool mark_view) { right_->setCurrentWidget(mark_view ? static_cast<QWidget*>(mark_view_) : img_view_); }

// Turns a level index into the box's reversed item order: level 0 (6.25%) is item 4 and level 4
// (100%) is item 0.
void CMainFrame::SetZoomBox(int level) { zoom_bar_->SetZoomSelection(4 - level); }

// A negative percent ends the display, and doing so twice is harmless because deleting null does
// nothing. The first other value creates the bar. QProgressBar ignores values outside its range,
// so 0 or 101 shows the bar without moving it.
void CMainFrame::ShowProgress(int percent) {
    if (percent < 0) {
        delete progress_;
        progress_ = nullptr;
        SetPane(0, QStringLiteral("Ready"));
        return;
    }
    if (!progress_) {
        progress_ = new QProgressBar(this);
        progress_->setRange(1, 100);
        statusBar()->addWidget(progress_);
        SetPane(0, QStringLiteral("Loading..."));
    }
    progress_->setValue(percent);
}

void CMainFrame::OnDocumentOpened() {
    img_view_->Relayout();
    page_view_->Relayout();
    UpdateStatusPanes(doc_->view_mode() == 1);
    const QString folder = doc_->folder();
    // Shows the last part of the path: "/data/scans" gives "scans". Without a slash lastIndexOf
    // gives -1, and mid(0) keeps the whole text.
    setWindowTitle(QStringLiteral("%1 - Scrivix Imaging").arg(folder.mid(folder.lastIndexOf('/') + 1)));
}

// An empty result means the dialog was not accepted, and the caller then leaves the name as it is.
std::optional<QString> CMainFrame::AskNewFileName(const QString& old_name) {
    CNewFileDlg dialog(doc_, old_name, this);
    if (doc_->context().prompter->RunDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.GetNewName();
}

bool CMainFrame::OnScannedPage(const QByteArray& dib) {
    return doc_->AddScannedPage(reinterpret_cast<const uint8_t*>(dib.constData()), static_cast<size_t>(dib.size()));
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == ScannedPageEvent::kType) {
        // Take hands over the block, and this handler releases it. The release must follow
        // AddScannedPage, which reads the bytes inside the block.
        platform::twain::TwHandle block = static_cast<ScannedPageEvent*>(e)->Take();
        doc_->AddScannedPage(platform::twain::GlobalBytes(block), platform::twain::GlobalBytesSize(block));
        platform::twain::GlobalRelease(block);
        return true;
    }
    return QMainWindow::event(e);
}

// Besides greying out menu items, this is the gate that Command passes first. Some of its cases
// use pointers without a test of their own because the conditions here have covered them.
bool CMainFrame::IsEnabled(int id) {
    const bool mark = doc_->view_mode() == 1;
    CImg* active = doc_->GetActiveImage();
    switch (id) {
        case 32779: return doc_->has_images() && active;
        case 57603: return doc_->has_images() && doc_->IsModified();
        case 57601: return !mark;
        case 32784:
        // The null test guards the call after it, and also the Acquire and SelectSource calls in
        // Command.
        case 32782: return !mark && twain_ != nullptr && twain_->IsAvailable();
        case 32813:
        case 32814:
        // Rename dereferences the active image in Command, which this condition makes possible.
        case 32771: return active != nullptr;
        case 32811: return mark ? mark_view_->current_mark() != nullptr : doc_->has_images();
        case 57634: case 57635: case 57637: case 32791: return mark && mark_view_->IsCommandEnabled(id);
        // An end_marker of 0 switches off Zoom In and 1 switches off Zoom Out; with another value
        // both stay available in the Mark view.
        case 32794: return mark && doc_->level().end_marker != 0;
        case 32795: return mark && doc_->level().end_marker != 1;
        case 32772: case 32773: case 32774: case 32783: case 32788: case 32789: case 32802:
            // A read-only image blocks the tools that add marks, while the selection pointer below
            // stays usable.
            return mark && !doc_->IsActiveImageReadOnly();
        case 32775: return mark;
        // Numbers not listed count as enabled, so Command returns true even for one that its own
        // switch ignores.
        default: return true;
    }
}

bool CMainFrame::IsChecked(int id) {
    const bool mark = doc_->view_mode() == 1;
    if (id == 32777) return !mark;
    if (id == 32779) return mark;
    if (id == 32807) return mark_bar_wanted_;
    // With level index 2, only 32798 is checked. Outside the Mark view no zoom level and no tool
    // is.
    if (id >= 32796 && id <= 32800) return mark && doc_->level().index == id - 32796;
    if (id == 32772 || id == 32773 || id == 32774 || id == 32775 || id == 32783 || id == 32788 || id == 32789 || id == 32802) {
        return mark && mark_view_->tool() == id;
    }
    return false;
}

void CMainFrame::UpdateCommandStates() {
    for (auto& [id, action] : actions_) {
        action->setEnabled(IsEnabled(id));
        // setChecked emits toggled but not triggered, so a refresh cannot start a command.
        if (action->isCheckable()) action->setChecked(IsChecked(id));
    }
}

void CMainFrame::OpenFolder() {
    const auto folder = doc_->context().prompter->ChooseFolder(QStringLiteral("Please select a directory..."), doc_->folder());
    // No folder chosen leaves the current document untouched.
    if (folder) doc_->OnOpenDocument(*folder);
}

bool CMainFrame::Command(int id) {
    // Checked here as well as on the actions, because callers can send a number without going
    // through a QAction.
    if (!IsEnabled(id)) return false;
    switch (id) {
        case 57601: OpenFolder(); break;
        case 57603: doc_->OnSaveDocument(); break;
        case 57665: close(); break;
        // What the user sees of a failure is the scanner's own dialogs.
        case 32784: twain_->Acquire(1, 1); break;
        case 32782: twain_->SelectSource(); break;
        case 32777:
            // The menus, bar and panes change only after SetViewMode succeeds; a refusal leaves
            // the Mark view's set in place.
            if (doc_->view_mode() == 1 && doc_->SetViewMode(0)) {
                SwitchMenu(false);
                ShowMarkBars(false);
                UpdateStatusPanes(false);
            }
            break;
        case 32779: {
            if (doc_->view_mode() == 1) break;
            CPageList* list = doc_->GetActivePageList();
            if (!list || list->count() == 0) break;
            // Without a selected page the first one is opened; GetAt counts from 1. The selection
            // is then reduced to that single page.
            CPageThumb* t = doc_->GetSelectedPageThumb();
            if (!t) t = list->GetAt(1);
            list->DeselectAll();
            list->Select(t, Qt::NoModifier);
            if (doc_->SetViewMode(1)) {
                SwitchMenu(true);
                ShowMarkBars(true);
                UpdateStatusPanes(true);
                // Must follow UpdateStatusPanes, which writes "1:1" into pane 5; the real zoom
                // then replaces it.
                SetZoomBox(doc_->level().index);
                SetPane(5, QString::fromLatin1(ZoomText(doc_->level().index)));
            } else {
                // The document did not enter the Mark view, so the right side is set to the Image
                // view; menus and panes have not been switched yet.
                ShowRightView(false);
            }
            break;
        }
        case 32807:
            mark_bar_wanted_ = !mark_bar_wanted_;
            // The wish is remembered in either view, but the bar is shown only in the Mark view.
            zoom_bar_->setVisible(mark_bar_wanted_ && doc_->view_mode() == 1);
            break;
        // The first argument is the kind of change: 0 for Actual Size, 1 for Zoom In and 2 for
        // Zoom Out. Kind 3 in the next case sets a level directly, so 32798 calls ChangeZoom(3, 2)
        // for 25%.
        case 32793: case 32794: case 32795: doc_->ChangeZoom(id - 32793, 0); break;
        case 32796: case 32797: case 32798: case 32799: case 32800: doc_->ChangeZoom(3, id - 32796); break;
        case 32813:
        case 32814: {
            CPageList* list = doc_->GetActivePageList();
            if (!list) break;
            // The dialog and the page list count from 1, the document from 0: selected index 3 is
            // offered as page 4, and an accepted 4 goes to GotoPage as 3.
            CGotoPageDlg dialog(list->count(), doc_->GetSelectedPageIndex() + 1, doc_->context().prompter, this);
            if (doc_->context().prompter->RunDialog(dialog) == QDialog::Accepted) {
                const int n = dialog.page();
                list->SelectNumber(n);
                if (doc_->view_mode() == 1) doc_->GotoPage(n - 1);
                page_view_->ScrollToSelected();
            }
            break;
        }
        case 32811:
            // Delete follows the view: it removes the active item of the Image view, or is passed
            // to the mark view under that view's own number, 32780.
            if (doc_->view_mode() == 0) img_view_->DeleteActive();
            else mark_view_->Command(32780);
            break;
        case 57634: case 57635: case 57637: case 32791:
            mark_view_->Command(id);
            break;
        case 32772: case 32773: case 32774: case 32775: case 32783: case 32788: case 32789: case 32802:
            mark_view_->SetTool(id);
            break;
        case 32771: {
            CImg* active = doc_->GetActiveImage();
            if (const auto name = AskNewFileName(active->file_name())) active->Rename(*name);
            break;
        }
        case 32818: {
            const std::string program = doc_->context().base_dir + "/velpa";
            // The empty test matters because the path would otherwise point into the root folder.
            // A program that is absent or not executable gives a message instead of a start.
            if (doc_->context().base_dir.empty() || ::access(program.c_str(), X_OK) != 0) {
                doc_->context().prompter->Show(LoadText(IDS_SCRIVIX_MISSING), platform::MessageIcon::kNone);
            } else if (CImg* active = doc_->GetActiveImage()) {
                // Passes the active image's path as the argument and the document's folder along
                // with it; without an active image nothing is started.
                platform::StartProgram({QString::fromStdString(program),
                                        {QString::fromStdString(doc_->ImagePath(active))}, doc_->folder()});
            }
            break;
        }
        case 57664:
            CSplashWnd::EnableSplashScreen(true, true);
            CSplashWnd::ShowSplashScreen(this);
            break;
        default: break;
    }
    // A click flips a checkable action by itself, even if the command changed nothing, such as
    // choosing the view already shown. This refresh sets the mark back to the real state.
    UpdateCommandStates();
    return true;
}

}  // namespace markora
