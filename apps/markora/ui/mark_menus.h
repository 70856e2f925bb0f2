// The owner-drawn popups of a selected mark: six pen widths and six colours,
// each item 80 x 20 and painted as a line of its width or a field of its
// colour (highlighted with its name when the pointer is on it).
#pragma once

#include <QMenu>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace markora {

inline constexpr int kColourMenuFirst = 28672;  // 28672-28677, then 28678 "&More Color..."
inline constexpr int kMoreColour = 28678;
inline constexpr int kWidthMenuFirst = 28679;   // 28679-28684

// Item colours (colour references) and pen widths, in menu order.
inline constexpr uint32_t kMenuColours[6] = {0x0000FF, 0x00FF00, 0xFFFF00, 0xC0C0C0, 0x000000, 0x00FFFF};
inline constexpr int kMenuWidths[6] = {1, 2, 4, 6, 8, 10};

// One item's face; highlighted while the pointer is on it.
class CMenuItemFace : public QWidget {
    Q_OBJECT
  public:
    CMenuItemFace(QWidget* parent, bool colour_item, int index);
    QSize sizeHint() const override { return {80, 20}; }
    void SetHighlighted(bool on);
    // The name written on a highlighted item: " Red", "OnePoint", ...
    QString Name() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  signals:
    void chosen();
    void hovered();

  private:
    bool colour_item_;
    int index_;
    bool highlighted_ = false;
};

class CItemMenu : public QMenu {
    Q_OBJECT
  public:
    // Turns the parent's item carrying command id into a popup item for this
    // menu, keeping its text.
    bool AttachTo(QMenu* parent, int id);
    // The item the keyboard is on (-1 none).
    int current() const { return current_; }

  protected:
    CItemMenu(QWidget* parent, bool colour_items, int first_id);
    // Up, Down, Home and End move between the painted items; Return, Enter
    // and Space choose the one highlighted.
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void Highlight(int index);
    std::vector<CMenuItemFace*> faces_;
    std::vector<QAction*> items_;
    int current_ = -1;
};

class CWidthMenu : public CItemMenu {
    Q_OBJECT
  public:
    explicit CWidthMenu(QWidget* parent) : CItemMenu(parent, false, kWidthMenuFirst) {}
};

class CColorMenu : public CItemMenu {
    Q_OBJECT
  public:
    explicit CColorMenu(QWidget* parent);
};

}  // namespace markora
