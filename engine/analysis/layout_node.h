// LayoutNode: the record of words, text lines, picture candidates, bars,
// graphics and vertical strokes. A word's children are Blobs, a line's are
// words; children stay sorted by left edge. Nodes live in a layout context's
// sub-heap and move between lists by relinking.
#pragma once

#include <cstdint>

#include "analysis/blob.h"

namespace qel {

// LayoutNode::flags (the meaning depends on the kind of node)
constexpr uint16_t kNodeDense = 0x0004;        // graphic: dense
constexpr uint16_t kNodePictureLine = 0x0040;  // line: a picture candidate turned line
constexpr uint16_t kNodeInsideFrame = 0x0200;  // graphic or line: inside a frame
constexpr uint16_t kNodeMergedLine = 0x0008;   // line: made by merging overlapping lines
constexpr uint16_t kNodeUnderlined = 0x0020;   // word: underlined
constexpr uint16_t kNodePeeled = 0x0002;       // vertical stroke peeled from a grid frame

struct LayoutNode {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    void* first_child;  // word: first Blob; line: first word (LayoutNode)
    void* last_child;   // the child with the greatest right
    uint16_t flags;
    LayoutNode* next;
    void* link;  // back pointer of the speck-area list; zone links
};

inline int32_t NodeWidth(const LayoutNode* n) {
    return int32_t{n->right} - n->left + 1;
}
inline int32_t NodeHeight(const LayoutNode* n) {
    return int32_t{n->bottom} - n->top + 1;
}
inline Blob* WordFirstBlob(const LayoutNode* word) {
    return static_cast<Blob*>(word->first_child);
}
inline Blob* WordLastBlob(const LayoutNode* word) {
    return static_cast<Blob*>(word->last_child);
}
inline LayoutNode* LineFirstWord(const LayoutNode* line) {
    return static_cast<LayoutNode*>(line->first_child);
}
inline LayoutNode* LineLastWord(const LayoutNode* line) {
    return static_cast<LayoutNode*>(line->last_child);
}

}  // namespace qel
