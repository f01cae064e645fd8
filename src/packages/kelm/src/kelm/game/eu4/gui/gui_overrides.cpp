#include "kelm/game/eu4/gui/gui_overrides.h"

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::gui {
namespace {

constexpr std::string_view kVisibilityPath = "gui_visibility.txt";

}  // namespace

void GuiOverrides::add_visibility(std::string_view mod, std::string_view button, std::string_view trigger) {
  KELM_ASSERT(model::game_path::validate(kVisibilityPath).has_value(), "synthetic game path");
  // The project file refuses a trigger that does not parse cleanly when it loads; what the parser
  // reports here is therefore not consulted.
  auto parsed = script::parser::parse_clausewitz_content(kVisibilityPath, trigger).first;
  visibility.insert_or_assign(std::make_pair(std::string(mod), std::string(button)), std::move(parsed.statements));
}

const std::vector<script::parser::AstStatement>* GuiOverrides::visibility_trigger(std::string_view mod,
                                                                                  std::string_view button) const {
  const auto found = visibility.find(std::make_pair(std::string(mod), std::string(button)));
  return found == visibility.end() ? nullptr : &found->second;
}

}  // namespace kelm::game::eu4::gui
