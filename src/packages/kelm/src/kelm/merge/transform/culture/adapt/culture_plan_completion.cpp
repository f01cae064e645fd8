/*
 * Turns a correspondence into the finished plan, or findings into a withheld one.
 * complete_culture_plan keeps a copy of the undecided renames, lets decided_culture_plan validate
 * the mapping, review parameters and rewrite files, and then takes out the files that undecided
 * cultures touch. The steps share one CulturePlan and add to its notes, paths and documents, so
 * order matters: the mapping must be set before the review and the rewriting read it, and setting
 * aside comes last because it removes what they added. Doubtful content becomes a note, while a
 * failed parameter review or syntax tree lookup ends in an error.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "kelm/game/eu4/cultures/culture_rewrite.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/culture/adapt/culture_group_move_notes.h"
#include "kelm/merge/transform/culture/adapt/culture_plan_steps.h"
#include "kelm/merge/transform/culture/adapt/culture_references_to.h"
#include "kelm/merge/transform/culture/adapt/culture_validation_error.h"
#include "kelm/merge/transform/culture/adapt/parameter_decisions.h"
#include "kelm/merge/transform/culture/parameters/culture_parameter_review.h"
#include "kelm/merge/transform/derived_document.h"
#include "kelm/util/assert.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

namespace cultures = game::eu4::cultures;
using model::game_path::GamePathBuf;
using PathSet = std::set<GamePathBuf>;
using ReferencePairs = std::set<std::pair<std::string, std::string>>;

constexpr std::string_view kRetainedPathNote =
    "culture adaptation needs the complete playset reference index; a retained-path analysis cannot prove reference "
    "closure";
constexpr std::string_view kUserFiltersNote =
    "culture adaptation cannot prove reference closure with extra_ignore_patterns; analyze without user file filters "
    "before accepting the transformation";

// Text that does not parse as a game path is passed over without a note.
void add_path(PathSet& paths, std::string_view text) {
  if (auto path = GamePathBuf::parse(text)) paths.insert(std::move(*path));
}

// The mod half of each pair is dropped, so the same file in two mods gives one path.
void add_reference_paths(PathSet& paths, const ReferencePairs& references) {
  for (const auto& [mod, path] : references) add_path(paths, path);
}

std::vector<std::string> finding_messages(std::span<const cultures::CultureFinding> findings) {
  std::vector<std::string> messages;
  for (const auto& finding : findings) messages.push_back(finding.message);
  return messages;
}

// Every culture of the base game that some mod's module does not define.
std::map<std::string, std::string> cultures_missing_from_a_mod(const CulturePlanContext& context) {
  // Only the keys matter; the values stay empty because the reference search takes the same map
  // type as the renames. With base cultures a and b, a mod defining both and a mod defining only
  // a, the result is b alone. With no mods the result is empty.
  std::map<std::string, std::string> missing;
  for (const auto& [name, definition] : context.base.cultures) {
    const bool dropped = std::ranges::any_of(
        context.mods, [&](const cultures::CultureCatalog& mod) { return !mod.cultures.contains(name); });
    if (dropped) missing.emplace(name, std::string());
  }
  return missing;
}

// The first mod module, in dependency order, that defines the culture.
const cultures::CultureDefinition* first_mod_definition(const CulturePlanContext& context, const std::string& name) {
  // The pointer leads into the context's catalogues; null means that no mod defines the culture.
  for (const auto& mod : context.mods)
    if (const auto found = mod.cultures.find(name); found != mod.cultures.end()) return &found->second;
  return nullptr;
}

// The cultures before the renames (the base game's, and each source only a mod defines) and
// after them (each source replaced by its target as the first mod defining it has it).
struct EffectiveCultureTables {
  cultures::CultureTable ancestor;
  cultures::CultureTable result;
};

// With a base of a and c and the rename a to b, the ancestor table is a and c, and the result
// table is c and b, where b carries the first mod's definition.
EffectiveCultureTables effective_tables(const CulturePlanContext& context,
                                        const std::map<std::string, std::string>& renames) {
  EffectiveCultureTables tables{context.base.cultures, {}};
  for (const auto& [source, target] : renames) {
    // The base game's definition of a source takes precedence; a mod's is borrowed only when the
    // base has none.
    if (tables.ancestor.contains(source)) continue;
    if (const auto* definition = first_mod_definition(context, source)) tables.ancestor.emplace(source, *definition);
  }
  tables.result = tables.ancestor;
  // Two sources with the same target end as one entry, since the same definition is assigned
  // twice.
  for (const auto& [source, target] : renames) {
    tables.result.erase(source);
    const auto* definition = first_mod_definition(context, target);
    // Callers must pass renames whose target is defined in at least one mod; there is no error
    // path for any other.
    KELM_ASSERT(definition != nullptr, "verified rename target");
    tables.result.insert_or_assign(target, *definition);
  }
  return tables;
}

// Adds the parameter review's paths and notes, then the notes that say closure is unproved.
std::expected<void, error::MergeError> review_parameters(const CulturePlanContext& context,
                                                         const ReferencePairs& references, CulturePlan& plan) {
  parameters::ChangedCultures changed;
  // Only the sources count as changed: a value that already names a target needs no answer.
  for (const auto& [source, target] : plan.mapping) changed.insert(source);
  auto review = parameters::review_culture_parameters(context.inputs, changed, context.arguments.parameters);
  if (!review) return std::unexpected(culture_validation_error(std::move(review.error())));
  plan.paths.insert(review->paths.begin(), review->paths.end());
  plan.notes.insert(plan.notes.end(), review->messages.begin(), review->messages.end());
  plan.parameter_questions = std::move(review->questions);
  // Tested before the two closure notes are added, so those notes alone do not hold back every
  // referencing file; a message from the parameter review does.
  if (!plan.notes.empty()) add_reference_paths(plan.paths, references);
  if (context.inputs.retained_semantic_paths) plan.notes.emplace_back(kRetainedPathNote);
  if (!context.arguments.no_user_filters) plan.notes.emplace_back(kUserFiltersNote);
  plan.paths.insert(context.unit_paths.begin(), context.unit_paths.end());
  return {};
}

// An issue that was repaired while parsing does not block a rewrite; one left without a repair
// does.
bool has_unrepaired_issue(const game::eu4::script::ParsedScriptFile& document) {
  return std::ranges::any_of(document.parse_issues, [](const auto& issue) { return !issue.repair.has_value(); });
}

std::vector<std::uint8_t> encoded_bytes(std::string_view text) {
  const auto encoded = game::eu4::text::encode_paradox_text(text);
  const std::string_view bytes = encoded.view();
  return {bytes.begin(), bytes.end()};
}

// One contribution that references a renamed culture: its rewrite, or the notes that hold it back.
std::expected<void, error::MergeError> rewrite_contribution(const CulturePlanContext& context,
                                                            const kelm::input::resolve::InventoryContributor& contribution,
                                                            model::game_path::GamePath path, CulturePlan& plan) {
  // A tree that cannot be had is an error for the whole plan, unlike the findings below, which
  // hold back just this file.
  auto tree = context.inputs.semantic_snapshot_inputs.verified_ast(kelm::input::resolve::contributor_file(contribution));
  if (!tree) return std::unexpected(culture_validation_error(std::move(tree.error())));
  std::vector<project::cultures::CultureParameterDecision> decisions;
  for (const auto& decision : context.arguments.parameters)
    if (decision.mod == contribution.contributor && decision.file == path.as_str()) decisions.push_back(decision);
  // The user's decisions go in first and the culture rewrite then works on the file they produced,
  // so both sets of changes end in one document.
  const DecidedArguments decided = apply_parameter_decisions((*tree)->ast, decisions, plan.mapping);
  auto rewrite = cultures::rewrite_culture_document(decided.file, path, plan.mapping);
  // Must come before the findings are tested, or a call the user has already settled would still
  // hold the file back.
  drop_kept_findings(rewrite.findings, decided.kept);
  const auto names_source = [&](const cultures::CultureReference& reference) {
    return plan.mapping.contains(reference.name);
  };
  // A file that names a source belongs to the plan's paths even when it is later held back.
  if (std::ranges::any_of(rewrite.culture_references, names_source)) plan.paths.insert(path.to_owned());
  // One finding withholds the whole file: no partly rewritten document is produced, even if other
  // places in it could be renamed.
  if (!rewrite.findings.empty()) {
    plan.paths.insert(path.to_owned());
    for (const auto& finding : rewrite.findings) {
      const std::string position =
          finding.location ? fmt::format(":{}:{}", finding.location->span.start.line, finding.location->span.start.column)
                           : std::string();
      plan.notes.push_back(
          fmt::format("{}:{}{}: {}", contribution.contributor, path.as_str(), position, finding.message));
    }
    return {};
  }
  // A followed decision counts as a change on its own, even when the rewrite reports no renames.
  if (rewrite.renames.empty() && decided.followed == 0) return {};
  plan.paths.insert(path.to_owned());
  // Checked only after the exit for unchanged files, so a file with unrepaired issues and nothing
  // to rename raises no note.
  if (has_unrepaired_issue(**tree)) {
    plan.notes.push_back(
        fmt::format("culture adaptation requires a repaired input: {}:{}", contribution.contributor, path.as_str()));
    return {};
  }
  // The text has to be emitted before the rewritten tree is moved into the derived document.
  const std::string text = game::eu4::script::emit::emit_statements_with_indent(rewrite.file.statements,
                                                                                context.arguments.indent);
  plan.documents.push_back(derive_transformed_document(*tree, std::move(rewrite.file), encoded_bytes(text)));
  return {};
}

// Every contributor file outside the culture files that the reference set names, or that holds
// a call whose value the user decided to rename, rewritten under the mapping.
std::expected<void, error::MergeError> rewrite_referencing_files(const CulturePlanContext& context,
                                                                 ReferencePairs references, CulturePlan& plan) {
  namespace documents = game::eu4::script::documents;
  // The reference set is this function's own copy, so the files added for followed decisions do
  // not reach the caller's set.
  for (const auto& decision : context.arguments.parameters)
    if (decision.follow_rename && plan.mapping.contains(decision.value)) references.emplace(decision.mod, decision.file);
  for (const auto& [text, contributions] : context.inputs.documents) {
    const auto path = model::game_path::GamePath::parse(text);
    if (!path || cultures::is_culture_document_path(*path)) continue;
    if (documents::classify_document_family(text) != documents::DocumentFamily::Clausewitz) continue;
    for (const auto& contribution : contributions) {
      // The pair is tested, not the path alone: another mod's copy of the same file stays
      // untouched unless it is referenced too.
      if (!references.contains({contribution.contributor, text})) continue;
      if (auto done = rewrite_contribution(context, contribution, *path, plan); !done)
        return std::unexpected(std::move(done.error()));
    }
  }
  return {};
}

// The files that name a culture whose rename is undecided wait for the user's decision; they
// are neither rewritten nor part of the adaptation that goes ahead.
void set_aside_undecided(const CulturePlanContext& context,
                         std::vector<correspondence::UndecidedCultureRename> undecided, CulturePlan& plan) {
  // Saves a search through all references when nothing is undecided.
  if (undecided.empty()) return;
  std::map<std::string, std::string> names;
  for (const auto& one : undecided) names.emplace(one.culture, std::string());
  const auto references = timing::timed_stage("culture: undecided references",
                                              [&] { return culture_references_by_culture(context.inputs, names); });
  // Collected over all undecided cultures before anything is removed. A file that names both an
  // undecided culture and a decided one waits as a whole, so its rewrite for the decided rename is
  // dropped as well.
  PathSet waiting;
  for (const auto& [culture, pairs] : references) {
    for (const auto& [mod, text] : pairs) {
      auto path = GamePathBuf::parse(text);
      if (!path || cultures::is_culture_document_path(*path)) continue;
      // The first insertion copies the path because the second one moves it away.
      waiting.insert(*path);
      plan.undecided_paths[culture].insert(std::move(*path));
    }
  }
  for (const auto& path : waiting) plan.paths.erase(path);
  std::erase_if(plan.documents, [&](const DerivedDocument& document) {
    const auto path = GamePathBuf::parse(document.file.relative_path);
    // A document whose path does not parse cannot be matched with a waiting file and is kept.
    return path && waiting.contains(*path);
  });
  plan.undecided = std::move(undecided);
}

}  // namespace

CulturePlan withheld_culture_plan(const CulturePlanContext& context,
                                  std::span<const cultures::CultureFinding> findings) {
  // Without a correspondence no renames are known, so the base cultures that some mod lacks serve
  // as the possible sources.
  const auto missing = cultures_missing_from_a_mod(context);
  CulturePlan plan;
  const auto references =
      timing::timed_stage("culture: withheld references", [&] { return culture_references_to(context.inputs, missing); });
  add_reference_paths(plan.paths, references);
  plan.paths.insert(context.unit_paths.begin(), context.unit_paths.end());
  plan.notes = finding_messages(findings);
  return plan;
}

namespace {

std::expected<CulturePlan, error::MergeError> decided_culture_plan(const CulturePlanContext& context,
                                                                   correspondence::CultureCorrespondence correspondence) {
  // These pointers lead into the context's catalogues and are used only for the call below.
  std::vector<const cultures::CultureCatalog*> mod_catalogs;
  for (const auto& mod : context.mods) mod_catalogs.push_back(&mod);
  CulturePlan plan;
  plan.group_move_notes =
      culture_group_move_notes(context.inputs, context.base.groups, mod_catalogs, correspondence.group_moves);
  // A group move alone is enough to bring the culture unit's files into the plan, even when no
  // culture is renamed.
  if (!plan.group_move_notes.empty()) plan.paths = context.unit_paths;
  // With no renames there is nothing to validate, review or rewrite, and the mapping stays empty.
  if (correspondence.renames.empty()) {
    plan.correspondence = std::move(correspondence);
    return plan;
  }

  const auto tables = effective_tables(context, correspondence.renames);
  auto mapping = cultures::validate_culture_mapping(tables.ancestor, tables.result, correspondence.renames);
  // Searched before the mapping is judged because both outcomes need it: a refusal lists these
  // files and an accepted mapping rewrites them.
  const ReferencePairs references = culture_references_to(context.inputs, correspondence.renames);
  if (!mapping) {
    // A fresh plan, so the group-move notes gathered above and the correspondence are left out of
    // a refusal.
    CulturePlan refused;
    refused.notes = finding_messages(mapping.error());
    add_reference_paths(refused.paths, references);
    refused.paths.insert(context.unit_paths.begin(), context.unit_paths.end());
    return refused;
  }
  // Set before the next two steps, which read the mapping from the plan rather than from an
  // argument.
  plan.mapping = std::move(*mapping);
  plan.correspondence = std::move(correspondence);
  if (auto reviewed = review_parameters(context, references, plan); !reviewed)
    return std::unexpected(std::move(reviewed.error()));
  if (auto rewritten = rewrite_referencing_files(context, references, plan); !rewritten)
    return std::unexpected(std::move(rewritten.error()));
  return plan;
}

}  // namespace

std::expected<CulturePlan, error::MergeError> complete_culture_plan(const CulturePlanContext& context,
                                                                    correspondence::CultureCorrespondence correspondence) {
  // Copied out first because the correspondence is moved into the next call.
  auto undecided = correspondence.undecided;
  auto plan = decided_culture_plan(context, std::move(correspondence));
  // Runs for a refused plan too, so the files of undecided cultures leave its paths as well.
  if (plan) set_aside_undecided(context, std::move(undecided), *plan);
  return plan;
}

}  // namespace kelm::merge::transform::culture::adapt
