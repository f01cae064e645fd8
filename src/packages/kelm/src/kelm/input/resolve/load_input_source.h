#pragma once
// The first step of resolution: the contents of the input file as one playset, with the user
// configuration as the project file amends it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/input/config/config.h"
#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/playset/playset.h"
#include "kelm/project/project_config.h"

namespace kelm::input::resolve {

struct LoadedInput {
  std::filesystem::path source_path;
  std::filesystem::path root;  // the input file's directory, "." when it has none
  playset::Playset playset;
  config::Config config;
};

std::expected<LoadedInput, InputResolveError> load_input_source(const request::InputRequest& request);

// The playset a project file describes: imported playsets, then its own mods, each listed mod
// replacing earlier entries with the same Steam id, id or directory. `table` is none when the
// file has no [project] table.
std::expected<LoadedInput, InputResolveError> load_project_input(const std::filesystem::path& project_path,
                                                                 const std::optional<project::ProjectConfig>& table,
                                                                 config::Config config);

// The path without its last component; "." only when there is no parent at all.
std::filesystem::path input_parent_dir(const std::filesystem::path& path);
// Kept when absolute, else joined onto `root`; nothing is canonicalised.
std::filesystem::path make_absolute_against(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kelm::input::resolve
