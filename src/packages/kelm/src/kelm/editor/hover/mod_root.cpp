// Finding a document's mod root. The names are tested without following links; only the
// nearest directory holding one is considered.

#include "kelm/editor/hover/mod_root.h"

#include "kelm/platform/fs/canonical.h"

#include <algorithm>
#include <system_error>

namespace kelm::game::eu4::editor::hover {
namespace {

namespace fs = std::filesystem;

// A link whose target is gone still counts as an entry, and the error code overload keeps a failed
// lookup from throwing.
bool has_entry(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(dir / name, ec));
}

std::optional<fs::path> nearest_marked_directory(const fs::path& document) {
  for (auto dir = document.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (has_entry(dir, ".kelm") || has_entry(dir, "descriptor.mod")) return dir;
    // The parent of a filesystem root is the root itself, so without this test the loop would
    // never end.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ModRoot> find_mod_root(const fs::path& document) {
  const auto root = nearest_marked_directory(document);
  if (!root) return std::nullopt;
  const auto canonical_root = platform::fs::canonical_path(*root);
  const auto canonical_document = platform::fs::canonical_path(document);
  if (!canonical_root || !canonical_document || !platform::fs::path_within(*canonical_document, *canonical_root))
    return std::nullopt;
  // The document must have the same relative path before and after links are resolved. If
  // /m/events links to /m/common, "events/a.txt" becomes "common/a.txt" and the document is
  // refused. A link above the root changes both full paths alike and passes.
  const auto before = document.lexically_relative(*root);
  const auto after = canonical_document->lexically_relative(*canonical_root);
  if (!std::equal(before.begin(), before.end(), after.begin(), after.end())) return std::nullopt;
  auto game_path = model::game_path::GamePathBuf::from_physical(*canonical_root, *canonical_document);
  if (!game_path) return std::nullopt;
  return ModRoot{*canonical_root, *canonical_document, std::move(*game_path)};
}

}  // namespace kelm::game::eu4::editor::hover
