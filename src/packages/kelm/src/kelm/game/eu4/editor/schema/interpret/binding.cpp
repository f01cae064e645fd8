// Binding of key paths: the document's root type, the start binding of each prefix and the walk
// of the remaining keys, and the active subtypes of the definition a key path lies in.

#include "kelm/game/eu4/editor/schema/interpret/binding.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/interpret/values.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"

#include <algorithm>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

// The keys agree with the skip list over the shorter of the two; "any" agrees with every key.
bool skip_keys_agree(const CompiledRoot& root, KeyPath keys) {
  // With the skip list {"any", "b"}, the paths {a} and {a, b, c} agree and {a, c} does not. An
  // empty path agrees with every root.
  const auto n = std::min(keys.size(), root.skip_root_key.size());
  for (std::size_t i = 0; i < n; ++i)
    if (root.skip_root_key[i] != "any" && root.skip_root_key[i] != keys[i]) return false;
  return true;
}

// The keys only walk through the containers above the root's definitions.
bool only_skip_levels(const CompiledRoot* root, KeyPath keys) {
  // For a skip list of two keys, agreeing paths of zero, one or two keys are containers; the third
  // key names a definition. A root with one type per file has no such containers, and a missing
  // root gives false.
  return root && !root->type_per_file && keys.size() <= root->skip_root_key.size() && skip_keys_agree(*root, keys);
}

bool filter_accepts(const CompiledRoot& root, std::string_view key) {
  return !root.type_key_filter || root.type_key_filter->matches(key);
}

// Returns the first block under the key. Scalar assignments to the same key are passed over, and
// later blocks that repeat the key are not looked at.
const AstStatement* block_assignment(Statements statements, std::string_view key) {
  for (const auto& s : statements)
    if (s.is_assignment() && s.key() == key && s.value().is_block()) return &s;
  return nullptr;
}

// Tries the readings of a condition's type from loosest to strictest. Date, any-scalar and
// type-reference conditions accept the value unseen, an enum needs the value among its members and
// fails if the query has no such enum, and a numeric type checks the number. Text that is none of
// these is a literal the value must equal.
bool scalar_condition_accepts(const CwtQuery& query, std::string_view type, const script::parser::ScalarValue& value) {
  if (type == "date_field" || is_any_scalar_type(type) || is_type_reference_text(type)) return true;
  if (const auto reference = parse_rule_reference(type); reference && reference->kind_word == "enum") {
    const auto* values = query.enum_values(reference->name);
    return values && std::find(values->begin(), values->end(), value.text_view()) != values->end();
  }
  const game::schema::query::CompiledRuleValue rule{game::schema::query::CompiledRuleValue::Kind::Scalar,
                                                    std::string(type), {}};
  if (const auto spec = game::schema::query::numeric_spec(rule)) return matches_numeric_spec(*spec, value);
  return value.text_view() == type;
}

// A scalar condition needs a scalar value and a block condition needs a block. Nested conditions
// go back through condition_field_satisfied, so their own cardinalities count; a block condition
// without fields accepts any block.
bool condition_met_by(const AstStatement& s, const CwtQuery& query, const CompiledRuleField& condition) {
  if (!s.is_assignment() || !key_matches_rule_key(condition.key, s.key())) return false;
  if (!condition.value.is_block())
    return s.value().is_scalar() && scalar_condition_accepts(query, condition.value.text, s.value().scalar());
  if (!s.value().is_block()) return false;
  return std::all_of(condition.value.fields.begin(), condition.value.fields.end(), [&](const CompiledRuleField& c) {
    return condition_field_satisfied(s.value().items(), query, c);
  });
}

bool all_conditions_hold(const game::schema::query::CompiledSubtype& subtype, Statements block, const CwtQuery& query) {
  return std::all_of(subtype.fields.begin(), subtype.fields.end(),
                     [&](const CompiledRuleField& c) { return condition_field_satisfied(block, query, c); });
}

// The root whose definitions' subtypes a key path takes.
const CompiledRoot* subtype_root(const CwtQuery& query, GamePath path, KeyPath keys);

}  // namespace

const CompiledRoot* bind_root_for_key_path(const CwtQuery& query, GamePath path, KeyPath keys) {
  // The root the query binds by path alone takes precedence. The keys are consulted only when it
  // gives none, and then exactly one candidate may agree with them.
  if (const auto* root = query.bind_root(path)) return root;
  if (keys.empty()) return nullptr;
  const CompiledRoot* found = nullptr;
  for (const auto i : query.roots_for_path(path)) {
    const auto& root = query.pack().roots[i];
    if (root.type_per_file || !skip_keys_agree(root, keys)) continue;
    if (found) return nullptr;  // two roots fit: neither is the answer
    found = &root;
  }
  return found;
}

// Finds a root from a lone top-level key, for paths the query leaves unbound. Candidates must have
// no skip levels, a filter that admits the key and fields of their own; a second candidate makes
// the answer ambiguous and gives no context.
RuleContext root_by_type_key(const CwtQuery& query, GamePath path, KeyPath keys) {
  if (keys.size() != 1) return RuleContext::none();
  const CompiledRoot* found = nullptr;
  for (const auto i : query.roots_for_path(path)) {
    const auto& root = query.pack().roots[i];
    if (root.type_per_file || !root.skip_root_key.empty() || !filter_accepts(root, keys[0]) || root.fields.empty())
      continue;
    if (found) return RuleContext::none();
    found = &root;
  }
  return found ? RuleContext::of_root(*found) : RuleContext::none();
}

// Narrows the statements to the one top-level statement at index `around`, which must be within
// the span. When the file as a whole is the definition, its conditions may depend on any
// statement, so the full span is kept.
Statements binding_container(const CwtQuery& query, GamePath path, Statements statements,
                             std::optional<std::size_t> around) {
  const auto* root = query.bind_root(path);
  if (!around || (root && root->type_per_file)) return statements;
  return statements.subspan(*around, 1);
}

RuleContext bind_document_path(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path,
                               Statements statements, KeyPath keys) {
  // The binder lives for this call only, so nothing is reused between calls; the binding is
  // returned by value and outlives it.
  KeyPathBinder binder(query, index, path, statements, keys);
  return binder.binding(keys.size());
}

namespace {

const CompiledRoot* subtype_root(const CwtQuery& query, GamePath path, KeyPath keys) {
  const auto* root = bind_root_for_key_path(query, path, keys);
  // Only the first key is passed on, because root_by_type_key rejects longer paths; deeper keys
  // thus keep the root of the definition they lie in.
  if (!root && !keys.empty()) root = root_by_type_key(query, path, keys.first(1)).root;
  return root;
}

}  // namespace

// Collects subtypes in two steps: the one the query binds to the first key, then those whose
// filter and conditions fit the definition's block. If the root or a block on the way is not
// found, the result holds the first step's subtype at most.
SubtypeNames active_subtypes(const CwtQuery& query, GamePath path, Statements statements, KeyPath keys) {
  SubtypeNames out;
  if (!keys.empty()) {
    const auto first = query.bind_context(path, keys.first(1));
    if (first.kind == RuleContext::Kind::Subtype) out.insert(first.subtype->name);
  }
  const auto* root = subtype_root(query, path, keys);
  if (!root) return out;

  std::optional<std::string_view> definition_key;
  Statements block = statements;
  if (root->type_per_file) {
    definition_key = path.file_stem();
  } else {
    // One level more than the skip list, to reach the definition itself. With one skip key and the
    // path {a, b, c}, the descent enters a and b, b becomes the definition key and c is not
    // visited.
    const auto levels = root->skip_root_key.size() + 1;
    for (std::size_t level = 0; level < levels && level < keys.size(); ++level) {
      const auto* s = block_assignment(block, keys[level]);
      if (!s) return out;
      block = s->value().items();
    }
    if (keys.size() >= levels) definition_key = keys[levels - 1];
  }

  add_definition_subtypes(query, *root, definition_key, block, out);
  return out;
}

// Adds to `out` without clearing it. With a definition key and a subtype filter, the filter must
// match and any conditions must hold too. Otherwise the conditions decide alone, and a subtype
// without conditions stays inactive.
void add_definition_subtypes(const CwtQuery& query, const CompiledRoot& root,
                             std::optional<std::string_view> definition_key, Statements block, SubtypeNames& out) {
  for (const auto& subtype : root.subtypes) {
    const bool has_conditions = !subtype.fields.empty();
    bool active = false;
    if (definition_key && subtype.type_key_filter)
      active = subtype.type_key_filter->matches(*definition_key) &&
               (!has_conditions || all_conditions_hold(subtype, block, query));
    else
      active = has_conditions && all_conditions_hold(subtype, block, query);
    if (active) out.insert(subtype.name);
  }
}

bool condition_field_satisfied(Statements block, const CwtQuery& query, const CompiledRuleField& condition) {
  const bool met = std::any_of(block.begin(), block.end(),
                               [&](const AstStatement& s) { return condition_met_by(s, query, condition); });
  // An unstated cardinality means the condition is required once.
  const auto cardinality = condition.attributes.cardinality.value_or(game::schema::compile::RuleCardinality{1, 1});
  // A maximum of zero turns the condition round: the block must not contain a match.
  if (cardinality.max == 0u) return !met;
  if (met) return true;
  if (cardinality.min != 0) return false;
  // An optional condition may be absent but not contradicted. For an optional x = yes, a block
  // without x passes and a block with only x = no fails.
  return std::none_of(block.begin(), block.end(), [&](const AstStatement& s) {
    return s.is_assignment() && key_matches_rule_key(condition.key, s.key());
  });
}

// Each cache has one slot per prefix length, so three keys need four slots, slot 0 being the empty
// path. The keys are copied, while the statements are only viewed and must stay alive as long as
// the binder uses them.
KeyPathBinder::KeyPathBinder(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path,
                             Statements statements, KeyPath keys)
    : query_(query), index_(index), path_(path), statements_(statements), keys_(keys.begin(), keys.end()),
      bindings_(keys.size() + 1), origins_(keys.size() + 1), subtypes_(keys.size() + 1), scopes_(keys.size() + 1) {}

// Moves the binder to another path and keeps what the common prefix already computed. The
// statements count as the same when address and length agree; their contents are not compared.
// References returned earlier by binding() or subtypes() must not be used after this call.
void KeyPathBinder::follow(Statements statements, KeyPath keys) {
  const bool same_statements = statements.data() == statements_.data() && statements.size() == statements_.size();
  std::size_t shared = 0;
  while (same_statements && shared < keys.size() && shared < keys_.size() && keys[shared] == keys_[shared]) ++shared;
  // For other statements `shared` is still 0, so the shrinking below drops every slot but the
  // first, which has to be emptied here.
  if (!same_statements) {
    bindings_.front().reset();
    origins_.front().reset();
    subtypes_.front().reset();
    scopes_.front().reset();
  }
  statements_ = statements;
  keys_.resize(shared);
  keys_.insert(keys_.end(), keys.begin() + static_cast<std::ptrdiff_t>(shared), keys.end());
  // The prefix of length `shared` keeps its entries; longer ones are bound anew.
  bindings_.resize(shared + 1);
  origins_.resize(shared + 1);
  subtypes_.resize(shared + 1);
  scopes_.resize(shared + 1);
  // Growing is a separate step after the cut, so that the added slots are empty. From {a, b, c} to
  // {a, b, d}, `shared` is 2: slots 0 to 2 survive and slot 3 is new. Resizing straight to four
  // would have kept the binding of c for d.
  bindings_.resize(keys.size() + 1);
  origins_.resize(keys.size() + 1);
  subtypes_.resize(keys.size() + 1);
  scopes_.resize(keys.size() + 1);
}

// Computed on first request and then kept until follow() drops it. `n` is a prefix length and may
// be at most the number of keys; it is not checked.
const RuleContext& KeyPathBinder::binding(std::size_t n) {
  if (!bindings_[n]) bindings_[n] = compute_binding(n);
  return *bindings_[n];
}

const SubtypeNames& KeyPathBinder::subtypes(std::size_t n) {
  if (subtypes_[n]) return *subtypes_[n];
  // Below its definition a path has the definition's subtypes: they depend on the first key, the
  // root and the keys down to the definition, which a path one key shorter shares.
  if (n >= 2 && subtypes_[n - 1]) {
    // The roots of both prefixes are compared because a further key can change which root fits.
    // With one skip key the definition ends at length 2, so lengths from 3 up can copy their
    // subtypes.
    const auto* root = subtype_root(query_, path_, KeyPath(keys_).first(n));
    const bool below = root == subtype_root(query_, path_, KeyPath(keys_).first(n - 1)) &&
                       (!root || root->type_per_file || n - 1 >= root->skip_root_key.size() + 1);
    if (below) return *(subtypes_[n] = *subtypes_[n - 1]);
  }
  subtypes_[n] = active_subtypes(query_, path_, statements_, KeyPath(keys_).first(n));
  return *subtypes_[n];
}

// Looks for a start prefix from which the remaining keys can be walked, and records that start in
// origins_ so that the path one key longer can continue from it. A path that ends in the
// containers above the definitions has no binding.
RuleContext KeyPathBinder::compute_binding(std::size_t n) {
  const auto prefix = KeyPath(keys_).first(n);
  const auto* root = bind_root_for_key_path(query_, path_, prefix);
  if (only_skip_levels(root, prefix)) return RuleContext::none();
  std::size_t first = 0;
  // Under the same root, every start before the one the path one key shorter was walked from
  // failed for it and so fails for this path too; that start only needs the one more key.
  if (n > 0 && bindings_[n - 1] && origins_[n - 1] && origins_[n - 1]->root == root) {
    const auto origin = *origins_[n - 1];
    if (auto bound = walk(*bindings_[n - 1], n - 1, n)) {
      origins_[n] = origin;
      return *bound;
    }
    // If the shorter path was walked from start 1 and the added key did not match, the search
    // resumes at 2.
    first = origin.start + 1;
  }
  // Shorter starts win over longer ones. At k == n no key is left to walk, so a start binding
  // found there is itself the result.
  for (std::size_t k = first; k <= n; ++k) {
    auto start = start_binding(root, k);
    if (!start) continue;
    if (auto bound = walk(*start, k, n)) {
      origins_[n] = Origin{root, k};
      return *bound;
    }
  }
  return RuleContext::none();
}

// Gives the binding a walk may begin from after the first `k` keys, or nothing when that prefix
// cannot serve as a start.
std::optional<RuleContext> KeyPathBinder::start_binding(const CompiledRoot* root, std::size_t k) {
  const auto prefix = KeyPath(keys_).first(k);
  if (only_skip_levels(root, prefix)) return std::nullopt;
  // A prefix that contains a date key is never a start; keys under a date are bound only by
  // walking on from a shorter prefix.
  if (std::any_of(prefix.begin(), prefix.end(), [](const std::string& key) { return script::extractors::parse_date(key); }))
    return std::nullopt;
  auto context = query_.bind_context(path_, prefix);
  if (context.kind == RuleContext::Kind::NoContext) context = root_by_type_key(query_, path_, prefix);
  switch (context.kind) {
    case RuleContext::Kind::NoContext:
      return std::nullopt;
    case RuleContext::Kind::Field:
    case RuleContext::Kind::AliasFields:
      // The key names a definition of the root, whatever rule the query found for it.
      if (root && k == root->skip_root_key.size() + 1 && filter_accepts(*root, prefix[k - 1]))
        return RuleContext::of_root(*root);
      // A field with a scalar value has no inner fields to walk into.
      if (context.kind == RuleContext::Kind::Field && !context.field->value.is_block()) return std::nullopt;
      return context;
    case RuleContext::Kind::Root:
    case RuleContext::Kind::Subtype:
      break;
  }
  // A root or subtype that brings fields can be used directly; the rest of the method handles one
  // that has none.
  if (!binding_fields(context).empty()) return context;
  if (k == 0) return std::nullopt;
  // A root without fields of its own is described by a field of the enclosing binding that
  // bears the root's name.
  const auto& parent = binding(k - 1);
  // This asks for a strictly shorter prefix, so the recursion between binding() and
  // start_binding() ends at the empty path at the latest.
  if (parent.kind == RuleContext::Kind::NoContext) return std::nullopt;
  const auto& active = subtypes(k - 1);
  // The first field that passes its subtype gates and bears the name is taken; the gates are
  // tested with the subtypes of the enclosing prefix.
  for (const auto* f : binding_fields(parent))
    if (candidate_conditions_met(active, *f) && f->key == context.root->name) return RuleContext::of_field(*f);
  return std::nullopt;
}

// Binds one key at a time, each against the fields reached so far. One key without a chosen match
// fails the whole walk, and with from == to the start comes back unchanged.
std::optional<RuleContext> KeyPathBinder::walk(RuleContext at, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    // Key i is matched under the subtypes of the i keys above it, since it is their block that
    // holds the key.
    const auto matches = bind_field(query_, index_, at, keys_[i], subtypes(i));
    const auto* chosen = preferred_match(matches);
    if (!chosen) return std::nullopt;
    // An alias match continues in the alias's own fields; a plain match continues in the matched
    // field.
    at = chosen->is_alias() ? RuleContext::of_fields(chosen->alias->fields) : RuleContext::of_field(*chosen->field);
  }
  return at;
}

}  // namespace kelm::game::eu4::editor::schema::interpret
