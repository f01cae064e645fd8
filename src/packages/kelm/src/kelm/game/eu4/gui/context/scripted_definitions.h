#pragma once
// The playset's scripted effects and scripted triggers as source texts by name, and which of the
// two a call in a GUI action means.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/context/gui_kinds.h"

namespace kelm::game::eu4::gui::context {

// Name -> the source texts of its bodies (each from its opening to its closing brace), in file
// and statement order. A name defined twice has two texts.
using DefinitionMap = std::map<std::string, std::vector<std::string>, std::less<>>;

struct ScriptedDefinitions {
  DefinitionMap effects;
  DefinitionMap triggers;
};

// A scripted effect or trigger file: its game path and decoded text.
struct ScriptedFile {
  std::string_view path;
  std::string_view text;
};

// Every top-level block assignment of every file, in order. Parse faults are not consulted: a
// damaged file still gives the blocks the parser found.
DefinitionMap collect_definitions(std::span<const ScriptedFile> files);

// Numbered as the scope analysis records them.
enum class ScriptedKind : std::uint8_t { Effect = 0, Trigger = 1 };

struct ChosenDefinition {
  ScriptedKind kind;
  std::span<const std::string> texts;
};

// The definitions a call of `key` under `gate` reaches: a name that is both is the trigger in a
// potential or trigger block and the effect in an effect block. None when it is neither.
std::optional<ChosenDefinition> choose_definition(const ScriptedDefinitions& definitions, GateKind gate,
                                                  std::string_view key);

}  // namespace kelm::game::eu4::gui::context
