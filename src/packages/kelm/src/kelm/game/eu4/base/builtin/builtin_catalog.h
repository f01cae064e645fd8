#pragma once
// The built-in catalogue: the game's reserved, contextual and alias keywords, its two base
// scopes, the names of the engine's triggers, effects, scope changers, iterators and special
// blocks, and the game-only candidate names. Read once per process from the embedded document
// into sorted name lists and ASCII-lowercase name sets; read-only afterwards.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/util/text_set.h"

namespace kelm::game::eu4::base::builtin {

struct BuiltinSymbol {
  std::string name;
};

struct BuiltinBaseScopes {
  std::string country;
  std::string province;
};

// The document as read: every list in document order.
struct BuiltinCatalog {
  std::vector<std::string> reserved_keywords;
  std::vector<std::string> contextual_keywords;
  std::vector<std::string> alias_keywords;
  BuiltinBaseScopes base_scopes;
  std::vector<BuiltinSymbol> builtin_triggers;
  std::vector<BuiltinSymbol> builtin_effects;
  std::vector<BuiltinSymbol> builtin_scope_changers;
  std::vector<BuiltinSymbol> builtin_iterators;
  std::vector<BuiltinSymbol> builtin_special_blocks;
  std::vector<BuiltinSymbol> game_only_candidates;
};

// A set of ASCII-lowercase names; probed with a borrowed text, no copy.
using NameSet = util::TextSet;

// The loaded catalogue: only the names survive.
struct BuiltinCatalogIndex {
  BuiltinBaseScopes base_scopes;

  // Sorted ascending by bytes, adjacent duplicates removed, names as written.
  std::vector<std::string> reserved_keywords;
  std::vector<std::string> contextual_keywords;
  std::vector<std::string> alias_keywords;
  std::vector<std::string> trigger_names;
  std::vector<std::string> effect_names;
  std::vector<std::string> scope_changer_names;
  std::vector<std::string> iterator_names;
  std::vector<std::string> special_block_names;

  NameSet reserved_keyword_set;
  NameSet contextual_keyword_set;
  NameSet alias_keyword_set;
  NameSet trigger_set;
  NameSet effect_set;
  NameSet scope_changer_set;
  NameSet iterator_set;
  NameSet special_block_set;
  NameSet game_only_candidate_set;

  // Unions probed once where the reference rules ask whether a key is any of their members:
  // the reserved and contextual keywords, and the engine's triggers, effects, scope changers,
  // iterators and special blocks with the game-only candidates.
  NameSet reserved_or_contextual_set;
  NameSet builtin_keyword_set;
};

// A lookup set of `names`, each stored ASCII-lowercased.
NameSet name_set(std::span<const std::string> names);

// Membership ignoring ASCII case; a name without ASCII capitals costs one probe and no copy.
bool contains_name(const NameSet& set, std::string_view name);

// Reads a catalogue document. `base_scopes` is required; a missing list reads as empty; any of
// the ten fields, a symbol's `name` or a base scope given twice is an error.
std::expected<BuiltinCatalog, std::string> read_builtin_catalog(std::string_view text);

// Sorts, deduplicates and builds the name sets.
BuiltinCatalogIndex index_builtin_catalog(BuiltinCatalog catalog);

// The process-wide catalogue from the embedded document, loaded on first use. A document that
// cannot be read stops the process.
const BuiltinCatalogIndex& catalog();

const BuiltinBaseScopes& base_scopes();

// Stores the catalogue's base scopes in the process-wide base-scope cell unless it holds them
// already. Two threads that both find the cell empty intern the same names: same result.
void ensure_base_scopes();

std::span<const std::string> reserved_keywords();
std::span<const std::string> contextual_keywords();
std::span<const std::string> alias_keywords();
std::span<const std::string> builtin_trigger_names();
std::span<const std::string> builtin_effect_names();
std::span<const std::string> builtin_scope_changer_names();
std::span<const std::string> builtin_iterator_names();
std::span<const std::string> builtin_special_block_names();

bool is_builtin_trigger(std::string_view name);
bool is_builtin_effect(std::string_view name);
bool is_builtin_scope_changer(std::string_view name);
bool is_builtin_iterator(std::string_view name);
bool is_builtin_special_block(std::string_view name);
bool is_game_only_candidate(std::string_view name);

}  // namespace kelm::game::eu4::base::builtin
