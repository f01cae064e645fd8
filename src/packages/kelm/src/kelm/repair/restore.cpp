/*
 * Puts the originals of an in-place repair back, guided by the manifest in the backup directory.
 * The manifest is read as data that may be wrong: its fields, backup paths and target paths are
 * all checked before the first write. Targets are then kept in the same order as the entries and
 * paired with them by index. A file is overwritten only if its hash shows that it still holds the
 * repaired bytes, and only with a copy whose hash matches the original.
 */
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/repair/apply_repairs.h"
#include "kelm/repair/backup_paths.h"
#include "kelm/repair/plan_repairs.h"

namespace kelm::repair {
namespace {

namespace fs = platform::fs;
using model::game_path::GamePathBuf;

// One manifest entry as read, with its texts unchecked; locate and plain_relative decide whether
// its paths may be used.
struct ManifestEntry {
  std::string mod_id;
  std::string path;
  std::filesystem::path source;
  std::optional<std::filesystem::path> mod_root;  // absent from manifests of older versions
  std::string backup;
  std::string sha256_before;
  std::string sha256_after;
};

std::expected<std::vector<ManifestEntry>, std::string> parse_manifest(std::string_view text) {
  auto doc = game::eu4::base::data::parse_strict_json(text, [](auto, std::string_view) { return true; });
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object() || !doc->contains("files") || !(*doc)["files"].is_array()) {
    return std::unexpected(std::string("the manifest has no `files` array"));
  }
  std::vector<ManifestEntry> entries;
  for (const auto& item : (*doc)["files"]) {
    // Gives none for a missing key, a value that is not a string, and an item that is not an
    // object, so the callers need only one test.
    const auto text_of = [&](const char* key) -> std::optional<std::string> {
      if (!item.is_object() || !item.contains(key) || !item[key].is_string()) return std::nullopt;
      return item[key].get<std::string>();
    };
    ManifestEntry e;
    const std::pair<const char*, std::string*> fields[] = {{"mod_id", &e.mod_id},
                                                           {"path", &e.path},
                                                           {"backup", &e.backup},
                                                           {"sha256_before", &e.sha256_before},
                                                           {"sha256_after", &e.sha256_after}};
    for (const auto& [key, out] : fields) {
      auto value = text_of(key);
      if (!value) return std::unexpected(fmt::format("a manifest entry has no text `{}`", key));
      *out = std::move(*value);
    }
    auto source = text_of("source");
    if (!source) return std::unexpected(std::string("a manifest entry has no text `source`"));
    e.source = std::move(*source);
    // A missing `mod_root` is accepted, but one of the wrong type is an error, so that a broken
    // entry does not pass for an older one.
    if (item.is_object() && item.contains("mod_root")) {
      auto root = text_of("mod_root");
      if (!root) return std::unexpected(std::string("a manifest entry's `mod_root` is not a text"));
      e.mod_root = std::filesystem::path(std::move(*root));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Accepts files/0 and refuses /x, files/../x and files/, whose trailing slash yields an empty last
// component. Joined to a directory, an accepted path cannot climb out of it by its spelling.
bool plain_relative(const std::filesystem::path& p) {
  if (p.empty() || p.has_root_path()) return false;
  for (const auto& part : p) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// Nothing from the root down may be a symbolic link, and an existing target must be a regular
// file: a restore writes only the file that the repair wrote.
bool safe_below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::filesystem::path at = root;
  struct stat st {};
  for (const auto& part : std::filesystem::path(path)) {
    at /= part;
    // A missing component is accepted, since nothing below it can be a link; the restore then
    // fails to read the file and lists it as left. Any other lstat failure refuses the entry.
    if (::lstat(at.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
  }
  // `st` now describes the last component, the file itself.
  return S_ISREG(st.st_mode);
}

// Uses lstat, so a link to a regular file does not count as one.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file an entry restores, below its mod root.
struct Target {
  std::filesystem::path file;
  std::filesystem::path root;
};

// Where an entry's file is. A relative source (written by versions that recorded the path as
// given on the command line) is placed under the recorded mod root. Without one, it names a file
// only from the directory the repair ran in: it is taken from the current directory when that
// holds the file (the caller says so), and refused otherwise.
std::expected<Target, RepairError> locate(const ManifestEntry& e, const std::filesystem::path& cwd,
                                          bool& from_cwd) {
  const auto refused = [&] {
    return std::unexpected(
        RepairError(fmt::format("manifest entry {} does not name {} inside its mod", e.source.string(), e.path)));
  };
  auto path = GamePathBuf::parse(e.path);
  // Limits a restore to the kind of file that repairs are planned for, whatever else the manifest
  // may name.
  if (!path || !is_plannable_script(*path)) return refused();
  auto root = mod_root_above(e.source, *path);
  if (!root) return refused();
  const bool recorded_root = e.mod_root && e.mod_root->is_absolute();
  if (e.source.is_absolute()) {
    // For an absolute source the root is worked out from the path, and a recorded one must agree.
    // With /m/a/common/x.txt and common/x.txt it is /m/a, so a recorded /m/b is refused.
    if (e.mod_root && *e.mod_root != *root) return refused();
  } else if (recorded_root) {
    root = *e.mod_root;
  } else if (!cwd.empty() && is_plain_file(cwd / e.source)) {
    // From /w, the source a/common/x.txt has the root a, which becomes /w/a.
    root = cwd / *root;
    from_cwd = true;
  } else {
    // With no directory above the game path there is no mod directory to name, so the message
    // names the game path instead.
    const bool mod_dir = root->empty() || *root == ".";
    return std::unexpected(RepairError(
        fmt::format("the backup of {} was made from a relative path; run the restore from the directory that holds "
                    "{}, where the repair ran",
                    e.source.string(), mod_dir ? e.path : root->string())));
  }
  // The file is rebuilt from root and game path, so it lies below the root that is checked next.
  // Braced initializers run from left to right, so *root is read before it is moved from; swapping
  // the two fields would break that.
  return Target{path->as_path().to_physical(*root), std::move(*root)};
}

// Every entry is placed and checked before anything is written: all files of one mod lie under
// one root, and none is reached through a link.
std::expected<std::vector<Target>, RepairError> check_entries(const std::vector<ManifestEntry>& entries,
                                                              const std::filesystem::path& cwd, bool& from_cwd) {
  std::map<std::string, std::filesystem::path> roots;
  std::vector<Target> targets;
  for (const ManifestEntry& e : entries) {
    auto target = locate(e, cwd, from_cwd);
    if (!target) return std::unexpected(target.error());
    // The first entry of a mod fixes its root, and later entries with the same id must give the
    // same one.
    const auto [known, inserted] = roots.emplace(e.mod_id, target->root);
    if ((!inserted && known->second != target->root) ||
        !safe_below_root(target->root, std::filesystem::path(e.path))) {
      return std::unexpected(
          RepairError(fmt::format("manifest entry {} does not name {} inside its mod", e.source.string(), e.path)));
    }
    targets.push_back(std::move(*target));
  }
  return targets;
}

}  // namespace

std::expected<RestoreReport, RepairError> restore_backup(const std::filesystem::path& backup_dir) {
  auto text = fs::read_file_text(backup_dir / "manifest.json");
  if (!text) return std::unexpected(RepairError(text.error().display()));
  auto entries = parse_manifest(*text);
  if (!entries) return std::unexpected(RepairError(fmt::format("{}: {}", backup_dir.string(), entries.error())));
  for (const ManifestEntry& e : *entries) {
    if (!plain_relative(e.backup)) {
      return std::unexpected(
          RepairError(fmt::format("the backup of {} is not inside {}", e.source.string(), backup_dir.string())));
    }
  }
  RestoreReport report;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);  // empty when unknown
  bool from_cwd = false;
  auto targets = check_entries(*entries, cwd, from_cwd);
  if (!targets) return std::unexpected(targets.error());
  if (from_cwd) report.relative_to = cwd;

  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ManifestEntry& e = (*entries)[i];
    const std::filesystem::path& file = (*targets)[i].file;
    auto current = fs::read_file(file, fs::Links::RefuseLast);
    // A file that is missing, unreadable or edited since the repair is reported and left alone,
    // not treated as an error. After a complete restore, a second run finds the original bytes and
    // lists changed files here as well.
    if (!current || platform::hash::sha256_hex(*current) != e.sha256_after) {
      report.left.push_back(file);
      continue;
    }
    auto copy = fs::read_file(backup_dir / e.backup, fs::Links::RefuseLast);
    if (!copy) return std::unexpected(RepairError(copy.error().display()));
    // Checked before the write, so a damaged copy never replaces a file. The error ends the run,
    // and files restored earlier in the loop stay restored.
    if (platform::hash::sha256_hex(*copy) != e.sha256_before) {
      return std::unexpected(RepairError(fmt::format("the backup of {} is damaged", file.string())));
    }
    if (auto w = fs::write_atomically(file, std::span<const std::uint8_t>(*copy)); !w) {
      return std::unexpected(RepairError(w.error().display()));
    }
    report.restored.push_back(file);
  }
  return report;
}

}  // namespace kelm::repair
