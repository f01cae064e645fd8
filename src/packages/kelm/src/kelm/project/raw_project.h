#pragma once
// The project file `kelm.toml` as read, before the loader's checks.

#include <optional>
#include <string_view>
#include <vector>

#include "kelm/platform/toml/toml_error.h"
#include "kelm/project/cultures/culture_config.h"
#include "kelm/project/gui/gui_config.h"
#include "kelm/project/project_config.h"
#include "kelm/project/repairs/source_repair.h"
#include "kelm/project/resolution/resolution_entry.h"

namespace kelm::project {

struct RawProject {
  std::optional<ProjectConfig> project;
  std::vector<DepOverride> overrides;
  std::vector<ResolutionEntry> resolutions;
  std::optional<EmitConfig> emit;
  cultures::CultureConfig cultures;
  gui::GuiConfig gui;
  std::vector<repairs::SourceRepairEntry> repairs;
  friend bool operator==(const RawProject&, const RawProject&) = default;
};

// Reads the whole text of a project file; a pure function of the text.
std::expected<RawProject, platform::toml::TomlError> read_raw_project(std::string_view text);

// The game of `[project].game`: accepted through the EU4 profile's keys, otherwise
// "unsupported game key {}" with the text as written.
std::expected<Game, std::string> deserialize_game(std::string_view text);

}  // namespace kelm::project
