#include "kelm/merge/structured/merge/merge_file_partition.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/merge/address_patch/unique_entry_lists.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "kelm/merge/structured/control_flow/replacement_conflicts.h"
#include "kelm/merge/structured/control_flow/source_chains.h"
#include "kelm/merge/structured/control_flow/statement_queries.h"
#include "kelm/merge/structured/merge/definition_rendering.h"
#include "kelm/merge/structured/merge/prepare_file_input.h"
#include "kelm/merge/structured/merge/rewrite_provenance.h"
#include "kelm/merge/structured/merge/ruler_fallbacks.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/trigger_cases/rewrite_trigger_cases.h"
#include "kelm/merge/structured/trivia/file_trivia.h"
#include "kelm/merge/structured/trivia/merge_trivia.h"
#include "kelm/merge/structured/trivia/statement_equality.h"
#include "kelm/logging/timing/kernel_phase.h"
#include "kelm/merge/transform/transform_adapters.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/parallel_until_first_failure.h"

namespace kelm::merge::structured::merge {
namespace {

using kernel::RevisionId;
using kernel::tree::AstAdapterError;
using kernel::tree::NormalizedTree;
using timing::KernelPhase;
using ControlFlowFindings = std::set<std::string>;

// Pieces cut out by the trigger-case rewrite are merged by re-entering the file merge; each level
// works on strictly smaller pieces, and this cap bounds the recursion all the same.
constexpr int kMaxNestedMergeDepth = 256;
thread_local int nested_merge_depth = 0;

// Charges the time since the last mark to a phase; a stage that ends in an error is never marked.
class StageClock {
 public:
  void end(KernelPhase phase) {
    const auto now = std::chrono::steady_clock::now();
    timing::add_kernel_phase_micros(
        phase, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count()));
    start_ = now;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The transform when it takes part in the merge of this path; a path text that is no game path
// takes part in none.
std::shared_ptr<const transform::EntityTransform> applying(std::shared_ptr<const transform::EntityTransform> transform,
                                                           std::string_view path) {
  if (!transform) return nullptr;
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path || !transform->applies_to(*game_path)) return nullptr;
  return transform;
}

std::optional<AstAdapterError> validate(const transform::EntityTransform* transform, const ScriptFileInput& input) {
  if (!transform) return std::nullopt;
  if (auto message = transform->validate(input)) return AstAdapterError::invalid_tree(std::move(*message));
  return std::nullopt;
}

// The file without its comments, which travel as trivia.
ScriptFileInput without_comments(trivia::FileWithTrivia& file) {
  return ScriptFileInput{std::move(file.path), std::move(file.statements)};
}

void add_findings(ControlFlowFindings& findings, std::span<const std::string> found, std::string_view origin) {
  for (const std::string& f : found) findings.insert(fmt::format("{}{}", origin, f));
}

std::string revision_origin(std::size_t revision) { return fmt::format("revision:{}:", revision); }

kernel::conflict::Conflict policy_conflict(std::string message, std::vector<std::string> path = {}) {
  return kernel::conflict::Conflict::make(kernel::conflict::ConflictKind::Policy, std::nullopt, std::nullopt, {},
                                          std::move(path), std::move(message));
}

// The statements each origin of a control-flow finding was read in.
struct FindingSources {
  std::span<const game::eu4::script::parser::AstStatement> base;
  std::vector<std::span<const game::eu4::script::parser::AstStatement>> revisions;  // revision r at r - 1
  std::span<const game::eu4::script::parser::AstStatement> output;
};

// The statements of the side a finding names ("base:", "revision:N:", "output:") and the rest
// of the finding; none for an origin it does not name.
std::optional<std::pair<std::span<const game::eu4::script::parser::AstStatement>, std::string_view>> finding_side(
    std::string_view finding, const FindingSources& sources) {
  constexpr std::string_view kBase = "base:", kOutput = "output:", kRevision = "revision:";
  if (finding.starts_with(kBase)) return std::pair{sources.base, finding.substr(kBase.size())};
  if (finding.starts_with(kOutput)) return std::pair{sources.output, finding.substr(kOutput.size())};
  if (!finding.starts_with(kRevision)) return std::nullopt;
  const std::string_view rest = finding.substr(kRevision.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t revision = 0;
  for (const char c : rest.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    revision = revision * 10 + static_cast<std::size_t>(c - '0');
  }
  if (revision == 0 || revision > sources.revisions.size()) return std::nullopt;
  return std::pair{sources.revisions[revision - 1], rest.substr(colon + 1)};
}

// The definition a control-flow finding lies in ("$/key[i]/...": the i-th top-level assignment
// named key of its side), by the label the merge gives it; none for a finding that names no
// place, so that it stays with the whole file.
std::optional<std::string> finding_definition(std::string_view finding, const FindingSources& sources,
                                              const policy::ContentFamilyMergePolicy& policy) {
  const auto side = finding_side(finding, sources);
  if (!side || !side->second.starts_with("$/")) return std::nullopt;
  std::string_view segment = side->second.substr(2);
  segment = segment.substr(0, segment.find('/'));
  const std::size_t open = segment.rfind('[');
  if (open == std::string_view::npos || !segment.ends_with(']')) return std::nullopt;
  const std::string_view key = segment.substr(0, open);
  std::size_t index = 0;
  for (const char c : segment.substr(open + 1, segment.size() - open - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  for (const auto& statement : side->first) {
    if (!statement.is_assignment() || statement.key() != key) continue;
    if (index-- != 0) continue;
    return definition_label(statement, policy);
  }
  return std::nullopt;
}

// One conflict per definition that holds findings, so that a finding costs only its definition;
// the findings that name no definition make one conflict over the whole file.
void record_control_flow_conflicts(StructuredMergeOutput& out, const ControlFlowFindings& findings,
                                   const FindingSources& sources, const policy::ContentFamilyMergePolicy& policy) {
  std::map<std::string, std::vector<std::string_view>> by_definition;  // "" for the whole file
  for (const std::string& finding : findings)
    by_definition[finding_definition(finding, sources, policy).value_or(std::string())].push_back(finding);
  for (const auto& [definition, listed] : by_definition) {
    std::vector<std::string> path;
    if (!definition.empty()) path.push_back(definition);
    address_patch::record_bound_conflict(
        out.driver.conflicts, out.driver.inputs,
        policy_conflict(fmt::format("{} control-flow finding(s) require review: {}", listed.size(), fmt::join(listed, ", ")),
                        std::move(path)));
  }
}

// Prepared, its comments taken out, and lowered; the lowering notes are the caller's.
struct PreparedInput {
  ScriptFileInput statements;
  std::vector<trivia::TriviaRecord> trivia;
};

PreparedInput prepare(const ScriptFileInput& input, const game::eu4::content::MergePolicies& policies,
                      const game::schema::query::CwtQuery& rules, MergeWorkingState& state) {
  trivia::FileWithTrivia attached = trivia::attach_file_trivia(prepare_file_input(input, policies, rules, state));
  std::vector<trivia::TriviaRecord> records = std::move(attached.trivia);
  return {without_comments(attached), std::move(records)};
}

bool reads_like_base(const PreparedInput& revision, const PreparedInput& base) {
  return trivia::statement_lists_equal(revision.statements.statements, base.statements.statements);
}

// The base (first) and every revision lowered, side by side: each reads only its own prepared
// statements. The error is the first in input order, as lowering them in turn would give. A
// revision that reads like the base is left empty: the caller shares the base's tree for it.
std::expected<std::vector<std::optional<kernel::tree::LoweredFile>>, AstAdapterError> lower_inputs(
    const PreparedInput& base, std::span<const PreparedInput> revisions,
    const policy::ContentFamilyMergePolicy& policy) {
  const auto statements = [&](std::size_t i) -> const ScriptFileInput& {
    return i == 0 ? base.statements : revisions[i - 1].statements;
  };
  std::vector<std::optional<std::expected<kernel::tree::LoweredFile, AstAdapterError>>> results(revisions.size() + 1);
  const auto failed = util::parallel_until_first_failure(results.size(), [&](std::size_t i) {
    if (i > 0 && reads_like_base(revisions[i - 1], base)) return true;
    results[i].emplace(kernel::tree::normalize_file(statements(i), policy));
    return results[i]->has_value();
  });
  if (failed) return std::unexpected(std::move((*results[*failed]).error()));
  std::vector<std::optional<kernel::tree::LoweredFile>> out(results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    if (results[i]) out[i].emplace(std::move(**results[i]));
  return out;
}

// Chains and branches that revisions replaced differently, after the driver's own conflicts and
// bound like them; one that a decision already settled is not raised again.
void bind_replacement_conflicts(StructuredMergeOutput& out, const kernel::nway_policy::RevisionList& revisions,
                                std::span<const kernel::conflict::ExactConflictDecision> resolutions) {
  std::vector<kernel::conflict::BoundConflict> bound;
  for (auto& c : control_flow::control_flow_replacement_conflicts(out.base_tree, revisions, out.driver))
    address_patch::record_bound_conflict(bound, out.driver.inputs, std::move(c));
  for (auto& c : bound)
    if (std::none_of(resolutions.begin(), resolutions.end(),
                     [&](const kernel::conflict::ExactConflictDecision& d) { return d.conflict.node_id == c.node_id; }))
      out.driver.conflicts.push_back(std::move(c));
}

// The entity transform the adapter of the file's family infers from the file's versions.
transform::InferredTransform family_entity_transform(const ScriptFileInput& base,
                                                     std::span<const ScriptFileInput* const> revisions) {
  const auto path = model::game_path::GamePath::parse(base.path);
  if (!path) return nullptr;
  const auto* adapter = transform::transform_adapter_for_path(*path);
  if (adapter == nullptr) return nullptr;
  return adapter->infer_entity_transform(base, revisions);
}

}  // namespace

std::expected<StructuredMergeOutput, AstAdapterError> merge_file_partition(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> revisions,
    const game::eu4::content::MergePolicies& policies, bool event_file,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions,
    std::span<const kernel::nway_merge::KnownMatching> known) {
  // The family registry registers the base scopes the block kinds are read against.
  (void)game::eu4::content::families::eu4();
  auto inferred = family_entity_transform(base, revisions);
  if (!inferred) return std::unexpected(AstAdapterError::invalid_tree(std::move(inferred.error())));
  return merge_structured_file(base, revisions, policies, game::eu4::cwt::cwt_query(), event_file, resolutions,
                               std::move(*inferred), known);
}

std::expected<StructuredMergeOutput, AstAdapterError> merge_structured_file(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> given_revisions,
    const game::eu4::content::MergePolicies& policies, const game::schema::query::CwtQuery& rules, bool event_file,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions,
    std::shared_ptr<const transform::EntityTransform> transform, std::span<const kernel::nway_merge::KnownMatching> known) {
  transform = applying(std::move(transform), base.path);

  const trigger_cases::CaseMerger merge_case = [&policies, &rules](const ScriptFileInput& case_base,
                                                                   std::span<const ScriptFileInput> case_revisions)
      -> std::expected<std::optional<ScriptFileInput>, AstAdapterError> {
    return merge_nested_file(case_base, case_revisions, policies, rules);
  };
  auto rewritten = trigger_cases::rewrite_trigger_cases(base, given_revisions, merge_case);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  std::vector<const ScriptFileInput*> revisions(given_revisions.begin(), given_revisions.end());
  if (*rewritten)
    for (std::size_t i = 0; i < revisions.size(); ++i) revisions[i] = &(**rewritten)[i];

  if (auto e = validate(transform.get(), base)) return std::unexpected(std::move(*e));
  for (const ScriptFileInput* r : revisions)
    if (auto e = validate(transform.get(), *r)) return std::unexpected(std::move(*e));
  const policy::ContentFamilyMergePolicy policy(policies, transform);

  StageClock clock;
  MergeWorkingState state(base.path);
  PreparedInput base_input = prepare(base, policies, rules, state);
  std::vector<PreparedInput> inputs;
  for (const ScriptFileInput* r : revisions) inputs.push_back(prepare(*r, policies, rules, state));

  ControlFlowFindings findings;
  add_findings(findings, control_flow::orphan_branch_paths(base_input.statements.statements), "base:");
  for (std::size_t i = 0; i < inputs.size(); ++i)
    add_findings(findings, control_flow::orphan_branch_paths(inputs[i].statements.statements), revision_origin(i + 1));
  std::vector<std::vector<trivia::TriviaRecord>> revision_trivia;
  for (const PreparedInput& input : inputs) revision_trivia.push_back(input.trivia);
  const auto pooled_trivia = trivia::merge_trivia(base_input.trivia, revision_trivia);
  clock.end(KernelPhase::JoinCanonicalize);

  auto lowered = lower_inputs(base_input, inputs, policy);
  if (!lowered) return std::unexpected(std::move(lowered.error()));
  add_findings(findings, (*lowered)[0]->notes.findings, "base:");
  StructuredMergeOutput out{.base_tree = std::move((*lowered)[0]->tree)};
  if (inputs.size() > std::numeric_limits<RevisionId>::max())
    return std::unexpected(AstAdapterError::invalid_tree("too many N-way revisions"));
  // Lowering reads no positions, so a revision that reads like the base lowers to the base's tree
  // with the base's findings: one tree serves every such revision (of N mods that each change one
  // definition of a module, N - 1 read like the base in every definition's merge).
  std::shared_ptr<const NormalizedTree> like_base;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto revision = static_cast<RevisionId>(i + 1);
    if (!(*lowered)[i + 1]) {
      if (!like_base) like_base = std::make_shared<const NormalizedTree>(out.base_tree);
      add_findings(findings, (*lowered)[0]->notes.findings, revision_origin(i + 1));
      out.revision_trees.emplace(revision, like_base);
      continue;
    }
    add_findings(findings, (*lowered)[i + 1]->notes.findings, revision_origin(i + 1));
    out.revision_trees.emplace(revision, std::make_shared<const NormalizedTree>(std::move((*lowered)[i + 1]->tree)));
  }
  if (*rewritten) {
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      if (*given_revisions[i] == *revisions[i]) continue;
      PreparedInput unrewritten = prepare(*given_revisions[i], policies, rules, state);
      auto lowered = kernel::tree::normalize_file(unrewritten.statements, policy);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      const auto revision = static_cast<RevisionId>(i + 1);
      auto trace = trace_rewritten_nodes(*out.revision_trees.at(revision), lowered->tree);
      out.rewrite_provenance.emplace(revision, std::pair{std::move(lowered->tree), std::move(trace)});
    }
  }
  clock.end(KernelPhase::JoinNormalize);

  kernel::nway_policy::RevisionList list;
  for (const auto& [revision, tree] : out.revision_trees) list.emplace_back(tree.get(), revision);
  auto driver = kernel::nway_merge::merge_nway_trees(out.base_tree, list, policy, resolutions, known);
  if (!driver) return std::unexpected(AstAdapterError::from_merge(std::move(driver.error())));
  out.driver = std::move(*driver);
  bind_replacement_conflicts(out, list, resolutions);
  clock.end(KernelPhase::JoinMerge);

  // Chains nobody changed keep the base's text, and a chain taken whole from one revision keeps
  // that revision's; only chains the merge combined take their canonical form.
  std::map<RevisionId, control_flow::ChainSources> revision_chains;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto revision = static_cast<RevisionId>(i + 1);
    revision_chains.emplace(revision,
                            control_flow::chain_sources(*out.revision_trees.at(revision), inputs[i].statements.statements));
  }
  const auto kept = control_flow::unchanged_chains(
      control_flow::chain_sources(out.base_tree, base_input.statements.statements), out.base_tree, revision_chains, list,
      out.driver);
  std::vector<std::span<const game::eu4::script::parser::AstStatement>> sides{base_input.statements.statements};
  for (const PreparedInput& input : inputs) sides.emplace_back(input.statements.statements);
  auto rendered = render_definitions(base.path, out.driver.merged, kept, sides, policy);
  clock.end(KernelPhase::JoinRender);
  if (rendered) {
    out.rendered = std::move(rendered->file);
    for (kernel::conflict::Conflict& failure : rendered->failures)
      address_patch::record_bound_conflict(out.driver.conflicts, out.driver.inputs, std::move(failure));
  } else {
    address_patch::record_bound_conflict(out.driver.conflicts, out.driver.inputs,
                                         render_failure(std::nullopt, rendered.error()));
    out.rendered = std::move(inputs.back().statements);
  }
  add_findings(findings, control_flow::orphan_branch_paths(out.rendered.statements), "output:");
  if (!findings.empty()) {
    FindingSources sources{.base = base_input.statements.statements, .revisions = {}, .output = out.rendered.statements};
    for (const PreparedInput& input : inputs) sources.revisions.emplace_back(input.statements.statements);
    record_control_flow_conflicts(out, findings, sources, policy);
  }
  if (rendered) trivia::restore_file_trivia(out.rendered, pooled_trivia);

  out.merged = out.rendered;
  simplify_trigger_predicates(out.merged.statements, policies, PredicateMode::Output, state.kinds);
  if (event_file) drop_redundant_ruler_fallbacks(out.merged.statements);
  numeric::restore_fraction_digits(state.fraction_digits, {}, out.merged.statements);
  clock.end(KernelPhase::JoinFinish);
  return out;
}

std::optional<ScriptFileInput> merge_nested_file(const ScriptFileInput& base, std::span<const ScriptFileInput> revisions,
                                                 const game::eu4::content::MergePolicies& policies,
                                                 const game::schema::query::CwtQuery& rules) {
  if (nested_merge_depth >= kMaxNestedMergeDepth) return std::nullopt;
  ++nested_merge_depth;
  std::vector<const ScriptFileInput*> pointers;
  for (const ScriptFileInput& r : revisions) pointers.push_back(&r);
  auto merged = merge_structured_file(base, pointers, policies, rules, false, {}, nullptr);
  --nested_merge_depth;
  if (!merged || !merged->driver.conflicts.empty()) return std::nullopt;
  return std::move(merged->merged);
}

std::expected<NormalizedTree, AstAdapterError> normalize_file_input(
    const ScriptFileInput& input, const game::eu4::content::MergePolicies& policies,
    std::shared_ptr<const transform::EntityTransform> transform, numeric::FractionDigitTable& fraction_digits) {
  transform = applying(std::move(transform), input.path);
  if (auto e = validate(transform.get(), input)) return std::unexpected(std::move(*e));
  const policy::ContentFamilyMergePolicy policy(policies, transform);
  MergeWorkingState state(input.path);
  state.fraction_digits = std::move(fraction_digits);
  PreparedInput prepared = prepare(input, policies, game::eu4::cwt::cwt_query(), state);
  fraction_digits = std::move(state.fraction_digits);
  return kernel::tree::normalize_file_tree(prepared.statements, policy);
}

}  // namespace kelm::merge::structured::merge
