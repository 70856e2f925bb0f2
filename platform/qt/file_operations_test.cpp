/*
 * Runs copies, moves, deletes and renames on real files in a temporary home and checks both the
 * returned result and what is left on disk. The fixture builds a small source tree and an empty
 * destination before each test. A scripted prompter stands in for the user: answers or a cancel
 * step are queued before the operation runs, and what it was asked or shown is read back
 * afterwards.
 */
#include "platform/qt/file_operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/base/path_util.h"
#include "platform/qt/scripted_prompter.h"
#include "platform/qt/temp_home.h"

namespace platform {
namespace {

// A file that cannot be opened reads as an empty string, so comparing the result with expected
// content also fails when the file is missing.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FileOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        src_ = home_.file("src");
        dst_ = home_.file("dst");
        CreateFolderPath(src_ + "/folder/sub");
        CreateFolderPath(dst_);
        // Each stream is a temporary that closes at the end of its statement, so the content is on
        // disk before an operation reads it.
        std::ofstream(src_ + "/a.tif") << "A";
        std::ofstream(src_ + "/b c.tif") << "B";
        std::ofstream(src_ + "/folder/sub/deep.tif") << "D";
    }
    QString Q(const std::string& s) const { return QString::fromStdString(s); }

    testing::TempHome home_;
    ScriptedPrompter prompter_;
    // Keeps a reference to prompter_, which must therefore be declared first and outlive it.
    FileOperations ops_{prompter_};
    std::string src_;
    std::string dst_;
};

TEST_F(FileOperationsTest, CopiesFilesAndFoldersWithProgress) {
    FileOpResult r = ops_.Transfer(TransferKind::kCopy,
                                   {Q(src_ + "/a.tif"), Q(src_ + "/b c.tif"), Q(src_ + "/folder")},
                                   Q(dst_), {"Scrivix Manager is copying files ...", true});
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // The folder counts as one item although it holds a nested file, so three sources give three
    // items finished and three progress items.
    EXPECT_EQ(r.done, 3);
    EXPECT_EQ(Slurp(dst_ + "/b c.tif"), "B");
    EXPECT_EQ(Slurp(dst_ + "/folder/sub/deep.tif"), "D");
    EXPECT_TRUE(IsFile(src_ + "/a.tif"));
    EXPECT_EQ(prompter_.progress_titles(), QStringList{"Scrivix Manager is copying files ..."});
    EXPECT_EQ(prompter_.progress_items().size(), 3);
}

TEST_F(FileOperationsTest, ConflictsAreAskedAndAnswersHonoured) {
    std::ofstream(dst_ + "/a.tif") << "old";
    std::ofstream(dst_ + "/b c.tif") << "old";
    // Answers are used in the order of the sources: a.tif is skipped and keeps "old", b c.tif is
    // replaced and becomes "B". A skip is not a failure, so the result is still ok.
    prompter_.AnswerReplace(ReplaceAnswer::kSkip);
    prompter_.AnswerReplace(ReplaceAnswer::kReplace);
    FileOpResult r =
        ops_.Transfer(TransferKind::kCopy, {Q(src_ + "/a.tif"), Q(src_ + "/b c.tif")}, Q(dst_), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Slurp(dst_ + "/a.tif"), "old");
    EXPECT_EQ(Slurp(dst_ + "/b c.tif"), "B");
    // An ASSERT, because the next check indexes into the records.
    ASSERT_EQ(prompter_.records().size(), 2u);
    EXPECT_EQ(prompter_.records()[0].text, Q(dst_ + "/a.tif"));

    // The skipped a.tif is still in the destination, so this move meets the same conflict again.
    prompter_.AnswerReplace(ReplaceAnswer::kCancel);
    FileOpResult cancelled = ops_.Transfer(TransferKind::kMove, {Q(src_ + "/a.tif")}, Q(dst_), {});
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.aborted);
    EXPECT_TRUE(IsFile(src_ + "/a.tif"));  // a cancelled move leaves the source
}

TEST_F(FileOperationsTest, MovesAndRefusesMovingAFolderIntoItself) {
    FileOpResult r =
        ops_.Transfer(TransferKind::kMove, {Q(src_ + "/folder"), Q(src_ + "/a.tif")}, Q(dst_), {});
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(PathExists(src_ + "/folder"));
    EXPECT_EQ(Slurp(dst_ + "/folder/sub/deep.tif"), "D");
    // Builds on the move above, which put the folder and a.tif into the destination. Copying the
    // folder below itself would otherwise keep finding its own fresh copy.
    FileOpResult into =
        ops_.Transfer(TransferKind::kCopy, {Q(dst_ + "/folder")}, Q(dst_ + "/folder/sub"), {});
    EXPECT_FALSE(into.ok);
    EXPECT_FALSE(into.error.isEmpty());
    // The target path here is the source itself, which must be refused rather than treated as a
    // replace conflict.
    FileOpResult onto = ops_.Transfer(TransferKind::kCopy, {Q(dst_ + "/a.tif")}, Q(dst_), {});
    EXPECT_FALSE(onto.ok);
    FileOpResult missing = ops_.Transfer(TransferKind::kCopy, {Q(src_ + "/gone")}, Q(dst_), {});
    EXPECT_FALSE(missing.ok);
    FileOpResult not_folder =
        ops_.Transfer(TransferKind::kCopy, {Q(dst_ + "/a.tif")}, Q(dst_ + "/a.tif"), {});
    EXPECT_FALSE(not_folder.ok);
}

TEST_F(FileOperationsTest, DeletesToTheTrashOrForGood) {
    FileOpResult trash =
        ops_.Delete({Q(src_ + "/a.tif"), Q(src_ + "/folder")}, true,
                    {"Scrivix Manager is moving the selected files to recyclebin ...", true});
    EXPECT_TRUE(trash.ok) << trash.error.toStdString();
    // The trash keeps the item under files and a matching .trashinfo record under info; one half
    // is checked for the file, the other for the folder.
    EXPECT_EQ(Slurp(home_.file("data/Trash/files/a.tif")), "A");
    EXPECT_TRUE(IsFile(home_.file("data/Trash/info/folder.trashinfo")));
    FileOpResult gone = ops_.Delete({Q(src_ + "/b c.tif")}, false, {});
    EXPECT_TRUE(gone.ok);
    EXPECT_FALSE(PathExists(src_ + "/b c.tif"));
    EXPECT_FALSE(PathExists(home_.file("data/Trash/files/b c.tif")));
    // The path went away in the delete above, so deleting it again must be reported as a failure.
    EXPECT_FALSE(ops_.Delete({Q(src_ + "/b c.tif")}, false, {}).ok);
}

TEST_F(FileOperationsTest, CancelledProgressStopsAndReportsFailure) {
    // Cancelling at step 2 lets the first file go and stops before the second, hence done is 1 and
    // b c.tif survives.
    prompter_.CancelProgressAtStep(2);
    FileOpResult r =
        ops_.Delete({Q(src_ + "/a.tif"), Q(src_ + "/b c.tif")}, false, {"Deleting", true});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.done, 1);
    EXPECT_TRUE(IsFile(src_ + "/b c.tif"));
}

TEST_F(FileOperationsTest, RenameStaysInTheFolderAndNeverReplaces) {
    EXPECT_TRUE(ops_.Rename(Q(src_ + "/a.tif"), "renamed.tif").ok);
    EXPECT_TRUE(IsFile(src_ + "/renamed.tif"));
    for (const char* bad : {"", ".", "..", "../escape.tif", "sub/x.tif"}) {
        EXPECT_FALSE(ops_.Rename(Q(src_ + "/renamed.tif"), bad).ok) << bad;
    }
    EXPECT_FALSE(ops_.Rename(Q(src_ + "/renamed.tif"), "b c.tif").ok);
    EXPECT_EQ(Slurp(src_ + "/b c.tif"), "B");
    EXPECT_TRUE(IsFile(src_ + "/renamed.tif"));
    // From src, "../escape.tif" would land directly in the home, so this shows that the refused
    // rename had no effect there.
    EXPECT_FALSE(PathExists(home_.file("escape.tif")));
}

}  // namespace
}  // namespace platform
