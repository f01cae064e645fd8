/*
 * Classifies script paths as scripted effect or trigger documents and takes apart `$name|default$`
 * tokens in a text. The culture lookup builds on the token split. Returned views point into the
 * text passed in, so that text must outlive them.
 */
#include "kelm/merge/transform/culture/parameters/callable_kind.h"

#include <algorithm>

#include "kelm/util/ascii.h"

namespace kelm::merge::transform::culture::parameters {
namespace {

bool is_parameter_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::optional<CallableKind> callable_kind(model::game_path::GamePath path) {
  const auto extension = path.extension();
  if (!extension || util::ascii_lowercase(*extension) != "txt") return std::nullopt;
  const auto components = path.components();
  // Three components are the minimum, as in `common/scripted_effects/a.txt`; folder names must
  // match in case, unlike the extension.
  if (components.size() < 3 || components[0] != "common") return std::nullopt;
  if (components[1] == "scripted_effects") return CallableKind::ScriptedEffect;
  if (components[1] == "scripted_triggers") return CallableKind::ScriptedTrigger;
  return std::nullopt;
}

std::vector<ParameterToken> parameter_tokens(std::string_view text) {
  std::vector<ParameterToken> tokens;
  std::size_t piece = 0;
  while (true) {
    const auto dollar = text.find('$');
    const std::string_view current = text.substr(0, dollar);
    // Odd pieces lie between dollar signs: `a$x|norse$b` splits into `a`, `x|norse` and `b`, and
    // piece 1 gives name `x` with default `norse`.
    if (piece % 2 == 1) {
      // Only the first bar splits, so `x|a|b` has the default `a|b`; `x|` has an empty default,
      // not none.
      const auto bar = current.find('|');
      ParameterToken token{current.substr(0, bar), std::nullopt};
      if (bar != std::string_view::npos) token.default_text = current.substr(bar + 1);
      if (is_parameter_name(token.name)) tokens.push_back(token);
    }
    if (dollar == std::string_view::npos) return tokens;
    text.remove_prefix(dollar + 1);
    ++piece;
  }
}

bool names_changed_culture(std::string_view text, const ChangedCultures& changed) {
  return changed_culture_named(text, changed).has_value();
}

std::optional<std::string_view> changed_culture_named(std::string_view text, const ChangedCultures& changed) {
  if (changed.contains(text)) return text;
  for (const ParameterToken& token : parameter_tokens(text))
    if (token.default_text && changed.contains(*token.default_text)) return token.default_text;
  return std::nullopt;
}

}  // namespace kelm::merge::transform::culture::parameters
