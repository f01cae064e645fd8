/*
 * Puts back the files that a repair changed, using the manifest and copies in a backup directory.
 * The whole manifest is parsed and every entry checked before the first write, so a malformed
 * entry stops the restore with nothing changed. Then each file is handled in turn: its current
 * digest must be the one the repair left, and its copy must have the digest from before the
 * repair. Files that no longer match are reported as left, not overwritten.
 */
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "game/eu4/base/data/strict_json.h"
#include "platform/fs/atomic_write.h"
#include "platform/fs/file.h"
#include "platform/hash/sha256.h"
#include "repair/apply_repairs.h"
#include "repair/plan_repairs.h"

namespace kelm::repair {
namespace {

namespace fs = platform::fs;
using model::game_path::GamePathBuf;

// `source` is the full path of the file to restore, `path` its game path inside the mod, and
// `backup` its copy relative to the backup directory. The digests describe the file before and
// after the repair.
struct ManifestEntry {
  std::string mod_id;
  std::string path;
  std::filesystem::path source;
  std::string backup;
  std::string sha256_before;
  std::string sha256_after;
};

// All or nothing: one entry with a missing or non-text field fails the whole manifest.
std::expected<std::vector<ManifestEntry>, std::string> parse_manifest(std::string_view text) {
  auto doc = game::eu4::base::data::parse_strict_json(text, [](auto, std::string_view) { return true; });
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object() || !doc->contains("files") || !(*doc)["files"].is_array()) {
    return std::unexpected(std::string("the manifest has no `files` array"));
  }
  std::vector<ManifestEntry> entries;
  for (const auto& item : (*doc)["files"]) {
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
    entries.push_back(std::move(e));
  }
  return entries;
}

// Refuses `a/../b` and absolute paths. A trailing slash is refused too, because it yields an empty
// last part.
bool plain_relative(const std::filesystem::path& p) {
  if (p.empty() || p.has_root_path()) return false;
  for (const auto& part : p) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// The mod root that `entry.source` names below it, when `entry.path` is a script game path
// that the source ends with.
std::optional<std::filesystem::path> mod_root_of(const ManifestEntry& entry) {
  auto path = GamePathBuf::parse(entry.path);
  if (!path || !is_plannable_script(*path)) return std::nullopt;
  std::vector<std::filesystem::path> source_parts(entry.source.begin(), entry.source.end());
  std::vector<std::filesystem::path> path_parts;
  for (const auto& part : std::filesystem::path(path->str())) path_parts.push_back(part);
  // The source needs more parts than the game path, so that something is left over as the root.
  if (!entry.source.is_absolute() || path_parts.size() >= source_parts.size()) return std::nullopt;
  // For source `/mods/m1/common/x.txt` and path `common/x.txt` there are 5 parts, counting the
  // leading `/`, and 2 parts. The first 3 then form the root `/mods/m1`.
  const std::size_t root_len = source_parts.size() - path_parts.size();
  for (std::size_t i = 0; i < path_parts.size(); ++i) {
    if (source_parts[root_len + i] != path_parts[i]) return std::nullopt;
  }
  std::filesystem::path root;
  for (std::size_t i = 0; i < root_len; ++i) root /= source_parts[i];
  return root;
}

// Nothing from the root down may be a symbolic link, and an existing target must be a regular
// file: a restore writes only the file that the repair wrote.
bool safe_below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::filesystem::path at = root;
  struct stat st {};
  for (const auto& part : std::filesystem::path(path)) {
    at /= part;
    // If a part does not exist, nothing below it can either, so the walk ends with success. Other
    // lstat errors, such as a denied search, refuse the entry.
    if (::lstat(at.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
  }
  // `st` still describes the last part, which is the target itself. An empty path never fills it
  // and is refused.
  return S_ISREG(st.st_mode);
}

std::expected<void, RepairError> check_entries(const std::vector<ManifestEntry>& entries) {
  std::map<std::string, std::filesystem::path> roots;
  for (const ManifestEntry& e : entries) {
    const auto refused = [&] {
      return std::unexpected(
          RepairError(fmt::format("manifest entry {} does not name {} inside its mod", e.source.string(), e.path)));
    };
    const auto root = mod_root_of(e);
    if (!root) return refused();
    // The first entry of a mod fixes its root, and later entries with the same mod id must lead to
    // that root.
    const auto [known, inserted] = roots.emplace(e.mod_id, *root);
    if (!inserted && known->second != *root) return refused();
    if (!safe_below_root(*root, std::filesystem::path(e.path))) return refused();
  }
  return {};
}

}  // namespace

std::expected<RestoreReport, RepairError> restore_backup(const std::filesystem::path& backup_dir) {
  auto text = fs::read_file_text(backup_dir / "manifest.json");
  if (!text) return std::unexpected(RepairError(text.error().display()));
  auto entries = parse_manifest(*text);
  if (!entries) return std::unexpected(RepairError(fmt::format("{}: {}", backup_dir.string(), entries.error())));
  // Runs over all entries ahead of the restore loop, because each backup path is joined to
  // backup_dir there.
  for (const ManifestEntry& e : *entries) {
    if (!plain_relative(e.backup)) {
      return std::unexpected(
          RepairError(fmt::format("the backup of {} is not inside {}", e.source.string(), backup_dir.string())));
    }
  }
  if (auto checked = check_entries(*entries); !checked) return std::unexpected(checked.error());

  RestoreReport report;
  for (const ManifestEntry& e : *entries) {
    auto current = fs::read_file(e.source, fs::Links::RefuseLast);
    // A file that cannot be read or was edited after the repair is left alone, and the other files
    // still go on.
    if (!current || platform::hash::sha256_hex(*current) != e.sha256_after) {
      report.left.push_back(e.source);
      continue;
    }
    auto copy = fs::read_file(backup_dir / e.backup, fs::Links::RefuseLast);
    // Unlike a changed source, a bad copy or a failed write ends the restore at once. Files
    // already written stay restored. On a second run they no longer match sha256_after, unless
    // both digests are equal, and so are listed as left.
    if (!copy) return std::unexpected(RepairError(copy.error().display()));
    // Checked before the write, so a damaged copy does not replace the current file.
    if (platform::hash::sha256_hex(*copy) != e.sha256_before) {
      return std::unexpected(RepairError(fmt::format("the backup of {} is damaged", e.source.string())));
    }
    if (auto w = fs::write_atomically(e.source, std::span<const std::uint8_t>(*copy)); !w) {
      return std::unexpected(RepairError(w.error().display()));
    }
    report.restored.push_back(e.source);
  }
  return report;
}

}  // namespace kelm::repair
