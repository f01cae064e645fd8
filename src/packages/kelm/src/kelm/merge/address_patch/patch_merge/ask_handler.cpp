/*
 * Puts one conflict to the handler and writes its answer into the outcome being built.
 * `ask_conflict_handler` turns the contributions into a view, calls the handler once, then tests
 * the answer against the known kinds in turn. A usable pick adds to `resolved` and a deferral to
 * `unresolved`, while a whole-file answer is kept under the file's name, so the address itself
 * enters neither list. The remaining kind of answer is returned as an error, with nothing written
 * to the outcome.
 */
#include "kelm/merge/address_patch/patch_merge/ask_handler.h"

#include <fmt/format.h>

#include <cstdio>

#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

namespace cv = ::kelm::merge::resolution::conflict_view;

// Candidates are added in contribution order, so the index in a pick is also an index into
// `contributions`. The mod id fills both leading fields of a candidate.
cv::ConflictView build_view(std::string_view file, const patch::PatchAddress& address,
                            const std::vector<PatchContribution>& contributions, const std::string& reason) {
  cv::ConflictView view;
  view.file = std::string(file);
  view.address_path = address.path;
  view.address_key = address.key;
  // The id is computed from file, joined path and key alone, so it does not change when other mods
  // contribute to the address or the reason reads differently.
  view.conflict_id = project::compute_conflict_id(file, fmt::format("{}", fmt::join(address.path, "/")), address.key);
  view.reason = reason;
  for (const PatchContribution& c : contributions)
    view.candidates.push_back({c.mod_id, c.mod_id, {}, {}, c.precedence});
  return view;
}

void defer(SiblingMergeOutcome& outcome, const patch::PatchAddress& address,
           std::vector<PatchContribution> contributions, std::string reason) {
  outcome.unresolved.push_back({address.path, address.key, std::move(contributions), std::move(reason)});
}

}  // namespace

std::string patch_address_text(const patch::PatchAddress& address) {
  const std::string path = fmt::format("{}", fmt::join(address.path, "/"));
  if (path.empty()) return address.key;
  if (address.key.empty()) return path;
  return path + "/" + address.key;
}

std::expected<void, error::MergeError> ask_conflict_handler(SiblingMergeOutcome& outcome, ConflictHandler& handler,
                                                            std::string_view file, const patch::PatchAddress& address,
                                                            std::vector<PatchContribution> contributions,
                                                            std::string reason) {
  const cv::ConflictResolution answer = handler.on_conflict(build_view(file, address, contributions, reason));

  if (const auto* pick = std::get_if<cv::PreferCandidate>(&answer)) {
    // An index out of range must not reach the vector: with two contributions, a pick of 2 is
    // deferred. The return comes before the counter and the pick's recorded decision, so neither
    // is touched.
    if (pick->index >= contributions.size()) {
      std::fputs(fmt::format("[kelm] stale pick for {}::{}: candidate {} no longer exists; deferring\n", file,
                             patch_address_text(address), pick->index)
                     .c_str(),
                 stderr);
      defer(outcome, address, std::move(contributions), std::move(reason));
      return {};
    }
    ++outcome.stats.handler_resolved;
    if (pick->decision) outcome.decision_records.push_back(*pick->decision);
    outcome.resolved.push_back(resolution::Patch{std::move(contributions[pick->index].patch)});
    return {};
  }
  if (const auto* live = std::get_if<cv::UseLiveFile>(&answer)) {
    ++outcome.stats.handler_resolved;
    // Assignment replaces an earlier decision for the same file, so the last answer holds.
    outcome.file_decisions[std::string(file)] = {FileDecision::Kind::UseLiveFile, live->path};
    return {};
  }
  if (const auto* use = std::get_if<cv::UseFile>(&answer)) {
    ++outcome.stats.handler_resolved;
    outcome.file_decisions[std::string(file)] = {FileDecision::Kind::UseFile, use->path};
    return {};
  }
  if (std::holds_alternative<cv::KeepExisting>(answer)) {
    ++outcome.stats.handler_resolved;
    outcome.kept_files.insert(std::string(file));
    return {};
  }
  if (const auto* deferral = std::get_if<cv::Defer>(&answer)) {
    if (deferral->decision) outcome.decision_records.push_back(*deferral->decision);
    defer(outcome, address, std::move(contributions), std::move(reason));
    return {};
  }
  return std::unexpected(
      error::MergeError::validation(error::MergeErrorSubject::game(std::string(file)),
                                    fmt::format("conflict handler aborted merge at {}: {}",
                                                patch_address_text(address), reason)));
}

}  // namespace kelm::merge::address_patch::patch_merge
