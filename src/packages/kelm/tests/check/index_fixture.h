#pragma once
// Test helper: the semantic index of a few small files per mod, built by the real discovery,
// loading and indexing of each mod's folder and joined in mod order as a check joins them.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"
#include "testing/temp_dir.h"

namespace kelm::testing {

struct FixtureFile {
  std::string mod_id;
  std::string path;  // game path
  std::string text;
};

// Reads a file and parses it without the parse cache (tests leave the user's cache alone).
inline std::pair<game::eu4::script::ParsedScriptFile, std::optional<game::eu4::script::ScriptFileDigest>>
parse_uncached(std::string_view mod_id, const std::filesystem::path& root, std::string_view relative_path) {
  std::string text = slurp(root / relative_path);
  auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(relative_path, text);
  return {game::eu4::script::ParsedScriptFile::make(mod_id, root / relative_path, std::move(parsed), false,
                                                    std::move(text)),
          std::nullopt};
}

// One mod's folder under `root`: discovery, loading and indexing as for a real mod.
inline model::semantic::SemanticIndex index_mod_folder(std::string_view mod_id, const std::filesystem::path& root,
                                                       const std::vector<std::string>& paths) {
  namespace docs = game::eu4::script::documents;
  std::vector<model::game_path::GamePathBuf> game_paths;
  for (const auto& p : paths) game_paths.push_back(*model::game_path::GamePathBuf::parse(p));
  auto loaded = docs::parse_text_documents(mod_id, root, docs::discover_text_documents_from_paths(root, game_paths),
                                           parse_uncached);
  return docs::build_semantic_index_from_owned_documents(std::move(loaded.documents));
}

// Files grouped by mod in order of first appearance; each mod indexed alone, then joined.
inline model::semantic::SemanticIndex index_fixture(const std::vector<FixtureFile>& files) {
  std::vector<std::string> mods;
  for (const auto& f : files) {
    if (std::find(mods.begin(), mods.end(), f.mod_id) == mods.end()) mods.push_back(f.mod_id);
  }
  model::semantic::SemanticIndex joined;
  for (const auto& mod : mods) {
    const TempDir dir;
    std::vector<std::string> paths;
    for (const auto& f : files) {
      if (f.mod_id != mod) continue;
      dir.write(f.path, f.text);
      paths.push_back(f.path);
    }
    joined.append(index_mod_folder(mod, dir.path(), paths));
  }
  return joined;
}

}  // namespace kelm::testing
