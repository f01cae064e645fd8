/*
 * Works out which contributors and origins each node of a merged partition inherits. For every
 * merged node the fact's provenance names source nodes; each is traced back through any rewrite to
 * the tree it came from, that revision's stored lineage is aligned with the tree, and the sets
 * found there are united. The base and revision states are only read, and `joined` changes only in
 * the apply step. The recorder does the computing when a fact arrives and holds the results by
 * position, so its apply has to wait until the last fact has been recorded.
 */
#include "kelm/merge/structured/tree_kernel/merge_lineage.h"

#include <charconv>
#include <chrono>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/logging/timing/kernel_phase.h"

namespace kelm::merge::structured::tree_kernel {

using kernel::RevisionId;
using kernel::tree::NormalizedTree;
using kernel::tree::TreeError;

namespace {

using LineageMap = std::map<PartitionKey, PartitionLineage>;

// How one input's lineage lines up with the tree the merge used for it.
struct Empty {};
using Alignment = std::variant<Empty, const PartitionLineage*, PartitionLineage>;

// Null means an empty input, which adds nothing to a merged node. For a remapped lineage the
// pointer leads into the variant itself, so the alignment must stay where it is while the pointer
// is in use.
const PartitionLineage* aligned(const Alignment& a) {
  if (const auto* entry = std::get_if<const PartitionLineage*>(&a)) return *entry;
  return std::get_if<PartitionLineage>(&a);
}

// The whole text has to parse: "12" gives 12, while "12a" and an empty text give nothing.
std::optional<double> read_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Numbers written differently still agree, so "1.0" equals "1.00"; other labels need identical
// text. Only the label of `x` is checked because `remap` has already found both labels equal. Two
// nodes without a value agree, one with and one without do not.
bool same_value(const NormalizedTree& a, NodeId x, const NormalizedTree& b, NodeId y) {
  const auto u = a.value(x);
  const auto v = b.value(y);
  if (!u || !v) return !u && !v;
  if (*u == *v) return true;
  if (a.label(x) != kernel::tree::labels::kNumber) return false;
  const auto p = read_number(*u);
  const auto q = read_number(*v);
  return p && q && *p == *q;
}

// The lineage carried over onto `input` through a matching, where every node of `input` has a
// counterpart of the same label and value.
std::expected<PartitionLineage, std::string> remap(const PartitionLineage& entry, const NormalizedTree& input,
                                                   const PartitionKey& key,
                                                   const kernel::matching::MatchOptions& match_options) {
  const std::string mismatch = fmt::format("lineage tree does not match merge input for partition {}", display(key));
  const NormalizedTree& held = *entry.tree;
  // The loop below only proves that every input node has a counterpart, so this check is what
  // turns away a held tree with nodes to spare.
  if (held.size() != input.size()) return std::unexpected(mismatch);
  const auto matching = kernel::matching::match_trees(match_options, held, input);
  // The tree stays null because an alignment is read for its two node sets alone.
  PartitionLineage out{nullptr, {}, {}};
  for (NodeId t = 0; t < input.size(); ++t) {
    const auto s = matching.left_for_right(t);
    if (!s || !held.contains(*s) || held.label(*s) != input.label(t) || !same_value(held, *s, input, t))
      return std::unexpected(mismatch);
    // A set missing on the held node stays missing here instead of becoming an empty one; for
    // origins, `add_input` reports that gap as an error.
    if (const auto* set = entry.node_contributors.find(*s)) out.node_contributors.assign(t, *set);
    if (const auto* set = entry.node_origins.find(*s)) out.node_origins.assign(t, *set);
  }
  return out;
}

// Settles how a lineage entry fits the tree used as input: no entry is accepted only for an empty
// tree, an entry over the same tree is used in place, and otherwise the entry is remapped through
// a tree matching.
std::expected<Alignment, std::string> align(const PartitionLineage* entry, const NormalizedTree& input,
                                            const PartitionKey& key,
                                            const kernel::matching::MatchOptions& match_options) {
  if (entry == nullptr) {
    // The root is checked first so that its children are asked for only when it belongs to the
    // tree.
    if (!input.contains(input.root()))
      return std::unexpected(
          fmt::format("normalized tree has an invalid root: {}", TreeError::unknown_node(input.root()).display()));
    // A lone root without children is what counts as empty; any further node would need an origin
    // that nobody recorded.
    if (input.size() == 1 && input.children(input.root()).empty()) return Alignment(Empty{});
    return std::unexpected(fmt::format("non-empty merge input is missing lineage for partition {}", display(key)));
  }
  // Points at the stored entry without copying its sets, so the state that owns it must outlive
  // the alignment. It also spares the matching when the trees are the same.
  if (same_tree(*entry->tree, input)) return Alignment(entry);
  auto remapped = remap(*entry, input, key, match_options);
  if (!remapped) return std::unexpected(std::move(remapped.error()));
  return Alignment(std::move(*remapped));
}

// The lineage maps of the join revisions, by the fact's revision numbers.
std::expected<std::map<RevisionId, const LineageMap*>, std::string> revision_lineages(
    const RevisionTable& table, std::span<const JoinRevision> revisions) {
  std::map<RevisionId, const LineageMap*> out;
  for (const auto& [number, entry] : table) {
    const auto& [label, precedence] = entry;
    // Label and precedence must both agree, since the table identifies a revision by the pair.
    const auto it = std::ranges::find_if(
        revisions, [&](const JoinRevision& r) { return r.node == label && r.precedence == precedence; });
    if (it == revisions.end())
      return std::unexpected(
          fmt::format("merge facts reference missing DAG revision {} at precedence {}", label, precedence));
    // These are pointers into the states of `revisions`, which must stay in place until the fact
    // has been read.
    out.emplace(number, &it->state.lineage);
  }
  return out;
}

// Serves a single fact and borrows all it reads. Every lookup concerns that fact's partition, and
// a revision always leads to the same tree, which is why the cache needs no key beyond the
// revision.
struct FactReader {
  const TreeJoinFact& fact;
  const LineageMap& base_lineage;
  const std::map<RevisionId, const LineageMap*>& lineages;
  const kernel::matching::MatchOptions& match_options;
  std::map<RevisionId, Alignment> cache;

  // An unknown revision and a revision without this partition both give null; `align` then fails
  // unless the input tree is empty.
  const PartitionLineage* entry_of(RevisionId r) const {
    const LineageMap* map = &base_lineage;
    if (r != kernel::kBaseRevision) {
      const auto it = lineages.find(r);
      if (it == lineages.end()) return nullptr;
      map = it->second;
    }
    const auto entry = map->find(fact.partition);
    return entry == map->end() ? nullptr : &entry->second;
  }

  // The node and tree an input node stands for, looking through a rewrite.
  std::expected<std::pair<NodeId, const NormalizedTree*>, std::string> input_node(NodeId n, RevisionId r) const {
    // This has to come before the `at` below, which would throw for a revision without a tree.
    if (r != kernel::kBaseRevision && !fact.revision_trees.contains(r))
      return std::unexpected(fmt::format("merge provenance references unknown revision {}", r));
    // After a rewrite, provenance speaks of nodes in the rewritten tree, while lineage belongs to
    // the tree before it. The trace translates the id, and the earlier tree is returned along with
    // it.
    if (const auto rewritten = fact.rewrite_provenance.find(r); rewritten != fact.rewrite_provenance.end()) {
      const auto& [before, trace] = rewritten->second;
      const auto it = trace.find(n);
      if (it == trace.end()) return std::unexpected(fmt::format("rewritten merge input has no trace for node {}", n));
      return std::pair(it->second, &before);
    }
    return std::pair(n, r == kernel::kBaseRevision ? &fact.base_tree : fact.revision_trees.at(r).get());
  }

  // Adds what input node `n` of revision `r` carries to the merged node's sets.
  std::expected<void, std::string> add_input(NodeId n, RevisionId r, std::set<LineageContributor>& contributors,
                                             std::set<LineageOrigin>& origins) {
    auto located = input_node(n, r);
    if (!located) return std::unexpected(std::move(located.error()));
    const auto [node, tree] = *located;
    if (!tree->contains(node))
      return std::unexpected(fmt::format("merge provenance references an invalid input node {}: {}", node,
                                         TreeError::unknown_node(node).display()));
    // Alignment may need a full tree matching, so it runs once per revision, at the first source
    // node that needs it. Map entries do not move, so pointers into a cached alignment stay valid
    // as others are added.
    auto it = cache.find(r);
    if (it == cache.end()) {
      auto alignment = align(entry_of(r), *tree, fact.partition, match_options);
      if (!alignment) return std::unexpected(std::move(alignment.error()));
      it = cache.emplace(r, std::move(*alignment)).first;
    }
    const PartitionLineage* l = aligned(it->second);
    if (l == nullptr) return {};
    if (const auto* set = l->node_contributors.find(node)) contributors.insert(set->begin(), set->end());
    const auto* node_origins = l->node_origins.find(node);
    // Contributors may be absent, but a node of a non-empty input must have an origins entry, even
    // if that entry is empty.
    if (node_origins == nullptr)
      return std::unexpected(
          fmt::format("lineage is missing origins for input node {} in partition {}", node, display(fact.partition)));
    origins.insert(node_origins->begin(), node_origins->end());
    return {};
  }
};

}  // namespace

std::expected<FactLineage, std::string> fact_lineage(MergeFact fact, std::span<const JoinRevision> revisions,
                                                     const SemanticMergeComputation& base,
                                                     const kernel::matching::MatchOptions& match_options) {
  const auto start = std::chrono::steady_clock::now();
  const auto lineages = revision_lineages(fact.revision_table, revisions);
  if (!lineages) return std::unexpected(lineages.error());
  FactReader reader{fact.fact, base.lineage, *lineages, match_options, {}};

  PartitionLineage merged{nullptr, {}, {}};
  // A merged node made from a base node carrying {A} and a revision node carrying {A, B} ends with
  // {A, B}.
  for (const auto& [m, sources] : fact.fact.driver.provenance) {
    std::set<LineageContributor> contributors;
    std::set<LineageOrigin> origins;
    for (const kernel::RevisionNode& source : sources)
      if (auto added = reader.add_input(source.node, source.revision, contributors, origins); !added)
        return std::unexpected(std::move(added.error()));
    if (!contributors.empty()) merged.node_contributors.assign(m, contributors);
    // Origins are written even when empty, unlike contributors, because a later join that reads
    // this lineage fails on a node without an origins entry.
    merged.node_origins.assign(m, origins);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The time covers the revision lookup and the provenance walk, not the evidence below; a fact
  // that failed earlier adds none.
  timing::add_kernel_phase_micros(
      timing::KernelPhase::JoinLineage,
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  // Must run while the fact is whole, as its merged tree and partition are moved out afterwards.
  auto evidence = attribute_fact_evidence(fact.fact);
  if (!evidence) return std::unexpected(std::move(evidence.error()));

  // Of the fact only the merged tree and the evidence summary outlive the join.
  merged.tree = std::make_shared<const NormalizedTree>(std::move(fact.fact.driver.merged));
  return FactLineage{std::move(fact.fact.partition), std::move(merged), std::move(*evidence)};
}

// Lineage is replaced but evidence accumulates: two facts for one partition leave the second one's
// lineage and the evidence of both.
void apply_fact_lineage(FactLineage recorded, SemanticMergeComputation& joined) {
  joined.lineage.insert_or_assign(std::move(recorded.partition), std::move(recorded.lineage));
  joined.merge_evidence.push_back(std::make_shared<const FactEvidence>(std::move(recorded.evidence)));
}

std::expected<void, std::string> record_fact_lineage(MergeFact fact, std::span<const JoinRevision> revisions,
                                                     const SemanticMergeComputation& base,
                                                     SemanticMergeComputation& joined,
                                                     const kernel::matching::MatchOptions& match_options) {
  auto recorded = fact_lineage(std::move(fact), revisions, base, match_options);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  apply_fact_lineage(std::move(*recorded), joined);
  return {};
}

void FactLineageRecorder::record(std::size_t position, MergeFact fact) const {
  // Computed before the lock is taken, so threads wait for each other only while storing. A
  // failure is stored like a result and surfaces in `apply`.
  auto recorded = fact_lineage(std::move(fact), revisions_, base_, match_options_);
  const std::lock_guard lock(mutex_);
  recorded_.insert_or_assign(position, std::move(recorded));
}

std::expected<void, std::string> FactLineageRecorder::apply(SemanticMergeComputation& joined) {
  // The map is ordered by position, so the outcome does not depend on which thread finished first.
  // No lock is taken, hence no `record` may still be running. When a fact fails, those at lower
  // positions are already in `joined`.
  for (auto& [position, recorded] : recorded_) {
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    apply_fact_lineage(std::move(*recorded), joined);
  }
  // The entries have been moved from, so they are dropped; applying again without new records
  // changes nothing.
  recorded_.clear();
  return {};
}

}  // namespace kelm::merge::structured::tree_kernel
