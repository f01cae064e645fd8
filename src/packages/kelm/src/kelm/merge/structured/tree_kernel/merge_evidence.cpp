/*
 * Builds one trace entry per merged definition by joining three sources on the definition key: the
 * mod ids that contributed, the trace records known for the key, and the evidence gathered from
 * the merge facts. The family's policies alone pick the reported policy; that policy, the
 * contributor and record counts and the evidence then settle the decision. The walk runs over the
 * contributors, so a key found only among the trace records or the evidence gets no entry.
 */
#include "kelm/merge/structured/tree_kernel/merge_evidence.h"

#include <algorithm>
#include <tuple>

namespace kelm::merge::structured::tree_kernel {
namespace {

using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::NamedContainerPolicy;
using model::merge::MergeTraceContributor;
using model::merge::MergeTraceDecision;
using model::merge::MergeTracePolicy;

// The first rule for exactly this key beats the family's default block policy. Recurse has no
// trace policy of its own, so it leaves the switch and the named-container policy decides.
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
    // A mod without a record is still listed. Its missing numbers are the largest value of their
    // type, so the sort below puts it behind mods whose level is known.
    out.push_back(record != known.end() ? *record : MergeTraceContributor{mod, kMissingTraceNumber, kMissingTraceNumber});
  }
  // Level counts before precedence: level 0 with precedence 9 comes before level 1 with precedence
  // 2. The mod id settles ties, which keeps the order independent of the input.
  std::ranges::stable_sort(out, [](const MergeTraceContributor& a, const MergeTraceContributor& b) {
    return std::tie(a.dag_level, a.precedence, a.mod_id) < std::tie(b.dag_level, b.precedence, b.mod_id);
  });
  return out;
}

MergeTraceDecision decide(MergeTracePolicy policy, std::size_t contributors, std::size_t known,
                          const DefinitionEvidence* evidence) {
  const bool union_like = policy == MergeTracePolicy::Union || policy == MergeTracePolicy::BooleanOr ||
                          policy == MergeTracePolicy::NamedContainer;
  // Evidence can only withdraw a union, not create one: two mods under Union whose uncombined
  // evidence names one revision and one entry end as Adopted, while two entries keep Unioned.
  bool unioned = union_like && contributors >= 2;
  // Evidence from one revision alone shows a union only when several of its entries fed it.
  if (evidence && !evidence->combined && evidence->revisions.size() < 2) unioned = unioned && evidence->entries >= 2;
  if (unioned) return MergeTraceDecision::Unioned;
  // One contributor left out of three known records reads as Overridden; one of one as Adopted.
  // Two contributors under Overlay or Conflict are Adopted too.
  return contributors == 1 && known >= 2 ? MergeTraceDecision::Overridden : MergeTraceDecision::Adopted;
}

}  // namespace

model::merge::MergeTraceDefinitions project_merge_evidence(
    const ContributorsByKey& contributors, const TraceContributorsByKey& trace_contributors,
    const game::eu4::content::ContentFamilyDescriptor& family, const std::vector<SharedFactEvidence>* facts) {
  FactEvidence evidence;
  if (facts)
    for (const SharedFactEvidence& fact : *facts) add_evidence(evidence, *fact);
  model::merge::MergeTraceDefinitions out;
  for (const auto& [key, mods] : contributors) {
    const auto known = trace_contributors.find(key);
    // Without records the known count is 0, so such a key cannot come out as Overridden.
    const std::span<const MergeTraceContributor> records =
        known == trace_contributors.end() ? std::span<const MergeTraceContributor>() : known->second;
    const MergeTracePolicy policy = trace_policy(key, family.merge_policies);
    const auto found = evidence.find(key);
    const MergeTraceDecision decision =
        decide(policy, mods.size(), records.size(), found == evidence.end() ? nullptr : &found->second);
    out.emplace(key, model::merge::MergeTraceEntry{trace_contributors_of(mods, records), policy, decision});
  }
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
