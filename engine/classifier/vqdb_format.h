// Layout of the recognition database vq.db, shared by its one reader (the
// recognizer and the font slot cache) and its one writer (vqdb_writer): the
// header, the class-to-font map, the set and class-tree directories, the font
// prototype blocks, the class trees and section B, with every limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

// Header.
constexpr size_t kVqdbHeaderBytes = 256;
constexpr size_t kVqdbOffsetAAt = 240;
constexpr size_t kVqdbOffsetBAt = 244;
constexpr size_t kVqdbSetCountAt = 248;

// Section A, at offset A.
constexpr uint16_t kPrototypeClassCount = 890;  // class numbers 1..890
constexpr size_t kClassFontMapRecordBytes = 4;
constexpr size_t kClassFontMapBytes = kPrototypeClassCount * kClassFontMapRecordBytes;
constexpr size_t kVqdbLeadEntryBytes = 6;
constexpr size_t kVqdbDirEntryBytes = 6;  // {u32 offset, u16 size}
constexpr size_t kClassTreeCount = 53;
constexpr size_t kClassTableEntries = 106;  // of which the first 53 are used

// Set numbers: 1..N-3 fonts, N-2 shape-key lists, N-1 shape-key index, N symbols.
constexpr uint16_t kVqdbMinSets = 4;
constexpr uint16_t kVqdbMaxSets = 4096;
constexpr size_t kVqdbMaxSetBytes = 65535;
// Font ids above 155 take cut rules of their own in the segmenter.
constexpr size_t kVqdbMaxFonts = 155;
// The shape-key sets (N - 2, N - 1) are read with 4-byte steps past their ends.
constexpr size_t kShapeKeySetMaxBytes = 65532;

// Section B, read in this order from offset B.
constexpr size_t kSegTableBytes = 2866;
constexpr size_t kCharWidthRecordBytes = 10;  // one per font
constexpr size_t kWidthRecordUprightRefAt = 8;
constexpr size_t kWidthRecordItalicRefAt = 9;
constexpr size_t kMorphTableBytes[3] = {540, 1305, 396};
constexpr size_t kMorphTablesBytes = 540 + 1305 + 396;
// The morphology tables' entries. Prefixes: up to 11 letters a-z, zero-padded,
// and the minimum at byte 11. Suffixes: up to 11 letters spelled from the last
// one back, zero-padded, the restore rule ('1'-'5') at byte 11, the minimum at
// 13 and the restore length at 14. Letter groups: up to 3 letters and a 0
// byte. Each table is grouped by its entries' first stored letter, a-z; an
// unused entry (all zero) ends the table.
constexpr size_t kMorphPrefixEntries = 45;
constexpr size_t kMorphSuffixEntries = 87;
constexpr size_t kMorphGroupEntries = 99;
constexpr size_t kMorphPrefixBytes = 12;
constexpr size_t kMorphSuffixBytes = 15;
constexpr size_t kMorphGroupBytes = 4;
constexpr size_t kMorphLettersMax = 11;  // prefixes and suffixes
constexpr size_t kMorphGroupLettersMax = 3;
constexpr size_t kMorphPrefixMinAt = 11;
constexpr size_t kMorphSuffixRuleAt = 11;
constexpr size_t kMorphSuffixMinAt = 13;
constexpr size_t kMorphSuffixRestoreAt = 14;
static_assert(kMorphPrefixEntries * kMorphPrefixBytes == kMorphTableBytes[0]);
static_assert(kMorphSuffixEntries * kMorphSuffixBytes == kMorphTableBytes[1]);
static_assert(kMorphGroupEntries * kMorphGroupBytes == kMorphTableBytes[2]);

// FontPrototypeBlock.
constexpr size_t kProtoBlockHeadBytes = 20;
constexpr size_t kProtoBlockTopCountAt = 1;
constexpr size_t kProtoBlockIndexAt = 4;  // u16 P
constexpr size_t kProtoBlockTableAt = 6;  // u16 T
constexpr size_t kProtoBlockDescriptionAt = 8;
constexpr size_t kFontDescriptionBytes = 12;
constexpr size_t kClusterLeafBytes = 12;
constexpr size_t kClusterInnerBytes = 20;
constexpr size_t kClusterFeatureCount = 8;
constexpr size_t kShortPrototypeBytes = 42;
constexpr size_t kLongPrototypeBytes = 72;
constexpr size_t kPrototypeWidthRatioAt = 3;
constexpr size_t kShortFeatureTerms = 6;
constexpr uint8_t kSizeToleranceMax = 15;
constexpr size_t kLongFeatureTerms = 16;
constexpr uint16_t kFeatureIndexMax = 474;  // features are numbered 1..474

// ClassTree.
constexpr size_t kClassTreeListsAt = 4;  // u16 L
constexpr size_t kClassTreeRootAt = 20;  // u16 offset of the root's pair
constexpr size_t kClassTreeHeadBytes = 22;
constexpr size_t kTreeNodeBytes = 26;
constexpr size_t kTreeNodeLongBytes = 46;
constexpr size_t kTreeNodeChildrenAt = 20;
constexpr size_t kTreeNodeLeafAt = 22;
constexpr size_t kTreeNodeR2At = 25;
constexpr uint8_t kTreeNodeTerminal = 0x80;
constexpr uint8_t kTreeNodeRadius2Max = 127;
constexpr int kLeafKindSingle = 1;
constexpr int kLeafKindCounted = 0;  // first byte + 16 entries

// Status codes of the recognizer's database.
constexpr Status kVqdbBadFile = 0x1010;            // vq.db fails its checks
constexpr Status kRecognizerPathTooLong = 0x1011;  // the path does not fit dbPath
constexpr Status kRecognizerAlreadyOpen = 0x1012;  // a second open without a close

struct ClassInfo {
    char class_char;
    uint8_t priority;  // trees above 2 are read at engine start
};

// The 53 character classes in directory order, with their preload priority.
constexpr ClassInfo kClassList[kClassTreeCount] = {
    {'0', 7}, {'2', 1}, {'3', 6}, {'4', 1}, {'5', 6}, {'6', 1}, {'7', 1}, {'8', 6}, {'9', 1},
    {'a', 9}, {'b', 2}, {'c', 4}, {'d', 4}, {'e', 9}, {'f', 3}, {'g', 2}, {'h', 6}, {'i', 7},
    {'j', 1}, {'k', 1}, {'l', 4}, {'m', 3}, {'n', 8}, {'o', 8}, {'p', 2}, {'q', 0}, {'r', 7},
    {'s', 7}, {'t', 9}, {'u', 4}, {'v', 2}, {'w', 3}, {'x', 7}, {'y', 2}, {'z', 1}, {'A', 7},
    {'B', 0}, {'D', 2}, {'E', 8}, {'F', 1}, {'G', 0}, {'H', 4}, {'I', 5}, {'J', 0}, {'K', 0},
    {'L', 2}, {'M', 1}, {'N', 6}, {'P', 0}, {'Q', 0}, {'R', 5}, {'T', 8}, {'Y', 0},
};
constexpr uint8_t kPreloadAbovePriority = 2;

constexpr size_t SectionABytes(size_t set_count) {
    return kClassFontMapBytes + kVqdbLeadEntryBytes + set_count * kVqdbDirEntryBytes +
           kClassTreeCount * kVqdbDirEntryBytes;
}
constexpr size_t SectionBBytes(size_t set_count) {
    return kSegTableBytes + (set_count - 3) * kCharWidthRecordBytes + kMorphTablesBytes;
}

}  // namespace qel
