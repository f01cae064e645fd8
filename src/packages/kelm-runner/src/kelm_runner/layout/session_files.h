#pragma once
// The files of one session: its command files in the runtime layer, and the isolated user
// directory with the mods to load, the playset enabling them and the player's settings made
// silent and windowed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm_runner::layout {

// A mod that the mod under test is loaded after.
struct DependencyMod {
  std::string name;  // display name
  std::filesystem::path path;
};

// The display name of the mod under test in its descriptor.
inline constexpr std::string_view kSourceModName = "Kelm source mod";

struct SessionFiles {
  const kelm_test::compile::Bundle& bundle;
  std::filesystem::path layer_root;
  std::filesystem::path user_dir;  // the isolated user directory
  std::filesystem::path source_mod;
  const std::vector<DependencyMod>& dependencies;  // in load order
  std::optional<std::filesystem::path> real_user_dir;
};

// Writes everything in order: the layer's "commands.txt" and top-level "_start.txt" files, the
// test mod's files, the descriptors, "dlc_load.json" and, when the player's settings could be
// read, "settings.txt". The first failure is returned; what was written before stays.
std::expected<void, kelm::platform::fs::IoError> write_session_files(const SessionFiles& session);

}  // namespace kelm_runner::layout
