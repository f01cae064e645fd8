#include "kelm/merge/structured/merge/semantic_noop.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/structured/merge/prepare_file_input.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/trivia/statement_equality.h"

namespace kelm::merge::structured::merge {
namespace {

using game::eu4::script::parser::AstFile;
using game::eu4::script::parser::AstStatement;
using kernel::tree::AstAdapterError;
using kernel::tree::ChildCardinality;
using kernel::tree::ChildOrder;
using kernel::tree::NodeId;
using kernel::tree::NodeSpec;
using kernel::tree::NormalizedTree;
using kernel::tree::TopLevelLowering;

// Prepared as the file merge prepares an input, without comments. The merge takes its comments
// out as trivia; lowering reads neither them nor positions, so dropping them lowers the same.
AstFile prepared(const AstFile& input, const game::eu4::content::MergePolicies& policies, MergeWorkingState& state) {
  AstFile out = prepare_file_input(input, policies, game::eu4::cwt::cwt_query(), state);
  trivia::strip_comments(out.statements);
  return out;
}

// The comparison of the two whole lowered files: each side lowered whole, left first, and the
// first error returned. The answer the definition-wise comparison must always give.
std::expected<bool, AstAdapterError> whole_files_equivalent(const NormalizedTree* left_tree, const AstFile* left,
                                                            const AstFile& right,
                                                            const policy::ContentFamilyMergePolicy& policy) {
  std::optional<kernel::tree::LoweredFile> lowered_left;
  if (left_tree == nullptr) {
    auto lowered = kernel::tree::normalize_file(*left, policy);
    if (!lowered) return std::unexpected(std::move(lowered.error()));
    lowered_left.emplace(std::move(*lowered));
    left_tree = &lowered_left->tree;
  }
  auto lowered_right = kernel::tree::normalize_file(right, policy);
  if (!lowered_right) return std::unexpected(std::move(lowered_right.error()));
  return kernel::tree::semantically_equivalent(*left_tree, left_tree->root(), lowered_right->tree,
                                               lowered_right->tree.root());
}

// Only the canonical lowering of an if/else_if/else chain can fail, so statements without an
// `if` block at any depth always lower.
bool holds_if_block(std::span<const AstStatement> statements) {
  for (const AstStatement& s : statements) {
    if (!s.is_assignment() || !s.value().is_block()) continue;
    if (s.key() == "if" || holds_if_block(s.value().items())) return true;
  }
  return false;
}

// Whether the rest of a side lowers without error, as the whole-file lowering would find out.
bool rest_lowers(TopLevelLowering& side) {
  if (!holds_if_block(side.rest())) return true;
  while (!side.done())
    if (!side.next()) return false;
  return true;
}

std::optional<std::string_view> text_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

bool same_head(const NodeSpec& spec, const NormalizedTree& tree, NodeId id) {
  return spec.label == tree.label(id) && text_of(spec.value) == tree.value(id) &&
         (spec.semantic_key ? std::optional(spec.semantic_key->ref()) : std::nullopt) == tree.semantic_key(id) &&
         text_of(spec.signature) == tree.signature(id) && spec.child_order == tree.child_order(id) &&
         spec.child_cardinality == tree.child_cardinality(id) && spec.children.size() == tree.children(id).size();
}

// `semantically_equivalent` of a tree's node and a description not built into a tree: most
// definitions hold no commutative block, and only those blocks are built to be matched.
// Nothing when such a block cannot be built.
std::optional<bool> equivalent(const NormalizedTree& left, NodeId id, NodeSpec& right) {
  if (!same_head(right, left, id)) return false;
  if (right.child_order == ChildOrder::Commutative) {
    auto built = NormalizedTree::from_root(std::move(right));
    if (!built) return std::nullopt;
    return kernel::tree::semantically_equivalent(left, id, *built, built->root());
  }
  const auto children = left.children(id);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto same = equivalent(left, children[i], right.children[i]);
    if (!same || !*same) return same;
  }
  return true;
}

// The root `normalize_file` gives every file.
bool file_root_head(const NormalizedTree& tree) {
  const NodeId root = tree.root();
  return tree.label(root) == kernel::tree::labels::kFile && !tree.value(root) && !tree.semantic_key(root) &&
         !tree.signature(root) && tree.child_order(root) == ChildOrder::Ordered &&
         tree.child_cardinality(root) == ChildCardinality::Any;
}

// What the definition-wise comparison found; `Unsure` when only the whole-file comparison can
// tell, which is whenever a lowering failed: the whole-file comparison lowers the whole left side
// first and reports the first error in that order.
enum class Outcome { Same, Differs, Unsure };

// Lowering builds every node's children itself, so a description that lowered builds into a
// tree; the files differ once both rests are known to lower too.
Outcome differs(TopLevelLowering* left, TopLevelLowering& right) {
  if (left != nullptr && !rest_lowers(*left)) return Outcome::Unsure;
  return rest_lowers(right) ? Outcome::Differs : Outcome::Unsure;
}

// The right side's definitions against the children of the lowered left file, in order.
Outcome compare_with_tree(const NormalizedTree& left, TopLevelLowering& right) {
  if (!file_root_head(left)) return Outcome::Unsure;
  for (const NodeId child : left.children(left.root())) {
    if (right.done()) return differs(nullptr, right);
    auto node = right.next();
    if (!node) return Outcome::Unsure;
    const auto same = equivalent(left, child, *node);
    if (!same) return Outcome::Unsure;
    if (!*same) return differs(nullptr, right);
  }
  return right.done() ? Outcome::Same : differs(nullptr, right);
}

// Both sides lowered definition by definition, in step.
Outcome compare_in_step(TopLevelLowering& left, TopLevelLowering& right) {
  while (!left.done() && !right.done()) {
    auto left_node = left.next();
    if (!left_node) return Outcome::Unsure;
    auto right_node = right.next();
    if (!right_node) return Outcome::Unsure;
    auto left_tree = NormalizedTree::from_root(std::move(*left_node));
    if (!left_tree) return Outcome::Unsure;
    const auto same = equivalent(*left_tree, left_tree->root(), *right_node);
    if (!same) return Outcome::Unsure;
    if (!*same) return differs(&left, right);
  }
  return left.done() && right.done() ? Outcome::Same : differs(&left, right);
}

std::expected<bool, AstAdapterError> answer(Outcome outcome, const NormalizedTree* left_tree, const AstFile* left,
                                            const AstFile& right, const policy::ContentFamilyMergePolicy& policy) {
  if (outcome == Outcome::Unsure) return whole_files_equivalent(left_tree, left, right, policy);
  return outcome == Outcome::Same;
}

}  // namespace

std::expected<bool, AstAdapterError> is_semantic_noop(const AstFile& left, const AstFile& right,
                                                      const game::eu4::content::MergePolicies& policies) {
  MergeWorkingState left_state(left.path);
  const AstFile prepared_left = prepared(left, policies, left_state);
  // One memo of block kinds for both sides; the widths of each side are dropped.
  MergeWorkingState right_state(std::move(left_state));
  right_state.fraction_digits.clear();
  const AstFile prepared_right = prepared(right, policies, right_state);
  const policy::ContentFamilyMergePolicy policy(policies, nullptr);
  TopLevelLowering left_lowering(prepared_left.statements, policy);
  TopLevelLowering right_lowering(prepared_right.statements, policy);
  return answer(compare_in_step(left_lowering, right_lowering), nullptr, &prepared_left, prepared_right, policy);
}

std::expected<bool, AstAdapterError> is_semantic_noop(const NormalizedTree& left, const AstFile& right,
                                                      const game::eu4::content::MergePolicies& policies) {
  MergeWorkingState state(right.path);
  const AstFile prepared_right = prepared(right, policies, state);
  const policy::ContentFamilyMergePolicy policy(policies, nullptr);
  TopLevelLowering right_lowering(prepared_right.statements, policy);
  return answer(compare_with_tree(left, right_lowering), &left, nullptr, prepared_right, policy);
}

std::expected<bool, AstAdapterError> compare_review_sources(std::string_view path, const AstStatement& left,
                                                            const AstStatement& right,
                                                            const game::eu4::content::MergePolicies& policies) {
  return is_semantic_noop(AstFile{std::string(path), {left}}, AstFile{std::string(path), {right}}, policies);
}

}  // namespace kelm::merge::structured::merge
