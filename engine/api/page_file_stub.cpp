// Stand-in for the page record files until their reader and writer are in
// place: nothing is written (so unlocked pages keep their results in memory)
// and nothing is read.
#include "api/page_file.h"

#include "foundation/file_layer.h"

namespace qel {

Status DocPageRecordsWrite(PageRecord*) {
    return kFileIoError;
}

Status DocPageRecordsRead(PageRecord*) {
    return kOk;
}

}  // namespace qel
