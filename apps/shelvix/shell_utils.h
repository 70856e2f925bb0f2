// Small path and file helpers that the docbase tree, the file list, the
// dialogs and the launcher bar share. Paths are '/' paths; folder identity is
// exact (Linux file systems tell "Docs" and "docs" apart).
#pragma once

#include <QString>

namespace shelvix {

// The text before the last '/'; "/" for a path directly under the root.
QString GetParentFolder(const QString& path);

// The text after the last '/', or the whole path when it has none.
QString GetFileNamePart(const QString& path);

// The path with "." and ".." resolved and without a trailing '/' (except "/").
QString NormalizePath(const QString& path);

// True when both name the same path (after normalising).
bool PathEquals(const QString& a, const QString& b);

// True when `inner` is `outer` or lies inside it, compared component by
// component: "/a/Doc" does not lie in "/a/Docs" nor the other way round.
bool PathLiesIn(const QString& outer, const QString& inner);

bool PathExists(const QString& path);
bool IsFolder(const QString& path);
bool IsFile(const QString& path);

// Creates every missing folder of an absolute path; 0 when all exist
// afterwards, else the errno of the first failure (EINVAL for a relative path).
int CreateFolderPath(const QString& path);

// `folder` + "/" (when it has none) + `name`.
QString JoinPath(const QString& folder, const QString& name);

// A name that a rename in place may give: not empty, no '/', not "." or "..",
// so that the renamed item stays in its folder.
bool IsPlainFileName(const QString& name);

// Size in whole kilobytes, rounded up, as the file list and the status texts
// show it. The whole 64-bit size counts, so files beyond 4 GB show truly.
qint64 SizeInKilobytes(qint64 bytes);

}  // namespace shelvix
