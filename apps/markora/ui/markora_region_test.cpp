// The recognize popup on a page holding a Code 39 symbol drawn by zint: the
// rectangle dragged with the selection pointer, its popup, the barcode to
// the clipboard and into a text mark, an unreadable rectangle, and the
// recognition commands with and without the engine's recognize job.
#include "markora_test_fixture.h"

#include "support/run_program.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>

namespace markora::testing {
namespace {

using scrivix::testing::RunProgram;

// Drives the running application through synthetic mouse events and numeric command ids, then
// checks marks, clipboard and engine regions. SetUp builds the symbol page, starts the application
// on its folder and opens the mark view. Band then drags a rectangle in page points, and a test
// prepares the popup over it before sending a command. At 25 % a page point is four image pixels,
// so the 1600 x 2000 page measures 400 x 500 points.
class MarkoraRegion : public MarkoraApp {
  protected:
    void SetUp() override {
        // Has to come first, because home_ and folder_ are used below without being set here.
        MarkoraApp::SetUp();
        SCRIVIX_REQUIRE_PEER(zint, "zint");
        SCRIVIX_REQUIRE_PEER(convert, "convert");
        // A 1600 x 2000 page at 300 dpi with the symbol's top-left at (400, 600).
        const std::string png = home_.path() + "/symbol.png";
        auto r = RunProgram({zint, "--barcode=CODE39", "--data=MK-42", "--scale=1.5", "--height=60", "-o", png});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto size = RunProgram({convert, png, "-format", "%w %h", "info:"});
        // The symbol's size is measured from the drawn file, since SymbolBottomRight depends on
        // it.
        std::istringstream(size.out) >> symbol_w_ >> symbol_h_;
        ASSERT_GT(symbol_w_, 100);
        // Group4 compression stores only bilevel images, so the threshold removes grey levels
        // before the TIFF is written.
        r = RunProgram({convert, "-size", "1600x2000", "xc:white", png, "-geometry", "+400+600", "-composite",
                        "-threshold", "50%", "-type", "bilevel", "-compress", "Group4", "-density", "300",
                        "-units", "PixelsPerInch", folder_ + "/code.tif"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        app_ = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app_);
        for (CImg* t : app_->doc()->tiles()) {
            if (t->file_name() == QStringLiteral("code.tif")) app_->doc()->SetActive(t);
        }
        ASSERT_TRUE(app_->frame()->Command(32779));
        view_ = app_->frame()->mark_view();
        // The divisions by 4 in this fixture and the region numbers expected later hold only at
        // this zoom level.
        ASSERT_EQ(app_->doc()->level().index, 2);  // 25 %: four image pixels a view pixel
    }
    void TearDown() override { app_.reset(); }

    // The recognize rectangle over page points (a to b) by the pointer's band.
    CMark* Band(QPoint a, QPoint b) {
        // EXPECT is used because ASSERT needs a function returning void. The tool is chosen again
        // for every drag.
        EXPECT_TRUE(app_->frame()->Command(32775));
        const QPoint from = view_->PageToClient(a), to = view_->PageToClient(b);
        view_->MouseMove(from, Qt::NoButton);
        view_->LButtonDown(from);
        // Moves in quarters of the way; the step for i = 4 lands exactly on the release point.
        for (int i = 1; i <= 4; ++i) view_->MouseMove(from + (to - from) * i / 4, Qt::LeftButton);
        view_->LButtonUp(to);
        // Returns the first rectangle mark found, or null. A rectangle left from an earlier drag
        // could be returned instead, so the tests rely on each command removing its own.
        for (CMark* m : app_->doc()->marks().marks()) {
            if (m->type() == kRectMark) return m;
        }
        return nullptr;
    }
    // Gives (90, 147): 40 image pixels of margin at the side and 10 above, with 590 / 4 rounded
    // down.
    QPoint SymbolTopLeft() const { return {(400 - 40) / 4, (600 - 10) / 4}; }
    // Rounding down loses at most 3 image pixels, less than either margin, so the symbol stays
    // inside.
    QPoint SymbolBottomRight() const { return {(400 + symbol_w_ + 40) / 4, (600 + symbol_h_ + 10) / 4}; }
    std::vector<CMark*> TextMarks() {
        std::vector<CMark*> out;
        for (CMark* m : app_->doc()->marks().marks()) {
            if (m->type() == kTextMark) out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<CMarkoraApp> app_;
    // Not owned: it comes from the application's frame and must be fetched again whenever app_ is
    // replaced.
    CMarkViewerView* view_ = nullptr;
    int symbol_w_ = 0, symbol_h_ = 0;
};

TEST_F(MarkoraRegion, BarcodeToClipboardAndToATextMark) {
    CMark* rect = Band(SymbolTopLeft(), SymbolBottomRight());
    ASSERT_NE(rect, nullptr);
    // The popup of the rectangle is the recognize popup.
    auto menu = view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(menu);
    QStringList items;
    std::map<int, bool> enabled;
    for (QAction* a : menu->actions()) {
        // Separators are left out so that the list below compares only real entries.
        if (a->isSeparator()) continue;
        items << a->text();
        enabled[a->data().toInt()] = view_->IsCommandEnabled(a->data().toInt());
    }
    // The match is exact, including order, mnemonic ampersands and the trailing spaces of the
    // barcode entries.
    EXPECT_EQ(items, (QStringList{"&Copy Text to Clipboard", "Create &Text Mark Here", "&BarCode To Clipboard ",
                                  "BarCode To Text &Mark "}));
    menu->popup(view_->mapToGlobal(QPoint(40, 40)));
    Shot(app_->frame(), QStringLiteral("recognize_popup"));
    menu->hide();
    EXPECT_TRUE(enabled[32804]);
    EXPECT_TRUE(enabled[32805]);
    EXPECT_TRUE(enabled[32816]);
    EXPECT_TRUE(enabled[32817]);

    // A known old value shows that the command really replaced the clipboard's text.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(view_->Command(32816));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MK-42"));
    // The command uses up the rectangle: it is neither current nor on the page afterwards, so the
    // next Band finds only its own.
    EXPECT_EQ(view_->current_mark(), nullptr);
    for (CMark* m : app_->doc()->marks().marks()) EXPECT_NE(m->type(), kRectMark);

    // Into a text mark over the rectangle.
    const size_t before = TextMarks().size();
    rect = Band(SymbolTopLeft(), SymbolBottomRight());
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32817));
    ASSERT_EQ(TextMarks().size(), before + 1);
    ASSERT_NE(TextMarks().back()->GetEdit(), nullptr);
    EXPECT_EQ(TextMarks().back()->GetEdit()->toPlainText(), QStringLiteral("MK-42"));
    Shot(app_->frame(), QStringLiteral("barcode_text_mark"));

    // A rectangle of white paper: nothing read, clipboard and page unchanged,
    // the rectangle gone.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    rect = Band({250, 400}, {350, 450});
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    // The command still reports true when no barcode is found; only the unchanged clipboard shows
    // the miss.
    ASSERT_TRUE(view_->Command(32816));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    rect = Band({250, 400}, {350, 450});
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32817));
    // The one extra mark is the earlier MK-42 one; the failed read adds none.
    EXPECT_EQ(TextMarks().size(), before + 1);
    for (CMark* m : app_->doc()->marks().marks()) EXPECT_NE(m->type(), kRectMark);
}

TEST_F(MarkoraRegion, RecognitionCommandsFollowTheJob) {
    // A stand-in job that finishes at once and finds no text: the clipboard's text is
    // emptied and an empty text mark is made.
    int steps = 0;
    // The job reports done on every third call, so each command takes three steps: calls 1 to 3
    // for the first, 4 to 6 for the second.
    app_->doc()->SetRecognizeStep([&](QelPage, QelClient) {
        ++steps;
        return steps % 3 == 0 ? QelRecognizeDone : QelStatus{0};
    });
    CMark* rect = Band({100, 100}, {300, 200});
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    EXPECT_TRUE(view_->IsCommandEnabled(32804));
    QApplication::clipboard()->setText(QStringLiteral("old"));
    ASSERT_TRUE(view_->Command(32804));
    // The count is already 3 when Command returns, so the job has run to its end inside the call.
    EXPECT_EQ(steps, 3);
    // Unlike a failed barcode read, which keeps the old text, a finished job without text empties
    // the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    const size_t before = TextMarks().size();
    rect = Band({100, 100}, {300, 200});
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32805));
    EXPECT_EQ(TextMarks().size(), before + 1);
    EXPECT_EQ(TextMarks().back()->GetEdit()->toPlainText(), QString());
    // The page's only text region is the rectangle in image pixels.
    QelPage page = nullptr;
    ASSERT_EQ(QelClientPageNLock(app_->client().get(), 0, &page), 0);
    // Two commands have run by now, yet one region remains, so regions do not pile up from run to
    // run.
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 1);
    QelRect region{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &region), 0);
    // Page points times four: (100, 100) to (300, 200) becomes (400, 400) to (1200, 800).
    EXPECT_EQ(region.left, 400);
    EXPECT_EQ(region.top, 400);
    EXPECT_EQ(region.right, 1200);
    EXPECT_EQ(region.bottom, 800);
    ASSERT_EQ(QelClientPageNUnlock(app_->client().get(), 0), 0);
    // Without a job the commands are disabled again.
    app_->doc()->SetRecognizeStep(nullptr);
    rect = Band({320, 300}, {380, 350});
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    EXPECT_FALSE(view_->IsCommandEnabled(32804));
}

// Character accuracy (n - edits) / n of text against truth.
double CharacterAccuracy(const QString& text, const QString& truth) {
    // Edit distance with two rows: row[j] is the number of edits between the truth read so far and
    // the first j characters of text. Before any truth is read, that is j insertions.
    std::vector<int> row(static_cast<size_t>(text.size()) + 1), next(row.size());
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (int i = 1; i <= truth.size(); ++i) {
        next[0] = i;
        for (int j = 1; j <= text.size(); ++j) {
            // The cheapest of a missing character, an extra one, and a match or substitution.
            // Truth "MK-42" against "MK42" costs 1 edit, giving 1 - 1/5 = 0.8.
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (truth[i - 1] == text[j - 1] ? 0 : 1)});
        }
        // After the swap row holds the finished line, which is why the result is read from row and
        // not from next.
        std::swap(row, next);
    }
    // Empty truth gives 0 instead of dividing by zero. More edits than truth characters would go
    // negative, as 4 edits on 2 characters give -1, so the result is held at 0.
    return truth.isEmpty() ? 0 : std::max(0.0, 1.0 - double(row[text.size()]) / truth.size());
}

TEST_F(MarkoraRegion, ParagraphToTheClipboardIntoATextMarkAndByTheRecognizeTool) {
    SCRIVIX_REQUIRE_PEER(python, "python3");
    // A rendered page whose first paragraph (three lines) is recognized.
    const std::string base = home_.path() + "/para";
    ASSERT_EQ(RunProgram({SCRIVIX_BINARY_DIR "/tools/pagerender/pagerender", "--layout", "one-column", "--seed", "3",
                          "--font", "Liberation Serif", "--size", "12", "-o", base})
                  .exit_code,
              0);
    // Prints the first text zone's box on one line, then each of its text lines with words joined
    // by single spaces.
    const auto truth = RunProgram(
        {python, "-c",
         "import json,sys\nz=[z for z in json.load(open(sys.argv[1]))['zones'] if z['kind']=='text'][0]\n"
         "print(*z['box'])\nfor l in z['lines']: print(' '.join(w['text'] for w in l['words']))\n",
         base + ".json"});
    QStringList lines = QString::fromStdString(truth.out).split('\n', Qt::SkipEmptyParts);
    // One box line and three text lines; takeFirst then leaves only the truth text in lines.
    ASSERT_EQ(lines.size(), 4);
    const QStringList box = lines.takeFirst().split(' ');
    fs::copy_file(base + ".tif", folder_ + "/para.tif");
    // Ends the old application before the new one starts; assignment alone would have both alive
    // at once. The restart comes after para.tif is copied into the folder.
    app_.reset();
    app_ = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app_);
    for (CImg* t : app_->doc()->tiles()) {
        if (t->file_name() == QStringLiteral("para.tif")) app_->doc()->SetActive(t);
    }
    ASSERT_TRUE(app_->frame()->Command(32779));
    view_ = app_->frame()->mark_view();
    // At 25 %, the paragraph with a margin.
    const QPoint a((box[0].toInt() - 12) / 4, (box[1].toInt() - 12) / 4);
    // The margin is 12 image pixels, or 3 page points, on each side.
    const QPoint b((box[2].toInt() + 12) / 4, (box[3].toInt() + 12) / 4);

    CMark* rect = Band(a, b);
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32804));
    const QString clip = QApplication::clipboard()->text();
    // Three lines have two breaks between them and none after the last.
    EXPECT_EQ(clip.count(QStringLiteral("\r\n")), 2) << clip.toStdString();
    // The truth is joined with the same line breaks, so correct breaks do not count as edits.
    const double clip_accuracy = CharacterAccuracy(clip, lines.join(QStringLiteral("\r\n")));
    EXPECT_GE(clip_accuracy, 0.85) << clip.toStdString();

    rect = Band(a, b);
    ASSERT_NE(rect, nullptr);
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32805));
    ASSERT_FALSE(TextMarks().empty());
    const QString in_mark = TextMarks().back()->GetEdit()->toPlainText();
    // The mark holds the paragraph with spaces for line breaks. It is compared with the clipboard,
    // not the truth, so both commands must read alike. The copy keeps clip itself unchanged.
    EXPECT_EQ(in_mark, QString(clip).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    Shot(app_->frame(), QStringLiteral("recognized_text_mark"));

    // The Recognize tool: the text mark over the dragged rectangle holds the text.
    view_->Command(32791);  // a clean page
    // Band cannot be used here, since it selects tool 32775 and looks for a rectangle mark.
    ASSERT_TRUE(app_->frame()->Command(32802));
    const QPoint from = view_->PageToClient(a), to = view_->PageToClient(b);
    view_->MouseMove(from, Qt::NoButton);
    view_->LButtonDown(from);
    for (int i = 1; i <= 4; ++i) view_->MouseMove(from + (to - from) * i / 4, Qt::LeftButton);
    view_->LButtonUp(to);
    // Releasing the button is enough for this tool, with no popup or further command. The exact
    // count depends on the page having been cleared.
    ASSERT_EQ(TextMarks().size(), 1u);
    EXPECT_EQ(TextMarks().back()->GetEdit()->toPlainText(), in_mark);
    std::printf("paragraph of 3 lines at 25 %%: character accuracy %.3f\n", clip_accuracy);
}

}  // namespace
}  // namespace markora::testing
