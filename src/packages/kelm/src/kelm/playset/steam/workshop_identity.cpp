/*
 * Renders an install identity as one line of debug text, with each id in its own debug form.
 */
#include "kelm/playset/steam/workshop_identity.h"

#include <fmt/format.h>

namespace kelm::playset::steam {

std::string WorkshopInstallIdentity::debug() const {
  // Doubled braces are fmt's escape for literal ones.
  return fmt::format("WorkshopInstallIdentity {{ app_id: {}, workshop_id: {}, manifest_id: {} }}", app_id,
                     workshop_id.debug(), manifest_id.debug());
}

}  // namespace kelm::playset::steam
