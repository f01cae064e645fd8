/*
 * Decides whether an output path collides with one input tree. The input's root is made canonical,
 * the output is resolved even if its last components do not exist yet, and the two are then
 * compared in both directions. A caller with several inputs has to check each of them in turn.
 */
#include "kelm/merge/simplify/validate_output.h"

#include <fmt/format.h>

#include <vector>

#include "kelm/platform/fs/canonical.h"

namespace kelm::merge::simplify {
namespace {

std::string output_failure(const std::filesystem::path& output, std::string_view failure) {
  return fmt::format("failed to resolve simplify output {}: {}", output.native(), failure);
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_simplify_output(const std::filesystem::path& output) {
  if (output.empty()) return std::unexpected(output_failure(output, "cannot make an empty path absolute"));
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(output, ec);
  if (ec) return std::unexpected(output_failure(output, ec.message()));
  std::vector<std::filesystem::path> missing;  // nearest to the leaf first
  // Climbs until a prefix exists. For /a/new/sub with only /a present, "sub" and then "new" are
  // set aside, /a resolves, and the reverse walk appends them as /a/new/sub.
  while (true) {
    auto canonical = platform::fs::canonical_path(path);
    if (canonical) {
      std::filesystem::path resolved = std::move(*canonical);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;
      // The prefix holds no links, and the missing tail will be real directories, so "." and ".."
      // in the tail resolve lexically exactly as the system will resolve them.
      resolved = resolved.lexically_normal();
      // Normalizing "/a/new/." leaves "/a/new/", whose empty last component is dropped here; a
      // bare root has no relative part and stays as it is.
      if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
      return resolved;
    }
    // Only absence permits climbing. Any other error, such as denied access, leaves the prefix
    // unknown, so going on could miss a link.
    if (!canonical.error().not_found()) return std::unexpected(output_failure(output, canonical.error().os_text()));
    // "a/b/" names "a/b": step over the empty last component first.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // At the file system root there is nothing left to climb to; without this stop the loop would
    // not end.
    if (!path.has_filename() || path.parent_path() == path)
      return std::unexpected(output_failure(output, canonical.error().os_text()));
    missing.push_back(path.filename());
    path = path.parent_path();
  }
}

std::expected<void, std::string> validate_simplify_output(std::string_view label, const std::filesystem::path& root,
                                                          const std::filesystem::path& output) {
  // Unlike the output, the input root has to exist, since it is resolved without climbing.
  auto canonical_root = platform::fs::canonical_path(root);
  if (!canonical_root)
    return std::unexpected(
        fmt::format("failed to resolve input mod {} root {}: {}", label, root.native(), canonical_root.error().os_text()));
  auto resolved = resolve_simplify_output(output);
  if (!resolved) return std::unexpected(resolved.error());
  // With a root of /mods/a, the first test refuses /mods/a/out, which would write into the source,
  // and the second refuses /mods, whose replacement would take the source with it. An output equal
  // to the root is an overlap too.
  if (platform::fs::path_within(*resolved, *canonical_root) || platform::fs::path_within(*canonical_root, *resolved))
    return std::unexpected(fmt::format(
        "simplify output {} overlaps the root of input mod {} at {}; source mods are read-only, choose a separate "
        "--out directory",
        resolved->native(), label, canonical_root->native()));
  return {};
}

}  // namespace kelm::merge::simplify
