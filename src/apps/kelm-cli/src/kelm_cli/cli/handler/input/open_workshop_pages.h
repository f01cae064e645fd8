#pragma once
// Asks the Steam client to show the Workshop pages of repair candidates, where the user
// unsubscribes and subscribes again so that Steam downloads the item afresh.

#include "kelm_cli/cli/handler/input/repair_candidates.h"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kelm_cli::cli::handler::input {

// The item's page on the Steam community site, as printed for the user.
std::string workshop_page_url(std::string_view workshop_id);

// Starts the system opener once per candidate with a Workshop id, in order, and returns how
// many were started, or the first failure to start one (the pages before it are open).
std::expected<std::size_t, std::string> open_workshop_pages(std::span<const RepairCandidate> targets);

}  // namespace kelm_cli::cli::handler::input
