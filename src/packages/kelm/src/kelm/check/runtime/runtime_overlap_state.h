#pragma once
// What the game would load from a playset: the merged semantic index of the base game and the
// enabled mods, every definition found in its file's syntax tree, each contributor's precedence,
// the winner of every (kind, name), how same-name definitions of different contributors relate,
// and which contributors declare dependencies on which. Immutable once bound.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::check::runtime {

using model::semantic::SymbolKind;

struct RuntimeDefinition {
  std::string name;         // events by their id, every other kind by its name
  std::string lookup_name;  // what references of its kind are matched against
  std::string contributor;  // mod id, or the base contributor id
  std::string path;
  std::uint64_t id = 0;        // position in the index's definition list
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t precedence = 0;
  bool mergeable = false;  // the file lies where definitions merge structurally
  SymbolKind kind = SymbolKind::ScriptedEffect;
  // False when a later file at the same path or a replace_path hides the file: the game never
  // reads it, so the definition overlaps, overshadows and answers nothing.
  bool loaded = true;
};

// How one contributor's declared dependency names another.
enum class ContributorRelation : std::uint8_t { ModId = 0, DescriptorName = 1, None = 2 };

// "mod_id", "descriptor_name", "none"
std::string_view contributor_relation_name(ContributorRelation relation);

// 0 no overlap, 1 base game-equivalent override, 2 auto-mergeable cross-mod overlap,
// 3 resolution-target change.
using OverlapStatus = std::uint8_t;

struct KindNameHash {
  std::size_t operator()(const std::pair<SymbolKind, std::string>& key) const noexcept {
    return std::hash<std::string>{}(key.second) * 31 + static_cast<std::size_t>(key.first);
  }
};
struct ContributorPairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept {
    return std::hash<std::string>{}(key.first) * 31 + std::hash<std::string>{}(key.second);
  }
};

class RuntimeOverlapState {
 public:
  model::semantic::SemanticIndex index;
  std::vector<RuntimeDefinition> definitions;
  std::optional<std::string> base_contributor;
  std::unordered_map<std::uint64_t, OverlapStatus> overlap_statuses;
  std::unordered_map<std::pair<SymbolKind, std::string>, std::uint64_t, KindNameHash> winners;
  std::unordered_map<std::pair<std::string, std::string>, ContributorRelation, ContributorPairHash> relations;
  std::unordered_map<model::semantic::ScopeId, std::vector<std::uint64_t>> scope_definitions;
  std::unordered_set<std::string> contributors;

  RuntimeOverlapState() = default;
  RuntimeOverlapState(RuntimeOverlapState&&) = default;
  RuntimeOverlapState& operator=(RuntimeOverlapState&&) = default;

  // Status of a definition id; 0 when it has none.
  OverlapStatus status_of(std::uint64_t id) const;

  // "none" between equal ids or toward the base game; else the recorded relation, if any.
  std::optional<ContributorRelation> contributor_relation(std::string_view declaring, std::string_view target) const;

  // The winning definition a scripted effect, trigger or event reference resolves to: the
  // candidate with the highest (precedence, id); none for other kinds or no candidate.
  std::optional<std::uint64_t> reference_winner(const model::semantic::SymbolReference& reference) const;

  // Indexes the definitions for `reference_winner`; binding calls it once `index` is final.
  void index_definitions();

 private:
  std::unique_ptr<game::eu4::script::reference::DefinitionLookup> lookup_;
};

// The largest definition id recorded in the scope or, failing that, in its nearest ancestor
// that records one; none when no definitions are recorded at all.
std::optional<std::uint64_t> max_recorded_value(const RuntimeOverlapState& state, model::semantic::ScopeId scope);

}  // namespace kelm::check::runtime
