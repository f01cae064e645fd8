#pragma once
// The texts the runner derives for a session: the game's console command file, the player's
// settings made silent and windowed, and the playset of the isolated user directory.

#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/bundle.h"

namespace kelm_runner::layout {

// The bundle's "commands.txt" (empty when it has none), after "ai\n" when the session needs
// the AI switched off.
std::string command_file(const kelm_test::compile::Bundle& bundle, bool ai_off);

// The settings text with full screen and borderless off and every volume at zero; other lines
// unchanged. The result always ends with a line feed.
std::string isolated_settings(std::string_view text);

// {"enabled_mods":["mod/<name>",...],"disabled_dlcs":[]} on one line, no spaces, no line end.
std::string dlc_load(const std::vector<std::string>& descriptor_names);

}  // namespace kelm_runner::layout
