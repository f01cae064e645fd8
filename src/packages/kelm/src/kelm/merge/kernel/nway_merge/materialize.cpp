/*
 * Builds the merged tree from the root class downward, as nested node specs filled from each
 * class's selected source. materialize_class joins the children that the class's selection lists
 * and that name it as parent, while materialize_source_subtree copies a node as one revision has
 * it, and the first hands over to the second when a selection asks for a whole subtree or a
 * required slot cannot be filled. Both share MaterializeState: the materialized flags keep a class
 * from being placed twice, and provenance and merged_records grow in step, one entry per node,
 * written before its children. Conflicts found on the way are appended to the caller's list and do
 * not stop the walk.
 */
#include "kelm/merge/kernel/nway_merge/materialize.h"

#include <fmt/format.h>

#include <map>

#include "kelm/merge/kernel/nway/class_queries.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway_merge {

namespace {

using conflict::ConflictKind;

// For callers that know the class has a record. kept_children does its own lookup, because there a
// missing record only drops the child.
const ClassSelection& selection_of(const Selections& selections, ClassId cls) {
  const auto it = selections.find(cls);
  KELM_ASSERT(it != selections.end(), "selection exists for every class");
  return it->second;
}

// An id past the end grows the set and the gap reads as unset: marking 6 in a set of size 4 makes
// it size 7, with 4 and 5 still zero.
void mark(std::vector<char>& set, ClassId cls) {
  if (cls >= set.size()) set.resize(cls + 1, 0);
  set[cls] = 1;
}

// Sets the flag; returns whether it was set already.
bool test_and_mark(std::vector<char>& set, ClassId cls) {
  const bool was = cls < set.size() && set[cls] != 0;
  mark(set, cls);
  return was;
}

// No growth here, since an id past the end already reads as unset.
void unmark(std::vector<char>& set, ClassId cls) {
  if (cls < set.size()) set[cls] = 0;
}

// The node's own fields; the value, children and merged record are the caller's.
tree::NodeSpec spec_of(const tree::NormalizedTree& t, tree::NodeId n) {
  tree::NodeSpec spec;
  spec.label = t.label(n);
  if (const auto key = t.semantic_key(n))
    spec.semantic_key =
        tree::SemanticKey{key->scope, std::string(key->namespace_), std::string(key->value), key->match_mode,
                          key->lineage};
  if (const auto s = t.signature(n)) spec.signature = std::string(*s);
  spec.child_order = t.child_order(n);
  spec.child_cardinality = t.child_cardinality(n);
  return spec;
}

// Whether the built children have exactly the digests of the source node's children, in order: the
// node is then a copy of its source and keeps the source's digest.
bool copies_children(const tree::NormalizedTree& t, tree::NodeId n, const tree::NodeSpec& spec) {
  const auto children = t.children(n);
  // A child left out because it was placed elsewhere makes the counts differ: three source
  // children against two built ones is no copy. The test also keeps the indexing below in range.
  if (children.size() != spec.children.size()) return false;
  // A built child without a digest counts as different, so a change deep down withholds the source
  // digest from each ancestor that materialize_class builds.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (!spec.children[i].digest || *spec.children[i].digest != t.digest(children[i])) return false;
  return true;
}

// Reads s.source without a test, so the caller must have checked that the class is live. The
// candidates become the provenance of the top node; nodes below it get only themselves.
tree::NodeSpec fall_back(MaterializeState& state, const ClassSelection& s, ClassId cls) {
  return materialize_source_subtree(state, s.source->node, s.source->revision, s.candidates, true, cls);
}

void raise(MaterializeState& state, ConflictKind kind, std::optional<ClassId> parent, ClassId cls,
           std::string message) {
  state.conflicts.push_back(class_conflict(state.trees, state.mapping, kind, parent, cls, std::move(message)));
}

// The sequence's classes that are live and name `cls` as their merged parent.
std::vector<ClassId> kept_children(const MaterializeState& state, const ClassSelection& s, ClassId cls) {
  std::vector<ClassId> kept;
  kept.reserve(s.children.size());
  for (const ClassId child : s.children) {
    // A child that is dead, has no record or was given another parent is dropped here. One listed
    // twice stays twice; the placed flag sorts that out when the children are built.
    const auto it = state.selections.find(child);
    if (it != state.selections.end() && it->second.source && it->second.parent == cls) kept.push_back(child);
  }
  return kept;
}

// The first child with a signature stays in the map and each later class with the same one raises
// a conflict against itself, so three equal signatures give two conflicts. No child is removed.
void check_signatures(MaterializeState& state, const std::vector<ClassId>& kept, ClassId cls) {
  std::map<std::string_view, ClassId> seen;
  for (const ClassId child : kept) {
    const ClassSelection& s = selection_of(state.selections, child);
    KELM_ASSERT(s.source.has_value(), "a materialized child is live");
    const auto signature = state.trees.tree_of(*s.source).signature(s.source->node);
    if (!signature) continue;
    const auto [it, fresh] = seen.emplace(*signature, child);
    // The same class listed twice is not a duplicate signature, as it will be placed once.
    if (!fresh && it->second != child)
      raise(state, ConflictKind::DuplicateSignature, cls, child,
            fmt::format("duplicate commutative signature `{}`", *signature));
  }
}

}  // namespace

// The state keeps references to all four arguments, so they must outlive it. The flags start
// clear, one per mapped class.
MaterializeState::MaterializeState(const nway::RevisionTrees& trees_,
                                   const class_mapping::RevisionClassMapping& mapping_, const Selections& selections_,
                                   std::vector<conflict::Conflict>& conflicts_)
    : trees(trees_),
      mapping(mapping_),
      selections(selections_),
      conflicts(conflicts_),
      visiting(mapping_.classes.size(), 0),
      materialized(mapping_.classes.size(), 0) {
  // About one merged node per selected class: growing by doubling would hold both copies at once.
  provenance.reserve(selections.size());
  merged_records.reserve(selections.size());
}

// A class reaches the merged tree once, at its first place in the tree's order: a class listed
// twice in a child sequence, or copied with another class's source subtree and also listed under
// its selected parent, is left out of its later places. Each place is one a revision gave it, and
// a second copy would write the same block twice (a mission the game then loads twice).
tree::NodeSpec materialize_class(MaterializeState& state, ClassId cls) {
  const ClassSelection& s = selection_of(state.selections, cls);
  KELM_ASSERT(s.source.has_value(), "only live classes occur in an N-way child sequence");
  // The copy takes the source's descendants as that revision has them; the selection's child
  // sequence and override are not read on this path.
  if (s.subtree) return fall_back(state, s, cls);

  if (test_and_mark(state.visiting, cls)) {
    raise(state, ConflictKind::MoveMove, s.parent, cls, "the merged parent relation contains a cycle");
    return fall_back(state, s, cls);
  }
  // Marked before the children are built, so a descendant that lists this class again skips it
  // instead of descending into it once more.
  mark(state.materialized, cls);

  const tree::NormalizedTree& t = source_node(state.trees, s.source->revision, s.source->node);
  const tree::NodeId n = s.source->node;
  tree::NodeSpec spec = spec_of(t, n);
  // An override replaces only the value. Label, key, signature and child rules still come from the
  // selected source.
  if (s.override_node)
    spec.value = s.override_node->value;
  else if (const auto v = t.value(n))
    spec.value = std::string(*v);

  const std::vector<ClassId> kept = kept_children(state, s, cls);
  // Must come before the two pushes below: the fallback records its own entry for this node, and a
  // second one would shift the numbering of the nodes after it.
  if (spec.child_cardinality == tree::ChildCardinality::ExactlyOne && kept.size() != 1) {
    raise(state, ConflictKind::ValueSlot, s.parent, cls,
          fmt::format("required child slot materialized {} children; selected source subtree retained tentatively",
                      kept.size()));
    unmark(state.visiting, cls);
    return fall_back(state, s, cls);
  }
  if (spec.child_order == tree::ChildOrder::Commutative) check_signatures(state, kept, cls);

  // Pushed before descending to keep pre-order: a root with children A and B, where A has a child
  // C, gives entries root 0, A 1, C 2, B 3. build_merged_tree uses these positions as node ids.
  state.provenance.push_back(s.candidates);
  state.merged_records.push_back(s.override_node);
  spec.children.reserve(kept.size());
  // The flag is tested just before each child is built, not once up front, because building one
  // sibling can place a later one inside a copied subtree.
  for (const ClassId child : kept)
    if (!state.is_materialized(child)) spec.children.push_back(materialize_class(state, child));
  // An overridden node may differ from its source in value, so it does not take the source's
  // digest even when its children match.
  if (!s.override_node && copies_children(t, n, spec)) spec.digest = t.digest(n);
  unmark(state.visiting, cls);
  return spec;
}

tree::NodeSpec materialize_source_subtree(MaterializeState& state, tree::NodeId node, RevisionId revision,
                                          std::optional<RevisionNodeSet> provenance, bool copy, ClassId cls) {
  const tree::NormalizedTree& t = source_node(state.trees, revision, node);
  tree::NodeSpec spec = spec_of(t, node);
  if (const auto v = t.value(node)) spec.value = std::string(*v);
  spec.digest = t.digest(node);
  // The source node's own class, marked below, can be another than the class asked for; both must
  // count as placed. Descendants pass false, since this mark is made once at the top.
  if (copy) mark(state.materialized, cls);
  const auto own = state.mapping.node_classes.find(revision);
  KELM_ASSERT(own != state.mapping.node_classes.end() && node < own->second.size(), "a copied source node has a class");
  mark(state.materialized, own->second[node]);
  state.provenance.push_back(provenance ? std::move(*provenance) : RevisionNodeSet{{revision, node}});
  // An empty record keeps this list in step with provenance; copied nodes carry no override.
  state.merged_records.emplace_back();
  const auto children = t.children(node);
  spec.children.reserve(children.size());
  for (const tree::NodeId child : children)
    if (!state.is_materialized(own->second[child]))
      spec.children.push_back(materialize_source_subtree(state, child, revision, std::nullopt, false, cls));
  return spec;
}

const tree::NormalizedTree& source_node(const nway::RevisionTrees& trees, RevisionId revision, tree::NodeId node) {
  return trees.tree_of({revision, node});
}

std::optional<ClassId> node_parent_class(const nway::RevisionTrees& trees,
                                         const class_mapping::RevisionClassMapping& mapping, RevisionId revision,
                                         tree::NodeId node) {
  const auto parent = source_node(trees, revision, node).parent(node);
  if (!parent) return std::nullopt;
  const auto cls = mapping.find_class_of({revision, *parent});
  KELM_ASSERT(cls.has_value(), "a parent node has a class");
  return cls;
}

bool has_selected_ancestor_in(ClassId cls, const Selections& selections, const std::set<ClassId>& set) {
  if (set.empty()) return false;
  // Guards against a loop in the selected parents: with 4 under 7 and 7 under 4, the walk sees 4 a
  // second time, stops and answers false. The class itself is tested first, and a class without a
  // record ends the walk.
  std::set<ClassId> seen;
  for (std::optional<ClassId> at = cls; at && seen.insert(*at).second;) {
    if (set.contains(*at)) return true;
    const auto it = selections.find(*at);
    at = it == selections.end() ? std::nullopt : it->second.parent;
  }
  return false;
}

conflict::Conflict class_conflict(const nway::RevisionTrees& trees, const class_mapping::RevisionClassMapping& mapping,
                                  ConflictKind kind, std::optional<ClassId> parent, ClassId cls, std::string message) {
  const class_mapping::RevisionClass& members = mapping.class_at(cls);
  RevisionNodeSet sources;
  std::vector<RevisionNode> ordered;
  for (const auto& [revision, node] : members.members) {
    sources.insert({revision, node});
    ordered.push_back({revision, node});
  }
  // Stays absent for a class without a base member, such as one that only revisions have.
  std::optional<RevisionNode> location;
  if (const auto base = members.get(kBaseRevision)) location = RevisionNode{kBaseRevision, *base};
  conflict::Conflict c = conflict::Conflict::make(kind, parent, location, std::move(sources), {}, std::move(message));
  c.path = nway::common_key_path(trees, ordered);
  return c;
}

}  // namespace kelm::merge::kernel::nway_merge
