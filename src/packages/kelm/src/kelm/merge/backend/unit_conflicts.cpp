/*
 * Settles the conflicts of one merge unit by turning a handler's decisions into rules keyed by
 * conflict id, in the same resolution map that the unit's rule handler looks up. Conflicts left
 * open travel apart: their ids go back to the caller, which hands them to the deferral step later.
 * Conflicts that survive are described by address, key, id and candidates, and those descriptors
 * can be tested against the map to see whether each one was deferred by a rule.
 */
#include "kelm/merge/backend/unit_conflicts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "kelm/game/eu4/cwt/conflict_schema.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/ascii.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::backend {
namespace {

namespace handlers = resolution::conflict_handler;
using project::ResolutionDecision;
using resolution::conflict_view::HandlerDecision;

// Nothing for a conflict the handler left open.
std::optional<ResolutionDecision> as_rule(const HandlerDecision& d) {
  using Kind = ResolutionDecision::Kind;
  // Only PreferCandidate carries an index; the two file kinds put their path in the text field,
  // and KeepExisting needs neither.
  switch (d.kind) {
    case HandlerDecision::Kind::PreferCandidate: return ResolutionDecision{Kind::PreferCandidate, {}, d.index};
    case HandlerDecision::Kind::UseFile: return ResolutionDecision{Kind::UseFile, d.path, 0};
    case HandlerDecision::Kind::UseLiveFile: return ResolutionDecision{Kind::UseLiveFile, d.path, 0};
    case HandlerDecision::Kind::KeepExisting: return ResolutionDecision{Kind::KeepExisting, {}, 0};
    case HandlerDecision::Kind::Deferred: return std::nullopt;
  }
  // Reached only by a value outside the enumerators, which then counts as left open, like
  // Deferred.
  return std::nullopt;
}

std::optional<game::eu4::cwt::SchemaConflictKind> schema_verdict(std::string_view unit_path,
                                                                 std::span<const std::string> address,
                                                                 std::string_view reason) {
  const auto path = model::game_path::GamePath::parse(unit_path);
  // A unit path that does not parse as a game path gives no verdict instead of an error, so the
  // conflict is still described.
  if (!path) return std::nullopt;
  return game::eu4::cwt::schema_conflict_verdict(*path, address, reason);
}

}  // namespace

handlers::RuleConflictHandler unit_resolution_context(std::string_view unit_path, const planning::dag::ModDag& mod_dag,
                                                      std::span<const project::AppliedDepOverride> dep_overrides,
                                                      const project::ResolutionMap& unit_resolutions,
                                                      const handlers::DefinitionSourceFiles* definition_files) {
  return handlers::RuleConflictHandler(handlers::LookupHandler(std::string(unit_path), unit_resolutions,
                                                               resolution::terminal_text::stderr_lines(),
                                                               definition_files),
                                       handlers::build_rule_scope(std::string(unit_path), mod_dag, dep_overrides),
                                       unit_resolutions.mod_priority_boost);
}

std::expected<UnitAnswers, error::MergeError> resolve_unit_conflicts(
    std::string_view unit_path, std::span<const resolution::conflict_view::ConflictView> views,
    handlers::ConflictHandler& handler, const std::filesystem::path& project_path,
    project::ResolutionMap& unit_resolutions, const handlers::PersistFn& persist,
    const handlers::DefinitionQuestion& whole, const handlers::PersistChoiceFn& persist_choice) {
  UnitAnswers answers;
  // Without views the handler pass is not run at all, and the answers keep their empty defaults.
  if (views.empty()) return answers;
  const handlers::HandlerPassResult pass = handlers::resolve_with_handler(
      unit_path, views, handler, project_path, resolution::terminal_text::stderr_lines(), persist, whole, persist_choice);
  answers.choices = pass.choices;
  answers.merged_inside = pass.merged_inside;
  for (const HandlerDecision& d : pass.decisions) {
    auto rule = as_rule(d);
    if (!rule) {
      // The id is only handed back; the map gets no rule for it here, and recorded is not set by
      // it.
      answers.deferred.push_back(d.conflict_id);
      continue;
    }
    unit_resolutions.by_conflict_id.insert_or_assign(d.conflict_id, std::move(*rule));
    answers.recorded = true;
  }
  // Tested after the loop, so whatever decisions an aborted pass returned are already in
  // unit_resolutions, while the caller gets the error and none of the answers.
  if (pass.aborted) return std::unexpected(error::MergeError::cancelled());
  return answers;
}

void record_deferrals(std::span<const std::string> conflict_ids, project::ResolutionMap& unit_resolutions) {
  // try_emplace leaves an id that already has a rule untouched, so a recorded PreferCandidate is
  // not turned into a deferral, and a repeated id changes nothing.
  for (const std::string& id : conflict_ids)
    unit_resolutions.by_conflict_id.try_emplace(id, ResolutionDecision{ResolutionDecision::Kind::Handler, "defer", 0});
}

std::vector<UnitConflictDescriptor> describe_unresolved(
    std::string_view unit_path, std::span<const structured::tree_kernel::SemanticConflict> conflicts,
    const ModVersions& mod_versions) {
  std::vector<UnitConflictDescriptor> out;
  out.reserve(conflicts.size());
  for (const structured::tree_kernel::SemanticConflict& c : conflicts) {
    auto [address, key] = structured::tree_kernel::split_conflict_path(c.conflict.path);
    // Segments "a" and "b" are joined to "a/b". The segments themselves stay intact because
    // schema_verdict below still reads them; only the key is moved out.
    UnitConflictDescriptor d{.address = fmt::format("{}", fmt::join(address, "/")),
                             .key = std::move(key),
                             .conflict_id = structured::tree_kernel::semantic_conflict_id(unit_path, c.conflict.node_id),
                             .candidates = {},
                             .schema_verdict = schema_verdict(unit_path, address, c.reason)};
    d.candidates.reserve(c.candidates.size());
    for (const structured::tree_kernel::ConflictCandidate& candidate : c.candidates)
      d.candidates.push_back(candidate_source(candidate.label, candidate.precedence, mod_versions));
    // May shorten and reorder the list, so a position in it is no index into c.candidates.
    order_candidate_sources(d.candidates);
    out.push_back(std::move(d));
  }
  return out;
}

bool all_deferred_by_rules(std::string_view unit_path, std::span<const UnitConflictDescriptor> descriptors,
                           const project::ResolutionMap& unit_resolutions,
                           const handlers::DefinitionSourceFiles* definition_files) {
  // all_of holds for an empty range, so without this a unit with no conflicts would count as
  // deferred.
  if (descriptors.empty()) return false;
  return std::ranges::all_of(descriptors, [&](const UnitConflictDescriptor& d) {
    // Address "a/b" with key "k" gives "a/b/k"; an empty address gives plain "k", without a
    // leading slash.
    const std::string address = d.address.empty() ? d.key : d.address + "/" + d.key;
    std::vector<std::string> parents;
    // Only the first segment goes in as a parent: "a/b" gives "a". With no slash, find returns
    // npos and substr takes the whole address.
    if (!d.address.empty()) parents.push_back(d.address.substr(0, d.address.find('/')));
    const auto paths = handlers::conflict_paths(unit_path, definition_files, parents, d.key);
    const auto rule = unit_resolutions.lookup_paths(paths, d.conflict_id, address);
    // Matches the form record_deferrals writes: kind Handler with the text "defer". A missing rule
    // or one of another kind makes the whole result false.
    return rule && rule->kind == ResolutionDecision::Kind::Handler && util::ascii_iequal(rule->text, "defer");
  });
}

void name_candidates(resolution::conflict_view::ConflictView& view, const ModNames& mod_names) {
  for (resolution::conflict_view::ConflictCandidate& candidate : view.candidates) {
    const auto name = mod_names.find(candidate.mod_id);
    // A mod that is missing from mod_names, or whose name is only white space, leaves the label
    // the candidate already had.
    if (name != mod_names.end() && !util::trim_unicode_white_space(name->second).empty()) candidate.label = name->second;
  }
}

}  // namespace kelm::merge::backend
