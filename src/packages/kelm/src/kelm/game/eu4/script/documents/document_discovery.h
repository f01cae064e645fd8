#pragma once
// Which files of a game or mod root are text documents, of which family, and in which order
// they are loaded.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/document_family.h"

namespace kelm::game::eu4::script::documents {

using model::semantic::DocumentFamily;

struct DiscoveredDocument {
  std::filesystem::path path;  // the root with each component of the game path appended
  std::string relative_path;   // the game path text
  DocumentFamily family = DocumentFamily::Clausewitz;

  friend bool operator==(const DiscoveredDocument&, const DiscoveredDocument&) = default;
};

// The family of a file by the extension of its name (ASCII case ignored); none for files that
// are not text documents.
[[nodiscard]] std::optional<DocumentFamily> classify_document_family(std::string_view relative_path);

// True for common/defines.lua and for files below common/defines/ (ASCII case ignored): the
// only Lua files the game reads as script.
[[nodiscard]] bool is_clausewitz_defines_path(std::string_view relative_path);

// The text documents among `game_paths` that exist as regular files under `root` (links
// followed), without launcher and metadata files, sorted component-wise by game path.
[[nodiscard]] std::vector<DiscoveredDocument> discover_text_documents_from_paths(
    const std::filesystem::path& root, std::span<const model::game_path::GamePathBuf> game_paths);

}  // namespace kelm::game::eu4::script::documents
