// The five pages of the wizard: source files (step 1), locate method (2),
// recognize quality (3), output file and format (4), and the last page (5).
// Steps 2 and 3 write the user's choice into the application's settings at
// once; step 4 when "Export As" ends with OK; step 1 keeps the list and
// copies it to its path array only when it is left with Next.
#pragma once

#include <QFrame>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class CTarvik;
class CTarvikApp;

// Wizard buttons a page asks for.
enum WizardButton { kWizBack = 1, kWizNext = 2, kWizFinish = 4 };

// The frame (control 1018) in which a page paints its illustration, drawn
// off screen and copied in one piece.
class IllustrationFrame : public QFrame {
  public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    IllustrationFrame(QWidget* parent, Painter painter);
    // Draws the frame into an image of its size (also for tests).
    QImage Render() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Painter painter_;
};

// An illustration bitmap with its white (or magenta) mapped to a colour.
QImage IllustrationLoad(int id, QRgb from, QRgb to);

class CTarvikPage : public QWidget {
    Q_OBJECT
  public:
    CTarvikPage(CTarvik& sheet, int step, int dialog_id);
    int step() const { return step_; }
    QString caption() const;
    // Called when the page becomes the active one.
    virtual void OnSetActive() = 0;
    // Next pressed: false keeps the page.
    virtual bool OnWizardNext() { return true; }

  protected:
    CTarvik& sheet_;
    CTarvikApp& app() const;

  private:
    int step_;
};

class CTarvikPageSetSource : public CTarvikPage {
    Q_OBJECT
  public:
    explicit CTarvikPageSetSource(CTarvik& sheet);
    void OnSetActive() override;
    bool OnWizardNext() override;

    // Adds paths to the sorted list (a path may stand twice).
    void AddFiles(const QStringList& paths);
    void OnAdd();
    void OnRemove();
    void OnClearAll();
    // The list as shown, and the array filled when the page was last left.
    QStringList listedPaths() const;
    const QStringList& paths() const { return paths_; }
    QListWidget* list() const { return list_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* clearButton() const { return clear_; }

  private:
    void UpdateButtons();

    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* clear_ = nullptr;
    QStringList paths_;
};

class CTarvikPageSetLocate : public CTarvikPage {
    Q_OBJECT
  public:
    explicit CTarvikPageSetLocate(CTarvik& sheet);
    void OnSetActive() override;
    int choice() const;
    QRadioButton* multiple() const { return multiple_; }
    QRadioButton* single() const { return single_; }
    IllustrationFrame* picture() const { return picture_; }

  private:
    void Apply();
    QRadioButton* multiple_ = nullptr;
    QRadioButton* single_ = nullptr;
    IllustrationFrame* picture_ = nullptr;
};

class CTarvikPageSetRecognize : public CTarvikPage {
    Q_OBJECT
  public:
    explicit CTarvikPageSetRecognize(CTarvik& sheet);
    void OnSetActive() override;
    QRadioButton* letter() const { return letter_; }
    QRadioButton* draft() const { return draft_; }
    QCheckBox* degraded() const { return degraded_; }
    IllustrationFrame* picture() const { return picture_; }

  private:
    void Apply();
    QRadioButton* letter_ = nullptr;
    QRadioButton* draft_ = nullptr;
    QCheckBox* degraded_ = nullptr;
    IllustrationFrame* picture_ = nullptr;
};

class CTarvikPageSetExport : public CTarvikPage {
    Q_OBJECT
  public:
    explicit CTarvikPageSetExport(CTarvik& sheet);
    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnExportAs();
    QString fileName() const { return file_name_; }
    QLineEdit* edit() const { return edit_; }
    QPushButton* exportAsButton() const { return export_as_; }

  private:
    void NextRule();
    QLineEdit* edit_ = nullptr;
    QPushButton* export_as_ = nullptr;
    QString file_name_;
    bool dialog_shown_ = false;
};

class CTarvikPageEnd : public CTarvikPage {
    Q_OBJECT
  public:
    explicit CTarvikPageEnd(CTarvik& sheet);
    void OnSetActive() override;
    IllustrationFrame* picture() const { return picture_; }

  private:
    IllustrationFrame* picture_ = nullptr;
};

}  // namespace tarvik
