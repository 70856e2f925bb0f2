/*
 * Shows the facts of one path in a modal form that is built completely in the constructor. One
 * QFileInfo feeds nearly all rows, and each text passes through Value to become a label. Folders
 * and other items share the form but differ in one row: an entry count for the former, a size for
 * the latter. Nothing is refreshed while the dialog is open.
 */
#include "properties_dialog.h"

#include "file_list_model.h"
#include "shell_utils.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QVBoxLayout>

namespace shelvix {
namespace {

// Tells what the running user may do, not the raw mode bits. Execute is left out for folders,
// where it means entering rather than running. A readable and writable text file gives "read,
// write".
QString PermissionText(const QFileInfo& info) {
    QString text;
    text += info.isReadable() ? QStringLiteral("read") : QString();
    if (info.isWritable()) {
        text += text.isEmpty() ? QStringLiteral("write") : QStringLiteral(", write");
    }
    if (info.isExecutable() && !info.isDir()) {
        text += text.isEmpty() ? QStringLiteral("execute") : QStringLiteral(", execute");
    }
    return text.isEmpty() ? QStringLiteral("none") : text;
}

// Selectable text lets the user copy a path or size out of the dialog.
QLabel* Value(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

CPropertiesDlg::CPropertiesDlg(const QString& path, QWidget* parent)
    : QDialog(parent), path_(path) {
    const QFileInfo info(path);
    setWindowTitle(QStringLiteral("%1 Properties").arg(info.fileName()));
    auto* icon = new QLabel(this);
    icon->setPixmap(QFileIconProvider().icon(info).pixmap(32, 32));
    // Has no parent yet; addLayout below puts it under the dialog's own layout.
    auto* form = new QFormLayout;
    form->addRow(icon, Value(info.fileName(), this));
    const QString type =
        info.isDir() ? QStringLiteral("Folder") : QMimeDatabase().mimeTypeForFile(info).comment();
    form->addRow(QStringLiteral("Type:"), Value(type, this));
    form->addRow(QStringLiteral("Location:"),
                 Value(GetParentFolder(info.absoluteFilePath()), this));
    if (info.isDir()) {
        // Counts direct entries only, hidden ones included: a subfolder with ten files adds 1, not
        // 11.
        const int n = static_cast<int>(
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
        form->addRow(QStringLiteral("Contains:"), Value(QStringLiteral("%1 objects").arg(n), this));
    } else {
        // A file of 1025 bytes reads "2KB (1025 bytes)".
        form->addRow(QStringLiteral("Size:"), Value(QStringLiteral("%1KB (%2 bytes)")
                                                        .arg(SizeInKilobytes(info.size()))
                                                        .arg(info.size()),
                                                    this));
    }
    form->addRow(QStringLiteral("Modified:"),
                 Value(FileListModel::TimeText(info.lastModified().toLocalTime()), this));
    form->addRow(QStringLiteral("Access:"), Value(PermissionText(info), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

}  // namespace shelvix
