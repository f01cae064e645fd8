/*
 * Chooses one mod's label and colour by returning at the first test that holds, so a mod that is
 * both excluded and broken reads "excluded" in gray, and turns red once it is included again,
 * provided it is enabled.
 */
#include "kelm_cli/tui/browser/render/mod_status.h"

namespace kelm_cli::tui::browser::render {

ModStatus mod_status(const kelm::input::inspect::DetectedPlaysetMod& mod, const std::set<std::string>& exclusions) {
  if (exclusions.contains(mod.id)) return {"excluded", term::colors::dark_gray};
  if (!mod.enabled) return {"disabled", term::colors::dark_gray};
  if (!mod.source_error) return {"ok", term::colors::green};
  return {"cannot analyze", term::colors::red};
}

}  // namespace kelm_cli::tui::browser::render
