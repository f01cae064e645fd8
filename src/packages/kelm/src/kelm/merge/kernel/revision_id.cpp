/*
 * Streams the wrapper because a bare RevisionId is an integer and would print without its type
 * name.
 */
#include "kelm/merge/kernel/revision_id.h"

#include <ostream>

namespace kelm::merge::kernel {

std::ostream& operator<<(std::ostream& os, RevisionIdDebug r) { return os << "RevisionId(" << r.id << ")"; }

}  // namespace kelm::merge::kernel
