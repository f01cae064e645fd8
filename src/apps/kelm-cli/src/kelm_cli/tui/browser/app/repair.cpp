// The repair keys: the mods that cannot be analysed are Workshop items that Steam downloads again
// after an unsubscribe and a subscribe, so the browser opens their Workshop pages.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm_cli/tui/browser/app/app.h"

namespace kelm_cli::tui::browser::app {

void App::request_repair(std::span<const std::string> ids) {
  // Without an inspection there is no playset to choose from, so the request does nothing and
  // leaves no message.
  if (!inspection) return;
  // The separator carries the flag, so ids a and b give "kelm input repair --open --mod a --mod
  // b". Without ids the command names no mod, matching the branch below that takes every
  // candidate.
  const std::string command = ids.empty() ? std::string("kelm input repair --open")
                                          : fmt::format("kelm input repair --open --mod {}", fmt::join(ids, " --mod "));
  const auto* mods = playset_mods();
  const std::span<const DetectedPlaysetMod> playset =
      mods ? std::span<const DetectedPlaysetMod>(*mods) : std::span<const DetectedPlaysetMod>();
  std::vector<RepairTarget> targets;
  if (ids.empty()) {
    targets = cli::handler::input::repair_candidates(playset);
  } else {
    // If the ids cannot be resolved, the error goes to the error line and no effect is left
    // pending.
    auto selected = cli::handler::input::select_repair_targets(ids, playset);
    if (!selected) {
      error_line = std::move(selected.error());
      return;
    }
    targets = std::move(*selected);
  }
  // Only targets with a Workshop id have a page to open, so the count can be lower than the number
  // of targets.
  const auto pages = std::ranges::count_if(targets, [](const RepairTarget& t) { return t.workshop_id.has_value(); });
  if (pages > 0) {
    info_line = fmt::format(
        "Opening {} Workshop page(s) in Steam: unsubscribe and subscribe again, wait for the download, then press r."
        "   CLI: {}",
        pages, command);
    // The whole target list moves into the effect, including mods without a Workshop id. Nothing
    // is opened here; the effect only waits to be carried out.
    pending_effect = effect::OpenWorkshopPages{std::move(targets)};
  } else if (!targets.empty()) {
    error_line = "These mods are not Workshop items; repair them outside Steam.";
  } else {
    error_line = "Every mod can be analyzed; nothing to repair.";
  }
}

}  // namespace kelm_cli::tui::browser::app
