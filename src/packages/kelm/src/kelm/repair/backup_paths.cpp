/*
 * Splits a native file path into mod directory and game path by comparing whole components from
 * the end, without asking the file system.
 */
#include "kelm/repair/backup_paths.h"

#include <vector>

namespace kelm::repair {

std::optional<std::filesystem::path> mod_root_above(const std::filesystem::path& source,
                                                    const model::game_path::GamePathBuf& path) {
  const std::vector<std::filesystem::path> source_parts(source.begin(), source.end());
  const std::filesystem::path game(path.str());
  const std::vector<std::filesystem::path> path_parts(game.begin(), game.end());
  if (path_parts.size() > source_parts.size()) return std::nullopt;
  // For /m/a/common/x.txt and common/x.txt this is 5 - 2 = 3 ("/" counts as one component), which
  // leaves /m/a.
  const std::size_t root_len = source_parts.size() - path_parts.size();
  for (std::size_t i = 0; i < path_parts.size(); ++i) {
    if (source_parts[root_len + i] != path_parts[i]) return std::nullopt;
  }
  std::filesystem::path root;
  for (std::size_t i = 0; i < root_len; ++i) root /= source_parts[i];
  return root;
}

}  // namespace kelm::repair
