/*
 * Turns the playset's enabled entries into resolved mods in load order, each with a directory
 * where one can be found. An entry's own path is taken first; otherwise candidate directories are
 * collected in order of preference and the first existing one wins. Candidates come from the
 * input's root, launcher descriptors, the configured game data and Steam directories, and finally
 * the mod's name. A mod that is not found is still returned, without a root, while an unreadable
 * or invalid launcher descriptor ends the whole resolution.
 */
#include "kelm/input/resolve/resolve_mods.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "kelm/platform/fs/identity.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/plain_path_component.h"
#include "kelm/playset/steam/workshop_catalog.h"
#include "kelm/util/white_space.h"

namespace kelm::input::resolve {
namespace {

constexpr std::uint32_t kEu4AppId = 236850;

// Component by component, so a doubled or trailing separator makes no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto components = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> parts;
    // Iterating "mods/1/" ends with an empty component that "mods/1" does not have; dropping it
    // makes the two equal.
    for (const auto& part : p)
      if (!part.empty()) parts.push_back(part);
    return parts;
  };
  return components(a) == components(b);
}

// List order is priority, and a path that is already present keeps its earlier place.
void add_candidate(std::vector<std::filesystem::path>& candidates, std::filesystem::path path) {
  if (std::ranges::none_of(candidates, [&](const auto& c) { return same_path(c, path); }))
    candidates.push_back(std::move(path));
}

std::optional<std::filesystem::path> first_directory(const std::vector<std::filesystem::path>& candidates) {
  auto found = std::ranges::find_if(candidates, is_existing_directory);
  if (found == candidates.end()) return std::nullopt;
  return *found;
}

// Where a launcher-style data directory may hold the mod.
std::expected<void, InputResolveError> add_data_dir_candidates(std::vector<std::filesystem::path>& candidates,
                                                               const std::filesystem::path& base, std::string_view id) {
  // The descriptor's directory goes ahead of the conventional folder names, so what the launcher
  // recorded is preferred.
  auto launcher = launcher_descriptor_mod_root(base, id);
  if (!launcher) return std::unexpected(launcher.error());
  if (*launcher) add_candidate(candidates, **launcher);
  add_candidate(candidates, base / "mod" / id);
  add_candidate(candidates, base / "mod" / fmt::format("ugc_{}", id));
  return {};
}

}  // namespace

bool is_existing_directory(const std::filesystem::path& path) {
  // The error_code overload reports failure as false where the other one would throw.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string project_mod_steam_id_text(const playset::PlaysetMod& entry) {
  // A steam id of only white space falls through to the id. The text is returned untrimmed.
  for (const auto* text : {&entry.steam_id, &entry.id})
    if (*text && !util::trim_unicode_white_space(**text).empty()) return **text;
  return "<missing-steam-id>";
}

std::expected<std::optional<std::filesystem::path>, InputResolveError> launcher_descriptor_mod_root(
    const std::filesystem::path& data_dir, std::string_view steam_id) {
  auto descriptor_path = data_dir / "mod" / fmt::format("ugc_{}.mod", steam_id);
  if (auto own = platform::fs::file_identity(descriptor_path, platform::fs::FollowLinks::No); !own) {
    // No descriptor file is the ordinary case and leaves the other candidates to be tried. Any
    // other failure to look at it is an error.
    if (own.error().not_found()) return std::nullopt;
    return std::unexpected(InputResolveError::from_playset_error(playset::ParseError::io(descriptor_path, own.error())));
  }
  auto descriptor = playset::descriptor::load_launcher_descriptor(descriptor_path);
  if (!descriptor) return std::unexpected(InputResolveError::from_playset_error(descriptor.error()));
  if (!descriptor->path) return std::nullopt;
  return launcher_path_directory(data_dir, *descriptor->path);
}

std::optional<std::filesystem::path> launcher_path_directory(const std::filesystem::path& data_dir,
                                                             const std::string& path) {
  std::filesystem::path value(path);
  std::vector<std::filesystem::path> candidates;
  if (value.is_absolute()) add_candidate(candidates, value);
  // Joining an absolute path onto a directory yields that absolute path, so for absolute values
  // these two are duplicates and are dropped.
  add_candidate(candidates, data_dir / value);
  add_candidate(candidates, data_dir / "mod" / value);
  return first_directory(candidates);
}

std::expected<std::optional<std::filesystem::path>, InputResolveError> locate_project_mod(
    const std::filesystem::path& root, const config::Config& config, const playset::PlaysetMod& entry) {
  // Returned as it stands, neither joined onto the root nor tested for existence; resolve_input
  // tests it afterwards.
  if (entry.path) return *entry.path;
  std::vector<std::filesystem::path> candidates;
  // The id becomes part of file names below, so one that is not a plain path component is not used
  // for any candidate. The name is still tried.
  if (entry.steam_id && playset::plain_path_component(*entry.steam_id)) {
    const std::string& id = *entry.steam_id;
    add_candidate(candidates, root / id);
    add_candidate(candidates, root / fmt::format("mod_{}", id));
    // The input's root is itself treated as a data directory, with its own mod folder and launcher
    // descriptors.
    if (auto added = add_data_dir_candidates(candidates, root, id); !added) return std::unexpected(added.error());
    if (const auto& data = config.paradox_data_path) {
      std::vector<std::filesystem::path> bases;
      add_candidate(bases, *data);
      // The configured path may be the game's data directory or the one above it, so both are
      // searched.
      add_candidate(bases, *data / "Europa Universalis IV");
      for (const auto& base : bases)
        if (auto added = add_data_dir_candidates(candidates, base, id); !added) return std::unexpected(added.error());
    }
    if (const auto& steam = config.steam_root_path) {
      if (auto item = playset::steam::steam_workshop_mod_path(*steam, kEu4AppId, id)) add_candidate(candidates, *item);
      add_candidate(candidates, *steam / "steamapps/workshop/content" / std::to_string(kEu4AppId) / id);
    }
  }
  if (entry.name) {
    // "My Mod" tries "My Mod" and then "My_Mod". A name without spaces gives the same path twice,
    // and the second is dropped.
    auto underscored = *entry.name;
    std::ranges::replace(underscored, ' ', '_');
    for (const auto& text : {*entry.name, underscored})
      if (playset::plain_path_component(text)) add_candidate(candidates, root / text);
  }
  return first_directory(candidates);
}

std::vector<playset::PlaysetMod> entries_in_load_order(const playset::Playset& playset) {
  auto entries = playset.mods;
  std::ranges::stable_sort(entries, {}, [](const playset::PlaysetMod& entry) {
    // A missing position counts as the largest value: positions 2, none, 1 come out as 1, 2, none.
    return entry.position.value_or(std::numeric_limits<std::uint64_t>::max());
  });
  return entries;
}

std::expected<std::vector<ResolvedMod>, InputResolveError> resolve_mods(const std::filesystem::path& root,
                                                                        const config::Config& config,
                                                                        const playset::Playset& playset) {
  auto entries = entries_in_load_order(playset);
  std::vector<ResolvedMod> mods;
  for (auto& entry : entries) {
    if (!entry.enabled) continue;
    ResolvedMod mod;
    mod.steam_id_text = project_mod_steam_id_text(entry);
    auto located = locate_project_mod(root, config, entry);
    if (!located) return std::unexpected(located.error());
    // May be empty. The mod is kept so that the caller can name every missing one together.
    mod.root = *located;
    if (mod.root) mod.descriptor_path = *mod.root / "descriptor.mod";
    mod.workshop_identity = entry.workshop_identity;
    // The entry is moved last because the lines above still read it.
    mod.entry = std::move(entry);
    mods.push_back(std::move(mod));
  }
  return mods;
}

}  // namespace kelm::input::resolve
