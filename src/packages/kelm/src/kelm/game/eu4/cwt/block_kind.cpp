/*
 * Decides whether a script block holds triggers, effects or modifiers, from a fixed table of known
 * pairs and from the compiled rules. One route binds a chain of keys at a game path; the other has
 * just a folder and a key and searches every rule root belonging to that folder. Both end in the
 * same judgement of a rule's value: an inline block is judged by its field keys, an event
 * reference is an effect, an alias goes by its category, and a name is looked up as another root.
 * Undecided means that a step found no answer, and callers then try the next one.
 */
#include "kelm/game/eu4/cwt/block_kind.h"

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

#include <algorithm>
#include <array>

namespace kelm::game::eu4::cwt {
namespace {

using schema::query::CompiledAliasCategory;
using Pair = std::pair<std::string_view, std::string_view>;

struct KnownKind {
  std::string_view folder;
  std::string_view key;
  BlockKind kind;
};

constexpr auto T = BlockKind::Trigger;
constexpr auto E = BlockKind::Effect;
constexpr auto M = BlockKind::Modifier;

// These answers come before the rules in both lookups, so an entry here overrides whatever the
// rules would give. The array size has to follow the number of entries: too small a size does not
// compile, and too large a one leaves blank entries at the end.
constexpr std::array<KnownKind, 33> kKnown{{
    {"ages", "calc_true_if", T}, {"ages", "custom_trigger_tooltip", T}, {"cb_types", "can_take_province", T},
    {"cb_types", "can_use", T}, {"disasters", "progress", M}, {"estate_privileges", "mechanics", M},
    {"estates", "influence_from_dev_modifier", M}, {"estates", "province_independence_weight", M},
    {"events", "mean_time_to_happen", T}, {"government_reforms", "ai_will_do", T},
    {"government_reforms", "on_disabled", E}, {"government_reforms", "on_enabled", E},
    {"government_reforms", "on_enacted", E}, {"government_reforms", "on_removed", E},
    {"great_projects", "on_downgraded", E}, {"great_projects", "on_lost", E}, {"great_projects", "on_obtained", E},
    {"ideas", "start", E}, {"institutions", "modifier", M}, {"missions", "ai_weight", T},
    {"missions", "completed_by", T}, {"missions", "on_cancelled", E}, {"missions", "on_completed", E},
    {"peace_treaties", "ai_weight", T}, {"scripted_triggers", "custom_trigger_tooltip", T},
    {"scripted_triggers", "limit", T}, {"scripted_triggers", "trigger", T}, {"subject_types", "can_ally", T},
    {"subject_types", "can_fight", T}, {"subject_types", "can_marry", T}, {"subject_types", "can_rival", T},
    {"triggered_modifiers", "on_activation", E}, {"triggered_modifiers", "on_deactivation", E},
}};

// The (folder, key) pairs whose kind root_field_block_kind decides, sorted for binary search.
constexpr std::array<Pair, 189> kRootFieldPairs = [] {
  std::array<Pair, 189> a{{
      {"ages", "ai_will_do"}, {"ages", "calc_true_if"}, {"ages", "can_start"}, {"ages", "custom_trigger_tooltip"},
      {"ages", "effect"}, {"buildings", "ai_will_do"}, {"buildings", "on_built"},
      {"buildings", "on_construction_canceled"}, {"buildings", "on_construction_started"},
      {"buildings", "on_destroyed"}, {"buildings", "on_obsolete"}, {"cb_types", "can_take_province"},
      {"cb_types", "can_use"}, {"cb_types", "prerequisites"}, {"cb_types", "prerequisites_self"},
      {"church_aspects", "ai_will_do"}, {"church_aspects", "effect"}, {"church_aspects", "modifier"},
      {"church_aspects", "potential"}, {"church_aspects", "trigger"}, {"customizable_localization", "trigger"},
      {"disasters", "can_end"}, {"disasters", "can_start"}, {"disasters", "can_stop"}, {"disasters", "modifier"},
      {"disasters", "on_end"}, {"disasters", "on_monthly"}, {"disasters", "on_start"}, {"disasters", "potential"},
      {"disasters", "progress"}, {"estate_agendas", "can_select"}, {"estate_agendas", "fail_if"},
      {"estate_agendas", "immediate_effect"}, {"estate_agendas", "invalid_trigger"},
      {"estate_agendas", "on_invalid"}, {"estate_agendas", "pre_effect"},
      {"estate_agendas", "provinces_to_highlight"}, {"estate_agendas", "selection_weight"},
      {"estate_agendas", "task_completed_effect"}, {"estate_agendas", "task_requirements"},
      {"estate_privileges", "ai_will_do"}, {"estate_privileges", "benefits"}, {"estate_privileges", "can_revoke"},
      {"estate_privileges", "can_select"}, {"estate_privileges", "conditional_modifier"},
      {"estate_privileges", "influence_scaled_conditional_modifier"}, {"estate_privileges", "is_valid"},
      {"estate_privileges", "loyalty_scaled_conditional_modifier"}, {"estate_privileges", "mechanics"},
      {"estate_privileges", "modifier_by_land_ownership"}, {"estate_privileges", "on_cooldown_expires"},
      {"estate_privileges", "on_granted"}, {"estate_privileges", "on_granted_province"},
      {"estate_privileges", "on_invalid"}, {"estate_privileges", "on_invalid_province"},
      {"estate_privileges", "on_revoked"}, {"estate_privileges", "on_revoked_province"},
      {"estate_privileges", "penalties"}, {"estates", "country_modifier_angry"},
      {"estates", "country_modifier_happy"}, {"estates", "country_modifier_neutral"},
      {"estates", "influence_from_dev_modifier"}, {"estates", "influence_modifier"},
      {"estates", "land_ownership_modifier"}, {"estates", "loyalty_modifier"},
      {"estates", "province_independence_weight"}, {"estates", "trigger"}, {"events", "mean_time_to_happen"},
      {"factions", "allow"}, {"factions", "modifier"}, {"fetishist_cults", "ai_will_do"},
      {"fetishist_cults", "allow"}, {"government_mechanics", "available"}, {"government_mechanics", "modifier"},
      {"government_mechanics", "on_max_reached"}, {"government_mechanics", "on_min_reached"},
      {"government_mechanics", "powers"}, {"government_mechanics", "reverse_scaled_modifier"},
      {"government_mechanics", "scaled_modifier"}, {"government_mechanics", "trigger"},
      {"government_names", "trigger"}, {"government_reforms", "ai_will_do"}, {"government_reforms", "on_disabled"},
      {"government_reforms", "on_enabled"}, {"government_reforms", "on_enacted"},
      {"government_reforms", "on_removed"}, {"government_reforms", "removed_effect"},
      {"great_projects", "build_trigger"}, {"great_projects", "can_upgrade_trigger"},
      {"great_projects", "can_use_modifiers_trigger"}, {"great_projects", "keep_trigger"},
      {"great_projects", "on_built"}, {"great_projects", "on_destroyed"}, {"great_projects", "on_downgraded"},
      {"great_projects", "on_lost"}, {"great_projects", "on_obtained"}, {"great_projects", "on_upgraded"},
      {"hegemons", "allow"}, {"hegemons", "base"}, {"hegemons", "max"}, {"hegemons", "scale"},
      {"ideas", "ai_will_do"}, {"ideas", "bonus"}, {"ideas", "start"}, {"ideas", "trigger"},
      {"institutions", "can_embrace"}, {"institutions", "custom_trigger_tooltip"},
      {"institutions", "embracement_speed"}, {"institutions", "history"}, {"institutions", "modifier"},
      {"institutions", "on_start"}, {"institutions", "potential"}, {"mercenary_companies", "modifier"},
      {"mercenary_companies", "trigger"}, {"missions", "ai_weight"}, {"missions", "completed_by"},
      {"missions", "effect"}, {"missions", "on_cancelled"}, {"missions", "on_completed"},
      {"missions", "potential"}, {"missions", "potential_on_load"}, {"missions", "provinces_to_highlight"},
      {"missions", "trigger"}, {"new_diplomatic_actions", "add_entry"}, {"new_diplomatic_actions", "ai_will_do"},
      {"new_diplomatic_actions", "is_allowed"}, {"new_diplomatic_actions", "is_visible"},
      {"new_diplomatic_actions", "on_accept"}, {"new_diplomatic_actions", "on_decline"},
      {"parliament_bribes", "ai_will_do"}, {"parliament_bribes", "chance"}, {"parliament_bribes", "effect"},
      {"parliament_bribes", "trigger"}, {"parliament_issues", "ai_will_do"}, {"parliament_issues", "allow"},
      {"parliament_issues", "chance"}, {"parliament_issues", "effect"},
      {"parliament_issues", "influence_scaled_modifier"}, {"parliament_issues", "modifier"},
      {"parliament_issues", "on_issue_taken"}, {"peace_treaties", "ai_weight"}, {"peace_treaties", "effect"},
      {"peace_treaties", "is_allowed"}, {"peace_treaties", "is_visible"}, {"peace_treaties", "warscore_cost"},
      {"personal_deities", "ai_will_do"}, {"personal_deities", "effect"}, {"personal_deities", "potential"},
      {"personal_deities", "removed_effect"}, {"personal_deities", "trigger"}, {"policies", "ai_will_do"},
      {"policies", "allow"}, {"policies", "effect"}, {"policies", "potential"}, {"policies", "removed_effect"},
      {"province_triggered_modifiers", "on_activation"}, {"province_triggered_modifiers", "on_deactivation"},
      {"province_triggered_modifiers", "potential"}, {"province_triggered_modifiers", "trigger"},
      {"rebel_types", "can_enforce_trigger"}, {"rebel_types", "can_negotiate_trigger"},
      {"rebel_types", "demands_enforced_effect"}, {"rebel_types", "movement_evaluation"},
      {"rebel_types", "siege_won_effect"}, {"rebel_types", "spawn_chance"}, {"religions", "ai_will_do"},
      {"religions", "allow"}, {"religions", "effect"}, {"religions", "on_convert"}, {"religions", "potential"},
      {"scripted_triggers", "custom_trigger_tooltip"}, {"scripted_triggers", "limit"},
      {"scripted_triggers", "trigger"}, {"state_edicts", "ai_will_do"}, {"state_edicts", "allow"},
      {"state_edicts", "modifier"}, {"state_edicts", "notify_trigger"}, {"state_edicts", "potential"},
      {"subject_types", "can_ally"}, {"subject_types", "can_fight"}, {"subject_types", "can_marry"},
      {"subject_types", "can_rival"}, {"subject_types", "is_potential_overlord"},
      {"subject_types", "modifier_overlord"}, {"subject_types", "modifier_subject"},
      {"triggered_modifiers", "on_activation"}, {"triggered_modifiers", "on_deactivation"},
      {"triggered_modifiers", "potential"}, {"triggered_modifiers", "trigger"},
  }};
  // Sorting at compile time means a new pair may be written anywhere in the list and the binary
  // search still works.
  std::sort(a.begin(), a.end());
  return a;
}();

// Exact key names that mark a field list as effects. `fields_kind` tests them next to the `on_`
// prefix, the `_effect` suffix and the builtin effects.
constexpr std::array<std::string_view, 10> kEffectKeys{"after",     "effect",    "on_add",        "on_end",
                                                       "on_start",  "immediate", "on_remove",     "on_monthly",
                                                       "hidden_effect", "removed_effect"};

using base::builtin::is_builtin_effect;

// Stops the recursion through alias categories, since the aliases of a category may name that
// category again, directly or through others.
constexpr int kMaxAliasDepth = 16;

// Gathers the kinds found in several places and reduces them to one. Undecided sets no flag, so a
// source without an answer cannot weaken the others.
struct Notes {
  bool trigger = false, effect = false, modifier = false;
  void note(BlockKind k) {
    trigger |= k == BlockKind::Trigger;
    effect |= k == BlockKind::Effect;
    modifier |= k == BlockKind::Modifier;
  }
  // Effect beats trigger and trigger beats modifier, whatever the order of the notes: {Modifier,
  // Trigger, Modifier} gives Trigger.
  BlockKind strongest() const {
    if (effect) return BlockKind::Effect;
    if (trigger) return BlockKind::Trigger;
    if (modifier) return BlockKind::Modifier;
    return BlockKind::Undecided;
  }
};

// Declared ahead because the three functions call each other in a circle: a field list looks at
// alias keys, an alias at its category, and a category at the field lists of its aliases.
BlockKind fields_kind(const CwtQuery& q, std::span<const CompiledRuleField> fields, int depth);

// Combines the field lists of all aliases in the category. Undecided results if the category has
// no alias, if all their lists are empty, or once the depth limit is passed.
BlockKind other_alias_kind(const CwtQuery& q, std::string_view category, int depth) {
  if (depth > kMaxAliasDepth) return BlockKind::Undecided;
  Notes notes;
  for (const auto& a : q.pack().aliases)
    if (a.category.kind == CompiledAliasCategory::Kind::Other && a.category.other == category)
      notes.note(fields_kind(q, a.fields, depth + 1));
  return notes.strongest();
}

// Reads text such as `alias_name[effect]` or `alias[effect:add_x]`. The prefix must be exactly
// `alias` or `alias_name`; anything else is Undecided.
BlockKind alias_kind(const CwtQuery& q, std::string_view text, int depth) {
  const auto open = text.find('[');
  // Besides checking the form, this protects the subtraction below: for `alias[` the size is 6 and
  // `open` is 5, so 6 - 5 - 2 would wrap around. `alias[]` passes and gives an empty category
  // name.
  if (open == std::string_view::npos || text.size() < open + 2 || text.back() != ']') return BlockKind::Undecided;
  const auto prefix = text.substr(0, open);
  if (prefix != "alias" && prefix != "alias_name") return BlockKind::Undecided;
  auto inside = text.substr(open + 1, text.size() - open - 2);
  // Keeps the category in front of the colon, so `effect:add_x` becomes `effect`. Without a colon,
  // `find` gives `npos` and the whole text stays.
  inside = inside.substr(0, inside.find(':'));
  const auto category = CompiledAliasCategory::from_name(inside);
  switch (category.kind) {
    case CompiledAliasCategory::Kind::Trigger: return BlockKind::Trigger;
    case CompiledAliasCategory::Kind::Effect: return BlockKind::Effect;
    case CompiledAliasCategory::Kind::Modifier: return BlockKind::Modifier;
    // A link says nothing about the kind of what it holds, so the caller has to look elsewhere.
    case CompiledAliasCategory::Kind::Link: return BlockKind::Undecided;
    case CompiledAliasCategory::Kind::Other: return other_alias_kind(q, category.other, depth);
  }
  return BlockKind::Undecided;
}

// Judges a list by the keys at its own level, without looking into nested blocks. Modifier is the
// fallback for a list that shows no sign of effects or triggers, so only an empty list is
// Undecided.
BlockKind fields_kind(const CwtQuery& q, std::span<const CompiledRuleField> fields, int depth) {
  if (fields.empty()) return BlockKind::Undecided;
  bool trigger = false, effect = false;
  for (const auto& f : fields) {
    const std::string_view k = f.key;
    const auto ak = alias_kind(q, k, depth);
    if (ak == BlockKind::Trigger) trigger = true;
    // One such key is enough to make the whole list effects, even among trigger aliases:
    // `alias_name[trigger]` beside `on_add` gives Effect.
    if (ak == BlockKind::Effect || std::find(kEffectKeys.begin(), kEffectKeys.end(), k) != kEffectKeys.end() ||
        k.starts_with("on_") || k.ends_with("_effect") || is_builtin_effect(k))
      effect = true;
  }
  if (effect) return BlockKind::Effect;
  if (trigger) return BlockKind::Trigger;
  return BlockKind::Modifier;
}

// The dot and a closing bracket are required: `<event.country>` matches, `<event>` does not.
bool is_event_reference(std::string_view t) { return t.size() > 6 && t.starts_with("<event.") && t.ends_with(">"); }

bool iequal_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Adding 32 turns `A` to `Z` into lower case; all other bytes are compared as they are,
           // independent of the locale.
           auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return l(x) == l(y);
         });
}

}  // namespace

// Both names must match exactly, including case. Undecided tells the caller to go on to the rules.
BlockKind known_block_kind(std::string_view folder, std::string_view key) {
  for (const auto& k : kKnown)
    if (k.key.size() == key.size() && k.folder == folder && k.key == key) return k.kind;
  return BlockKind::Undecided;
}

BlockKind alias_key_block_kind(const CwtQuery& query, std::string_view text) { return alias_kind(query, text, 0); }

BlockKind fields_block_kind(const CwtQuery& query, std::span<const CompiledRuleField> fields) {
  return fields_kind(query, fields, 0);
}

BlockKind value_block_kind(const CwtQuery& query, const CompiledRuleField& field) {
  // An inline block settles the matter, even when its list is empty and the answer is Undecided;
  // the text is read only for other values.
  if (field.value.is_block()) return fields_block_kind(query, field.value.fields);
  const std::string_view t = field.value.text;
  if (is_event_reference(t)) return BlockKind::Effect;
  if (const auto k = alias_key_block_kind(query, t); k != BlockKind::Undecided) return k;
  // The text may be the name of another rule root, which is then judged by its top-level fields.
  if (const auto* root = query.root(t)) return fields_block_kind(query, root->fields);
  return BlockKind::Undecided;
}

// Tries from the most specific source to the least: the fixed table, the whole chain bound in the
// rules, the chain without its outermost key, and last the parent's rules matched against the
// final key. The first decided answer wins.
BlockKind chain_block_kind(const CwtQuery& query, std::string_view folder, model::game_path::GamePath path,
                           std::span<const std::string> keys) {
  if (keys.empty()) return BlockKind::Undecided;
  const std::string_view last = keys.back();
  // Only the folder and the last key count here, so the table applies at any depth of the chain.
  if (const auto k = known_block_kind(folder, last); k != BlockKind::Undecided) return k;
  auto field_kind = [&](const RuleContext& ctx) {
    // The field is read only for a context of kind Field; every other kind of context counts as
    // Undecided.
    return ctx.kind == RuleContext::Kind::Field ? value_block_kind(query, *ctx.field) : BlockKind::Undecided;
  };
  if (const auto k = field_kind(query.bind_context(path, keys)); k != BlockKind::Undecided) return k;
  if (const auto k = field_kind(query.bind_context(path, keys.subspan(1))); k != BlockKind::Undecided) return k;

  RuleContext parent;
  // A single key has no enclosing key, so its parent is the rule root bound to the path.
  if (keys.size() == 1) {
    const auto* root = query.bind_root(path);
    if (!root) return BlockKind::Undecided;
    parent = RuleContext::of_root(*root);
  } else {
    parent = query.bind_context(path, keys.first(keys.size() - 1));
    // The same second attempt without the outermost key, now for the parent. For keys {a, b, c}
    // the parent is sought as {a, b} and then as {b}; for {a, b} as {a} and then as the empty
    // chain.
    if (parent.kind == RuleContext::Kind::NoContext) parent = query.bind_context(path, keys.subspan(1, keys.size() - 2));
    if (parent.kind == RuleContext::Kind::NoContext) return BlockKind::Undecided;
  }
  const auto matches = query.bind_field_matches_with(parent, last, false);
  if (matches.empty()) {
    if (parent.kind == RuleContext::Kind::Field && parent.field->value.is_block()) {
      // No rule matches the key itself, so a field of the parent keyed `localisation` is taken to
      // cover it. The first such field decides.
      for (const auto& f : parent.field->value.fields)
        if (f.key == "localisation") return value_block_kind(query, f);
    }
    return BlockKind::Undecided;
  }
  // Only the first match is used; later ones are not compared with it.
  const auto& m = matches.front();
  if (!m.is_alias()) return value_block_kind(query, *m.field);
  switch (m.alias->category.kind) {
    case CompiledAliasCategory::Kind::Trigger: return BlockKind::Trigger;
    case CompiledAliasCategory::Kind::Effect: return BlockKind::Effect;
    case CompiledAliasCategory::Kind::Modifier: return BlockKind::Modifier;
    case CompiledAliasCategory::Kind::Other:
      // The category as a whole is asked first, and the matched alias's own value only if that
      // gives no answer.
      if (const auto k = other_alias_kind(query, m.alias->category.other, 0); k != BlockKind::Undecided) return k;
      return value_block_kind(query, *m.field);
    case CompiledAliasCategory::Kind::Link:
      // A link's category has no kind of its own, so the value of the matched field decides.
      return value_block_kind(query, *m.field);
  }
  return BlockKind::Undecided;
}

bool is_rule_field_key(const CwtQuery& query, model::game_path::GamePath path, std::span<const std::string> keys) {
  if (keys.empty()) return false;
  if (query.bind_context(path, keys).kind == RuleContext::Kind::Field) return true;
  // The size test keeps an empty chain from being bound once the only key has been dropped.
  return keys.size() > 1 && query.bind_context(path, keys.subspan(1)).kind == RuleContext::Kind::Field;
}

// `fields` must be the list that `context` stands for, since the first loop searches the context
// and the second descends from the list. It enters every inline block, whether or not its key
// matched, so `key` is found at any nesting depth. References to other roots are not followed.
void collect_matching_fields(const CwtQuery& query, const RuleContext& context, std::span<const CompiledRuleField> fields,
                             std::string_view key, std::vector<const CompiledRuleField*>& out) {
  for (const auto* f : query.bind_fields(context, key)) out.push_back(f);
  for (const auto& f : fields)
    if (f.value.is_block()) collect_matching_fields(query, RuleContext::of_field(f), f.value.fields, key, out);
}

// Works without a path or key chain, so it cannot tell which of several places in the folder's
// rules is meant. It therefore collects every field that matches the key and lets the strongest
// kind win.
BlockKind root_field_block_kind(const CwtQuery& query, std::string_view folder, std::string_view key) {
  if (!std::binary_search(kRootFieldPairs.begin(), kRootFieldPairs.end(), Pair{folder, key})) return BlockKind::Undecided;
  if (const auto k = known_block_kind(folder, key); k != BlockKind::Undecided) return k;
  std::vector<const schema::query::CompiledRoot*> roots;
  for (const auto& r : query.pack().roots) {
    // A root belongs to the folder if its name is equal, or if the last component of its directory
    // is equal without regard to ASCII case. A directory ending in `Ideas` thus serves the folder
    // `ideas`, while a root named `Ideas` does not match by name.
    bool match = r.name == folder;
    if (!match && r.path && r.path->kind == schema::SchemaDirectory::Kind::Directory) {
      const auto comps = schema::game_path_components(r.path->directory);
      // The emptiness test must come first, as `back()` on an empty list is undefined.
      match = !comps.empty() && iequal_ascii(comps.back(), folder);
    }
    if (match) roots.push_back(&r);
  }
  std::stable_sort(roots.begin(), roots.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  if (roots.empty()) return BlockKind::Undecided;
  // Shared by all roots of the folder, so an effect found in one outweighs triggers or modifiers
  // found in the others.
  Notes notes;
  for (const auto* root : roots) {
    std::vector<const CompiledRuleField*> found;
    collect_matching_fields(query, RuleContext::of_root(*root), root->fields, key, found);
    // Subtype fields are a separate list beside the root's own, so each subtype is searched with a
    // context made from its fields.
    for (const auto& s : root->subtypes) collect_matching_fields(query, RuleContext::of_fields(s.fields), s.fields, key, found);
    for (const auto* f : found) {
      // The same order of tests as in `value_block_kind`, but each result is noted instead of
      // returned, so one undecided field does not end the search.
      if (f->value.is_block()) {
        notes.note(fields_block_kind(query, f->value.fields));
        continue;
      }
      const std::string_view t = f->value.text;
      if (is_event_reference(t)) {
        notes.note(BlockKind::Effect);
        continue;
      }
      const auto k = alias_key_block_kind(query, t);
      if (k != BlockKind::Undecided) {
        notes.note(k);
      } else if (const auto* named = query.root(t)) {
        notes.note(fields_block_kind(query, named->fields));
      }
    }
  }
  return notes.strongest();
}

}  // namespace kelm::game::eu4::cwt
