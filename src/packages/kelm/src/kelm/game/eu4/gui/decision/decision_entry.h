#pragma once
// One option of a mod's generated decision: the widgets it replaces and the script it brings.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::decision {

struct DecisionEntry {
  std::vector<std::string> migrated;
  std::string title;
  std::vector<script::parser::AstStatement> option_trigger;
  std::vector<script::parser::AstStatement> decision_effect;
  std::vector<script::parser::AstStatement> option_effects;
  std::vector<script::parser::AstStatement> release_effects;
  std::vector<std::pair<std::string, std::string>> extra_files;  // (game path, text)
  std::vector<std::pair<std::string, std::string>> extra_localisation;
  std::vector<std::string> referenced_keys;
  // Whether the decision is shown; none when the entry has no exact test.
  std::optional<std::vector<script::parser::AstStatement>> gate;
  // The decision's effect must first give the player a slot.
  bool player_gate = false;
};

}  // namespace kelm::game::eu4::gui::decision
