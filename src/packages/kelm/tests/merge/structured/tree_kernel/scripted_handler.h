/*
 * Feeds prepared answers to code that asks a conflict handler, and keeps its questions in public
 * lists for the test to read afterwards. Full conflicts take answers from the front of a queue,
 * one per call, while metadata questions get one fixed answer, possibly none, and leave the queue
 * alone. Calls change this state, so a handler reused for a second run carries on where the first
 * one stopped.
 */
#pragma once
// A conflict handler that answers from a script and remembers what it was shown.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "kelm/merge/resolution/conflict_handler.h"

namespace kelm::merge::structured::tree_kernel::testing {

class ScriptedHandler final : public resolution::conflict_handler::ConflictHandler {
 public:
  using Answer = resolution::conflict_view::ConflictResolution;

  explicit ScriptedHandler(std::uint32_t capability, std::deque<Answer> answers = {},
                           std::optional<Answer> metadata_answer = std::nullopt)
      : capability_(capability), answers_(std::move(answers)), metadata_answer_(std::move(metadata_answer)) {}

  std::uint32_t capability() const override { return capability_; }
  // Defers once the script is used up.
  Answer on_conflict(const resolution::conflict_view::ConflictView& v) override {
    // Recorded before the queue is looked at, so deferred conflicts are listed too: two answers
    // and three calls leave three views.
    views.push_back(v);
    if (answers_.empty()) return resolution::conflict_view::Defer{};
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }
  std::optional<Answer> on_conflict_metadata(const resolution::conflict_view::ConflictMetadataView& v) override {
    metadata.push_back(v);
    // Returned as a copy, so the same answer serves repeated calls.
    return metadata_answer_;
  }
  void set_position(std::size_t index, std::size_t total) override { positions.emplace_back(index, total); }

  std::vector<std::pair<std::size_t, std::size_t>> positions;
  std::vector<resolution::conflict_view::ConflictView> views;
  std::vector<resolution::conflict_view::ConflictMetadataView> metadata;

 private:
  std::uint32_t capability_;
  std::deque<Answer> answers_;
  std::optional<Answer> metadata_answer_;
};

}  // namespace kelm::merge::structured::tree_kernel::testing
