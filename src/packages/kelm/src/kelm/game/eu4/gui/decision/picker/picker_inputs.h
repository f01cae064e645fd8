#pragma once
// What the province picker reads of a group of GUI actions whose host is the clicked province,
// and what it hands back: the generated script and the statements that open and close it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"
#include "kelm/game/eu4/gui/decision/panel.h"
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"
#include "kelm/game/eu4/gui/gate.h"

namespace kelm::game::eu4::gui::decision::picker {

inline constexpr std::size_t PICKER_LIST_SLOTS = 10;

// One button's action. Its condition groups are gates: a `Potential` gate is a visibility group,
// a `Trigger` gate an enablement group, of the widget its owner names.
struct GuiAction {
  std::string name;
  std::vector<std::string> widget_path;  // the button last
  std::vector<Gate> conditions;
  Statements effect;
  std::optional<std::string> tooltip;

  const std::string& button() const { return widget_path.back(); }
};

// A superregion with its regions, or a region with its areas.
struct GeographyGroup {
  std::string key;
  std::vector<std::string> members;

  friend bool operator==(const GeographyGroup&, const GeographyGroup&) = default;
};

struct Geography {
  std::vector<GeographyGroup> superregions;
  std::vector<GeographyGroup> regions;

  bool empty() const { return superregions.empty() && regions.empty(); }
};

// How the picker's script reaches the action's own script. `convert` moves statements of the
// given gate kind to generated script whose host province is "$target$", with the picker's
// reserved event targets; `province_blocks` gives one test of a province per action (`AND`
// blocks), or none when some visibility cannot be one; `tooltip` gives the localisation key of
// a tooltip text with its host bound to an event target.
struct PickerConversions {
  std::function<Statements(context::GateKind, std::span<const script::parser::AstStatement>,
                           std::span<const std::string> reserved_targets)>
      convert;
  std::function<std::optional<Statements>()> province_blocks;
  std::function<std::string(std::string_view text, std::string_view target)> tooltip;
};

struct PickerRequest {
  std::span<const GuiAction> actions;  // never empty
  std::optional<Panel> group;
  std::string mod_id;
  std::string mod_name;
  const Geography* geography = nullptr;  // none: no narrowing
  std::string shared_id;                 // the release effect is "{shared_id}_release"
};

// The route's result; the decision emission places its statements.
struct ProvinceRoute {
  std::vector<std::string> buttons;
  std::string label;
  Statements any_trigger;
  Statements mark_effect;
  Statements route_effect;
  Statements close_effect;
  std::vector<std::pair<std::string, std::string>> files;  // (game path, text)
  std::vector<std::pair<std::string, std::string>> localisation;
  std::vector<std::string> referenced_keys;
  std::optional<Statements> province_trigger;
  bool province_picker = true;
};

}  // namespace kelm::game::eu4::gui::decision::picker
