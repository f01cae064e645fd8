/*
 * Joins one index onto the end of another, so that indexes built separately can be merged into
 * one. The scope ids held in the incoming index are first moved up past the scopes already here,
 * and then each record list is moved over with its order kept. The other index ends up with those
 * lists empty.
 */
#include "model/semantic/semantic_index.h"

#include <iterator>

namespace kelm::model::semantic {
namespace {

template <typename T>
void move_append(std::vector<T>& into, std::vector<T>& from) {
  // An empty target takes over the source's buffer, so no element is moved one by one.
  if (into.empty()) {
    into = std::move(from);
  } else {
    // No exact reserve here: joining thousands of files relies on the vector's geometric growth.
    into.insert(into.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
  }
  from.clear();
}

template <typename T>
void shift_scope_ids(std::vector<T>& records, ScopeId by) {
  for (T& record : records) record.scope_id += by;
}

}  // namespace

void SemanticIndex::append(SemanticIndex&& other) {
  // Read before scopes grows below. With 3 scopes already here, an incoming scope 0 becomes 3 and
  // a parent of 1 becomes 4.
  const ScopeId shift = scopes.size();
  if (shift != 0) {
    for (ScopeNode& node : other.scopes) {
      node.id += shift;
      // A scope without a parent stays without one.
      if (node.parent) *node.parent += shift;
    }
    shift_scope_ids(other.symbol_definitions, shift);
    shift_scope_ids(other.symbol_references, shift);
    shift_scope_ids(other.alias_usages, shift);
    shift_scope_ids(other.key_usages, shift);
    shift_scope_ids(other.scalar_assignments, shift);
  }
  move_append(documents, other.documents);
  move_append(scopes, other.scopes);
  move_append(symbol_definitions, other.symbol_definitions);
  move_append(symbol_references, other.symbol_references);
  move_append(alias_usages, other.alias_usages);
  move_append(key_usages, other.key_usages);
  move_append(scalar_assignments, other.scalar_assignments);
  move_append(localisation_definitions, other.localisation_definitions);
  move_append(localisation_duplicates, other.localisation_duplicates);
  move_append(ui_definitions, other.ui_definitions);
  move_append(resource_references, other.resource_references);
  move_append(json_properties, other.json_properties);
  move_append(csv_rows, other.csv_rows);
  move_append(parse_issues, other.parse_issues);
}

}  // namespace kelm::model::semantic
