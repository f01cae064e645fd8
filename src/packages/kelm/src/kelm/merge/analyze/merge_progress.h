#pragma once
// The progress of a merge analysis as its caller sees it: one record when a phase starts and
// one when it finishes, handed synchronously to an observer on the analysing thread.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kelm::merge::analyze {

enum class MergePhase : std::uint8_t { ResolveInput, PlanMerge, AnalyzeUnits, ValidateOutput, FreezeArtifacts };
enum class MergePhaseState : std::uint8_t { Started, Finished };

struct MergeProgress {
  MergePhase phase = MergePhase::ResolveInput;
  MergePhaseState state = MergePhaseState::Started;
  std::optional<std::uint64_t> completed;  // 0 when started, the final count when finished
  std::optional<std::uint64_t> total;      // absent when the count is not yet known
  std::chrono::nanoseconds elapsed{};      // since the analysis began

  friend bool operator==(const MergeProgress&, const MergeProgress&) = default;
};

// Called on the analysing thread; must return quickly.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void update(const MergeProgress& progress) = 0;
};

// For callers that show no progress of their own.
class IgnoreProgress final : public ProgressObserver {
 public:
  void update(const MergeProgress&) override {}
};

}  // namespace kelm::merge::analyze
