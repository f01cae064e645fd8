#pragma once
// Where the revisions of a class no base node belongs to took a base value from one block to
// another that reads the same: the alternatives of a trigger, each held in an AND block of its
// own, meet at one key path wherever a mod moves a condition among them. The base node the
// revisions deleted there is the value the class started from, and a revision that kept that
// value only moved it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"

namespace kelm::merge::kernel::nway_policy {

class MovedValues {
 public:
  MovedValues(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping)
      : trees_(trees), mapping_(mapping) {}

  // The one childless base node with the label and key path of every member of the class whose
  // value some members hold, each in a revision that deleted the node where it stood; none when
  // the class has a base node, or its members stand at different places, or no such node or
  // several stand there.
  std::optional<tree::NodeId> moved_from(const NWayClassContext& ctx);

 private:
  // The base's childless nodes with a value, by label and key path; built on the first question.
  const std::map<std::string, std::vector<tree::NodeId>>& base_places();

  const nway::RevisionTrees& trees_;
  const class_mapping::RevisionClassMapping& mapping_;
  std::optional<std::map<std::string, std::vector<tree::NodeId>>> base_places_;
};

}  // namespace kelm::merge::kernel::nway_policy
