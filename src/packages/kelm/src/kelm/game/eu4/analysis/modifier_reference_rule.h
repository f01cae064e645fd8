#pragma once
// Modifier names that effects and triggers use: add_country_modifier = { name = X },
// has_province_modifier = X, remove_country_modifier = X and their kin name a modifier that a
// modifier file of the playset or the base game must define. One the game cannot find makes the
// effect do nothing and the trigger never true, without a word in the game.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

// Whether the game reads the top-level keys of the file at `path` (a game path, as the game spells
// its folders) as modifier names: event, static, triggered and province-triggered modifiers and
// parliament issues.
bool in_modifier_folder(std::string_view path);

// How a statement names a modifier: its own value (`has_country_modifier = X`), or the `name`
// field of its block (`add_country_modifier = { name = X }`).
enum class ModifierNameForm : std::uint8_t { Value, NameField };

// The form in which `key` names a modifier; none for other keys (exact, case-sensitive).
std::optional<ModifierNameForm> modifier_name_form(std::string_view key);

// The key of the statement that names a modifier through `assignment`: its own key
// (`has_country_modifier = X`), or the key of the block whose `name` field it is
// (`add_country_modifier = { name = X }`); none for any other assignment. A `name` whose scope id
// is not in the index's scopes names none.
std::optional<std::string_view> modifier_statement_key(const model::semantic::SemanticIndex& index,
                                                       const model::semantic::ScalarAssignment& assignment);

// A modifier a statement names plainly, where it is named.
struct ModifierUse {
  model::semantic::Text name;
  model::semantic::Text statement;  // the key that names it: `has_country_modifier`, `add_country_modifier`
  model::semantic::Text mod_id;
  model::semantic::Text path;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// What an index tells of modifiers: the names its modifier files define and its blocks add with
// `hidden = yes` (a timer the game keeps without a definition), and the plain names its
// statements use (the base game's own uses left out).
struct ModifierRecords {
  std::vector<model::semantic::Text> declared;
  std::vector<ModifierUse> uses;
};
ModifierRecords modifier_records(const model::semantic::SemanticIndex& index);

// The findings of `check_modifier_references` for `uses`, of which `declared` answers some.
RuleFindings unresolved_modifier_findings(std::span<const ModifierUse> uses,
                                          const std::function<bool(std::string_view)>& declared);

// Advisory findings "unresolved-modifier-reference" for each modifier name in the mods' files
// that no event, static, triggered or province-triggered modifier or parliament issue of the
// index defines (a top-level key of a file in their folders) and that no block of the index adds
// with `hidden = yes` (a timer the game keeps without a definition). The
// base game's own files are not reported; run it only on an index that holds the base game,
// whose modifiers most mods use.
RuleFindings check_modifier_references(const model::semantic::SemanticIndex& index);

}  // namespace kelm::game::eu4::analysis
