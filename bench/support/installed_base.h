#pragma once
// The base game of a benchmark: a snapshot of GAME is built once in a child process (its memory
// stays out of the measured peak) and then served as the installed base data, decoded on every
// load as an installed snapshot would be. Also the temporary work directory and the project
// file that lists the mods.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/game/eu4/base/snapshot/install.h"
#include "kelm/game/eu4/base/snapshot/decoded_file.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/input/base_game_data.h"

namespace kelm::bench {

namespace fs = std::filesystem;
namespace snapshot = kelm::game::eu4::base::snapshot;
using kelm::input::BaseGameData;
using kelm::input::InstalledBaseSnapshotIdentity;

// The game at GAME with one installed snapshot, loaded on every run as an installed snapshot
// is: through its decoded file in the cache root, written by the first load.
class BenchBaseData final : public BaseGameData {
 public:
  BenchBaseData(fs::path root, std::string version, snapshot::BuiltBaseSnapshot built)
      : root_(std::move(root)), version_(std::move(version)), built_(std::move(built)) {}

  std::optional<fs::path> resolve_game_root(const kelm::input::config::Config&) const override { return root_; }
  std::expected<kelm::input::GameRootAndVersion, std::string> resolve_game_root_and_version(
      const kelm::input::config::Config&) const override {
    return kelm::input::GameRootAndVersion{root_, version_};
  }
  std::optional<std::string> detect_game_version(const fs::path&) const override { return version_; }
  std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view game_id, std::string_view game_version) const override {
    return InstalledBaseSnapshotIdentity{std::string(game_id), std::string(game_version), built_.sha256};
  }
  std::expected<std::shared_ptr<const snapshot::BaseAnalysisSnapshot>, std::string> load_installed_base_snapshot(
      std::string_view, std::string_view, const InstalledBaseSnapshotIdentity&, bool) const override {
    auto decoded = snapshot::decode_with_decoded_file([this] { return built_.snapshot_bytes; }, built_.sha256);
    if (!decoded) return std::unexpected(decoded.error());
    return std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
  }

 private:
  fs::path root_;
  std::string version_;
  snapshot::BuiltBaseSnapshot built_;
};

// The base build runs in a child process so that its memory does not count in the check's peak.
inline std::optional<snapshot::BuiltBaseSnapshot> build_base_in_child(const fs::path& game, const std::string& version,
                                                               const fs::path& work) {
  const fs::path bytes_path = work / "snapshot.bin";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELM_CACHE_ROOT", (work / "base-cache").c_str(), 1);
    auto observer = snapshot::BaseBuildObserver::stderr("eu4");
    auto built = snapshot::build_base_snapshot_with_observer(kelm::game::eu4::profile::Eu4{}, game, version,
                                                             snapshot::walk_game_inventory, observer);
    if (!built) {
      std::fprintf(stderr, "base build failed: %s\n", built.error().c_str());
      std::_Exit(1);
    }
    std::ofstream out(bytes_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(built->snapshot_bytes.data()), static_cast<std::streamsize>(built->snapshot_bytes.size()));
    out << std::flush;
    std::_Exit(out ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(bytes_path, std::ios::binary);
  snapshot::BuiltBaseSnapshot built;
  built.snapshot_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  built.sha256 = snapshot::sha256_hex(built.snapshot_bytes);
  return built;
}

// Builds and installs the base snapshot in a child, so that its memory stays out of the peak.
inline bool install_base_in_child(const fs::path& game, const std::string& version, const fs::path& work) {
  const auto built = build_base_in_child(game, version, work);
  if (!built) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    const auto installed = kelm::game::eu4::base::snapshot::install_built_snapshot(
        built->snapshot_bytes, kelm::game::eu4::base::snapshot::BaseDataSource::Build, std::nullopt, std::nullopt);
    if (!installed) std::fprintf(stderr, "base install failed: %s\n", installed.error().c_str());
    std::_Exit(installed ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline fs::path make_temp_dir(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

// Removes a benchmark's work directory in a process that outlives this one: tens of thousands
// of cached and merged files take a minute or more to unlink on a disk that discards freed
// blocks, and the figures are out already. `rm` runs in a session of its own with its standard
// streams on /dev/null, so a pipe reading this program's output ends when the program does.
// Removed here when no process can be started.
inline void remove_after_exit(const fs::path& work) {
  std::fflush(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  for (const int fd : {0, 1, 2}) ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string path = work.string();
  char rm[] = "rm";
  char flags[] = "-rf";
  char end_of_options[] = "--";
  char* argv[] = {rm, flags, end_of_options, path.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "rm", &actions, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fs::remove_all(work);
}

inline std::string toml_string(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A project file of the mods over the eu4 game, each mod's id its folder name.
inline std::string project_toml(const std::vector<fs::path>& mods) {
  std::string project = "[project]\ngame = \"eu4\"\n";
  for (const auto& path : mods) {
    const auto mod = fs::absolute(path);
    project += "\n[[project.mods]]\npath = " + toml_string(mod) + "\nid = " + toml_string(mod.filename()) + "\n";
  }
  return project;
}

// The same project file with the game root named, for the merges that read the installed base data.
inline std::string project_toml_with_game(const fs::path& game, const std::vector<fs::path>& mods) {
  std::string text = project_toml(mods);
  const std::string header = "[project]\ngame = \"eu4\"\n";
  return header + "game_path = " + toml_string(fs::absolute(game)) + "\n" + text.substr(header.size());
}

}  // namespace kelm::bench
