// The RTF writer's arrangement of a page's regions: a tree whose inner nodes
// hold their children side by side (columns) or stacked, and the regions set
// aside because they overlap others too much (written later as frames).
#pragma once

#include <cstdint>
#include <vector>

#include "api/page_record.h"
#include "api/page_region.h"
#include "foundation/mem_heap.h"

namespace qel {

constexpr uint16_t kTreeSideBySide = 0x80;

struct RegionTreeNode {
    RegionTreeNode* next;
    RegionTreeNode* child;
    RegionTreeNode* parent;
    PageRegion* region;  // a leaf's region; null for an inner node
    int16_t rect[4];
    uint16_t flags;
};

struct RegionTree {
    RegionTreeNode* root = nullptr;
    std::vector<PageRegion*> aside;  // in the order they were set aside
};

// Builds the tree of every region of the all-region list from nodes of the
// heap; answers 0 or 257 (out of memory).
Status RegionTreeBuild(MemHeapId heap, const PageRecord* page, RegionTree* tree);
// The largest number of side-by-side children below the node (a row of at
// least five children of which five are pictures counts as 1).
uint16_t RegionTreeColumnCount(const RegionTreeNode* node);

}  // namespace qel
