#pragma once
// Scripted effects and scripted triggers as the culture parameter review sees them: which
// documents define them, the tables the review fills, and the parameter tokens of a text.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::transform::culture::parameters {

// Ordered as numbers: effect before trigger.
enum class CallableKind : std::uint8_t { ScriptedEffect = 0, ScriptedTrigger = 1 };

// A ".txt" file (any case) below common/scripted_effects or common/scripted_triggers.
std::optional<CallableKind> callable_kind(model::game_path::GamePath path);

using Callable = std::pair<std::string, CallableKind>;  // name, kind
using CallableTable = std::set<Callable>;
using PathSet = std::set<model::game_path::GamePathBuf, std::less<>>;
// (callable name, kind, parameter name) -> documents through which the parameter reaches a
// culture field.
using CultureParameterTable = std::map<std::tuple<std::string, CallableKind, std::string>, PathSet>;
// Callables with a default naming a changed culture, or passing one on to a culture parameter.
using ChangedDefaultTable = std::map<Callable, PathSet>;
using ChangedCultures = std::set<std::string, std::less<>>;

struct ParameterToken {
  std::string_view name;
  std::optional<std::string_view> default_text;  // after the first "|"
};

// The tokens between "$" signs (the odd pieces, a trailing unclosed one included) whose name is
// ASCII letters, digits and underscores; the others are left out.
std::vector<ParameterToken> parameter_tokens(std::string_view text);

// Whether `text` is a changed culture or a token of it defaults to one.
bool names_changed_culture(std::string_view text, const ChangedCultures& changed);

// The changed culture `text` names: itself, or the first default of its tokens that is one.
std::optional<std::string_view> changed_culture_named(std::string_view text, const ChangedCultures& changed);

// A token in a callable's body whose default is a changed culture (`$c|norse$`): a default the
// user decides like a call's argument.
struct ChangedDefaultSite {
  Callable callable;
  std::string parameter;  // the token's name
  std::string culture;    // its default
  model::game_path::GamePathBuf path;
  std::string mod;  // the contributor whose document holds it
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const ChangedDefaultSite&, const ChangedDefaultSite&) = default;
};

}  // namespace kelm::merge::transform::culture::parameters
