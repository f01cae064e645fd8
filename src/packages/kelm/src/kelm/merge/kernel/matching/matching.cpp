/*
 * Keeps the two maps of a matching inverse to each other and its ambiguity indexes in step with
 * the records. Additions also append to the `touched` log, while rebuilding the indexes after an
 * erasure leaves that log alone.
 */
#include "kelm/merge/kernel/matching/matching.h"

namespace kelm::merge::kernel::matching {

std::size_t AmbiguityHash::operator()(const Ambiguity& a) const {
  // The left id fills the high 32 bits and the score the low: left 2 with score 5 gives
  // 8589934597.
  std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t{a.left} << 32) | a.score);
  // Multiplying before each xor makes candidate order count, as it does in equality.
  for (NodeId c : a.candidates) h = h * 1000003u ^ std::hash<NodeId>{}(c);
  return h;
}

void Ambiguities::rebuild_indexes() {
  left_nodes.clear();
  candidate_nodes.clear();
  index.clear();
  for (const Ambiguity& a : records) {
    left_nodes.insert(a.left);
    candidate_nodes.insert(a.candidates.begin(), a.candidates.end());
    index.insert(a);
  }
}

bool Matching::add_pair(MatchPair pair) {
  if (left_matched(pair.left) || right_matched(pair.right)) return false;
  // Skipped ids must read as unmatched: adding left 5 to an empty map makes slots 0 to 4 with
  // `kNone`.
  if (pair.left >= by_left_.size()) by_left_.resize(std::size_t{pair.left} + 1, MatchPair{0, kNone, 0, {}});
  if (pair.right >= by_right_.size()) by_right_.resize(std::size_t{pair.right} + 1, kNone);
  by_left_[pair.left] = pair;
  by_right_[pair.right] = pair.left;
  ++pairs_;
  touched.push_back(TouchedNode::left(pair.left));
  touched.push_back(TouchedNode::right(pair.right));
  return true;
}

void Matching::record_ambiguity(Ambiguity ambiguity) {
  if (ambiguities.index.contains(ambiguity)) return;
  ambiguities.index.insert(ambiguity);
  ambiguities.left_nodes.insert(ambiguity.left);
  ambiguities.candidate_nodes.insert(ambiguity.candidates.begin(), ambiguity.candidates.end());
  touched.push_back(TouchedNode::left(ambiguity.left));
  for (NodeId c : ambiguity.candidates) touched.push_back(TouchedNode::right(c));
  // Moves the argument away, so it has to follow the index, set and log updates.
  ambiguities.records.push_back(std::move(ambiguity));
}

std::vector<MatchPair> Matching::pairs() const {
  std::vector<MatchPair> out;
  out.reserve(pairs_);
  for_each_pair([&](const MatchPair& p) { out.push_back(p); });
  return out;
}

bool operator==(const Matching& a, const Matching& b) {
  // Compares pairs, not the raw vectors, which may differ in length after removals.
  return a.pairs() == b.pairs() && a.ambiguities == b.ambiguities && a.touched == b.touched &&
         a.bound_hits == b.bound_hits && a.recovery_skips == b.recovery_skips;
}

}  // namespace kelm::merge::kernel::matching
