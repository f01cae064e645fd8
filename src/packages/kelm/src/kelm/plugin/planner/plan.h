#pragma once
// The load planner: whether the plug-ins chosen for a playset can be launched together on a
// target, and in which order the plug-in host loads them. Pure: the same inputs give the same
// plan, ids and paths compared by their bytes.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/plugin/manifest/manifest.h"
#include "kelm/plugin/planner/problem.h"
#include "kelm/plugin/selection/selections.h"

namespace kelm::plugin::planner {

struct PlanTarget {
  std::string game;      // "eu4"
  std::string platform;  // "windows-x86_64"
  platform::semver::Version game_version;
};

struct PlannedPlugin {
  std::string id;
  platform::semver::Version version;  // the manifest's plug-in version
  manifest::Kind kind = manifest::Kind::Native;
  manifest::Phase phase = manifest::Phase::Entry;
  bool operator==(const PlannedPlugin&) const = default;
};

struct LaunchPlan {
  std::vector<PlannedPlugin> order;  // empty when a cycle was found
  std::vector<PlanProblem> errors;   // in the order the planning steps find them
  std::vector<PlanProblem> warnings;
  bool launchable() const { return errors.empty(); }
};

// Plug-in id -> installed version -> manifest.
using Catalogue = std::map<std::string, std::map<platform::semver::Version, manifest::Manifest>>;

// The installed game's version text as a semantic version: leading "v"s dropped, at most three
// numeric parts used, missing ones 0. Nothing when a used part is not a plain number.
std::optional<platform::semver::Version> parse_game_version(std::string_view text);

// Disabled selections take no part; everything found becomes a problem in the plan.
LaunchPlan plan(const PlanTarget& target, const Catalogue& catalogue,
                std::span<const selection::Selection> selections);

}  // namespace kelm::plugin::planner
