/*
 * Holds one assignment against the schema rule already matched to it and appends a diagnostic for
 * each mismatch found. `check_matched_assignment` drives the work: scope and block-or-scalar shape
 * come first, then the checks on a scalar's text. The small accessors beside it read the value,
 * origin and severity out of a match, so that callers need not ask whether it came through an
 * alias or a plain field. Nothing is kept between calls; results go to the caller's vector in the
 * order the checks run.
 */
#include "kelm/game/eu4/editor/schema/schema_checks.h"

#include "kelm/game/eu4/coercion/three_decimal_names.h"
#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/interpret/values.h"
#include "kelm/game/schema/query/rule_ranking.h"
#include "kelm/util/ascii.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::CompiledAliasCategory;
using game::schema::compile::RuleOrigin;
using game::schema::compile::RuleSeverity;
using game::schema::query::CompiledAlias;
using game::schema::query::CwtQuery;
using game::schema::query::FieldMatch;

// Values the game stores with three decimals, by the alias that writes or reads them.
struct ThreeDecimalNames {
  CompiledAliasCategory::Kind category;
  std::span<const std::string_view> names;
};

// The same name may belong to more than one category, so a lookup has to agree on the category as
// well as on the name.
constexpr std::array<ThreeDecimalNames, 3> kThreeDecimals = {{
    {CompiledAliasCategory::Kind::Trigger, coercion::kThreeDecimalTriggers},
    {CompiledAliasCategory::Kind::Effect, coercion::kThreeDecimalEffects},
    {CompiledAliasCategory::Kind::Modifier, coercion::kThreeDecimalModifiers},
}};

// Exact and case-sensitive, by linear search.
bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// An alias is looked up by its own category and name. The key `value` tells nothing by itself, so
// there the alias whose block holds it decides: `value = 0.12345` counts inside a trigger or
// effect on the matching value list, and not when there is no enclosing alias.
bool reads_three_decimals(const FieldMatch& match, const CompiledAlias* enclosing_alias, std::string_view key) {
  if (match.is_alias())
    for (const auto& table : kThreeDecimals)
      if (match.alias->category.kind == table.category && listed(table.names, match.alias->name)) return true;
  if (key != "value" || !enclosing_alias) return false;
  const auto kind = enclosing_alias->category.kind;
  return (kind == CompiledAliasCategory::Kind::Trigger && listed(coercion::kThreeDecimalValueTriggers, enclosing_alias->name)) ||
         (kind == CompiledAliasCategory::Kind::Effect && listed(coercion::kThreeDecimalValueEffects, enclosing_alias->name));
}

std::string joined(std::span<const std::string> names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Applies to alias matches alone. The source label follows the alias's own origin, while the
// severity may also come from the field that referred to the alias.
void check_alias_scope(const CwtQuery& query, const FieldMatch& match, const interpret::ScopeContext& scopes,
                       const CheckedAssignment& a, std::vector<EditorDiagnostic>& out) {
  if (!match.is_alias()) return;
  const auto& alias = *match.alias;
  // The same test that ranked the candidates: an alias admitted for a scope name the pack does not
  // list (such as `capital_scope`) was chosen as fitting, so it must not be reported as misplaced.
  if (game::schema::query::alias_scope_admitted(query, scopes, alias)) return;
  const auto& alias_scopes = alias.attributes.scopes;
  out.push_back(finding(fmt::format("alias `{}` is scoped to {}, but current schema scope is {}", a.key,
                                    joined(alias_scopes), joined(scopes)),
                        "V007", rule_source(alias.origin == RuleOrigin::Supplemental), a.key_span,
                        match_severity(match, EditorSeverity::Error)));
}

// Tells the user what the game keeps of a longer number. `0.12345` splits into integer `0`, kept
// `123` and dropped `45`, so it is reported as read as `0.123`; `1.2500` drops one `0` and gets
// the milder message, since its value does not change.
void check_three_decimals(const CheckedAssignment& a, std::vector<EditorDiagnostic>& out) {
  const auto number = interpret::numeric_text(a.scalar);
  if (!number) return;
  const auto dot = number->find('.');
  // Three decimals or fewer lose nothing. With at least four, the cuts at `dot + 1` and `dot + 4`
  // below stay inside the text and `dropped` has at least one digit.
  if (dot == std::string::npos || number->size() - dot - 1 < 4) return;
  // The pieces below are views into `number`, so it must stay alive until the message is
  // formatted.
  const std::string_view text = *number;
  const auto integer = text.substr(0, dot);
  const auto kept = text.substr(dot + 1, 3);
  const auto dropped = text.substr(dot + 4);
  const bool zeros = std::all_of(dropped.begin(), dropped.end(), [](char c) { return c == '0'; });
  auto message =
      zeros ? fmt::format("`{}` keeps three decimals: the game reads `{}` as `{}.{}`; the dropped digits are zeros, "
                          "so the value is unchanged",
                          a.key, text, integer, kept)
            : fmt::format("`{}` keeps three decimals: the game reads `{}` as `{}.{}` and discards `{}`", a.key, text,
                          integer, kept, dropped);
  out.push_back(finding(std::move(message), "V008", "kelm-detect", a.value_span, EditorSeverity::Information));
}

}  // namespace

// For a match that is not an alias, `field` is dereferenced unchecked and so must be set.
const game::schema::query::CompiledRuleValue& match_rule(const FieldMatch& match) {
  return match.is_alias() ? match.alias->value : match.field->value;
}

bool match_is_supplemental(const FieldMatch& match) {
  return (match.is_alias() ? match.alias->origin : match.field->origin) == RuleOrigin::Supplemental;
}

// A severity stated by the rule wins; `fallback` is what the calling check would use when the rule
// is silent.
EditorSeverity severity_of(const game::schema::compile::CompiledFieldAttributes& attributes,
                           EditorSeverity fallback) {
  if (!attributes.severity) return fallback;
  // There is no default case, so a severity added to the enum falls through to `fallback` until it
  // is mapped here.
  switch (*attributes.severity) {
    case RuleSeverity::Error: return EditorSeverity::Error;
    case RuleSeverity::Warning: return EditorSeverity::Warning;
    case RuleSeverity::Info: return EditorSeverity::Information;
  }
  return fallback;
}

// An alias without a severity of its own passes on to the field, so `field` must be set for alias
// matches too.
EditorSeverity match_severity(const FieldMatch& match, EditorSeverity fallback) {
  if (match.is_alias() && match.alias->attributes.severity) return severity_of(match.alias->attributes, fallback);
  return severity_of(match.field->attributes, fallback);
}

std::string_view rule_source(bool supplemental) { return supplemental ? "kelm-cwtools" : "cwtools"; }

// The single place where parser spans become the editor's zero-based ranges. Code and source are
// copied into strings, so the views passed in need not outlive the call.
EditorDiagnostic finding(std::string message, std::string_view code, std::string_view source,
                         const script::parser::SpanRange& span, EditorSeverity severity) {
  return EditorDiagnostic{std::move(message), std::string(code), std::string(source), zero_based_range(span),
                          severity};
}

void check_matched_assignment(const CwtQuery& query, const TypeInstanceIndex* index, const FieldMatch& match,
                              const interpret::ScopeContext& scopes, const CompiledAlias* enclosing_alias,
                              const CheckedAssignment& a, std::vector<EditorDiagnostic>& out) {
  // Runs before the early returns below, so a misplaced alias is reported for blocks and
  // parameterised values as well.
  check_alias_scope(query, match, scopes, a, out);
  const auto& rule = match_rule(match);
  const auto source = rule_source(match_is_supplemental(match));
  const auto severity = match_severity(match, EditorSeverity::Error);
  // A shape mismatch does not end the function: a scalar written where the rule wants a block goes
  // on to the checks below, which is why the reference check asks again that the rule is not a
  // block.
  if (rule.is_block() != a.value_is_block) {
    const auto shape = [](bool block) { return block ? "block" : "scalar"; };
    out.push_back(finding(fmt::format("value for `{}` is a schema {}, but this assignment uses a {}", a.key,
                                      shape(rule.is_block()), shape(a.value_is_block)),
                          "V006", source, a.value_span, severity));
  }
  if (a.value_is_block) return;
  const auto text = a.scalar.as_text();
  // A `$` marks text that is filled in later, so its present spelling cannot be held against a
  // list or a number type.
  if (text.find('$') != std::string::npos) return;

  if (const auto reference = interpret::parse_rule_reference(rule.text); reference && !rule.is_block()) {
    // Without a value list for the reference there is nothing to compare with, and the value
    // passes without a finding.
    const auto values = interpret::reference_values(query, index, reference->kind_word, reference->name);
    if (values && !interpret::reference_accepts_value(query, *values, text))
      out.push_back(finding(fmt::format("value `{}` for `{}` is not in schema {} `{}` (allowed: {})", text, a.key,
                                        interpret::reference_kind_word(values->kind), values->name,
                                        interpret::preview_values(values->values())),
                            "V003", source, a.value_span, severity));
  }
  const auto spec = game::schema::query::numeric_spec(rule);
  if (spec && !interpret::matches_numeric_spec(*spec, a.scalar))
    out.push_back(finding(fmt::format("value `{}` for `{}` does not match schema type `{}`", text, a.key,
                                      game::schema::query::numeric_spec_label(*spec)),
                          "V005", source, a.value_span, severity));
  // The comparison ignores case, so spellings such as `Yes` or `NO` under a boolean rule are
  // caught here. It stands apart from the type check above because the message explains how the
  // game reads the word.
  if (spec && spec->kind == game::schema::query::NumericSpec::Kind::Bool && a.scalar.is_identifier() &&
      (util::ascii_iequal(text, "yes") || util::ascii_iequal(text, "no")))
    out.push_back(finding(fmt::format("`{}` is read as false: the game compares against the exact lowercase `yes`, "
                                      "so `{}` is not a boolean",
                                      a.key, text),
                          "V009", "kelm-detect", a.value_span, severity));
  // Comes last and reports at information level whatever severity the rule states, because the
  // number is valid and merely loses precision.
  if (reads_three_decimals(match, enclosing_alias, a.key)) check_three_decimals(a, out);
}

}  // namespace kelm::game::eu4::editor::schema
