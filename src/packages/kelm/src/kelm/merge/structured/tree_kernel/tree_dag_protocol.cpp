/*
 * Decides whether several terminal nodes may be joined against the root state.
 */
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"

#include <fmt/format.h>

namespace kelm::merge::structured::tree_kernel {

std::expected<void, std::string> TreeDagProtocol::check_terminal_join(const planning::dag::PathDag& dag,
                                                                      const State& root_state) const {
  if (fields_.vanilla_mode == 1 || fields_.vanilla_mode == 2) return {};
  // Presence alone is not enough: a vanilla file with no statements is refused just like a missing
  // one.
  if (fields_.vanilla_present && !root_state.statements.empty()) return {};
  return std::unexpected(fmt::format("tree merge unsupported for {}: a non-empty vanilla base is required", dag.path));
}

}  // namespace kelm::merge::structured::tree_kernel
