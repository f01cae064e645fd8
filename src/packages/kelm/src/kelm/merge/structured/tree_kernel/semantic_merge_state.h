#pragma once
// The state the semantic tree merge carries from DAG node to DAG node: the unit file's
// statements as seen at the node, and everything later joins and the unit run need to know about
// how they came about (what each contributor changed, the merges made so far, the conflicts left
// open, the handler's decisions and the lineage of every partition).
//
// Trees and evidence records never change once built, so states share them: copying a state
// copies its lists and maps, not its trees.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/structured/tree_kernel/fact_evidence.h"
#include "kelm/merge/structured/tree_kernel/file_selection.h"
#include "kelm/merge/structured/tree_kernel/node_sets.h"
#include "kelm/merge/structured/tree_kernel/partition.h"
#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"
#include "kelm/merge/analyze/merge_report.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::tree::NodeId;
using SharedTree = std::shared_ptr<const kernel::tree::NormalizedTree>;
using HandlerResolutionRecord = model::merge::HandlerResolutionRecord;

// A contributor as lineage names it: its DAG node id and precedence. Ordered by id bytes first.
using LineageContributor = std::pair<std::string, std::uint64_t>;

// Where a node's content originates: a contributor, or the base game when `mod_id` is absent.
struct LineageOrigin {
  std::optional<std::string> mod_id;
  std::uint64_t precedence = 0;
  friend auto operator<=>(const LineageOrigin&, const LineageOrigin&) = default;
};

using NodeContributors = NodeSets<LineageContributor>;
using NodeOrigins = NodeSets<LineageOrigin>;

struct PartitionLineage {
  SharedTree tree;
  // Only nodes with contributors have an entry.
  NodeContributors node_contributors;
  // Every node of the tree has an entry, possibly empty.
  NodeOrigins node_origins;
};

// The same root and the same nodes, each with its label, value, key, signature, child order,
// cardinality, parent, children and digest.
bool same_tree(const kernel::tree::NormalizedTree& a, const kernel::tree::NormalizedTree& b);
bool same_tree(const SharedTree& a, const SharedTree& b);

bool same_delta(const kernel::delta::RevisionDelta& a, const kernel::delta::RevisionDelta& b);

// What one contributor changed in one partition.
struct PartitionObservation {
  SharedTree base_tree;
  SharedTree revision_tree;
  kernel::delta::RevisionDelta delta;  // of revision 1 against the base
  PartitionKey partition;
};
bool operator==(const PartitionObservation& a, const PartitionObservation& b);

struct ContributorDelta {
  std::string node;
  std::uint64_t precedence = 0;
  // One per changed partition, by partition key.
  std::vector<PartitionObservation> observations;
  friend bool operator==(const ContributorDelta&, const ContributorDelta&) = default;
};

// Partitions of one statement list, each lowered alone as a file at `path` would lower it.
struct LoweredPartitions {
  std::string path;
  std::map<PartitionKey, SharedPartition> partitions;
};

struct SemanticMergeComputation {
  std::vector<game::eu4::script::parser::AstStatement> statements;
  std::vector<ContributorDelta> contributor_deltas;
  // One record per merged partition. A record is built once by the join that merged it and only
  // shared afterwards, so two states hold the same record exactly when they hold the same object.
  std::vector<SharedFactEvidence> merge_evidence;
  std::vector<SemanticConflict> conflicts;
  std::vector<HandlerResolutionRecord> handler_resolutions;
  std::vector<std::string> resolved_conflict_ids;
  std::vector<ExactSelection> exact_selections;
  std::vector<FileSelection> file_selections;
  std::map<PartitionKey, PartitionLineage> lineage;
  // Partitions of `statements` as the walk already lowered them (the base game's, and those a
  // node observed), for a join that would otherwise lower the same statements again. Whatever
  // replaces or changes `statements` drops them.
  LoweredPartitions lowered;
  // What the node's own observation matched, for the join that would match the same trees again.
  // Only the state an observation made holds them: a join's holds none.
  std::vector<PartitionMatching> observed;
};

// Merges `other` into `into` field by field, as every join does with its revisions' states after
// copying the base's: entries not yet present go to the end of each list; a partition's lineage
// over an equal tree gains `other`'s sets node by node; statements are left alone.
void unite_state(SemanticMergeComputation& into, const SemanticMergeComputation& other);

}  // namespace kelm::merge::structured::tree_kernel
