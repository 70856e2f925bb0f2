// The page store behind the exports: recognized regions, lines, texts,
// suspects and styles read through the exports; the illegible character;
// the last unlock when the page cannot be saved; region edits after a save.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/engine_test_env.h"
#include "api/page_store_status.h"
#include "foundation/file_state.h"
#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

using PageStoreTest = testing::EngineTest;

// A handle is the record's own address, so a change made through an export shows in the PageRecord
// at once, and the other way round.
QelPage Handle(PageRecord* page) {
    return reinterpret_cast<QelPage>(page);
}

TEST_F(PageStoreTest, RecognizedResultsReadThroughTheExports) {
    PageRecord* page = InsertLocked();
    LineStyle a{5, 1, 10, 0};
    // Font and attribute have bits in their high bytes, so the checks below can tell a getter that
    // returns only the low byte from one that returns the whole value.
    LineStyle b{0x1206, 0x0302, 12, 0};
    LineStyle c{7, 0, 9, 0};
    PageRegion* region = AddRegion(page, 10, 20);
    // The run texts join into one line text of 5 + 3 + 7 = 15 characters, so the runs start at 0,
    // 5 and 8.
    PageLine* line = AddLine(region, {{"Hello", a}, {"   ", b}, {"world!!", c}});
    // A line without runs has an empty text but still counts as a line and takes index 1.
    AddLine(region, {});
    int16_t r[4] = {12, 22, 18, 30};
    // Suspect 0 marks the 'e' with value 121, suspect 1 the second 'l' with 255, the value that
    // reads back as illegible.
    ASSERT_EQ(LineSuspectAdd(line->text, 1, 121, r, 0), kOk);
    ASSERT_EQ(LineSuspectAdd(line->text, 3, 255, r, 0), kOk);

    QelPage p = Handle(page);
    ASSERT_EQ(QelPageRgnTotalGet(p), 1);
    QelRegion rgn = QelPageRgnNGet(p, 0);
    ASSERT_NE(rgn, nullptr);
    EXPECT_EQ(QelPageRgnNGet(p, 1), nullptr);
    QelRect rect{};
    QelRgnRectGet(rgn, &rect);
    EXPECT_EQ(rect.left, 10);
    // AddRegion was given only left 10 and top 20; the helper makes the region 40 high, hence 60.
    EXPECT_EQ(rect.bottom, 60);
    ASSERT_EQ(QelRgnLineTotalGet(rgn), 2);
    QelLine l = QelRgnLineNGet(rgn, 0);
    ASSERT_EQ(QelLineTextLenGet(l), 15);
    // Room for the longest line text, 1023 characters, and its terminating null.
    char text[1024];
    EXPECT_EQ(QelLineTextGet(l, text), 15);
    EXPECT_STREQ(text, "Hello   world!!");
    QelLine empty = QelRgnLineNGet(rgn, 1);
    // The old content proves that an empty line still writes a terminator and does not leave the
    // buffer as it was.
    std::strcpy(text, "junk");
    EXPECT_EQ(QelLineTextGet(empty, text), 0);
    EXPECT_STREQ(text, "");

    ASSERT_EQ(QelLineStyleRunTotalGet(l), 3);
    uint16_t start = 99;
    uint16_t length = 99;
    QelStyle third = QelLineStyleRunNGet(l, 2, &start, &length);
    EXPECT_EQ(start, 8);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(QelStylePtSizeGet(third), 9);
    QelStyle second = QelLineStyleRunNGet(l, 1, &start, &length);
    EXPECT_EQ(QelStyleFontGet(second), 0x06) << "low byte of the font";
    EXPECT_EQ(QelStyleAttrGet(second), 0x02);
    // One index past the last run gives null and also sets both outputs to zero; before the call
    // they held 5 and 3 from run 1.
    EXPECT_EQ(QelLineStyleRunNGet(l, 3, &start, &length), nullptr);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);

    ASSERT_EQ(QelLineSuspectTotalGet(l), 2);
    QelSuspect s = QelLineSuspectNGet(l, 1);
    EXPECT_EQ(QelSuspectPositionGet(s), 3);
    EXPECT_EQ(QelSuspectIsIllegible(s), 1);
    EXPECT_EQ(QelSuspectConfidenceGet(s), 4);
    QelSuspectRectGet(s, &rect);
    EXPECT_EQ(rect.right, 18);
    EXPECT_EQ(QelLineSuspectNGet(l, 2), nullptr);
}

// Pins both sides of each limit: 0 to 80 is class 1, 81 to 120 class 2, 121 to 254 class 3, and
// 255 alone is class 4.
TEST_F(PageStoreTest, ConfidenceClasses) {
    PageRecord* page = InsertLocked();
    PageLine* line = AddLine(AddRegion(page, 0, 0), {{"abcdef", LineStyle{1, 0, 10, 0}}});
    struct {
        uint8_t value;
        uint16_t expected;
    } cases[] = {{0, 1}, {80, 1}, {81, 2}, {120, 2}, {121, 3}, {254, 3}, {255, 4}};
    int16_t r[4] = {};
    for (const auto& c : cases) {
        // Position 0 is marked again on each pass and suspect 0 is read back, so the loop relies
        // on the newest mark being the one found there.
        ASSERT_EQ(LineSuspectAdd(line->text, 0, c.value, r, 0), kOk);
        QelSuspect s = QelLineSuspectNGet(reinterpret_cast<QelLine>(line), 0);
        EXPECT_EQ(QelSuspectConfidenceGet(s), c.expected) << int(c.value);
    }
}

// Starts with four lines and the last one current, then deletes so that each rule for current_line
// applies in turn: 3 becomes 2, then 1, then 0, and it stays 0 once no line is left.
TEST_F(PageStoreTest, LineDeleteMovesTheCurrentLine) {
    PageRecord* page = InsertLocked();
    PageRegion* region = AddRegion(page, 0, 0);
    for (int i = 0; i < 4; ++i) {
        AddLine(region, {{"x", LineStyle{1, 0, 10, 0}}});
    }
    QelRegion rgn = reinterpret_cast<QelRegion>(region);
    region->current_line = 3;
    // Index 4 equals the line count and is refused; the steps after it need all four lines still
    // in place.
    EXPECT_EQ(QelRgnLineDelete(rgn, 4), QelErrBadLine);
    ASSERT_EQ(QelRgnLineDelete(rgn, 1), 0);
    EXPECT_EQ(region->current_line, 2) << "above the deleted line: one down";
    // Two lines remain, so the current index 2 equals the new count and falls back to 1, the last
    // line.
    ASSERT_EQ(QelRgnLineDelete(rgn, 2), 0);
    EXPECT_EQ(region->current_line, 1) << "at or beyond the new count: the last";
    ASSERT_EQ(QelRgnLineDelete(rgn, 0), 0);
    ASSERT_EQ(QelRgnLineDelete(rgn, 0), 0);
    EXPECT_EQ(region->current_line, 0);
    EXPECT_EQ(QelRgnLineTotalGet(rgn), 0);
    // The region outlives its last line and needs a delete of its own; the second delete then
    // finds an empty list.
    ASSERT_EQ(QelPageRgnDelete(Handle(page), 0), 0);
    EXPECT_EQ(QelPageRgnDelete(Handle(page), 0), QelErrBadRegion);
}

TEST_F(PageStoreTest, IllegibleCharacterIsWrittenAtTheLockAfterItWasMarked) {
    PageRecord* page = InsertLocked();
    PageLine* line = AddLine(AddRegion(page, 0, 0), {{"a~c", LineStyle{1, 0, 10, 0}}});
    int16_t r[4] = {};
    ASSERT_EQ(LineSuspectAdd(line->text, 1, 255, r, 0), kOk);
    // The 'c' is suspect but below 255, so it must keep its letter when the '~' at position 1 is
    // replaced.
    ASSERT_EQ(LineSuspectAdd(line->text, 2, 200, r, 0), kOk);
    ASSERT_EQ(QelClientIllegibleSet(client_, 108), 0);
    QelPage again = nullptr;
    // The page is still locked from InsertLocked and is not unlocked between these locks, so the
    // pointer to the line stays usable for the checks on its buffer.
    ASSERT_EQ(QelClientPageNLock(client_, 0, &again), 0);
    EXPECT_STREQ(line->text->buffer, "a~c") << "this lock only marks the page";
    EXPECT_NE(page->flags2 & kPageIllegiblePending, 0);
    ASSERT_EQ(QelClientPageNLock(client_, 0, &again), 0);
    EXPECT_STREQ(line->text->buffer, "a*c");
    // The replaced character has to reach the swap file at a later save, so writing it must leave
    // the page marked as changed.
    EXPECT_NE(page->flags & kPageChanged, 0);
}

// The last unlock of a page that cannot be saved keeps its results.
TEST_F(PageStoreTest, FailedSaveKeepsTheResultsInMemory) {
    PageRecord* page = InsertLocked();
    AddLine(AddRegion(page, 5, 5), {{"kept", LineStyle{1, 0, 10, 0}}});
    QelRect rect{1, 1, 50, 50};
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 0, &rect), 0);
    // The full disk is simulated for the unlock alone and lifted before the next lock, so what
    // that lock finds does not depend on the fault.
    FileFaultDiskFullSet(0);
    EXPECT_NE(QelClientPageNUnlock(client_, 0), 0);
    FileFaultClear();
    // The unlock reports its error but still gives up the lock. With no swap name there is no file
    // to load from, so the next lock must find the records still in memory.
    EXPECT_EQ(page->lock_count, 0);
    EXPECT_EQ(page->swap_name[0], '\0');
    QelPage again = nullptr;
    ASSERT_EQ(QelClientPageNLock(client_, 0, &again), 0);
    ASSERT_EQ(QelPageRgnTotalGet(again), 1);
    QelLine line = QelRgnLineNGet(QelPageRgnNGet(again, 0), 0);
    char text[16];
    EXPECT_EQ(QelLineTextGet(line, text), 4);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(QelPageTextRgnTotalGet(again), 1);
}

TEST_F(PageStoreTest, RegionEditsMarkThePageChanged) {
    PageRecord* page = InsertLocked();
    PageRegion* region = AddRegion(page, 0, 0);
    AddLine(region, {{"x", LineStyle{1, 0, 10, 0}}});
    QelRect rect{1, 1, 50, 50};
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 0, &rect), 0);
    // The order of the edits matters: the line is deleted while its region still exists, the text
    // region is modified and styled before it is deleted, and the final insert goes into the list
    // that the delete emptied.
    struct Edit {
        const char* name;
        std::function<QelStatus()> run;
    } edits[] = {
        {"text region modify", [&] { return QelPageTextRgnModify(Handle(page), 0, &rect); }},
        {"text region style", [&] { return QelPageTextRgnStyleSet(Handle(page), 0, 18); }},
        {"page style", [&] { return QelPageStyleSet(Handle(page), 18); }},
        {"line delete", [&] { return QelRgnLineDelete(reinterpret_cast<QelRegion>(region), 0); }},
        {"text region delete", [&] { return QelPageTextRgnDelete(Handle(page), 0); }},
        {"region delete", [&] { return QelPageRgnDelete(Handle(page), 0); }},
        {"text region insert", [&] { return QelPageTextRgnInsert(Handle(page), 0, &rect); }},
    };
    for (const Edit& e : edits) {
        // The flag is cleared before each edit, or one that fails to set it would pass on the mark
        // left by the edit before.
        page->flags = static_cast<uint16_t>(page->flags & ~kPageChanged);
        ASSERT_EQ(e.run(), 0) << e.name;
        EXPECT_NE(page->flags & kPageChanged, 0) << e.name;
    }
}

// Recognized regions with their lines, texts, runs, styles and suspects come
// back from the swap file unchanged.
TEST_F(PageStoreTest, RecognizedResultsSurviveTheSwapFile) {
    PageRecord* page = InsertLocked();
    LineStyle a{5, 1, 10, 0};
    LineStyle b{0x1206, 0x0302, 12, 0};
    PageRegion* first = AddRegion(page, 10, 20);
    // The texts make 5 + 6 = 11 characters, so the second run must come back with start 5 and
    // length 6.
    PageLine* line = AddLine(first, {{"Hello", a}, {" world", b}});
    AddLine(first, {});
    AddLine(AddRegion(page, 200, 300), {{"second", b}});
    int16_t r[4] = {12, 22, 18, 30};
    ASSERT_EQ(LineSuspectAdd(line->text, 1, 121, r, 7), kOk);
    ASSERT_EQ(LineSuspectAdd(line->text, 6, 255, r, 0), kOk);
    // The records were filled directly and not through an export that marks the page, so the flag
    // is set by hand to have the last unlock write them out.
    page->flags |= kPageChanged;
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    // The name is appended without a separator, so temp_dir has to end in one.
    std::string swap = std::string(EngineStateGet().temp_dir) + page->swap_name;
    EXPECT_TRUE(std::filesystem::exists(swap));

    QelPage p = nullptr;
    // The pointers to regions and lines date from before the unlock; everything is therefore
    // looked up again, starting from the page handle.
    ASSERT_EQ(QelClientPageNLock(client_, 0, &p), 0);
    ASSERT_EQ(QelPageRgnTotalGet(p), 2);
    QelRegion rgn = QelPageRgnNGet(p, 0);
    QelRect rect{};
    QelRgnRectGet(rgn, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 110);
    ASSERT_EQ(QelRgnLineTotalGet(rgn), 2);
    QelLine l = QelRgnLineNGet(rgn, 0);
    char text[64];
    EXPECT_EQ(QelLineTextGet(l, text), 11);
    EXPECT_STREQ(text, "Hello world");
    EXPECT_EQ(QelLineTextLenGet(QelRgnLineNGet(rgn, 1)), 0);
    ASSERT_EQ(QelLineStyleRunTotalGet(l), 2);
    uint16_t start = 0;
    uint16_t length = 0;
    QelStyle style = QelLineStyleRunNGet(l, 1, &start, &length);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(QelStyleFontGet(style), 0x06);
    EXPECT_EQ(QelStylePtSizeGet(style), 12);
    ASSERT_EQ(QelLineSuspectTotalGet(l), 2);
    EXPECT_EQ(QelSuspectPositionGet(QelLineSuspectNGet(l, 0)), 1);
    EXPECT_EQ(QelSuspectConfidenceGet(QelLineSuspectNGet(l, 0)), 3);
    EXPECT_EQ(QelSuspectIsIllegible(QelLineSuspectNGet(l, 1)), 1);
    QelLine other = QelRgnLineNGet(QelPageRgnNGet(p, 1), 0);
    EXPECT_EQ(QelLineTextGet(other, text), 6);
    EXPECT_STREQ(text, "second");
    // Destroying the client must delete the file as well. The handle is then set to null so that
    // it is not destroyed a second time.
    QelClientDestroy(client_);
    client_ = nullptr;
    EXPECT_FALSE(std::filesystem::exists(swap)) << "the swap file goes with the page";
}

// A lock whose load fails part way (no memory for the records) takes
// nothing: the page stays unlocked, and the next lock loads it whole.
TEST_F(PageStoreTest, AFailedLoadLeavesThePageUnlockedAndWhole) {
    PageRecord* page = InsertLocked();
    PageRegion* region = AddRegion(page, 10, 20);
    for (int i = 0; i < 6; ++i) {
        AddLine(region, {{"line of text", LineStyle{1, 0, 10, 0}}});
    }
    AddRegion(page, 200, 300);
    page->flags |= kPageChanged;
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    int failures = 0;
    // Makes allocation 1 fail, then 2, then 3 and so on, so the load is broken off at each of its
    // allocations in turn. The first n that the load no longer reaches lets the lock succeed and
    // ends the loop.
    for (uint32_t n = 1; n < 400; ++n) {
        MemFailAfterSet(n);
        QelPage p = nullptr;
        const QelStatus st = QelClientPageNLock(client_, 0, &p);
        // Zero lifts the simulated failure at once, so that the second lock in the same round gets
        // its memory.
        MemFailAfterSet(0);
        if (st == 0) {
            ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
            break;
        }
        ++failures;
        EXPECT_EQ(page->lock_count, 0) << "a failed lock at allocation " << n;
        // Both regions and all six lines must be there after the failed try, neither missing nor
        // doubled by records that it had already loaded.
        ASSERT_EQ(QelClientPageNLock(client_, 0, &p), 0) << n;
        ASSERT_EQ(QelPageRgnTotalGet(p), 2) << n;
        EXPECT_EQ(QelRgnLineTotalGet(QelPageRgnNGet(p, 0)), 6) << n;
        // The count must return to zero, or the next round would lock a page already in memory and
        // test no load.
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    }
    // Without a single failed lock the loop would have proved nothing.
    EXPECT_GT(failures, 0);
}

TEST_F(PageStoreTest, SwapNamesSkipExistingFiles) {
    EngineState& e = EngineStateGet();
    // The largest six-digit number: the first name uses it, the next candidate is 000000, which
    // the test occupies with a file, and so the second call must answer 000001.
    e.swap_counter = 999999;
    char name[kSwapNameBytes];
    ASSERT_EQ(PageSwapNameMake(name), kOk);
    EXPECT_STREQ(name, "999999t.~~~");
    std::string taken = std::string(e.temp_dir) + "000000t.~~~";
    ASSERT_TRUE(qel_test::WriteBytes(taken, {1}));
    ASSERT_EQ(PageSwapNameMake(name), kOk);
    EXPECT_STREQ(name, "000001t.~~~") << "the counter wraps and skips an existing file";
}

// QelClientPageInsert leaves the page unlocked, and QelClientPageNGet hands out its handle without
// locking it. The insert must be refused and add nothing, while the total can be read without a
// lock.
TEST_F(PageStoreTest, TextRegionInsertNeedsALockedPage) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = QelClientPageNGet(client_, 0);
    QelRect rect{1, 1, 5, 5};
    EXPECT_EQ(QelPageTextRgnInsert(page, 0, &rect), QelErrBadPage);
    EXPECT_EQ(QelPageTextRgnTotalGet(page), 0);
}

TEST_F(PageStoreTest, NewClientFontsAreThoseOfWindowsNt) {
    const ClientPreferences& p = Client()->preferences;
    EXPECT_STREQ(p.serif, "Times");
    EXPECT_STREQ(p.sans_serif, "Helvetica");
    EXPECT_STREQ(p.monospaced, "Courier");
    EXPECT_EQ(p.illegible, '~');
}

TEST_F(PageStoreTest, ProgressGetterAnswersTheJobLastStarted) {
    QelPage page = Handle(InsertLocked());
    ProgressLocateStart();
    double half = 0.5;
    // The fraction is passed by pointer. The percent is compared with the progress module's own
    // answer, since its share of the whole job is not what is tested here.
    ProgressEventPost(kProgressLocateFraction, nullptr, &half);
    EXPECT_EQ(QelPageProgressGet(page), ProgressPercentGet());
    EXPECT_GT(QelPageProgressGet(page), 0);
    ProgressLocateFinish();
    EXPECT_EQ(QelPageProgressGet(page), 100);
    QelClientDestroy(client_);
    client_ = nullptr;
    QelTerm();
    EXPECT_EQ(ProgressStateGet().locate, 0) << "the engine's end clears the progress state";
}

struct FontCase {
    const char* name;
    const char* ini;
    const char* serif;
    const char* sans;
    const char* mono;
};

// Does not start the engine in a SetUp, because the test has to write proofer.ini first; TearDown
// ends whatever the test got started.
class ProoferFontsTest : public ::testing::TestWithParam<FontCase> {
  protected:
    void TearDown() override {
        // The handle is still null when an assertion stopped the test before the client was
        // created.
        if (client_ != nullptr) {
            QelClientDestroy(client_);
        }
        QelTerm();
    }
    qel_test::EngineFolders folders_;
    QelClient client_ = nullptr;
};

TEST_P(ProoferFontsTest, ProoferIniNamesTheFontsOfANewClient) {
    const FontCase& c = GetParam();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // engine starts.
    std::ofstream(folders_.program.file("proofer.ini")) << c.ini;
    ASSERT_EQ(QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str()), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    const ClientPreferences& p = reinterpret_cast<ClientRecord*>(client_)->preferences;
    EXPECT_STREQ(p.serif, c.serif);
    EXPECT_STREQ(p.sans_serif, c.sans);
    EXPECT_STREQ(p.monospaced, c.mono);
}

// Without the section the built-in names stay. Once it is there, a missing key gives an empty name
// and not the built-in one. Section and key names match in either case, and the name of 43
// characters is cut to 39.
INSTANTIATE_TEST_SUITE_P(
    Ini, ProoferFontsTest,
    ::testing::Values(
        FontCase{"other_section", "[Other]\nSerif=Garamond\n", "Times", "Helvetica", "Courier"},
        FontCase{"serif_only", "[Lectorix]\nSerif=Garamond\n", "Garamond", "", ""},
        FontCase{"all_three", "[lectorix]\nserif=Book\nSans Serif=Grot\nMonospaced=Type\n", "Book",
                 "Grot", "Type"},
        FontCase{"long_name_cut_to_39",
                 "[Lectorix]\nSerif=ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJXYZ\n",
                 "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHI", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
