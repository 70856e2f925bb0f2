/*
 * Copies, moves, deletes and renames files and folders, and can ask through the prompter before a
 * transfer replaces something. Transfer takes the sources one by one and hands each to CopyTree or
 * MoveTree, which recurse through folders and report each step as done, skipped, failed or
 * cancelled. A skip lets the rest go on, while a failure or a cancel ends the run and leaves what
 * was already done in place. The first error and the replace-all choice travel along in one
 * TransferState.
 */
#include "platform/qt/file_operations.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/path_util.h"
#include "platform/base/trash.h"
#include "platform/qt/qt_strings.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A folder with a skipped entry is itself kSkipped, which tells a move that its source must stay.
// kFailed and kCancelled are passed up at once.
enum class Step { kOk, kSkipped, kFailed, kCancelled };

// One running transfer: the options, the replace-all choice and the first error.
struct TransferState {
    Prompter& prompter;
    TransferKind kind;
    const FileOpOptions& options;
    // Set by a replace-all answer and kept for the remaining sources of the same Transfer; the
    // next one starts with a new state.
    bool replace_all = false;
    QString error;
};

Step Fail(TransferState& s, const QString& what, const fs::path& p, const std::error_code& ec) {
    if (s.error.isEmpty()) {
        s.error = what + QStringLiteral(" ") + ToQString(p.string()) + QStringLiteral(": ") +
                  ToQString(ec.message());
    }
    return Step::kFailed;
}

// symlink_status does not follow links, so a dangling link counts as existing and is treated as a
// target to be replaced. A path that cannot be examined counts as absent.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A link to a folder is not a real folder here, so transfers treat it as a link and do not descend
// into its target.
bool IsRealDir(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Asks before an existing target is replaced.
Step ConfirmReplace(TransferState& s, const fs::path& from, const fs::path& to) {
    if (!s.options.confirm_replace || s.replace_all) {
        return Step::kOk;
    }
    switch (s.prompter.AskReplace({ToQString(from.string()), ToQString(to.string())})) {
        case ReplaceAnswer::kReplace:
            return Step::kOk;
        case ReplaceAnswer::kReplaceAll:
            s.replace_all = true;
            return Step::kOk;
        case ReplaceAnswer::kSkip:
            return Step::kSkipped;
        case ReplaceAnswer::kCancel:
            break;
    }
    return Step::kCancelled;
}

Step CopyTree(TransferState& s, const fs::path& from, const fs::path& to);

Step CopyFolder(TransferState& s, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Only a target that is no real folder needs the question; an existing folder is merged into,
    // and the files inside are asked about one at a time.
    if (Exists(to) && !IsRealDir(to)) {
        Step ask = ConfirmReplace(s, from, to);
        if (ask != Step::kOk) {
            return ask;
        }
        fs::remove(to, ec);
        if (ec) {
            return Fail(s, QStringLiteral("cannot replace"), to, ec);
        }
    }
    // Giving from as the second path makes the new folder take over its attributes, such as the
    // permissions on Linux.
    if (!IsRealDir(to) && !fs::create_directory(to, from, ec)) {
        return Fail(s, QStringLiteral("cannot create"), to, ec);
    }
    Step result = Step::kOk;
    // An error stops the loop just as the end of the folder does, so ec is checked after it to
    // tell a broken listing from a finished one.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        Step step = CopyTree(s, it->path(), to / it->path().filename());
        if (step == Step::kFailed || step == Step::kCancelled) {
            return step;
        }
        if (step == Step::kSkipped) {
            result = Step::kSkipped;
        }
    }
    if (ec) {
        return Fail(s, QStringLiteral("cannot list"), from, ec);
    }
    return result;
}

Step CopyTree(TransferState& s, const fs::path& from, const fs::path& to) {
    if (IsRealDir(from)) {
        return CopyFolder(s, from, to);
    }
    std::error_code ec;
    if (Exists(to)) {
        Step ask = ConfirmReplace(s, from, to);
        if (ask != Step::kOk) {
            return ask;
        }
        fs::remove_all(to, ec);
        if (ec) {
            return Fail(s, QStringLiteral("cannot replace"), to, ec);
        }
    }
    // Links are copied as links; copy_file would follow them and copy the target's content.
    if (fs::is_symlink(fs::symlink_status(from, ec))) {
        fs::copy_symlink(from, to, ec);
    } else {
        fs::copy_file(from, to, fs::copy_options::none, ec);
    }
    return ec ? Fail(s, QStringLiteral("cannot copy"), from, ec) : Step::kOk;
}

// A move is a rename when it can be one; across file systems, or into an
// existing folder of the same name, it is a copy followed by a removal of
// what was copied.
Step MoveTree(TransferState& s, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!Exists(to)) {
        fs::rename(from, to, ec);
        if (!ec) {
            return Step::kOk;
        }
        if (ec != std::errc::cross_device_link) {
            return Fail(s, QStringLiteral("cannot move"), from, ec);
        }
    } else if (IsRealDir(from) && IsRealDir(to)) {
        // Two folders of one name are merged entry by entry, without a question for the folder
        // itself.
        Step result = Step::kOk;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            Step step = MoveTree(s, it->path(), to / it->path().filename());
            if (step == Step::kFailed || step == Step::kCancelled) {
                return step;
            }
            if (step == Step::kSkipped) {
                result = Step::kSkipped;
            }
        }
        if (ec) {
            return Fail(s, QStringLiteral("cannot list"), from, ec);
        }
        // A skipped entry still lies in the source, so the folder is removed only when no entry
        // was skipped.
        if (result == Step::kOk) {
            fs::remove(from, ec);
        }
        return result;
    } else {
        Step ask = ConfirmReplace(s, from, to);
        if (ask != Step::kOk) {
            return ask;
        }
        fs::remove_all(to, ec);
        if (ec) {
            return Fail(s, QStringLiteral("cannot replace"), to, ec);
        }
        fs::rename(from, to, ec);
        if (!ec) {
            return Step::kOk;
        }
        if (ec != std::errc::cross_device_link) {
            return Fail(s, QStringLiteral("cannot move"), from, ec);
        }
    }
    // Reached only after a rename failed across file systems. The choice is put back afterwards,
    // or one confirmed item would silence the questions for all later sources.
    bool replace_all = s.replace_all;
    s.replace_all = true;  // already confirmed above
    Step copied = CopyTree(s, from, to);
    s.replace_all = replace_all;
    // After a copy that did not complete, the source is left whole; it is removed only once
    // everything has been copied.
    if (copied != Step::kOk) {
        return copied;
    }
    fs::remove_all(from, ec);
    return ec ? Fail(s, QStringLiteral("cannot remove"), from, ec) : Step::kOk;
}

FileOpResult Finish(FileOpResult r, const QString& error, bool cancelled) {
    r.aborted = cancelled;
    r.error = error;
    r.ok = !cancelled && error.isEmpty();
    return r;
}

}  // namespace

FileOpResult FileOperations::Transfer(TransferKind kind, const QStringList& sources,
                                      const QString& dest_folder, const FileOpOptions& options) {
    FileOpResult r;
    TransferState s{prompter_, kind, options, false, {}};
    fs::path dest(ToStdString(dest_folder));
    if (!IsFolder(dest.string())) {
        return Finish(r, QStringLiteral("not a folder: ") + dest_folder, false);
    }
    if (!options.progress_title.isEmpty()) {
        prompter_.ProgressBegin(options.progress_title);
    }
    bool cancelled = false;
    for (const QString& source : sources) {
        fs::path from(ToStdString(source));
        fs::path to = dest / from.filename();
        if (!options.progress_title.isEmpty() && !prompter_.ProgressStep(source)) {
            cancelled = true;
            break;
        }
        if (!Exists(from)) {
            s.error = QStringLiteral("not found: ") + source;
            break;
        }
        // Copying a folder into itself would keep meeting its own copy, and putting a file onto
        // itself would delete it as the target to be replaced. For example, moving /a into /a/b is
        // refused because the destination lies inside the source.
        if (PathEquals(from.string(), to.string()) ||
            (IsRealDir(from) && PathIsSameOrInside(dest.string(), from.string()))) {
            s.error = QStringLiteral("cannot put a folder or file into itself: ") + source;
            break;
        }
        Step step = kind == TransferKind::kCopy ? CopyTree(s, from, to) : MoveTree(s, from, to);
        if (step == Step::kCancelled) {
            cancelled = true;
            break;
        }
        if (step == Step::kFailed) {
            break;
        }
        ++r.done;
    }
    // Every early way out of the loop is a break, so a progress display that was begun is also
    // ended after an error or a cancel.
    if (!options.progress_title.isEmpty()) {
        prompter_.ProgressEnd();
    }
    return Finish(r, s.error, cancelled);
}

FileOpResult FileOperations::Delete(const QStringList& paths, bool to_trash,
                                    const FileOpOptions& options) {
    FileOpResult r;
    QString error;
    bool cancelled = false;
    if (!options.progress_title.isEmpty()) {
        prompter_.ProgressBegin(options.progress_title);
    }
    for (const QString& path : paths) {
        if (!options.progress_title.isEmpty() && !prompter_.ProgressStep(path)) {
            cancelled = true;
            break;
        }
        std::string p = ToStdString(path);
        // remove_all reports no error for a missing path, so absence is checked here.
        if (!Exists(p)) {
            error = QStringLiteral("not found: ") + path;
            break;
        }
        if (to_trash) {
            TrashStatus status = MoveToTrash(p);
            if (status != TrashStatus::kOk) {
                error = QStringLiteral("cannot move to the trash: ") + path;
                break;
            }
        } else {
            std::error_code ec;
            fs::remove_all(p, ec);
            if (ec) {
                error = QStringLiteral("cannot delete ") + path + ": " + ToQString(ec.message());
                break;
            }
        }
        ++r.done;
    }
    if (!options.progress_title.isEmpty()) {
        prompter_.ProgressEnd();
    }
    return Finish(r, error, cancelled);
}

FileOpResult FileOperations::Rename(const QString& path, const QString& new_name) {
    FileOpResult r;
    std::string name = ToStdString(new_name);
    if (!IsPlainFileName(name)) {
        return Finish(r, QStringLiteral("not a plain file name: ") + new_name, false);
    }
    std::string from = ToStdString(path);
    std::string parent = ParentFolder(from);
    std::string to = parent.empty() ? name : JoinPath(parent, name);
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step, which leaves
    // no gap between a check and the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because the calls below may change errno.
        int err = errno;
        // File systems without the no-replace flag: check, then rename.
        if ((err == EINVAL || err == ENOSYS) && !Exists(to)) {
            if (std::rename(from.c_str(), to.c_str()) == 0) {
                r.done = 1;
                return Finish(r, {}, false);
            }
            err = errno;
        }
        return Finish(
            r, QStringLiteral("cannot rename ") + path + ": " + ToQString(std::strerror(err)),
            false);
    }
    r.done = 1;
    return Finish(r, {}, false);
}

}  // namespace platform
