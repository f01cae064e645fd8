/*
 * Builds the web address of a Workshop item for display and asks the system opener to show items
 * through the Steam client's own link scheme.
 */
#include "kelm_cli/cli/handler/input/open_workshop_pages.h"

#include "kelm/platform/opener/system_opener.h"

#include <fmt/format.h>

namespace kelm_cli::cli::handler::input {

std::string workshop_page_url(std::string_view workshop_id) {
  return fmt::format("https://steamcommunity.com/sharedfiles/filedetails/?id={}", workshop_id);
}

std::expected<std::size_t, std::string> open_workshop_pages(std::span<const RepairCandidate> targets) {
  std::size_t opened = 0;
  for (const RepairCandidate& target : targets) {
    // A candidate without an id is passed over and not counted: three targets of which one has no
    // id return 2.
    if (!target.workshop_id) continue;
    // The Steam client's own link opens the page inside Steam, where the subscription is.
    const std::string link = fmt::format("steam://url/CommunityFilePage/{}", *target.workshop_id);
    if (auto started = kelm::platform::opener::open_with_system_opener(link); !started)
      return std::unexpected(std::move(started.error()));
    ++opened;
  }
  return opened;
}

}  // namespace kelm_cli::cli::handler::input
