#pragma once
// The culture module of a real playset (base game eu4-vanilla-1.36 and mods in playset order)
// through the module loader, for the tests that run on KELM_REALDATA.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/text/paradox_text.h"
#include "merge/analyze/module_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::model::merge {

constexpr std::string_view kRealBaseGame = "eu4-vanilla-1.36";

inline std::vector<std::string> real_culture_files(const std::filesystem::path& root) {
  std::vector<std::string> names;
  const auto dir = root / "common" / "cultures";
  if (!std::filesystem::is_directory(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) names.push_back("common/cultures/" + entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

inline std::string real_file_text(const std::filesystem::path& file) {
  return std::string(game::eu4::text::decode_paradox_bytes(kelm::testing::slurp(file)).view());
}

// The culture module of the base game and the mods (in playset order), loaded and folded.
inline std::expected<DefinitionModuleInputs, ModuleLoadError> load_real_culture_module(
    const std::filesystem::path& root, const std::vector<std::string>& mods) {
  ModuleFixture t;
  t.preserve_all_definitions();
  std::vector<std::string> inputs;
  const auto add_files = [&](const std::string& contributor, const std::filesystem::path& dir) {
    for (const auto& path : real_culture_files(dir)) {
      t.file(contributor, path, real_file_text(dir / path));
      if (std::ranges::find(inputs, path) == inputs.end()) inputs.push_back(path);
    }
  };
  add_files("__game__eu4", root / kRealBaseGame);
  for (const auto& mod : mods) {
    t.add_mod(mod);
    add_files(mod, root / mod);
  }
  t.unit = ModuleFixture::module_unit(inputs);
  return t.load();
}

inline const char* real_culture_data_root() {
  const char* root = std::getenv("KELM_REALDATA");
  return root != nullptr && *root != '\0' ? root : nullptr;
}

}  // namespace kelm::model::merge
