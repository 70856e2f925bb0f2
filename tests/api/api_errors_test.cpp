// Every export's documented answer for a missing or wrong client and for null
// handles, in one table per handle kind, run against a started engine with a
// client and one locked page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/api_engine_fixture.h"
#include "qel.h"

namespace {

using qel_test::EngineTest;

// Checks what the exports answer when they are given null, foreign or out-of-range arguments. Each
// table row wraps one call in a lambda that takes a client, so a loop can run it and compare the
// answer, widened to uint32_t, with the expected code. The table tests start from a running
// engine, a client and a locked page, so a refusal comes from the bad handle and not from an
// engine that is down. The last test uses no fixture and needs an engine that is stopped.
struct Answer {
    const char* name;
    std::function<uint32_t(QelClient)> call;
    uint32_t expected;
};

// Adds one page at index 0 to the base's started engine and client, locked once, with its handle
// in page_. The tests count on exactly this state: a page total of 1, a lock count of 1, and index
// 1 as the first one missing.
class ErrorsTest : public EngineTest {
  protected:
    void SetUp() override {
        // The base goes first because it starts the engine and fills client_, which both calls
        // below need.
        EngineTest::SetUp();
        ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
        ASSERT_EQ(QelClientPageNLock(client_, 0, &page_), 0);
    }
    QelPage page_ = nullptr;
};

// Each client export with a null client and with a pointer that is not the
// current client (never dereferenced).
TEST_F(ErrorsTest, ClientExportsRefuseNullAndForeignClients) {
    // Target for DictUserGet; the lambda captures it by reference, so it has to outlive the loop.
    char buffer[128];
    QelPage out = nullptr;
    // A valid image of the current client, so that in the ImageTmpFileSet check after the loop
    // only the client is wrong.
    QelImage image = QelPageImageGet(page_);
    // Exports that hand back a plain setting mostly answer 0 for a bad client, while the others
    // answer QelErrBadClient. PageNGet returns a pointer, so its row compares it with nullptr and
    // expects 0, meaning no page came back.
    std::vector<Answer> table = {
        {"Destroy", [](QelClient c) { return QelClientDestroy(c); }, QelErrBadClient},
        {"CodePageGet", [](QelClient c) { return QelClientCodePageGet(c); }, 0},
        {"CodePageSet", [](QelClient c) { return QelClientCodePageSet(c, 1); }, QelErrBadClient},
        {"DictUserGet", [&](QelClient c) { return QelClientDictUserGet(c, buffer); },
         QelErrBadClient},
        {"DictUserSet", [](QelClient c) { return QelClientDictUserSet(c, "x"); }, QelErrBadClient},
        {"IllegibleGet", [](QelClient c) { return QelClientIllegibleGet(c); }, 0},
        {"IllegibleSet", [](QelClient c) { return QelClientIllegibleSet(c, 104); },
         QelErrBadClient},
        {"LocateMethodGet", [](QelClient c) { return QelClientLocateMethodGet(c); }, 0},
        {"LocateMethodSet", [](QelClient c) { return QelClientLocateMethodSet(c, 1); },
         QelErrBadClient},
        {"RecognizeMethodGet", [](QelClient c) { return QelClientRecognizeMethodGet(c); }, 0},
        {"RecognizeMethodSet", [](QelClient c) { return QelClientRecognizeMethodSet(c, 3); },
         QelErrBadClient},
        {"ProcessSmallRegion", [](QelClient c) { return QelClientProcessSmallRegion(c, 1); },
         QelErrBadClient},
        {"LocatePicturesGet", [](QelClient c) { return QelClientLocatePicturesGet(c); }, 0},
        {"LocatePicturesSet", [](QelClient c) { return QelClientLocatePicturesSet(c, 5); },
         QelErrBadClient},
        {"PictExportMethodGet", [](QelClient c) { return QelClientPictExportMethodGet(c); },
         QelErrBadClient},
        {"PictExportMethodSet", [](QelClient c) { return QelClientPictExportMethodSet(c, 100); },
         QelErrBadClient},
        {"PictWhiteOutTextGet", [](QelClient c) { return QelClientPictWhiteOutTextGet(c); },
         QelErrBadClient},
        {"PictWhiteOutTextSet", [](QelClient c) { return QelClientPictWhiteOutTextSet(c, 0); },
         QelErrBadClient},
        {"FileOpen", [](QelClient c) { return QelClientFileOpen(c, "x"); }, QelErrBadClient},
        {"Export", [](QelClient c) { return QelClientExport(c, 2, "x"); }, QelErrBadClient},
        {"PageInsert", [](QelClient c) { return QelClientPageInsert(c, 0); }, QelErrBadClient},
        {"PageNLock", [&](QelClient c) { return QelClientPageNLock(c, 0, &out); }, QelErrBadClient},
        {"PageNUnlock", [](QelClient c) { return QelClientPageNUnlock(c, 0); }, QelErrBadClient},
        {"PageReorder", [](QelClient c) { return QelClientPageReorder(c, 0, 0); }, QelErrBadClient},
        {"PageTotalGet", [](QelClient c) { return QelClientPageTotalGet(c); }, QelErrBadClient},
        {"PageNGet",
         [](QelClient c) { return static_cast<uint32_t>(QelClientPageNGet(c, 0) != nullptr); }, 0},
        {"PageDelete", [](QelClient c) { return QelClientPageDelete(c, 0); }, QelErrBadClient},
    };
    // The address of a local int is non-null but belongs to no client, so it tests more than a
    // null check would.
    int foreign_record = 0;
    QelClient foreign = reinterpret_cast<QelClient>(&foreign_record);
    for (const Answer& a : table) {
        EXPECT_EQ(a.call(nullptr), a.expected) << a.name << " with a null client";
        EXPECT_EQ(a.call(foreign), a.expected) << a.name << " with a foreign client";
    }
    // Kept out of the table because a null client is not refused here as it is in the rows: with a
    // null client this export goes on to judge the image. Only the foreign client must give
    // QelErrBadClient.
    EXPECT_EQ(QelClientImageTmpFileSet(foreign, image, 1), QelErrBadClient);
    // The table tried to insert, delete, lock and unlock page 0. A total still at 1 and a lock
    // count still at 1 show that none of those calls fell back to the current client.
    EXPECT_EQ(QelClientPageTotalGet(client_), 1) << "nothing reached the real client";
    EXPECT_EQ(QelPageLockCountGet(page_), 1);
}

TEST_F(ErrorsTest, PageExportsAnswerForANullPage) {
    QelRect rect{0, 0, 10, 10};
    // A marker passed as all four outputs of SizeGet; one write through any of them other than 9
    // would show in the check after the loop.
    uint16_t w = 9;
    // The lambdas ignore their client argument and pass a null page themselves. Totals and job
    // states answer 0, as if the page were empty and untouched, but LockCountGet and StyleGet
    // answer QelErrBadPage although they are getters too.
    std::vector<Answer> table = {
        {"LockCountGet", [](QelClient) { return QelPageLockCountGet(nullptr); }, QelErrBadPage},
        {"ImageGet",
         [](QelClient) { return static_cast<uint32_t>(QelPageImageGet(nullptr) != nullptr); }, 0},
        {"SizeGet", [&](QelClient) { return QelPageSizeGet(nullptr, &w, &w, &w, &w); },
         QelErrBadPage},
        {"StyleGet", [](QelClient) { return QelPageStyleGet(nullptr); }, QelErrBadPage},
        {"StyleSet", [](QelClient) { return QelPageStyleSet(nullptr, 17); }, QelErrBadPage},
        {"DeskewStatusGet", [](QelClient) { return QelPageDeskewStatusGet(nullptr); }, 0},
        {"LocateStatusGet", [](QelClient) { return QelPageLocateStatusGet(nullptr); }, 0},
        {"RecognizeStatusGet", [](QelClient) { return QelPageRecognizeStatusGet(nullptr); }, 0},
        {"REPageGet",
         [](QelClient) { return static_cast<uint32_t>(UIPageREPageGet(nullptr) != nullptr); }, 0},
        {"TextRgnTotalGet", [](QelClient) { return QelPageTextRgnTotalGet(nullptr); }, 0},
        {"TextRgnNGet", [&](QelClient) { return QelPageTextRgnNGet(nullptr, 0, &rect); },
         QelErrBadPage},
        {"TextRgnInsert", [&](QelClient) { return QelPageTextRgnInsert(nullptr, 0, &rect); },
         QelErrBadPage},
        {"TextRgnModify", [&](QelClient) { return QelPageTextRgnModify(nullptr, 0, &rect); },
         QelErrBadPage},
        {"TextRgnStyleGet", [](QelClient) { return QelPageTextRgnStyleGet(nullptr, 0); },
         QelErrBadPage},
        {"TextRgnStyleSet", [](QelClient) { return QelPageTextRgnStyleSet(nullptr, 0, 17); },
         QelErrBadPage},
        {"TextRgnDelete", [](QelClient) { return QelPageTextRgnDelete(nullptr, 0); },
         QelErrBadPage},
        {"RgnTotalGet", [](QelClient) { return QelPageRgnTotalGet(nullptr); }, 0},
        {"RgnNGet",
         [](QelClient) { return static_cast<uint32_t>(QelPageRgnNGet(nullptr, 0) != nullptr); }, 0},
        {"RgnDelete", [](QelClient) { return QelPageRgnDelete(nullptr, 0); }, QelErrBadPage},
    };
    for (const Answer& a : table) {
        // client_ is passed only to fit the signature of Answer::call.
        EXPECT_EQ(a.call(client_), a.expected) << a.name;
    }
    EXPECT_EQ(w, 9) << "nothing written for a null page";
}

TEST_F(ErrorsTest, RegionLineSuspectAndStyleGettersAnswerZeroForNull) {
    // The three rect getters are called without looking at a result, so the unchanged values 1 and
    // 4 are the evidence that a null handle writes nothing.
    QelRect rect{1, 2, 3, 4};
    uint16_t start = 7;
    uint16_t length = 7;
    // Three letters and the terminator fill the array; finding "abc" again shows that not even an
    // empty string was written.
    char text[4] = "abc";
    QelRgnRectGet(nullptr, &rect);
    QelLineRectGet(nullptr, &rect);
    QelSuspectRectGet(nullptr, &rect);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_EQ(QelRgnLineTotalGet(nullptr), 0);
    EXPECT_EQ(QelRgnLineNGet(nullptr, 0), nullptr);
    // The one call here that changes something, and the one that answers an error code instead of
    // 0 or a null pointer.
    EXPECT_EQ(QelRgnLineDelete(nullptr, 0), QelErrBadRegion);
    EXPECT_EQ(QelLineTextLenGet(nullptr), 0);
    EXPECT_EQ(QelLineTextGet(nullptr, text), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(QelLineSuspectTotalGet(nullptr), 0);
    EXPECT_EQ(QelLineSuspectNGet(nullptr, 0), nullptr);
    EXPECT_EQ(QelLineStyleRunTotalGet(nullptr), 0);
    EXPECT_EQ(QelLineStyleRunNGet(nullptr, 0, &start, &length), nullptr);
    EXPECT_EQ(QelSuspectPositionGet(nullptr), 0);
    EXPECT_EQ(QelSuspectIsIllegible(nullptr), 0);
    EXPECT_EQ(QelSuspectConfidenceGet(nullptr), 0);
    EXPECT_EQ(QelStyleFontGet(nullptr), 0);
    EXPECT_EQ(QelStyleAttrGet(nullptr), 0);
    EXPECT_EQ(QelStylePtSizeGet(nullptr), 0);
}

TEST_F(ErrorsTest, PageIndexAnswers) {
    QelPage out = nullptr;
    // The client has one page, so index 1 is the first missing one. Locking it answers
    // QelErrBadIndex, while unlocking and deleting it answer QelErrBadPage; callers must not
    // expect one code for all three.
    EXPECT_EQ(QelClientPageNLock(client_, 1, &out), QelErrBadIndex);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(QelClientPageNUnlock(client_, 1), QelErrBadPage);
    EXPECT_EQ(QelClientPageDelete(client_, 1), QelErrBadPage);
    // Page 0 exists, so this refusal comes from the lock that SetUp took.
    EXPECT_EQ(QelClientPageDelete(client_, 0), QelErrPageLocked);
    // A target equal to the page count is refused here, whereas QelClientPageInsert takes such an
    // index as an append.
    EXPECT_EQ(QelClientPageReorder(client_, 0, 1), QelErrBadIndex);
    EXPECT_EQ(QelClientPageNGet(client_, 1), nullptr);
}

TEST_F(ErrorsTest, ImageExportsRefuseForeignImages) {
    int foreign = 0;
    QelImage bad = reinterpret_cast<QelImage>(&foreign);
    EXPECT_EQ(QelImageFileRead(bad, "x", 1, 0), QelErrBadImage);
    // The null client passes and the image is what gets refused, which sets this export apart from
    // those in the client table.
    EXPECT_EQ(QelClientImageTmpFileSet(nullptr, bad, 1), QelErrBadImage);
    EXPECT_EQ(QelClientImageTmpFileSet(client_, nullptr, 0), QelErrBadImage);
}

// Uses plain TEST so that nothing starts the engine. It relies on earlier tests in the same
// process having stopped theirs, as the fixture does in TearDown.
TEST(ErrorsNoEngineTest, ExportsAnswerBeforeInit) {
    QelClient client = nullptr;
    EXPECT_EQ(QelClientCreate(&client), QelErrInit);
    EXPECT_EQ(QelClientPageInsert(nullptr, 0), QelErrBadClient);
    // Before a start the client is what gets refused; with the engine running, a null client and a
    // bad image give QelErrBadImage instead.
    EXPECT_EQ(QelClientImageTmpFileSet(nullptr, nullptr, 1), QelErrBadClient);
    EXPECT_EQ(QelTerm(), 0);
}

}  // namespace
