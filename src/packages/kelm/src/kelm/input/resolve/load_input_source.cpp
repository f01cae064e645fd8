/*
 * Turns an input request into a playset, a configuration and the directory that relative paths
 * start from. A project file is assembled from its imports followed by its own enabled mods, where
 * a later entry removes the earlier ones it shares an identity with; any other source is read as a
 * launcher playset or replaced by the request's override. Folder-based ids are given last, after
 * all replacements, so that they take no part in matching.
 */
#include "kelm/input/resolve/load_input_source.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <utility>

#include "kelm/input/resolve/resolve_input.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/logging/log.h"
#include "kelm/playset/plain_path_component.h"
#include "kelm/project/project.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::input::resolve {
namespace {

// Treats blank text as absent: " 12 " gives "12", while "  " gives none.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = util::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Tagged so that a Steam id never matches an id of the same text.
using IdentityKey = std::pair<char, std::string>;

// One key for each identity the entry has, so an entry with a Steam id and a path has two. Paths
// are compared as written, without asking the file system.
std::set<IdentityKey> mod_identity_keys(const playset::PlaysetMod& entry) {
  std::set<IdentityKey> keys;
  if (auto steam_id = trimmed_or_none(entry.steam_id)) keys.emplace('s', *entry.steam_id);
  if (auto id = trimmed_or_none(entry.id)) keys.emplace('i', *entry.id);
  if (entry.path) keys.emplace('p', entry.path->native());
  return keys;
}

// One common key is enough: an entry with Steam id 12 and path /a matches another that has just
// the path /a.
bool shares_key(const playset::PlaysetMod& entry, const std::set<IdentityKey>& keys) {
  return std::ranges::any_of(mod_identity_keys(entry), [&](const auto& key) { return keys.contains(key); });
}

// How an entry is named in a warning: its id, Steam id or directory, whichever it has.
std::string listed_mod_description(const playset::PlaysetMod& entry) {
  std::vector<std::string> parts;
  if (entry.id) parts.push_back(fmt::format("id `{}`", *entry.id));
  if (entry.steam_id) parts.push_back(fmt::format("steam_id `{}`", *entry.steam_id));
  if (entry.path) parts.push_back(fmt::format("path `{}`", entry.path->native()));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// A listed mod that replaces another listed one, or an imported one of the same id: the later
// entry wins, which the user rarely means, so both are named. `earlier_entry` is 0 for an import.
std::string replaced_mod_message(const playset::PlaysetMod& earlier, std::size_t earlier_entry,
                                 const playset::PlaysetMod& later, std::size_t later_entry) {
  // Zero can stand for an import because listed entries are counted from 1.
  const std::string first = earlier_entry != 0 ? fmt::format("[[project.mods]] entry {}", earlier_entry)
                                               : std::string("an imported mod");
  return fmt::format("{} ({}) and [[project.mods]] entry {} ({}) name the same mod; the later entry replaces the earlier",
                     first, listed_mod_description(earlier), later_entry, listed_mod_description(later));
}

void warn_replaced_mod(const playset::PlaysetMod& earlier, std::size_t earlier_entry, const playset::PlaysetMod& later,
                       std::size_t later_entry) {
  logging::log_fields(logging::Level::Warn, kInputResolveLogTarget, {}, "{}",
                      replaced_mod_message(earlier, earlier_entry, later, later_entry));
}

// The last non-empty component of the mod's directory: "mods/a/" gives "a".
std::string folder_name_of(const std::filesystem::path& path) {
  std::string name;
  // Each usable component overwrites the one before, so the last one remains; "." is skipped, so
  // "proj/." gives "proj". A path with no usable component, such as "/", falls back to "mod".
  for (const auto& part : path)
    if (!part.empty() && part != "/" && part != "." && part != "..") name = part.native();
  return name.empty() ? std::string("mod") : name;
}

// A mod given only by its directory is named after its folder, so that two such mods never
// share the label every later stage keys them by; a name already taken gets "-2", "-3", ...
void name_mods_by_folder(std::vector<playset::PlaysetMod>& mods) {
  // Labels of mods with an id or Steam id are reserved in a first pass, so a folder name cannot
  // take one that a later entry states.
  std::set<std::string> taken;
  for (const auto& entry : mods)
    if (trimmed_or_none(entry.steam_id) || trimmed_or_none(entry.id)) taken.insert(project_mod_steam_id_text(entry));
  for (auto& entry : mods) {
    if (trimmed_or_none(entry.steam_id) || trimmed_or_none(entry.id) || !entry.path) continue;
    const std::string folder = folder_name_of(*entry.path);
    std::string id = folder;
    // With x/a and y/a the first becomes "a"; for the second "a" is taken, so it becomes "a-2".
    // Had another mod stated the id "a", x/a would already be "a-2".
    for (std::size_t n = 2; taken.contains(id); ++n) id = fmt::format("{}-{}", folder, n);
    taken.insert(id);
    entry.id = std::move(id);
  }
}

// The counter is shared by reference, so positions run on from one import to the next and into the
// listed mods.
std::expected<void, InputResolveError> append_import(const std::filesystem::path& import_path,
                                                     std::vector<playset::PlaysetMod>& mods, std::uint64_t& counter) {
  auto imported = playset::Playset::from_dlc_load(import_path);
  if (!imported) return std::unexpected(InputResolveError::from_playset_error(imported.error()));
  auto import_dir = input_parent_dir(import_path);
  for (auto& entry : imported->mods) {
    // An entry known just by its Steam id is looked up through the launcher descriptors relative
    // to the imported file. The id must be a single path component before it is used in that
    // lookup. If nothing is found the path stays empty and the entry is kept, while a lookup error
    // ends the import.
    if (!entry.path && entry.steam_id && playset::plain_path_component(*entry.steam_id)) {
      auto found = launcher_descriptor_mod_root(import_dir, *entry.steam_id);
      if (!found) return std::unexpected(found.error());
      if (*found) entry.path = **found;
    }
    // Replaces the position read from the import, since several imports would otherwise have
    // overlapping ones.
    entry.position = counter++;
    mods.push_back(std::move(entry));
  }
  return {};
}

std::expected<playset::PlaysetMod, InputResolveError> listed_mod(const project::ProjectMod& mod,
                                                                 const std::filesystem::path& root,
                                                                 const std::filesystem::path& project_path,
                                                                 std::uint64_t counter) {
  playset::PlaysetMod entry;
  // A relative path is taken from the project's directory, not from the process's working
  // directory.
  if (mod.path) entry.path = make_absolute_against(*mod.path, root);
  entry.steam_id = trimmed_or_none(mod.steam_id);
  entry.id = trimmed_or_none(mod.id);
  // An id such as "a/b" is rejected here as an error in the project file.
  if (entry.steam_id && !playset::plain_path_component(*entry.steam_id))
    return std::unexpected(InputResolveError::format(
        project_path,
        fmt::format("[[project.mods]] steam_id `{}` must be a single plain path component", *entry.steam_id)));
  if (!entry.path && !entry.steam_id)
    return std::unexpected(InputResolveError::format(
        project_path, "[[project.mods]] entries require at least one of path or steam_id"));
  // An explicit position wins; otherwise the entry takes the next one in reading order.
  entry.position = mod.position.value_or(counter);
  // The id is preferred as the name, then the Steam id, so 123 gives "ugc_123". A mod given by
  // path alone stays unnamed here and receives its id later.
  if (entry.id)
    entry.name = entry.id;
  else if (entry.steam_id)
    entry.name = fmt::format("ugc_{}", *entry.steam_id);
  entry.workshop_identity = mod.workshop_identity;
  entry.enabled = true;
  return entry;
}

}  // namespace

// An empty path or a bare root has no directory above it, so "." is returned. A plain file name
// such as "kelm.toml" gives an empty path, and joining onto that leaves relative paths unchanged.
std::filesystem::path input_parent_dir(const std::filesystem::path& path) {
  if (path.empty() || path == path.root_path()) return ".";
  return path.parent_path();
}

std::filesystem::path make_absolute_against(const std::filesystem::path& path, const std::filesystem::path& root) {
  return path.is_absolute() ? path : root / path;
}

std::expected<LoadedInput, InputResolveError> load_project_input(const std::filesystem::path& project_path,
                                                                 const std::optional<project::ProjectConfig>& table,
                                                                 config::Config config) {
  if (!table) return std::unexpected(InputResolveError::format(project_path, "kelm.toml does not contain a [project] table"));
  LoadedInput loaded{project_path, input_parent_dir(project_path), {}, std::move(config)};
  const auto& root = loaded.root;
  // The project's paths override those of the passed configuration, which was moved in and is
  // therefore not changed for the caller.
  if (table->paradox_data_path) loaded.config.paradox_data_path = make_absolute_against(*table->paradox_data_path, root);
  if (table->game_path) {
    if (!table->game)
      return std::unexpected(InputResolveError::format(project_path, "[project].game_path requires [project].game"));
    loaded.config.game_path["eu4"] = make_absolute_against(*table->game_path, root);
  }

  // Imports take the first positions: after two imported mods at 0 and 1, the first listed mod
  // gets 2 unless it states its own.
  std::uint64_t counter = 0;
  auto& mods = loaded.playset.mods;
  for (const auto& import : table->imports)
    if (auto added = append_import(make_absolute_against(import.path, root), mods, counter); !added)
      return std::unexpected(added.error());
  // The [[project.mods]] entry (one-based) each listed mod came from; imports have none.
  std::vector<std::size_t> listed_entries(mods.size(), 0);
  for (std::size_t i = 0; i < table->mods.size(); ++i) {
    const auto& mod = table->mods[i];
    // A disabled entry is skipped before matching, so it does not remove an imported or earlier
    // mod. It still counts in the entry numbers used by the warnings.
    if (!mod.enabled) continue;
    auto entry = listed_mod(mod, root, project_path, counter);
    if (!entry) return std::unexpected(entry.error());
    auto keys = mod_identity_keys(*entry);
    // Going backwards lets entries be erased without shifting those still to be visited. The loop
    // does not stop at the first match, because one entry can replace several, one by Steam id and
    // another by path.
    for (std::size_t k = mods.size(); k-- > 0;) {
      if (keys.empty() || !shares_key(mods[k], keys)) continue;
      // An import replaced through its Steam id or path alone passes without a warning.
      if (listed_entries[k] != 0 || (entry->id && trimmed_or_none(mods[k].id) == entry->id))
        warn_replaced_mod(mods[k], listed_entries[k], *entry, i + 1);
      mods.erase(mods.begin() + static_cast<std::ptrdiff_t>(k));
      // Both vectors must shrink together, since entry numbers are found by the mod's index.
      listed_entries.erase(listed_entries.begin() + static_cast<std::ptrdiff_t>(k));
    }
    mods.push_back(std::move(*entry));
    listed_entries.push_back(i + 1);
    // Advances even when the entry stated its own position. A replacement does not inherit the
    // position of the mod it removed.
    ++counter;
  }
  name_mods_by_folder(mods);
  auto stem = project_path.stem().native();
  // A file name that is not valid UTF-8 cannot serve as the playset's name, so a fixed one is
  // used.
  loaded.playset.name = util::is_valid_utf8(stem) ? stem : "input";
  return loaded;
}

std::expected<LoadedInput, InputResolveError> load_input_source(const request::InputRequest& request) {
  const auto& path = request.source.path();
  if (request.source.is_project()) {
    auto project = project::Project::load_from_path(path);
    if (!project) return std::unexpected(InputResolveError::format(path, project.error().display()));
    return load_project_input(path, project->project, request.config);
  }
  LoadedInput loaded{path, input_parent_dir(path), {}, request.config};
  // With an override the file is not read, but its path still supplies the source path and the
  // directory for relative paths.
  if (request.playset_override) {
    loaded.playset = *request.playset_override;
  } else {
    auto playset = playset::Playset::from_dlc_load(path);
    if (!playset) return std::unexpected(InputResolveError::from_playset_error(playset.error()));
    loaded.playset = std::move(*playset);
  }
  return loaded;
}

}  // namespace kelm::input::resolve
