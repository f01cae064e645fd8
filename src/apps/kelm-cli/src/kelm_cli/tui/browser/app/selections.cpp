/*
 * Derives the browser's lists and counts from the inspection, the exclusions, the search query and
 * the filter. Each call computes its result afresh, so nothing has to be kept in step when those
 * inputs change. The exclusion set may name mods that the playset does not hold; excluded_mods
 * drops these, and the ids, the included count and the effective exclusions all build on it.
 */
#include "kelm_cli/tui/browser/app/selections.h"

#include <fmt/format.h>

#include "kelm/util/unicode_case.h"
#include "kelm_cli/tui/browser/app/app.h"

namespace kelm_cli::tui::browser::app {

using kelm::input::inspect::CurrentEu4Input;

// The pointers refer into the inspection's own mod list, so they must not be kept once the
// inspection is replaced or its list changes.
std::vector<const DetectedPlaysetMod*> excluded_mods(const std::optional<CurrentEu4Input>& inspection,
                                                     const std::set<std::string>& exclusions) {
  std::vector<const DetectedPlaysetMod*> mods;
  if (exclusions.empty() || !inspection || !inspection->playset) return mods;
  for (const DetectedPlaysetMod& mod : inspection->playset->mods) {
    if (exclusions.contains(mod.id)) mods.push_back(&mod);
  }
  return mods;
}

std::vector<std::string> excluded_mod_ids(const std::optional<CurrentEu4Input>& inspection,
                                          const std::set<std::string>& exclusions) {
  std::vector<std::string> ids;
  for (const DetectedPlaysetMod* mod : excluded_mods(inspection, exclusions)) ids.push_back(mod->id);
  return ids;
}

// Gives indices into the analysis's units, not the units themselves. selected_unit is a position
// in this list, so its meaning shifts whenever the query or the filter changes.
std::vector<std::size_t> App::visible_units() const {
  std::vector<std::size_t> visible;
  const AnalysisView* analysed = analysis();
  if (analysed == nullptr) return visible;
  const std::string needle = kelm::util::unicode_lowercase(search_query);
  for (std::size_t i = 0; i < analysed->units.size(); ++i) {
    const bool passes = disposition_filter == kAllDispositions ||
                        static_cast<std::uint8_t>(analysed->units[i].disposition) == disposition_filter;
    if (!passes) continue;
    // search_keys runs parallel to units, with the same index for the same unit. Only the query is
    // lowercased here, so a key must already be lowercase to match.
    const UnitSearchKey& key = analysed->search_keys[i];
    if (needle.empty() || key.id.find(needle) != std::string::npos || key.family.find(needle) != std::string::npos ||
        key.files.find(needle) != std::string::npos)
      visible.push_back(i);
  }
  return visible;
}

std::vector<const DetectedPlaysetMod*> App::problem_mods() const {
  std::vector<const DetectedPlaysetMod*> problems;
  const auto* mods = playset_mods();
  if (mods == nullptr) return problems;
  for (const DetectedPlaysetMod& mod : *mods) {
    // Mods already left out are skipped, so excluding the returned mods empties this list.
    if (mod.source_error && !exclusions.contains(mod.id)) problems.push_back(&mod);
  }
  return problems;
}

std::size_t App::included_count() const {
  const auto* mods = playset_mods();
  if (mods == nullptr) return 0;
  // Subtracts the exclusions found in the playset, not the size of the set: with ten mods and
  // three excluded ids, one of them not in the playset, the count is 8.
  return mods->size() - excluded_mods(inspection, exclusions).size();
}

std::set<std::string> App::effective_exclusions() const {
  const std::vector<std::string> ids = excluded_mod_ids(inspection, exclusions);
  return {ids.begin(), ids.end()};
}

}  // namespace kelm_cli::tui::browser::app
