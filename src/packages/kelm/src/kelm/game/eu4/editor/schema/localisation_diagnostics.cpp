/*
 * Reports localisation keys that the rules require of a document's definitions but that the
 * workspace does not define. The text overload parses and hands its statements to the other
 * overload, which does the work. That one collects the definitions, finds the active subtypes of
 * each, derives a key from each requirement that applies, and looks the distinct keys up in the
 * known set. Each finding points at the definition's name or at the field value that supplied the
 * key.
 */
#include "kelm/game/eu4/editor/schema/localisation_diagnostics.h"

#include "kelm/game/eu4/editor/schema/definition_entries.h"
#include "kelm/game/eu4/editor/schema/interpret/aliases.h"
#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

#include <algorithm>
#include <tuple>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::CompiledRoot;
using game::schema::compile::CompiledRuleField;
using game::schema::compile::RuleOrigin;
using game::schema::query::CwtQuery;
using game::schema::query::RuleContext;

// Every `$` is replaced, not just the first: `$_desc` with the name `foo` gives `foo_desc`.
std::string replace_dollars(std::string_view text, std::string_view name) {
  std::string out;
  for (const char c : text) {
    if (c == '$')
      out += name;
    else
      out += c;
  }
  return out;
}

interpret::SubtypeNames definition_subtypes(const CwtQuery& query, const CompiledRoot& root,
                                            model::game_path::GamePath path, const DefinitionEntry& definition) {
  interpret::SubtypeNames active;
  const auto bound = query.bind_context(path, definition.key_path);
  // The subtype bound from the path is put in first, so add_definition_subtypes adds to a set that
  // already holds it.
  if (bound.kind == RuleContext::Kind::Subtype) active.insert(bound.subtype->name);
  std::optional<std::string_view> definition_key;
  if (root.type_per_file)
    definition_key = path.file_stem();
  else if (definition.key_path.size() > root.skip_root_key.size())
    definition_key = definition.key_path[root.skip_root_key.size()];
  interpret::add_definition_subtypes(query, root, definition_key, definition.statements, active);
  return active;
}

// The key one scalar requirement asks of a definition, and where to report it.
std::optional<RequiredLocalisationKey> required_key(const CompiledRuleField& requirement,
                                                    const DefinitionEntry& definition) {
  const bool supplemental = requirement.origin == RuleOrigin::Supplemental;
  const std::string_view templ = requirement.value.text;
  if (templ.find('$') != std::string_view::npos) {
    // A template with `$` cannot be filled in without a name, so such a definition asks for
    // nothing.
    if (!definition.name) return std::nullopt;
    return RequiredLocalisationKey{replace_dollars(templ, definition.name->text), definition.name->range,
                                   supplemental};
  }
  // Without `$` the template names a field whose value is the key itself. The first scalar
  // assignment to that field counts, and a definition without one requires nothing.
  for (const auto& s : definition.statements)
    if (s.is_assignment() && s.key() == templ && s.value().is_scalar())
      return RequiredLocalisationKey{s.value().scalar().as_text(), zero_based_range(s.value().span()),
                                     supplemental};
  return std::nullopt;
}

}  // namespace

EditorDiagnostic missing_localisation_diagnostic(const RequiredLocalisationKey& required) {
  return EditorDiagnostic{
      .message = "localisation key not found: " + required.key,
      .code = std::string("missing-localisation"),
      .source = std::string(required.supplemental ? "kelm-cwtools" : "cwtools"),
      .range = required.range,
      .severity = EditorSeverity::Warning,
  };
}

KnownLocalisationKeys::KnownLocalisationKeys(std::span<const model::semantic::LocalisationDefinition> entries) {
  keys_.reserve(entries.size());
  // Keys that occur in several entries, for instance one per language, collapse into a single
  // element.
  for (const auto& entry : entries) keys_.insert(entry.key.view());
}

bool requires_localisation(const CwtQuery& query, model::game_path::GamePath document_path) {
  const auto* root = query.bind_root(document_path);
  // A path that no root covers has no requirements.
  return root && !root->localisation.empty();
}

std::vector<EditorDiagnostic> localisation_diagnostics(const CwtQuery& query, model::game_path::GamePath document_path,
                                                       std::string_view text, const KnownLocalisationKeys& known) {
  // Tested before parsing, so documents without localisation rules cost no parse.
  if (!requires_localisation(query, document_path)) return {};
  // The parser's own diagnostics are not passed on. `parsed` owns the statements and stays alive
  // until the call below returns.
  const auto [parsed, parse_diagnostics] = script::parse_cache::parse_clausewitz_for_path(document_path.as_str(), text);
  return localisation_diagnostics(query, document_path, parsed.statements, known);
}

std::vector<EditorDiagnostic> localisation_diagnostics(const CwtQuery& query, model::game_path::GamePath document_path,
                                                       std::span<const script::parser::AstStatement> statements,
                                                       const KnownLocalisationKeys& known) {
  const auto* root = query.bind_root(document_path);
  // Repeated here because this overload can also be called directly, without the test above.
  if (!root || root->localisation.empty()) return {};

  std::vector<RequiredLocalisationKey> required;
  for (const auto& definition : collect_by_key_path(*root, statements, root->skip_root_key, {}, document_path)) {
    const auto active = definition_subtypes(query, *root, document_path, definition);
    for (const auto& requirement : root->localisation) {
      // Block requirements carry no key template, and a requirement bound to a subtype applies
      // only when the definition's active subtypes meet its conditions.
      if (requirement.value.is_block() || !interpret::candidate_conditions_met(active, requirement)) continue;
      if (auto key = required_key(requirement, definition)) required.push_back(std::move(*key));
    }
  }
  // Brings equal keys at the same place together, as unique removes only neighbours. Stability
  // matters too: among such repeats the requirement listed first stays in front and survives.
  std::stable_sort(required.begin(), required.end(), [](const auto& a, const auto& b) {
    return std::tie(a.key, a.range.start.line, a.range.start.character) <
           std::tie(b.key, b.range.start.line, b.range.start.character);
  });
  required.erase(std::unique(required.begin(), required.end(),
                             [](const auto& a, const auto& b) {
                               // `supplemental` is left out of the comparison, so a pack rule and
                               // a supplemental one asking for the same key at the same place give
                               // one finding, with the source of the earlier.
                               return a.key == b.key && a.range == b.range;
                             }),
                 required.end());

  std::vector<EditorDiagnostic> findings;
  for (const auto& r : required)
    if (!known.contains(r.key)) findings.push_back(missing_localisation_diagnostic(r));
  // The findings are still in key order at this point; this puts them into the order promised to
  // callers.
  sort_and_deduplicate(findings);
  return findings;
}

}  // namespace kelm::game::eu4::editor::schema
