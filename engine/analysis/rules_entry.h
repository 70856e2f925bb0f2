// Entry points of the rule finders that the first pass calls while it scans:
// the horizontal rule-chain finder runs on the new-blob list between bands.
// Declared here so the band scan does not depend on the rule finders' files.
#pragma once

namespace qel {

struct LayoutContext;

// Moves solid horizontal rules of the new-blob list to the horizontal rule
// list and flags dashed ones; allocation failures abandon the phase.
void RuleChainsFind(LayoutContext* context);

}  // namespace qel
