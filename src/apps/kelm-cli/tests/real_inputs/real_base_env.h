#pragma once
// What the real-input tests of the command line share: throwaway configuration, data and cache
// roots, a work folder, the base data of the real game installed there, and paths written into
// project files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_kelm.h"
#include "testing/temp_dir.h"

namespace kelm_cli::testing {

// `path` as a TOML basic string.
inline std::string toml_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A test fixture's base: `SetUp` of the test skips without KELM_REALDATA, else points the roots at
// the throwaway folders and installs the base data of `game` (by default the real base game).
class RealBaseEnv {
 protected:
  // Whether the real inputs are there; sets `root` to their folder.
  bool find_real_inputs() {
    const char* realdata = std::getenv("KELM_REALDATA");
    if (realdata == nullptr) return false;
    root = realdata;
    return true;
  }

  RunResult install_base_data(const std::filesystem::path& game) {
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    return run_kelm({"data", "build", "eu4", "--from-game-path", game.string(), "--install"}, env);
  }

  std::filesystem::path root;
  kelm::testing::TempDir work, config_dir, cache_root, data_dir;
  std::vector<std::string> env;
};

}  // namespace kelm_cli::testing
