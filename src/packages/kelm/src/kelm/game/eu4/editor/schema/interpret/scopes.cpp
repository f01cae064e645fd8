// Scope tracking along key paths.

#include "kelm/game/eu4/editor/schema/interpret/scopes.h"

#include "kelm/util/ascii.h"

#include <optional>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

// Keys after which the scope is whatever the game had before: the context is lost.
bool resets_scope(std::string_view key) {
  // `this` is left out on purpose: it goes on to the link lookup in apply_scope_key and, if no
  // link has that name, leaves the context as it is.
  for (const auto word : {"from", "prev", "root", "prev_prev"})
    if (util::ascii_iequal(key, word)) return true;
  // The prefix has 13 characters, so a bare `event_target:` without a name does not reset the
  // scope.
  return key.size() > 13 && key.starts_with("event_target:");
}

std::optional<std::string_view> this_replacement(const game::schema::compile::CompiledFieldAttributes& options) {
  const auto it = options.replace_scope.find("this");
  if (it == options.replace_scope.end()) return std::nullopt;
  return it->second;
}

// An explicit push wins over a replacement of `this`; an alias with neither runs its block in the
// scope it was called from.
ScopeContext alias_pushed_scope(const CwtQuery& query, const CompiledAlias& alias, ScopeContext context) {
  if (alias.attributes.push_scope) return {normalize_scope_name(query, *alias.attributes.push_scope)};
  if (const auto replaced = this_replacement(alias.attributes)) return {normalize_scope_name(query, *replaced)};
  return context;
}

// The scopes at the level of the first n keys, from the scopes that reach it.
ScopeContext scopes_at_level(const CwtQuery& query, const TypeInstanceIndex* index, KeyPathBinder& binder,
                             std::size_t n, ScopeContext context) {
  const auto& binding = binder.binding(n);
  if (binding.kind != RuleContext::Kind::NoContext) {
    // What the binding itself declares replaces the inherited scopes. An empty answer means it
    // declares nothing, so the inherited ones stay.
    if (auto s = binding_scopes(query, binding); !s.empty()) context = std::move(s);
  }
  // For alias fields binding_scopes returns nothing, so the scope has to come from the key one
  // level up. The test of n comes first because level 0 has no such key.
  if (n > 0 && binding.kind == RuleContext::Kind::AliasFields) {
    const auto& parent = binder.binding(n - 1);
    if (parent.kind != RuleContext::Kind::NoContext) {
      // The alias the previous key went through says what scope its block is in.
      const auto matches = bind_field(query, index, parent, binder.keys()[n - 1], binder.subtypes(n - 1));
      // If the previous key matched no alias, the context passes through unchanged.
      if (const auto* m = preferred_match(matches); m && m->is_alias())
        context = alias_pushed_scope(query, *m->alias, std::move(context));
    }
  }
  return context;
}

}  // namespace

const CompiledLink* link_by_name(const CwtQuery& query, std::string_view name) {
  if (const auto* link = query.link(name)) return link;
  return query.link(util::ascii_lowercase(name));
}

std::string normalize_scope_name(const CwtQuery& query, std::string_view name) {
  return query.is_unlisted_scope(name) ? std::string("any") : std::string(name);
}

ScopeContext apply_scope_key(const CwtQuery& query, std::string_view key, ScopeContext context) {
  // An empty context means undetermined, so later scope tests pass instead of reporting against a
  // guess.
  if (resets_scope(key)) return {};
  const auto* link = link_by_name(query, key);
  if (!link) return context;
  // The input test runs only when both sides are known. One fitting pair of input and current
  // scope is enough.
  if (!context.empty() && !link->input_scopes.empty()) {
    bool fits = false;
    for (const auto& input : link->input_scopes)
      for (const auto& current : context) fits = fits || query.scope_matches(input, current);
    // A link that cannot start from the current scopes is treated like an ordinary key and does
    // not move the context.
    if (!fits) return context;
  }
  if (!link->output_scope) return context;
  return {normalize_scope_name(query, *link->output_scope)};
}

ScopeContext scope_spec_scopes(const CwtQuery& query, const game::schema::compile::CompiledFieldAttributes& options) {
  // The order is the precedence: a pushed scope, then a replaced `this`, then the listed scopes.
  // Only the last can give more than one name.
  if (options.push_scope) return {normalize_scope_name(query, *options.push_scope)};
  if (const auto replaced = this_replacement(options)) return {normalize_scope_name(query, *replaced)};
  ScopeContext out;
  for (const auto& s : options.scopes) out.push_back(normalize_scope_name(query, s));
  return out;
}

ScopeContext binding_scopes(const CwtQuery& query, const RuleContext& binding) {
  const auto root_scope = [&]() -> ScopeContext {
    if (!binding.root->push_scope) return {};
    return {normalize_scope_name(query, *binding.root->push_scope)};
  };
  switch (binding.kind) {
    case RuleContext::Kind::Root:
      return root_scope();
    case RuleContext::Kind::Subtype:
      // A subtype that declares no scope falls back to what its root pushes. A field has no such
      // fallback: its empty result makes scopes_at_level keep the inherited context.
      if (auto s = scope_spec_scopes(query, binding.subtype->attributes); !s.empty()) return s;
      return root_scope();
    case RuleContext::Kind::Field:
      return scope_spec_scopes(query, binding.field->attributes);
    case RuleContext::Kind::AliasFields:
    case RuleContext::Kind::NoContext:
      return {};
  }
  return {};
}

ScopeContext scopes_for_key_path(const CwtQuery& query, const TypeInstanceIndex* index, GamePath path,
                                 Statements statements, KeyPath keys) {
  KeyPathBinder binder(query, index, path, statements, keys);
  return scopes_for_key_path(query, index, binder);
}

ScopeContext scopes_for_key_path(const CwtQuery& query, const TypeInstanceIndex* index, KeyPathBinder& binder) {
  const auto keys = binder.keys();
  // What reaches each level stays with the binder, so a walk that follows its key path with the
  // binder pays for each level once.
  std::size_t from = keys.size();
  while (from > 0 && !binder.scopes_entering(from)) --from;
  // Starts from the deepest level already stored, copying it so that the binder's entry survives
  // the moves below. Level 0 has no stored entry and starts undetermined.
  ScopeContext context = from == 0 ? ScopeContext{} : *binder.scopes_entering(from);
  for (std::size_t i = from; i < keys.size(); ++i) {
    // The level's own scopes are settled first, because key i is read in the scope of level i and
    // only then moves it on. With three keys and level 2 stored, only the last key is worked out.
    context = apply_scope_key(query, keys[i], scopes_at_level(query, index, binder, i, std::move(context)));
    binder.scopes_entering(i + 1) = context;
  }
  // The last level is adjusted after the loop and not stored, since the binder keeps what enters a
  // level, before its binding has its say.
  return scopes_at_level(query, index, binder, keys.size(), std::move(context));
}

}  // namespace kelm::game::eu4::editor::schema::interpret
