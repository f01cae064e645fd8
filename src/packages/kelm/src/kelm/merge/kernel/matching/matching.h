#pragma once
// The result of matching a left normalized tree against a right one: two inverse one-to-one maps
// between their nodes with how and how surely each pair was found, the cases left undecided, and
// the log of changes that the propagation phases follow.
//
// Both maps are dense vectors by node id, grown on demand; iterating them in id order gives the
// ascending order the consumers rely on.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/merge/kernel/tree/tree_error.h"

namespace kelm::merge::kernel::matching {

using tree::NodeId;

// Millionths: 1000000 is certain.
using Score = std::uint32_t;
inline constexpr Score kCertain = 1000000;

enum class MatchKind : std::uint8_t {
  Identical = 0,
  UniqueKey = 1,
  UniqueSignature = 2,
  SingleChild = 3,
  Similar = 4,
  Assumed = 5,
};

struct MatchPair {
  NodeId left = 0;
  NodeId right = 0;
  Score score = 0;
  MatchKind kind = MatchKind::Identical;
  friend bool operator==(const MatchPair&, const MatchPair&) = default;
};

struct Ambiguity {
  std::vector<NodeId> candidates;  // in the order the phase found them
  NodeId left = 0;
  Score score = 0;
  friend bool operator==(const Ambiguity&, const Ambiguity&) = default;
};

struct AmbiguityHash {
  std::size_t operator()(const Ambiguity& a) const;
};

struct Ambiguities {
  std::vector<Ambiguity> records;  // insertion order
  std::unordered_set<Ambiguity, AmbiguityHash> index;
  std::set<NodeId> left_nodes;
  std::set<NodeId> candidate_nodes;

  // Derives the index and both sets from the records again.
  void rebuild_indexes();
  friend bool operator==(const Ambiguities& a, const Ambiguities& b) { return a.records == b.records; }
};

struct TouchedNode {
  enum class Side : std::uint8_t { Left = 0, Right = 1 };
  Side side = Side::Left;
  NodeId node = 0;
  static TouchedNode left(NodeId n) { return {Side::Left, n}; }
  static TouchedNode right(NodeId n) { return {Side::Right, n}; }
  friend bool operator==(const TouchedNode&, const TouchedNode&) = default;
};

// A group of candidates too large to weigh, left undecided; the merge raises a conflict for it
// where revisions changed the class.
struct BoundHit {
  NodeId left = 0;
  NodeId right = 0;
  std::string_view phase;
  std::uint64_t pairs = 0;
  friend bool operator==(const BoundHit&, const BoundHit&) = default;
};

class Matching {
 public:
  // Inserts the pair unless either node is matched already; logs both nodes.
  bool add_pair(MatchPair pair);
  // Records the ambiguity unless an equal one is recorded; logs its nodes.
  void record_ambiguity(Ambiguity ambiguity);

  std::optional<NodeId> left_for_right(NodeId right) const {
    if (right >= by_right_.size() || by_right_[right] == kNone) return std::nullopt;
    return by_right_[right];
  }
  // The pair of a left node, or null.
  const MatchPair* pair_for_left(NodeId left) const {
    if (left >= by_left_.size() || by_left_[left].right == kNone) return nullptr;
    return &by_left_[left];
  }
  std::optional<NodeId> right_for_left(NodeId left) const {
    const MatchPair* p = pair_for_left(left);
    return p ? std::optional(p->right) : std::nullopt;
  }
  bool left_matched(NodeId left) const { return pair_for_left(left) != nullptr; }
  bool right_matched(NodeId right) const { return left_for_right(right).has_value(); }
  std::size_t size() const { return pairs_; }

  // Every pair in ascending left order.
  std::vector<MatchPair> pairs() const;
  template <typename F>
  void for_each_pair(F&& f) const {
    for (const MatchPair& p : by_left_)
      if (p.right != kNone) f(p);
  }
  // Drops the pairs the predicate names; the log stays as it is.
  template <typename Pred>
  void remove_pairs_if(Pred&& drop) {
    for (MatchPair& p : by_left_) {
      if (p.right == kNone || !drop(p)) continue;
      by_right_[p.right] = kNone;
      p.right = kNone;
      --pairs_;
    }
  }

  Ambiguities ambiguities;
  std::vector<TouchedNode> touched;
  std::vector<BoundHit> bound_hits;
  // Matched pairs whose children were too many to recover; counted, not conflicts.
  std::uint64_t recovery_skips = 0;

  friend bool operator==(const Matching& a, const Matching& b);

 private:
  static constexpr NodeId kNone = UINT32_MAX;
  std::vector<MatchPair> by_left_;  // right == kNone: unmatched
  std::vector<NodeId> by_right_;
  std::size_t pairs_ = 0;
};

}  // namespace kelm::merge::kernel::matching
