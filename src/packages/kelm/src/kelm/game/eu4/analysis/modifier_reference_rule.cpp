/*
 * Gathers the modifier names an index declares and those its statements use, then reports each
 * used name that no declaration answers. One function classifies a key by how it names a modifier,
 * and another applies that to an assignment, looking up the enclosing block when the key is
 * "name". Collecting and reporting are separate steps joined by a predicate, so a caller can
 * supply declarations from elsewhere.
 */
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

namespace kelm::game::eu4::analysis {
namespace {

using model::semantic::ScalarAssignment;
using model::semantic::SemanticIndex;

constexpr std::array<std::string_view, 8> kValueKeys = {
    "has_country_modifier",        "has_province_modifier",           "has_ruler_modifier",
    "remove_country_modifier",     "remove_province_modifier",        "add_province_triggered_modifier",
    "remove_province_triggered_modifier", "has_active_triggered_province_modifier"};

constexpr std::array<std::string_view, 7> kNameFieldKeys = {
    "add_country_modifier", "add_province_modifier",  "add_permanent_province_modifier", "add_ruler_modifier",
    "add_disaster_modifier", "extend_country_modifier", "extend_province_modifier"};

}  // namespace

// A parliament issue in force is a country modifier of its own name.
bool in_modifier_folder(std::string_view path) {
  // The trailing slash keeps a sibling such as "common/event_modifiers_old/" from matching. The
  // comparison is a case-sensitive prefix test, so files in subfolders match too.
  static constexpr std::array<std::string_view, 5> kModifierFolders = {
      "common/event_modifiers/", "common/static_modifiers/", "common/triggered_modifiers/",
      "common/province_triggered_modifiers/", "common/parliament_issues/"};
  return std::ranges::any_of(kModifierFolders, [&](std::string_view folder) { return path.starts_with(folder); });
}

namespace {

bool is_base_game_record(std::string_view mod_id) { return mod_id.starts_with("__game__"); }

}  // namespace

// The result is a view into the index or the assignment, so it must not outlive them. In
// `add_country_modifier = X` the key has the NameField form but is not itself "name", so the
// assignment yields none; only the `name` inside the block counts.
std::optional<std::string_view> modifier_statement_key(const SemanticIndex& index, const ScalarAssignment& a) {
  if (const auto form = modifier_name_form(a.key); form == ModifierNameForm::Value) return a.key.view();
  if (a.key != std::string_view("name") || a.scope_id >= index.scopes.size()) return std::nullopt;
  const std::string_view opener = index.scopes[a.scope_id].key;
  if (modifier_name_form(opener) == ModifierNameForm::NameField) return opener;
  return std::nullopt;
}

std::optional<ModifierNameForm> modifier_name_form(std::string_view key) {
  if (std::ranges::find(kValueKeys, key) != kValueKeys.end()) return ModifierNameForm::Value;
  if (std::ranges::find(kNameFieldKeys, key) != kNameFieldKeys.end()) return ModifierNameForm::NameField;
  return std::nullopt;
}

// Declared names may repeat, and a name can be in both lists: `add_country_modifier = { name = X
// hidden = yes }` declares X and also uses it, which makes that use resolve.
ModifierRecords modifier_records(const SemanticIndex& index) {
  ModifierRecords out;
  for (const auto& usage : index.key_usages)
    if (usage.scope_id < index.scopes.size() && index.scopes[usage.scope_id].kind == model::semantic::ScopeKind::File &&
        in_modifier_folder(usage.path))
      out.declared.push_back(usage.key);
  // Names added by a block with `hidden = yes`: mods use such a modifier as a timer with no
  // definition (has_country_modifier then tests whether the time ran out).
  std::unordered_set<model::semantic::ScopeId> hidden_blocks;
  // Hidden blocks need a pass of their own, because `name` may be written before `hidden = yes` in
  // the same block and would be missed in a single pass.
  for (const ScalarAssignment& a : index.scalar_assignments) {
    if (a.key != std::string_view("hidden") || a.value != std::string_view("yes") || a.scope_id >= index.scopes.size())
      continue;
    // `hidden = yes` in a block of any other kind says nothing about modifiers and is ignored.
    if (modifier_name_form(index.scopes[a.scope_id].key) == ModifierNameForm::NameField) hidden_blocks.insert(a.scope_id);
  }
  for (const ScalarAssignment& a : index.scalar_assignments) {
    // This comes before the base game test, so timers that the base game's scripts add still count
    // as declared for the mods that test them.
    if (a.key == std::string_view("name") && hidden_blocks.contains(a.scope_id)) out.declared.push_back(a.value);
    if (is_base_game_record(a.mod_id)) continue;
    const auto statement = modifier_statement_key(index, a);
    if (!statement) continue;
    // A parameter or a computed name is known only where the script runs.
    if (const auto name = plain_token_value(a.value))
      out.uses.push_back({model::semantic::Text(*name), model::semantic::Text(*statement), a.mod_id, a.path, a.line,
                          a.column});
  }
  return out;
}

// Findings follow the order of `uses`. The predicate is asked about each use, so it should be
// cheap to call.
RuleFindings unresolved_modifier_findings(std::span<const ModifierUse> uses,
                                          const std::function<bool(std::string_view)>& declared) {
  RuleFindings out;
  RepeatFilter repeats;
  for (const ModifierUse& use : uses) {
    if (declared(use.name.view())) continue;
    // One name at one position is reported once; the same name elsewhere is reported again.
    if (!repeats.first({use.mod_id.view(), use.path.view(), std::to_string(use.line), std::to_string(use.column),
                        use.name.view()}))
      continue;
    out.add(make_rule_finding("unresolved-modifier-reference", fmt::format("modifier not found: {}", use.name.view()),
                              FindingSite{use.mod_id.view(), use.path.view(), use.line, use.column},
                              fmt::format("{} names {}; no modifier file of the playset or the base game defines it",
                                          use.statement.view(), use.name.view()),
                              FindingChannel::Advisory, Severity::Warning, 0.8F));
  }
  return out;
}

RuleFindings check_modifier_references(const SemanticIndex& index) {
  // The records must stay alive until the findings are built, since the set below holds views of
  // their names. The set also collapses names declared more than once.
  const ModifierRecords records = modifier_records(index);
  std::unordered_set<std::string_view> declared;
  for (const auto& name : records.declared) declared.insert(name.view());
  return unresolved_modifier_findings(records.uses, [&](std::string_view name) { return declared.contains(name); });
}

}  // namespace kelm::game::eu4::analysis
