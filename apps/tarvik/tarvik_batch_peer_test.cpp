// The batch in every format that "Export As" offers, over one small set of
// rendered pages, each document read back by the export formats' third-party
// readers. Every reader finds the words of the plain text document of the
// same pages, in the same order: the check does not depend on how well the
// pages were read, only on every format holding the same recognized text.
// Documents that name picture files name those beside them. The formats are
// shared out among a few tests that run side by side, each with the plain
// text document of its own batch to compare with.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cp1252.h"
#include "export_paths.h"
#include "export_readers.h"
#include "isri_measures.h"
#include "progress_dlg.h"
#include "support/run_program.h"
#include "support/sweep.h"
#include "tarvik_batch.h"
#include "tarvik_harness.h"

namespace tarvik {
namespace {

using testing::TarvikHarness;

std::vector<std::u32string> WordsOf(const std::string& utf8) {
    return accuracy::Words(pagerender::DecodeUtf8(utf8));
}

// The picture files a document names: HTML's image tags (file URIs) and
// Ami Pro's picture elements ("[" a full path "]" on a line of its own).
QStringList PictureFilesNamed(uint16_t format, const QString& doc) {
    QFile file(doc);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    QStringList named;
    if (format == 15) {
        const QByteArray tag = "<Img Src=\"file://";
        for (qsizetype at = bytes.indexOf(tag); at >= 0; at = bytes.indexOf(tag, at + 1)) {
            const qsizetype from = at + tag.size();
            const qsizetype end = bytes.indexOf('"', from);
            if (end > from) {
                named << QFile::decodeName(
                    QByteArray::fromPercentEncoding(bytes.mid(from, end - from)));
            }
        }
    } else if (format == 5) {
        for (const QByteArray& line : bytes.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith("[/") && l.endsWith("]")) {
                named << QFile::decodeName(l.mid(1, l.size() - 2));
            }
        }
    }
    named.sort();
    return named;
}

// The text without picture references ("[" a path "]"), which are no words
// of the pages.
std::string WithoutPictureNames(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find("[/");
        if (open != std::string::npos && line.find(']', open) != std::string::npos) {
            line.erase(open, line.find(']', open) - open + 1);
        }
        out += line + "\n";
    }
    return out;
}

BatchResult RunBatch(TarvikHarness& h, const QStringList& paths, const QString& out,
                     uint16_t format) {
    h.prompter().ClearRecords();
    thumb::CProgressDlg progress(thumb::CProgressDlg::Layout::kBatch, "Scrivix\u00AE EZ");
    progress.Create(nullptr);
    CTarvikBatch batch(h.prompter(), progress);
    BatchInput input;
    input.paths = paths;
    input.export_name = out;
    input.settings.export_format = format;
    return batch.RunBatch(input);
}

constexpr size_t kFormatShards = 3;

std::vector<ExportFormatRow> ShardFormats(size_t shard) {
    return scrivix::testing::SweepShard(
        std::vector<ExportFormatRow>(kExportFormats.begin(), kExportFormats.end()), shard,
        kFormatShards);
}

class TarvikBatchPeer : public ::testing::TestWithParam<size_t> {};

TEST_P(TarvikBatchPeer, EveryOfferedFormatHoldsTheRecognizedPages) {
    const std::vector<ExportFormatRow> formats = ShardFormats(GetParam());
    for (const ExportFormatRow& row : formats) {
        const std::string missing = export_test::MissingProgram(row.code);
        if (!missing.empty()) {
            if (scrivix::testing::UnderCi()) {
                FAIL() << "peer program " << missing << " is missing";
            }
            GTEST_SKIP() << "peer program " << missing << " is not installed";
        }
    }
    TarvikHarness h;
    // Two pages of prose in one file and a page with a picture.
    const QStringList pages = {
        h.RenderMultiPage("prose", 2, {"--dpi", "200"}),
        h.Render("picture", {"--layout", "picture", "--seed", "95", "--dpi", "200"})};
    const QString work = h.Path("work");
    QDir().mkpath(work);

    // The reference: the plain text document of the same pages.
    const QString plain_dir = h.Path("plain");
    QDir().mkpath(plain_dir);
    BatchResult plain = RunBatch(h, pages, plain_dir + "/doc", 2);
    ASSERT_EQ(plain.export_status, 0);
    ASSERT_EQ(plain.pages, 3);
    const export_test::ReadResult reference = export_test::ReadWith(
        {"text", ""}, 2, (plain_dir + "/doc.txt").toStdString(), work.toStdString());
    ASSERT_TRUE(reference.ok);
    const std::vector<std::u32string> expected = WordsOf(reference.text);
    // Something was recognized on every page: a document of only illegible
    // characters would make the comparison empty.
    ASSERT_GT(expected.size(), 100u);

    for (const ExportFormatRow& row : formats) {
        SCOPED_TRACE(row.description);
        const QString dir = h.Path(QStringLiteral("f%1").arg(row.code));
        QDir().mkpath(dir);
        BatchResult r = RunBatch(h, pages, dir + "/doc", row.code);
        EXPECT_EQ(r.pages, 3);
        EXPECT_EQ(r.export_status, 0);
        EXPECT_EQ(h.MessageTexts(), QStringList{"OCR completed !"});
        const QString ext = ExportExtension(row.code);
        const QString doc = dir + (ext.isEmpty() ? QStringLiteral("/doc") : "/doc." + ext);
        EXPECT_EQ(r.output_path, doc);
        // The document and the pictures it names, nothing temporary.
        QStringList named = PictureFilesNamed(row.code, doc);
        if (row.code == 15) {
            EXPECT_FALSE(named.isEmpty()) << "the picture page gave no image tag";
        }
        for (const QString& picture : named) {
            EXPECT_EQ(QFileInfo(picture).absolutePath(), dir) << picture.toStdString();
        }
        QStringList entries;
        for (const QString& name :
             QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            entries << dir + "/" + name;
        }
        if (row.code != 5) {  // Ami Pro's pictures are named, never written
            named << doc;
            named.sort();
            named.removeDuplicates();
            EXPECT_EQ(entries, named);
        } else {
            EXPECT_EQ(entries, QStringList{doc});
        }
        if (row.code == 12 || row.code == 13) {
            EXPECT_EQ(TarvikHarness::DocumentPages(doc), 3);
            continue;
        }
        const std::vector<export_test::Reader> readers = export_test::ReadersOf(row.code);
        ASSERT_FALSE(readers.empty());
        for (const export_test::Reader& reader : readers) {
            SCOPED_TRACE(reader.name);
            export_test::ReadResult read =
                export_test::ReadWith(reader, row.code, doc.toStdString(), work.toStdString());
            ASSERT_TRUE(read.ok) << read.error;
            if (reader.name == "tidy") {
                continue;  // checks the markup only
            }
            const std::vector<std::u32string> got = WordsOf(WithoutPictureNames(read.text));
            EXPECT_EQ(got.size(), expected.size());
            const auto diff =
                std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
            EXPECT_TRUE(diff.first == got.end() && diff.second == expected.end())
                << "first difference at word " << (diff.first - got.begin()) << ": "
                << (diff.first == got.end() ? "(end)" : pagerender::EncodeUtf8(*diff.first))
                << " for "
                << (diff.second == expected.end() ? "(end)" : pagerender::EncodeUtf8(*diff.second));
        }
        if (row.code == 2 || row.code == 3 || row.code == 14) {
            EXPECT_EQ(TarvikHarness::TextPages(doc).size(), 3);  // form feeds between pages
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TarvikBatchPeer, ::testing::Range<size_t>(0, kFormatShards),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = "Formats";
                             for (const ExportFormatRow& row : ShardFormats(info.param)) {
                                 name += "_" + std::to_string(row.code);
                             }
                             return name;
                         });

}  // namespace
}  // namespace tarvik
