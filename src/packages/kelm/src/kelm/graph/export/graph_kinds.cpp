/*
 * Maps the graph enums to fixed texts. Each switch has no default and lets the last enumerator
 * break to the return after it, so every path returns a value and a compiler can still warn about
 * an enumerator without a case. The views point at string literals and stay valid for the whole
 * run.
 */
#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {

// An enumerator added without its own case would come out as "overshadow_conflict_definition", the
// text after the switch, so the enum and this switch have to change together.
std::string_view call_node_kind_text(CallNodeKind kind) {
  switch (kind) {
    case CallNodeKind::Definition:
      return "definition";
    case CallNodeKind::File:
      return "file";
    case CallNodeKind::Unresolved:
      return "unresolved";
    case CallNodeKind::DiscardableDefinition:
      return "discardable_definition";
    case CallNodeKind::MergeCandidateDefinition:
      return "merge_candidate_definition";
    case CallNodeKind::OvershadowConflictDefinition:
      break;
  }
  return "overshadow_conflict_definition";
}

std::string_view call_edge_kind_text(CallEdgeKind kind) {
  switch (kind) {
    case CallEdgeKind::Calls:
      return "calls";
    case CallEdgeKind::UnresolvedCall:
      return "unresolved_call";
    case CallEdgeKind::Overrides:
      return "overrides";
    case CallEdgeKind::DeclaredDependencyHint:
      break;
  }
  return "declared_dependency_hint";
}

std::string_view dependency_match_kind_text(DependencyMatchKind kind) {
  switch (kind) {
    case DependencyMatchKind::ModId:
      return "mod_id";
    case DependencyMatchKind::DescriptorName:
      return "descriptor_name";
    case DependencyMatchKind::None:
      break;
  }
  return "none";
}

// Same kinds as dependency_match_kind_text in another spelling: ModId gives "ModId" here and
// "mod_id" there, so the two are not interchangeable.
std::string_view dependency_match_kind_name(DependencyMatchKind kind) {
  switch (kind) {
    case DependencyMatchKind::ModId:
      return "ModId";
    case DependencyMatchKind::DescriptorName:
      return "DescriptorName";
    case DependencyMatchKind::None:
      break;
  }
  return "None";
}

std::string_view mod_node_kind_text(ModNodeKind kind) {
  switch (kind) {
    case ModNodeKind::Mod:
      return "mod";
    case ModNodeKind::BaseGame:
      return "base_game";
    case ModNodeKind::MissingDependency:
      break;
  }
  return "missing_dependency";
}

}  // namespace kelm::graph::export_
