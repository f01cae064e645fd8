/*
 * Builds semantic keys and prints them. The public factories all go through one helper and differ
 * only in scope, match mode and whether they copy the value or take it over. Both stream operators
 * share one text form, because an owning key is printed through its reference view.
 */
#include "kelm/merge/kernel/tree/semantic_key.h"

#include <ostream>
#include <utility>

namespace kelm::merge::kernel::tree {

namespace {

// Takes the value by value so that the owned factories can move their string in without a second
// copy. Lineage starts as Inherited; a Boundary key needs the field set afterwards.
SemanticKey make(SemanticKeyScope scope, std::string_view ns, std::string value, SemanticKeyMatchMode mode) {
  return SemanticKey{scope, std::string(ns), std::move(value), mode, SemanticKeyLineage::Inherited};
}

}  // namespace

SemanticKey SemanticKey::scoped(std::string_view ns, std::string_view value) {
  return make(SemanticKeyScope::Parent, ns, std::string(value), SemanticKeyMatchMode::Exact);
}
SemanticKey SemanticKey::scoped_owned(std::string_view ns, std::string value) {
  return make(SemanticKeyScope::Parent, ns, std::move(value), SemanticKeyMatchMode::Exact);
}
SemanticKey SemanticKey::unscoped(std::string_view ns, std::string_view value) {
  return make(SemanticKeyScope::Global, ns, std::string(value), SemanticKeyMatchMode::Exact);
}
SemanticKey SemanticKey::unscoped_owned(std::string_view ns, std::string value) {
  return make(SemanticKeyScope::Global, ns, std::move(value), SemanticKeyMatchMode::Exact);
}
// The 2 in the name is the numeric code of the Namespace match mode.
SemanticKey SemanticKey::scoped_mode2(std::string_view ns, std::string_view value) {
  return make(SemanticKeyScope::Parent, ns, std::string(value), SemanticKeyMatchMode::Namespace);
}
SemanticKey SemanticKey::scoped_mode2_owned(std::string_view ns, std::string value) {
  return make(SemanticKeyScope::Parent, ns, std::move(value), SemanticKeyMatchMode::Namespace);
}

// Scoped enums have no stream output of their own, so the codes print as integers: Parent scope
// shows as 1. Quotes inside the texts are not escaped.
std::ostream& operator<<(std::ostream& os, const SemanticKeyRef& key) {
  return os << "SemanticKey { scope: " << static_cast<int>(key.scope) << ", namespace: \"" << key.namespace_
            << "\", value: \"" << key.value << "\", match_mode: " << static_cast<int>(key.match_mode)
            << ", lineage: " << static_cast<int>(key.lineage) << " }";
}

std::ostream& operator<<(std::ostream& os, const SemanticKey& key) { return os << key.ref(); }

}  // namespace kelm::merge::kernel::tree
