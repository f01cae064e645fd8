#include "kelm/merge/structured/control_flow/replacement_conflicts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "kelm/merge/kernel/nway/revision_trees.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chains.h"

namespace kelm::merge::structured::control_flow {

namespace {

using kernel::RevisionId;
using kernel::RevisionNode;
using kernel::RevisionNodeSet;
using kernel::conflict::Conflict;
using kernel::conflict::ConflictKind;
using kernel::tree::NormalizedTree;

enum class ControlFlowKind { None, Chain, Branch };

ControlFlowKind kind_of(std::string_view label) {
  if (kernel::tree::labels::is_chain(label)) return ControlFlowKind::Chain;
  if (label.starts_with(kGuardedBranchPrefix)) return ControlFlowKind::Branch;
  return ControlFlowKind::None;
}

constexpr NodeId kNoCounterpart = std::numeric_limits<NodeId>::max();

// What one revision's delta says about the base: each base node's counterpart, and the nodes
// inserted under each revision node.
struct RevisionView {
  RevisionId revision = 0;
  const NormalizedTree* tree = nullptr;
  // By base node id: every base node is looked up, most of them have one.
  std::vector<NodeId> counterpart;
  std::unordered_map<NodeId, std::vector<NodeId>> inserted;

  std::optional<NodeId> of(NodeId base_node) const {
    const NodeId found = counterpart[base_node];
    return found == kNoCounterpart ? std::nullopt : std::optional(found);
  }
};

std::vector<RevisionView> revision_views(const NormalizedTree& base, const kernel::nway_policy::RevisionList& revisions,
                                         const kernel::nway_merge::NWayMergeOutput& driver) {
  std::vector<RevisionView> views;
  for (const auto& [tree, revision] : revisions) {
    RevisionView view{revision, tree, std::vector<NodeId>(base.size(), kNoCounterpart), {}};
    const auto delta = driver.deltas.find(revision);
    if (delta != driver.deltas.end()) {
      // The first pair of a base node stands, as a map filled in this order would keep it.
      for (const auto& [b, r] : delta->second.correspondence)
        if (view.counterpart[b.node] == kNoCounterpart) view.counterpart[b.node] = r.node;
      for (const auto& edit : delta->second.edits)
        if (const auto* insert = std::get_if<kernel::delta::Insert>(&edit); insert && insert->parent)
          view.inserted[insert->parent->node].push_back(insert->node.node);
    }
    views.push_back(std::move(view));
  }
  return views;
}

std::size_t position_of(std::span<const NodeId> children, NodeId node) {
  return static_cast<std::size_t>(std::find(children.begin(), children.end(), node) - children.begin());
}

// Whether revision node `candidate` stands where base chain `chain` stood: between the
// counterparts of the chain's nearest siblings that the revision kept under the same parent.
bool in_chain_place(const NormalizedTree& base, NodeId chain, const RevisionView& view, NodeId parent,
                    NodeId candidate) {
  const auto siblings = base.children(*base.parent(chain));
  const auto revised = view.tree->children(parent);
  const std::size_t at = position_of(siblings, chain);
  const std::size_t place = position_of(revised, candidate);
  const auto kept_position = [&](NodeId sibling) -> std::optional<std::size_t> {
    const auto c = view.of(sibling);
    if (!c || view.tree->parent(*c) != parent) return std::nullopt;
    return position_of(revised, *c);
  };
  for (std::size_t i = at; i-- > 0;)
    if (const auto p = kept_position(siblings[i])) {
      if (place < *p) return false;
      break;
    }
  for (std::size_t i = at + 1; i < siblings.size(); ++i)
    if (const auto p = kept_position(siblings[i])) return place < *p;
  return true;
}

class ReplacementCheck {
 public:
  ReplacementCheck(const NormalizedTree& base, const kernel::nway_policy::RevisionList& revisions,
                   const kernel::nway_merge::NWayMergeOutput& driver)
      : base_(base), trees_(base, revisions), revisions_(revisions), driver_(driver) {}

  std::vector<Conflict> run() {
    std::vector<Conflict> out;
    for (NodeId b = 0; b < base_.size(); ++b) {
      const ControlFlowKind kind = kind_of(base_.label(b));
      if (kind == ControlFlowKind::None || !base_.parent(b)) continue;
      // Most files hold no chain: the deltas are read only for one that does.
      if (views_.empty()) views_ = revision_views(base_, revisions_, driver_);
      if (auto conflict = check(b, kind)) out.push_back(std::move(*conflict));
    }
    return out;
  }

 private:
  std::optional<Conflict> check(NodeId b, ControlFlowKind kind) {
    RevisionNodeSet replacements;
    RevisionNodeSet kept;
    std::vector<RevisionId> plain_deletions;
    bool deleted = false;
    for (const RevisionView& view : views_) {
      if (const auto c = view.of(b)) {
        kept.insert({view.revision, *c});
        continue;
      }
      deleted = true;
      const std::size_t before = replacements.size();
      if (const auto parent = view.of(*base_.parent(b))) {
        const auto found = view.inserted.find(*parent);
        if (found != view.inserted.end())
          for (NodeId n : found->second)
            if (kind_of(view.tree->label(n)) == kind &&
                (kind == ControlFlowKind::Branch || in_chain_place(base_, b, view, *parent, n)))
              replacements.insert({view.revision, n});
      }
      if (replacements.size() == before) plain_deletions.push_back(view.revision);
    }
    if (!deleted || replacements.empty()) return std::nullopt;

    const auto& merged_of = merged_nodes();
    std::set<std::uint32_t> merged;
    std::set<RevisionId> revisions;
    RevisionNodeSet members{{kernel::kBaseRevision, b}};
    for (const auto* group : {&replacements, &kept})
      for (const RevisionNode& n : *group) {
        const auto found = merged_of.find(n);
        if (found == merged_of.end()) continue;
        merged.insert(found->second);
        revisions.insert(n.revision);
        members.insert(n);
      }
    const std::string_view what = kind == ControlFlowKind::Chain ? "chain" : "branch";
    // One revision that writes two chains where the base had one changed nothing twice.
    if (merged.size() >= 2 && revisions.size() >= 2)
      return make(ConflictKind::Policy, members,
                  fmt::format("{} revisions replaced control-flow {} differently", revisions.size(), what));
    // Every revision dropped the node; one put its own in its place and another left nothing: the
    // replacement must not be kept silently.
    if (!merged.empty() && kept.empty() && !plain_deletions.empty()) {
      members.insert(replacements.begin(), replacements.end());
      Conflict conflict = make(ConflictKind::DeleteModify, members,
                               fmt::format("revisions {} deleted control-flow {} while another revision replaced it",
                                           fmt::join(plain_deletions, ", "), what));
      for (RevisionId r : plain_deletions) conflict.with_origin(kernel::conflict::RevisionOrigin::tombstone(r, b));
      return conflict;
    }
    return std::nullopt;
  }

  // Without a location: a decision then fixes the class of the chosen node, whichever it is, and
  // takes the others out.
  Conflict make(ConflictKind kind, const RevisionNodeSet& members, std::string message) const {
    const std::vector<RevisionNode> nodes(members.begin(), members.end());
    return Conflict::make(kind, std::nullopt, std::nullopt, members, kernel::nway::common_key_path(trees_, nodes),
                          std::move(message));
  }

  // The merged node each source node went into; read only where a node was replaced, which
  // few merges have.
  const std::map<RevisionNode, std::uint32_t>& merged_nodes() {
    if (!merged_of_) {
      merged_of_.emplace();
      for (const auto& [merged, sources] : driver_.provenance)
        for (const RevisionNode& source : sources) merged_of_->emplace(source, merged);
    }
    return *merged_of_;
  }

  const NormalizedTree& base_;
  kernel::nway::RevisionTrees trees_;
  const kernel::nway_policy::RevisionList& revisions_;
  const kernel::nway_merge::NWayMergeOutput& driver_;
  std::vector<RevisionView> views_;
  std::optional<std::map<RevisionNode, std::uint32_t>> merged_of_;
};

}  // namespace

std::vector<Conflict> control_flow_replacement_conflicts(const NormalizedTree& base,
                                                         const kernel::nway_policy::RevisionList& revisions,
                                                         const kernel::nway_merge::NWayMergeOutput& driver) {
  return ReplacementCheck(base, revisions, driver).run();
}

}  // namespace kelm::merge::structured::control_flow
