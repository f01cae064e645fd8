/*
 * Restricts the general directory walk to a set of first-level names and offers its result in two
 * forms: one that skips unreadable places, and one that stops at the first and reports it.
 */
#include "kelm/game/eu4/profile/content_root_walk.h"

#include <optional>

#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::profile {
namespace {

bool name_in(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view candidate : names)
    if (util::ascii_iequal(candidate, name)) return true;
  return false;
}

// Below the first level everything is kept, since a refused directory is never entered. The
// predicate holds only a view of the names, which must outlive the walk.
auto keep_below(std::span<const std::string_view> root_names) {
  return [root_names](const std::vector<std::string>& components, bool) {
    if (components.size() > 1) return true;
    return util::is_valid_utf8(components.front()) && name_in(components.front(), root_names);
  };
}

}  // namespace

std::string WalkError::display() const {
  return "IO error for operation on " + path.string() + ": " + code.message();
}

std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root,
                                          std::span<const std::string_view> root_names) {
  return walk_directory_tree(root, keep_below(root_names));
}

std::vector<WalkStep> walk_content_root_steps(const std::filesystem::path& root) {
  std::optional<WalkError> failure;
  std::vector<WalkEntry> entries = walk_directory_tree(root, keep_below(kContentRoots), [&](const std::filesystem::path& path, std::error_code code) {
    // Returning true ends the walk, so at most one failure is stored. Entries listed before it are
    // still returned and precede it in the steps.
    failure = WalkError{path, code};
    return true;
  });
  std::vector<WalkStep> steps;
  steps.reserve(entries.size() + 1);
  for (WalkEntry& entry : entries) steps.emplace_back(std::move(entry));
  if (failure) steps.emplace_back(std::unexpected(std::move(*failure)));
  return steps;
}

std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root) {
  return walk_content_roots(root, kContentRoots);
}

}  // namespace kelm::game::eu4::profile
