// Stand-in for the rule-chain finder until the rule finders are built: it
// leaves the new-blob list as it is.
#include "analysis/rules_entry.h"

namespace qel {

void RuleChainsFind(LayoutContext* /*context*/) {}

}  // namespace qel
