/*
 * Walks a callable's body and notes the parameter tokens in places where a culture is expected.
 * `statements` and `assignment` recurse together through the blocks, keeping the rule context at
 * the current depth, and `note_text` files what they find in the caller's tables. A token is
 * listed as a culture parameter whether or not it has a default; the changed-default table and the
 * sites depend on the changed cultures.
 */
#include "kelm/merge/transform/culture/parameters/culture_parameter_collection.h"

#include <string_view>

#include "kelm/game/eu4/cultures/culture_context.h"
#include "kelm/game/eu4/cwt/rule_pack.h"

namespace kelm::merge::transform::culture::parameters {
namespace {

using game::eu4::cultures::CultureContextWalk;
using game::eu4::script::parser::AstStatement;

struct ParameterWalk {
  CultureContextWalk& bindings;
  model::game_path::GamePath path;
  std::vector<std::string>& chain;
  const Callable& callable;
  const ChangedCultures& changed;
  CultureParameterTable& culture_parameters;
  ChangedDefaultTable& changed_defaults;
  std::vector<ChangedDefaultSite>* sites;

  void note_text(std::string_view text, game::eu4::script::parser::SpanRange span) {
    const auto tokens = parameter_tokens(text);
    // A plain culture name without tokens ends here: it is no parameter, so neither table gets it.
    if (tokens.empty()) return;
    for (const ParameterToken& token : tokens)
      culture_parameters[{callable.first, callable.second, std::string(token.name)}].insert(path.to_owned());
    // With norse changed, `$c|norse$` gives the culture parameter `c`, an entry in
    // `changed_defaults` and one site; `$c$` gives only the first.
    if (!names_changed_culture(text, changed)) return;
    changed_defaults[callable].insert(path.to_owned());
    if (sites == nullptr) return;
    // Tokens of one text share its start position, so two changed defaults in it give two sites
    // with one location.
    for (const ParameterToken& token : tokens)
      if (token.default_text && changed.contains(*token.default_text))
        sites->push_back({callable, std::string(token.name), std::string(*token.default_text), path.to_owned(), {},
                          span.start.line, span.start.column});
  }

  void statements(std::span<const AstStatement> list) {
    for (const AstStatement& statement : list)
      if (statement.is_assignment()) assignment(statement);
  }

  void assignment(const AstStatement& statement) {
    const std::string_view key = statement.key();
    const auto roles = bindings.classify(key);
    if (roles.key_is_culture) note_text(key, statement.key_span());
    const auto& value = statement.value();
    if (value.is_block()) {
      chain.emplace_back(key);
      bindings.enter(key);
      statements(value.items());
      bindings.leave();
      chain.pop_back();
      return;
    }
    // The key's spelling catches fields the rules do not mark: a key containing `culture` in lower
    // case counts unless its value is a culture group.
    const bool culture_named = !roles.value_is_culture_group && key.find("culture") != std::string_view::npos;
    if (roles.value_is_culture || culture_named) note_text(value.scalar().text_view(), value.span());
  }
};

}  // namespace

void collect_culture_parameters(std::span<const AstStatement> statements, model::game_path::GamePath path,
                                std::vector<std::string>& chain, const Callable& callable,
                                const ChangedCultures& changed, CultureParameterTable& culture_parameters,
                                ChangedDefaultTable& changed_defaults, std::vector<ChangedDefaultSite>* sites) {
  CultureContextWalk bindings(game::eu4::cwt::cwt_query(), path);
  for (const std::string& key : chain) bindings.enter(key);
  ParameterWalk walk{bindings, path, chain, callable, changed, culture_parameters, changed_defaults, sites};
  walk.statements(statements);
}

}  // namespace kelm::merge::transform::culture::parameters
