// Leaf-list decoding of class trees, shared by the checker and the searches.
#pragma once

#include "classifier/vqdb_format.h"

namespace qel {

template <typename Visit>
bool VqdbLeafClasses(std::span<const uint8_t> tree, uint16_t leaf, Visit visit) {
    // The top four bits are the kind and the low twelve the value: 0x1005 is the single class 5.
    // Kinds 2 to 15 give the list's length themselves; kind 0 takes it from the list's first byte
    // plus 16.
    int kind = leaf >> 12;
    uint32_t value = leaf & 0x0FFFu;
    if (kind == kLeafKindSingle) {
        if (value < 1 || value > kPrototypeClassCount) {
            return false;
        }
        visit(static_cast<uint16_t>(value));
        return true;
    }
    if (tree.size() < kClassTreeHeadBytes) {
        return false;
    }
    uint32_t lists =
        static_cast<uint32_t>(tree[kClassTreeListsAt] | (tree[kClassTreeListsAt + 1] << 8));
    if (lists + value < 1) {
        return false;
    }
    // List positions count from 1, hence the test above that keeps this from wrapping.
    size_t at = lists - 1u + value;
    uint32_t entries = static_cast<uint32_t>(kind);
    if (kind == kLeafKindCounted) {
        if (at >= tree.size()) {
            return false;
        }
        entries = tree[at++] + 16u;
    }
    // Entries are steps from the class before, and a 0 byte adds 255 without naming a class: 200,
    // 0, 45 visits 200 and 500. Classes before a fault have already been visited when false is
    // returned.
    uint32_t number = 0;
    for (uint32_t n = 0; n < entries; ++at) {
        if (at >= tree.size()) {
            return false;
        }
        uint8_t b = tree[at];
        number += b == 0 ? 255u : b;
        if (number > kPrototypeClassCount) {
            return false;
        }
        if (b != 0) {
            visit(static_cast<uint16_t>(number));
            ++n;
        }
    }
    return true;
}

}  // namespace qel
