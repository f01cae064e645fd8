/*
 * Turns a symbol reference into the positions of the definitions it can mean. The lookup's
 * constructor files every definition under hash keys in one pass, and its query methods then read
 * those lists. Each matching step exists twice, once over the lookup and once as a scan of the
 * plain definition list, and resolve_symbol runs the same sequence of steps over either. A change
 * to a matching rule therefore has to be made in both forms, or the two will disagree.
 */
#include "kelm/game/eu4/script/reference/resolution.h"

#include <algorithm>
#include <functional>

namespace kelm::game::eu4::script::reference {

namespace {

// The lookup hands out views of its own lists; copying them lets a result outlive the lookup.
DefinitionPositions copy_of(std::span<const std::size_t> positions) { return {positions.begin(), positions.end()}; }

// d equals r, or one ends with the other right after a '.'.
bool event_ids_match(std::string_view d, std::string_view r) {
  // With "flavor.1" and "1" the sizes are 8 and 1, so the byte tested is at 8 - 1 - 1 = 6, the
  // dot. The strict size comparison keeps that subtraction from wrapping below zero.
  if (d == r) return true;
  if (d.size() > r.size()) return d.ends_with(r) && d[d.size() - r.size() - 1] == '.';
  if (r.size() > d.size()) return r.ends_with(d) && r[r.size() - d.size() - 1] == '.';
  return false;
}

}  // namespace

std::size_t DefinitionLookup::KeyHash::operator()(const Key& key) const noexcept {
  const std::hash<std::string_view> h;
  // All three fields that equality compares go into the seed, and each step mixes in the seed so
  // far, so the order of module and name counts.
  std::size_t seed = static_cast<std::size_t>(key.kind);
  seed ^= h(key.module) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= h(key.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

DefinitionLookup::DefinitionLookup(std::span<const SymbolDefinition> definitions) : definitions_(definitions) {
  // Positions are appended in definition order, so every list is ascending.
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const SymbolDefinition& d = definitions[i];
    // The module stays empty here and with_name builds its key the same way, which lets one key
    // type serve both maps. The keys are views of the definitions' own text, not copies.
    by_name_[Key{d.kind, {}, d.name}].push_back(i);
    by_module_name_[Key{d.kind, d.module, d.name}].push_back(i);
    if (d.kind != SymbolKind::Event) continue;
    const std::string_view id = d.id;
    event_ids_[id].push_back(i);
    event_suffixes_[id].push_back(i);
    // Files the id under what follows each of its dots: "a.b.3" is listed under "a.b.3", "b.3" and
    // "3". An id that ends in a dot is also listed under the empty text.
    for (std::size_t dot = id.find('.'); dot != std::string_view::npos; dot = id.find('.', dot + 1)) {
      auto& list = event_suffixes_[id.substr(dot + 1)];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
}

// An unknown name gives an empty span, and a lookup never adds an entry. The span points into the
// map's list, so it is valid only as long as the lookup.
std::span<const std::size_t> DefinitionLookup::with_name(SymbolKind kind, std::string_view name) const {
  const auto it = by_name_.find(Key{kind, {}, name});
  return it != by_name_.end() ? std::span<const std::size_t>(it->second) : std::span<const std::size_t>();
}

std::span<const std::size_t> DefinitionLookup::with_module_and_name(SymbolKind kind, std::string_view module,
                                                                    std::string_view name) const {
  const auto it = by_module_name_.find(Key{kind, module, name});
  return it != by_module_name_.end() ? std::span<const std::size_t>(it->second) : std::span<const std::size_t>();
}

std::span<const std::size_t> DefinitionLookup::events_ending_with(std::string_view text) const {
  const auto it = event_suffixes_.find(text);
  return it != event_suffixes_.end() ? std::span<const std::size_t>(it->second) : std::span<const std::size_t>();
}

std::span<const std::size_t> DefinitionLookup::events_with_id(std::string_view id) const {
  const auto it = event_ids_.find(id);
  return it != event_ids_.end() ? std::span<const std::size_t>(it->second) : std::span<const std::size_t>();
}

DefinitionPositions matching_definition_indices(const DefinitionLookup& lookup, const SymbolReference& reference,
                                                SymbolKind kind) {
  if (kind != reference.kind) return {};
  // A hit in the reference's own module hides definitions of that name in other modules, and all
  // hits in the module are kept, not just the first.
  const auto same_module = lookup.with_module_and_name(kind, reference.module, reference.name);
  if (!same_module.empty()) return copy_of(same_module);
  return copy_of(lookup.with_name(kind, reference.name));
}

DefinitionPositions matching_definition_indices(std::span<const SymbolDefinition> definitions,
                                                const SymbolReference& reference, SymbolKind kind) {
  if (kind != reference.kind) return {};
  DefinitionPositions out;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const auto& d = definitions[i];
    if (d.kind == kind && d.module == reference.module && d.name == reference.name) out.push_back(i);
  }
  // The second scan, which ignores the module, runs only when the first found nothing, so its
  // results never mix with same-module ones.
  if (!out.empty()) return out;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const auto& d = definitions[i];
    if (d.kind == kind && d.name == reference.name) out.push_back(i);
  }
  return out;
}

DefinitionPositions resolve_cross_kind_reference_targets(const DefinitionLookup& lookup,
                                                         const SymbolReference& reference, SymbolKind kind) {
  const auto same_module = lookup.with_module_and_name(kind, reference.module, reference.name);
  // The lists ascend, so the front is the earliest definition, the same one the scanning overload
  // stops at.
  if (!same_module.empty()) return {same_module.front()};
  return copy_of(lookup.with_name(kind, reference.name));
}

DefinitionPositions resolve_cross_kind_reference_targets(const SemanticIndex& index, const SymbolReference& reference,
                                                         SymbolKind kind) {
  DefinitionPositions out;
  for (std::size_t i = 0; i < index.symbol_definitions.size(); ++i) {
    const auto& d = index.symbol_definitions[i];
    if (d.kind != kind) continue;
    // Returning at once drops the name-only positions gathered so far: with a namesake from
    // another module at 0 and a same-module one at 3, the result is {3}, not {0, 3}.
    if (d.module == reference.module && d.name == reference.name) return {i};
    if (d.name == reference.name) out.push_back(i);
  }
  return out;
}

DefinitionPositions resolve_event_reference_targets(const DefinitionLookup& lookup, const SymbolReference& reference) {
  if (reference.kind != SymbolKind::Event) return {};
  const std::string_view r = reference.name;
  // Covers ids equal to the reference or longer than it; the loop below adds the shorter ones. For
  // "flavor.1" this finds "flavor.1" and "x.flavor.1", and the loop finds "1".
  DefinitionPositions out = copy_of(lookup.events_ending_with(r));
  // Definitions whose whole id is what follows a dot of the reference.
  for (std::size_t dot = r.find('.'); dot != std::string_view::npos; dot = r.find('.', dot + 1)) {
    const auto ids = lookup.events_with_id(r.substr(dot + 1));
    out.insert(out.end(), ids.begin(), ids.end());
  }
  // The groups are appended one after another, so ascending order has to be restored: "flavor.1"
  // at 5 and "1" at 2 arrive as {5, 2}. Sorting must also come before std::unique, which removes
  // only neighbouring repeats.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

DefinitionPositions resolve_event_reference_targets(const SemanticIndex& index, const SymbolReference& reference) {
  if (reference.kind != SymbolKind::Event) return {};
  DefinitionPositions out;
  for (std::size_t i = 0; i < index.symbol_definitions.size(); ++i) {
    const auto& d = index.symbol_definitions[i];
    // One pass in index order visits each definition once, so this result needs no sorting.
    if (d.kind == SymbolKind::Event && event_ids_match(d.id, reference.name)) out.push_back(i);
  }
  return out;
}

namespace {

// Source is a DefinitionLookup or a SemanticIndex, and overload resolution picks the matching form
// of each step, so every function called here needs an overload for both.
template <typename Source>
DefinitionPositions resolve_symbol(const Source& source, const SymbolReference& reference) {
  switch (reference.kind) {
    case SymbolKind::ScriptedEffect: {
      auto out = matching_definition_indices(source, reference, SymbolKind::ScriptedEffect);
      // The other kind is tried only when no module defines the name as the reference's own kind.
      // An effect in a foreign module thus wins over a trigger of the same name in the reference's
      // module.
      if (!out.empty()) return out;
      return resolve_cross_kind_reference_targets(source, reference, SymbolKind::ScriptedTrigger);
    }
    case SymbolKind::ScriptedTrigger: {
      auto out = matching_definition_indices(source, reference, SymbolKind::ScriptedTrigger);
      if (!out.empty()) return out;
      return resolve_cross_kind_reference_targets(source, reference, SymbolKind::ScriptedEffect);
    }
    case SymbolKind::Event:
      return resolve_event_reference_targets(source, reference);
    // These kinds are listed instead of using a default, so a compiler that warns about unhandled
    // enumerators can point here when a kind is added.
    case SymbolKind::Decision:
    case SymbolKind::DiplomaticAction:
    case SymbolKind::TriggeredModifier:
      break;
  }
  return {};
}

}  // namespace

DefinitionPositions resolve_symbol_reference_targets(const DefinitionLookup& lookup, const SymbolReference& reference) {
  return resolve_symbol(lookup, reference);
}

DefinitionPositions resolve_symbol_reference_targets(const SemanticIndex& index, const SymbolReference& reference) {
  return resolve_symbol(index, reference);
}

}  // namespace kelm::game::eu4::script::reference
