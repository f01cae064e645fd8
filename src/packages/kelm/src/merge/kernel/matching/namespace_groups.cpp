#include "merge/kernel/matching/namespace_groups.h"

namespace kelm::merge::kernel::matching {

// Not built yet: namespace groups stay unmatched.
void match_namespace_groups(const tree::NormalizedTree&, const tree::NormalizedTree&, Matching&, ChangeCursors&,
                            Score) {}

}  // namespace kelm::merge::kernel::matching
