#pragma once
// The mod a document belongs to: the nearest directory above it that holds ".kelm" or
// "descriptor.mod", and the document's game path inside it.

#include "kelm/model/game_path/game_path.h"

#include <filesystem>
#include <optional>

namespace kelm::game::eu4::editor::hover {

struct ModRoot {
  std::filesystem::path canonical_root;
  std::filesystem::path canonical_document;
  model::game_path::GamePathBuf game_path;
};

// None when no directory above holds either name, or when links move the document out of the
// root or elsewhere inside it: a game path derived through them would name another file.
std::optional<ModRoot> find_mod_root(const std::filesystem::path& document);

}  // namespace kelm::game::eu4::editor::hover
