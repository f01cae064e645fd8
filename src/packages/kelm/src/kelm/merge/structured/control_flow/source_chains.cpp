/*
 * Pairs the chain nodes of a lowered tree with the statements they came from, then picks the
 * merged chains that can be written back in one input's own words. `chain_sources` walks the tree
 * and the statement list in step and records spans; `unchanged_chains` compares digests of merged,
 * base and revision nodes to choose a span. The spans point into the caller's statement lists,
 * which must outlive the `ChainSources`.
 */
#include "kelm/merge/structured/control_flow/source_chains.h"

#include <algorithm>

#include "kelm/game/eu4/script/parser/ast_view.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chains.h"

namespace kelm::merge::structured::control_flow {

namespace {

namespace ast = kernel::tree::ast;
using kernel::RevisionNode;
using kernel::tree::NormalizedTree;

// Walks a statement list beside the nodes lowered from it: one node per statement, one per chain.
// Stops at the first disagreement rather than pair a chain with the wrong statements.
void pair_statements(const NormalizedTree& tree, std::span<const NodeId> nodes,
                     std::span<const ast::AstStatement> statements, ChainSources& out);

// Goes down where both sides are blocks. On anything else it records nothing, and the caller goes
// on with the next sibling.
void pair_value(const NormalizedTree& tree, NodeId value, const ast::AstValue& source, ChainSources& out) {
  if (ast::is_block(source) && kernel::tree::labels::is_block(tree.label(value)))
    pair_statements(tree, tree.children(value), ast::statements(source), out);
}

void pair_statements(const NormalizedTree& tree, std::span<const NodeId> nodes,
                     std::span<const ast::AstStatement> statements, ChainSources& out) {
  // `at` counts statements while the loop counts nodes, since a chain node takes several
  // statements. For the statements `a`, `if`, `else`, `b` the nodes are `a`, chain, `b`: `at` goes
  // 0, 1, 3 and the chain gets the two statements from 1.
  std::size_t at = 0;
  for (const NodeId node : nodes) {
    // More nodes than statements: the lists no longer match. Pairs already recorded stay.
    if (at >= statements.size()) return;
    const std::string_view label = tree.label(node);
    if (kernel::tree::labels::is_chain(label)) {
      // A chain begins with its `if` block. Anything else here means the walk has slipped, and
      // going on would file foreign statements under this node.
      if (!ast::is_block_assignment(statements[at], "if")) return;
      const std::size_t end = chain_end(statements, statements.size(), at);
      out.emplace(node, statements.subspan(at, end - at));
      // An opaque chain holds its statements one by one; a canonical one regroups them.
      if (label == kOpaqueChainLabel) pair_statements(tree, tree.children(node), statements.subspan(at, end - at), out);
      at = end;
      continue;
    }
    const ast::AstStatement& s = statements[at++];
    // A comment has used up its node and its statement by now, but has no value to go into.
    if (ast::is_comment(s)) continue;
    const auto children = tree.children(node);
    if (children.size() == 1) pair_value(tree, children[0], ast::value(s), out);
  }
}

}  // namespace

// A mismatch on the way gives fewer entries, not an error. `unchanged_chains` takes a chain
// without an entry as one with no text to keep.
ChainSources chain_sources(const NormalizedTree& tree, std::span<const ast::AstStatement> statements) {
  ChainSources out;
  pair_statements(tree, tree.children(tree.root()), statements, out);
  return out;
}

namespace {

// How many revisions left each base chain as the base wrote it.
std::map<NodeId, std::size_t> base_chains_unchanged(const ChainSources& base_sources, const NormalizedTree& base,
                                                    const kernel::nway_policy::RevisionList& revisions,
                                                    const kernel::nway_merge::NWayMergeOutput& driver) {
  std::map<NodeId, std::size_t> unchanged_in;
  if (base_sources.empty()) return unchanged_in;
  for (const auto& [tree, revision] : revisions) {
    const auto delta = driver.deltas.find(revision);
    // Without this revision's delta nobody can tell what it left alone, so no base chain counts as
    // unchanged.
    if (delta == driver.deltas.end()) return {};
    // A chain the revision deleted has no pair here and an edited one has another digest, so
    // either leaves the count short: with three revisions and one edit it ends at 2, not 3.
    for (const auto& [b, r] : delta->second.correspondence)
      if (base_sources.contains(b.node) && tree->digest(r.node) == base.digest(b.node)) ++unchanged_in[b.node];
  }
  return unchanged_in;
}

}  // namespace

// A merged chain for which no source gives text is left out of the result.
kernel::tree::KeptStatements unchanged_chains(const ChainSources& base_sources, const NormalizedTree& base,
                                              const std::map<kernel::RevisionId, ChainSources>& revision_sources,
                                              const kernel::nway_policy::RevisionList& revisions,
                                              const kernel::nway_merge::NWayMergeOutput& driver) {
  kernel::tree::KeptStatements out;
  const auto unchanged_in = base_chains_unchanged(base_sources, base, revisions, driver);
  // The chain as one input wrote it, when the merged chain is that input's (equal digests).
  const auto source_of = [&](NodeId merged, const RevisionNode& source) -> const ChainSources::mapped_type* {
    // A digest equal to the base's is not enough: the count must also reach the number of
    // revisions. If one of two revisions changed the chain, the base's text is refused, though a
    // revision's own text may still serve.
    if (source.revision == kernel::kBaseRevision) {
      const auto found = base_sources.find(source.node);
      if (found == base_sources.end() || driver.merged.digest(merged) != base.digest(source.node)) return nullptr;
      const auto count = unchanged_in.find(source.node);
      return count != unchanged_in.end() && count->second == revisions.size() ? &found->second : nullptr;
    }
    const auto sources = revision_sources.find(source.revision);
    const auto tree = std::ranges::find(revisions, source.revision, &kernel::nway_policy::RevisionList::value_type::second);
    if (sources == revision_sources.end() || tree == revisions.end()) return nullptr;
    const auto found = sources->second.find(source.node);
    // Node ids belong to one tree, so the digest is read from the tree of the revision that the
    // source names. A chain merged from parts of several inputs matches none of them and gets no
    // text here.
    if (found == sources->second.end() || driver.merged.digest(merged) != tree->first->digest(source.node)) return nullptr;
    return &found->second;
  };
  for (const auto& [merged, sources] : driver.provenance) {
    if (!kernel::tree::labels::is_chain(driver.merged.label(merged))) continue;
    // The base's text first: a chain nobody changed stays as the base wrote it.
    for (const RevisionNode& source : sources) {
      if (const auto* statements = source_of(merged, source)) {
        out.emplace(merged, *statements);
        break;
      }
    }
  }
  return out;
}

}  // namespace kelm::merge::structured::control_flow
