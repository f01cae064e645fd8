/*
 * Finds the nearest mods that all the joined nodes build on, counting a node as its own ancestor.
 * It gathers the ancestors, then walks them from children to parents, passing up one bit per
 * joined node. An id that holds all the bits is common, and the common ids without a common child
 * are the result. A dependency cycle is returned as an error.
 */
#include "kelm/merge/planning/dag_join/shared_ancestry.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace kelm::merge::planning::dag_join {
namespace {

// One bit per joined node: bit i is set when the holder is an ancestor-or-self of parent i.
class ReachBits {
 public:
  explicit ReachBits(std::size_t words) : words_(words, 0) {}
  // Bit 70 lands in word 1 at position 6; the words must have been sized for it.
  void set(std::size_t bit) { words_[bit / 64] |= std::uint64_t{1} << (bit % 64); }
  void merge(const ReachBits& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }
  bool operator==(const ReachBits&) const = default;

 private:
  std::vector<std::uint64_t> words_;
};

ReachBits full_mask(std::size_t count, std::size_t words) {
  ReachBits mask(words);
  for (std::size_t i = 0; i < count; ++i) mask.set(i);
  return mask;
}

std::vector<std::string> sorted_unique_parents(std::span<const std::string> nodes, const dag::PathDag& dag) {
  std::vector<std::string> parents(nodes.begin(), nodes.end());
  // Ties in precedence are broken by name, so equal ids end up side by side and unique removes
  // every repeat.
  std::ranges::stable_sort(parents, [&](const auto& a, const auto& b) { return precedes(dag, a, b); });
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  return parents;
}

// The joined nodes and everything they depend on, found by a depth-first walk.
std::set<std::string> collect_join_ancestors(const std::vector<std::string>& parents, const dag::PathDag& dag) {
  std::set<std::string> ancestors;
  std::vector<std::string> stack(parents.begin(), parents.end());
  while (!stack.empty()) {
    auto id = std::move(stack.back());
    stack.pop_back();
    // This also ends the walk on a cycle, which the caller reports later.
    if (!ancestors.insert(id).second) continue;
    auto next = dag.parents_of(id);
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
  }
  return ancestors;
}

}  // namespace

bool precedes(const dag::PathDag& dag, const std::string& left, const std::string& right) {
  auto lp = dag.precedence_of(left);
  auto rp = dag.precedence_of(right);
  if (lp != rp) return lp < rp;
  return left < right;
}

std::expected<SharedAncestry, std::string> resolve_shared_ancestry(std::span<const std::string> nodes,
                                                                   const dag::PathDag& dag, bool final_join) {
  auto parents = sorted_unique_parents(nodes, dag);
  auto ancestors = collect_join_ancestors(parents, dag);

  std::unordered_map<std::string, std::size_t> child_counts;
  for (const auto& id : ancestors) child_counts.try_emplace(id, 0);
  for (const auto& id : ancestors)
    for (const auto& parent : dag.parents_of(id))
      if (ancestors.contains(parent)) ++child_counts[parent];

  // Rounded up: 64 parents take one word, 65 take two.
  const std::size_t words = (parents.size() + 63) / 64;
  std::unordered_map<std::string, ReachBits> reach;
  for (std::size_t i = 0; i < parents.size(); ++i) reach.try_emplace(parents[i], words).first->second.set(i);
  const auto full = full_mask(parents.size(), words);

  // Children before parents, so a node's reach bits are complete when it is taken.
  std::set<std::pair<std::uint64_t, std::string>> ready;
  for (const auto& [id, count] : child_counts)
    if (count == 0) ready.emplace(dag.precedence_of(id), id);
  std::set<std::string> common;
  std::size_t processed = 0;
  while (!ready.empty()) {
    // Set elements are const in place; extracting the node lets its string be moved out.
    auto id = std::move(ready.extract(ready.begin()).value().second);
    ++processed;
    auto bits = reach.try_emplace(id, words).first->second;
    // With B and C joined and both on A, B holds 01, C holds 10 and A gets 11, so A is common. If
    // C depends on B instead, B itself holds both bits.
    if (bits == full) common.insert(id);
    for (const auto& parent : dag.parents_of(id)) {
      if (!ancestors.contains(parent)) continue;
      reach.try_emplace(parent, words).first->second.merge(bits);
      if (--child_counts[parent] == 0) ready.emplace(dag.precedence_of(parent), parent);
    }
  }
  // An id on a cycle keeps a child count above zero and is never taken, so the total falls short.
  if (processed != ancestors.size())
    return std::unexpected(fmt::format("dependency cycle while resolving shared ancestry for {}", dag.path));

  // Bits pass to all parents, so every ancestor of a common id is common too, and marking direct
  // parents is enough. Several ids can remain, as when two joined nodes each depend on the same
  // two unrelated mods.
  std::set<std::string> dominated;
  for (const auto& id : common)
    for (const auto& parent : dag.parents_of(id))
      if (common.contains(parent)) dominated.insert(parent);
  std::vector<std::string> lowest;
  for (const auto& id : common)
    if (!dominated.contains(id)) lowest.push_back(id);
  std::ranges::stable_sort(lowest, [&](const auto& a, const auto& b) { return precedes(dag, a, b); });
  return SharedAncestry{std::move(parents), std::move(lowest), final_join};
}

}  // namespace kelm::merge::planning::dag_join
