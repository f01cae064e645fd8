#pragma once
// The two small enumerations that the GUI migration passes between its stages: which block of a
// custom button is being read, and what the window hosting the button binds ROOT to.

#include <cstdint>
#include <string_view>

namespace kelm::game::eu4::gui::context {

// The block of an action under analysis. Only `Effect` against the other two changes how a
// scripted call is chosen.
enum class GateKind : std::uint8_t { Potential = 0, Trigger = 1, Effect = 2 };

// What a documented host window binds ROOT to while its buttons run.
enum class HostKind : std::uint8_t { Actor = 0, ClickedProvince = 1, SelectedCountry = 2, TradeNodeCapital = 3 };

// The display texts are the enumerators' own names.
std::string_view gate_kind_name(GateKind kind);
std::string_view host_kind_name(HostKind kind);

}  // namespace kelm::game::eu4::gui::context
