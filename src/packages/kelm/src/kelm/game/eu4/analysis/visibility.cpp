/*
 * Runs the visibility rules over a semantic index and gathers their findings by channel.
 * analyze_visibility_with_vanilla_index calls the rules one after another and appends each result,
 * so the order of its calls is the order of findings within a channel. Call resolution is shared:
 * unresolved_calls filters and reports, while resolves answers from a definition lookup and the
 * unscripted names, for one index or, through ResolvedAgainst, for two. The rules only read the
 * index and keep their repeat filters and scope tests local, so none depends on another having
 * run.
 */
#include "kelm/game/eu4/analysis/visibility.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/analysis/flag_reference_rule.h"
#include "kelm/game/eu4/analysis/localisation_rules.h"
#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/game/eu4/analysis/replaced_files.h"
#include "kelm/game/eu4/analysis/scope_type_rules.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"
#include "kelm/model/analysis/stale_vanilla_fallback.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::analysis {
namespace {

using model::semantic::SymbolDefinition;
using model::semantic::SymbolReference;
using script::reference::DefinitionLookup;

// Keep in step with the cases of resolves: a kind added only here would reach its default and have
// every call reported as unresolved.
bool is_call_kind(SymbolKind kind) {
  return kind == SymbolKind::ScriptedEffect || kind == SymbolKind::ScriptedTrigger || kind == SymbolKind::Event;
}

// Same-name definitions the game loads: a file replaced by a later one at the same path is not
// read at all, so its definitions duplicate nothing.
template <typename Keep>
DefinitionGroups loaded_definition_groups(const SemanticIndex& index, Keep&& keep) {
  // Which of two files at one path counts as replaced follows from the order of index.documents.
  const ReplacedFiles replaced = replaced_files_of_index(index);
  return group_definitions_by_name(index, std::forward<Keep>(keep), [&](std::string_view mod_id, std::string_view path) {
    return replaced.contains(mod_id, path);
  });
}

FindingSite site_of(const SymbolDefinition& d) { return {d.mod_id, d.path, d.line, d.column}; }

template <typename Record>
FindingSite site_of_record(const Record& r) {
  return {r.mod_id, r.path, r.line, r.column};
}

// Names the game gives a meaning without any scripted definition, by the calls they answer: an
// advisor type or an institution is a trigger of its own (`banking = 100`, in any letter case);
// an area, a region, a colonial region or another group of provinces is a scope, in triggers and
// effects alike (`colonial_cuba = { ... }`).
struct UnscriptedNames {
  std::unordered_set<std::string> triggers;  // lower-cased
  // Kept in the letter case of the index and matched exactly, unlike the triggers.
  std::unordered_set<std::string> scopes;
};

// Tries definitions of the call's own kind first, then for effects and triggers those of the other
// kind, and last the names that need no definition. Events have no such fallback.
bool resolves(const DefinitionLookup& lookup, const SymbolReference& reference, const UnscriptedNames& unscripted) {
  using script::reference::matching_definition_indices;
  using script::reference::resolve_cross_kind_reference_targets;
  switch (reference.kind) {
    case SymbolKind::Event:
      return !script::reference::resolve_event_reference_targets(lookup, reference).empty();
    case SymbolKind::ScriptedEffect: {
      auto targets = matching_definition_indices(lookup, reference, SymbolKind::ScriptedEffect);
      if (targets.empty()) targets = resolve_cross_kind_reference_targets(lookup, reference, SymbolKind::ScriptedTrigger);
      // Trigger names are not consulted here: `banking` called as an effect stays unresolved
      // unless a definition or a scope has that name.
      return !targets.empty() || unscripted.scopes.contains(reference.name);
    }
    case SymbolKind::ScriptedTrigger: {
      auto targets = matching_definition_indices(lookup, reference, SymbolKind::ScriptedTrigger);
      if (targets.empty()) targets = resolve_cross_kind_reference_targets(lookup, reference, SymbolKind::ScriptedEffect);
      // A scope name answers a trigger call as it does an effect call. Only the advisor and
      // institution names ignore case: `Banking` is lowered to `banking` before the lookup.
      return !targets.empty() || unscripted.scopes.contains(reference.name) ||
             unscripted.triggers.contains(util::ascii_lowercase(reference.name));
    }
    // Both callers filter with is_call_kind first, so calls do not get here.
    default:
      return false;
  }
}

}  // namespace

RuleFindings check_cross_mod_overshadow(const SemanticIndex& index) {
  RuleFindings out;
  const auto groups = loaded_definition_groups(index, is_call_kind);
  for (const auto& [key, members] : groups) {
    // Two definitions from the same mod are enough; check_mergeable_overlap is the rule that asks
    // for different mods. The finding points at the last member, and its evidence lists all of
    // them in group order.
    if (members.size() < 2) continue;
    out.add(make_rule_finding("cross-mod-overshadow",
                              fmt::format("duplicate definition: {} {}", symbol_kind_text(key.kind), key.name),
                              site_of(*members.back()), fmt::format("{}", fmt::join(definition_locations(members), "; ")),
                              FindingChannel::Strict, Severity::Error, 1.0F));
  }
  return out;
}

namespace {

bool names_a_trigger(std::string_view kind) {
  return kind == "advisor_type_definition" || kind == "institution_definition";
}

bool names_a_scope(std::string_view kind) {
  return kind == "area_definition" || kind == "region_definition" || kind == "superregion_definition" ||
         kind == "continent_definition" || kind == "provincegroup_definition" ||
         kind == "colonial_regions_definition" || kind == "trade_companies_definition";
}

// Adds to the names passed in, so that calls can be chained to merge the names of two indexes, as
// ResolvedAgainst does.
UnscriptedNames unscripted_names_of(const SemanticIndex& index, UnscriptedNames into = {}) {
  for (const auto& r : index.resource_references) {
    // Lowered here because resolves lowers the called name before looking it up; changing one side
    // alone would break the match.
    if (names_a_trigger(r.kind)) into.triggers.insert(util::ascii_lowercase(r.value));
    else if (names_a_scope(r.kind)) into.scopes.emplace(r.value.view());
  }
  return into;
}

// The calls of `references` for which `resolved` does not hold, each once per place.
template <typename Resolved>
RuleFindings unresolved_calls(const SemanticIndex& references, Resolved&& resolved, const VanillaSymbolIndex* vanilla) {
  RuleFindings out;
  RepeatFilter repeats;
  for (const auto& reference : references.symbol_references) {
    if (!is_call_kind(reference.kind)) continue;
    // Such a name still holds a parameter or a bracketed command, as in `$kind$_effect`, so its
    // text is not the name that will be called.
    if (reference.name.find_first_of("$[") != std::string::npos) continue;
    if (resolved(reference)) continue;
    const std::string line = std::to_string(reference.line);
    const std::string column = std::to_string(reference.column);
    // Line and column are part of the key, so one missing name called on two lines gives two
    // findings, while a reference recorded twice at one place gives one. Resolved calls never
    // reach the filter.
    if (!repeats.first({reference.mod_id, symbol_kind_text(reference.kind), reference.path, line, column,
                        reference.name})) {
      continue;
    }
    // A name missing from the index but known to the vanilla index is reported as a stale fallback
    // in place of an unresolved call. The `continue` keeps it from being reported as both. Without
    // a vanilla index every remaining call takes the general finding below.
    if (vanilla != nullptr) {
      if (const auto it = vanilla->find(reference.kind); it != vanilla->end() && it->second.contains(reference.name)) {
        out.add(model::analysis::stale_vanilla_fallback_finding(reference.mod_id.str(), reference.path.str(), reference.kind,
                                                                reference.name, reference.line, reference.column,
                                                                model::analysis::kStaleVanillaFallbackRationale));
        continue;
      }
    }
    out.add(make_rule_finding("unresolved-call-target",
                              fmt::format("unresolved call: {} {}", symbol_kind_text(reference.kind), reference.name),
                              site_of_record(reference), std::nullopt, FindingChannel::Strict, Severity::Error, 0.95F));
  }
  return out;
}

}  // namespace

// The lookup and the names are built once here and borrowed by the lambda, which is used only
// during this call.
RuleFindings check_unresolved_call_targets(const SemanticIndex& index, const VanillaSymbolIndex* vanilla) {
  const DefinitionLookup lookup(index);
  const auto unscripted = unscripted_names_of(index);
  return unresolved_calls(
      index, [&](const SymbolReference& reference) { return resolves(lookup, reference, unscripted); }, vanilla);
}

namespace {

// Whether a call of one index is answered by its own definitions or by those of another.
class ResolvedAgainst {
 public:
  // The workspace's names are collected first and the own ones added to them, so an area or
  // institution known to either index answers calls in both lookups.
  ResolvedAgainst(const SemanticIndex& own, const SemanticIndex& workspace)
      : own_(own), workspace_(workspace), unscripted_(unscripted_names_of(own, unscripted_names_of(workspace))) {}

  // The workspace is asked only when the own definitions give no answer.
  bool operator()(const SymbolReference& reference) const {
    return resolves(own_, reference, unscripted_) || resolves(workspace_, reference, unscripted_);
  }

 private:
  DefinitionLookup own_;
  DefinitionLookup workspace_;
  UnscriptedNames unscripted_;
};

}  // namespace

// Only calls recorded in `own` are reported; the workspace merely answers them. No vanilla index
// is passed, so the stale-fallback finding cannot arise here.
RuleFindings check_unresolved_call_targets_against(const SemanticIndex& own, const SemanticIndex& workspace) {
  return unresolved_calls(own, ResolvedAgainst(own, workspace), nullptr);
}

// The pointers refer to elements of own.symbol_references and stay valid only while that list is
// alive and unchanged. The conditions are those of unresolved_calls and must change with them, but
// repeats are not filtered: a reference recorded twice is returned twice.
std::vector<const SymbolReference*> unresolved_calls_against(const SemanticIndex& own, const SemanticIndex& workspace) {
  const ResolvedAgainst resolved(own, workspace);
  std::vector<const SymbolReference*> out;
  for (const auto& reference : own.symbol_references)
    if (is_call_kind(reference.kind) && reference.name.find_first_of("$[") == std::string::npos && !resolved(reference))
      out.push_back(&reference);
  return out;
}

RuleFindings check_invisible_scope_aliases(const SemanticIndex& index) {
  RuleFindings out;
  DynamicScopeTest dynamic_scope;
  RepeatFilter repeats;
  for (const auto& usage : index.alias_usages) {
    bool provided = false;
    // The first scope on the chain that provides the alias settles the question and ends the walk.
    // With none on the whole chain, `provided` stays false.
    script::reference::walk_scope_chain(index.scopes, usage.scope_id, [&](auto, const auto& node) {
      provided = node.aliases.contains(usage.alias);
      return provided;
    });
    // In a file whose scope comes from the caller, an alias absent from the chain may still be
    // supplied at run time, so nothing is reported.
    if (provided || dynamic_scope(usage.path)) continue;
    if (!repeats.first({usage.mod_id, usage.path, std::to_string(usage.line), std::to_string(usage.column),
                        usage.alias})) {
      continue;
    }
    // FROM and PREV depend on how the block is reached, which the index often cannot see.
    const bool weak = usage.alias == "FROM" || usage.alias == "PREV";
    // A missing ROOT is thus a strict error at 0.9, a missing FROM an advisory note at 0.3.
    out.add(make_rule_finding("invisible-scope-alias", fmt::format("invisible alias reference: {}", usage.alias),
                              site_of_record(usage), fmt::format("scope_id={}", usage.scope_id),
                              weak ? FindingChannel::Advisory : FindingChannel::Strict,
                              weak ? Severity::Info : Severity::Error, weak ? 0.3F : 0.9F));
  }
  return out;
}

// Compares the arguments of each scripted effect call with the parameters of the definition it
// resolves to. Calls without a matching effect are skipped, as check_unresolved_call_targets deals
// with them; one answered by a scripted trigger is not examined, since the other kind is not tried
// here.
RuleFindings check_missing_effect_parameters(const SemanticIndex& index) {
  RuleFindings out;
  const DefinitionLookup lookup(index);
  RepeatFilter repeats;
  for (const auto& reference : index.symbol_references) {
    if (reference.kind != SymbolKind::ScriptedEffect) continue;
    const auto targets = script::reference::matching_definition_indices(lookup, reference, SymbolKind::ScriptedEffect);
    // With several matching definitions only the first is compared. The bounds test guards the
    // indexing on the next line.
    if (targets.empty() || targets.front() >= index.symbol_definitions.size()) continue;
    const SymbolDefinition& definition = index.symbol_definitions[targets.front()];
    const std::unordered_set<std::string> given(reference.argument_names.begin(), reference.argument_names.end());

    std::vector<std::string> messages;
    // A parameter contract, where the definition has one, decides alone, and the plain parameter
    // lists are not read.
    if (definition.param_contract) {
      messages = param_contracts::unbound_parameters(*definition.param_contract, reference.name, given);
    } else {
      // With parameters `who` and `amount`, `amount` optional and no arguments given, only `who`
      // is reported.
      for (const auto& parameter : definition.parameters) {
        if (given.contains(parameter)) continue;
        if (std::ranges::find(definition.optional_parameters, parameter) != definition.optional_parameters.end()) {
          continue;
        }
        messages.push_back(fmt::format("unbound parameter: {} missing {}", reference.name, parameter));
      }
    }
    for (auto& message : messages) {
      // The message is part of the key, so two parameters missing from one call give two findings.
      // The filter has to run before the message is moved into the finding below.
      if (!repeats.first({reference.mod_id, reference.path, std::to_string(reference.line),
                          std::to_string(reference.column), message})) {
        continue;
      }
      out.add(make_rule_finding("missing-effect-parameter", std::move(message), site_of_record(reference),
                                fmt::format("definition location {}:{}", definition.path, definition.line),
                                FindingChannel::Strict, Severity::Error, 0.88F));
    }
  }
  return out;
}

RuleFindings check_mergeable_overlap(const SemanticIndex& index) {
  RuleFindings out;
  const auto groups = loaded_definition_groups(index, [](SymbolKind) { return true; });
  for (const auto& [key, members] : groups) {
    // `mods` keeps one entry per definition in group order, repeats included, so the evidence can
    // read "a -> b -> a". `distinct` only decides whether more than one mod is involved.
    std::vector<std::string> mods;
    std::set<std::string_view> distinct;
    for (const auto* d : members) {
      mods.push_back(d->mod_id.str());
      distinct.insert(d->mod_id);
    }
    if (distinct.size() < 2) continue;
    out.add(make_rule_finding(
        "mergeable-overlap",
        fmt::format("cross-mod same-name definition may change resolution target: {} {}", symbol_kind_text(key.kind),
                    key.name),
        site_of(*members.back()), fmt::format("{}", fmt::join(mods, " -> ")), FindingChannel::Advisory, Severity::Info, 0.7F));
  }
  return out;
}

// `vanilla` may be null: unresolved calls are then never reported as stale fallbacks, and modifier
// references are not checked.
RuleFindings analyze_visibility_with_vanilla_index(const SemanticIndex& index, const VanillaSymbolIndex* vanilla) {
  RuleFindings out;
  out.append(check_cross_mod_overshadow(index));
  out.append(check_unresolved_call_targets(index, vanilla));
  out.append(check_invisible_scope_aliases(index));
  out.append(check_missing_effect_parameters(index));
  out.append(check_unknown_scope_type(index));
  out.append(check_scope_type_mismatch(index));
  out.append(check_mergeable_overlap(index));
  out.append(check_flag_references(index));
  out.append(check_missing_localisation(index));
  out.append(check_duplicate_localisation(index));
  // Most mods use the base game's modifiers: without its names every such use would be reported.
  if (vanilla != nullptr && !vanilla->empty()) out.append(check_modifier_references(index));
  return out;
}

// Must be widened together with any rule that starts to read further keys from the index's key
// usages.
bool analyze_visibility_reads_key(std::string_view key) {
  // The scope inference reads `capital_scope`, which the scope-type rules read as well.
  return is_scope_type_rule_key(key) || key == "capital_scope";
}

// Covers the keys of the flag and localisation rules; a rule that reads other scalar assignments
// has to be added here.
bool analyze_visibility_reads_assignment(std::string_view key) {
  return classify_flag_key(key).has_value() || is_localisation_reference_key(key);
}

RuleFindings analyze_visibility(const SemanticIndex& index) {
  return analyze_visibility_with_vanilla_index(index, nullptr);
}

}  // namespace kelm::game::eu4::analysis
