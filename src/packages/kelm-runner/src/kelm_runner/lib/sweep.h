#pragma once
// Removal of the runtime layers that earlier runs left behind under the runtime base.

#include <chrono>
#include <filesystem>

namespace kelm_runner {

// The age after which the test command sweeps a layer: two hours.
inline constexpr std::chrono::seconds kRuntimeMaxAge{7200};

// Removes every directory directly under `base` that holds a regular "kelm-runtime" marker,
// holds no "kelm-player-runtime" entry, was modified more than `max_age` before `now`, and
// whose marker no live owner holds locked. Links are never followed; every failure only
// leaves the entry in place.
void sweep_runtime_base(const std::filesystem::path& base, std::chrono::system_clock::duration max_age,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kelm_runner
