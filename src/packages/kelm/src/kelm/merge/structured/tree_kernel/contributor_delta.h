#pragma once
// Checks that what one contributor changed in a partition really is a change of the partition's
// tree before it, and derives the lineage of the contributor's tree: nodes it left alone keep
// their base node's contributors and origins, nodes it inserted, changed or moved name it.

#include <cstdint>
#include <expected>
#include <string>

#include "kelm/merge/kernel/delta/revision_delta.h"
#include "kelm/merge/structured/tree_kernel/semantic_merge_state.h"

namespace kelm::merge::structured::tree_kernel {

struct DeltaContributor {
  std::string node;
  std::uint64_t precedence = 0;
};

// Whether the tree is a root without children; fails when the root lies outside the tree.
std::expected<bool, std::string> check_tree_root(const kernel::tree::NormalizedTree& tree);

// `parent`: the baseline's lineage of the partition, if it has one. `replaces_path`: the
// contributor replaces the whole path, so its tree is taken as new rather than as an edit.
std::expected<PartitionLineage, std::string> validate_contributor_delta(const DeltaContributor& contributor,
                                                                        const PartitionLineage* parent,
                                                                        const SharedTree& base_tree,
                                                                        const SharedTree& revision_tree,
                                                                        const kernel::delta::RevisionDelta& delta,
                                                                        bool replaces_path);

}  // namespace kelm::merge::structured::tree_kernel
