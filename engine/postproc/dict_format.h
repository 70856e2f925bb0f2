// Layout of the main dictionary file dict/general.us, shared by its one
// reader (dict_main) and its one writer (dict_writer): the header, the 26
// first-letter sections and the trie node encoding, with every limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

constexpr char kDictTitle[] = "Veltrane Scrivix for PC Windows v1.1 (English Dictionary)";
constexpr size_t kDictTitleBytes = 64;
constexpr size_t kDictFileSizeAt = 64;
constexpr size_t kDictReservedAt = 68;  // u16, must be 0
constexpr size_t kDictSectionSizesAt = 70;
constexpr size_t kDictSectionCount = 26;
constexpr size_t kDictHeaderBytes = 122;

// Section head: 30 u16 root offsets, the two-code mask and its mark mask.
constexpr size_t kDictRootCount = 30;
constexpr size_t kDictTwoCodeMaskAt = 60;
constexpr size_t kDictTwoCodeMarkAt = 64;
constexpr size_t kDictSectionHeadBytes = 68;
constexpr size_t kDictSectionMaxBytes = 65535;

// Trie nodes.
constexpr uint8_t kDictTailFlag = 0x80;  // first byte: tail node
constexpr uint8_t kDictTailLengthMask = 0x3F;
constexpr uint8_t kDictChildHasNode = 0x80;  // branch child byte
constexpr uint8_t kDictChildEnds = 0x20;     // with a node: a word ends here
constexpr uint8_t kDictMarkBit = 0x40;       // the word ending here carries the mark
constexpr uint8_t kDictCodeMask = 0x1F;
constexpr uint8_t kDictTailEnds = 0x20;
constexpr int kDictBranchExtended = 7;  // n of 7: a signed count byte follows
constexpr uint32_t kDictMaxChildOffset = 0x0FFF;
constexpr size_t kDictMaxTailCodes = 64;

// The loader keeps all sections in one handle heap of this size; the sections
// together must leave room for the descriptor and the handles' bookkeeping.
constexpr uint32_t kDictHeapBytes = 330000;
constexpr uint32_t kDictSectionBudget = kDictHeapBytes - 8192;

// Dictionary status codes.
constexpr Status kDictBadFile = 0x1603;      // no main dictionary, or one failing its checks
constexpr Status kDictPathTooLong = 0x1604;  // the path does not fit the descriptor
constexpr Status kDictUserEmpty = 0x1605;
constexpr Status kDictUserSkipped = 0x1606;
constexpr Status kDictUserFull = 0x1607;
constexpr Status kDictUserFullSkipped = 0x1608;
// Internal: a section that cannot be locked (the lookups answer not found).
constexpr Status kDictSectionUnavailable = 0x1609;

}  // namespace qel
