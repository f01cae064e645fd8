/*
 * Turns mods of the detected playset into repair candidates, either by filtering on the source
 * error or by looking up the user's selectors. Both ways build the candidate through the same
 * helper, so the Workshop id is filtered alike. The candidates own copies of their texts and do
 * not depend on the playset afterwards.
 */
#include "kelm_cli/cli/handler/input/repair_candidates.h"

#include "kelm/util/ascii.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace kelm_cli::cli::handler::input {
namespace {

using kelm::input::inspect::DetectedPlaysetMod;

// Steam can only open the page of a numeric item id; anything else is no Workshop item.
std::optional<std::string> steam_workshop_id(const std::optional<std::string>& id) {
  if (!id || id->empty() || !kelm::util::is_ascii_digits(*id)) return std::nullopt;
  return id;
}

RepairCandidate candidate_of(const DetectedPlaysetMod& mod) {
  // The values are matched to the struct's fields by position, so this order must follow the
  // declaration.
  return {mod.id, mod.name, mod.source_error, steam_workshop_id(mod.workshop_id), mod.position};
}

// The number of a "#" selector: an optional "+" and one or more digits that fit 64 bits.
std::optional<std::uint64_t> selector_position(std::string_view rest) {
  // std::from_chars accepts no leading plus sign, so it is removed first: "+3" gives 3, while
  // "++3" fails the digit check.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || !kelm::util::is_ascii_digits(rest)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A number too large for 64 bits, such as 18446744073709551616, is refused here rather than cut
  // short.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

}  // namespace

// The result points into `mods` and is valid only as long as the playset behind the span.
const DetectedPlaysetMod* designated_mod(std::string_view selector, std::span<const DetectedPlaysetMod> mods) {
  if (selector.starts_with('#')) {
    const auto position = selector_position(selector.substr(1));
    // A malformed position does not fall back to an id search, so "#abc" matches nothing even if a
    // mod has that id.
    if (!position) return nullptr;
    const auto it = std::find_if(mods.begin(), mods.end(), [&](const auto& m) { return m.position == *position; });
    return it == mods.end() ? nullptr : &*it;
  }
  const auto it = std::find_if(mods.begin(), mods.end(), [&](const auto& m) { return m.id == selector; });
  return it == mods.end() ? nullptr : &*it;
}

std::vector<RepairCandidate> repair_candidates(std::span<const DetectedPlaysetMod> mods) {
  std::vector<RepairCandidate> candidates;
  for (const DetectedPlaysetMod& mod : mods)
    if (mod.source_error) candidates.push_back(candidate_of(mod));
  return candidates;
}

std::expected<std::vector<RepairCandidate>, std::string> select_repair_targets(
    std::span<const std::string> selectors, std::span<const DetectedPlaysetMod> mods) {
  std::vector<RepairCandidate> targets;
  for (const std::string& selector : selectors) {
    const DetectedPlaysetMod* mod = designated_mod(selector, mods);
    if (!mod)
      return std::unexpected(
          fmt::format("`{}` names no mod of the current EU4 playset; see `kelm input inspect`", selector));
    // Repeated selectors are kept: "#2" given twice yields the same mod twice.
    targets.push_back(candidate_of(*mod));
  }
  return targets;
}

}  // namespace kelm_cli::cli::handler::input
