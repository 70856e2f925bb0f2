/*
 * Builds Sondrel's dialog and runs the whole import inside the click on Start. The search calls
 * back into the dialog for folders and messages without returning to the event loop, so labels are
 * repainted by hand and the dialog closes only after the search returns.
 */
#include "sondrel_dlg.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/qt/qt_strings.h"
#include "sondrel_strings.h"

namespace sondrel {
namespace {

QString ControlName(ControlId id) {
    return QStringLiteral("control%1").arg(static_cast<int>(id));
}

}  // namespace

CSondrelDlg::CSondrelDlg(Services services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("CSondrelDlg"));
    setWindowTitle(QString::fromUtf8(kDialogCaption));
    setWindowIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    start_ = new QPushButton(QString::fromUtf8(kStartButtonText), this);
    start_->setObjectName(ControlName(IDC_START));
    start_->setDefault(true);
    intro_ = new QLabel(QString::fromUtf8(kIntroText), this);
    intro_->setObjectName(ControlName(IDC_INTRO));
    intro_->setWordWrap(true);
    heading_ = new QLabel(this);
    heading_->setObjectName(ControlName(IDC_HEADING));
    folder_ = new QLabel(this);
    folder_->setObjectName(ControlName(IDC_FOLDER));
    // Folder names are shown as they are; a name that looks like HTML must not be rendered as rich
    // text.
    folder_->setTextFormat(Qt::PlainText);
    folder_->setMinimumWidth(360);
    auto* layout = new QGridLayout(this);
    layout->addWidget(intro_, 0, 0, 1, 2);
    layout->addWidget(heading_, 1, 0, 1, 2);
    layout->addWidget(folder_, 2, 0, 1, 2);
    layout->addWidget(start_, 3, 1, Qt::AlignRight);
    layout->setRowStretch(0, 1);
    connect(start_, &QPushButton::clicked, this, &CSondrelDlg::OnStart);
}

QLabel* CSondrelDlg::control(ControlId id) const {
    switch (id) {
        case IDC_INTRO:
            return intro_;
        case IDC_FOLDER:
            return folder_;
        case IDC_HEADING:
            return heading_;
        // The Start button is not a label, so its id answers null like an unknown one;
        // startButton() gives access to it.
        case IDC_START:
            break;
    }
    return nullptr;
}

// A string that can't be loaded is reported through the prompter and the label keeps its old text.
// On success repaint() draws at once, because OnStart holds up the event loop.
void CSondrelDlg::SetText(QLabel* label, unsigned string_id) {
    std::string text;
    if (!LoadString(string_id, text)) {
        services_.prompter->Show(QStringLiteral("Can not load string"),
                                 platform::MessageIcon::kNone);
        return;
    }
    label->setText(platform::ToQString(text));
    label->repaint();
}

void CSondrelDlg::ShowFolder(const std::string& path) {
    const QString text = QFile::decodeName(QByteArray::fromStdString(path));
    folder_->setText(text);
    // The search runs without the event loop; the path is painted at once.
    folder_->repaint();
    emit folderExamined(text);
}

void CSondrelDlg::OnStart() {
    // The button is never enabled again: the dialog closes when the run ends.
    start_->setEnabled(false);
    SetText(intro_, IDS_PLEASE_WAIT);
    SetText(heading_, IDS_SEARCHING);
    MakeDefaultLinks(services_.folders, services_.lookup);
    SearchHooks hooks;
    hooks.folder_examined = [this](const std::string& path) { ShowFolder(path); };
    hooks.message = [this](const std::string& text) {
        services_.prompter->Show(platform::ToQString(text), platform::MessageIcon::kNone);
    };
    // Without a setup function the search runs on a default-constructed SearchSetup.
    FolderSearch search(services_.setup ? services_.setup() : SearchSetup{}, std::move(hooks));
    search.SearchDocumentFolders(services_.folders.Docbase());
    accept();
}

}  // namespace sondrel
