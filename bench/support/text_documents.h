#pragma once
// What the loading benchmarks share: every text document of a game or mod root, discovered under
// its content roots and loaded on all cores through the parse cache.

#include <filesystem>
#include <utility>
#include <vector>

#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::bench {

// The root's documents, with the root's folder name as mod id.
inline game::eu4::script::documents::LoadedTextDocuments load_text_documents(const std::filesystem::path& root) {
  namespace documents = game::eu4::script::documents;
  std::vector<model::game_path::GamePathBuf> paths;
  for (const auto& entry : game::eu4::profile::walk_content_roots(root)) {
    if (!entry.is_regular_file) continue;
    if (auto path = model::game_path::GamePathBuf::from_physical(root, entry.path)) paths.push_back(std::move(*path));
  }
  const auto discovered = documents::discover_text_documents_from_paths(root, paths);
  return documents::parse_text_documents(root.filename().string(), root, discovered,
                                         game::eu4::script::read_and_parse_script_file);
}

}  // namespace kelm::bench
