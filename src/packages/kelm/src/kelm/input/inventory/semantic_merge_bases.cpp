/*
 * Finds script paths that several mods provide without a base entry and looks in the game
 * directory for each of them. Paths whose absence is confirmed are collected; the first file that
 * exists, or whose state cannot be determined, ends the scan with an error and no partial set. The
 * documents must not have been through insert_merge_base_copies yet, because an inserted copy
 * makes needs_merge_base false and the path would be skipped here.
 */
#include "kelm/input/inventory/semantic_merge_bases.h"

#include <fmt/format.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/input/inventory/contributor_documents.h"
#include "kelm/platform/fs/identity.h"

namespace kelm::input::inventory {
namespace {

using model::game_path::GamePath;

// A Clausewitz script of a per-path family that merges by key.
bool merges_semantically(GamePath path) {
  if (game::eu4::script::documents::classify_document_family(path.as_str()) != model::semantic::DocumentFamily::Clausewitz)
    return false;
  const auto* family = game::eu4::content::families::eu4().family_for_path(path);
  // A family with a definition module is excluded even when it is merge-ready and has a key
  // source.
  return family != nullptr && family->definition_module() == nullptr && family->capabilities.merge_ready &&
         family->merge_key_source.has_value();
}

}  // namespace

std::expected<std::set<std::string>, resolve::InputResolveError> check_semantic_merge_bases(
    const resolve::InventoryDocuments& documents, const std::filesystem::path& game_root) {
  std::set<std::string> missing;
  for (const auto& [text, entries] : documents) {
    if (!needs_merge_base(entries)) continue;
    auto path = GamePath::parse(text);
    if (!path || !merges_semantically(*path)) continue;
    const std::filesystem::path game_file = path->to_physical(game_root);
    auto found = platform::fs::file_identity(game_file, platform::fs::FollowLinks::No);
    if (found)
      return std::unexpected(resolve::InputResolveError::io(
          game_file, fmt::format("installed base snapshot omits the existing semantic merge base {}; rebuild and "
                                 "reinstall base data before merging",
                                 text)));
    // Only a not-found error proves absence. Any other failure, such as denied access, must stop
    // the check instead of being counted as a missing file.
    if (!found.error().not_found())
      return std::unexpected(resolve::InputResolveError::io(
          game_file, fmt::format("failed to verify whether semantic merge base {} exists: {}", text,
                                 found.error().os_text())));
    missing.insert(text);
  }
  return missing;
}

}  // namespace kelm::input::inventory
