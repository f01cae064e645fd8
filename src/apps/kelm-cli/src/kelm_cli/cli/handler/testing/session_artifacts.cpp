/*
 * Puts a compiled bundle on disk as a session directory and finds the mods that a source mod
 * depends on. write_session_bundle creates the directory, writes the game files and adds
 * bundle.json after them, refusing to replace a file. resolve_source_dependencies reads the
 * launcher's mod files into a map from name to directory, then walk_dependencies follows the names
 * depth first and fills one list of found mods and one of missing names.
 */
#include "kelm_cli/cli/handler/testing/session_artifacts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include <fmt/format.h>

#include "kelm_cli/cli/handler/testing/path_text.h"
#include "kelm_test/compile/bundle_json.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"
#include "kelm/playset/descriptor/load_descriptor.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm::platform::fs::os_error_text;

// Only ordinary names: no root, no "..", no leading ".".
bool plain_relative(const fs::path& path) {
  // The empty path must be refused before begin() is dereferenced. "a/b" passes, while "/a", "./a"
  // and "a/../b" do not.
  if (path.empty() || path.has_root_path()) return false;
  if (*path.begin() == ".") return false;
  return std::ranges::none_of(path, [](const fs::path& part) { return part == ".."; });
}

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view text) {
  return write_whole_file(path, text, ExistingFile::refuse);
}

std::map<std::string, fs::path> launcher_mod_index(const std::optional<fs::path>& user_dir) {
  std::map<std::string, fs::path> index;
  if (!user_dir) return index;
  std::error_code ec;
  std::vector<fs::path> files;
  // An error in opening the folder or stepping through it ends the loop quietly: files collected
  // so far are kept, and a missing "mod" folder gives an empty index.
  for (fs::directory_iterator it(*user_dir / "mod", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".mod") files.push_back(it->path());
  // In file-name order, so that which of two files naming one mod wins does not depend on the
  // file system.
  std::ranges::sort(files);
  for (const fs::path& file : files) {
    auto descriptor = kelm::playset::descriptor::load_launcher_descriptor(file);
    // One unusable file is passed over, so it does not cost the other mods their entries.
    if (!descriptor || descriptor->name.empty() || !descriptor->path) continue;
    // The launcher writes a local mod's path relative to the user directory.
    const fs::path path(*descriptor->path);
    // try_emplace keeps the first entry, so if a.mod and b.mod give the same name, a.mod wins.
    index.try_emplace(descriptor->name, path.is_relative() ? *user_dir / path : path);
  }
  return index;
}

// No value means the descriptor could not be loaded, an empty list that it names no dependency;
// both callers treat the two alike.
std::optional<std::vector<std::string>> dependencies_of(const fs::path& mod_dir) {
  auto descriptor = kelm::playset::descriptor::load_descriptor(mod_dir / "descriptor.mod");
  if (!descriptor) return std::nullopt;
  return descriptor->dependencies;
}

}  // namespace

std::expected<void, std::string> write_whole_file(const fs::path& path, std::string_view text, ExistingFile existing) {
  // O_EXCL makes the open itself fail when the name exists, leaving no gap between a check and the
  // creation. O_TRUNC empties the old file instead.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (existing == ExistingFile::refuse ? O_EXCL : O_TRUNC);
  kelm::platform::fs::UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (!fd.valid()) return std::unexpected(os_error_text(errno));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto written = kelm::platform::fs::write_all(fd, bytes, path);
  if (!written) return std::unexpected(written.error().os_text());
  return {};
}

// Index 0 gives "session_0001". Four digits are a minimum, so index 9999 gives "session_10000".
std::string session_dir_name(std::uint64_t session_index) { return fmt::format("session_{:04}", session_index + 1); }

std::string rerun_dir_name(std::uint64_t session_index) { return fmt::format("rerun_{:04}", session_index + 1); }

std::expected<fs::path, std::string> write_session_bundle(const kelm_test::compile::Bundle& bundle,
                                                          const fs::path& source_root, const fs::path& session_dir) {
  // Makes one level only and fails if the name exists, so the parent must be there and files of
  // two sessions cannot mix. An error further down leaves the directory in place, and a second
  // call with the same name then fails here.
  if (::mkdir(session_dir.c_str(), 0777) != 0) return std::unexpected(os_error_text(errno));
  for (const auto& [relative, text] : bundle.files) {
    const fs::path rel(relative);
    // Checked before joining, because an absolute name would replace session_dir in the join and
    // ".." would climb out of it.
    if (!plain_relative(rel)) return std::unexpected(std::string("compiler produced an unsafe artifact path"));
    const fs::path target = session_dir / rel;
    if (!target.has_parent_path()) return std::unexpected(std::string("artifact has no parent"));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    // The bundle's own copy of each game file, in the bytes the game will read.
    if (auto written = write_new_file(target, kelm::game::eu4::text::encode_paradox_text(text).view()); !written)
      return std::unexpected(written.error());
  }
  auto root_text = utf8_path_text(source_root);
  if (!root_text) return std::unexpected(root_text.error());
  const fs::path bundle_json = session_dir / "bundle.json";
  if (auto written = write_new_file(bundle_json, kelm_test::compile::bundle_file_text(bundle, *root_text)); !written)
    return std::unexpected(written.error());
  return bundle_json;
}

SourceDependencies resolve_source_dependencies(const fs::path& mod_dir, const std::optional<fs::path>& user_dir) {
  SourceDependencies result;
  const auto names = dependencies_of(mod_dir);
  // Without names to look up, the launcher's folder is not read at all.
  if (!names || names->empty()) return result;
  const auto index = launcher_mod_index(user_dir);
  std::set<std::string> visited;
  std::set<std::string> added;
  walk_dependencies(*names, index, visited, added, result);
  return result;
}

void walk_dependencies(const std::vector<std::string>& names, const std::map<std::string, fs::path>& launcher_mods,
                       std::set<std::string>& visited, std::set<std::string>& added, SourceDependencies& result) {
  for (const std::string& name : names) {
    // Marking the name before descending ends cycles: if A needs B and B needs A, the second visit
    // to A stops here.
    if (!visited.insert(name).second) continue;
    const auto mod = launcher_mods.find(name);
    if (mod == launcher_mods.end()) {
      if (std::ranges::find(result.missing, name) == result.missing.end()) result.missing.push_back(name);
      continue;
    }
    // Own dependencies go first, so a mod is listed after those it needs: if A needs B, B is added
    // before A. In a cycle the mod entered first comes last.
    if (const auto own = dependencies_of(mod->second)) walk_dependencies(*own, launcher_mods, visited, added, result);
    if (added.insert(name).second) result.found.emplace_back(name, mod->second);
  }
}

}  // namespace kelm_cli::cli::handler::testing
