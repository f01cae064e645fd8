#include "kelm_cli/tui/browser/session/browser_source.h"

namespace kelm_cli::tui::browser::session {

InspectionResult CurrentEu4Source::inspect() const {
  InspectionResult result{kelm::input::inspect::inspect_current_eu4_input(), std::nullopt, false};
  // Without a resolved input the game or the Workshop data is not ready: nothing to analyse.
  if (!result.inspection.prepared) return result;
  result.base_data_ready = result.inspection.prepared->base_identity.has_value();
  result.analysis_input = analysis_input::CurrentPlayset{result.inspection};
  return result;
}

}  // namespace kelm_cli::tui::browser::session
