/*
 * Writes the repaired files into a separate mod directory and leaves the source mods untouched.
 * Everything that can be refused from the plan is checked before the directory is created: a
 * target that is not empty, sources that have changed, and two repairs of one game path.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/repair/apply_repairs.h"

namespace kelm::repair {
namespace {

std::string descriptor_text(std::string_view name) {
  std::string quoted(name);
  // The name stands between double quotes, so one inside it would end it early: My "Fix" becomes
  // My 'Fix'.
  std::replace(quoted.begin(), quoted.end(), '"', '\'');
  return fmt::format("name=\"{}\"\ntags={{\n\t\"Fixes\"\n}}\n", quoted);
}

std::expected<void, RepairError> write_file(const std::filesystem::path& target, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) {
    return std::unexpected(
        RepairError(fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message())));
  }
  if (auto w = platform::fs::write_atomically(target, bytes); !w) return std::unexpected(RepairError(w.error().display()));
  return {};
}

}  // namespace

std::expected<void, RepairError> write_patch_mod(std::span<const FileRepair> files, const std::filesystem::path& dir,
                                                 std::string_view name) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) {
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(RepairError(fmt::format("cannot list {}: {}", dir.string(), ec.message())));
    if (it != std::filesystem::directory_iterator()) {
      return std::unexpected(RepairError(
          fmt::format("{} is not empty; write the patch mod into a new or empty directory", dir.string())));
    }
  }
  if (auto verified = verify_unchanged(files); !verified) return std::unexpected(verified.error());
  // Mods that repair the same game path would write to one target, the later over the earlier. The
  // views point into `files`, which outlives the map.
  std::map<std::string_view, std::string_view> first_mod;
  for (const FileRepair& f : files) {
    const auto [seen, inserted] = first_mod.emplace(f.path.as_str(), f.mod_id);
    if (!inserted) {
      return std::unexpected(RepairError(fmt::format("{} is repaired in both {} and {}; one patch mod can hold only one",
                                                     f.path.as_str(), seen->second, f.mod_id)));
    }
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(RepairError(fmt::format("cannot create {}: {}", dir.string(), ec.message())));
  for (const FileRepair& f : files) {
    if (auto w = write_file(f.path.as_path().to_physical(dir), f.bytes_after); !w) return w;
  }
  // The descriptor comes last, so a failed file write returns before the directory gets one.
  return write_file(dir / "descriptor.mod", descriptor_text(name));
}

}  // namespace kelm::repair
