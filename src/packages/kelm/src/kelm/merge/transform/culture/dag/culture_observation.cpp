/*
 * Records how each mod changes the culture catalogue it is layered on and joins dependency parents
 * under the identities those records give. `effective_node` turns a contributor's document into a
 * node value and appends one observation; `join` rebuilds the correspondence from the observations
 * gathered so far, completes the sides that replace the path, and then either gives back the base
 * or merges. The observation list is the shared state, so a join sees only the nodes visited
 * before it. Errors come back as text and end the operation.
 */
#include "kelm/merge/transform/culture/dag/culture_observation.h"

#include <set>
#include <span>
#include <utility>

#include "kelm/game/eu4/cultures/culture_fold.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/merge/transform/culture/adapt/culture_document_view.h"
#include "kelm/merge/transform/culture/dag/correspondence_from_observations.h"

namespace kelm::merge::transform::culture::dag {
namespace {

namespace cultures = game::eu4::cultures;
namespace ast = game::eu4::script::parser;
namespace pipeline = planning::dag_pipeline;
namespace tree_kernel = structured::tree_kernel;
using correspondence::CultureCorrespondence;

using StatementList = std::vector<ast::AstStatement>;
using KeySet = std::set<std::string, std::less<>>;

// The keys of every assignment of the lists, in one ordered set.
KeySet culture_join_assignment_keys(std::span<const StatementList* const> lists) {
  KeySet keys;
  for (const auto* statements : lists)
    for (const auto& statement : *statements)
      if (statement.is_assignment()) keys.emplace(statement.key());
  return keys;
}

// Appends to `side` a copy of each assignment of `other` whose key is wanted and that `side`
// does not hold yet.
void append_missing_group_entries(StatementList& side, const KeySet& wanted, const KeySet& own,
                                  const StatementList& other) {
  // `own` is not updated while appending, so a key that stands twice in `other` is appended twice.
  if (wanted.empty()) return;
  for (const auto& statement : other)
    if (statement.is_assignment() && wanted.contains(statement.key()) && !own.contains(statement.key()))
      side.push_back(statement);
}

// A replacing mod that leaves a group out does not offer that group's cultures as rename
// sources, unless it renames them by review.
void drop_groups_left_out(cultures::CultureCatalog& parent, const cultures::CultureCatalog& child,
                          const cultures::CultureMapping& renames) {
  // Only the parent's culture entries shrink; its groups stay. If the child lacks group `g`, a
  // culture `x` of `g` is erased unless `renames` has `x` as a source.
  std::erase_if(parent.cultures, [&](const auto& entry) {
    return !child.groups.contains(entry.second.group) && !renames.contains(entry.first);
  });
}

// The replacing parents' sides completed from the base, each checked for two cultures that
// the correspondence makes one.
std::expected<void, std::string> complete_replacing_sides(std::vector<CultureDocumentState>& sides,
                                                          const pipeline::DagJoinInput<CultureDocumentState>& input,
                                                          const CultureCorrespondence& correspondence) {
  if (input.dag.replacers.empty()) return {};
  std::vector<const StatementList*> lists;
  for (const auto& side : sides) lists.push_back(&side.ast.statements);
  // The wanted keys are taken from all sides before one is completed. With base groups a, b and c,
  // a replacing side holding a and another side holding a and b, the replacing side gains b from
  // the base, while c stays absent because no side has it.
  const KeySet keys = culture_join_assignment_keys(lists);
  for (std::size_t i = 0; i < sides.size(); ++i) {
    // `sides` is built in revision order, so index `i` names the same parent in both lists.
    if (!input.dag.is_replacer(input.revisions[i].node)) continue;
    auto& statements = sides[i].ast.statements;
    const StatementList* own_list = &statements;
    const KeySet own = culture_join_assignment_keys(std::span(&own_list, 1));
    append_missing_group_entries(statements, keys, own, input.base.ast.statements);
    // The catalogue is read after the completion, so the check also covers cultures that came in
    // from the base.
    auto catalog = adapt::culture_document_view(sides[i]);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    if (auto shared = correspondence::shared_identity_finding(correspondence, *catalog))
      return std::unexpected(cultures::debug_findings(std::span(&*shared, 1)));
  }
  return {};
}

// Takes identity and path from the template and only the statements from the caller; fields not
// listed here keep their defaults.
CultureDocumentState document_with(const CultureDocumentState& template_document, StatementList statements) {
  CultureDocumentState document;
  document.mod_id = template_document.mod_id;
  document.relative_path = template_document.relative_path;
  document.content_family = template_document.content_family;
  document.file_kind = template_document.file_kind;
  document.module_name = template_document.module_name;
  document.ast.path = template_document.ast.path;
  document.ast.statements = std::move(statements);
  return document;
}

std::expected<CultureDocumentState, std::string> intermediate_join(
    const pipeline::DagJoinInput<CultureDocumentState>& input, std::vector<CultureDocumentState> sides,
    std::shared_ptr<const CultureCorrespondence> correspondence, const game::eu4::content::MergePolicies& policies,
    const CultureIntermediateMerge& merge) {
  const auto path = model::game_path::GamePathBuf::parse(input.base.ast.path);
  if (!path) return std::unexpected(fmt::format("culture join of a path that is no game path `{}`", input.base.ast.path));
  tree_kernel::TreeMergeRequest request{*path, input.base.ast.statements, {}};
  request.revisions.reserve(sides.size());
  // Each side's tree is moved out here, so `sides` must not be read afterwards.
  for (std::size_t i = 0; i < sides.size(); ++i)
    request.revisions.push_back({input.revisions[i].node, std::move(sides[i].ast), input.revisions[i].precedence});
  // These pointers go into `request.revisions`, so they are taken only once that vector has its
  // final size.
  std::vector<const tree_kernel::FileStatements*> revisions;
  for (const auto& revision : request.revisions) revisions.push_back(&revision.input);

  auto merged = timing::timed_stage("culture: intermediate join",
                                    [&] { return merge(request, revisions, std::move(correspondence), policies); });
  if (!merged) return std::unexpected(std::move(merged.error()));
  // The result stands for the dependency parents as a whole, so a join with open conflicts is an
  // error and not a partial document.
  if (!merged->conflicts.empty())
    return std::unexpected(
        std::string("culture dependency parent has unresolved conflicts; identity correspondence requires review"));
  return document_with(input.base, std::move(merged->alternate_statements));
}

}  // namespace

std::expected<tree_kernel::TreeJoinOutput, std::string> transform_module_merge(
    const tree_kernel::TreeMergeRequest& request, std::span<const tree_kernel::FileStatements* const> revisions,
    std::shared_ptr<const CultureCorrespondence> correspondence, const game::eu4::content::MergePolicies& policies) {
  // The policy is given the shared pointer before the next line moves from it; in the other order
  // it could receive a null one.
  const structured::policy::ContentFamilyMergePolicy policy(policies, correspondence);
  const tree_kernel::TransformModuleAdapter join(std::move(correspondence));
  return join.merge_n_way(request, revisions, policy, {});
}

std::expected<CultureDocumentState, std::string> CultureObservation::effective_node(
    pipeline::EffectiveNodeInput<CultureDocumentState> input) const {
  CultureDocumentState effective = document_with(input.baseline, input.contributor.ast.statements);
  // The copied identity is the baseline's, so the contributor's id has to be set over it.
  effective.mod_id = input.node;
  // The game folds a culture defined twice into its last definition; so is every version read.
  (void)cultures::fold_culture_redefinitions(effective.ast);
  auto parent = adapt::culture_document_view(input.baseline);
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto child = adapt::culture_document_view(effective);
  if (!child) return std::unexpected(std::move(child.error()));
  cultures::CultureMapping renames;
  if (const auto entry = reviewed_->find(input.node); entry != reviewed_->end()) renames = entry->second;
  // The filter touches only the catalogue that gets recorded; the baseline document itself is
  // unchanged.
  if (input.replaces_path) drop_groups_left_out(*parent, *child, renames);
  // Reached only when both catalogues could be read, so a failed node leaves no observation
  // behind.
  observations_.push_back({std::move(*parent), std::move(*child), std::move(renames), input.node});
  return effective;
}

std::expected<CultureDocumentState, std::string> CultureObservation::join(
    pipeline::DagJoinInput<CultureDocumentState> input) const {
  // Built anew at each join, because nodes may have been observed since the last one.
  auto built = correspondence_from_observations(parent_catalog_, observations_);
  if (!built) return std::unexpected(cultures::debug_findings(built.error()));
  auto correspondence = std::make_shared<const CultureCorrespondence>(std::move(*built));

  std::vector<CultureDocumentState> sides;
  sides.reserve(input.revisions.size());
  // Copies, since completing a side adds statements that must not show up in the incoming revision
  // state.
  for (const auto& revision : input.revisions) sides.push_back(document_with(revision.state, revision.state.ast.statements));
  if (auto completed = complete_replacing_sides(sides, input, *correspondence); !completed)
    return std::unexpected(std::move(completed.error()));

  // The completion above must come first, since its findings are all that a final join takes from
  // the sides.
  if (input.ancestry.final_join) return document_with(input.base, input.base.ast.statements);
  return intermediate_join(input, std::move(sides), std::move(correspondence), *merge_policies_, merge_);
}

}  // namespace kelm::merge::transform::culture::dag
