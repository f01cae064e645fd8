/*
 * Works out whether a script key or its value names a culture or culture group, by following the
 * schema rules that apply where the key stands. A CultureContextWalk starts at the rules for the
 * file's path, and each enter() pushes a level with the bound context and the length of the
 * normalised key chain. classify() then asks about a key in the innermost level. Properties of a
 * context are cached in its level, classified keys per thread and only for the shared rule query.
 * bind_culture_context() replays a whole chain through such a walk.
 */
#include "kelm/game/eu4/cultures/culture_context.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <unordered_map>

#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::cultures {
namespace {

using schema::query::CompiledAliasCategory;
using schema::query::CwtQuery;
using schema::query::RuleContext;

// These aliases mark their value as a culture by name alone, whatever value type the alias rule
// declares; each list counts only for a match of its own category.
constexpr std::array<std::string_view, 8> kCultureEffects = {
    "change_culture",         "set_heir_culture",      "set_ruler_culture",       "set_consort_culture",
    "add_accepted_culture",   "change_primary_culture", "change_original_culture", "remove_accepted_culture"};
constexpr std::array<std::string_view, 8> kCultureTriggers = {
    "culture",         "heir_culture",     "ruler_culture",    "primary_culture",
    "consort_culture", "accepted_culture", "dominant_culture", "has_assimilated_culture"};

bool culture_alias_key_listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

// Whether `key` binds under `context` through an alias of `category`.
bool binds_through_alias(const CwtQuery& query, const RuleContext& context, std::string_view key,
                         CompiledAliasCategory::Kind category) {
  return std::ranges::any_of(query.bind_field_matches_with(context, key, false), [&](const auto& match) {
    return match.is_alias() && match.alias->category.kind == category;
  });
}

bool is_logical_operator(std::string_view key) {
  const std::string lower = util::ascii_lowercase(key);
  return lower == "or" || lower == "and" || lower == "not" || lower == "nor" || lower == "nand";
}

// Three non-empty runs of ASCII digits joined by dots, like 1444.11.11.
bool is_history_date(std::string_view key) {
  // 1444.11.11 yields the runs 1444, 11 and 11 and passes. Only the form is checked, so 1.99.99
  // passes too, while 1444.11 fails for having two runs.
  int runs = 0;
  while (true) {
    const auto dot = key.find('.');
    const std::string_view run = key.substr(0, dot);
    if (run.empty() || !std::ranges::all_of(run, [](char c) { return c >= '0' && c <= '9'; })) return false;
    ++runs;
    if (dot == std::string_view::npos) return runs == 3;
    key.remove_prefix(dot + 1);
  }
}

// A thread's remembered answers of a pure question, keyed by bytes; dropped whole when they grow
// past a bound, so a long run keeps no more than a few megabytes per thread.
template <typename Answer>
class CultureAnswerMemo {
 public:
  // The key's bytes are built in `probe` by the caller.
  std::string& probe() {
    // find() and remember() both read this buffer, so it must hold the same bytes from the lookup
    // to the insert.
    probe_.clear();
    return probe_;
  }
  const Answer* find() const {
    const auto found = answers_.find(std::string_view(probe_));
    return found == answers_.end() ? nullptr : &found->second;
  }
  const Answer& remember(Answer answer) {
    // Clearing also destroys earlier answers, so a reference or pointer from this memo must not be
    // kept past the next remember().
    if (answers_.size() >= kBound) answers_.clear();
    return answers_.emplace(probe_, std::move(answer)).first->second;
  }

 private:
  static constexpr std::size_t kBound = std::size_t{1} << 16;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::string probe_;
  std::unordered_map<std::string, Answer, Hash, std::equal_to<>> answers_;
};

template <typename T>
void append_memo_bytes(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The kind and the one rule object a context stands for (its root, subtype, field or alias
// field list).
void append_context_identity(std::string& out, const RuleContext& context) {
  const void* identity = context.fields.data();
  if (context.kind == RuleContext::Kind::Root) identity = context.root;
  if (context.kind == RuleContext::Kind::Subtype) identity = context.subtype;
  if (context.kind == RuleContext::Kind::Field) identity = context.field;
  // The kind and the address have a fixed length, so the key text appended after them needs no
  // separator.
  out.push_back(static_cast<char>(context.kind));
  append_memo_bytes(out, identity);
}

}  // namespace

bool rule_value_is_type(const schema::query::CompiledRuleValue& value, std::string_view name) {
  if (value.is_block()) return false;
  const std::string_view text = value.text;
  if (text == name) return true;
  return text.size() == name.size() + 2 && text.front() == '<' && text.back() == '>' &&
         text.substr(1, name.size()) == name;
}

// A key can match several rules, and each match only adds roles, so the result is the union over
// them. Key roles come from the declared key, value roles from the value type of the rule or, for
// an alias, also from the lists of key names.
CultureFieldRoles classify_culture_field(const CwtQuery& query, const RuleContext& context, std::string_view key) {
  CultureFieldRoles roles;
  if (context.kind == RuleContext::Kind::NoContext) return roles;
  for (const auto& match : query.bind_field_matches_with(context, key, false)) {
    // For an alias match `field` is the declaring field, for a direct one the matched rule.
    const std::string_view declared = match.field->key;
    roles.key_is_culture |= declared == "<culture>";
    roles.key_is_culture_group |= declared == "<culture_group>";
    if (!match.is_alias()) {
      roles.value_is_culture |= rule_value_is_type(match.field->value, "culture");
      roles.value_is_culture_group |= rule_value_is_type(match.field->value, "culture_group");
      continue;
    }
    const auto category = match.alias->category.kind;
    const bool effect = category == CompiledAliasCategory::Kind::Effect;
    const bool trigger = category == CompiledAliasCategory::Kind::Trigger;
    roles.value_is_culture |= rule_value_is_type(match.alias->value, "culture") ||
                              (effect && culture_alias_key_listed(kCultureEffects, key)) || (trigger && culture_alias_key_listed(kCultureTriggers, key));
    roles.value_is_culture_group |= rule_value_is_type(match.alias->value, "culture_group") ||
                                    (trigger && (key == "has_assimilated_culture_group" || key == "culture_group"));
  }
  return roles;
}

// Remembering is tied to the shared query because the per-thread memo outlives the walk and is
// keyed by rule addresses without the query; rules of another query could be freed and their
// addresses reused by different ones.
CultureContextWalk::CultureContextWalk(const CwtQuery& query, model::game_path::GamePath path)
    : query_(query), path_(path), roots_(query.roots_for_path(path)), remembers_(&query == &cwt::cwt_query()) {
  Level top;
  if (!roots_.empty()) top.context = query_.bind_context(path_, {});
  levels_.push_back(std::move(top));
}

CultureFieldRoles CultureContextWalk::classify(std::string_view key) const {
  const RuleContext& context = levels_.back().context;
  if (context.kind == RuleContext::Kind::NoContext) return {};
  if (!remembers_) return classify_culture_field(query_, context, key);
  // One memo serves all walks on a thread and needs no lock.
  thread_local CultureAnswerMemo<CultureFieldRoles> memo;
  std::string& probe = memo.probe();
  append_context_identity(probe, context);
  probe.append(key);
  if (const CultureFieldRoles* known = memo.find()) return *known;
  return memo.remember(classify_culture_field(query_, context, key));
}

const CultureContextWalk::ContextKinds& CultureContextWalk::context_kinds(Level& level) const {
  // The block is recognised by trying two sample keys: if `culture` binds as a trigger alias it
  // takes triggers, if `change_culture` binds as an effect alias it takes effects. The pair is
  // kept in the level because keys entered below ask for it again.
  if (!level.kinds) {
    level.kinds.emplace();
    if (level.context.kind != RuleContext::Kind::NoContext) {
      level.kinds->trigger = binds_through_alias(query_, level.context, "culture", CompiledAliasCategory::Kind::Trigger);
      level.kinds->effect =
          binds_through_alias(query_, level.context, "change_culture", CompiledAliasCategory::Kind::Effect);
    }
  }
  return *level.kinds;
}

// Returns none for a key that only wraps its block without changing which rules apply: a scope or
// tag in a trigger or effect block, a logical operator in a trigger block. Children of an `OR` in
// a trigger block thus bind as if they stood directly in that block. The date test comes last and
// queries the rules only for text shaped like a date.
std::optional<std::string> CultureContextWalk::normalised_key(Level& parent, std::string_view key) const {
  if (parent.context.kind == RuleContext::Kind::NoContext) return std::string(key);
  const auto [trigger, effect] = context_kinds(parent);
  if ((trigger || effect) && is_scope_or_tag_value(key)) return std::nullopt;
  if (trigger && is_logical_operator(key)) return std::nullopt;
  if (is_history_date(key) && !query_.bind_field_matches_with(parent.context, "date_field", false).empty())
    return std::string("date_field");
  return std::string(key);
}

void CultureContextWalk::enter(std::string_view key) {
  Level& parent = levels_.back();
  std::optional<std::string> kept = normalised_key(parent, key);
  Level child;
  if (!kept) {
    // A dropped key leaves the chain, and so the binding, as they are.
    child = parent;
    // A level is pushed even here, so each enter() adds exactly one; the copy carries the parent's
    // cached answers, which hold because the context is the same.
    levels_.push_back(std::move(child));
    return;
  }
  child.chain_length = parent.chain_length + 1;
  // chain_ is only grown here and may hold stale keys past the current length: with a parent
  // length of 1 the key goes to slot 1, over whatever an earlier key at that depth left.
  if (chain_.size() < child.chain_length) chain_.resize(child.chain_length);
  chain_[parent.chain_length] = std::move(*kept);
  // With one root type a chain that left the rules never comes back; with several, the deepest
  // binding among them may still be found below.
  const bool may_bind =
      roots_.size() > 1 || (roots_.size() == 1 && parent.context.kind != RuleContext::Kind::NoContext);
  if (may_bind) child.context = bind_chain(parent.context, child.chain_length);
  levels_.push_back(std::move(child));
}

RuleContext CultureContextWalk::bind_chain(const RuleContext& parent, std::size_t length) const {
  const std::span<const std::string> chain(chain_.data(), length);
  if (roots_.size() != 1) return query_.bind_context(path_, chain);
  // Below the root's own keys (skipped keys, subtype and instance keys) a binding is a function
  // of its parent's and the key alone: match the key among the parent's fields.
  const std::string& key = chain.back();
  schema::query::FieldMatchOutcome outcome;
  switch (parent.kind) {
    case RuleContext::Kind::Subtype:
      outcome = query_.match_field(parent.subtype->fields, std::span(parent.root->fields), key);
      break;
    case RuleContext::Kind::Field:
      // A rule with a plain value has no fields, so nothing below it can bind.
      if (!parent.field->value.is_block()) return RuleContext::none();
      outcome = query_.match_field(parent.field->value.fields, std::nullopt, key);
      break;
    case RuleContext::Kind::AliasFields:
      outcome = query_.match_field(parent.fields, std::nullopt, key);
      break;
    case RuleContext::Kind::Root:
      return query_.bind_context(path_, chain);
    case RuleContext::Kind::NoContext:
      return RuleContext::none();
  }
  if (outcome.kind == schema::query::FieldMatchOutcome::Kind::Field) return RuleContext::of_field(*outcome.field);
  if (outcome.kind == schema::query::FieldMatchOutcome::Kind::Alias) return RuleContext::of_fields(outcome.alias->fields);
  return RuleContext::none();
}

bool CultureContextWalk::culture_keys_possible() {
  Level& level = levels_.back();
  if (!level.culture_keyed_fields) {
    // Storing false first makes a negative answer count as cached too.
    level.culture_keyed_fields = false;
    for (const auto list : level.context.field_lists())
      for (const auto& field : list)
        if (field.key == "<culture>" || field.key == "<culture_group>") level.culture_keyed_fields = true;
  }
  return *level.culture_keyed_fields;
}

CultureBinding bind_culture_context(const CwtQuery& query, model::game_path::GamePath path,
                                    std::span<const std::string> chain) {
  // The returned chain can be shorter than the input, since dropped keys are missing: `trigger`,
  // `OR` gives just `trigger` when that opens a trigger block. The keys are copied because the
  // walk ends here.
  CultureContextWalk walk(query, path);
  for (const std::string& key : chain) walk.enter(key);
  const auto normalised = walk.chain();
  return CultureBinding{std::vector<std::string>(normalised.begin(), normalised.end()), walk.current()};
}

}  // namespace kelm::game::eu4::cultures
