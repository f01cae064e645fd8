#pragma once
// Symbol definitions grouped by (kind, name), each group in index order: the shape of the
// same-name rules.

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

// The name a definition is known by: an event by its id (its index name is the key that opened
// it, such as country_event), every other kind by its name.
inline std::string_view definition_name(const model::semantic::SymbolDefinition& d) {
  return d.kind == model::semantic::SymbolKind::Event ? std::string_view(d.id) : std::string_view(d.name);
}

struct DefinitionGroupKey {
  model::semantic::SymbolKind kind;
  std::string_view name;
  friend bool operator==(const DefinitionGroupKey&, const DefinitionGroupKey&) = default;
};

struct DefinitionGroupKeyHash {
  std::size_t operator()(const DefinitionGroupKey& key) const noexcept {
    return std::hash<std::string_view>{}(key.name) * 31 + static_cast<std::size_t>(key.kind);
  }
};

// Borrows the definitions' names: the index must outlive the groups.
using DefinitionGroups =
    std::unordered_map<DefinitionGroupKey, std::vector<const model::semantic::SymbolDefinition*>, DefinitionGroupKeyHash>;

// Groups the definitions for which `keep(kind)` holds.
template <typename Keep>
DefinitionGroups group_definitions_by_name(const model::semantic::SemanticIndex& index, Keep&& keep) {
  DefinitionGroups groups;
  for (const auto& d : index.symbol_definitions) {
    if (keep(d.kind)) groups[DefinitionGroupKey{d.kind, definition_name(d)}].push_back(&d);
  }
  return groups;
}

// The same, leaving out the definitions of files that `skip(mod_id, path)` names.
template <typename Keep, typename Skip>
DefinitionGroups group_definitions_by_name(const model::semantic::SemanticIndex& index, Keep&& keep, Skip&& skip) {
  DefinitionGroups groups;
  for (const auto& d : index.symbol_definitions) {
    if (keep(d.kind) && !skip(d.mod_id.view(), d.path.view()))
      groups[DefinitionGroupKey{d.kind, definition_name(d)}].push_back(&d);
  }
  return groups;
}

}  // namespace kelm::game::eu4::analysis
