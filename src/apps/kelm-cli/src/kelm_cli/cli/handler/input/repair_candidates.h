#pragma once
// Which mods of the current playset `input repair` (and the browser's repair keys) point the
// user at: every mod that cannot be analysed, or the mods the user named by `--mod` selectors.

#include "kelm/input/inspect/current_input.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_cli::cli::handler::input {

struct RepairCandidate {
  std::string id;
  std::string name;
  std::optional<std::string> source_error;  // none for a named mod that can be analysed
  std::optional<std::string> workshop_id;   // only a non-empty all-digit id: Steam can repair it
  std::uint64_t position = 0;
  friend bool operator==(const RepairCandidate&, const RepairCandidate&) = default;
};

// The mod a selector names: "#N" (or "#+N") the mod at position N, any other text the first mod
// with exactly that id; none when no mod matches.
const kelm::input::inspect::DetectedPlaysetMod* designated_mod(
    std::string_view selector, std::span<const kelm::input::inspect::DetectedPlaysetMod> mods);

// The mods with a source error, in playset order.
std::vector<RepairCandidate> repair_candidates(std::span<const kelm::input::inspect::DetectedPlaysetMod> mods);

// One candidate per selector, in selector order: "#N" (or "#+N") names the mod at position N,
// any other text the first mod with exactly that id. Fails at the first selector that names
// no mod with "`{selector}` names no mod of the current EU4 playset; see `kelm input inspect`".
std::expected<std::vector<RepairCandidate>, std::string> select_repair_targets(
    std::span<const std::string> selectors, std::span<const kelm::input::inspect::DetectedPlaysetMod> mods);

}  // namespace kelm_cli::cli::handler::input
