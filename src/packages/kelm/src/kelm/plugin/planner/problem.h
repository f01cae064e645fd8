#pragma once
// The planner's findings: one record per kind, and the text form the plug-in command and
// deployment show for each.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kelm/platform/semver/semver.h"

namespace kelm::plugin::planner {

namespace problem {

// The id is chosen (enabled) more than once.
struct DuplicateSelection {
  std::string id;
  bool operator==(const DuplicateSelection&) const = default;
};
// That exact version of that plug-in is not installed.
struct Missing {
  std::string id;
  platform::semver::Version version;
  bool operator==(const Missing&) const = default;
};
// The plug-in does not fit the target, or the order breaks its phase.
struct Incompatible {
  std::string id;
  std::string reason;
  bool operator==(const Incompatible&) const = default;
};
// A native plug-in built for another host ABI major version.
struct UnsupportedAbi {
  std::string id;
  std::uint32_t abi_major = 0;
  bool operator==(const UnsupportedAbi&) const = default;
};
struct Dependency {
  std::string id;
  std::string requires_;  // "{dependency id} {requirement}"; the field is named `requires`
  std::string reason;
  bool operator==(const Dependency&) const = default;
};
struct Conflict {
  std::string id;
  std::string with;
  std::optional<std::string> reason;
  bool operator==(const Conflict&) const = default;
};
// The load-order constraints cannot all be met among these ids.
struct Cycle {
  std::vector<std::string> ids;
  bool operator==(const Cycle&) const = default;
};
// DLLs of one file name clash: two entries of one name, or one name with different contents.
struct FileCollision {
  std::string path;
  std::vector<std::string> ids;
  bool operator==(const FileCollision&) const = default;
};

}  // namespace problem

using PlanProblem = std::variant<problem::DuplicateSelection, problem::Missing, problem::Incompatible,
                                 problem::UnsupportedAbi, problem::Dependency, problem::Conflict,
                                 problem::Cycle, problem::FileCollision>;

// `Kind { field: value, ... }`, strings quoted with escapes, so every value shows exactly.
std::string render(const PlanProblem& problem);

// One rendered text per problem, in the plan's order.
std::vector<std::string> problem_texts(std::span<const PlanProblem> problems);

// The problem in a sentence for a reader ("example 1.2.0 is not installed"), without final period.
std::string describe(const PlanProblem& problem);

}  // namespace kelm::plugin::planner
