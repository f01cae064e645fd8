/*
 * Walks a statement tree and records the assignments whose key is a known scripted effect or
 * trigger. The walk keeps the rule context and the key chain in step with the nesting, and the
 * context at each level decides which kinds are looked up. Results are appended to the caller's
 * vector, so several documents can share one.
 */
#include "kelm/merge/transform/culture/parameters/callable_calls.h"

#include <fmt/format.h>

#include "kelm/game/eu4/cultures/culture_context.h"
#include "kelm/game/eu4/cwt/rule_pack.h"

namespace kelm::merge::transform::culture::parameters {
namespace {

using game::eu4::cultures::CultureContextWalk;
using game::eu4::script::parser::AstStatement;

struct CallWalk {
  CultureContextWalk& bindings;
  model::game_path::GamePath path;
  std::string_view mod_id;
  const std::optional<Callable>& caller;
  std::vector<std::string>& chain;
  const CallableTable& callables;
  std::vector<CallableCall>& calls;

  // The kinds a call can have at the current level, effect first.
  std::vector<CallableKind> possible_kinds() {
    const bool effect = bindings.effect_context();
    const bool trigger = bindings.trigger_context();
    // With neither context known the name alone decides, so both kinds are tried. A name defined
    // as both then gives two calls at one location.
    if (!effect && !trigger) return {CallableKind::ScriptedEffect, CallableKind::ScriptedTrigger};
    std::vector<CallableKind> kinds;
    if (effect) kinds.push_back(CallableKind::ScriptedEffect);
    if (trigger) kinds.push_back(CallableKind::ScriptedTrigger);
    return kinds;
  }

  static std::vector<std::pair<std::string, std::string>> arguments_of(const AstStatement& statement) {
    std::vector<std::pair<std::string, std::string>> arguments;
    // Only direct scalar assignments count as arguments: of `f = { who = $c$ limit = { x = y } }`,
    // just (who, $c$) is taken.
    for (const AstStatement& argument : statement.value().items())
      if (argument.is_assignment() && argument.value().is_scalar())
        arguments.emplace_back(argument.key(), argument.value().scalar().as_text());
    return arguments;
  }

  void statements(std::span<const AstStatement> list) {
    // Computed once for the list, which holds because each nested block is left again before the
    // next statement is read.
    const std::vector<CallableKind> kinds = possible_kinds();
    for (const AstStatement& statement : list) {
      if (!statement.is_assignment()) continue;
      for (const CallableKind kind : kinds) {
        Callable callee{std::string(statement.key()), kind};
        if (!callables.contains(callee)) continue;
        const auto at = statement.key_span().start;
        calls.push_back(CallableCall{std::move(callee.first), kind, arguments_of(statement), path.to_owned(),
                                     fmt::format("{}:{}:{}:{}", mod_id, path.as_str(), at.line, at.column), caller,
                                     std::string(mod_id)});
      }
      // A matched call is descended into as well, so calls inside its block are found too.
      if (!statement.value().is_block()) continue;
      chain.emplace_back(statement.key());
      bindings.enter(statement.key());
      statements(statement.value().items());
      bindings.leave();
      chain.pop_back();
    }
  }
};

}  // namespace

void collect_callable_calls(std::span<const AstStatement> statements, model::game_path::GamePath path,
                            std::string_view mod_id, const std::optional<Callable>& caller,
                            std::vector<std::string>& chain, const CallableTable& callables,
                            std::vector<CallableCall>& calls) {
  CultureContextWalk bindings(game::eu4::cwt::cwt_query(), path);
  // Replays the enclosing keys, so that the first level is judged in its real context and not as
  // the document's root.
  for (const std::string& key : chain) bindings.enter(key);
  CallWalk walk{bindings, path, mod_id, caller, chain, callables, calls};
  walk.statements(statements);
}

}  // namespace kelm::merge::transform::culture::parameters
