/*
 * Serves one read from the database, using the slot already open or a temporary one that is closed
 * again even when the read fails.
 */
#include "classifier/vqdb_file.h"

namespace qel {

Status VqdbRead(RecognitionContext* ctx, uint32_t offset, void* buffer, uint32_t count) {
    // The read call takes a 16-bit count, so a larger one would be cut short.
    if (count > 0xFFFF) {
        return kVqdbBadFile;
    }
    FileSlot slot = ctx->db_file;
    bool opened = false;
    if (slot == 0) {
        Status st = FileOpen(0, ctx->db_path, kFileModeRead, &slot);
        if (st != 0) {
            return st;
        }
        opened = true;
    }
    // A count of 0 only seeks, leaving the buffer untouched.
    Status st = count == 0 ? FileSeek(slot, offset, kFileSeekStart)
                           : FileSeekRead(slot, offset, kFileSeekStart, buffer,
                                          static_cast<uint16_t>(count));
    if (opened) {
        FileClose(slot);
    }
    return st;
}

}  // namespace qel
