// Pieces the Shelvix dialogs share: the "Quick Guide:" heading font, the
// bold buttons, the method radio pair and the illustration pictures.
#pragma once

#include <QString>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class QGroupBox;

namespace shelvix {

// Dialog result codes beyond Accepted/Rejected: the id of the closing button.
enum DialogResult : int {
    kResultImport = 1064,
    kResultNewDocbaseOk = 1063,
    kResultRemove = 1059,
    kResultIgnore = 1060,
    kResultSearch = 1061,
};

// "Quick Guide:" in Times New Roman, 20 units high, bold and italic.
QLabel* MakeQuickGuideHeading(QWidget* parent);
void MakeBold(QPushButton* button);
// A picture for the illustration resources (164, 165, 176).
QLabel* MakePicture(int resource, QWidget* parent);

// The "Import Method" group with "&Copy" (0) and "&Move" (1), copy checked.
struct MethodGroup {
    QGroupBox* box = nullptr;
    QRadioButton* copy = nullptr;
    QRadioButton* move = nullptr;
    int method() const;
};
MethodGroup MakeMethodGroup(QWidget* parent);

}  // namespace shelvix
