#pragma once
// The visibility and resolution analysis of one playset-wide semantic index: ten rules run in a
// fixed order, each appending its strict and advisory findings, then, when the base game's names
// are given, the modifier reference rule. Pure functions of the index.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::analysis {

using model::semantic::SemanticIndex;
using model::semantic::SymbolKind;

// The names the base game defines, per kind: each definition's name and, except for events, its
// lookup name. A present index with no entries behaves like an absent one.
using VanillaSymbolIndex = std::map<SymbolKind, std::unordered_set<std::string>>;

RuleFindings analyze_visibility_with_vanilla_index(const SemanticIndex& index,
                                                   const VanillaSymbolIndex* vanilla);

// The same analysis without base-game names (the language server's entry).
RuleFindings analyze_visibility(const SemanticIndex& index);

// Whether `analyze_visibility`, or the scope inference of the index build before it, reads key
// usages of `key`: an index that keeps only those key usages gets the same findings and the
// same inferred scopes. (The modifier rule, which reads others, runs only with base-game names.)
bool analyze_visibility_reads_key(std::string_view key);

// The same for scalar assignments: `analyze_visibility` reads only those of flag commands and of
// the fields that name localisation keys. (The modifier rule reads others.)
bool analyze_visibility_reads_assignment(std::string_view key);

// Rules 1 to 4 and 7, in catalogue order; the others live with their own concerns.
RuleFindings check_cross_mod_overshadow(const SemanticIndex& index);
RuleFindings check_unresolved_call_targets(const SemanticIndex& index, const VanillaSymbolIndex* vanilla);
RuleFindings check_invisible_scope_aliases(const SemanticIndex& index);
RuleFindings check_missing_effect_parameters(const SemanticIndex& index);
RuleFindings check_mergeable_overlap(const SemanticIndex& index);

// The unresolved calls of `own` (one document's records, such as an editor's unsaved text)
// when the definitions of both `own` and `workspace` are in effect.
RuleFindings check_unresolved_call_targets_against(const SemanticIndex& own, const SemanticIndex& workspace);

// The calls of `own` (scripted effects and triggers, events) that neither the definitions of
// `own` nor those of `workspace` answer, in `own`'s order; a call whose name a parameter or a
// computed value makes is left out. `workspace` is read for its definitions and the names the
// game gives a meaning without one (advisor types, institutions, areas and other scopes).
std::vector<const model::semantic::SymbolReference*> unresolved_calls_against(const SemanticIndex& own,
                                                                               const SemanticIndex& workspace);

}  // namespace kelm::game::eu4::analysis
