/*
 * Builds a sorted word list from a file and answers lookups in it. A load reads the file into one
 * temporary block, turns the counted form into plain text, cuts that into tokens and inserts them
 * one at a time through DictUserAddWord. The words lie back to back in one memory handle, and a
 * second handle holds their offsets. The state from ProoferStateGet ties the two together with the
 * counts, capacities and per-letter bounds. Growing may replace a handle, so room is reserved
 * before the handles are locked, and pointers into them last only until they are unlocked.
 */
#include "postproc/dict_user.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_layer.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "postproc/word_code.h"

namespace qel {
namespace {

// The head holds the magic letters in bytes 0 to 3 and 8 to 9, and the entry count in bytes 12 and
// 13.
constexpr size_t kListHeadBytes = 14;
constexpr char kListMagic[] = "DICTMM";
constexpr uint32_t kFirstEntryBlock = 1024;
constexpr uint32_t kFirstIndexCount = 256;

bool IsSeparator(uint8_t c) {
    return c == 0 || c == '\r' || c == '\n' || c == '\t' || c == ' ';
}
bool IsWordChar(uint8_t c) {
    return WordCodeFromChar(c) != 0;
}

// Addresses of the two locked handles, valid only between LockBoth and UnlockBoth.
struct Locked {
    uint8_t* entries = nullptr;
    uint16_t* index = nullptr;
};

// Locks both handles or neither: when the second lock fails the first is undone, so a caller calls
// UnlockBoth only after a 0 answer.
Status LockBoth(ProoferState* s, Locked* out) {
    void* e = nullptr;
    void* x = nullptr;
    Status st = MemHandleLock(s->user_entries_handle, 0, &e);
    if (st != 0) {
        return st;
    }
    st = MemHandleLock(s->user_index_handle, 0, &x);
    if (st != 0) {
        MemHandleUnlock(s->user_entries_handle);
        return st;
    }
    out->entries = static_cast<uint8_t*>(e);
    out->index = static_cast<uint16_t*>(x);
    return 0;
}

void UnlockBoth(ProoferState* s) {
    MemHandleUnlock(s->user_index_handle);
    MemHandleUnlock(s->user_entries_handle);
}

// Offsets count 4-byte units, so an index value of 3 means byte 12 of the entries.
const WordCode* EntryAt(const Locked& l, uint32_t i) {
    return l.entries + 4u * l.index[i];
}

// First entry of [lo, hi) for which cmp(word, entry) <= 0 (the lists are
// sorted, so this is where a scan from the bucket's start would stop).
template <typename Cmp>
uint32_t FirstNotBefore(const Locked& l, uint32_t lo, uint32_t hi, const WordCode* word, Cmp cmp) {
    // Entries before lo sort before the word and those from hi on do not. When no entry qualifies
    // the answer is the original hi, which may lie past the last entry, so callers compare against
    // their bound before reading it.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (cmp(word, EntryAt(l, mid)) > 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// A new handle of `size` bytes holding the first `keep` bytes of `old`.
Status Regrow(MemHandleId* handle, uint32_t keep, uint32_t size) {
    // The new handle is filled before the old one is freed, so a failure leaves the caller's
    // handle and its data as they were. A zero handle means nothing is stored yet, and the copy is
    // left out.
    MemHandleId fresh = 0;
    Status st = MemHandleAlloc(0, kMemKeep | kMemZeroFill, size, &fresh);
    if (st != 0) {
        return st;
    }
    if (*handle != 0) {
        void* from = nullptr;
        void* to = nullptr;
        st = MemHandleLock(*handle, 0, &from);
        if (st == 0) {
            st = MemHandleLock(fresh, 0, &to);
            if (st == 0) {
                std::memcpy(to, from, keep);
                MemHandleUnlock(fresh);
            }
            MemHandleUnlock(*handle);
        }
        if (st != 0) {
            MemHandleFree(fresh);
            return st;
        }
        MemHandleFree(*handle);
    }
    *handle = fresh;
    return 0;
}

// Makes room for one more entry of `entry_size` bytes and one more offset.
Status Reserve(ProoferState* s, uint32_t entry_size) {
    // Capacity doubles up to the overall limit. With 1020 bytes used of 1024, a 12-byte entry
    // needs 1032 and the new capacity is 2048. The caller has already checked that the need itself
    // stays within kUserDictMaxBytes.
    uint32_t need = s->user_bytes + entry_size;
    if (need > s->user_capacity) {
        uint32_t cap =
            std::max({need, kFirstEntryBlock, std::min(2 * s->user_capacity, kUserDictMaxBytes)});
        Status st = Regrow(&s->user_entries_handle, s->user_bytes, cap);
        if (st != 0) {
            return st;
        }
        s->user_capacity = cap;
    }
    // A list of n words uses n + 1 offsets, the last marking the end of the entries, and the new
    // word adds one more. The first 256 offsets therefore serve 255 words.
    uint32_t offsets = s->user_count + 2u;
    if (offsets > s->user_index_capacity) {
        uint32_t cap = std::max({offsets, kFirstIndexCount, 2 * s->user_index_capacity});
        Status st = Regrow(&s->user_index_handle, (s->user_count + 1u) * 2u, cap * 2u);
        if (st != 0) {
            return st;
        }
        s->user_index_capacity = cap;
    }
    return 0;
}

// Opens a gap at position `at`, which may equal the count to append. Reserve must have made the
// room, and the caller updates the bounds afterwards.
void InsertAt(ProoferState* s, const Locked& l, uint32_t at, const WordCode* codes,
              uint32_t entry_size) {
    uint32_t count = s->user_count;
    if (count == 0) {
        l.index[0] = 0;
    }
    uint32_t byte_at = 4u * l.index[at];
    std::memmove(l.entries + byte_at + entry_size, l.entries + byte_at, s->user_bytes - byte_at);
    // Clearing the whole gap first supplies the zero after the codes and the padding, since the
    // copy below brings the codes alone.
    std::memset(l.entries + byte_at, 0, entry_size);
    std::memcpy(l.entries + byte_at, codes, WordCodeLength(codes));
    // Runs downwards so that each offset is read before it is overwritten. Inserting 8 bytes at
    // position 1 turns the offsets 0, 3, 6 into 0, 3, 5, 8; the last one is again the end of the
    // entries.
    for (uint32_t i = count + 1; i > at; --i) {
        l.index[i] = static_cast<uint16_t>(l.index[i - 1] + entry_size / 4);
    }
    s->user_count = static_cast<uint16_t>(count + 1);
    s->user_bytes += entry_size;
}

// Turns a length-prefixed list into text in place: the head becomes spaces
// and each length byte a CR, for at most the recorded number of entries.
// What follows the list (uncounted entries, bytes after a 0 length) becomes
// spaces too: read as text it would cut off the last entry or add words.
void ListToText(uint8_t* buf, size_t size) {
    // The count is big-endian. The caller has checked that the buffer is longer than the head.
    uint32_t count = (static_cast<uint32_t>(buf[12]) << 8) | buf[13];
    std::memset(buf, ' ', kListHeadBytes);
    size_t at = kListHeadBytes;
    for (uint32_t i = 0; i < count && at < size; ++i) {
        uint8_t len = buf[at];
        if (len == 0) {
            break;
        }
        buf[at] = '\r';
        // A length that runs past the buffer ends the loop, and the last word is then whatever
        // letters are left.
        at += 1u + len;
    }
    if (at < size) {
        std::memset(buf + at, ' ', size - at);
    }
}

// Compares the six magic letters without regard to case and ignores the bytes between them. A file
// no longer than the head is read as plain text.
bool IsLengthPrefixed(const uint8_t* buf, size_t size) {
    if (size <= kListHeadBytes) {
        return false;
    }
    const uint8_t magic[6] = {buf[0], buf[1], buf[2], buf[3], buf[8], buf[9]};
    for (size_t i = 0; i < 6; ++i) {
        uint8_t c = magic[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 32);
        }
        if (c != static_cast<uint8_t>(kListMagic[i])) {
            return false;
        }
    }
    return true;
}

struct TokenResult {
    bool skipped = false;
    Status stop = 0;  // the AddWord answer that ended the reading
};

// Ends the current token and stores it. Adjacent separators give an empty token, which is no
// error. A refused word is noted in the result and answered with 0 so that reading goes on; any
// other nonzero status stops it.
Status StoreToken(char* token, size_t* len, TokenResult* r) {
    if (*len == 0) {
        return 0;
    }
    token[*len] = 0;
    *len = 0;
    Status st = DictUserAddWord(token);
    if (st == kDictUserSkipped) {
        r->skipped = true;
        return 0;
    }
    return st;
}

// Splits the buffer (which ends in a CR) into tokens and stores them.
TokenResult Tokenize(const uint8_t* buf, size_t size) {
    // The closing CR makes sure that a word at the very end of the file is stored too.
    TokenResult r;
    char token[kUserTokenMaxChars + 1];
    size_t len = 0;
    size_t i = 0;
    while (i < size) {
        uint8_t c = buf[i];
        if (IsSeparator(c)) {
            r.stop = StoreToken(token, &len, &r);
            if (r.stop != 0) {
                return r;
            }
            ++i;
        } else if (IsWordChar(c) && len < kUserTokenMaxChars) {
            // The length test above leaves the last byte of the token free for the terminating
            // zero that StoreToken writes.
            token[len++] = static_cast<char>(c);
            ++i;
        } else {
            // A bad character or an over-long word: drop the word and pass over
            // the rest of its letters and one more character.
            len = 0;
            // In "ab5cd" the digit drops "ab", the inner loop stops at once, the digit is passed
            // over and "cd" becomes a word of its own.
            r.skipped = true;
            while (i < size && IsWordChar(buf[i])) {
                ++i;
            }
            ++i;
        }
    }
    return r;
}

// On success the block stays locked and the caller must unlock and free it; on failure nothing is
// left allocated. One byte beyond the file size is allocated for the closing CR.
Status ReadWholeFile(FileSlot slot, uint32_t size, MemSlot* block, uint8_t** buf) {
    if (size > kUserDictFileMax) {
        return kMemOutOfMemory;
    }
    Status st = MemBlockAlloc(0, size + 1u, block);
    if (st != 0) {
        return st;
    }
    void* address = nullptr;
    st = MemBlockLock(*block, 0, &address);
    if (st != 0 || address == nullptr) {
        MemBlockFree(*block);
        return st != 0 ? st : kMemOutOfMemory;
    }
    *buf = static_cast<uint8_t*>(address);
    for (uint32_t done = 0; done < size;) {
        // Reads in chunks because the length passed to FileRead is 16 bits wide: 70000 bytes are
        // read as 32768, 32768 and 4464.
        uint16_t n = static_cast<uint16_t>(std::min(size - done, kUserDictReadChunk));
        st = FileRead(slot, *buf + done, n);
        if (st != 0) {
            MemBlockUnlock(*block);
            MemBlockFree(*block);
            return st;
        }
        done += n;
    }
    (*buf)[size] = '\r';
    return 0;
}

// Empties the list but leaves handles, capacities and flags alone.
void ClearUserFields(ProoferState* s) {
    s->user_count = 0;
    s->user_bytes = 0;
    s->user_entries = nullptr;
    s->user_index = nullptr;
    std::memset(s->bounds, 0, sizeof(s->bounds));
}

}  // namespace

Status DictUserFree() {
    ProoferState* s = ProoferStateGet();
    for (MemHandleId* h : {&s->user_entries_handle, &s->user_index_handle}) {
        if (*h != 0) {
            MemHandleFree(*h);
            *h = 0;
        }
    }
    // The capacities must fall with the handles, or Reserve would find room in storage that is
    // gone.
    s->user_capacity = 0;
    s->user_index_capacity = 0;
    ClearUserFields(s);
    s->flags &= static_cast<uint16_t>(~(kProoferUserLoaded | kProoferUserChanged));
    return 0;
}

Status DictUserAddWord(const char* text) {
    ProoferState* s = ProoferStateGet();
    WordCode codes[kWordEncodeMaxChars + 2];
    if (WordEncode(codes, text) == 0) {
        return kDictUserSkipped;
    }
    // The mask leaves the letter without its case bit, so "Apple" and "apple" share a bucket.
    // Bucket b covers the entries from bounds[b - 1] up to, but not including, bounds[b].
    uint32_t bucket = codes[0] & kWordCodeMask;
    // One byte for the terminating zero is added, then the size is rounded up to 4 because offsets
    // count 4-byte units: 5 codes take 8 bytes and 11 codes take 12.
    uint32_t entry_size = static_cast<uint32_t>((WordCodeLength(codes) + 1 + 3) & ~size_t{3});
    if (s->user_bytes + entry_size > kUserDictMaxBytes) {
        return kDictUserFull;
    }
    Status st = Reserve(s, entry_size);
    if (st != 0) {
        return st;
    }
    Locked l;
    st = LockBoth(s, &l);
    if (st != 0) {
        return st;
    }
    // In an empty list the bounds are all 0, so the first word goes to position 0 without a
    // search.
    uint32_t at = s->bounds[bucket];
    if (s->user_count != 0) {
        at = FirstNotBefore(l, s->bounds[bucket - 1], s->bounds[bucket], codes, WordCodeCompare);
        // Only an exact match is a duplicate; words that differ in case are both kept. A position
        // at the bucket's end belongs to the next bucket or to no entry, so it is not compared.
        if (at < s->bounds[bucket] && WordCodeCompare(codes, EntryAt(l, at)) == 0) {
            UnlockBoth(s);
            return 0;
        }
    }
    InsertAt(s, l, at, codes, entry_size);
    UnlockBoth(s);
    // Later buckets start one entry further on. With two words in bucket 1, adding "banana" leaves
    // bounds[1] at 2 and raises bounds[2] and those after it by one.
    for (uint32_t b = bucket; b < kUserDictBuckets; ++b) {
        ++s->bounds[b];
    }
    s->flags |= kProoferUserLoaded | kProoferUserChanged;
    return 0;
}

int DictUserLookup(const WordCode* word, ProoferState* s) {
    size_t len = WordCodeLength(word);
    if (len == 0) {
        return 0;
    }
    // A single code counts as found without looking at the list, even when no user dictionary is
    // loaded.
    if (len == 1) {
        return 1;
    }
    uint32_t k = word[0] & kWordCodeMask;
    if (k < 1 || k > 26 || s->bounds[k] <= s->bounds[k - 1] || s->user_count == 0) {
        return 0;
    }
    Locked l;
    if (LockBoth(s, &l) != 0) {
        return 0;
    }
    // The bisection relies on the entries, stored in WordCodeCompare order, being in order under
    // this comparison as well. Changing either one can make stored words unfindable.
    uint32_t at = FirstNotBefore(l, s->bounds[k - 1], s->bounds[k], word, WordCodePrefixCompare);
    int found = at < s->bounds[k] && WordCodePrefixCompare(word, EntryAt(l, at)) == 0 ? 1 : 0;
    UnlockBoth(s);
    return found;
}

Status DictUserLoad(uint16_t /*reserved*/, const char* path) {
    // The old dictionary goes first, so a file that cannot be opened leaves none at all.
    DictUserFree();
    FileSlot slot = 0;
    Status st = FileOpen(0, path, kFileModeRead, &slot);
    if (st != 0) {
        return st;
    }
    uint32_t size = 0;
    st = FileSizeGet(slot, &size);
    if (st == 0 && size == 0) {
        st = kDictUserEmpty;
    }
    MemSlot block = 0;
    uint8_t* buf = nullptr;
    if (st == 0) {
        st = ReadWholeFile(slot, size, &block, &buf);
    }
    if (st != 0) {
        FileClose(slot);
        return st;
    }
    if (IsLengthPrefixed(buf, size)) {
        ListToText(buf, size);
    }
    ClearUserFields(ProoferStateGet());
    TokenResult r = Tokenize(buf, size + 1u);
    MemBlockUnlock(block);
    MemBlockFree(block);
    // DictUserAddWord marks the list as changed for each new word, but words just read from the
    // file are not changes to it.
    ProoferStateGet()->flags &= static_cast<uint16_t>(~kProoferUserChanged);
    FileClose(slot);
    if (r.stop == kDictUserFull) {
        return r.skipped ? kDictUserFullSkipped : kDictUserFull;
    }
    // A full dictionary keeps the words stored so far, while any other failure discards the
    // partial list.
    if (r.stop != 0) {
        DictUserFree();
        return r.stop;
    }
    return r.skipped ? kDictUserSkipped : 0;
}

Status DictUserSet(uint16_t reserved, const char* path) {
    Status st = DictUserLoad(reserved, path);
    bool kept =
        st == 0 || st == kDictUserSkipped || st == kDictUserFull || st == kDictUserFullSkipped;
    // A file of separators loads with status 0 but stores nothing, so the count decides as well as
    // the status.
    if (kept && ProoferStateGet()->user_count > 0) {
        ProoferStateGet()->flags |= kProoferUserLoaded;
        return st;
    }
    DictUserFree();
    return st == kDictUserEmpty ? 0 : st;
}

}  // namespace qel
