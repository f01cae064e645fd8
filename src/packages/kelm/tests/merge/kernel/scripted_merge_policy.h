/*
 * Answers the merge's questions from a table: each hook looks up the class id in `answers` and
 * returns the matching field, or an undecided answer when the class or that field is not set. Fill
 * `answers` before the merge and read `deletions` after it.
 */
#pragma once
// A merge policy for tests whose answers are scripted per class; every class without a script
// gets the kernel's own rules. It keeps the contexts it was asked with.

#include <map>
#include <optional>
#include <vector>

#include "kelm/merge/kernel/nway_policy/merge_policy.h"

namespace kelm::merge::kernel::testing {

// The fields are independent: setting one leaves the other questions about that class undecided.
struct ScriptedAnswer {
  std::optional<nway_policy::DeleteResolution> on_delete;
  std::optional<RevisionId> subtree;
  std::optional<nway_policy::DivergenceResolution> on_divergence;
  std::optional<RevisionId> deleted_subtree;
};

class ScriptedMergePolicy final : public nway_policy::MergePolicy {
 public:
  std::map<nway_policy::ClassId, ScriptedAnswer> answers;
  // Mutable because the hooks are const. A class asked about twice keeps its latest context, and
  // there is no lock, so one instance must not serve several threads at once.
  mutable std::map<nway_policy::ClassId, nway_policy::NWayDeletionContext> deletions;

  nway_policy::DeleteResolution resolve_nway_delete(const nway_policy::NWayDeletionContext& c) const override {
    deletions.insert_or_assign(c.class_id, c);
    const ScriptedAnswer* a = find(c.class_id);
    return a && a->on_delete ? *a->on_delete : nway_policy::DeleteUndecided{};
  }
  std::optional<nway_policy::SubtreeChoice> select_nway_subtree(const nway_policy::NWayClassContext& c) const override {
    const ScriptedAnswer* a = find(c.class_id);
    if (!a || !a->subtree) return std::nullopt;
    return nway_policy::SubtreeChoice{*a->subtree, {}};
  }
  nway_policy::DivergenceResolution resolve_nway_divergent_node(const nway_policy::NWayClassContext& c) const override {
    const ScriptedAnswer* a = find(c.class_id);
    return a && a->on_divergence ? *a->on_divergence : nway_policy::Unresolved{};
  }
  std::optional<RevisionId> select_nway_deleted_subtree(const nway_policy::NWayDeletionContext& c) const override {
    const ScriptedAnswer* a = find(c.class_id);
    return a ? a->deleted_subtree : std::nullopt;
  }

 private:
  // The pointer refers into `answers` and holds as long as that entry is not erased.
  const ScriptedAnswer* find(nway_policy::ClassId c) const {
    const auto it = answers.find(c);
    return it == answers.end() ? nullptr : &it->second;
  }
};

}  // namespace kelm::merge::kernel::testing
