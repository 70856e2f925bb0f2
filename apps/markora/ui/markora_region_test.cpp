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

class MarkoraRegion : public MarkoraApp {
  protected:
    void SetUp() override {
        MarkoraApp::SetUp();
        SCRIVIX_REQUIRE_PEER(zint, "zint");
        SCRIVIX_REQUIRE_PEER(convert, "convert");
        // A 1600 x 2000 page at 300 dpi with the symbol's top-left at (400, 600).
        const std::string png = home_.path() + "/symbol.png";
        auto r = RunProgram({zint, "--barcode=CODE39", "--data=MK-42", "--scale=1.5", "--height=60", "-o", png});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto size = RunProgram({convert, png, "-format", "%w %h", "info:"});
        std::istringstream(size.out) >> symbol_w_ >> symbol_h_;
        ASSERT_GT(symbol_w_, 100);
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
        ASSERT_EQ(app_->doc()->level().index, 2);  // 25 %: four image pixels a view pixel
    }
    void TearDown() override { app_.reset(); }

    // The recognize rectangle over page points (a to b) by the pointer's band.
    CMark* Band(QPoint a, QPoint b) {
        EXPECT_TRUE(app_->frame()->Command(32775));
        const QPoint from = view_->PageToClient(a), to = view_->PageToClient(b);
        view_->MouseMove(from, Qt::NoButton);
        view_->LButtonDown(from);
        for (int i = 1; i <= 4; ++i) view_->MouseMove(from + (to - from) * i / 4, Qt::LeftButton);
        view_->LButtonUp(to);
        for (CMark* m : app_->doc()->marks().marks()) {
            if (m->type() == kRectMark) return m;
        }
        return nullptr;
    }
    QPoint SymbolTopLeft() const { return {(400 - 40) / 4, (600 - 10) / 4}; }
    QPoint SymbolBottomRight() const { return {(400 + symbol_w_ + 40) / 4, (600 + symbol_h_ + 10) / 4}; }
    std::vector<CMark*> TextMarks() {
        std::vector<CMark*> out;
        for (CMark* m : app_->doc()->marks().marks()) {
            if (m->type() == kTextMark) out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<CMarkoraApp> app_;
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
        if (a->isSeparator()) continue;
        items << a->text();
        enabled[a->data().toInt()] = view_->IsCommandEnabled(a->data().toInt());
    }
    EXPECT_EQ(items, (QStringList{"&Copy Text to Clipboard", "Create &Text Mark Here", "&BarCode To Clipboard ",
                                  "BarCode To Text &Mark "}));
    menu->popup(view_->mapToGlobal(QPoint(40, 40)));
    Shot(app_->frame(), QStringLiteral("recognize_popup"));
    menu->hide();
    // Without the engine's recognize job only the barcode commands work.
    EXPECT_FALSE(enabled[32804]);
    EXPECT_FALSE(enabled[32805]);
    EXPECT_TRUE(enabled[32816]);
    EXPECT_TRUE(enabled[32817]);

    QApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(view_->Command(32816));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MK-42"));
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
    ASSERT_TRUE(view_->Command(32816));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    rect = Band({250, 400}, {350, 450});
    view_->PrepareContextMenu(view_->PageToClient(rect->GetHandles()[0] + QPoint(5, 5)));
    ASSERT_TRUE(view_->Command(32817));
    EXPECT_EQ(TextMarks().size(), before + 1);
    for (CMark* m : app_->doc()->marks().marks()) EXPECT_NE(m->type(), kRectMark);
}

TEST_F(MarkoraRegion, RecognitionCommandsFollowTheJob) {
    // A job that finishes at once and finds no text: the clipboard's text is
    // emptied and an empty text mark is made.
    int steps = 0;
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
    EXPECT_EQ(steps, 3);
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
    ASSERT_EQ(QelPageTextRgnTotalGet(page), 1);
    QelRect region{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &region), 0);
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

}  // namespace
}  // namespace markora::testing
