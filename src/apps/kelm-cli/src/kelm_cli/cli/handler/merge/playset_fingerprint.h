#pragma once
// The playset fingerprint that a merge records: which installed mods (by their Workshop install
// identities or launcher descriptors) went in, with the project's overrides and resolutions.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/input/request/input_request.h"
#include "kelm/playset/steam/workshop_identity.h"
#include "kelm/project/project.h"

namespace kelm_cli::cli::handler::merge {

// (mod id, "steam-acf:{app}:{workshop}:{manifest}") per pair, in order.
std::vector<std::pair<std::string, std::string>> workshop_identity_lines(
    const std::vector<std::pair<std::string, kelm::playset::steam::WorkshopInstallIdentity>>& mods);

// None when a mod of the input cannot be identified: a project whose product manifest cannot
// be resolved, or a playset entry without a Workshop id or a readable launcher descriptor path.
std::optional<std::string> playset_fingerprint(const kelm::input::request::InputRequest& request,
                                               const kelm::project::Project& project);

}  // namespace kelm_cli::cli::handler::merge
