#pragma once
// What the user corrects by hand in the GUI migration: replacement localisation texts, and per
// mod and button a trigger that is the exact test of a migrated action.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/derived_localisation/text_overrides.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui {

struct GuiOverrides {
  derived_localisation::TextOverrides text;
  // (mod identifier, button name) -> trigger statements.
  std::map<std::pair<std::string, std::string>, std::vector<script::parser::AstStatement>> visibility;

  // Parses the trigger as script, keeping what the tolerant parser yields; replaces an earlier
  // trigger of the same mod and button.
  void add_visibility(std::string_view mod, std::string_view button, std::string_view trigger);
  // The trigger of exactly that mod and button, or none.
  const std::vector<script::parser::AstStatement>* visibility_trigger(std::string_view mod, std::string_view button) const;
};

}  // namespace kelm::game::eu4::gui
