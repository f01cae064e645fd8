#pragma once
// Where a backed-up file lies: the mod root is the directory under which the file's native path
// names its game path. In-place repair records both; restore confines its writes to that root.

#include <filesystem>
#include <optional>

#include "kelm/model/game_path/game_path.h"

namespace kelm::repair {

// `source` without the trailing components that spell `path` (empty when `source` is `path`
// itself, relative), or none when `source` does not end with them.
std::optional<std::filesystem::path> mod_root_above(const std::filesystem::path& source,
                                                    const model::game_path::GamePathBuf& path);

}  // namespace kelm::repair
