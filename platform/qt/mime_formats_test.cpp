/*
 * Checks the MIME conversions in two ways: a round trip through the clipboard, where the stored
 * bytes are compared as well as the decoded values, and a URI list as another program might write
 * it, decoded by way of a drop-file block. The clipboard test needs a QGuiApplication to exist
 * before it runs.
 */
#include "platform/qt/mime_formats.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/base/drop_files.h"

namespace platform {
namespace {

TEST(MimeFormats, ClipboardCarriesTheExactBytes) {
    auto block = EncodeFileListBlock({"/docs/a b.tif", "/docs/c%d.tif"}, true);
    ASSERT_TRUE(block.has_value());
    QByteArray bytes(reinterpret_cast<const char*>(block->data()),
                     static_cast<qsizetype>(block->size()));
    // Allocated with new because setMimeData takes ownership; deleting it here would free it
    // twice.
    auto* data = new QMimeData;
    SetRegisteredFormat(*data, "Shelvix Clipboard Format", bytes);
    SetLocalPaths(*data, {"/docs/a b.tif", "/docs/c%d.tif"});
    // The bytes e9, 80, 93 and 94 are an accented e, the euro sign and curly quotes. The last
    // three differ between 1252 and Latin-1, so a plain Latin-1 conversion would fail the
    // comparisons below.
    SetText1252(*data, "caf\xe9 \x80 \x93quoted\x94");
    QGuiApplication::clipboard()->setMimeData(data);

    const QMimeData* back = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(
        back->hasFormat("application/x-qt-windows-mime;value=\"Shelvix Clipboard Format\""));
    EXPECT_EQ(RegisteredFormat(*back, "Shelvix Clipboard Format"), bytes);
    EXPECT_FALSE(RegisteredFormat(*back, "Other Format").has_value());
    // A space becomes %20, and the literal percent sign becomes %25 so that "c%d" survives
    // decoding.
    EXPECT_EQ(back->data("text/uri-list"),
              QByteArray("file:///docs/a%20b.tif\r\nfile:///docs/c%25d.tif\r\n"));
    EXPECT_EQ(LocalPaths(*back), (std::vector<std::string>{"/docs/a b.tif", "/docs/c%d.tif"}));
    EXPECT_EQ(back->data("text/plain"),
              QByteArray("caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cquoted\xe2\x80\x9d"));
    EXPECT_EQ(Text1252(*back), "caf\xe9 \x80 \x93quoted\x94");
}

TEST(MimeFormats, DropFilesBlockFromForeignUriLists) {
    QMimeData data;
    // Mixes a comment, a web address, a localhost URL and both line endings; two paths must
    // remain, in their order.
    data.setData("text/uri-list",
                 "# a comment\r\nfile:///tmp/one.tif\r\nhttps://example.org/x\r\n"
                 "file://localhost/tmp/two%20words.tif\n");
    auto block = DropFilesBlock(data);
    ASSERT_TRUE(block.has_value());
    DropFiles decoded;
    ASSERT_EQ(DecodeDropFiles({reinterpret_cast<const uint8_t*>(block->constData()),
                               static_cast<size_t>(block->size())},
                              decoded),
              DropFilesStatus::kOk);
    EXPECT_EQ(decoded.paths, (std::vector<std::string>{"/tmp/one.tif", "/tmp/two words.tif"}));
    QMimeData empty;
    EXPECT_FALSE(DropFilesBlock(empty).has_value());
    EXPECT_FALSE(Text1252(empty).has_value());
}

}  // namespace
}  // namespace platform
