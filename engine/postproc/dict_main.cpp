/*
 * Loads the main dictionary into a private heap, one discardable block per first letter, and
 * answers whether a coded word is in it. DictMainLoad checks the header, fills the blocks and
 * publishes the descriptor in the shared proofer state, where lookups find it. A lookup converts
 * its input to word codes, picks the section by the first code, locks it, walks its trie and
 * unlocks it. A block discarded in the meantime is read again from the recorded path, so the file
 * must stay in place and unchanged while the dictionary is loaded.
 */
#include "postproc/dict_main.h"

#include <strings.h>
#include <cstring>

#include "foundation/byte_io.h"
#include "foundation/file_layer.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "postproc/dict_user.h"

namespace qel {
namespace {

// The one shared state, also passed to the user dictionary lookup. It is changed without a lock
// here, so loading and freeing must not overlap with lookups.
ProoferState g_proofer{};

// Assembles the value low byte first, so neither alignment nor the host's byte order matters:
// bytes 0x34, 0x12 give 0x1234. The caller must know that at + 1 is inside the section.
uint16_t U16At(std::span<const uint8_t> s, size_t at) {
    return static_cast<uint16_t>(s[at] | (s[at + 1] << 8));
}
uint32_t U32At(std::span<const uint8_t> s, size_t at) {
    return static_cast<uint32_t>(U16At(s, at)) | (static_cast<uint32_t>(U16At(s, at + 2)) << 16);
}

// Size of the node at `at`, or 0 when it does not fit the section.
size_t NodeSizeAt(std::span<const uint8_t> s, size_t at) {
    if (at >= s.size()) {
        return 0;
    }
    uint8_t b0 = s[at];
    size_t size = 0;
    if ((b0 & kDictTailFlag) != 0) {
        // One head byte plus a code count stored less one: 0x83 means four codes and five bytes in
        // all.
        size = (b0 & kDictTailLengthMask) + 2u;
    } else {
        // Bits 4 to 6 hold the child count less one; the low four bits belong to the child offset.
        // A head of 0x20 thus means three children and a size of 2 + 3 = 5.
        int count = ((b0 >> 4) & 7) + 1;
        size = 2;
        if (count - 1 == kDictBranchExtended) {
            if (at + 2 >= s.size()) {
                return 0;
            }
            // The signed byte adjusts a base of 8: 5 gives 13 children, while -8 or less leaves
            // none and is refused below.
            count += static_cast<int8_t>(s[at + 2]);
            size = 3;
        }
        if (count < 1) {
            return 0;
        }
        size += static_cast<size_t>(count);
    }
    // The subtraction cannot wrap, because at was checked against the section size first. A node
    // running past the end counts as no node.
    return size <= s.size() - at ? size : 0;
}

// Walks a tail node from the code at rest[*i]; 1 found, 0 not found.
int TailLookup(std::span<const uint8_t> s, size_t at, const WordCode* rest, size_t n, size_t i,
               bool* marked) {
    // The caller has already had the node size checked, so all count codes are readable.
    size_t count = (s[at] & kDictTailLengthMask) + 1u;
    for (size_t k = 0; k < count; ++k) {
        uint8_t tb = s[at + 1 + k];
        if ((tb & kDictCodeMask) != (rest[i] & kWordCodeMask)) {
            return 0;
        }
        // The word is used up here. It counts as found only at the tail's last code or at one
        // flagged as an end: a four-code tail with the flag on its second code accepts two or four
        // remaining codes, but not one or three.
        if (++i == n) {
            *marked = (tb & kDictMarkBit) != 0;
            return (k + 1 == count || (tb & kDictTailEnds) != 0) ? 1 : 0;
        }
    }
    // The tail ran out while the word still has codes.
    return 0;
}

// Two-code words have no trie node; the second code selects a bit in the section head, so code 5
// tests bit 5. The mark is read from a parallel mask.
int TwoCodeLookup(std::span<const uint8_t> s, WordCode code, bool* marked) {
    if (code < 1 || code > kWordCodeLast) {
        return 0;
    }
    *marked = ((U32At(s, kDictTwoCodeMarkAt) >> code) & 1) != 0;
    return static_cast<int>((U32At(s, kDictTwoCodeMaskAt) >> code) & 1);
}

// Reads one section from the file into its block (after a discard).
Status SectionRead(const DictDescriptor* dict, size_t k, void* block) {
    FileSlot slot = 0;
    Status st = FileOpen(0, dict->path, kFileModeRead, &slot);
    if (st != 0) {
        return st;
    }
    st = FileSeekRead(slot, dict->offsets[k], kFileSeekStart, block, dict->sizes[k]);
    Status close_st = FileClose(slot);
    // The slot is closed even after a failed read, and the read error takes precedence over a
    // close error.
    return st != 0 ? st : close_st;
}

// Tries the word as given, then shortened forms. The first code is never compared, since the
// section already stands for it, which is why each lookup starts at buf + 1. The work is done on a
// copy because shortening writes terminators. Each lookup resets the mark, so it belongs to the
// last form tried.
int LookupWithRetries(std::span<const uint8_t> section, const WordCode* word, bool* marked) {
    WordCode buf[kWordCodeBufferBytes];
    size_t len = WordCodeLength(word);
    // Leaves room for the terminating zero.
    if (len >= sizeof(buf)) {
        return 0;
    }
    std::memcpy(buf, word, len + 1);
    if (DictTrieLookup(section, buf + 1, marked) != 0) {
        return 1;
    }
    // Drops trailing codes from the ampersand upwards one at a time, looking up after each, and
    // stops at three codes so that a short word is not reduced further.
    while (len - 1 > 2 && (buf[len - 1] & kWordCodeMask) >= kWordCodeAmpersand) {
        buf[--len] = 0;
        if (DictTrieLookup(section, buf + 1, marked) != 0) {
            return 1;
        }
    }
    // Drops a final apostrophe and code 19 together, using the length left by the loop above. At
    // least five codes are required, so at least three remain.
    if (len - 1 >= 4 && (buf[len - 2] & kWordCodeMask) == kWordCodeApostrophe &&
        (buf[len - 1] & kWordCodeMask) == 19) {
        buf[len - 2] = 0;
        return DictTrieLookup(section, buf + 1, marked);
    }
    return 0;
}

// Frees the descriptor's handles; the caller destroys the heap afterwards.
void ReleaseDescriptor(DictDescriptor* dict) {
    // A zero handle was never allocated. This lets the function clean up after a load that stopped
    // halfway through the sections.
    for (MemHandleId h : dict->sections) {
        if (h != 0) {
            MemHandleFree(h);
        }
    }
    // The descriptor lives inside the block being freed, so its handle is copied out first; dict
    // must not be used after this.
    MemHandleId own = dict->own_handle;
    MemHandleUnlock(own);
    MemHandleFree(own);
}

// Reads the fields in file order: 64 + 4 + 2 + 26 * 2 bytes make up the 122-byte header. The title
// comparison ignores case.
Status CheckHeader(std::span<const uint8_t> head, uint32_t file_size, uint32_t* section_total) {
    ByteReader r(head, ByteOrder::kLittle);
    char title[kDictTitleBytes];
    r.Bytes(title, sizeof(title));
    uint32_t recorded = r.U32();
    uint16_t reserved = r.U16();
    // The last title byte is tested before the comparison, so strcasecmp is sure to meet a
    // terminator inside the buffer.
    if (!r.ok() || title[kDictTitleBytes - 1] != 0 || strcasecmp(title, kDictTitle) != 0 ||
        recorded != file_size || reserved != 0) {
        return kDictBadFile;
    }
    uint32_t total = 0;
    for (size_t k = 0; k < kDictSectionCount; ++k) {
        uint16_t size = r.U16();
        // Ensures that the root offsets and both masks can be read from every section.
        if (size < kDictSectionHeadBytes) {
            return kDictBadFile;
        }
        total += size;
    }
    // Extra bytes after the last section are accepted, but the sections must fit both the file and
    // the heap budget of 330000 - 8192 = 321808 bytes.
    if (total > kDictSectionBudget || kDictHeaderBytes + total > file_size) {
        return kDictBadFile;
    }
    *section_total = total;
    return 0;
}

// Reads the sections back to back, so the file position must be just past the header on entry.
// Offsets are recorded for later re-reading: a first section of 500 bytes starts at 122 and the
// second at 622. After an error, the handles made so far are left for the caller to release.
Status LoadSections(FileSlot slot, DictDescriptor* dict, std::span<const uint8_t> head) {
    uint32_t offset = kDictHeaderBytes;
    for (size_t k = 0; k < kDictSectionCount; ++k) {
        uint16_t size = U16At(head, kDictSectionSizesAt + 2 * k);
        dict->offsets[k] = offset;
        dict->sizes[k] = size;
        offset += size;
        Status st = MemHandleAlloc(dict->heap, kMemDiscardable, size, &dict->sections[k]);
        if (st != 0) {
            return st;
        }
        void* block = nullptr;
        st = MemHandleLock(dict->sections[k], size, &block);
        // A discarded status is acceptable here because the contents are about to be overwritten.
        if (st != 0 && st != kMemDiscarded) {
            return st;
        }
        st = FileRead(slot, block, size);
        // Unlocked before the status is tested, so that no block stays pinned after a failed read.
        MemHandleUnlock(dict->sections[k]);
        if (st != 0) {
            return st;
        }
    }
    return 0;
}

// On failure it releases its own handles but leaves the heap and the file slot to DictMainLoad,
// which created them.
Status LoadFromOpenFile(FileSlot slot, MemHeapId heap, const char* path, DictDescriptor** out) {
    uint8_t head[kDictHeaderBytes];
    uint32_t file_size = 0;
    Status st = FileSizeGet(slot, &file_size);
    if (st == 0 && file_size < kDictHeaderBytes) {
        return kDictBadFile;
    }
    if (st == 0) {
        st = FileRead(slot, head, sizeof(head));
    }
    uint32_t total = 0;
    if (st == 0) {
        st = CheckHeader(head, file_size, &total);
    }
    MemHandleId own = 0;
    if (st == 0) {
        // Unlike the sections, the descriptor is allocated to be kept, and it stays locked until
        // ReleaseDescriptor because other code holds its address.
        st = MemHandleAlloc(heap, kMemKeep | kMemZeroFill, sizeof(DictDescriptor), &own);
    }
    void* address = nullptr;
    if (st == 0) {
        st = MemHandleLock(own, 0, &address);
        if (st != 0) {
            MemHandleFree(own);
        }
    }
    if (st != 0) {
        return st;
    }
    auto* dict = static_cast<DictDescriptor*>(address);
    // Zero section handles are what ReleaseDescriptor relies on if LoadSections fails partway.
    std::memset(dict, 0, sizeof(*dict));
    dict->heap = heap;
    dict->own_handle = own;
    // The length was checked against kDictPathBytes in DictMainLoad.
    std::memcpy(dict->path, path, std::strlen(path) + 1);
    st = LoadSections(slot, dict, head);
    if (st != 0) {
        ReleaseDescriptor(dict);
        return st;
    }
    dict->section_heap = heap;
    dict->sections_loaded = 1;
    *out = dict;
    return 0;
}

}  // namespace

size_t DictTrieNodeSize(std::span<const uint8_t> section, size_t at) {
    return NodeSizeAt(section, at);
}

ProoferState* ProoferStateGet() {
    return &g_proofer;
}

// Replaces any loaded dictionary. A path that is null or too long is refused before anything
// changes, but any later failure leaves no main dictionary, since the old one is already freed.
// For the same reason path must not point into the old descriptor.
Status DictMainLoad(uint32_t /*reserved*/, const char* path) {
    if (path == nullptr || std::strlen(path) >= kDictPathBytes) {
        return kDictPathTooLong;
    }
    DictMainFree();
    MemHeapId heap = 0;
    Status st = MemHandleHeapCreate(0, kDictHeapBytes, kMemHeapMaxGrow, &heap);
    if (st != 0) {
        return st;
    }
    FileSlot slot = 0;
    st = FileOpen(0, path, kFileModeRead, &slot);
    if (st != 0) {
        MemHandleHeapDestroy(heap);
        return st;
    }
    DictDescriptor* dict = nullptr;
    st = LoadFromOpenFile(slot, heap, path, &dict);
    FileClose(slot);
    if (st != 0) {
        MemHandleHeapDestroy(heap);
        return st;
    }
    // Published only after a complete load, so lookups never see a partly filled descriptor.
    g_proofer.first = dict;
    g_proofer.main_count = 1;
    g_proofer.flags |= kProoferMainLoaded;
    return 0;
}

// Detaches the descriptor from the shared state before releasing it; calling it with nothing
// loaded is harmless.
void DictMainFree() {
    DictDescriptor* dict = g_proofer.first;
    g_proofer.first = nullptr;
    g_proofer.main_count = 0;
    g_proofer.flags &= static_cast<uint16_t>(~kProoferMainLoaded);
    if (dict != nullptr) {
        // Read before the release, which frees the memory holding it.
        MemHeapId heap = dict->heap;
        ReleaseDescriptor(dict);
        MemHandleHeapDestroy(heap);
    }
}

// Looks up a word without its first code. No codes left means found, one code is answered by the
// bit masks, and longer rests walk the trie. A set mark means something only when the result is 1,
// since it may also be set where the word turns out not to end.
int DictTrieLookup(std::span<const uint8_t> s, const WordCode* rest, bool* marked) {
    bool mark_sink = false;
    marked = marked != nullptr ? marked : &mark_sink;
    *marked = false;
    size_t n = WordCodeLength(rest);
    if (n == 0) {
        return 1;
    }
    if (s.size() < kDictSectionHeadBytes) {
        return 0;
    }
    if (n == 1) {
        return TwoCodeLookup(s, rest[0] & kWordCodeMask, marked);
    }
    WordCode second = rest[0] & kWordCodeMask;
    if (second < 1 || second > kWordCodeLast) {
        return 0;
    }
    // The second code selects a root: code 5 reads the offset stored at byte 8.
    size_t at = U16At(s, (second - 1) * 2u);
    // An offset inside the section head, such as 0, cannot be a node and means that no longer word
    // starts this way.
    if (at < kDictSectionHeadBytes) {
        return 0;
    }
    // Begins at 1 because the root choice used up rest[0]. Each pass consumes one code, so the
    // walk ends even if damaged offsets lead back to the same node.
    for (size_t i = 1; i < n; ++i) {
        if (NodeSizeAt(s, at) == 0) {
            return 0;
        }
        if ((s[at] & kDictTailFlag) != 0) {
            return TailLookup(s, at, rest, n, i, marked);
        }
        int count = ((s[at] >> 4) & 7) + 1;
        size_t first_child = at + 2;
        if (count - 1 == kDictBranchExtended) {
            count += static_cast<int8_t>(s[at + 2]);
            first_child = at + 3;
        }
        // A 12-bit distance from this node to its first child node: bytes 0x21, 0x40 give 0x140,
        // or 320.
        size_t offset = ((s[at] & 0x0Fu) << 8) | s[at + 1];
        size_t with_nodes = 0;
        int found = -1;
        for (int k = 0; k < count; ++k) {
            uint8_t cb = s[first_child + static_cast<size_t>(k)];
            if ((cb & kDictCodeMask) == (rest[i] & kWordCodeMask)) {
                found = k;
                break;
            }
            // Child nodes lie one after another, and children without a node take no space there,
            // so only earlier siblings that have one are counted.
            with_nodes += (cb & kDictChildHasNode) != 0 ? 1 : 0;
        }
        if (found < 0) {
            return 0;
        }
        uint8_t cb = s[first_child + static_cast<size_t>(found)];
        bool has_node = (cb & kDictChildHasNode) != 0;
        if (i + 1 == n) {
            *marked = (cb & kDictMarkBit) != 0;
            // A child without a node can only be the end of a word; one with a node needs the end
            // flag as well.
            return (!has_node || (cb & kDictChildEnds) != 0) ? 1 : 0;
        }
        if (!has_node) {
            return 0;
        }
        size_t next = at + offset;
        // Node sizes vary, so earlier siblings are stepped over one by one.
        for (size_t m = 0; m < with_nodes; ++m) {
            size_t size = NodeSizeAt(s, next);
            if (size == 0) {
                return 0;
            }
            next += size;
        }
        at = next;
    }
    return 0;
}

// An empty word is not found and a single code always is, both without touching a section. An
// unavailable section counts as not found with status 0, whereas a failed re-read is reported as
// an error.
Status DictSectionLookupMarked(const WordCode* word, DictDescriptor* dict, uint32_t* found,
                               bool* marked) {
    *found = 0;
    *marked = false;
    size_t len = WordCodeLength(word);
    if (len == 0) {
        return 0;
    }
    if (len == 1) {
        *found = 1;
        return 0;
    }
    WordCode first = word[0] & kWordCodeMask;
    if (dict == nullptr || dict->sections_loaded == 0 || first < 1 || first > 26) {
        return 0;
    }
    size_t k = first - 1u;
    std::span<const uint8_t> section;
    Status st = DictSectionLock(dict, k, &section);
    if (st != 0) {
        return st == kDictSectionUnavailable ? 0 : st;
    }
    *found = static_cast<uint32_t>(LookupWithRetries(section, word, marked));
    DictSectionUnlock(dict, k);
    return 0;
}

// Only a return of 0 leaves the section locked, and it must then be paired with DictSectionUnlock;
// the span is valid until that call.
Status DictSectionLock(DictDescriptor* dict, size_t k, std::span<const uint8_t>* section) {
    *section = {};
    if (dict == nullptr || dict->sections_loaded == 0 || k >= kDictSectionCount) {
        return kDictSectionUnavailable;
    }
    void* block = nullptr;
    Status st = MemHandleLock(dict->sections[k], dict->sizes[k], &block);
    // The lock succeeded but the contents were dropped, so the section is read from the file again
    // into the same block.
    if (st == kMemDiscarded && block != nullptr) {
        st = SectionRead(dict, k, block);
        if (st != 0) {
            // Dropped again, so that the next lock reads the section anew
            // instead of trusting a block that was never filled.
            MemHandleUnlock(dict->sections[k]);
            MemHandleDiscard(dict->sections[k]);
            return st;
        }
    } else if (st != 0 || block == nullptr) {
        return kDictSectionUnavailable;
    }
    *section = std::span<const uint8_t>(static_cast<const uint8_t*>(block), dict->sizes[k]);
    return 0;
}

void DictSectionUnlock(DictDescriptor* dict, size_t k) {
    if (dict != nullptr && k < kDictSectionCount) {
        MemHandleUnlock(dict->sections[k]);
    }
}

Status DictSectionLookup(const WordCode* word, DictDescriptor* dict, uint32_t* found) {
    bool marked = false;
    return DictSectionLookupMarked(word, dict, found, &marked);
}

namespace {

// Expects *found to be 0 on entry, because it is left untouched when no dictionary is loaded. The
// user dictionary is asked first, and a hit there returns with the mark false.
Status LookupCodes(const WordCode* codes, bool ask_user, uint32_t* found, bool* marked) {
    *marked = false;
    if (WordCodeLength(codes) < 2) {
        *found = 1;
        return 0;
    }
    if (ask_user && (g_proofer.flags & kProoferUserLoaded) != 0 &&
        DictUserLookup(codes, &g_proofer) != 0) {
        *found = 1;
        return 0;
    }
    for (DictDescriptor* d = g_proofer.first; d != nullptr; d = d->next) {
        if (d->sections_loaded == 0) {
            continue;
        }
        Status st = DictSectionLookupMarked(codes, d, found, marked);
        // Stops at the first hit or the first error, so later dictionaries are not asked after a
        // failure.
        if (st != 0 || *found != 0) {
            return st;
        }
    }
    return 0;
}

}  // namespace

// Input that is null, too long or not convertible is reported as not found with status 0, not as
// an error.
Status DictWordLookupText(const char* text, uint32_t* found) {
    *found = 0;
    WordCode codes[kWordCodeBufferBytes];
    if (text == nullptr || strnlen(text, kWordLookupMaxChars) >= kWordLookupMaxChars ||
        WordCodesFromText(codes, text) == 0) {
        return 0;
    }
    bool marked = false;
    return LookupCodes(codes, true, found, &marked);
}

Status DictWordLookupCodes(std::span<const uint8_t> chars, uint32_t* found) {
    bool marked = false;
    return DictWordLookupCodesMarked(chars, found, &marked);
}

// The same search for character codes, but without the user dictionary, so a word known only there
// is not found.
Status DictWordLookupCodesMarked(std::span<const uint8_t> chars, uint32_t* found, bool* marked) {
    *found = 0;
    *marked = false;
    WordCode codes[kWordCodeBufferBytes];
    if (chars.size() >= kWordLookupMaxChars || WordCodesFromCharCodes(codes, chars) == 0) {
        return 0;
    }
    return LookupCodes(codes, false, found, marked);
}

}  // namespace qel
