// What a merged mod may run that no mod wrote, counted over a whole mod as the game loads it: a
// condition left dead beside an OR that holds it as one alternative among others, and a call of a
// scripted trigger or effect or a use of a modifier that nothing loaded defines. The real-input merge tests compare the
// merged mod with the playset and fail on what only the merged mod has.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelm_cli::testing::real_inputs {

// The script files the game loads, by lower-case game path: the base game's, each replaced by the
// last folder of `layers` (in load order) that holds the path.
std::vector<std::filesystem::path> loaded_script_files(const std::filesystem::path& base,
                                                       const std::vector<std::filesystem::path>& layers);

struct ScriptFaults {
  // "definition/path/to/block: key = value" where the block holds `key = value` and an OR whose
  // direct children hold it beside other alternatives (the block not itself an OR, NOT or NOR).
  std::set<std::string> dead_alternatives;
  // "definition: name" for each call of a name in `callable` that no loaded file defines.
  std::set<std::string> unresolved_calls;
  // "definition: name" for each use of a modifier in `modifiers` that no loaded file defines.
  std::set<std::string> unresolved_modifiers;
};

// `callable`: the scripted triggers and effects every input defines, base game and mods alike;
// `modifiers`: the modifiers they define.
ScriptFaults script_faults(const std::vector<std::filesystem::path>& files, const std::set<std::string>& callable,
                           const std::set<std::string>& modifiers);

// The names the scripted trigger and effect files among `files` define.
std::set<std::string> scripted_names(const std::vector<std::filesystem::path>& files);

// The names the modifier files among `files` define.
std::set<std::string> modifier_names(const std::vector<std::filesystem::path>& files);

}  // namespace kelm_cli::testing::real_inputs
