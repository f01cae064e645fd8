/*
 * Lets a merge case be written as strings: scripts go in as text, and the outcome comes back as
 * short lines and a one-line script. `mod_sets` diffs each mod's text against the base to build
 * the patch sets, and `merged_text` later applies the resolved patches to a newly parsed copy of
 * that base. Pass the same base and policies to both, because the key sources in the policies take
 * part in both the diff and the application. `ScriptedHandler` plugs into the merge as a conflict
 * handler that replays prepared answers and keeps what it was asked.
 */
#pragma once
// Sibling merges written as scripts: each mod's text is diffed against the base, the sets are
// merged, and the outcome is read back as short lines and as the merged script.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "kelm/merge/address_patch/patch_apply.h"
#include "merge/address_patch/patch_brief.h"
#include "kelm/merge/address_patch/patch_merge/sibling_merge.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::testing {

using patch_merge::AddressResolution;
using patch_merge::PatchContribution;
using patch_merge::SiblingMergeOutcome;
using patch_merge::SiblingMergeStats;
using patch_merge::SiblingPatchSet;
namespace resolution = patch_merge::resolution;
namespace cv = ::kelm::merge::resolution::conflict_view;

// A contribution written position first, as the tables read best.
inline PatchContribution pc(std::string mod_id, std::uint64_t precedence, patch::ClausewitzPatch p) {
  // The aggregate stores the patch before the precedence, so the arguments change places here.
  return {std::move(mod_id), std::move(p), precedence};
}

// `text` is the mod's full version of the script, not a list of changes. To edit `a` in `a = 1 b =
// 1` and leave `b` alone, a mod writes `a = 2 b = 1`.
struct ModScript {
  std::string mod_id;
  std::uint64_t precedence = 0;
  std::string text;
};

inline SiblingPatchSet mod_set(const ModScript& mod, const std::string& base,
                               const game::eu4::content::MergePolicies& policies) {
  const auto base_statements = parse_statements(base);
  const auto mod_statements = parse_statements(mod.text);
  return {mod.mod_id, mod.precedence,
          patch::compute_mod_patches(base_statements, mod_statements, policies.merge_key_source,
                                     policies.nested_merge_key_source)};
}

inline std::vector<SiblingPatchSet> mod_sets(const std::vector<ModScript>& mods, const std::string& base,
                                             const game::eu4::content::MergePolicies& policies) {
  std::vector<SiblingPatchSet> sets;
  for (const ModScript& mod : mods) sets.push_back(mod_set(mod, base, policies));
  return sets;
}

// "brief", "Policy: brief" or "conflict k: message".
inline std::string outcome_line(const AddressResolution& r) {
  // Tries the two patch-bearing alternatives first; `std::get` below then throws if the value is
  // not a conflict either.
  if (const auto* p = std::get_if<resolution::Patch>(&r)) return brief(p->patch);
  if (const auto* p = std::get_if<resolution::PolicyPatch>(&r)) return p->policy + ": " + brief(p->patch);
  const auto& c = std::get<resolution::Conflict>(r);
  return "conflict " + at(c.path, c.key) + ": " + c.message;
}

inline std::vector<std::string> resolved_lines(const SiblingMergeOutcome& outcome) {
  std::vector<std::string> lines;
  for (const auto& r : outcome.resolved) lines.push_back(outcome_line(r));
  return lines;
}

inline std::vector<std::string> unresolved_lines(const SiblingMergeOutcome& outcome) {
  std::vector<std::string> lines;
  // An unresolved entry is a plain conflict, which converts to the variant that `outcome_line`
  // takes, so both lists share one format.
  for (const auto& c : outcome.unresolved) lines.push_back(outcome_line(c));
  return lines;
}

// The base with every resolved patch applied, on one line.
inline std::string merged_text(const std::string& base, const SiblingMergeOutcome& outcome,
                               const game::eu4::content::MergePolicies& policies) {
  std::vector<patch::ClausewitzPatch> patches;
  for (const auto& r : outcome.resolved)
    std::visit(
        [&](const auto& o) {
          // Alternatives without a `patch` member add nothing, so an address left in conflict
          // keeps its base text.
          if constexpr (requires { o.patch; }) patches.push_back(o.patch);
        },
        r);
  const auto statements = parse_statements(base);
  return one_line(apply_patches_at_path(statements, patches, {}, policies.merge_key_source,
                                        patch::next_key_source(policies.merge_key_source)));
}

// Counters in declaration order, for one comparison per case.
inline std::vector<std::uint64_t> counters(const SiblingMergeStats& s) {
  // The expected rows rely on this order: `{3, 1, 1, 0, 0, 0, 0}` means three patches, one single
  // writer and one identical group.
  return {s.patches, s.single_writer, s.identical, s.policy_resolved, s.conflicts, s.edit_over_remove,
          s.handler_resolved};
}

// Answers from a script, in order; records what it was shown.
class ScriptedHandler final : public ::kelm::merge::resolution::conflict_handler::ConflictHandler {
 public:
  explicit ScriptedHandler(std::deque<cv::ConflictResolution> answers) : answers_(std::move(answers)) {}
  cv::ConflictResolution on_conflict(const cv::ConflictView& view) override {
    // Recorded before an answer is looked up, so deferred conflicts appear in `views` too.
    views.push_back(view);
    // With no answers left the conflict is deferred, so a handler built from an empty script just
    // observes.
    if (answers_.empty()) return cv::Defer{};
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  std::uint32_t capability() const override { return 2; }
  void set_position(std::size_t index, std::size_t total) override { positions.emplace_back(index, total); }

  std::vector<cv::ConflictView> views;
  std::vector<std::pair<std::size_t, std::size_t>> positions;

 private:
  std::deque<cv::ConflictResolution> answers_;
};

}  // namespace kelm::merge::address_patch::testing
