/*
 * Loads a playset by taking the enabled entries of a JSON file in order, looking up each entry's
 * launcher descriptor below that file's own directory, and building one mod record from the entry
 * and its descriptor. The first error ends the load and no partial playset is returned. An absent
 * descriptor is not an error: it is noted when the caller gave a list for that, and the entry
 * still becomes a mod. The two Playset loaders share this path and differ in whether they pass
 * such a list.
 */
#include "kelm/playset/playset.h"

#include <fmt/format.h>

#include "kelm/game/eu4/base/data/strict_json.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/plain_path_component.h"
#include "kelm/util/ascii.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::playset {
namespace {

namespace fs = kelm::platform::fs;
using nlohmann::json;

bool blank(std::string_view text) { return util::trim_unicode_white_space(text).empty(); }

// The strings of `enabled_mods`; the other keys are not used.
std::expected<std::vector<std::string>, std::string> enabled_mods_of(std::string_view text) {
  auto doc = game::eu4::base::data::parse_strict_json(text, [](auto path, std::string_view key) {
    return path.empty() && (key == "enabled_mods" || key == "disabled_dlcs");
  });
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!doc->is_object()) return std::unexpected(fmt::format("invalid type: {}, expected struct DlcLoad", doc->type_name()));
  std::vector<std::string> out;
  // Both lists are checked for shape although only enabled_mods fills the result, so a number
  // inside disabled_dlcs fails the load. A missing key counts as an empty list.
  for (const char* key : {"enabled_mods", "disabled_dlcs"}) {
    const auto it = doc->find(key);
    if (it == doc->end()) continue;
    if (!it->is_array())
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence for `{}`", it->type_name(), key));
    for (const auto& element : *it) {
      if (!element.is_string())
        return std::unexpected(fmt::format("invalid type: {}, expected a string in `{}`", element.type_name(), key));
      if (std::string_view(key) == "enabled_mods") out.push_back(element.get<std::string>());
    }
  }
  return out;
}

std::string playset_name(const std::filesystem::path& path) {
  const std::string stem = path.stem().native();
  // A stem that is not valid UTF-8 cannot go into the name, so it gets the fallback too;
  // dlc_load.json gives "dlc_load (active)".
  if (stem.empty() || !util::is_valid_utf8(stem)) return "active";
  return stem + " (active)";
}

// The id of a Workshop launcher file named ugc_<digits>.mod.
std::optional<std::string> workshop_id_from_file_name(std::string_view element) {
  // stem() drops the directories and the last extension, so mod/ugc_123.mod gives "ugc_123" and
  // then the digits "123". The size test refuses a bare "ugc_", which has no digits at all.
  const std::string stem = std::filesystem::path(element).stem().native();
  if (!stem.starts_with("ugc_") || stem.size() == 4) return std::nullopt;
  const std::string_view digits = std::string_view(stem).substr(4);
  if (!util::is_ascii_digits(digits)) return std::nullopt;
  return std::string(digits);
}

}  // namespace

std::filesystem::path launcher_descriptor_path(const std::filesystem::path& data_dir, std::string_view entry) {
  std::filesystem::path out = data_dir;
  std::size_t i = 0;
  // With <= an entry ending in "/" still yields its last, empty component; otherwise i is already
  // entry.size() + 1 after the last one and the loop ends.
  while (i <= entry.size()) {
    std::size_t j = entry.find('/', i);
    if (j == std::string_view::npos) j = entry.size();
    // Appending piece by piece means no piece starts with "/", which would make /= discard
    // data_dir and start again from the root.
    out /= std::string(entry.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::expected<PlaysetMod, ParseError> playset_mod_from_entry(const std::filesystem::path& descriptor_path,
                                                             std::uint64_t position, std::string_view element,
                                                             const std::optional<descriptor::LauncherDescriptor>& descriptor) {
  std::optional<std::string> steam_id;
  // An id in the descriptor wins over one in the file name, and a blank one counts as absent. A
  // non-blank id that is not a plain component fails the entry instead of falling back: "12/3" in
  // the descriptor of ugc_5.mod is an error, not id 5.
  if (descriptor && descriptor->remote_file_id && !blank(*descriptor->remote_file_id)) {
    const std::string& value = *descriptor->remote_file_id;
    if (!plain_path_component(value))
      return std::unexpected(ParseError::format(
          descriptor_path, fmt::format("remote_file_id `{}` must be a single plain path component", value)));
    steam_id = value;
  } else {
    steam_id = workshop_id_from_file_name(element);
  }

  std::optional<std::string> name;
  // A non-blank descriptor name comes first, then one made from the id, otherwise the name stays
  // unset. This has to run before steam_id is moved into the record below.
  if (descriptor && !blank(descriptor->name)) {
    name = descriptor->name;
  } else if (steam_id) {
    name = "ugc_" + *steam_id;
  }

  PlaysetMod mod;
  mod.position = position;
  mod.name = std::move(name);
  mod.steam_id = std::move(steam_id);
  return mod;
}

std::expected<Playset, ParseError> load_dlc_load_playset(const std::filesystem::path& path,
                                                         std::vector<MissingLauncherDescriptor>* missing) {
  auto text = fs::read_file_text(path);
  if (!text) return std::unexpected(ParseError::io(path, text.error()));
  auto enabled = enabled_mods_of(*text);
  if (!enabled) return std::unexpected(ParseError::format(path, std::move(enabled.error())));
  // A bare file name has the current directory as its parent; only a root or an empty path
  // has none (and neither reads as a file).
  if (!path.has_relative_path())
    return std::unexpected(ParseError::format(path, "dlc_load.json must live inside a paradox game data directory"));
  const auto data_dir = path.parent_path();

  Playset playset{playset_name(path), {}};
  for (std::uint64_t position = 0; position < enabled->size(); ++position) {
    const std::string& element = (*enabled)[position];
    // This must pass before the entry is joined to data_dir, since launcher_descriptor_path
    // appends the components as they are given and checks nothing.
    if (auto valid = model::game_path::validate(element); !valid)
      return std::unexpected(ParseError::format(
          path, fmt::format("enabled mod descriptor path `{}` must be normalized and relative: {}", element,
                            valid.error().display())));
    const auto descriptor_path = launcher_descriptor_path(data_dir, element);
    std::optional<descriptor::LauncherDescriptor> descriptor;
    // Only a not-found answer counts as an absent descriptor; any other failure to look at it,
    // such as a permission error, ends the load.
    if (auto own = fs::file_identity(descriptor_path, fs::FollowLinks::No); !own) {
      if (!own.error().not_found()) return std::unexpected(ParseError::io(descriptor_path, own.error()));
      if (missing) missing->push_back({descriptor_path, position});
    } else {
      auto loaded = descriptor::load_launcher_descriptor(descriptor_path);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      descriptor = std::move(*loaded);
    }
    // The position is the index in enabled_mods, and absent descriptors leave no gap in it.
    // Without a descriptor the id and name can come only from the file name: mod/ugc_123.mod gives
    // id "123" and name "ugc_123", while mod/local.mod gives neither.
    auto mod = playset_mod_from_entry(descriptor_path, position, element, descriptor);
    if (!mod) return std::unexpected(std::move(mod.error()));
    playset.mods.push_back(std::move(*mod));
  }
  return playset;
}

std::expected<Playset, ParseError> Playset::from_dlc_load(const std::filesystem::path& path) {
  return load_dlc_load_playset(path, nullptr);
}

std::expected<std::pair<Playset, std::vector<MissingLauncherDescriptor>>, ParseError> Playset::from_dlc_load_with_missing(
    const std::filesystem::path& path) {
  std::vector<MissingLauncherDescriptor> missing;
  auto playset = load_dlc_load_playset(path, &missing);
  if (!playset) return std::unexpected(std::move(playset.error()));
  return std::pair{std::move(*playset), std::move(missing)};
}

}  // namespace kelm::playset
