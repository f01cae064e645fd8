/*
 * Turns an input request into a ResolvedInput by running the steps of the input stage in order and
 * returning the first error. The loaded playset is resolved to mods, their directories are
 * required to exist, the game root, version and base snapshot are settled, and Workshop identities
 * are checked before the snapshot keys and the manifest are derived. Results stay in local values
 * until every check has passed and are then moved into the result. The mod list, the keys and the
 * manifest all share the order that resolve_mods gives.
 */
#include "kelm/input/resolve/resolve_input.h"

#include <fmt/format.h>


#include "kelm/input/resolve/load_input_source.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/input/resolve/workshop_check.h"
#include "kelm/logging/log.h"

namespace kelm::input::resolve {
namespace {

// Gathers every unavailable mod before failing, so one message names them all. A mod that was not
// located appears by its label, one whose directory is absent with its path too, as in "111, 222
// (/mods/222)".
std::expected<void, InputResolveError> require_available(const std::vector<ResolvedMod>& mods,
                                                         const std::filesystem::path& source) {
  std::vector<std::string> unavailable;
  for (const auto& mod : mods) {
    if (!mod.root)
      unavailable.push_back(mod.steam_id_text);
    else if (!is_existing_directory(*mod.root))
      unavailable.push_back(fmt::format("{} ({})", mod.steam_id_text, mod.root->native()));
  }
  if (unavailable.empty()) return {};
  return std::unexpected(InputResolveError::io(
      source, fmt::format("unavailable enabled mod inputs: {}; install them or explicitly disable/remove them from the "
                          "playset",
                          fmt::join(unavailable, ", "))));
}

// What settle_game_base found. The snapshot is filled only when both root and version are known,
// and exact_lease tells that it came from the request and not from the installed base data.
struct GameBase {
  std::optional<std::filesystem::path> root;
  std::optional<std::string> version;
  std::optional<InstalledBaseSnapshotIdentity> snapshot;
  bool exact_lease = false;
};

// Settles root and version first, then compares the root with the inspected one, then picks the
// snapshot and compares its identity with the expected one. Requests that name a lease or an
// expected identity are refused when no base is resolved, so that neither is silently ignored.
std::expected<GameBase, InputResolveError> settle_game_base(const request::InputRequest& request,
                                                            const config::Config& config, bool resolve_game_base,
                                                            const BaseGameData& base_data,
                                                            const std::filesystem::path& source) {
  GameBase base;
  // Looked up even when the game base is disabled, because the version and the inspected root
  // check below can still use it.
  auto found_root = base_data.resolve_game_root(config);
  if (resolve_game_base) {
    auto resolved = base_data.resolve_game_root_and_version(config);
    if (!resolved) return std::unexpected(InputResolveError::io(source, resolved.error()));
    base.root = resolved->root;
    base.version = resolved->version;
  } else if (found_root) {
    // Only the version is recorded here. The root stays empty, which keeps the snapshot branch
    // below from running without a requested game base.
    base.version = base_data.detect_game_version(*found_root);
  }

  if (const auto& inspected = request.inspected_game_root) {
    const auto& resolved_root = base.root ? base.root : found_root;
    if (!resolved_root)
      return std::unexpected(InputResolveError::io(
          source, fmt::format("inspected EU4 game root is no longer available: {}", inspected->native())));
    // The paths are compared as written, without resolving links, so another spelling of the same
    // directory through a link counts as a change.
    if (*resolved_root != *inspected)
      return std::unexpected(InputResolveError::io(
          source, fmt::format("inspected EU4 game root changed: expected {}, resolved {}", inspected->native(),
                              resolved_root->native())));
  }

  if (base.root && base.version) {
    // A leased snapshot wins over the installed one, which is then not looked up at all.
    if (request.base_snapshot_lease) {
      base.snapshot = request.base_snapshot_lease;
      base.exact_lease = true;
    } else {
      auto installed = base_data.installed_base_snapshot_identity("eu4", *base.version);
      // Two levels of failure: the outer one is a lookup that went wrong, the inner one a lookup
      // that worked but found nothing installed for this version.
      if (!installed) return std::unexpected(InputResolveError::io(source, installed.error()));
      if (!*installed)
        return std::unexpected(InputResolveError::io(
            source, missing_base_data_message(*base.version, *base.root)));
      base.snapshot = std::move(**installed);
    }
  } else if (request.base_snapshot_lease) {
    return std::unexpected(
        InputResolveError::io(source, "an exact base snapshot lease was supplied, but game-base resolution is disabled"));
  } else if (request.expected_base_identity) {
    return std::unexpected(InputResolveError::io(
        source, fmt::format("expected base snapshot identity {}, but game-base resolution is disabled",
                            *request.expected_base_identity)));
  }

  // Applies to a leased snapshot as well as an installed one. The comparison is on text, so the
  // expected value has to carry the "sha256:" prefix.
  if (request.expected_base_identity && base.snapshot) {
    auto found = base_snapshot_identity_text(*base.snapshot);
    if (found != *request.expected_base_identity)
      return std::unexpected(InputResolveError::io(
          source, fmt::format("installed base snapshot identity mismatch: expected {}, found {}",
                              *request.expected_base_identity, found)));
  }
  return base;
}

// Stops at the first mod whose check fails and skips mods without a Workshop identity. The error
// points at the mod's directory, or at the input file when the mod has none.
std::expected<void, InputResolveError> check_workshop_mods(const std::vector<ResolvedMod>& mods,
                                                           const std::filesystem::path& source) {
  for (const auto& mod : mods) {
    if (!mod.workshop_identity) continue;
    auto checked = validate_workshop_identity(mod.steam_id_text, mod.entry.steam_id, mod.root, *mod.workshop_identity);
    if (!checked)
      return std::unexpected(InputResolveError::io(
          mod.root.value_or(source),
          fmt::format("failed to validate Workshop ACF identity for {}: {}", mod.steam_id_text, checked.error().message)));
  }
  return {};
}

}  // namespace

file_filter::FileFilter content_filter_or_fallback(const std::vector<std::string>& extra_ignore_patterns) {
  auto filter = file_filter::FileFilter::create(extra_ignore_patterns);
  if (filter) return std::move(*filter);
  logging::log_fields(logging::Level::Warn, kInputResolveLogTarget, {logging::field("message", filter.error())},
                      "falling back to filter without extra ignore globs");
  return file_filter::FileFilter();
}

std::string missing_base_data_message(std::string_view game_version, const std::filesystem::path& game_root) {
  return fmt::format(
      "missing installed base data for {} {}; run `kelm data install {} --game-version auto` or `kelm data build {} "
      "--from-game-path {} --game-version auto --install`, or use --no-game-base",
      "eu4", game_version, "eu4", "eu4", game_root.native());
}

std::string base_snapshot_identity_text(const InstalledBaseSnapshotIdentity& identity) {
  return fmt::format("sha256:{}", identity.snapshot_sha256);
}

std::optional<merge::product_input::ProductInputManifest> product_input_manifest_for(
    const std::vector<ResolvedMod>& mods) {
  std::vector<merge::product_input::ProductInputMod> inputs;
  for (const auto& mod : mods) {
    // One mod without an identity gives up the whole manifest, since a partial one would not
    // describe the full input. An empty mod list still yields a manifest, with a count of zero.
    if (!mod.workshop_identity) return std::nullopt;
    // The position is the place among the given mods, not the playset's own position value:
    // entries at 5 and 9 become 1 and 2.
    inputs.push_back(
        merge::product_input::ProductInputMod::from_identity(mod.steam_id_text, inputs.size() + 1, *mod.workshop_identity));
  }
  return merge::product_input::ProductInputManifest::create(std::move(inputs));
}

std::expected<ResolvedInput, InputResolveError> resolve_input(const request::InputRequest& request,
                                                              bool resolve_game_base,
                                                              const std::set<std::string>* retained_semantic_paths,
                                                              const BaseGameData& base_data) {
  auto loaded = load_input_source(request);
  if (!loaded) return std::unexpected(loaded.error());
  // A reference into the loaded input, used by the error paths below, so the source path is copied
  // into the result and not moved.
  const auto& source = loaded->source_path;
  auto filter = content_filter_or_fallback(loaded->config.extra_ignore_patterns);

  auto mods = resolve_mods(loaded->root, loaded->config, loaded->playset);
  if (!mods) return std::unexpected(mods.error());
  // Comes before the game base is settled, so missing mods are reported first and the Workshop
  // check later sees only mods with an existing directory.
  if (auto available = require_available(*mods, source); !available) return std::unexpected(available.error());

  auto base = settle_game_base(request, loaded->config, resolve_game_base, base_data, source);
  if (!base) return std::unexpected(base.error());
  std::optional<std::string> base_identity_text;
  // For version 1.2.3 this gives "eu4 1.2.3", followed by " base=sha256:" and the digest when a
  // snapshot was settled. Without a version there is no text.
  if (base->version) {
    base_identity_text = fmt::format("eu4 {}", *base->version);
    if (base->snapshot) *base_identity_text += " base=" + base_snapshot_identity_text(*base->snapshot);
  }

  if (auto checked = check_workshop_mods(*mods, source); !checked) return std::unexpected(checked.error());
  // A mod without a key still adds an empty element, which keeps index i here in step with index i
  // of the mods.
  std::vector<std::optional<std::string>> keys;
  for (const auto& mod : *mods) keys.push_back(workshop_semantic_snapshot_key(loaded->config.extra_ignore_patterns, mod));

  ResolvedInput resolved;
  if (retained_semantic_paths) resolved.retained_semantic_paths = *retained_semantic_paths;
  resolved.source_path = source;
  resolved.playset = std::move(loaded->playset);
  // Has to be built before the next line moves the mods away.
  resolved.product_input_manifest = product_input_manifest_for(*mods);
  resolved.mods = std::move(*mods);
  resolved.file_filter = std::move(filter);
  resolved.workshop_snapshot_keys = std::move(keys);
  resolved.game_root = std::move(base->root);
  resolved.game_version = std::move(base->version);
  resolved.base_snapshot = std::move(base->snapshot);
  resolved.base_identity_text = std::move(base_identity_text);
  resolved.exact_base_lease = base->exact_lease;
  return resolved;
}

}  // namespace kelm::input::resolve
