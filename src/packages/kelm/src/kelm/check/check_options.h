#pragma once
// How a check runs: which analysis it does, whether the caller wants both channels, and whether
// the base game takes part.

#include <cstdint>
#include <functional>

namespace kelm::check {

// Semantic adds the runtime overlap, semantic visibility, dependency misuse and namespace
// conflict stages; Basic runs the duplicate-scripted-effect rule instead.
enum class AnalysisMode : std::uint8_t { Basic = 0, Semantic = 1 };

struct CheckOptions {
  AnalysisMode analysis_mode = AnalysisMode::Semantic;
  // The result always holds both channels; the caller filters by this.
  bool all_channels = false;
  bool include_game_base = true;
  // Asked between stages; once it answers true the check returns at once with what it has, which
  // the caller, having asked it to stop, does not use.
  std::function<bool()> stop_requested;

  bool stopped() const { return stop_requested && stop_requested(); }
};

}  // namespace kelm::check
