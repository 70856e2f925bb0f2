// Tidying the lists of vertical and horizontal rule-like elements: sorting,
// dropping elements of the wrong shape, merging neighbours and marking
// horizontal elements crossed by a vertical one.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

constexpr uint16_t kRuleCrossedFlag = 0x0001;  // horizontal element crossed by a vertical

// Either list may be absent (null). Elements dropped or merged away leave the
// lists; nothing is freed.
void RuleListsTidy(LayoutNode** vertical, Blob** horizontal);
// The width of the first vertical element whose columns lie within left..right,
// 1 when there is none.
int32_t RuleWidthInGap(const LayoutNode* vertical, int32_t left, int32_t right);

}  // namespace qel
