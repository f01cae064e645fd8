/*
 * Finds the gates that a group of buttons inherits from the widgets around them, and fails when
 * the buttons do not all inherit the same ones. Features and GUI actions go through one template,
 * each with a small accessor for gates and widget name.
 */
#include "kelm/game/eu4/gui/decision/picker/ancestor_gates.h"

#include <algorithm>

namespace kelm::game::eu4::gui::decision::picker {

namespace {

std::vector<Gate> gates_of_ancestors(std::span<const Gate> gates, const std::string& widget) {
  std::vector<Gate> out;
  std::ranges::copy_if(gates, std::back_inserter(out), [&](const Gate& gate) { return gate.owner != widget; });
  return out;
}

// `gates_and_widget(i)` gives the i-th member's gates and widget name.
template <typename Member>
std::expected<std::vector<Gate>, std::string> common_ancestor_gates(std::span<const Member> members, auto gates_and_widget) {
  std::vector<Gate> first;
  // The first member sets the standard and later ones must match it exactly, order included. Gates
  // owned by window, a and by window, b both reduce to window's, so they agree if those are equal.
  // No members give an empty list, not an error.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto [gates, widget] = gates_and_widget(members[i]);
    std::vector<Gate> ancestors = gates_of_ancestors(gates, widget);
    if (i == 0) {
      first = std::move(ancestors);
    } else if (ancestors != first) {
      return std::unexpected(std::string("grouped actions do not share their ancestor gates"));
    }
  }
  return first;
}

}  // namespace

std::expected<std::vector<Gate>, std::string> shared_ancestor_gates(std::span<const Feature> features) {
  return common_ancestor_gates(features, [](const Feature& feature) {
    return std::pair<std::span<const Gate>, const std::string&>(feature.gates, feature.widget_path.back().name);
  });
}

std::expected<std::vector<Gate>, std::string> ancestor_gate(std::span<const GuiAction> actions) {
  return common_ancestor_gates(actions, [](const GuiAction& action) {
    return std::pair<std::span<const Gate>, const std::string&>(action.conditions, action.button());
  });
}

}  // namespace kelm::game::eu4::gui::decision::picker
