/*
 * Turns a class's member nodes into contributions and picks those that count as writing its value.
 * Both steps rest on the field-by-field node comparison: class_contribution stores its outcome
 * against the base node in content_changed, and value_writers later filters on that flag.
 */
#include "kelm/merge/kernel/nway_policy/class_contribution.h"

#include <algorithm>

namespace kelm::merge::kernel::nway_policy {

bool nodes_content_equal(const tree::NormalizedTree& left, tree::NodeId a, const tree::NormalizedTree& right,
                         tree::NodeId b) {
  return left.label(a) == right.label(b) && left.value(a) == right.value(b) &&
         left.semantic_key(a) == right.semantic_key(b) && left.signature(a) == right.signature(b) &&
         left.child_order(a) == right.child_order(b) && left.child_cardinality(a) == right.child_cardinality(b);
}

// The result points into ctx.contributions, so ctx must outlive it unchanged.
std::vector<const ClassContribution*> value_writers(const NWayClassContext& ctx) {
  std::vector<const ClassContribution*> changed;
  for (const ClassContribution& k : ctx.contributions)
    if (!ctx.base || k.content_changed) changed.push_back(&k);
  const auto& from = ctx.base ? ctx.base : ctx.moved_from;
  if (!from || !from->tree->children(from->node).empty()) return changed;
  const auto value = from->tree->value(from->node);
  const auto kept = [&](const ClassContribution* k) {
    return k->tree->children(k->node).empty() && k->tree->value(k->node) == value;
  };
  // If every changed node kept the value, dropping them would leave no writer. With base value 5,
  // changed nodes holding 5, 7 and 7 leave the two 7s, while 5 and 5 both stay.
  if (std::all_of(changed.begin(), changed.end(), kept)) return changed;
  std::erase_if(changed, kept);
  return changed;
}

ClassContribution class_contribution(const nway::RevisionTrees& trees, RevisionNode member,
                                     const class_mapping::ClassChangeSummary& summary) {
  const tree::NormalizedTree& t = trees.tree_of(member);
  ClassContribution c;
  c.node = member.node;
  c.revision = member.revision;
  c.tree = &t;
  c.parent = t.parent(member.node);
  c.node_ref = member.node;
  c.modified = summary.modified.contains(member);
  c.moved = summary.moved.contains(member);
  c.reordered = summary.reordered.contains(member);
  // With no base node to compare against, any member counts as changed.
  if (!summary.base_node) {
    c.content_changed = true;
    c.parent_changed = c.parent.has_value();
    return c;
  }
  const tree::NormalizedTree& base = trees.base();
  const tree::NodeId b = *summary.base_node;
  c.content_changed = !nodes_content_equal(t, member.node, base, b);
  const auto base_parent = base.parent(b);
  // Node ids belong to one tree, so parents are compared by digest; two roots count as unchanged.
  if (c.parent && base_parent)
    c.parent_changed = t.digest(*c.parent) != base.digest(*base_parent);
  else
    c.parent_changed = c.parent.has_value() != base_parent.has_value();
  return c;
}

}  // namespace kelm::merge::kernel::nway_policy
