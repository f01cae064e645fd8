/*
 * Checks a resolved Workshop mod against the Steam library's ACF manifest and derives the hash key
 * of its semantic snapshot. The check compares the given ids first, then works out the manifest's
 * location from the root's place in the directory tree, looks the item up in a catalog and
 * compares identity and path. The key comes from its arguments alone, so the two functions share
 * no state and need no order of calls.
 */
#include "kelm/input/resolve/workshop_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "kelm/platform/hash/length_prefixed.h"
#include "kelm/playset/steam/workshop_catalog.h"

namespace kelm::input::resolve {
namespace {

std::unexpected<WorkshopCheckError> fail(WorkshopCheckError::Kind kind, std::string message) {
  return std::unexpected(WorkshopCheckError{kind, std::move(message)});
}

// The path without its last component; none for the empty path and a root. A trailing
// separator is not a component.
std::optional<std::filesystem::path> parent_of(std::filesystem::path path) {
  // "/a/b/" has an empty filename, so this first step only drops the separator and the function
  // still returns "/a". A bare "b" returns an empty path, which the next climb turns into none.
  if (!path.empty() && path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  // parent_path of "/" is "/" again, so without this test a climb past the top would seem to
  // succeed.
  if (path.empty() || path == path.root_path()) return std::nullopt;
  return path.parent_path();
}

}  // namespace

std::expected<void, WorkshopCheckError> validate_workshop_identity(
    std::string_view label, const std::optional<std::string>& steam_id, const std::optional<std::filesystem::path>& root,
    const playset::steam::WorkshopInstallIdentity& identity) {
  using Kind = WorkshopCheckError::Kind;
  if (!root) return fail(Kind::NotFound, fmt::format("Workshop mod {} has no content root", label));
  if (!steam_id || *steam_id != identity.workshop_id.as_str())
    return fail(Kind::InvalidInput,
                fmt::format("Workshop identity {} does not match steam_id for {}", identity.workshop_id.as_str(), label));
  // With app_id 10, the root "/lib/workshop/content/10/7" leads up through "content/10" and
  // "content" to "/lib/workshop", so the manifest is "/lib/workshop/appworkshop_10.acf".
  auto content_dir = parent_of(*root);
  if (!content_dir)
    return fail(Kind::InvalidInput, fmt::format("Workshop root has no content parent: {}", root->native()));
  auto content_parent = parent_of(*content_dir);
  auto workshop_dir = content_parent ? parent_of(*content_parent) : std::nullopt;
  if (!workshop_dir) return fail(Kind::InvalidInput, fmt::format("Workshop root has no ACF parent: {}", root->native()));
  auto manifest = *workshop_dir / fmt::format("appworkshop_{}.acf", identity.app_id);

  auto catalog = playset::steam::SteamWorkshopCatalog::from_library_pairs(identity.app_id, {{*content_dir, manifest}});
  if (!catalog) return fail(Kind::Other, catalog.error().display());
  auto item = catalog->require_item(identity.workshop_id);
  if (!item) return fail(Kind::Other, item.error().display());
  auto observed = (*item)->identity();
  if (!observed) return fail(Kind::Other, observed.error().display());

  std::error_code ec;
  // canonical resolves symbolic links, so the root is compared by its real location; a root that
  // does not exist ends here as an error instead of an exception.
  auto canonical_root = std::filesystem::canonical(*root, ec);
  if (ec) return fail(Kind::Other, ec.message());
  if (*observed != identity || (*item)->path != canonical_root)
    return fail(Kind::Other, fmt::format("Workshop ACF identity changed for {}: expected {}, observed {}", label,
                                         identity.debug(), observed->debug()));
  return {};
}

std::optional<std::string> workshop_semantic_snapshot_key(std::span<const std::string> extra_ignore_patterns,
                                                          const ResolvedMod& mod, std::string_view scorer_identity,
                                                          std::string_view indexer_identity) {
  if (!mod.workshop_identity) return std::nullopt;
  using platform::hash::feed_text;
  std::vector<std::string> patterns(extra_ignore_patterns.begin(), extra_ignore_patterns.end());
  // unique drops only adjacent repeats, so sorting must come first: {"b", "a", "b"} becomes {"a",
  // "b"}.
  std::ranges::sort(patterns);
  auto [first, last] = std::ranges::unique(patterns);
  patterns.erase(first, last);

  platform::hash::Blake3Hasher hasher;
  feed_text(hasher, "kelm-workshop-semantic-snapshot-v2");
  feed_text(hasher, "eu4");
  // The count marks where the variable-length pattern list ends; without it a last pattern could
  // be taken for the steam id that follows. The order of all these feeds is part of the key, so
  // changing it changes the keys.
  platform::hash::feed_u64(hasher, patterns.size());
  for (const auto& pattern : patterns) feed_text(hasher, pattern);
  feed_text(hasher, mod.steam_id_text);
  platform::hash::feed_u32(hasher, mod.workshop_identity->app_id);
  feed_text(hasher, mod.workshop_identity->workshop_id.as_str());
  feed_text(hasher, mod.workshop_identity->manifest_id.as_str());
  feed_text(hasher, scorer_identity);
  feed_text(hasher, indexer_identity);
  return hasher.finalize_hex();
}

}  // namespace kelm::input::resolve
