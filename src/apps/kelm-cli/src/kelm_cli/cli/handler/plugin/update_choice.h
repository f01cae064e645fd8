#pragma once
// Enabling, disabling and pinning one plug-in of one playset in the selections file, as one
// critical section across processes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/platform/fs/io_error.h"
#include "kelm/platform/semver/semver.h"
#include "kelm/plugin/planner/plan.h"

namespace kelm_cli::cli::handler::plugin {

struct ChoiceRequest {
  std::string id;
  std::string playset;
  bool enable = true;
  std::optional<kelm::platform::semver::Version> version;  // the exact version to pin
  // The installed versions by id; a version that two store directories provide is not in it.
  const kelm::plugin::planner::Catalogue* installed = nullptr;
};

// Changes the playset's choice of the plug-in and saves the file, holding an exclusive lock on
// "<file name>.lock" beside it from loading to saving, so that concurrent runs never lose each
// other's change. Returns the version the playset pins afterwards. A failure leaves the file as
// it was; the directory and the lock file stay.
std::expected<kelm::platform::semver::Version, kelm::platform::fs::IoError> update_choice(
    const std::filesystem::path& selections_path, const ChoiceRequest& request);

}  // namespace kelm_cli::cli::handler::plugin
