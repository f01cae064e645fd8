#pragma once
// Deployment resolution: the enabled plug-ins of a playset turned into installed artifacts that
// are read back and validated again, still what the store installed, configured, and in a load
// order the planner accepts.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelm/plugin/planner/plan.h"
#include "kelm/plugin/selection/selections.h"
#include "kelm/plugin/store/validate.h"

namespace kelm::plugin::deployment {

struct ResolvedPlugin {
  store::ValidatedPackage package;  // as read back and validated again
  nlohmann::ordered_json config;    // the effective configuration
};

struct Deployment {
  std::string game_version;             // the target's, as semantic-version text
  std::vector<ResolvedPlugin> plugins;  // in the plan's load order
  planner::LaunchPlan plan;             // without errors
};

// Every failure is a message; nothing partial is returned. The first failing enabled
// selection decides it, and the planner runs only when every enabled selection resolved.
std::expected<Deployment, std::string> resolve(const planner::PlanTarget& target,
                                               const std::filesystem::path& store_root,
                                               std::span<const selection::Selection> selections);

}  // namespace kelm::plugin::deployment
