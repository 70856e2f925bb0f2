// Blob: an inclusive rectangle of ink in byte columns and rows, the record the
// first pass emits. The same record serves as a solid box, a rule piece, a
// horizontal rule and the sentinel head of the new-blob list. Blobs live in a
// layout context's sub-heap and die with it.
#pragma once

#include <cstdint>

namespace qel {

// Blob::flags
constexpr uint16_t kBlobTakenVertical = 0x0001;  // copied into a vertical rule
constexpr uint16_t kBlobDashPiece = 0x0002;      // dashed horizontal rule; peeled grid box
constexpr uint16_t kBlobCut = 0x0080;            // piece cut at a rule; box of a rejected grid
constexpr uint16_t kBlobVisitedA = 0x0100;       // visit marks of the rule searches
constexpr uint16_t kBlobVisitedB = 0x0200;
constexpr uint16_t kBlobUsed = 0x8000;  // taken into a large object, or never chained again

struct Blob {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    Blob* next;
    uint16_t flags;
};

inline int32_t BlobWidth(const Blob* b) {
    return int32_t{b->right} - b->left + 1;
}
inline int32_t BlobHeight(const Blob* b) {
    return int32_t{b->bottom} - b->top + 1;
}

}  // namespace qel
