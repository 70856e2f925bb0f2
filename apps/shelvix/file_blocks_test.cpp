/*
 * Checks the exact bytes of both path blocks, then that they read back to the same paths, and last
 * the clipboard and drag data built from them. The layout tests fix sizes and offsets because
 * other programs may read these bytes. The refusal test spoils good blocks one field at a time, so
 * each case fails for its own reason.
 */
#include "file_blocks.h"

#include "file_mime.h"

#include <QMimeData>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace shelvix {
namespace {

quint32 Word(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

TEST(FileBlocks, PrivateBlockLayout) {
    const QByteArray one = MakeFileListBlock({"/a/b.tif"}, true);
    // One path takes 260 + 25 = 285 bytes.
    EXPECT_EQ(one.size(), 285);
    EXPECT_EQ(Word(one, 0), 24u);
    EXPECT_EQ(Word(one, 4), 0u);
    EXPECT_EQ(Word(one, 8), 0u);
    EXPECT_EQ(Word(one, 12), 0u);
    EXPECT_EQ(Word(one, 16), 0u);
    EXPECT_EQ(Word(one, 20), 1u);
    // Nine bytes are the eight characters of the path and its own zero; the list's closing zero
    // follows at 24 + 9 = 33.
    EXPECT_EQ(one.mid(24, 9), QByteArray("/a/b.tif\0", 9));
    EXPECT_EQ(one.at(33), '\0');

    const QByteArray three = MakeFileListBlock({"/x", "/y y", "/z\"q"}, false);
    EXPECT_EQ(three.size(), 260 * 3 + 25);
    EXPECT_EQ(Word(three, 20), 0u);
    // The paths lie packed, not one per 260-byte slot: 3 + 5 + 5 bytes with their zeros, plus the
    // closing zero, make 14.
    EXPECT_EQ(three.mid(24, 14), QByteArray("/x\0/y y\0/z\"q\0\0", 14));
}

TEST(FileBlocks, DropFilesLayout) {
    const QByteArray one = MakeDropFiles({"/a"});
    EXPECT_EQ(one.size(), 281);
    EXPECT_EQ(Word(one, 0), 20u);
    EXPECT_EQ(MakeDropFiles({"/a", "/b"}).size(), 260 * 2 + 21);
    EXPECT_EQ(one.mid(20, 4), QByteArray("/a\0\0", 4));
}

TEST(FileBlocks, LongPathsGrowTheBlockInsteadOfOverrunning) {
    const QString longPath = "/" + QString(400, 'p');
    const QByteArray block = MakeFileListBlock({longPath}, false);
    // The path has 401 characters, so with its zero it needs 402 bytes after the header, more than
    // a one-path block of 285 bytes could hold.
    EXPECT_GE(block.size(), 24 + 402);
    const auto read = ReadPathBlock(block, true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paths, QStringList{longPath});
}

TEST(FileBlocks, RoundTripAndCutFlag) {
    const QStringList paths = {"/home/u/My Docs/a b.tif", "/home/u/\"quoted\".tif"};
    for (bool cut : {false, true}) {
        const auto read = ReadPathBlock(MakeFileListBlock(paths, cut), true);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->paths, paths);
        EXPECT_EQ(read->cut, cut);
    }
    const auto drop = ReadPathBlock(MakeDropFiles(paths), false);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->paths, paths);
}

TEST(FileBlocks, BadBlocksAreRefused) {
    QByteArray offsetOutside = MakeDropFiles({"/a"});
    // The block is only 281 bytes long, so offset 5000 lies past its end.
    qToLittleEndian<quint32>(5000, offsetOutside.data());
    QByteArray offsetInHeader = MakeDropFiles({"/a"});
    // Offset 3 would make the header itself be read as paths.
    qToLittleEndian<quint32>(3, offsetInHeader.data());
    QByteArray unterminated = MakeDropFiles({"/a"});
    unterminated.resize(22);  // "/a" without its zero
    QByteArray oddWide = MakeDropFiles({});
    qToLittleEndian<quint32>(1, oddWide.data() + 16);
    // With the wide flag set at offset 16, 21 bytes leave a single byte after the header, half of
    // a 16-bit unit.
    oddWide.resize(21);
    const QByteArray cases[] = {QByteArray(),   QByteArray(10, '\0'), offsetOutside,
                                offsetInHeader, unterminated,         oddWide};
    for (const QByteArray& bad : cases) {
        EXPECT_FALSE(ReadPathBlock(bad, false));
    }
}

TEST(FileBlocks, WideBlocksFromElsewhereAreRead) {
    QByteArray block(20, '\0');
    qToLittleEndian<quint32>(20, block.data());
    qToLittleEndian<quint32>(1, block.data() + 16);
    // The loop also visits the literal's terminating zero, which ends the path; the two bytes
    // appended afterwards end the list.
    for (char16_t c : u"/w\u00e9") {
        char unit[2];
        qToLittleEndian<quint16>(c, unit);
        block.append(unit, 2);
    }
    block.append(2, '\0');
    const auto read = ReadPathBlock(block, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paths, QStringList{QString::fromUtf8("/w\xc3\xa9")});
}

TEST(FileMime, ClipboardAndDragDataCarryBothFormats) {
    std::unique_ptr<QMimeData> clip(MakeClipboardData({"/a b", "/c"}, true));
    const auto block = ReadPrivateBlock(clip.get(), true);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->cut);
    EXPECT_EQ(ReadDropFiles(clip.get()), (QStringList{"/a b", "/c"}));

    std::unique_ptr<QMimeData> drag(MakeListDragData({"/d", "/e"}));
    // The size has 21 and not 25 as its fixed part, which shows that a list drag carries the
    // drop-file layout under the private name.
    EXPECT_EQ(drag->data(PrivateFormatMime()).size(), 260 * 2 + 21);
    EXPECT_EQ(GetDroppedPath(drag.get()), QString("/d"));

    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile("/f g")});
    EXPECT_FALSE(HasPrivateFormat(&foreign));
    EXPECT_EQ(GetDroppedPath(&foreign), QString("/f g"));
}

}  // namespace
}  // namespace shelvix
