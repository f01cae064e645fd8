/*
 * Picks the mods to repair, lists each with its page or a note that Steam cannot help, and opens
 * the pages on request. With no selectors the targets are the mods that have a source error;
 * otherwise they are exactly the mods selected.
 */
#include "kelm_cli/cli/handler/input/repair.h"

#include "kelm_cli/cli/handler/input/open_workshop_pages.h"
#include "kelm_cli/cli/handler/input/repair_candidates.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <ostream>

namespace kelm_cli::cli::handler::input {

CommandResult print_repair(const arg::InputRepairArgs& args, const kelm::input::inspect::CurrentEu4Input& input,
                           std::ostream& out) {
  // A view into the playset held by `input`, which must outlive it; without a playset it stays
  // empty, so no mod is listed and a selector matches nothing.
  std::span<const kelm::input::inspect::DetectedPlaysetMod> mods;
  if (input.playset) mods = input.playset->mods;
  std::vector<RepairCandidate> targets;
  if (args.mods.empty()) {
    targets = repair_candidates(mods);
  } else {
    auto selected = select_repair_targets(args.mods, mods);
    if (!selected) return std::unexpected(CommandError(std::move(selected.error())));
    targets = std::move(*selected);
  }
  // Only the run without selectors can get here with no targets, since a successful selection
  // yields one per selector; the message therefore holds for the whole playset.
  if (targets.empty()) {
    fmt::print(out, "every mod of the current EU4 playset can be analyzed\n");
    return 0;
  }
  for (const RepairCandidate& target : targets) {
    // A mod chosen by a selector may have no source error; "selected" then stands where the reason
    // would be.
    fmt::print(out, "#{} {} {}: {}\n", target.position, target.id, target.name,
               target.source_error.value_or("selected"));
    if (target.workshop_id) fmt::print(out, "  {}\n", workshop_page_url(*target.workshop_id));
    else fmt::print(out, "  not a Workshop item; repair it outside Steam\n");
  }
  if (args.open) {
    // What was listed stays on screen even when the opener cannot be started.
    out.flush();
    auto opened = open_workshop_pages(targets);
    if (!opened) return std::unexpected(CommandError(std::move(opened.error())));
    fmt::print(out,
               "opened {} Workshop page(s) in Steam: unsubscribe and subscribe again, wait for the download, then "
               "inspect again\n",
               *opened);
  }
  return 0;
}

}  // namespace kelm_cli::cli::handler::input
