/*
 * Drives the image store against real files and checks both sides after each step: the image's
 * backing fields and the store's page chain. The typical path is put, then release of the band
 * memory, then a pixel comparison that has to reload the bands from the store's file. Other tests
 * interrupt that path with removal, refusal, a full disk, a failed reopen or a close. The current
 * store and the injected disk fault outlive a single call, so tests that set them reset them, or
 * close the store, which clears it as the current one.
 */
#include "foundation/image_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/image_lock.h"
#include "foundation/tiff_writer.h"
#include "foundation/writer_test_fixture.h"
#include "qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class ImageStoreTest : public testing::WriterTest {
  protected:
    void SetUp() override {
        WriterTest::SetUp();
        ASSERT_EQ(ImageStoreOpen(0, dir_.file("vq_image.tmp").c_str(), kCompressG4,
                                 kImageFileCreateNew, &store_),
                  kOk);
    }
    // A test that closes the store itself must null store_, or it would be closed twice here. The
    // close comes before the base teardown because it also detaches live images from the store.
    void TearDown() override {
        if (store_ != nullptr) {
            ImageStoreClose(store_);
        }
        WriterTest::TearDown();
    }
    ImageStore* store_ = nullptr;
};

TEST_F(ImageStoreTest, LivesInAPrivateFolderAndGoesWithTheClose) {
    // Taken as a path of its own, because the string belongs to the store and the checks below run
    // after the close.
    fs::path file(ImageStorePathGet(store_));
    EXPECT_EQ(file.filename(), "vq_image.tmp");
    EXPECT_NE(file.parent_path(), dir_.path());
    EXPECT_EQ(file.parent_path().parent_path(), dir_.path());
    // The mask keeps only the nine rwx bits, so a set-group-ID bit inherited from the parent
    // folder does not fail the comparison.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_EQ(ImageStoreClose(store_), kOk);
    store_ = nullptr;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(ImageStoreTest, AnExistingFileOrLinkAtTheNameIsNeverTouched) {
    std::string victim = dir_.file("victim");
    std::ofstream(victim) << "data";
    fs::create_symlink(victim, dir_.file("link.tmp"));
    ImageStore* other = nullptr;
    // The open succeeds despite the link because only the leaf name is used, inside the new
    // private folder; the link beside that folder is not opened.
    ASSERT_EQ(
        ImageStoreOpen(0, dir_.file("link.tmp").c_str(), kCompressG4, kImageFileCreateNew, &other),
        kOk);
    EXPECT_EQ(testing::FileBytes(victim).size(), 4u);
    EXPECT_TRUE(fs::is_symlink(dir_.file("link.tmp")));
    ImageStoreClose(other);
    // Exclusive creation is tried directly here, since through ImageStoreOpen the fresh folder
    // keeps names from colliding.
    EXPECT_EQ(ImageFileCreateExclusive(victim.c_str(), &other), kFileExistsAlready);
}

TEST_F(ImageStoreTest, PutBacksTheImageAndDroppedBandsReloadFromTheStore) {
    testpages::Page page = testpages::Dense(8192, 150);
    ImageRecord* image = MakeImage(page);
    // Several bands make the put encode several strips, so the reload below also proves that each
    // band finds its own strip.
    ASSERT_EQ(image->band_count, 3);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    EXPECT_EQ(image->backing_file, store_);
    EXPECT_EQ(image->ifd_offset, store_->last_ifd);
    EXPECT_NE(image->backing_flags & kBackingOpenFile, 0);
    EXPECT_NE(image->state_flags & kImageFileBacked, 0);
    EXPECT_EQ(store_->page_count, 1);

    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    EXPECT_EQ(image->state_flags & kImageHoldsPixels, 0);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
}

TEST_F(ImageStoreTest, ReleaseSparesLockedBands) {
    ImageRecord* image = MakeImage(testpages::Dense(8192, 150));
    ASSERT_EQ(image->band_count, 3);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    // The middle band is locked, so a release that stopped at the first locked band would leave
    // band 2 in memory and fail below.
    ASSERT_EQ(ImageBandLock(image, 1), kOk);
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    EXPECT_EQ(image->bands[0]->slot, 0);
    EXPECT_NE(image->bands[1]->data, nullptr);
    EXPECT_EQ(image->bands[2]->slot, 0);
    ImageBandUnlock(image, 1);
}

TEST_F(ImageStoreTest, PutAgainAfterRemovingReusesTheSpaceWithoutLosingPixels) {
    testpages::Page page = testpages::TextLike(2560, 300);
    // This page stays in the chain ahead of the other one, which makes the removed page the last,
    // the case in which space is reused.
    ImageRecord* first = MakeImage(testpages::Noise(640, 64, 20));
    ImageRecord* image = MakeImage(page);
    ASSERT_EQ(ImageStorePut(first, kCompressG4, store_), kOk);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    const uint32_t old_ifd = image->ifd_offset;
    // The new page is written over the removed one while the image's own
    // pixels must still come from it.
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    // With the bands released, the removal has to reload them all before it unlinks the page.
    ASSERT_EQ(ImageStorePageRemove(image), kOk);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    // The same pixels coded from the same start position give strips of the same length, so the
    // IFD lands at the same offset.
    EXPECT_EQ(image->ifd_offset, old_ifd);
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
    uint32_t prev = 0;
    ASSERT_EQ(TiffPrevIfdGet(store_, image->ifd_offset, &prev), kOk);
    EXPECT_EQ(prev, first->ifd_offset);
}

TEST_F(ImageStoreTest, RemovedPageKeepsItsPixelsWhenAnotherPageTakesItsSpace) {
    testpages::Page page = testpages::TextLike(2560, 300);
    ImageRecord* image = MakeImage(page);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    const uint32_t old_ifd = image->ifd_offset;
    ASSERT_EQ(ImageStorePageRemove(image), kOk);
    EXPECT_EQ(image->backing_file, nullptr);
    EXPECT_EQ(image->state_flags & kImageFileBacked, 0);

    // Another page reuses the space; the removed image must neither reload
    // from it nor drop the pixels it can no longer read back.
    ImageRecord* other = MakeImage(testpages::TextLike(2560, 300, 99));
    ASSERT_EQ(ImageStorePut(other, kCompressG4, store_), kOk);
    // The IFD is written after the strips, so a page appended behind the old one would have its
    // IFD further on by a whole IFD plus its strips. The 64 bytes allow for different content
    // coding slightly longer.
    EXPECT_LE(other->ifd_offset, old_ifd + 64);
    // No longer file-backed, the image has to keep its bands through this release.
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
}

TEST_F(ImageStoreTest, RefusedCompressionLinksNoPageAndKeepsTheBacking) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 80));
    const uint32_t write_pos = store_->write_pos;
    EXPECT_EQ(ImageStorePut(image, kCompressMh, store_), kImageNotBilevel);
    // An unknown code is refused by the page setup, ahead of the Group 4 check that turns away
    // kCompressMh. Both return before any band is locked.
    EXPECT_EQ(ImageStorePut(image, 7, store_), kImageBadCompression);
    EXPECT_EQ(image->backing_file, nullptr);
    EXPECT_EQ(image->state_flags & kImageFileBacked, 0);
    EXPECT_EQ(store_->first_ifd, 0u);
    EXPECT_EQ(store_->write_pos, write_pos);
    EXPECT_EQ(ImageStorePut(image, kCompressG4, nullptr), kImageNoStore);
}

TEST_F(ImageStoreTest, DiskFullLeavesTheChainAndTheImageAsTheyWere) {
    testpages::Page page = testpages::Dense(2560, 300);
    ImageRecord* kept = MakeImage(testpages::TextLike(640, 80));
    ImageRecord* image = MakeImage(page);
    ASSERT_EQ(ImageStorePut(kept, kCompressG4, store_), kOk);
    const uint32_t last = store_->last_ifd;
    const uint32_t write_pos = store_->write_pos;
    FileFaultDiskFullSet(2000);
    EXPECT_EQ(ImageStorePut(image, kCompressG4, store_), kFileDiskFull);
    FileFaultClear();
    EXPECT_EQ(image->backing_file, nullptr);
    EXPECT_EQ(store_->last_ifd, last);
    // An unmoved write position means the next page overwrites the partial bytes.
    EXPECT_EQ(store_->write_pos, write_pos);
    EXPECT_EQ(store_->page_count, 1);
    // The store works on: the next page goes where the failed one would have.
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
    std::vector<uint8_t> bytes = testing::FileBytes(ImageStorePathGet(store_));
    // A TIFF IFD is a 2-byte count, 12 bytes per entry, then the offset of the next IFD; ten
    // entries would put that link 122 bytes in. Reading it from disk shows the kept page links to
    // the new one.
    EXPECT_EQ(testing::U32At(bytes, last + 2 + 12 * kTiffWriteEntries), image->ifd_offset);
}

TEST_F(ImageStoreTest, FailedReopenIsReportedAndTheImageKeepsItsBacking) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 80));
    // A store whose file vanished cannot be reopened.
    fs::path file(ImageStorePathGet(store_));
    fs::remove(file);
    // A directory at the path makes the reopen fail even if opening could create a missing file.
    fs::create_directory(file);
    EXPECT_NE(ImageStorePut(image, kCompressG4, store_), kOk);
    // The put sets the backing fields only after the reopen succeeds, so a written page alone does
    // not back the image.
    EXPECT_EQ(image->backing_file, nullptr);
    fs::remove(file);
}

TEST_F(ImageStoreTest, HooksPutIntoTheCurrentStoreAndUnlinkOnDestroy) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 80));
    ImageStoreCurrentSet(store_);
    ASSERT_NE(ImageStoreHooksGet().put, nullptr);
    ASSERT_EQ(ImageStoreHooksGet().put(image), kOk);
    EXPECT_EQ(store_->first_ifd, image->ifd_offset);
    ASSERT_EQ(ImageDestroy(image), kOk);
    // The destroyed image had the only page, so unlinking it empties the chain.
    EXPECT_EQ(store_->first_ifd, 0u);
    ImageStoreCurrentSet(nullptr);
    // Only the put hook goes; the unlink hook stays installed without a current store.
    EXPECT_EQ(ImageStoreHooksGet().put, nullptr);
}

TEST_F(ImageStoreTest, ClosingTheStoreLeavesNoImagePointingAtIt) {
    testpages::Page page = testpages::TextLike(640, 80);
    ImageRecord* image = MakeImage(page);
    ImageStoreCurrentSet(store_);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store_), kOk);
    // The store is still current here, so the close also has to take it out of the hooks before
    // freeing it.
    ASSERT_EQ(ImageStoreClose(store_), kOk);
    store_ = nullptr;
    EXPECT_EQ(image->backing_file, nullptr);
    EXPECT_EQ(image->state_flags & kImageFileBacked, 0);
    // The pixels in memory stay; destroying the image touches no store.
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
    EXPECT_EQ(ImageDestroy(image), kOk);
}

TEST_F(ImageStoreTest, DiscardKeepsThePixelsWhenTheStoreCannotTakeThem) {
    testpages::Page page = testpages::Dense(2560, 300);
    ImageRecord* image = MakeImage(page);
    auto handle = reinterpret_cast<QelImage>(image);
    ImageStoreCurrentSet(store_);
    FileFaultDiskFullSet(1000);
    EXPECT_EQ(QelImageDiscard(handle), kFileDiskFull);
    FileFaultClear();
    // Discard may drop the bands only after a successful put, as they are the sole copy until
    // then.
    EXPECT_NE(image->state_flags & kImageHoldsPixels, 0);
    EXPECT_EQ(image->backing_file, nullptr);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);

    // The retry works because the failed put reopened the store with a fresh stream.
    ASSERT_EQ(QelImageDiscard(handle), kOk);
    EXPECT_EQ(image->state_flags & kImageHoldsPixels, 0);
    EXPECT_EQ(image->backing_file, store_);
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
    ImageStoreCurrentSet(nullptr);
}

}  // namespace
}  // namespace qel
