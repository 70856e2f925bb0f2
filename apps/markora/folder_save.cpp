/*
 * Turns pending page changes into files on disk and carries marks between side files and per-page
 * mark files. New images and side files are built in temporary files next to their targets and
 * renamed over them as the last step, so a target is never seen half written. BuildSideFile writes
 * thumbnails ahead of marks, an order StoreMarkFiles later counts on. SaveFolderChanges finishes
 * every new side file and image before it replaces the first target. Functions that build such
 * files keep their names in a Temporaries object, which deletes whatever was not renamed.
 */
#include "folder_save.h"

#include "image_files.h"
#include "raw_file.h"
#include "side_records.h"

#include "platform/base/path_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace markora {
namespace {

// A private file beside target ("<target>.~<pid>-<n>.tmp"), created exclusively.
std::string CreateBeside(const std::string& target, RawFile* file) {
    // The number goes up until a name is free: for target a.tif in process 42 that is
    // a.tif.~42-0.tmp, then a.tif.~42-1.tmp. Any failure to open counts as a taken name, so an
    // unwritable folder ends in the empty string after 1000 tries, and callers must test for that.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".~%d-%d.tmp", static_cast<int>(::getpid()), attempt);
        const std::string candidate = target + suffix;
        if (file->Open(candidate, RawFile::Mode::kCreateExclusive)) {
            return candidate;
        }
    }
    return {};
}

// The header sits at the front of the record's bytes, so record must hold at least a whole header.
// Only the page number is changed; the payload goes out as it was read.
bool WriteRecord(RawFile& out, const std::vector<uint8_t>& record, int page) {
    std::vector<uint8_t> copy = record;
    SideRecordHeader h = DecodeSideHeader(copy.data());
    h.page = static_cast<int16_t>(page);
    EncodeSideHeader(h, copy.data());
    return out.Append(copy.data(), copy.size());
}

// A name has to join the list before the next possible return, or an early exit leaves the file
// behind. After a successful rename the old name is gone and its unlink does nothing.
struct Temporaries {
    std::vector<std::string> paths;
    ~Temporaries() {
        for (const std::string& p : paths) {
            ::unlink(p.c_str());
        }
    }
};

}  // namespace

bool BuildSideFile(const std::string& path, const std::vector<PageSource>& pages) {
    RawFile out;
    if (!out.Open(path, RawFile::Mode::kCreateExclusive)) {
        return false;
    }
    // One pass per kind puts all thumbnails ahead of all marks. Pages taken from indexes 2 and 0
    // give thumbnails 0 and 1, then marks 0 and 1.
    for (int kind : {kThumbRecord, kMarksRecord}) {
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto record = FindSideRecord(pages[i].side_path, kind, pages[i].index);
            // A page without a record of this kind is skipped and does not fail the build.
            if (record && !WriteRecord(out, *record, static_cast<int>(i))) {
                return false;
            }
        }
    }
    return out.Sync() && out.CloseChecked();
}

SaveOutcome SaveFolderChanges(EngineClient& client, const std::vector<ImageRewrite>& rewrites,
                              const std::vector<std::string>& removed_images) {
    SaveOutcome outcome;
    Temporaries temps;
    std::vector<std::string> new_images(rewrites.size());
    std::vector<std::string> new_sides(rewrites.size());
    // 1. The side files in their new order, read from the old ones.
    for (size_t r = 0; r < rewrites.size(); ++r) {
        // CreateBeside serves only to find a free name here: its empty file is closed and removed
        // again, because BuildSideFile insists on creating the file itself.
        RawFile probe;
        new_sides[r] = CreateBeside(rewrites[r].side_path, &probe);
        probe.Close();
        if (new_sides[r].empty()) {
            return {false, rewrites[r].side_path};
        }
        temps.paths.push_back(new_sides[r]);
        ::unlink(new_sides[r].c_str());
        if (!BuildSideFile(new_sides[r], rewrites[r].pages)) {
            return {false, rewrites[r].side_path};
        }
    }
    // 2. The images, page by page from wherever each page now comes from.
    for (size_t r = 0; r < rewrites.size(); ++r) {
        const ImageRewrite& rw = rewrites[r];
        // An image without pages is refused; an image that is to disappear belongs in
        // removed_images.
        if (rw.pages.empty() || client.Reset() != 0) {
            return {false, rw.image_path};
        }
        QelClient c = client.get();
        for (size_t p = 0; p < rw.pages.size(); ++p) {
            const uint16_t n = static_cast<uint16_t>(p);
            QelPage page = nullptr;
            if (QelClientPageInsert(c, n) != 0 || QelClientPageNLock(c, n, &page) != 0) {
                client.Reset();
                return {false, rw.pages[p].image_path};
            }
            const QelStatus rc = QelImageFileRead(QelPageImageGet(page),
                                                  rw.pages[p].image_path.c_str(), 1,
                                                  static_cast<int16_t>(rw.pages[p].index));
            // After a failed read the page is not unlocked; the Reset below is the only cleanup.
            // The path reported is the source of the page, not the image being written.
            if (rc != 0 || QelClientPageNUnlock(c, n) != 0) {
                client.Reset();
                return {false, rw.pages[p].image_path};
            }
        }
        // The export writes a name of its own choosing, so it gets a private
        // folder beside the image.
        std::string folder_template = platform::ParentFolder(rw.image_path) + "/.markora-save-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated
        // buffer, which afterwards holds the real folder name.
        std::vector<char> buffer(folder_template.begin(), folder_template.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            client.Reset();
            return {false, rw.image_path};
        }
        const std::string private_folder = buffer.data();
        const std::string exported = private_folder + "/image";
        const QelStatus rc = QelClientExport(c, 12, exported.c_str());
        client.Reset();
        RawFile moved;
        // The name is reserved only after a successful export; the rename below then replaces the
        // empty reserved file with the exported one.
        if (rc == 0) {
            new_images[r] = CreateBeside(rw.image_path, &moved);
            moved.Close();
        }
        const bool placed = rc == 0 && !new_images[r].empty() &&
                            ::rename(exported.c_str(), new_images[r].c_str()) == 0;
        ::unlink(exported.c_str());
        ::rmdir(private_folder.c_str());
        // The reserved file exists even when the rename failed, so it is listed before the result
        // is looked at.
        if (!new_images[r].empty()) {
            temps.paths.push_back(new_images[r]);
        }
        if (!placed) {
            return {false, rw.image_path};
        }
        // Keep the old file's permission bits.
        struct stat st {};
        // The mask drops the file type: mode 0100640 gives 0640. With no old file to copy from,
        // the new image gets 0644.
        if (::stat(rw.image_path.c_str(), &st) == 0) {
            ::chmod(new_images[r].c_str(), st.st_mode & 07777);
        } else {
            ::chmod(new_images[r].c_str(), 0644);
        }
        // 3. The new page order's records into the new image's tags.
        if (MergeSideFile(new_images[r], new_sides[r]) != kSideOk) {
            return {false, rw.image_path};
        }
    }
    // 4. Everything is written: put it in place.
    for (size_t r = 0; r < rewrites.size(); ++r) {
        // An image that cannot be replaced keeps its old side file too, and the loop goes on with
        // the others. After several failures the outcome names the last one.
        if (::rename(new_images[r].c_str(), rewrites[r].image_path.c_str()) != 0) {
            outcome = {false, rewrites[r].image_path};
            continue;
        }
        ::rename(new_sides[r].c_str(), rewrites[r].side_path.c_str());
    }
    // Removed images stay if any replacement failed, since pages moved out of them may have been
    // meant for an image that still has its old content.
    if (!outcome.ok) {
        return outcome;
    }
    for (const std::string& path : removed_images) {
        ::unlink(path.c_str());
    }
    return outcome;
}

bool MergeSideFileSafely(const std::string& image_path, const std::string& side_path) {
    RawFile source;
    if (!source.Open(image_path, RawFile::Mode::kRead)) {
        return false;
    }
    RawFile copy;
    const std::string copy_path = CreateBeside(image_path, &copy);
    if (copy_path.empty()) {
        return false;
    }
    Temporaries temps;
    temps.paths.push_back(copy_path);
    // MergeSideFile is given a path, not this handle, so the copy must be complete and closed
    // before the merge.
    if (!CopyFileRange(source, copy, 0, source.Size()) || !copy.Sync() || !copy.CloseChecked()) {
        return false;
    }
    source.Close();
    if (MergeSideFile(copy_path, side_path) != kSideOk) {
        return false;
    }
    struct stat st {};
    if (::stat(image_path.c_str(), &st) == 0) {
        ::chmod(copy_path.c_str(), st.st_mode & 07777);
    }
    if (::rename(copy_path.c_str(), image_path.c_str()) != 0) {
        return false;
    }
    temps.paths.clear();
    return true;
}

bool StoreMarkFiles(const std::string& side_path, const std::string& imgtmp, int page_count) {
    std::vector<SideRecord> kept;
    // A side file that does not exist yet is no error; there are then no thumbnails to keep.
    if (platform::IsFile(side_path)) {
        auto records = ReadAllSideRecords(side_path);
        if (!records) {
            return false;
        }
        // Keeps the leading run of thumbnail records and stops at the first other kind, so a
        // thumbnail behind a marks record would be lost.
        for (SideRecord& r : *records) {
            if (r.header.kind != kThumbRecord) {
                break;
            }
            kept.push_back(std::move(r));
        }
    }
    RawFile out;
    const std::string temp = CreateBeside(side_path, &out);
    if (temp.empty()) {
        return false;
    }
    Temporaries temps;
    temps.paths.push_back(temp);
    auto put = [&out](const SideRecordHeader& h, const uint8_t* data, size_t size) {
        uint8_t header[kSideHeaderSize];
        EncodeSideHeader(h, header);
        return out.Append(header, sizeof header) && (size == 0 || out.Append(data, size));
    };
    for (const SideRecord& r : kept) {
        if (!put(r.header, r.data.data(), r.data.size())) {
            return false;
        }
    }
    for (int p = 0; p < page_count; ++p) {
        const std::string mark = MarkFilePath(imgtmp, p);
        if (!platform::IsFile(mark)) {
            continue;
        }
        RawFile in;
        if (!in.Open(mark, RawFile::Mode::kRead)) {
            return false;
        }
        const uint64_t size = in.Size();
        // An empty mark file yields no record, which drops the marks that the old side file held
        // for that page.
        if (size == 0) {
            continue;
        }
        // The record header stores the payload size as a signed 32-bit number.
        if (size > INT32_MAX) {
            return false;
        }
        SideRecordHeader h{kMarksRecord, static_cast<int16_t>(p), static_cast<int32_t>(size)};
        uint8_t header[kSideHeaderSize];
        EncodeSideHeader(h, header);
        if (!out.Append(header, sizeof header) || !CopyFileRange(in, out, 0, size)) {
            return false;
        }
    }
    // The old side file stays untouched up to this rename, so every earlier return leaves it as it
    // was.
    if (!out.Sync() || !out.CloseChecked() || ::rename(temp.c_str(), side_path.c_str()) != 0) {
        return false;
    }
    temps.paths.clear();
    return true;
}

bool ExtractMarkFiles(const std::string& side_path, const std::string& imgtmp) {
    auto records = ReadAllSideRecords(side_path);
    if (!records) {
        return false;
    }
    // Only pages with a usable marks record are touched; mark files of other pages stay. The old
    // mark file is unlinked first because exclusive creation refuses an existing name.
    for (const SideRecord& r : *records) {
        if (r.header.kind != kMarksRecord || r.data.empty() || r.header.page < 0) {
            continue;
        }
        const std::string path = MarkFilePath(imgtmp, r.header.page);
        ::unlink(path.c_str());
        RawFile out;
        if (!out.Open(path, RawFile::Mode::kCreateExclusive) ||
            !out.Append(r.data.data(), r.data.size()) || !out.CloseChecked()) {
            return false;
        }
    }
    return true;
}

}  // namespace markora
