#pragma once
// The launcher's playset file, dlc_load.json in the game's user-data directory (or any file
// of that shape): an ordered list of mod entries with their Workshop ids and names, read from
// the launcher descriptors it names. The mods' own files are not read here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/playset/descriptor/mod_descriptor.h"
#include "kelm/playset/parse_error.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::playset {

// One mod entry; project files fill the same record from their mod tables.
struct PlaysetMod {
  std::optional<std::uint64_t> position;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> steam_id;
  std::optional<steam::WorkshopInstallIdentity> workshop_identity;
  std::optional<std::filesystem::path> path;
  bool enabled = true;
};

// An enabled entry whose launcher descriptor does not exist.
struct MissingLauncherDescriptor {
  std::filesystem::path descriptor_path;
  std::uint64_t position = 0;
};

struct Playset {
  std::string name;  // "<file stem> (active)", or "active"
  std::vector<PlaysetMod> mods;

  static std::expected<Playset, ParseError> from_dlc_load(const std::filesystem::path& path);
  // The same, with the entries whose launcher descriptor is absent.
  static std::expected<std::pair<Playset, std::vector<MissingLauncherDescriptor>>, ParseError> from_dlc_load_with_missing(
      const std::filesystem::path& path);
};

// Reads a dlc_load.json-shaped file; absent launcher descriptors are appended to `missing`
// when it is given.
std::expected<Playset, ParseError> load_dlc_load_playset(const std::filesystem::path& path,
                                                         std::vector<MissingLauncherDescriptor>* missing);

// The data directory joined with each "/"-separated component of `entry`.
std::filesystem::path launcher_descriptor_path(const std::filesystem::path& data_dir, std::string_view entry);

// The entry for `element` at `position`, with its launcher descriptor when that exists.
std::expected<PlaysetMod, ParseError> playset_mod_from_entry(const std::filesystem::path& descriptor_path,
                                                             std::uint64_t position, std::string_view element,
                                                             const std::optional<descriptor::LauncherDescriptor>& descriptor);

}  // namespace kelm::playset
