#include "kelm/merge/structured/tree_kernel/semantic_conflict.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include <tbb/parallel_for.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/kernel/tree/lowering.h"
#include "kelm/merge/kernel/tree/rendering.h"
#include "kelm/merge/review/version_in_short.h"
#include "kelm/merge/structured/control_flow/chains.h"
#include "kelm/merge/structured/tree_kernel/conflict_wording.h"
#include "kelm/merge/review/modding_words.h"
#include "kelm/merge/structured/tree_kernel/partition.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/util/assert.h"
#include "kelm/util/white_space.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using game::eu4::script::parser::AstStatement;
using kernel::conflict::OriginKind;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;

// The partition a conflict lies in: the whole file, else the definition its path starts with.
std::optional<PartitionKey> conflict_partition(const CandidateContext& context, std::span<const std::string> path) {
  if (context.partitions.contains(PartitionKey::file())) return PartitionKey::file();
  if (path.empty()) return std::nullopt;
  PartitionKey key = PartitionKey::definition(path.front());
  if (!context.partitions.contains(key)) return std::nullopt;
  return key;
}

// The partitions noted ahead that are not lowered yet, lowered side by side. One that fails is
// left out: the ask that needs it lowers it again and reports the failure in its turn.
void lower_ahead(CandidateContext& context) {
  std::vector<std::pair<RevisionId, PartitionKey>> wanted;
  for (auto& key : context.ahead)
    if (key.first < context.sources.size() && !context.trees.contains(key)) wanted.push_back(key);
  context.ahead.clear();
  std::vector<SharedPartition> done(wanted.size());
  tbb::parallel_for(std::size_t{0}, wanted.size(), [&](std::size_t i) {
    auto lowered = lower_partition(context.sources[wanted[i].first], wanted[i].second, *context.policy);
    if (lowered) done[i] = std::move(*lowered);
  });
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (done[i]) context.trees.emplace(std::move(wanted[i]), std::move(done[i]));
}

std::expected<const NormalizedPartition*, std::string> lowered(CandidateContext& context, RevisionId revision,
                                                              const PartitionKey& partition) {
  const auto key = std::pair(revision, partition);
  if (const auto it = context.trees.find(key); it != context.trees.end()) return it->second.get();
  if (!context.ahead.empty()) {
    context.ahead.insert(key);
    lower_ahead(context);
    if (const auto it = context.trees.find(key); it != context.trees.end()) return it->second.get();
  }
  if (revision >= context.sources.size()) return std::unexpected(fmt::format("conflict references unknown revision {}", revision));
  auto lowered = lower_partition(context.sources[revision], partition, *context.policy);
  if (!lowered) return std::unexpected(fmt::format("failed to normalize conflict candidate: {}", lowered.error().display()));
  const auto [it, inserted] = context.trees.emplace(key, std::move(*lowered));
  KELM_ASSERT(inserted, "semantic candidate index was inserted");
  return it->second.get();
}

bool is_assignment_label(std::string_view label) {
  return label.starts_with(kernel::tree::labels::kAssignmentPrefix) || label == kernel::tree::labels::kEntityAssignment;
}

bool lies_under(const NormalizedTree& tree, NodeId node, std::span<const std::string> key_path) {
  const std::vector<std::string_view> own = tree.key_path(node);
  return own.size() >= key_path.size() && std::equal(key_path.begin(), key_path.end(), own.begin());
}

// The accepted node on the way from `node` to the root, if any.
std::optional<NodeId> enclosing_assignment(const NormalizedTree& tree, NodeId node, std::span<const std::string> key_path) {
  if (!tree.contains(node)) return std::nullopt;
  for (std::optional<NodeId> at = node; at; at = tree.parent(*at))
    if (is_assignment_label(tree.label(*at)) && lies_under(tree, *at, key_path)) return at;
  return std::nullopt;
}

// Statements' script text with its trailing white space cut.
std::string statements_text(const std::vector<AstStatement>& statements) {
  const std::string text = game::eu4::script::emit::emit_statements(statements);
  return std::string(util::trim_unicode_white_space_end(text));
}

std::string statement_text(const AstStatement& statement) { return statements_text({statement}); }

std::string joined(std::span<const std::string> path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '/';
    out += path[i];
  }
  return out;
}

// The name the merge gives a node: its identity or key, else its value.
std::string node_name(const NormalizedTree& tree, NodeId node) {
  const auto component = tree.key_path_component(node);
  return component ? std::string(*component) : std::string();
}

// Where each mod put a node that two mods moved apart, read in the mods' own trees.
void add_moved_places(CandidateContext& context, const BoundConflict& conflict, const PartitionKey& partition,
                      ConflictWording& wording) {
  for (const ConflictOrigin& origin : conflict.origins) {
    const RevisionId r = origin.input.revision;
    if (r == kernel::kBaseRevision || origin.kind != OriginKind::Node) continue;
    const auto found = lowered(context, r, partition);
    if (!found) continue;
    const NormalizedTree& tree = (*found)->tree;
    if (!tree.contains(origin.node) || tree.digest(tree.root()) != origin.input.root_hash) continue;
    // The node's key path names it last and the block that holds it before.
    const auto path = tree.key_path(origin.node);
    if (wording.moved.empty()) wording.moved = path.empty() ? node_name(tree, origin.node) : std::string(path.back());
    wording.moved_to.emplace_back(wording.revisions[r], path.size() >= 2 ? std::string(path[path.size() - 2]) : std::string());
  }
}

// The conflict's message with the unit's keys and mod names in place of the kernel's numbers.
std::string conflict_reason(CandidateContext& context, const BoundConflict& conflict,
                            const std::optional<PartitionKey>& partition) {
  ConflictWording wording;
  wording.place = readable_address(conflict.path);
  for (const ConflictOrigin& origin : conflict.origins)
    if (std::ranges::find(wording.involved, origin.input.revision) == wording.involved.end())
      wording.involved.push_back(origin.input.revision);
  wording.revisions.emplace(kernel::kBaseRevision, "the base game");
  const auto& revisions = context.request->revisions;
  for (std::size_t r = 0; r < revisions.size(); ++r)
    wording.revisions.emplace(static_cast<RevisionId>(r + 1), revisions[r].label);
  if (conflict.kind == kernel::conflict::ConflictKind::MoveMove && partition)
    add_moved_places(context, conflict, *partition, wording);
  return review::modding_words(readable_conflict_message(conflict.message, wording));
}

// The revision's tree of the partition when it holds `node` and is the tree `expected` names (if
// given); none when it cannot be lowered: a version shown in short only illustrates a conflict.
const NormalizedTree* tree_holding(CandidateContext& context, RevisionId revision, NodeId node,
                                   const std::optional<MergeInputId>& expected, const PartitionKey& partition) {
  const auto found = lowered(context, revision, partition);
  if (!found) return nullptr;
  const NormalizedTree& tree = (*found)->tree;
  if (!tree.contains(node)) return nullptr;
  if (expected && (tree.digest(tree.root()) != expected->root_hash || expected->revision != revision)) return nullptr;
  return &tree;
}

// The `if`/`else` chain that `node` is or lies in, below the nearest assignment above it: a chain
// stands for several statements, so a conflict over a chain or one of its branches has no
// assignment of its own to show. Empty when there is none, or it cannot be rendered: the chain
// only illustrates the conflict.
std::vector<AstStatement> chain_version(CandidateContext& context, RevisionId revision, NodeId node,
                                        const std::optional<MergeInputId>& expected, const PartitionKey& partition) {
  const NormalizedTree* holding = tree_holding(context, revision, node, expected, partition);
  if (holding == nullptr) return {};
  const NormalizedTree& tree = *holding;
  for (std::optional<NodeId> at = node; at; at = tree.parent(*at)) {
    const std::string_view label = tree.label(*at);
    if (is_assignment_label(label)) break;
    if (!kernel::tree::labels::is_chain(label)) continue;
    auto chain = control_flow::render_chain(tree, *at);
    if (!chain) break;
    return std::move(*chain);
  }
  return {};
}

// A version that no statement at the conflict's place holds, in short: a list's plain value as
// written ("has `SWE`"), a node the mod moved elsewhere by the place it put it and the statement
// that holds it there ("puts it under `a/b`: c = 1"). Empty when the node is not in the tree.
std::string version_elsewhere(CandidateContext& context, RevisionId revision, NodeId node,
                              const std::optional<MergeInputId>& expected, const PartitionKey& partition,
                              std::span<const std::string> key_path) {
  const NormalizedTree* holding = tree_holding(context, revision, node, expected, partition);
  if (holding == nullptr) return {};
  const NormalizedTree& tree = *holding;
  if (lies_under(tree, node, key_path)) {
    for (std::optional<NodeId> at = node; at && lies_under(tree, *at, key_path); at = tree.parent(*at)) {
      if (tree.label(*at) != kernel::tree::labels::kItem) continue;
      const auto item = kernel::tree::render_assignment(tree, *at);
      return item ? fmt::format("has `{}`", review::in_one_line(statement_text(*item))) : std::string();
    }
    return {};
  }
  for (std::optional<NodeId> at = node; at; at = tree.parent(*at)) {
    if (!is_assignment_label(tree.label(*at))) continue;
    const auto statement = kernel::tree::render_assignment(tree, *at);
    if (!statement) return {};
    std::vector<std::string_view> place = tree.key_path(*at);
    if (!place.empty()) place.pop_back();
    const std::string text = review::in_one_line(statement_text(*statement));
    return place.empty() ? fmt::format("puts it at the top: {}", text)
                         : fmt::format("puts it under `{}`: {}", fmt::join(place, "/"), text);
  }
  return {};
}

// The one assignment of the revision's own tree at exactly `key_path`. The conflict's node names a
// tree the merge built for this revision on its way (an `if` chain read as guarded branches, say);
// what the mod wrote at that place is the version to show. None when no assignment, or several,
// stand there.
std::optional<NodeId> only_assignment_at(CandidateContext& context, RevisionId revision, const PartitionKey& partition,
                                         std::span<const std::string> key_path) {
  const auto found = lowered(context, revision, partition);
  if (!found) return std::nullopt;
  const NormalizedTree& tree = (*found)->tree;
  std::optional<NodeId> only;
  for (NodeId node = 0; tree.contains(node); ++node) {
    if (!is_assignment_label(tree.label(node))) continue;
    const std::vector<std::string_view> own = tree.key_path(node);
    if (own.size() != key_path.size() || !std::equal(own.begin(), own.end(), key_path.begin())) continue;
    if (only) return std::nullopt;
    only = node;
  }
  return only;
}

// The base game's deepest assignment whose key path is a proper prefix of `key_path`.
std::expected<std::optional<AstStatement>, std::string> base_statement_around(CandidateContext& context,
                                                                              const PartitionKey& partition,
                                                                              std::span<const std::string> key_path) {
  const auto found = lowered(context, kernel::kBaseRevision, partition);
  if (!found) return std::unexpected(std::move(found.error()));
  const NormalizedTree& tree = (*found)->tree;
  std::optional<NodeId> best;
  std::size_t best_depth = 0;
  for (NodeId node = 0; tree.contains(node); ++node) {
    if (!is_assignment_label(tree.label(node))) continue;
    const std::vector<std::string_view> own = tree.key_path(node);
    if (own.size() <= best_depth || own.size() >= key_path.size()) continue;
    if (!std::equal(own.begin(), own.end(), key_path.begin())) continue;
    best = node;
    best_depth = own.size();
  }
  if (!best) return std::optional<AstStatement>();
  const std::vector<std::string> prefix(key_path.begin(), key_path.begin() + static_cast<std::ptrdiff_t>(best_depth));
  return render_conflict_candidate(context, kernel::kBaseRevision, *best, std::nullopt, partition, prefix);
}

// One version as a modder reads it inline: the value after the conflict's key, or the statement,
// on one line and cut short.
std::string inline_version(const std::optional<AstStatement>& statement, std::string_view key,
                           std::string_view elsewhere = {}) {
  if (statement) return review::in_one_line(statement_text(*statement), key);
  return elsewhere.empty() ? std::string("(not shown)") : std::string(elsewhere);
}

// A mod's version of a chain in short: the lines it changed against the base game's chain, else
// the lines no other mod's chain holds, else its first words.
std::string chain_in_short(const ConflictCandidate& candidate, const std::vector<std::string>* base,
                           std::span<const std::vector<std::string>* const> others) {
  const std::vector<std::string> lines = review::block_lines(candidate.chain);
  std::string text;
  if (base != nullptr) {
    text = review::changes_against(lines, *base);
    if (text.empty()) text = "reorders the base game's lines";
  } else if (!others.empty()) {
    text = review::lines_of_its_own(lines, others);
  }
  return text.empty() ? review::in_one_line(statements_text(candidate.chain), {}) : text;
}

// "[base game 3; modA 9; vanillaplus 1; the playset loads vanillaplus's]": each side's version
// of the conflict and the one the output keeps while it stays open.
std::string versions_text(const SemanticConflict& record) {
  const std::string key = record.conflict.path.empty() ? std::string() : record.conflict.path.back();
  std::vector<std::string> parts;
  const bool at_base = !record.conflict.location || record.conflict.location->revision == kernel::kBaseRevision;
  if (at_base)
    parts.push_back(fmt::format("base game {}", record.base_statement      ? inline_version(record.base_statement, key)
                                                : !record.base_chain.empty() ? review::in_one_line(statements_text(record.base_chain), {})
                                                                             : std::string("has none")));
  // Chains are told apart by their changed lines.
  std::optional<std::vector<std::string>> base_lines;
  if (at_base && !record.base_statement && !record.base_chain.empty()) base_lines = review::block_lines(record.base_chain);
  std::vector<std::vector<std::string>> chain_lines;
  for (const ConflictCandidate& c : record.candidates) chain_lines.push_back(review::block_lines(c.chain));
  const auto others_of = [&](std::size_t i) {
    std::vector<const std::vector<std::string>*> others;
    for (std::size_t k = 0; k < chain_lines.size(); ++k)
      if (k != i && !record.candidates[k].chain.empty()) others.push_back(&chain_lines[k]);
    return others;
  };
  const ConflictCandidate* kept = nullptr;
  for (std::size_t i = 0; i < record.candidates.size(); ++i) {
    const ConflictCandidate& c = record.candidates[i];
    const std::string version = c.origin.kind == OriginKind::Tombstone ? std::string("removes it")
                                : !c.chain.empty() ? chain_in_short(c, base_lines ? &*base_lines : nullptr, others_of(i))
                                                   : inline_version(c.statement, key, c.elsewhere);
    std::string part = fmt::format("{} {}", c.label, version);
    if (std::ranges::find(parts, part) == parts.end()) parts.push_back(std::move(part));
    if (kept == nullptr || c.precedence > kept->precedence) kept = &c;
  }
  if (kept != nullptr) parts.push_back(fmt::format("the playset loads {}'s", kept->label));
  return fmt::format("[{}]", fmt::join(parts, "; "));
}

// A policy conflict with one mod's change is a change left inside what another mod removed (the
// merge cannot reach it); with more, the mods changed one thing differently.
resolution::conflict_view::ConflictNature nature_of(kernel::conflict::ConflictKind kind, std::size_t candidates) {
  using kernel::conflict::ConflictKind;
  using resolution::conflict_view::ConflictNature;
  switch (kind) {
    case ConflictKind::AmbiguousMatch: return ConflictNature::AmbiguousMatch;
    case ConflictKind::InsertInsert: return ConflictNature::BothAdd;
    case ConflictKind::DeleteModify: return ConflictNature::RemoveAndChange;
    case ConflictKind::MoveMove: return ConflictNature::BothMove;
    case ConflictKind::Ordering: return ConflictNature::Order;
    case ConflictKind::ValueSlot: return ConflictNature::Value;
    case ConflictKind::DuplicateSignature: return ConflictNature::Duplicate;
    case ConflictKind::Policy: return candidates <= 1 ? ConflictNature::ChangeInRemoved : ConflictNature::Value;
    case ConflictKind::Render: return ConflictNature::Unknown;
  }
  return ConflictNature::Unknown;
}

}  // namespace

CandidateContext CandidateContext::make(std::vector<PartitionSource> sources, const TreeMergeRequest& request,
                                        const policy::ContentFamilyMergePolicy& policy) {
  CandidateContext context{.sources = std::move(sources), .request = &request, .policy = &policy};
  for (std::size_t r = 1; r < context.sources.size(); ++r)
    for (PartitionKey& key : partition_keys(context.sources[0], context.sources[r]))
      context.partitions.insert(std::move(key));
  return context;
}

std::expected<std::optional<AstStatement>, std::string> render_conflict_candidate(
    CandidateContext& context, RevisionId revision, std::uint32_t node, const std::optional<MergeInputId>& expected,
    const PartitionKey& partition, std::span<const std::string> key_path) {
  const auto found = lowered(context, revision, partition);
  if (!found) return std::unexpected(std::move(found.error()));
  const NormalizedPartition& lowered_partition = **found;
  const NormalizedTree& tree = lowered_partition.tree;
  KELM_ASSERT(tree.contains(tree.root()), "a normalized tree always contains its root");
  if (expected && (tree.digest(tree.root()) != expected->root_hash || expected->revision != revision))
    return std::nullopt;
  const std::optional<NodeId> accepted = enclosing_assignment(tree, node, key_path);
  if (!accepted) return std::nullopt;
  auto statement = kernel::tree::render_assignment(tree, *accepted);
  if (!statement) return std::unexpected(fmt::format("failed to render conflict candidate: {}", statement.error().display()));
  if (const auto ancestors = kernel::tree::ancestor_path(tree, *accepted)) {
    std::vector<AstStatement> one{std::move(*statement)};
    numeric::restore_fraction_digits(lowered_partition.fraction_digits, *ancestors, one);
    return std::move(one.front());
  }
  return std::move(*statement);
}

void expect_conflicts(CandidateContext& context, std::span<const BoundConflict> conflicts) {
  for (const BoundConflict& conflict : conflicts) {
    const std::optional<PartitionKey> partition = conflict_partition(context, conflict.path);
    if (!partition) continue;
    if (conflict.location) context.ahead.emplace(conflict.location->revision, *partition);
    if (conflict.path.size() > 1) context.ahead.emplace(kernel::kBaseRevision, *partition);
    for (const ConflictOrigin& origin : conflict.origins)
      if (origin.input.revision != kernel::kBaseRevision && origin.kind == OriginKind::Node)
        context.ahead.emplace(origin.input.revision, *partition);
  }
}

std::expected<SemanticConflict, std::string> build_semantic_conflict(CandidateContext& context,
                                                                     const BoundConflict& conflict) {
  const std::optional<PartitionKey> partition = conflict_partition(context, conflict.path);
  SemanticConflict out{.conflict = conflict, .reason = conflict_reason(context, conflict, partition)};
  if (partition && conflict.location) {
    auto base = render_conflict_candidate(context, conflict.location->revision, conflict.location->node, std::nullopt,
                                          *partition, conflict.path);
    if (!base) return std::unexpected(std::move(base.error()));
    out.base_statement = std::move(*base);
    if (!out.base_statement)
      out.base_chain = chain_version(context, conflict.location->revision, conflict.location->node, std::nullopt, *partition);
  }
  // A chain that mods replaced is named by the base game's node instead of a location.
  if (partition && !conflict.location)
    for (const ConflictOrigin& origin : conflict.origins)
      if (origin.input.revision == kernel::kBaseRevision && origin.kind == OriginKind::Node && out.base_chain.empty())
        out.base_chain = chain_version(context, kernel::kBaseRevision, origin.node, origin.input, *partition);
  if (partition && !out.base_statement && conflict.path.size() > 1) {
    auto around = base_statement_around(context, *partition, conflict.path);
    if (!around) return std::unexpected(std::move(around.error()));
    out.base_around = std::move(*around);
  }
  const auto& revisions = context.request->revisions;
  for (const ConflictOrigin& origin : conflict.origins) {
    const RevisionId r = origin.input.revision;
    if (r == kernel::kBaseRevision) continue;
    if (r > revisions.size())
      return std::unexpected(fmt::format("conflict references unknown revision {} for {}", r, context.request->path.as_str()));
    std::optional<AstStatement> statement;
    if (partition && origin.kind == OriginKind::Node) {
      auto rendered = render_conflict_candidate(context, r, origin.node, origin.input, *partition, conflict.path);
      if (!rendered) return std::unexpected(std::move(rendered.error()));
      statement = std::move(*rendered);
      if (!statement && !tree_holding(context, r, origin.node, origin.input, *partition)) {
        if (const auto at = only_assignment_at(context, r, *partition, conflict.path)) {
          auto own = render_conflict_candidate(context, r, *at, std::nullopt, *partition, conflict.path);
          if (own) statement = std::move(*own);
        }
      }
    }
    std::vector<AstStatement> chain;
    if (partition && origin.kind == OriginKind::Node && !statement)
      chain = chain_version(context, r, origin.node, origin.input, *partition);
    std::string elsewhere;
    if (partition && origin.kind == OriginKind::Node && !statement && chain.empty())
      elsewhere = version_elsewhere(context, r, origin.node, origin.input, *partition, conflict.path);
    const TreeMergeRevision& revision = revisions[r - 1];
    out.candidates.push_back(ConflictCandidate{revision.label, std::move(statement), origin, revision.precedence,
                                               std::move(chain), std::move(elsewhere)});
  }
  out.has_candidates = !out.candidates.empty();
  if (out.has_candidates) out.reason += " " + versions_text(out);
  return out;
}

resolution::conflict_view::ConflictView semantic_conflict_view(std::string_view file, const SemanticConflict& record) {
  auto [address_path, address_key] = split_conflict_path(record.conflict.path);
  resolution::conflict_view::ConflictView view{.file = std::string(file),
                                               .address_path = std::move(address_path),
                                               .address_key = std::move(address_key),
                                               .conflict_id = semantic_conflict_id(file, record.conflict.node_id),
                                               .reason = record.reason};
  const std::string action = fmt::format("select semantic subtree {}", joined(record.conflict.path));
  for (const ConflictCandidate& c : record.candidates) {
    std::string text = c.statement                               ? statement_text(*c.statement)
                       : !c.chain.empty()                       ? statements_text(c.chain)
                       : c.origin.kind == OriginKind::Tombstone ? std::string("(removed)")
                       : !c.elsewhere.empty()                   ? c.elsewhere
                                                                : std::string("(this mod's version lies outside this place)");
    view.candidates.push_back({c.label, c.label, {action}, std::move(text), c.precedence});
  }
  if (record.base_statement) view.vanilla = statement_text(*record.base_statement);
  if (!record.base_chain.empty()) view.vanilla = statements_text(record.base_chain);
  if (record.base_around) view.vanilla_around = statement_text(*record.base_around);
  view.nature = nature_of(record.conflict.kind, record.candidates.size());
  return view;
}

std::pair<std::vector<std::string>, std::string> split_conflict_path(std::span<const std::string> key_path) {
  if (key_path.empty()) return {{}, "$file"};
  return {std::vector<std::string>(key_path.begin(), key_path.end() - 1), key_path.back()};
}

std::string semantic_conflict_id(std::string_view file, const kernel::conflict::ConflictNodeId& node_id) {
  platform::hash::Blake3Hasher hasher;
  hasher.update(std::string_view("kelm-semantic-conflict-v1\0", 26));
  hasher.update(file);
  hasher.update(std::string_view("\0", 1));
  hasher.update(std::span<const std::uint8_t>(node_id));
  return hasher.finalize_hex();
}

}  // namespace kelm::merge::structured::tree_kernel
