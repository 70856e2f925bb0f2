/*
 * Builds the five wizard pages and the drawings shown on them. Each page asks the sheet for its
 * buttons in OnSetActive, and OnWizardNext may hold the user on the page. Locate and quality
 * choices go into the settings shared through app() on every click and activation, whereas the
 * file list is copied only by step 1's Next; step 4 takes its proposed output name from that copy.
 * IllustrationFrame keeps a drawing callback that reads the palette, and on steps 2 and 3 the
 * buttons, at paint time, so a click handler only has to repaint.
 */
#include "wizard_pages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "export_paths.h"
#include "platform/qt/prompter.h"
#include "tarvik_app.h"
#include "tarvik_sheet.h"
#include "tarvik_strings.h"

namespace tarvik {
namespace {

// Applied twice by FrameBackground: from the frame to the rectangle, and from the rectangle to the
// picture inside it.
constexpr int kFrameInset = 10;
constexpr int kShadowShift = 2;

QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The pattern of the last entry is a bare *, which also matches names without a dot; *.* would
// need one.
QString OpenFilter() {
    return QStringLiteral(
        "TIFF Image Files(*.tif) (*.tif);;Scrivix TIF(*.vqf) (*.vqf);;PCX Files (*.pcx) "
        "(*.pcx);;DCX Files (*.dcx) (*.dcx);;All Files (*.*) (*)");
}

}  // namespace

// Exact match only: a pixel that differs from the colour in a single bit keeps its own value. An
// image that fails to load is null with height 0, so the loops do nothing and a null image is
// returned.
QImage IllustrationLoad(int id, QRgb from, QRgb to) {
    QImage image(QStringLiteral(":/tarvik/%1").arg(id));
    // The cast below needs one 32-bit QRgb per pixel, which this format guarantees whatever depth
    // the bitmap was stored in.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The top byte is masked out because callers pass colours such as 0xFFFFFF without
            // alpha, while RGB32 pixels carry 0xFF there.
            if ((line[x] & 0xFFFFFF) == (from & 0xFFFFFF)) {
                line[x] = to;
            }
        }
    }
    return image;
}

IllustrationFrame::IllustrationFrame(QWidget* parent, Painter painter)
    : QFrame(parent), painter_(std::move(painter)) {
    setObjectName(QStringLiteral("control1018"));
    setMinimumSize(180, 140);
}

// The image starts uninitialised, so the painter callback has to fill the whole rectangle it is
// given; the callbacks here do so with their first fillRect.
QImage IllustrationFrame::Render() const {
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    painter_(p, QRect(QPoint(0, 0), size()));
    return image;
}

void IllustrationFrame::paintEvent(QPaintEvent*) {
    // Drawn off screen, then copied in one piece: no flicker on a repaint.
    QPainter(this).drawImage(0, 0, Render());
}

// The background of steps 2 and 3: shadow, a dark shadow offset by two
// pixels, and the window-coloured rectangle over it; the illustration is
// stretched into the rectangle shrunk by a further ten pixels.
static QRect FrameBackground(QPainter& p, const QRect& all, const QPalette& palette) {
    p.fillRect(all, palette.color(QPalette::Dark));
    const QRect inner = all.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset);
    // Painted before the base rectangle, which then covers all of it but a strip at the right and
    // bottom edges.
    p.fillRect(inner.translated(kShadowShift, kShadowShift), palette.color(QPalette::Shadow));
    p.fillRect(inner, palette.color(QPalette::Base));
    // For a frame of 180 x 140 the base rectangle is 160 x 120 at (10, 10), its shadow starts at
    // (12, 12), and the picture gets 140 x 100 at (20, 20).
    return inner.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset);
}

// Steps count from 1, while the sheet's activeIndex counts from 0: step 4 is index 3.
CTarvikPage::CTarvikPage(CTarvik& sheet, int step, int dialog_id)
    : QWidget(nullptr), sheet_(sheet), step_(step) {
    setObjectName(QStringLiteral("dialog%1").arg(dialog_id));
}

QString CTarvikPage::caption() const {
    return StepCaption(step_);
}

CTarvikApp& CTarvikPage::app() const {
    return sheet_.app();
}

// Step 1 ---------------------------------------------------------------

CTarvikPageSetSource::CTarvikPageSetSource(CTarvik& sheet) : CTarvikPage(sheet, 1, 104) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(tr("Welcome to the Scrivix\u00AE EZ wizard."), this));
    layout->addWidget(Text(tr("Add the image files to recognize. They are recognized into one "
                              "document, in the format you choose in step 4."),
                           this));
    auto* row = new QHBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("control1000"));
    // Keeps every inserted path in order, so the first path, from which step 4 derives its
    // proposed name, is the first in sort order and not the first one chosen.
    list_->setSortingEnabled(true);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    row->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    add_ = new QPushButton(tr("&Add"), this);
    add_->setObjectName(QStringLiteral("control1001"));
    remove_ = new QPushButton(tr("&Remove"), this);
    remove_->setObjectName(QStringLiteral("control1002"));
    clear_ = new QPushButton(tr("&Clear All"), this);
    clear_->setObjectName(QStringLiteral("control1004"));
    for (QPushButton* b : {add_, remove_, clear_}) {
        // An auto-default button in a dialog reacts to Enter while it has the focus; these are
        // meant to be pressed on purpose.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);
    // The count text's static shows nothing once the page is set up.
    auto* count = new QLabel(QString(), this);
    count->setObjectName(QStringLiteral("control1008"));
    layout->addWidget(count);
    connect(add_, &QPushButton::clicked, this, &CTarvikPageSetSource::OnAdd);
    connect(remove_, &QPushButton::clicked, this, &CTarvikPageSetSource::OnRemove);
    connect(clear_, &QPushButton::clicked, this, &CTarvikPageSetSource::OnClearAll);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CTarvikPageSetSource::UpdateButtons);
    // No signal has fired yet, so the empty list's state, Remove and Clear All both disabled, is
    // set by hand.
    UpdateButtons();
}

void CTarvikPageSetSource::OnSetActive() {
    // No page turns this off again, so files can still be dropped while a later step shows.
    sheet_.setAcceptDrops(true);
    sheet_.SetWizardButtons(kWizNext);
}

// Changes only the visible list. paths_ keeps its old contents until OnWizardNext copies the list,
// so files that arrive during a later step wait for the next pass through step 1.
void CTarvikPageSetSource::AddFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        list_->addItem(path);
    }
    // Adding items changes the count but not the selection, so itemSelectionChanged cannot be
    // relied on to enable Clear All.
    UpdateButtons();
}

void CTarvikPageSetSource::OnAdd() {
    platform::FileRequest request;
    request.caption = tr("Open");
    request.filter = OpenFilter();
    request.multiple = true;
    // No name buffer limits the choice: every chosen file is added.
    std::optional<QStringList> files = app().prompter().OpenFiles(request);
    // No value means the dialog was cancelled, and the list stays as it was.
    if (files) {
        AddFiles(*files);
    }
}

void CTarvikPageSetSource::OnRemove() {
    QList<int> rows;
    for (QListWidgetItem* item : list_->selectedItems()) {
        rows << list_->row(item);
    }
    // Rows are removed from the bottom up, because taking a row shifts those below it. With rows 0
    // and 3 selected, 3 goes first and 0 is still valid; the other way round, the old row 3 would
    // have become 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete list_->takeItem(row);
    }
    // Drops whatever selection the removal leaves behind, so that UpdateButtons disables Remove.
    list_->clearSelection();
    UpdateButtons();
}

void CTarvikPageSetSource::OnClearAll() {
    list_->clear();
    UpdateButtons();
}

void CTarvikPageSetSource::UpdateButtons() {
    remove_->setEnabled(!list_->selectedItems().isEmpty());
    clear_->setEnabled(list_->count() > 0);
}

QStringList CTarvikPageSetSource::listedPaths() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) {
        out << list_->item(i)->text();
    }
    return out;
}

// An empty list shows a message and keeps the page, leaving paths_ untouched. Otherwise the copy
// replaces the previous one entirely, which is how removed files leave it and late ones enter it.
bool CTarvikPageSetSource::OnWizardNext() {
    if (list_->count() == 0) {
        app().prompter().Show(QString::fromUtf8(kSelectFilesFirst), platform::MessageIcon::kNone);
        return false;
    }
    paths_ = listedPaths();
    return true;
}

// Step 2 ---------------------------------------------------------------

CTarvikPageSetLocate::CTarvikPageSetLocate(CTarvik& sheet) : CTarvikPage(sheet, 2, 129) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(tr("Set the Locate method"), this));
    layout->addWidget(Text(tr("Depending on the content of the page, the actual flow of the "
                              "text may be organized in many different ways, which can be "
                              "classified into two major categories."),
                           this));
    auto* row = new QHBoxLayout;
    auto* choices = new QVBoxLayout;
    multiple_ = new QRadioButton(tr(" &Multiple Columns"), this);
    multiple_->setObjectName(QStringLiteral("control1042"));
    single_ = new QRadioButton(tr(" &Single Column"), this);
    single_->setObjectName(QStringLiteral("control1041"));
    choices->addWidget(multiple_);
    choices->addWidget(Text(tr("Text flows like a newspaper article (top-to-bottom first, and "
                               "then left-to-right). Text and picture regions are defined along "
                               "paragraph and column boundaries."),
                            this));
    choices->addWidget(single_);
    choices->addWidget(Text(tr("Text flows like a form (left-to-right first, and then "
                               "top-to-bottom). Column and paragraph boundaries are ignored"),
                            this));
    choices->addWidget(Text(tr("Multiple Columns suits most pages."), this));
    choices->addStretch(1);
    row->addLayout(choices, 1);
    // Runs at each paint and asks choice() then, so the picture follows the buttons without any
    // stored state. White in the bitmap becomes the Base colour, which makes it blend into the
    // rectangle behind it.
    picture_ = new IllustrationFrame(this, [this](QPainter& p, const QRect& all) {
        const QRect target = FrameBackground(p, all, palette());
        const QRgb window = palette().color(QPalette::Base).rgb();
        p.drawImage(target, IllustrationLoad(choice() == 1 ? 134 : 133, 0xFFFFFF, window));
    });
    row->addWidget(picture_);
    layout->addLayout(row, 1);
    (app().settings().locate_method == kLocateSingleColumn ? single_ : multiple_)->setChecked(true);
    for (QRadioButton* b : {multiple_, single_}) {
        // Connected to clicked, not toggled: setChecked above does not emit it, and a change of
        // choice runs the handler once instead of once for each of the two buttons.
        connect(b, &QRadioButton::clicked, this, [this] {
            picture_->repaint();
            Apply();
        });
    }
}

// A plain index, 0 or 1, and not the stored value; Apply translates it into the settings
// constants.
int CTarvikPageSetLocate::choice() const {
    return single_->isChecked() ? 1 : 0;
}

void CTarvikPageSetLocate::Apply() {
    app().settings().locate_method = choice() == 1 ? kLocateSingleColumn : kLocateMultiColumn;
}

void CTarvikPageSetLocate::OnSetActive() {
    sheet_.SetWizardButtons(kWizBack | kWizNext);
    // Stores the choice even if the user touches nothing. A stored value that is neither constant
    // showed as Multiple Columns and is replaced by that constant here.
    Apply();
}

// Step 3 ---------------------------------------------------------------

CTarvikPageSetRecognize::CTarvikPageSetRecognize(CTarvik& sheet) : CTarvikPage(sheet, 3, 130) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(tr("Set the Recognize method"), this));
    layout->addWidget(Text(tr("You can improve recognition accuracy by specifying the correct "
                              "page type quality. "),
                           this));
    auto* row = new QHBoxLayout;
    auto* choices = new QVBoxLayout;
    letter_ = new QRadioButton(tr("&Letter Quality"), this);
    letter_->setObjectName(QStringLiteral("control1029"));
    draft_ = new QRadioButton(tr("&Draft Quality"), this);
    draft_->setObjectName(QStringLiteral("control1030"));
    degraded_ = new QCheckBox(tr("De&graded Quality"), this);
    degraded_->setObjectName(QStringLiteral("control1019"));
    choices->addWidget(letter_);
    choices->addWidget(Text(tr("Characters that are fully formed with dots that are touching. "
                               "For Laser printed documents, select Letter Quality."),
                            this));
    choices->addWidget(draft_);
    choices->addWidget(Text(tr("Characters that are made up of visible dots that do no touch. "
                               "For documents that are printed from 9-pin dot matrix printers, "
                               "select Draft Quality."),
                            this));
    choices->addWidget(degraded_);
    choices->addWidget(Text(tr("For images that contain broken characters, touching characters "
                               "and/or background noise, check Degraded Quality"),
                            this));
    choices->addStretch(1);
    row->addLayout(choices, 1);
    picture_ = new IllustrationFrame(this, [this](QPainter& p, const QRect& all) {
        const QRect target = FrameBackground(p, all, palette());
        const QRgb window = palette().color(QPalette::Base).rgb();
        if (degraded_->isChecked()) {
            p.drawImage(target, IllustrationLoad(135, 0xFFFFFF, window));
            // The quality picture is combined bit by bit with the degraded one already drawn.
            // Black AND anything is black, and the Base colour AND itself is unchanged, so the
            // dark marks of both pictures show on a common background.
            p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        }
        p.drawImage(target, IllustrationLoad(draft_->isChecked() ? 132 : 131, 0xFFFFFF, window));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    });
    row->addWidget(picture_);
    layout->addLayout(row, 1);
    const uint16_t method = app().settings().recognize_method;
    // Draft needs bit 0x4 set and both low bits clear. 0x84 gives Draft; 0x87 also has 0x4 but its
    // low bits are 3, so it gives Letter, as does 0x80 with no quality bits at all.
    const bool draft = (method & 0x3) == 0 && (method & 0x4) != 0;
    (draft ? draft_ : letter_)->setChecked(true);
    degraded_->setChecked((method & kDegradedOn) != 0);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{letter_, draft_, degraded_}) {
        connect(b, &QAbstractButton::clicked, this, [this] {
            picture_->repaint();
            Apply();
        });
    }
}

// Builds the value afresh from the buttons and keeps no old bits, so a stored 0x87 or 0x80, both
// shown as Letter with Degraded on, is written back as 0x83.
void CTarvikPageSetRecognize::Apply() {
    const uint16_t quality = draft_->isChecked() ? kRecognizeDraft : kRecognizeLetter;
    app().settings().recognize_method =
        quality | (degraded_->isChecked() ? kDegradedOn : kDegradedOff);
}

void CTarvikPageSetRecognize::OnSetActive() {
    sheet_.SetWizardButtons(kWizBack | kWizNext);
    Apply();
}

// Step 4 ---------------------------------------------------------------

CTarvikPageSetExport::CTarvikPageSetExport(CTarvik& sheet) : CTarvikPage(sheet, 4, 105) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text(tr("The recognized text is written into one file in the format you "
                              "choose, keeping as much of the page's formatting as the format "
                              "can hold."),
                           this));
    layout->addWidget(Text(tr("Export File Name:"), this));
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("control1021"));
    // The field cannot be typed in; its text comes from OnExportAs, where the length check is
    // made.
    edit_->setEnabled(false);
    export_as_ = new QPushButton(tr("&Export As"), this);
    export_as_->setObjectName(QStringLiteral("control1013"));
    export_as_->setAutoDefault(false);
    row->addWidget(edit_, 1);
    row->addWidget(export_as_);
    layout->addLayout(row);
    layout->addWidget(Text(tr("Hint: the Scrivix Format (*.VQF) keeps the pages and their "
                              "results, so that you can proof them later in Scrivix "
                              "Professional."),
                           this));
    layout->addStretch(1);
    connect(export_as_, &QPushButton::clicked, this, &CTarvikPageSetExport::OnExportAs);
    connect(edit_, &QLineEdit::textChanged, this, [this] { NextRule(); });
}

// Keeps file_name_ equal to the trimmed text and offers Next only if something is left. A name of
// blanks alone therefore counts as empty.
void CTarvikPageSetExport::NextRule() {
    file_name_ = edit_->text().trimmed();
    // The wizard buttons belong to the whole sheet, so a text change must not alter them while
    // another page shows.
    if (sheet_.activePage() == this) {
        sheet_.SetWizardButtons(file_name_.isEmpty() ? kWizBack : kWizBack | kWizNext);
    }
}

void CTarvikPageSetExport::OnSetActive() {
    sheet_.SetWizardButtons(kWizBack | kWizNext);
    // Takes Next away again if no name has been chosen yet.
    NextRule();
    if (!dialog_shown_) {
        // Set before the dialog opens and never reset: coming back to this step does not open it
        // again, even if it was cancelled the first time.
        dialog_shown_ = true;
        OnExportAs();
    }
}

bool CTarvikPageSetExport::OnWizardNext() {
    NextRule();
    return true;
}

void CTarvikPageSetExport::OnExportAs() {
    const QStringList& paths = sheet_.source().paths();
    platform::SaveAsRequest request;
    request.caption = QString::fromUtf8(kExportTitle);
    // The proposal comes from the copy made by step 1's Next: with /scans/a.tif first, the dialog
    // starts at /scans/a.
    request.initial = paths.isEmpty() ? QString() : InitialExportName(paths.first());
    request.filters = ExportFilterList();
    request.selected_filter = ExportRowOfFormat(app().settings().export_format);
    std::optional<platform::SaveAsAnswer> answer = app().prompter().SaveFileAs(request);
    // A cancelled dialog, or a filter row outside the table, leaves both the earlier name and the
    // earlier format in place.
    if (answer && answer->filter >= 0 && answer->filter < static_cast<int>(kExportFormats.size())) {
        // The filter row is an index into kExportFormats and differs from the stored code: row 6
        // is format 2, row 12 is format 11.
        const uint16_t code = kExportFormats[static_cast<size_t>(answer->filter)].code;
        // The batch writes into a 260-byte path: a name that its extension
        // would push past it is refused here, not cut short later.
        if (!FitsOutputBuffer(SetExportExtension(answer->path, code))) {
            app().prompter().Show(QString::fromUtf8(kPathTooLong).arg(answer->path),
                                  platform::MessageIcon::kExclamation);
        } else {
            // The name is kept as the user gave it; the extension was added only for the length
            // check. Name and format change together, so a refused name does not alter the format
            // either.
            edit_->setText(answer->path);
            app().settings().export_format = code;
        }
    }
    // setText with an unchanged name emits no textChanged, and a cancelled dialog sets nothing, so
    // the rule is applied here for every outcome.
    NextRule();
}

// Step 5 ---------------------------------------------------------------

CTarvikPageEnd::CTarvikPageEnd(CTarvik& sheet) : CTarvikPage(sheet, 5, 106) {
    auto* layout = new QHBoxLayout(this);
    picture_ = new IllustrationFrame(this, [this](QPainter& p, const QRect& all) {
        p.fillRect(all, palette().color(QPalette::Button));
        // This bitmap marks its background with magenta instead of white; it takes the Button
        // colour that fills the frame.
        const QImage picture =
            IllustrationLoad(141, 0xFF00FF, palette().color(QPalette::Button).rgb());
        p.setClipRect(all);
        // Drawn at its own size, not stretched as in steps 2 and 3; whatever exceeds the frame is
        // clipped.
        p.drawImage(0, 0, picture);
    });
    // Replaces the 180 x 140 minimum that the IllustrationFrame constructor sets.
    picture_->setFixedSize(130, 170);
    layout->addWidget(picture_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(Text(tr("Your OCR task is ready to go! Press Finish and Scrivix\u00AE EZ "
                             "will locate, recognize the image files you have selected, and "
                             "export the result into the file with the selected format."),
                          this));
    texts->addWidget(Text(tr("For proofing and editing the results, Scrivix Professional is "
                             "recommended."),
                          this));
    texts->addStretch(1);
    layout->addLayout(texts, 1);
}

void CTarvikPageEnd::OnSetActive() {
    sheet_.SetWizardButtons(kWizBack | kWizFinish);
}

}  // namespace tarvik
