/*
 * Gives the display text of the two GUI enumerations. The return after each switch serves a value
 * outside the enumerators, which a cast can produce: "Effect" for a gate, "Actor" for a host.
 */
#include "kelm/game/eu4/gui/context/gui_kinds.h"

namespace kelm::game::eu4::gui::context {

std::string_view gate_kind_name(GateKind kind) {
  switch (kind) {
    case GateKind::Potential: return "Potential";
    case GateKind::Trigger: return "Trigger";
    case GateKind::Effect: return "Effect";
  }
  return "Effect";
}

std::string_view host_kind_name(HostKind kind) {
  switch (kind) {
    case HostKind::Actor: return "Actor";
    case HostKind::ClickedProvince: return "ClickedProvince";
    case HostKind::SelectedCountry: return "SelectedCountry";
    case HostKind::TradeNodeCapital: return "TradeNodeCapital";
  }
  return "Actor";
}

}  // namespace kelm::game::eu4::gui::context
