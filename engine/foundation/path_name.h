// Path helpers of the file layer: splitting a path into folder and name, and
// the numbered names of split export files within the 8.3 limit.
#pragma once

#include <cstdint>

#include "foundation/file_layer.h"

namespace qel {

// Splits path at its last '/': name is everything after it, folder the path
// up to and including it (empty with no '/'). folder and name hold at least
// kFilePathMax + 1 bytes; either may be null. Answers kFileIoError (both
// empty) for a null or over-long path.
Status PathSplit(char* folder, char* name, const char* path);

// Gives path (a buffer of at least kFilePathMax + 1 bytes) the next number:
// report.rtf -> report1.rtf, report1.rtf -> report2.rtf (flag 0; a non-zero
// flag keeps the present number), longname.rtf -> longnam1.rtf, longnam9.rtf
// -> longna10.rtf, page007.txt -> page008.txt. Answers kFileIoError, leaving
// path unchanged, for a null or over-long path or result.
Status FileNameNumberNext(char* path, uint16_t flag);

}  // namespace qel
