// The candidate rules of one key under a binding: exact names, case variants, alias expansions,
// pattern aliases, typed keys, scope keys and scalar-typed keys, first non-empty answer wins.

#include "kelm/game/eu4/editor/schema/interpret/binding.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/eu4/editor/schema/interpret/values.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"
#include "kelm/util/ascii.h"

#include <algorithm>
#include <memory>
#include <span>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using Fields = std::vector<const CompiledRuleField*>;

// Decides whether bind_field may fall back to a category's `scope_field` alias. The fixed words
// are compared without regard to case; any other key has to be an event target or a known link.
bool is_scope_changing_key(const CwtQuery& query, std::string_view key) {
  for (const auto word : {"and", "or", "not", "nor", "from", "prev", "root", "this", "prev_prev", "hidden_effect",
                          "hidden_trigger"})
    if (util::ascii_iequal(key, word)) return true;
  // "event_target:" is 13 bytes long, so the size test demands at least one byte of a name after
  // the colon. This comparison is case-sensitive.
  if (key.size() > 13 && key.starts_with("event_target:")) return true;
  return link_by_name(query, key) != nullptr;
}

std::vector<FieldMatch> matches_for(const CwtQuery& query, const RuleContext& binding, std::string_view key,
                                    const SubtypeNames& active) {
  // The filter drops rules whose subtype conditions the active subtypes do not meet, so an empty
  // result can mean "named, but not active here" as well as "unknown".
  return query.bind_field_matches_with(binding, key, true,
                                       [&](const CompiledRuleField& f) { return candidate_conditions_met(active, f); });
}

std::vector<FieldMatch> matches_ignoring_case(const CwtQuery& query, const RuleContext& binding, const Fields& fields,
                                              std::string_view key, const SubtypeNames& active) {
  std::vector<std::string_view> keys;
  for (const auto* f : fields)
    if (util::ascii_iequal(f->key, key)) keys.push_back(f->key);
  // `unique` removes only neighbours, hence the sort. Each spelling must be looked up once, since
  // a lookup returns all matches of that spelling and a key declared twice would otherwise double
  // them.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<FieldMatch> out;
  for (const auto k : keys) {
    auto m = matches_for(query, binding, k, active);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// The positions, in pack order, of the aliases of a category whose name holds "<" or "[", with
// the patterns read from them: only such a name can be a pattern, and they are few among
// thousands of plain names. Each thread keeps the lists of the last pack it was asked about;
// comparing owners takes no reference count, which all threads would otherwise write to.
using PatternAliases = std::vector<std::pair<std::size_t, AliasPattern>>;

std::span<const std::pair<std::size_t, AliasPattern>> bracketed_alias_positions(const CwtQuery& query,
                                                                               const CompiledAliasCategory& category) {
  struct Lists {
    std::weak_ptr<const game::schema::compile::CompiledRulePack> pack;
    std::vector<std::pair<CompiledAliasCategory, PatternAliases>> by_category;
  };
  // The returned spans point into these lists. They survive further categories being added,
  // because moving a vector keeps its elements in place, but not a call on the same thread with
  // another pack, which replaces everything.
  thread_local Lists lists;
  const auto& pack = query.shared_pack();
  // Neither owner ordered before the other means the same pack. The weak pointer does not keep the
  // pack alive, but it does hold the control block, so a later pack cannot be mistaken for one
  // already destroyed.
  if (lists.pack.owner_before(pack) || pack.owner_before(lists.pack)) lists = Lists{pack, {}};
  for (const auto& [c, positions] : lists.by_category)
    if (c == category) return positions;
  // First request for this category: one scan over all aliases of the pack. An empty outcome is
  // stored too, so a category without patterns is not scanned again.
  PatternAliases positions;
  const auto& aliases = query.pack().aliases;
  for (std::size_t i = 0; i < aliases.size(); ++i)
    if (aliases[i].category == category && aliases[i].name.find_first_of("<[") != std::string::npos)
      positions.emplace_back(i, alias_pattern(aliases[i]));
  return lists.by_category.emplace_back(category, std::move(positions)).second;
}

std::vector<FieldMatch> pattern_alias_matches(const CwtQuery& query, const TypeInstanceIndex* index,
                                              const Fields& fields, std::string_view key, const SubtypeNames& active) {
  std::vector<FieldMatch> out;
  for (const auto* f : fields) {
    if (!candidate_conditions_met(active, *f)) continue;
    const auto alias_field = alias_name_category(*f);
    if (!alias_field) continue;
    // The stored index leads back to the alias in the pack, so the match borrows from the pack and
    // the field rather than owning either.
    for (const auto& [position, pattern] : bracketed_alias_positions(query, alias_field->category))
      if (pattern_name_matches(query, key, index, pattern)) out.push_back(FieldMatch{f, &query.pack().aliases[position]});
  }
  // Puts later declarations first, for fields and aliases alike: fields f1, f2 with aliases 3, 7
  // come out as f2/7, f2/3, f1/7, f1/3. preferred_match takes the first block, so this order
  // decides between patterns.
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<FieldMatch> typed_key_matches(const CwtQuery& query, const TypeInstanceIndex* index, const Fields& fields,
                                          std::string_view key, const SubtypeNames& active) {
  std::vector<FieldMatch> out;
  for (const auto* f : fields) {
    const bool typed = parse_rule_reference(f->key) || parse_type_reference(f->key);
    // The subtype conditions are tested before typed_key_accepts, so inactive fields can neither
    // match nor make the key ambiguous below.
    if (typed && candidate_conditions_met(active, *f) && typed_key_accepts(query, index, *f, key))
      out.push_back(FieldMatch{f, nullptr});
  }
  // Different typed keys accepting one key leave the choice open.
  const bool one_key = std::all_of(out.begin(), out.end(),
                                   [&](const FieldMatch& m) { return m.field->key == out.front().field->key; });
  // Two fields that share one typed key are overloads and both stay; two different typed keys give
  // an empty list, and bind_field moves on to its next step. An empty `out` passes `all_of`
  // without `front` being called.
  return one_key ? out : std::vector<FieldMatch>{};
}

std::vector<FieldMatch> scope_field_match(const CwtQuery& query, const Fields& fields, const SubtypeNames& active) {
  for (const auto* f : fields) {
    if (!candidate_conditions_met(active, *f)) continue;
    const auto alias_field = alias_name_category(*f);
    if (!alias_field) continue;
    const auto overloads = query.alias_overloads(alias_field->category, "scope_field");
    // Stops at the first active field whose category has a `scope_field` alias and takes the last
    // overload, so the result holds at most one match.
    if (!overloads.empty()) return {FieldMatch{f, overloads.back()}};
  }
  return {};
}

std::vector<FieldMatch> matches_by_key_type(const Fields& fields, std::string_view key, const SubtypeNames& active) {
  std::vector<FieldMatch> out;
  for (const auto* f : fields)
    if (candidate_conditions_met(active, *f) && key_matches_scalar_type(f->key, key)) out.push_back(FieldMatch{f, nullptr});
  return out;
}

}  // namespace

// Flattens the binding's lists in their order. The pointers borrow the rule fields and must not
// outlive them.
std::vector<const CompiledRuleField*> binding_fields(const RuleContext& binding) {
  std::vector<const CompiledRuleField*> out;
  for (const auto list : binding.field_lists())
    for (const auto& f : list) out.push_back(&f);
  return out;
}

std::vector<FieldMatch> bind_field(const CwtQuery& query, const TypeInstanceIndex* index, const RuleContext& binding,
                                   std::string_view key, const SubtypeNames& active) {
  // A date key is tried as the rule name `date_field` first; if that finds nothing, it goes
  // through the steps below like any other key.
  if (script::extractors::parse_date(key)) {
    if (auto m = matches_for(query, binding, "date_field", active); !m.empty()) return m;
  }
  const auto fields = binding_fields(binding);
  // Case variants are tried only if no field has this exact spelling, and before the exact lookup.
  // The test ignores subtype conditions, so an inactive field with the exact name also rules the
  // variants out.
  if (std::none_of(fields.begin(), fields.end(), [&](const CompiledRuleField* f) { return f->key == key; })) {
    if (auto m = matches_ignoring_case(query, binding, fields, key, active); !m.empty()) return m;
  }
  if (auto m = matches_for(query, binding, key, active); !m.empty()) {
    // Fields with a scalar-typed key that also admit this key are appended, not dropped. Named
    // matches stay in front, yet preferred_match can still choose an appended one when it alone is
    // a block.
    const auto by_type = matches_by_key_type(fields, key, active);
    m.insert(m.end(), by_type.begin(), by_type.end());
    return m;
  }
  // A key already in lower case was just looked up, so only one that changes, such as `ADD_X` to
  // `add_x`, gets this second lookup.
  if (const auto lower = util::ascii_lowercase(key); lower != key) {
    if (auto m = matches_for(query, binding, lower, active); !m.empty()) return m;
  }
  // A key that is itself typed rule text is not treated as an instance of a pattern or typed key.
  if (!is_typed_rule_text(key)) {
    if (auto m = pattern_alias_matches(query, index, fields, key, active); !m.empty()) return m;
    if (auto m = typed_key_matches(query, index, fields, key, active); !m.empty()) return m;
  }
  // Placed after the lookups by name and pattern so that a rule naming the word itself wins over
  // the general `scope_field` alias.
  if (is_scope_changing_key(query, key)) {
    if (auto m = scope_field_match(query, fields, active); !m.empty()) return m;
  }
  // The loosest test comes last; an empty result here means that no rule admits the key.
  return matches_by_key_type(fields, key, active);
}

const FieldMatch* preferred_match(std::span<const FieldMatch> matches) {
  for (const auto& m : matches) {
    // For an alias match the body is the alias's value; the field only admits the alias by its
    // category, so its own value would give the wrong answer.
    const auto& rule = m.is_alias() ? m.alias->value : m.field->value;
    if (rule.is_block()) return &m;
  }
  // The pointer refers into the caller's matches and is valid only while they are; it is null when
  // there are none.
  return matches.empty() ? nullptr : &matches.front();
}

}  // namespace kelm::game::eu4::editor::schema::interpret
