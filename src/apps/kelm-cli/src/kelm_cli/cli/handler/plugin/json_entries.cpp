/*
 * Builds the JSON arrays for the plug-in listing and the load plan, one object per plug-in. Both
 * arrays keep the order in which their input iterates, so any sorting has to happen before the
 * call. The spelling of phases is kept in one function, which the load plan entries turn to lower
 * case.
 */
#include "kelm_cli/cli/handler/plugin/json_entries.h"

#include "kelm/util/ascii.h"

namespace kelm_cli::cli::handler::plugin {

using nlohmann::json;

nlohmann::json plugin_entries(const kelm::plugin::planner::Catalogue& installed,
                              const kelm::plugin::selection::PlaysetSelections& choices) {
  json entries = json::array();
  // Walks what is installed, so a choice for a plug-in that is missing from the catalogue gets no
  // entry.
  for (const auto& [id, versions] : installed) {
    json texts = json::array();
    for (const auto& entry : versions) texts.push_back(entry.first.to_string());
    json selected = nullptr;
    if (const auto choice = choices.plugins.find(id); choice != choices.plugins.end())
      selected = json{{"enabled", choice->second.enabled}, {"version", choice->second.version.to_string()}};
    entries.push_back(json{{"id", id}, {"selected", std::move(selected)}, {"versions", std::move(texts)}});
  }
  return entries;
}

nlohmann::json order_entries(const std::vector<kelm::plugin::planner::PlannedPlugin>& order) {
  json entries = json::array();
  for (const auto& planned : order) {
    entries.push_back(json{{"id", planned.id},
                           {"phase", kelm::util::ascii_lowercase(phase_name(planned.phase))},
                           {"version", planned.version.to_string()}});
  }
  return entries;
}

std::string_view phase_name(kelm::plugin::manifest::Phase phase) {
  using kelm::plugin::manifest::Phase;
  switch (phase) {
    case Phase::ProcessAttach: return "ProcessAttach";
    case Phase::Entry: return "Entry";
    case Phase::Deferred: return "Deferred";
  }
  // Reached only by a value that no case names. Leaving out a default label lets the compiler warn
  // about an enumerator the switch does not cover.
  return "Entry";
}

}  // namespace kelm_cli::cli::handler::plugin
