/*
 * Checks the side-record code by building small TIFFs and side files in a temporary directory,
 * merging, copying back and comparing the bytes on disk. The helpers read a merged TIFF in two
 * ways: through the suite's own tag reader, which yields each page's blocks as bytes, and through
 * tiffinfo, an outside reader that must accept the directory chain. The tests follow one pattern:
 * write the input, run a merge or copy, compare the result code, then reread the file to see what
 * changed. Damage is made by patching single header, directory or record fields of good files, so
 * each bad case differs from a valid one in a known place.
 */
#include "side_records.h"

#include "markora_test_support.h"
#include "tiff_pages.h"

#include "api/qel_test_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace markora {
namespace {

using markora_test::Append;
using markora_test::MarksRecord;
using markora_test::ReadBytes;
using markora_test::ThumbRecord;
using markora_test::WriteBytes;

// Three pages let a test give blocks to some pages and leave another without, and give the
// directory chain a first, a middle and a last link.
std::vector<uint8_t> ThreePageTiff() {
    return qel_test::BilevelTiff({{64, 40, 300, 300}, {48, 32, 200, 200}, {80, 24, 300, 300}});
}

// The blocks of every page of a TIFF, as bytes.
std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> TagBlocks(
    const std::string& path, size_t pages) {
    // EXPECT is used here rather than ASSERT because the function returns a value, and gtest's
    // ASSERT macros return from void functions only.
    RawFile f;
    EXPECT_TRUE(f.Open(path, RawFile::Mode::kRead));
    uint32_t first = 0;
    uint64_t length = 0;
    EXPECT_EQ(TiffHeaderRead(f, &first, &length), kSideOk);
    SideBlockList list;
    EXPECT_EQ(FindSideTags(f, first, &list), kSideOk);
    const auto bytes = ReadBytes(path);
    // Pages without a listed block keep empty vectors, so a caller tests for "no block" with
    // empty(). A tag whose block is not valid is not listed by FindSideTags and looks the same.
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> out(pages);
    for (const SideBlockEntry& e : list.entries()) {
        // The block length counts the 8-byte header, so the slice compares equal to a whole record
        // and not just to its data.
        auto take = [&](const SideBlock& b) {
            return std::vector<uint8_t>(bytes.begin() + b.offset, bytes.begin() + b.offset + b.length);
        };
        if (e.page < pages) {
            if (e.thumb.length) out[e.page].first = take(e.thumb);
            if (e.marks.length) out[e.page].second = take(e.marks);
        }
    }
    return out;
}

void ExpectTiffinfoClean(const std::string& path, size_t pages) {
    // The macro supplies the tiffinfo path that the next line runs.
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    const auto r = scrivix::testing::RunProgram({tiffinfo, path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t dirs = 0;
    for (size_t at = r.out.find("TIFF Directory"); at != std::string::npos;
         at = r.out.find("TIFF Directory", at + 1)) {
        ++dirs;
    }
    EXPECT_EQ(dirs, pages) << r.out;
    // Only notes about the private tags may appear.
    std::string rest = r.err;
    size_t line_start = 0;
    while (line_start < rest.size()) {
        const size_t end = rest.find('\n', line_start);
        const std::string line = rest.substr(line_start, end - line_start);
        if (!line.empty()) {
            EXPECT_NE(line.find("Unknown field"), std::string::npos) << line;
        }
        // Without a final newline, end is npos and substr has already taken the rest of the text.
        // Going on would set line_start to npos + 1, which wraps to 0, and the loop would start
        // over for ever.
        if (end == std::string::npos) break;
        line_start = end + 1;
    }
}

TEST(SideRecords, MergeIntoForeignTiffThenCopyBack) {
    scrivix::testing::TempDir dir;
    const std::string tiff = dir.file("a.tif");
    const std::string side = dir.file("a.sub");
    WriteBytes(tiff, ThreePageTiff());
    const size_t original = ReadBytes(tiff).size();
    // Blocks for pages 0 and 2 only; page 0 has no marks.
    std::vector<uint8_t> records;
    // The records stand in the order a copy writes them, thumbnails before marks and pages
    // ascending, which is what lets the copy back be compared byte for byte with this input.
    Append(records, ThumbRecord(0, 1));
    Append(records, ThumbRecord(2, 2));
    Append(records, MarksRecord(2, "marks of page two"));
    WriteBytes(side, records);

    // Before the merge the TIFF has no private tags, so the copy must answer 1 and must not leave
    // an empty side file behind.
    EXPECT_EQ(CopyTiffSideData(tiff, dir.file("none.sub")), kSideNoBlocks);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.sub")));
    ASSERT_EQ(MergeSideFile(tiff, side), kSideOk);
    EXPECT_EQ(CountTiffPages(tiff), 3);
    ExpectTiffinfoClean(tiff, 3);
    const auto blocks = TagBlocks(tiff, 3);
    EXPECT_EQ(blocks[0].first, ThumbRecord(0, 1));
    EXPECT_TRUE(blocks[0].second.empty());
    EXPECT_TRUE(blocks[1].first.empty());
    EXPECT_EQ(blocks[2].first, ThumbRecord(2, 2));
    EXPECT_EQ(blocks[2].second, MarksRecord(2, "marks of page two"));

    // The copy back lists thumbnails first, then marks.
    const std::string back = dir.file("back.sub");
    ASSERT_EQ(CopyTiffSideData(tiff, back), kSideOk);
    EXPECT_EQ(ReadBytes(back), records);

    // A second merge of the same kinds of blocks rewrites the entries in
    // place and appends only the blocks.
    const size_t after_first = ReadBytes(tiff).size();
    EXPECT_GT(after_first, original);
    std::vector<uint8_t> second;
    Append(second, ThumbRecord(0, 3));
    Append(second, ThumbRecord(2, 2));
    Append(second, MarksRecord(2, "new marks"));
    WriteBytes(side, second);
    ASSERT_EQ(MergeSideFile(tiff, side), kSideOk);
    // The growth is exactly the side file's size, so no directory was written anew. Page 2's
    // thumbnail is the same as before and is still appended: a merge does not look for equal
    // blocks already in the file.
    EXPECT_EQ(ReadBytes(tiff).size(), after_first + second.size());
    auto again = TagBlocks(tiff, 3);
    EXPECT_EQ(again[0].first, ThumbRecord(0, 3));
    EXPECT_EQ(again[2].second, MarksRecord(2, "new marks"));

    // Marks gone from page 2 and new on page 0: each page carries exactly
    // its blocks.
    std::vector<uint8_t> third;
    Append(third, ThumbRecord(0, 3));
    Append(third, MarksRecord(0, "page zero"));
    WriteBytes(side, third);
    ASSERT_EQ(MergeSideFile(tiff, side), kSideOk);
    again = TagBlocks(tiff, 3);
    EXPECT_EQ(again[0].second, MarksRecord(0, "page zero"));
    // Page 2 has no record at all in this side file, so its thumbnail goes as well as its marks. A
    // merge replaces the whole set of blocks and does not add to it.
    EXPECT_TRUE(again[2].first.empty());
    EXPECT_TRUE(again[2].second.empty());
    EXPECT_EQ(CountTiffPages(tiff), 3);
    ExpectTiffinfoClean(tiff, 3);
}

TEST(SideRecords, EntriesStayInTagOrderBesideAHigherTag) {
    scrivix::testing::TempDir dir;
    // One page with a private tag 65000 after the standard ones.
    auto bytes = qel_test::BilevelTiff({{32, 16, 300, 300}});
    // Bytes 4 to 7 of the header hold the first directory's offset. A directory is a 2-byte count,
    // count entries of 12 bytes and a 4-byte offset of the next directory.
    const uint32_t ifd = GetU32(bytes.data() + 4);
    const uint16_t count = GetU16(bytes.data() + ifd);
    // Rebuild the directory at the end with one more entry.
    std::vector<uint8_t> entries(bytes.begin() + ifd + 2, bytes.begin() + ifd + 2 + count * 12);
    uint8_t extra[12];
    // The entry is tag, type 3 (SHORT), count 1 and the value 7, which fits in the last four bytes
    // and so needs no offset.
    PutU16(extra, 65000);
    PutU16(extra + 2, 3);
    PutU32(extra + 4, 1);
    PutU32(extra + 8, 7);
    entries.insert(entries.end(), extra, extra + 12);
    // TIFF wants a directory to begin at an even offset.
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t moved = static_cast<uint32_t>(bytes.size());
    // The count is written as a low byte and a zero high byte, which holds while count + 1 stays
    // below 256.
    bytes.push_back(static_cast<uint8_t>(count + 1));
    bytes.push_back(0);
    Append(bytes, entries);
    // A next offset of 0 ends the chain after this one page.
    bytes.insert(bytes.end(), 4, 0);
    // The header now points at the new directory; the old one stays in the file as bytes that
    // nothing links to.
    PutU32(bytes.data() + 4, moved);
    const std::string tiff = dir.file("t.tif");
    WriteBytes(tiff, bytes);
    WriteBytes(dir.file("t.sub"), ThumbRecord(0, 4));
    ASSERT_EQ(MergeSideFile(tiff, dir.file("t.sub")), kSideOk);
    RawFile f;
    ASSERT_TRUE(f.Open(tiff, RawFile::Mode::kRead));
    std::vector<TiffDirectory> dirs;
    // The first offset is read again from the merged file, because a merge that adds an entry may
    // have put the directory elsewhere.
    ASSERT_EQ(ReadTiffDirectories(f, GetU32(ReadBytes(tiff).data() + 4), &dirs), kSideOk);
    ASSERT_EQ(dirs.size(), 1u);
    // The two more are tag 65000 and ThumbnailData; the side file has no marks, so no MarkData
    // entry is expected.
    ASSERT_EQ(dirs[0].count(), count + 2);
    uint16_t previous = 0;
    for (int i = 0; i < dirs[0].count(); ++i) {
        const uint16_t tag = GetU16(dirs[0].entries.data() + i * 12);
        // 61434 must land between the standard tags and 65000, so an entry simply put at the end
        // would fail here. The strict comparison also catches a tag written twice.
        EXPECT_GT(tag, previous);
        previous = tag;
    }
    ExpectTiffinfoClean(tiff, 1);
}

TEST(SideRecords, RefusedFilesAreLeftAlone) {
    scrivix::testing::TempDir dir;
    WriteBytes(dir.file("s.sub"), ThumbRecord(0, 1));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto loop = ThreePageTiff();
    {
        // The last directory points back at the first.
        RawFile f;
        WriteBytes(dir.file("probe.tif"), loop);
        ASSERT_TRUE(f.Open(dir.file("probe.tif"), RawFile::Mode::kRead));
        std::vector<TiffDirectory> dirs;
        ASSERT_EQ(ReadTiffDirectories(f, GetU32(loop.data() + 4), &dirs), kSideOk);
        // The next field follows the 2-byte count and the entries: with 10 entries it would stand
        // 122 bytes after the directory's start.
        const uint32_t last_next = dirs.back().offset + 2 + dirs.back().count() * 12;
        PutU32(loop.data() + last_next, dirs.front().offset);
    }
    // "MM" before an Intel-order 42 is no TIFF of either order.
    auto mixed = ThreePageTiff();
    // Only the byte-order mark changes. The 42 is still stored as 2A 00, which reads as 10752 in
    // big-endian order.
    mixed[0] = mixed[1] = 'M';
    auto past_end = ThreePageTiff();
    PutU32(past_end.data() + 4, static_cast<uint32_t>(past_end.size() + 100));
    auto truncated = ThreePageTiff();
    // Twenty bytes keep the 8-byte header whole but cannot hold a directory: even one at offset 8
    // with a single entry needs 2 + 12 + 4 bytes and would end at 26.
    truncated.resize(20);
    const Case cases[] = {
        {"loop", loop},
        {"MM with an Intel 42", mixed},
        {"past the end", past_end},
        {"truncated", truncated},
        {"png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string tiff = dir.file("bad.tif");
        WriteBytes(tiff, c.bytes);
        EXPECT_EQ(MergeSideFile(tiff, dir.file("s.sub")), kSideFileError) << c.name;
        // The refusal has to come before the first write, so the file is compared whole and not
        // just by size.
        EXPECT_EQ(ReadBytes(tiff), c.bytes) << c.name;
        EXPECT_EQ(CopyTiffSideData(tiff, dir.file("out.sub")), kSideFileError) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.sub"))) << c.name;
    }
}

// A big-endian ("MM") TIFF, as scanners write it, carries none of the
// suite's tags: the copy answers 1 without making a side file (the caller
// makes the thumbnails), a merge refuses it and leaves it alone, and a
// damaged chain is damage in either byte order.
TEST(SideRecords, BigEndianTiffHasNoBlocks) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    scrivix::testing::TempDir dir;
    WriteBytes(dir.file("little.tif"), ThreePageTiff());
    const auto r =
        scrivix::testing::RunProgram({tiffcp, "-B", dir.file("little.tif"), dir.file("big.tif")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto big = ReadBytes(dir.file("big.tif"));
    ASSERT_EQ(big[0], 'M');
    ASSERT_EQ(big[1], 'M');
    // The big-endian fields are read and patched by hand here, so the damaged files do not depend
    // on the reader under test.
    auto get32 = [](const std::vector<uint8_t>& b, size_t at) {
        return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    // The next field of the last of the three directories.
    size_t last_next = 0;
    // Each step goes from a directory to its next field, so when the loop meets the 0 that ends
    // the chain, last_next is the position of that 0.
    for (uint32_t ifd = get32(big, 4); ifd != 0; ifd = get32(big, last_next)) {
        last_next = ifd + 2 + 12 * static_cast<size_t>(big[ifd] << 8 | big[ifd + 1]);
    }
    auto loop = big;
    put32(loop, last_next, get32(big, 4));
    auto past_end = big;
    put32(past_end, 4, static_cast<uint32_t>(big.size() + 100));
    auto zero_first = big;
    // A first offset of 0 would mean a TIFF without pages, which the header reader refuses.
    put32(zero_first, 4, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Only the copy's answer differs between the cases; the merge must answer 2 for all of
        // them, the undamaged file included.
        int copy;
    } cases[] = {
        {"tiffcp -B", big, kSideNoBlocks},
        {"loop", loop, kSideFileError},
        {"first directory past the end", past_end, kSideFileError},
        {"first directory 0", zero_first, kSideFileError},
    };
    WriteBytes(dir.file("s.sub"), ThumbRecord(0, 1));
    for (const Case& c : cases) {
        const std::string tiff = dir.file("mm.tif");
        WriteBytes(tiff, c.bytes);
        EXPECT_EQ(CopyTiffSideData(tiff, dir.file("out.sub")), c.copy) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.sub"))) << c.name;
        EXPECT_EQ(MergeSideFile(tiff, dir.file("s.sub")), kSideFileError) << c.name;
        EXPECT_EQ(ReadBytes(tiff), c.bytes) << c.name;
    }
    EXPECT_EQ(CountTiffPages(dir.file("big.tif")), 3);
    // The tag reader itself still takes Intel order only unless asked.
    RawFile f;
    ASSERT_TRUE(f.Open(dir.file("big.tif"), RawFile::Mode::kRead));
    uint32_t first = 0;
    uint64_t length = 0;
    // Without the fourth argument "MM" is refused, which keeps callers that read only Intel order
    // from misreading the file's fields.
    EXPECT_EQ(TiffHeaderRead(f, &first, &length), kSideFileError);
    bool big_endian = false;
    ASSERT_EQ(TiffHeaderRead(f, &first, &length, &big_endian), kSideOk);
    EXPECT_TRUE(big_endian);
    EXPECT_EQ(first, get32(big, 4));
    std::vector<TiffDirectory> dirs;
    // The directory reader has to be told the order that the header reader reported. In the wrong
    // order a count of 12 would read as 3072.
    ASSERT_EQ(ReadTiffDirectories(f, first, &dirs, true), kSideOk);
    ASSERT_EQ(dirs.size(), 3u);
    EXPECT_EQ(dirs[2].next, 0u);
}

TEST(SideRecords, DamagedSideFilesAndBlocks) {
    scrivix::testing::TempDir dir;
    const std::string tiff = dir.file("a.tif");
    WriteBytes(tiff, ThreePageTiff());
    auto good = ThumbRecord(0, 1);
    auto negative = good;
    // Read as a signed 32-bit number this is -16.
    PutU32(negative.data() + 4, 0xFFFFFFF0u);
    auto long_length = good;
    // The length field counts only the data after the header. Giving it the whole record's size
    // makes the record claim 8 bytes more than the file has.
    PutU32(long_length.data() + 4, static_cast<uint32_t>(good.size()));
    auto overflow = good;
    // This is the largest signed 32-bit value, so adding the 8-byte header in 32 bits would
    // overflow and could slip past a check against the file's end.
    PutU32(overflow.data() + 4, 0x7FFFFFFFu);
    auto bad_kind = good;
    PutU16(bad_kind.data(), 7);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"negative length", negative, kSideFileError},
        {"length past the end", long_length, kSideFileError},
        {"length + 8 overflows", overflow, kSideFileError},
        {"short header", {1, 0, 0}, kSideFileError},
        {"unknown kind", bad_kind, kSideBadKind},
    };
    const auto before = ReadBytes(tiff);
    for (const Case& c : cases) {
        WriteBytes(dir.file("s.sub"), c.bytes);
        EXPECT_EQ(MergeSideFile(tiff, dir.file("s.sub")), c.code) << c.name;
        EXPECT_EQ(ReadBytes(tiff), before) << c.name;
        // The search is held to finding nothing only in the cases of file damage; for the unknown
        // kind its answer is not checked.
        EXPECT_FALSE(FindSideRecord(dir.file("s.sub"), 0, 0).has_value() && c.code == kSideFileError)
            << c.name;
    }
    // A tag whose block does not hold a record of its kind and length is none.
    WriteBytes(dir.file("s.sub"), good);
    ASSERT_EQ(MergeSideFile(tiff, dir.file("s.sub")), kSideOk);
    auto bytes = ReadBytes(tiff);
    const auto blocks = TagBlocks(tiff, 3);
    ASSERT_EQ(blocks[0].first, good);
    // Find the block and spoil its header's length.
    const auto at = std::search(bytes.begin(), bytes.end(), good.begin(), good.end());
    ASSERT_NE(at, bytes.end());
    // The header's length field is 4 bytes into the record. It now claims a record 8 bytes longer
    // than the tag's count, so the two disagree.
    PutU32(&*(at + 4), static_cast<uint32_t>(good.size()));
    WriteBytes(tiff, bytes);
    // The answer is 1 and not 2: a spoiled block only counts as missing, while the TIFF itself is
    // still whole.
    EXPECT_EQ(CopyTiffSideData(tiff, dir.file("c.sub")), kSideNoBlocks);
}

TEST(SideRecords, FailedWritesLeaveAReadableChain) {
    scrivix::testing::TempDir dir;
    std::vector<uint8_t> records;
    Append(records, ThumbRecord(0, 1));
    Append(records, ThumbRecord(1, 1));
    Append(records, ThumbRecord(2, 1));
    Append(records, MarksRecord(1, "m"));
    WriteBytes(dir.file("s.sub"), records);
    const std::string tiff = dir.file("a.tif");
    // Each round makes the merge fail at another point, until a round in which it gets through and
    // the loop ends.
    for (uint32_t n = 1; n < 40; ++n) {
        // Every round starts from a fresh TIFF, so what an earlier failed merge left behind cannot
        // hide a fault in this one.
        WriteBytes(tiff, ThreePageTiff());
        SetRawWriteFailAfter(n);
        const int rc = MergeSideFile(tiff, dir.file("s.sub"));
        // The failure is switched off before anything else is written, or it could hit the next
        // round's WriteBytes or a later test.
        SetRawWriteFailAfter(0);
        EXPECT_EQ(CountTiffPages(tiff), 3) << n;
        RawFile f;
        ASSERT_TRUE(f.Open(tiff, RawFile::Mode::kRead));
        std::vector<TiffDirectory> dirs;
        EXPECT_EQ(ReadTiffDirectories(f, GetU32(ReadBytes(tiff).data() + 4), &dirs), kSideOk) << n;
        EXPECT_EQ(dirs.size(), 3u) << n;
        // Every block that a tag names is whole.
        SideBlockList list;
        EXPECT_EQ(FindSideTags(f, GetU32(ReadBytes(tiff).data() + 4), &list), kSideOk);
        for (const SideBlockEntry& e : list.entries()) {
            // Each page has a thumbnail in the side file, so a page that shows up at all must show
            // it at full length. A page 1 with its marks linked but not its thumbnail would have
            // length 0 and fail.
            EXPECT_EQ(e.thumb.length, ThumbRecord(e.page, 1).size()) << n;
        }
        if (rc == kSideOk) {
            EXPECT_EQ(list.entries().size(), 3u);
            break;
        }
    }
}

}  // namespace
}  // namespace markora
