/*
 * Composes the numbered advice shown when a merge leaves decisions open: where the details are,
 * how to decide, and a third step that depends on whether the report suspects a needless
 * dependency.
 */
#include "kelm_cli/cli/handler/merge/deferral_tip.h"

#include <fmt/format.h>

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::handler::merge {

std::optional<std::string> deferral_tip(const kelm::merge::output::materialize::CommitOutcome& outcome,
                                        std::uint64_t open_decisions, const std::filesystem::path& out) {
  if (open_decisions == 0) return std::nullopt;
  // An open conflict is written with the version the playset itself loads, never left out.
  std::string text = fmt::format("Tip: {} open decision{} (one per conflicting definition) kept the playset's version "
                                 "(written to {}).\n",
                                 open_decisions, open_decisions == 1 ? "" : "s", arg::display_path(out));
  text += fmt::format("  1. Inspect {} for details.\n", arg::display_path(out / ".kelm" / "kelm-merge-report.json"));
  text +=
      "  2. Answer the questions of kelm merge at a terminal, or paste into kelm.toml the [[resolutions]] entries the "
      "review prints under \"decide it in kelm.toml\".\n";
  // Only the first suspected dependency is named, which keeps the tip at four lines; its display
  // names are for reading and its ids form the --ignore-dep argument.
  if (!outcome.report.dep_misuse.empty()) {
    const auto& first = outcome.report.dep_misuse.front();
    text += fmt::format("  3. Possible spurious dep: {} -> {}; try --ignore-dep {}:{}.\n", first.mod_display_name,
                        first.suspicious_dep_display_name, first.mod_id, first.suspicious_dep_id);
  } else {
    text += "  3. Resolve the conflicting definitions manually, then re-run merge.";
    // This variant ends without a line break, so it must return before the removal below, which
    // would cut off its full stop.
    return text;
  }
  text.pop_back();
  return text;
}

}  // namespace kelm_cli::cli::handler::merge
