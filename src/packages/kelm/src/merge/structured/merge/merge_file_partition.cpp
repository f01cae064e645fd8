/*
 * Merges the base and revision versions of one script file into a single file. A transform that
 * applies to the base path first validates every input; comments are then split off as trivia, the
 * bare statements become normalized trees, and the N-way driver merges those trees. The result is
 * rendered back to statements and the merged comments are restored into it. Problems with the
 * inputs come back as errors, whereas a merged tree that cannot be rendered becomes a conflict
 * inside an otherwise successful result. Normalizing a single file goes through the same
 * transform, validation and comment steps without the merge.
 */
#include "merge/structured/merge/merge_file_partition.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>

#include "merge/kernel/conflict/conflict.h"
#include "merge/kernel/tree/lowering.h"
#include "merge/kernel/tree/rendering.h"
#include "merge/structured/policy/content_family_merge_policy.h"
#include "merge/structured/trivia/file_trivia.h"
#include "merge/structured/trivia/merge_trivia.h"
#include "model/game_path/game_path.h"

namespace kelm::merge::structured::merge {
namespace {

using kernel::RevisionId;
using kernel::tree::AstAdapterError;
using kernel::tree::NormalizedTree;

// The transform when it takes part in the merge of this path; a path text that is no game path
// takes part in none.
std::shared_ptr<const transform::EntityTransform> applying(std::shared_ptr<const transform::EntityTransform> transform,
                                                           std::string_view path) {
  // A null result means "no transform" from here on, so a missing transform, an unparsable path
  // and a transform that declines the path all take the same route through the merge.
  if (!transform) return nullptr;
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path || !transform->applies_to(*game_path)) return nullptr;
  return transform;
}

// Turns the transform's optional problem text into an adapter error; without a transform every
// input passes.
std::optional<AstAdapterError> validate(const transform::EntityTransform* transform, const ScriptFileInput& input) {
  if (!transform) return std::nullopt;
  if (auto message = transform->validate(input)) return AstAdapterError::invalid_tree(std::move(*message));
  return std::nullopt;
}

// The file without its comments, which travel as trivia.
ScriptFileInput without_comments(trivia::FileWithTrivia& file) {
  // Moves only the path and statements out of `file`. Its trivia stays usable afterwards, which
  // the merge relies on when it reads the base comments after rendering.
  return ScriptFileInput{std::move(file.path), std::move(file.statements)};
}

}  // namespace

std::expected<StructuredMergeOutput, AstAdapterError> merge_file_partition(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> revisions,
    const game::eu4::content::MergePolicies& policies, bool event_file,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions) {
  // No content family's transform answers yet, so every file merges without one.
  return merge_structured_file(base, revisions, policies, event_file, resolutions, nullptr);
}

std::expected<StructuredMergeOutput, AstAdapterError> merge_structured_file(
    const ScriptFileInput& base, std::span<const ScriptFileInput* const> revisions,
    const game::eu4::content::MergePolicies& policies, bool /*event_file*/,
    std::span<const kernel::conflict::ExactConflictDecision> resolutions,
    std::shared_ptr<const transform::EntityTransform> transform) {
  // The base path alone decides whether the transform applies; the same choice is then used for
  // every revision, whatever path that revision carries.
  transform = applying(std::move(transform), base.path);
  if (auto e = validate(transform.get(), base)) return std::unexpected(std::move(*e));
  for (const ScriptFileInput* r : revisions)
    if (auto e = validate(transform.get(), *r)) return std::unexpected(std::move(*e));
  // Revisions are numbered from 1 up to the size of the list, so this bound has to hold before the
  // cast to `RevisionId` further down, or two revisions could end up with the same number.
  if (revisions.size() > std::numeric_limits<RevisionId>::max())
    return std::unexpected(AstAdapterError::invalid_tree("too many N-way revisions"));
  const policy::ContentFamilyMergePolicy policy(policies, transform);

  trivia::FileWithTrivia base_input = trivia::attach_file_trivia(base);
  std::vector<ScriptFileInput> inputs;
  std::vector<std::vector<trivia::TriviaRecord>> revision_trivia;
  for (const ScriptFileInput* r : revisions) {
    trivia::FileWithTrivia attached = trivia::attach_file_trivia(*r);
    // Kept in the same order as `inputs`, so entry i of both lists belongs to the same revision.
    revision_trivia.push_back(std::move(attached.trivia));
    inputs.push_back(without_comments(attached));
  }

  auto base_tree = kernel::tree::normalize_file_tree(without_comments(base_input), policy);
  if (!base_tree) return std::unexpected(std::move(base_tree.error()));
  StructuredMergeOutput out{.base_tree = std::move(*base_tree)};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The input is passed without being moved, because the last one may still be needed whole as
    // the fallback when rendering fails.
    auto tree = kernel::tree::normalize_file_tree(inputs[i], policy);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // With three inputs the trees get the numbers 1, 2 and 3 for the indexes 0, 1 and 2. Evidence
    // refers to trees by these numbers, so they must follow the order of the caller's list.
    out.revision_trees.emplace(static_cast<RevisionId>(i + 1), std::move(*tree));
  }

  kernel::nway_policy::RevisionList list;
  // The list holds pointers to the trees inside `out.revision_trees`, so that map must stay
  // untouched until the merge has returned.
  for (const auto& [revision, tree] : out.revision_trees) list.emplace_back(&tree, revision);
  auto driver = kernel::nway_merge::merge_nway_trees(out.base_tree, list, policy, resolutions);
  if (!driver) return std::unexpected(AstAdapterError::from_merge(std::move(driver.error())));
  out.driver = std::move(*driver);

  auto rendered = kernel::tree::render_file(base.path, out.driver.merged);
  if (rendered) {
    // The trees were built without comments, so the comments of the base and of all revisions are
    // merged separately and put back only once there are statements to attach them to.
    trivia::restore_file_trivia(*rendered, trivia::merge_trivia(base_input.trivia, revision_trivia));
    out.rendered = std::move(*rendered);
  } else {
    // A rendering failure does not discard the merge. It is recorded as a policy conflict bound to
    // every input the driver knows, and the statements of the last revision stand in for the
    // result.
    const std::vector<kernel::MergeInputId> merge_inputs = [&] {
      std::vector<kernel::MergeInputId> v;
      for (const auto& [revision, input] : out.driver.inputs) v.push_back(input);
      return v;
    }();
    out.driver.conflicts.push_back(kernel::conflict::bind_conflict_to_inputs(
        kernel::conflict::Conflict::make(kernel::conflict::ConflictKind::Policy, std::nullopt, std::nullopt, {}, {},
                                         fmt::format("merged tree cannot be rendered: {}", rendered.error().display())),
        merge_inputs));
    out.rendered = std::move(inputs.back());
  }
  // Both fields start out equal; this is a copy, so a later change to one leaves the other as it
  // is.
  out.merged = out.rendered;
  return out;
}

// Prepares one file as the merge does, so its tree is comparable with the merge's trees. The
// comments split off here are dropped, since only the tree is returned.
std::expected<NormalizedTree, AstAdapterError> normalize_file_input(
    const ScriptFileInput& input, const game::eu4::content::MergePolicies& policies,
    std::shared_ptr<const transform::EntityTransform> transform, numeric::FractionDigitTable& /*fraction_digits*/) {
  transform = applying(std::move(transform), input.path);
  if (auto e = validate(transform.get(), input)) return std::unexpected(std::move(*e));
  const policy::ContentFamilyMergePolicy policy(policies, transform);
  trivia::FileWithTrivia prepared = trivia::attach_file_trivia(input);
  return kernel::tree::normalize_file_tree(without_comments(prepared), policy);
}

}  // namespace kelm::merge::structured::merge
