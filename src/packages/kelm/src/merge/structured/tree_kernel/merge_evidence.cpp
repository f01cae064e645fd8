/*
 * Explains, for each definition, how its final content came about: which mods contributed, under
 * which policy, and whether the content was adopted, overridden or unioned. Evidence entries from
 * the tree merges are first gathered per definition key, using the partition name or the top-level
 * key above the entry's node. Each contributed definition is then combined with its policy, its
 * trace records and the evidence gathered under the same key. A node that cannot be traced to its
 * tree or key fails the whole projection.
 */
#include "merge/structured/tree_kernel/merge_evidence.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "merge/structured/tree_kernel/definition_key.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::NamedContainerPolicy;
using kernel::RevisionNode;
using kernel::nway_policy::MergeEvidence;
using model::merge::MergeTraceContributor;
using model::merge::MergeTraceDecision;
using model::merge::MergeTracePolicy;

// What the facts attribute to one definition.
struct DefinitionEvidence {
  // Counts evidence entries, not revisions: one revision can feed several entries of the same
  // definition.
  std::uint64_t entries = 0;
  std::set<RevisionId> revisions;
  // Set once any entry holds a merged value, and never cleared by later entries.
  bool combined = false;
};

// The node an evidence entry stands for; nothing when it names none.
std::optional<RevisionNode> evidence_origin(const MergeEvidence& e) {
  // A selected or deleted entry names its node directly: the chosen source, or the base node that
  // was removed.
  if (const auto* selected = std::get_if<kernel::nway_policy::SelectedEvidence>(&e.payload)) return selected->source;
  if (const auto* deleted = std::get_if<kernel::nway_policy::DeletedEvidence>(&e.payload)) return deleted->base;
  // Merged values and child lists come from several inputs: the lowest revision stands for them.
  if (e.candidates.empty()) return std::nullopt;
  return *e.candidates.begin();
}

// The key of the top-level assignment above `origin` in the fact's trees; nothing for the root
// or a top-level node that is no keyed assignment.
std::expected<std::optional<std::string>, std::string> top_level_key(const TreeJoinFact& fact, RevisionNode origin) {
  // A node number has meaning only within its own revision's tree, so the tree has to be picked
  // before the node is projected. The base tree lies outside the revision map and is the default.
  const kernel::tree::NormalizedTree* tree = &fact.base_tree;
  if (origin.revision != kernel::kBaseRevision) {
    const auto found = fact.revision_trees.find(origin.revision);
    if (found == fact.revision_trees.end())
      return std::unexpected(fmt::format("merge evidence references unknown revision {} in partition {}",
                                         origin.revision, display(fact.partition)));
    tree = &found->second;
  }
  // An error and an absent key differ here: the error stops the projection, while an absent key
  // merely leaves the entry without a definition.
  auto key = top_level_definition_key(*tree, origin.node);
  if (!key) return std::unexpected(fmt::format("failed to project merge evidence to a definition: {}", key.error()));
  return key;
}

// Results accumulate over all facts, so entries from several partitions that lead to the same key
// are counted together.
std::expected<std::map<std::string, DefinitionEvidence, std::less<>>, std::string> attribute_evidence(
    const std::vector<SharedMergeFact>& facts) {
  std::map<std::string, DefinitionEvidence, std::less<>> out;
  for (const SharedMergeFact& shared : facts) {
    const TreeJoinFact& fact = shared->fact;
    for (const MergeEvidence& e : fact.driver.evidence) {
      std::optional<std::string> key;
      // Outside file partitions the partition's name is already the definition key, so every entry
      // belongs to it and no tree is consulted.
      if (!fact.partition.is_file()) {
        key = fact.partition.name;
      } else if (const auto origin = evidence_origin(e)) {
        auto projected = top_level_key(fact, *origin);
        if (!projected) return std::unexpected(std::move(projected.error()));
        key = std::move(*projected);
      }
      // Entries above or outside a keyed top-level assignment belong to no single definition and
      // are left out of the counts.
      if (!key) continue;
      DefinitionEvidence& d = out[*key];
      ++d.entries;
      d.combined = d.combined || std::holds_alternative<kernel::nway_policy::MergedEvidence>(e.payload);
      // All candidates count, not just the one that stood for the entry. A merged entry with
      // candidates from revisions 1 and 3 is filed under the key of its node in revision 1, adds
      // both numbers, and raises `entries` by one.
      for (const RevisionNode& c : e.candidates) d.revisions.insert(c.revision);
    }
  }
  return out;
}

// A rule for this very key overrides the family's default. `Recurse` names no outcome of its own,
// so the named-container policy decides: conflict gives `Conflict`, anything else
// `NamedContainer`.
MergeTracePolicy trace_policy(std::string_view key, const game::eu4::content::MergePolicies& policies) {
  DivergentBlockPolicy block = policies.divergent_block;
  const auto rule = std::ranges::find_if(policies.divergent_block_rules, [&](const auto& r) { return r.first == key; });
  if (rule != policies.divergent_block_rules.end()) block = rule->second;
  switch (block) {
    case DivergentBlockPolicy::LastWriter: return MergeTracePolicy::Overlay;
    case DivergentBlockPolicy::BooleanOr: return MergeTracePolicy::BooleanOr;
    case DivergentBlockPolicy::Union: return MergeTracePolicy::Union;
    case DivergentBlockPolicy::Recurse: break;
  }
  return policies.named_container == NamedContainerPolicy::Conflict ? MergeTracePolicy::Conflict
                                                                    : MergeTracePolicy::NamedContainer;
}

std::vector<MergeTraceContributor> trace_contributors_of(std::span<const std::string> mods,
                                                         std::span<const MergeTraceContributor> known) {
  std::vector<MergeTraceContributor> out;
  out.reserve(mods.size());
  for (const std::string& mod : mods) {
    const auto record = std::ranges::find(known, mod, &MergeTraceContributor::mod_id);
    // A mod without a record still appears, with the missing marker as both numbers, so the output
    // has as many contributors as `mods`.
    out.push_back(record != known.end() ? *record : MergeTraceContributor{mod, kMissingTraceNumber, kMissingTraceNumber});
  }
  // Order is by level, then precedence, then mod id. Level 0 with precedence 5 thus comes before
  // level 1 with precedence 0, and mods without records are ordered among themselves by id.
  std::ranges::stable_sort(out, [](const MergeTraceContributor& a, const MergeTraceContributor& b) {
    return std::tie(a.dag_level, a.precedence, a.mod_id) < std::tie(b.dag_level, b.precedence, b.mod_id);
  });
  return out;
}

// Without evidence, the policy and the contributor count decide alone. `known` is the number of
// trace records for the key, which may exceed the number of contributors.
MergeTraceDecision decide(MergeTracePolicy policy, std::size_t contributors, std::size_t known,
                          const DefinitionEvidence* evidence) {
  const bool union_like = policy == MergeTracePolicy::Union || policy == MergeTracePolicy::BooleanOr ||
                          policy == MergeTracePolicy::NamedContainer;
  // Under `Union` with two contributors, a single uncombined entry from one revision turns this
  // back to false and the decision becomes `Adopted`; a second entry from that revision would keep
  // it `Unioned`.
  bool unioned = union_like && contributors >= 2;
  // Evidence from one revision alone shows a union only when several of its entries fed it.
  if (evidence && !evidence->combined && evidence->revisions.size() < 2) unioned = unioned && evidence->entries >= 2;
  if (unioned) return MergeTraceDecision::Unioned;
  // One contributor left among two or more recorded mods means the others lost, hence
  // `Overridden`. With one contributor and one record nothing was displaced, so it is `Adopted`.
  return contributors == 1 && known >= 2 ? MergeTraceDecision::Overridden : MergeTraceDecision::Adopted;
}

}  // namespace

std::expected<model::merge::MergeTraceDefinitions, std::string> project_merge_evidence(
    const ContributorsByKey& contributors, const TraceContributorsByKey& trace_contributors,
    const game::eu4::content::ContentFamilyDescriptor& family, const std::vector<SharedMergeFact>* facts) {
  // Stays empty when the caller passes no facts; every definition is then decided from its
  // contributors alone.
  std::map<std::string, DefinitionEvidence, std::less<>> evidence;
  if (facts) {
    auto attributed = attribute_evidence(*facts);
    if (!attributed) return std::unexpected(std::move(attributed.error()));
    evidence = std::move(*attributed);
  }
  model::merge::MergeTraceDefinitions out;
  // The contributor map determines the output: evidence or trace records under a key that is not
  // in it produce no entry.
  for (const auto& [key, mods] : contributors) {
    const auto known = trace_contributors.find(key);
    const std::span<const MergeTraceContributor> records =
        known == trace_contributors.end() ? std::span<const MergeTraceContributor>() : known->second;
    const MergeTracePolicy policy = trace_policy(key, family.merge_policies);
    // A lookup that inserts nothing keeps "no evidence" apart from evidence with zero entries; the
    // former reaches `decide` as null and leaves the union test to the contributor count.
    const auto found = evidence.find(key);
    const MergeTraceDecision decision =
        decide(policy, mods.size(), records.size(), found == evidence.end() ? nullptr : &found->second);
    out.emplace(key, model::merge::MergeTraceEntry{trace_contributors_of(mods, records), policy, decision});
  }
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
