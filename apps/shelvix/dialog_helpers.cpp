/*
 * Builds small pieces shared by dialogs: a heading, a bold button font, a system picture and a
 * copy or move choice. New widgets are created as children of the given parent, directly or
 * through the group box, so Qt deletes them with it. A dialog reads the choice back through
 * method().
 */
#include "dialog_helpers.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace shelvix {
namespace {

constexpr int kHeadingPixels = 20;
constexpr int kPictureSize = 48;

}  // namespace

QLabel* MakeQuickGuideHeading(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("Quick Guide:"), parent);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(kHeadingPixels);
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    label->setFont(font);
    label->setObjectName(QStringLiteral("1055"));
    return label;
}

void MakeBold(QPushButton* button) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
}

QLabel* MakePicture(int resource, QWidget* parent) {
    QStyle* style = QApplication::style();
    // Default picture for numbers without a case below, 164 among them.
    QStyle::StandardPixmap kind = QStyle::SP_FileDialogContentsView;
    if (resource == 165) {
        kind = QStyle::SP_DirOpenIcon;
    } else if (resource == 176) {
        kind = QStyle::SP_MessageBoxWarning;
    }
    auto* label = new QLabel(parent);
    label->setPixmap(style->standardIcon(kind).pixmap(kPictureSize, kPictureSize));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

int MethodGroup::method() const {
    // A default-constructed group has no move button and answers 0, the same as copy.
    return move && move->isChecked() ? 1 : 0;
}

MethodGroup MakeMethodGroup(QWidget* parent) {
    MethodGroup g;
    g.box = new QGroupBox(QStringLiteral("Import Method"), parent);
    // Radio buttons under one parent exclude each other, so sharing the box makes checking one
    // clear the other.
    g.copy = new QRadioButton(QStringLiteral("&Copy"), g.box);
    g.copy->setObjectName(QStringLiteral("1020"));
    g.move = new QRadioButton(QStringLiteral("&Move"), g.box);
    g.move->setObjectName(QStringLiteral("1022"));
    g.copy->setChecked(true);
    auto* layout = new QVBoxLayout(g.box);
    layout->addWidget(g.copy);
    layout->addWidget(g.move);
    return g;
}

}  // namespace shelvix
