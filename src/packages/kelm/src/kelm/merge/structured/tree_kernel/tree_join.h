#pragma once
// What a tree join merges and returns, and the two interfaces that let the semantic tree merge
// treat every kind of file alike: the join's N-way merge of one request, and the adapter that
// prepares one merge input into a partition source.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/conflict/exact_conflict_decision.h"
#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/nway_merge/revision_matchings.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/partition.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::RevisionId;
using kernel::conflict::BoundConflict;
// A bound conflict and the origin the conflict handler chose for it.
using ExactSelection = kernel::conflict::ExactConflictDecision;

struct TreeMergeRevision {
  std::string label;  // the contributing DAG node's id
  FileStatements input;
  std::uint64_t precedence = 0;
};

// A matching of one partition's trees made before the merge with the default options: a DAG
// node's observation of its baseline's tree (left) against its own (right).
struct PartitionMatching {
  PartitionKey partition;
  std::shared_ptr<const kernel::tree::NormalizedTree> base;
  std::shared_ptr<const kernel::tree::NormalizedTree> revision;
  std::shared_ptr<const kernel::matching::Matching> matching;
};

struct TreeMergeRequest {
  model::game_path::GamePathBuf path;
  std::vector<game::eu4::script::parser::AstStatement> base;
  // Ascending precedence, then label.
  std::vector<TreeMergeRevision> revisions;
  // Matchings made already, which the merge takes where its own trees read the same rather than
  // matching those trees again. Sorted by partition.
  std::vector<PartitionMatching> matchings;
};

// The base file a join merges against: the request's path and base statements.
FileStatements base_file(const TreeMergeRequest& request);

// The request's matchings of one partition, as the N-way merge takes them.
std::vector<kernel::nway_merge::KnownMatching> known_matchings(const TreeMergeRequest& request,
                                                              const PartitionKey& partition);

// Revision number (1 for the request's first revision) → (label, precedence). 0, the base, is
// never a key.
using RevisionTable = std::map<RevisionId, std::pair<std::string, std::uint64_t>>;

// A join's record of one merged partition: the per-file merge's trees, driver output and rewrite
// provenance.
struct TreeJoinFact {
  PartitionKey partition;
  // The revision numbers the fact refers to.
  std::set<RevisionId> revisions;
  kernel::tree::NormalizedTree base_tree;
  kernel::nway_merge::NWayMergeOutput driver;
  merge::RevisionTrees revision_trees;
  merge::RewriteProvenance rewrite_provenance;
};

// A fact with the revision table of the merge that produced it.
struct MergeFact {
  TreeJoinFact fact;
  RevisionTable revision_table;
};

template <class Fact>
struct BasicJoinOutput {
  // What a final join keeps.
  std::vector<game::eu4::script::parser::AstStatement> statements;
  // What every other join keeps.
  std::vector<game::eu4::script::parser::AstStatement> alternate_statements;
  std::vector<BoundConflict> conflicts;
  // One per merged partition.
  std::vector<Fact> facts;
};

using TreeJoinOutput = BasicJoinOutput<TreeJoinFact>;
using MergedJoinOutput = BasicJoinOutput<MergeFact>;

// Takes each fact of a merge as soon as its partition is merged, so that the fact's input trees
// and provenance (one tree and one provenance entry per revision, for every merged partition) are
// released before the merge goes on rather than all held until it ends. Partitions merged side by
// side hand their facts over at the same time, from different threads.
class FactRecorder {
 public:
  virtual ~FactRecorder() = default;
  // `position` is where the fact would stand in the output's list of facts.
  virtual void record(std::size_t position, TreeJoinFact fact) const = 0;
};

class TreeJoinProtocol {
 public:
  virtual ~TreeJoinProtocol() = default;
  virtual std::string_view kind_name() const = 0;
  // Whether the join merges a module of definitions or a transformed module.
  virtual bool merges_definitions() const = 0;
  // `revisions` are the request's inputs in request order. With a recorder the facts go to it and
  // the output lists none; without one the output lists them.
  virtual std::expected<TreeJoinOutput, std::string> merge_n_way(
      const TreeMergeRequest& request, std::span<const FileStatements* const> revisions,
      const policy::ContentFamilyMergePolicy& policy, std::span<const ExactSelection> selections,
      const FactRecorder* recorder = nullptr) const = 0;
};

class TreePartitionAdapter {
 public:
  virtual ~TreePartitionAdapter() = default;
  // Never fails. The source points into `input`.
  virtual PartitionSource prepare(const FileStatements& input) const = 0;
};

}  // namespace kelm::merge::structured::tree_kernel
