#pragma once
// The array entries of the plug-in list and load-plan documents. Both documents are generic
// JSON values, so every object prints its members in ascending byte order of their keys.

#include <nlohmann/json.hpp>

#include "kelm/plugin/planner/plan.h"
#include "kelm/plugin/selection/selections.h"

namespace kelm_cli::cli::handler::plugin {

// {id, selected, versions} per installed plug-in, in id order; `selected` is null without a
// choice in the playset, else {enabled, version} with the chosen version whether installed or not.
nlohmann::json plugin_entries(const kelm::plugin::planner::Catalogue& installed,
                              const kelm::plugin::selection::PlaysetSelections& choices);

// {id, phase, version} per planned plug-in in load order; the phase name in lower case.
nlohmann::json order_entries(const std::vector<kelm::plugin::planner::PlannedPlugin>& order);

// "ProcessAttach", "Entry" or "Deferred".
std::string_view phase_name(kelm::plugin::manifest::Phase phase);

}  // namespace kelm_cli::cli::handler::plugin
