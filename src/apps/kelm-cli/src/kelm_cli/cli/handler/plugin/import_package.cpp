/*
 * Imports an extracted plug-in directory in stages, each of which ends the command with an error
 * when it fails. The files are read into memory first, then validated either as they are or
 * through a built-in adapter. Validation has to come before the path check, because the target
 * directory is worked out from the validated package. Only when both the data root and that target
 * are accepted is the store prepared and the package installed.
 */
#include "kelm_cli/cli/handler/plugin/import_package.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/game_root.h"
#include "kelm/input/config/game_root_search.h"
#include "kelm/platform/fs/error.h"
#include "kelm/plugin/builtin/adapters.h"
#include "kelm/plugin/deployment/writable_path.h"
#include "kelm/plugin/paths/paths.h"
#include "kelm/plugin/store/adapt.h"
#include "kelm/plugin/store/install.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_cli::cli::handler::plugin {
namespace {

namespace fs = std::filesystem;
namespace pfs = kelm::platform::fs;
namespace store = kelm::plugin::store;
using kelm::platform::fs::IoError;

// Every regular file below `root`, by relative path so that the same directory always gives
// the same package. Links are refused rather than followed: a package is what lies inside it.
std::expected<std::vector<store::PackageFile>, IoError> read_package_dir(const fs::path& root) {
  std::vector<store::PackageFile> files;
  std::error_code ec;
  // With the error code overload a root that cannot be opened gives an end iterator and a set ec.
  // The loop is then skipped and the check after it reports the failure, so it never passes for an
  // empty package.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Looks at the entry itself. A plain status call would follow a link and report the type of
    // its target, and a link to a file would then pass as a regular file.
    const auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Stat, path, ec.value())));
    if (fs::is_symlink(status))
      return std::unexpected(IoError::other(fmt::format("linked package entry is unsupported: {}", path.string())));
    // Directories are skipped as entries but still descended into, so an empty directory leaves no
    // trace in the package. Sockets, pipes and devices are passed over without an error.
    if (!fs::is_regular_file(status)) continue;
    auto bytes = store::read_package_file(path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // Worked out from the path text alone: root "pkg" and entry "pkg/bin/a.txt" give "bin/a.txt".
    std::string relative = kelm::util::to_lossy_utf8(path.lexically_relative(root).native());
    std::ranges::replace(relative, '\\', '/');
    files.push_back({std::move(relative), std::move(*bytes)});
  }
  // A failed increment also ends the loop, and only ec tells it apart from a finished walk.
  // Without this check a half-read tree would be returned as complete.
  if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Read, root, ec.value())));
  // Directory iteration has no defined order, so the sort is what makes the list repeatable. Paths
  // compare byte by byte: "a-b/x" comes before "a/x" because '-' is below '/'.
  std::ranges::sort(files, {}, &store::PackageFile::path);
  return files;
}

// An unknown adapter name is refused before the files are used. After that both routes give the
// same result type, so one piece of code below reports the problems of either.
std::expected<store::ValidatedPackage, CommandError> validated(const arg::PluginImportArgs& args,
                                                               std::vector<store::PackageFile> files) {
  std::expected<store::ValidatedPackage, std::vector<store::ImportError>> package;
  if (args.adapter) {
    auto adapter = kelm::plugin::builtin::adapter(*args.adapter);
    if (!adapter) return std::unexpected(CommandError(fmt::format("unknown built-in adapter {}", *args.adapter)));
    package = store::adapt(*adapter, std::move(files));
  } else {
    package = store::validate(std::move(files));
  }
  if (package) return std::move(*package);
  // Gathers every problem into one error instead of stopping at the first: two problems give this
  // heading and two lines below it.
  std::string text = "package failed validation:";
  for (const auto& problem : package.error()) text += "\n  - " + problem.display();
  return std::unexpected(CommandError(std::move(text)));
}

// Neither the package directory nor the game may hold the data root or the new version.
std::expected<void, CommandError> check_writable_paths(const fs::path& package_dir, const dispatch::Config& config,
                                                       const fs::path& data_root, const fs::path& target) {
  std::vector<fs::path> guarded{package_dir};
  // A game that cannot be located is no error here, and the package directory is then the only
  // guarded one.
  if (auto game = kelm::game::eu4::base::snapshot::resolve_game_root(kelm::input::config::game_root_search(config))) guarded.push_back(std::move(*game));
  for (const fs::path& dir : guarded) {
    // With a game found this makes four checks, without one it makes two; the first refusal ends
    // them.
    for (const fs::path* path : {&data_root, &target}) {
      if (auto allowed = kelm::plugin::deployment::ensure_outside_game(dir, *path); !allowed)
        return std::unexpected(CommandError::from(allowed.error()));
    }
  }
  return {};
}

}  // namespace

CommandResult import_package(const arg::PluginImportArgs& args, const dispatch::Config& config) {
  std::error_code ec;
  // With ec passed in, a failed lookup also gives false, so a missing path and an unextracted
  // archive end in the same message.
  if (!fs::is_directory(args.path, ec))
    return std::unexpected(
        CommandError(fmt::format("{} is not a directory; extract the plugin package first", args.path.string())));
  auto files = read_package_dir(args.path);
  if (!files) return std::unexpected(CommandError::from(files.error()));
  auto package = validated(args, std::move(*files));
  if (!package) return std::unexpected(std::move(package).error());

  const fs::path data_root = kelm::game::eu4::base::snapshot::data_root();
  const fs::path target = store::version_dir(data_root / "plugins" / "store", *package);
  // Has to stay ahead of prepare_store_root and install, so that a refused location ends the
  // command before either of them runs.
  if (auto checked = check_writable_paths(args.path, config, data_root, target); !checked)
    return std::unexpected(std::move(checked).error());

  auto store_root = kelm::plugin::paths::prepare_store_root(data_root);
  if (!store_root) return std::unexpected(CommandError::from(store_root.error()));
  auto outcome = store::install(*store_root, *package);
  if (!outcome) return std::unexpected(CommandError::from(outcome.error()));
  const auto& plugin = package->manifest.plugin;
  // Finding the version already in the store counts as success too: the message differs, the exit
  // code is 0 both times.
  if (outcome->kind == store::InstallOutcome::Kind::Installed)
    fmt::print("Imported {} {} into {}\n", plugin.id, plugin.version.to_string(), outcome->path.string());
  else
    fmt::print("{} {} is already in the store ({})\n", plugin.id, plugin.version.to_string(), outcome->path.string());
  return 0;
}

}  // namespace kelm_cli::cli::handler::plugin
