#pragma once
// Which definitions a symbol reference targets: same module first for scripted effects and
// triggers, the other of the two kinds as a fallback, and event ids matched on dotted suffixes.
// Results are definition positions in ascending order without duplicates; empty means
// unresolved. Names compare byte for byte.
//
// `DefinitionLookup` holds hash indexes by (kind, name), (kind, module, name) and event id
// suffixes, so resolving many references costs one pass over the definitions. The overloads
// that take a `SemanticIndex` answer one question by scanning the definitions; both give the
// same positions in the same order.

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::reference {

using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using model::semantic::SymbolReference;

using DefinitionPositions = std::vector<std::size_t>;

// Indexes over a list of definitions. Borrows the definitions: they must outlive the lookup and
// not change while it is used.
class DefinitionLookup {
 public:
  explicit DefinitionLookup(std::span<const SymbolDefinition> definitions);
  explicit DefinitionLookup(const SemanticIndex& index) : DefinitionLookup(index.symbol_definitions) {}

  std::span<const SymbolDefinition> definitions() const { return definitions_; }

  // Positions of the definitions of `kind` named `name`, ascending.
  std::span<const std::size_t> with_name(SymbolKind kind, std::string_view name) const;
  // Positions of the definitions of `kind` in `module` named `name`, ascending.
  std::span<const std::size_t> with_module_and_name(SymbolKind kind, std::string_view module,
                                                    std::string_view name) const;
  // Event definitions whose id is `text` or ends with "." followed by `text`, ascending.
  std::span<const std::size_t> events_ending_with(std::string_view text) const;
  // Event definitions whose id is exactly `id`, ascending.
  std::span<const std::size_t> events_with_id(std::string_view id) const;

 private:
  struct Key {
    SymbolKind kind;
    std::string_view module;
    std::string_view name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  std::span<const SymbolDefinition> definitions_;
  std::unordered_map<Key, DefinitionPositions, KeyHash> by_name_;
  std::unordered_map<Key, DefinitionPositions, KeyHash> by_module_name_;
  std::unordered_map<std::string_view, DefinitionPositions> event_suffixes_;
  std::unordered_map<std::string_view, DefinitionPositions> event_ids_;
};

// Definitions of `kind` with the reference's module and name, else with its name in any
// module; empty when `kind` is not the reference's kind.
DefinitionPositions matching_definition_indices(const DefinitionLookup& lookup, const SymbolReference& reference,
                                                SymbolKind kind);
DefinitionPositions matching_definition_indices(std::span<const SymbolDefinition> definitions,
                                                const SymbolReference& reference, SymbolKind kind);
inline DefinitionPositions matching_definition_indices(const SemanticIndex& index, const SymbolReference& reference,
                                                       SymbolKind kind) {
  return matching_definition_indices(std::span<const SymbolDefinition>(index.symbol_definitions), reference, kind);
}

// Fallback to another kind: the first definition of `kind` with the reference's module and
// name alone, else every one with its name.
DefinitionPositions resolve_cross_kind_reference_targets(const DefinitionLookup& lookup,
                                                         const SymbolReference& reference, SymbolKind kind);
DefinitionPositions resolve_cross_kind_reference_targets(const SemanticIndex& index, const SymbolReference& reference,
                                                         SymbolKind kind);

// Event definitions whose id equals the reference's name or one ends with the other after a
// dot (flavor.1 and 1 match; x1 and 1 do not); empty for a reference that is not an event.
DefinitionPositions resolve_event_reference_targets(const DefinitionLookup& lookup, const SymbolReference& reference);
DefinitionPositions resolve_event_reference_targets(const SemanticIndex& index, const SymbolReference& reference);

// Where a reference's symbol is defined: scripted effects and triggers by module then name,
// falling back to the other kind; events by dotted id; other kinds are never resolved.
DefinitionPositions resolve_symbol_reference_targets(const DefinitionLookup& lookup, const SymbolReference& reference);
DefinitionPositions resolve_symbol_reference_targets(const SemanticIndex& index, const SymbolReference& reference);

}  // namespace kelm::game::eu4::script::reference
