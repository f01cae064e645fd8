#pragma once
// The calls of scripted effects and triggers in a document: every assignment whose key names a
// known callable of a kind that can stand there, with its scalar arguments.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/transform/culture/parameters/callable_kind.h"

namespace kelm::merge::transform::culture::parameters {

struct CallableCall {
  std::string callee;
  CallableKind kind = CallableKind::ScriptedEffect;
  std::vector<std::pair<std::string, std::string>> arguments;  // name, value text
  model::game_path::GamePathBuf path;
  std::string location;  // "{mod}:{path}:{line}:{column}" of the calling key
  std::optional<Callable> caller;  // the callable whose body holds the call
  std::string mod;                 // the contributor whose document holds the call

  friend bool operator==(const CallableCall&, const CallableCall&) = default;
};

// Appends the calls in `statements`, standing at `chain` in the document at `path` of `mod_id`,
// in walk order. Where the rules make the place an effect or a trigger context only callables of
// that kind are looked for; elsewhere both, effect first. `chain` is as it was on return.
void collect_callable_calls(std::span<const game::eu4::script::parser::AstStatement> statements,
                            model::game_path::GamePath path, std::string_view mod_id,
                            const std::optional<Callable>& caller, std::vector<std::string>& chain,
                            const CallableTable& callables, std::vector<CallableCall>& calls);

}  // namespace kelm::merge::transform::culture::parameters
