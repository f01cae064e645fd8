#pragma once
// Semantic conflict records: a conflict a tree join left, with a candidate statement per
// contributing revision rendered from that revision's own partition, and the base game's
// statement at the same place; and the view of such a record that a conflict handler is shown.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/conflict/conflict.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::MergeInputId;
using kernel::conflict::ConflictOrigin;

// Kept for all conflicts of one tree merge. Borrows the request and the policy.
struct CandidateContext {
  // By revision number; 0 is the base.
  std::vector<PartitionSource> sources;
  const TreeMergeRequest* request = nullptr;
  const policy::ContentFamilyMergePolicy* policy = nullptr;
  // Where a conflict may be located: the partition keys of the base with each revision.
  std::set<PartitionKey> partitions;
  // Filled on demand, each (revision, partition) lowered once; the caller may fill in partitions
  // it holds lowered already.
  std::map<std::pair<RevisionId, PartitionKey>, SharedPartition> trees;
  // What the merge's conflicts will ask for: lowered side by side at the first ask.
  std::set<std::pair<RevisionId, PartitionKey>> ahead;

  static CandidateContext make(std::vector<PartitionSource> sources, const TreeMergeRequest& request,
                               const policy::ContentFamilyMergePolicy& policy);
};

struct ConflictCandidate {
  std::string label;
  // Absent when it cannot be rendered.
  std::optional<game::eu4::script::parser::AstStatement> statement;
  ConflictOrigin origin;
  std::uint64_t precedence = 0;
  // Without a statement: the `if`/`else` chain the conflict's node is or lies in, which is no
  // statement of its own.
  std::vector<game::eu4::script::parser::AstStatement> chain;
  // Without either: the version in short where no statement at the conflict's place holds it (a
  // list's plain value, or a node the mod moved elsewhere); empty when there is none.
  std::string elsewhere;
  friend bool operator==(const ConflictCandidate&, const ConflictCandidate&) = default;
};

struct SemanticConflict {
  BoundConflict conflict;
  std::string reason;  // what happened, in the mods' words
  std::vector<ConflictCandidate> candidates;  // in origin order
  // What stands at the conflict's location, shown as the vanilla text.
  std::optional<game::eu4::script::parser::AstStatement> base_statement;
  // Without a base statement: the base game's nearest statement above the conflict's place.
  std::optional<game::eu4::script::parser::AstStatement> base_around;
  // Without a base statement: the base game's `if`/`else` chain at the conflict's place.
  std::vector<game::eu4::script::parser::AstStatement> base_chain;
  bool has_candidates = false;
  friend bool operator==(const SemanticConflict&, const SemanticConflict&) = default;
};

// Notes the partitions that records of `conflicts` would lower, so that the first record built
// lowers them all at once; a record that is never built lowers nothing.
void expect_conflicts(CandidateContext& context, std::span<const BoundConflict> conflicts);

std::expected<SemanticConflict, std::string> build_semantic_conflict(CandidateContext& context,
                                                                     const BoundConflict& conflict);

// The nearest assignment at or above `node` that lies under `key_path`; nothing when the tree
// of `revision` is not the one `expected` names, or no such assignment exists.
std::expected<std::optional<game::eu4::script::parser::AstStatement>, std::string> render_conflict_candidate(
    CandidateContext& context, RevisionId revision, std::uint32_t node, const std::optional<MergeInputId>& expected,
    const PartitionKey& partition, std::span<const std::string> key_path);

// Our emitter cannot fail, so neither can the view.
resolution::conflict_view::ConflictView semantic_conflict_view(std::string_view file, const SemanticConflict& record);

// (every key but the last, the last key); ({}, "$file") for the whole file.
std::pair<std::vector<std::string>, std::string> split_conflict_path(std::span<const std::string> key_path);

std::string semantic_conflict_id(std::string_view file, const kernel::conflict::ConflictNodeId& node_id);

}  // namespace kelm::merge::structured::tree_kernel
