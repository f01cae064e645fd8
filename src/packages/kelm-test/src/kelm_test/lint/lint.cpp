/*
 * Lints each expanded case and works out what its script can reach. `lint` indexes the collected
 * events by id, then runs one short-lived `CaseLinter` per case, which checks the start tag and
 * the fired events and gathers the script blocks. Each gathered block is parsed and passed to
 * `check_block_keys`, for keys of the wrong kind, and to `scan_scope_reach`, for countries, global
 * flags and unknown reach; a fired event's body gets only the second. Findings of all cases go to
 * one shared vector, while each case fills its own `StaticAnalysis`.
 */
#include "kelm_test/lint/lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::lint {
namespace {

using diagnostic::DiagnosticCode;
using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;
using kelm_annotation::source::SourceSpan;

// Blocks that keep the scope they are in.
constexpr std::array<std::string_view, 16> kLogicAndWrapperKeys = {
    "if",       "else_if",   "else",          "OR",            "AND",          "NOT",
    "NOR",      "NAND",      "limit",         "tooltip",       "modifier",     "ai_chance",
    "hidden_effect", "hidden_trigger", "custom_tooltip", "mean_time_to_happen",
};

// The parts of a fired event's body whose reach counts.
constexpr std::array<std::string_view, 4> kEventParts = {"after", "option", "trigger", "immediate"};

// Severity is fixed at error, so `bypassable` is what sets one lint finding apart from another in
// weight.
diagnostic::Diagnostic lint_finding(DiagnosticCode code, const SourceSpan& span, std::string message, bool bypassable) {
  return diagnostic::Diagnostic{code, diagnostic::DiagnosticSeverity::error, span, std::move(message), bypassable};
}

// Tests the form of the text only. `known_tags` is not consulted, so a country nobody defined
// still counts as reached.
bool is_tag(std::string_view text) { return kelm_annotation::value::Tag::parse(text).has_value(); }

// A word that names a country adds it; NOT and AND look like tags but are logic.
void note_country(std::string_view text, StaticAnalysis& analysis) {
  if (text != "NOT" && text != "AND" && is_tag(text)) analysis.countries.emplace(text);
}

void note_scalar(const AstValue& value, StaticAnalysis& analysis) {
  const auto& scalar = value.scalar();
  if (scalar.is_identifier() || scalar.is_string()) note_country(scalar.as_text(), analysis);
}

// The first reason is kept and later ones are dropped. The doubled braces are format escapes:
// `every_country` gives "every_country = { ... } may change scope or reach other countries".
void note_unknown(std::string_view key, StaticAnalysis& analysis) {
  if (!analysis.unknown_effect)
    analysis.unknown_effect = fmt::format("{} = {{ ... }} may change scope or reach other countries", key);
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

std::vector<AstStatement> parsed_script(std::string_view text) {
  // What parses is used; the problems are collection's to report.
  return kelm::game::eu4::script::parser::parse_clausewitz_content("lint.txt", text).first.statements;
}

// A block of script a case runs or checks, and where it was written.
struct ScriptBlock {
  // A view, not a copy: blocks live only inside `run`, and the expanded case their text comes from
  // outlives that call.
  std::string_view script;
  SourceSpan span;
};

// Good for one `run` only, since that moves the analysis out. It keeps references to everything it
// is given, so those objects must outlive it.
class CaseLinter {
 public:
  CaseLinter(const plan::ExpandedCase& expanded, const std::map<std::string, const collect::EventDefinition*>& events,
             const LintContext& context, std::vector<diagnostic::Diagnostic>& diagnostics)
      : expanded_(expanded), events_(events), context_(context), diagnostics_(diagnostics) {}

  StaticAnalysis run() {
    const model::TestCase& c = expanded_.case_;
    // Added before the tag is checked, so a case with an undefined country still gets a usable
    // analysis.
    analysis_.countries.insert(c.start.tag);
    if (context_.known_tags && !context_.known_tags->contains(c.start.tag))
      diagnostics_.push_back(lint_finding(DiagnosticCode::unknown_tag, c.origin,
                                          fmt::format("country {} is not defined by the mod or base game", c.start.tag),
                                          true));
    // Fixtures come first, then the steps in order; effect blocks are linted before conditions.
    std::vector<ScriptBlock> effects;
    std::vector<ScriptBlock> conditions;
    for (const collect::Fixture& fixture : expanded_.fixtures) {
      if (fixture.effect) effects.push_back({fixture.effect->text, fixture.effect->span});
      if (fixture.check)
        for (const auto& condition : *fixture.check) conditions.push_back({condition.text, condition.span});
    }
    for (const model::Step& step : c.steps) {
      if (const auto* fire = std::get_if<model::Step::Fire>(&step.action)) {
        // Handled at once rather than queued, so findings on fired events precede those on script
        // blocks whatever the step order. The same holds for `unknown_effect`: an uncollected
        // event fired in the last step is named there even if an earlier effect step also has an
        // unknown block.
        lint_fire(fire->event.display(), step.span);
      } else if (const auto* effect = std::get_if<model::Step::Effect>(&step.action)) {
        effects.push_back({effect->script, step.span});
      } else if (const auto* expect = std::get_if<model::Step::Expect>(&step.action)) {
        for (const auto& condition : expect->conditions) conditions.push_back({condition.text, condition.span});
      }
    }
    for (const ScriptBlock& block : effects) lint_block(block, BlockKind::effect);
    for (const ScriptBlock& block : conditions) lint_block(block, BlockKind::condition);
    return std::move(analysis_);
  }

 private:
  // Three outcomes: a collected, fireable event has its body scanned; a collected but unfireable
  // one gives a finding and leaves the analysis alone; an uncollected one gives a finding and
  // marks the reach unknown.
  void lint_fire(const std::string& id, const SourceSpan& span) {
    const auto found = events_.find(id);
    if (found != events_.end() && found->second->fireable) {
      // Only the named parts directly under the event are entered. `option = { FRA = { ... } }`
      // adds FRA, while a `country_event = { ... }` inside an option makes the reach unknown,
      // because that key is neither a wrapper nor a tag.
      for (const AstStatement& part : parsed_script(found->second->body))
        if (part.is_assignment() && one_of(kEventParts, part.key()) && part.value().is_block())
          scan_scope_reach(part.value().items(), analysis_);
      return;
    }
    if (found != events_.end()) {
      // The one lint finding that cannot be bypassed: here the event's definition is at hand, so
      // the refusal does not rest on incomplete knowledge.
      diagnostics_.push_back(lint_finding(DiagnosticCode::unsupported_target, span,
                                          fmt::format("{} must declare hidden = yes and is_triggered_only = yes to be "
                                                      "fired",
                                                      id),
                                          false));
      return;
    }
    // Set whichever finding follows, so the case still counts as having unknown reach when that
    // finding is bypassed.
    if (!analysis_.unknown_effect) analysis_.unknown_effect = fmt::format("fires {}, whose body was not collected", id);
    // "Not defined" needs a known set that lacks the id. With no set, or with the id in it, the
    // event may exist, so the finding says only that it could not be verified.
    if (context_.known_events && !context_.known_events->contains(id))
      diagnostics_.push_back(lint_finding(DiagnosticCode::unknown_event, span, fmt::format("event {} is not defined", id), true));
    else
      diagnostics_.push_back(lint_finding(
          DiagnosticCode::unsupported_target, span,
          fmt::format("cannot verify that {} is hidden and triggered-only; it was not collected", id), true));
  }

  // One parse serves both passes. The kind matters only to the key check: a condition adds
  // countries and global flags to the analysis just as an effect does.
  void lint_block(const ScriptBlock& block, BlockKind kind) {
    const std::vector<AstStatement> statements = parsed_script(block.script);
    check_block_keys(statements, block.span, context_, kind, diagnostics_);
    scan_scope_reach(statements, analysis_);
  }

  const plan::ExpandedCase& expanded_;
  const std::map<std::string, const collect::EventDefinition*>& events_;
  const LintContext& context_;
  std::vector<diagnostic::Diagnostic>& diagnostics_;
  StaticAnalysis analysis_;
};

}  // namespace

void check_block_keys(std::span<const AstStatement> statements, const SourceSpan& span, const LintContext& context,
                      BlockKind kind, std::vector<diagnostic::Diagnostic>& diagnostics) {
  // With one set missing, a name valid in both kinds of block could not be told from one in the
  // wrong block.
  if (!context.effect_names || !context.trigger_names) return;
  const bool effects = kind == BlockKind::effect;
  const std::set<std::string>& own = effects ? *context.effect_names : *context.trigger_names;
  const std::set<std::string>& other = effects ? *context.trigger_names : *context.effect_names;
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) continue;
    const std::string key(statement.key());
    // Reported only if the name is in the other set and not in this one. A name in neither set is
    // unknown to lint and passes silently, as does a name in both.
    if (!other.contains(key) || own.contains(key)) continue;
    diagnostics.push_back(
        effects ? lint_finding(DiagnosticCode::trigger_as_effect, span,
                               fmt::format("{} is a trigger, but this block runs effects", key), true)
                : lint_finding(DiagnosticCode::effect_as_trigger, span,
                               fmt::format("{} is an effect, but this block is a condition", key), true));
  }
}

// In `FRA = { if = { limit = { war_with = ENG } } }` the scan adds FRA from the key, descends
// through `if` and `limit`, and adds ENG from the value. At a block such as `any_country = { ...
// }` it notes the key and does not look inside, so once `unknown_effect` is set, `countries` and
// `global_state` may be incomplete.
void scan_scope_reach(std::span<const AstStatement> statements, StaticAnalysis& analysis) {
  for (const AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    const AstValue& value = statement.value();
    if (statement.is_item()) {
      if (value.is_block())
        note_unknown("", analysis);
      else
        note_scalar(value, analysis);
      continue;
    }
    const std::string_view key = statement.key();
    if (key == "set_global_flag" || key == "clr_global_flag" || key == "has_global_flag") analysis.global_state = true;
    // Runs before the value is looked at, so a tag counts whether it opens a scope or takes a
    // plain value. `NOT` and `AND` are passed over here but still descended into below.
    note_country(key, analysis);
    if (!value.is_block()) {
      note_scalar(value, analysis);
    } else if (one_of(kLogicAndWrapperKeys, key) || is_tag(key)) {
      // Parsed trees are bounded in depth, so the recursion is too.
      scan_scope_reach(value.items(), analysis);
    } else {
      note_unknown(key, analysis);
    }
  }
}

// The map points into `expansion.events`, which must stay unchanged while the cases are linted.
// Findings follow case order; if two cases shared an index, the later analysis would replace the
// earlier.
LintOutcome lint(const plan::Expansion& expansion, const LintContext& context) {
  std::map<std::string, const collect::EventDefinition*> events;
  for (const collect::EventDefinition& event : expansion.events) events[event.id.display()] = &event;  // later wins
  LintOutcome outcome;
  for (const plan::ExpandedCase& expanded : expansion.cases)
    outcome.analyses.insert_or_assign(expanded.index, CaseLinter(expanded, events, context, outcome.diagnostics).run());
  return outcome;
}

}  // namespace kelm_test::lint
