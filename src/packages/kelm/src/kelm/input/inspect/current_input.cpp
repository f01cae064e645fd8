/*
 * Inspects the input EU4 analysis would run on and later turns it into a request. One `Inspection`
 * object runs its steps in a fixed order over shared members: configuration, game, playset, base
 * data, readiness. A step that fails does not stop the later ones, which work with whatever is
 * known by then. `prepare_excluding` then consumes the prepared part and applies the caller's
 * exclusions before it builds the request.
 */
#include "kelm/input/inspect/current_input.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/input/config/config_dir.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/platform/dirs/dirs.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "kelm/playset/steam/steam_id.h"
#include "kelm/playset/steam/steam_install.h"
#include "kelm/playset/steam/workshop_catalog.h"

namespace kelm::input::inspect {
namespace {

constexpr std::uint32_t kEu4AppId = 236850;
// Doubles as a marker: `detect_playset` compares a mod's error with this text to tell a missing
// catalog from a fault of the mod itself.
constexpr std::string_view kCatalogUnavailable = "Steam Workshop installation data is unavailable";

// Serves a single run, because `run` moves the members out. It holds `base_data` by reference, so
// the caller's object must outlive it.
class Inspection {
 public:
  explicit Inspection(const BaseGameData& base_data) : base_data_(base_data) {}

  // The order matters: locating the game needs the completed configuration, selecting base data
  // needs the game version, and readiness reads the results of all the others.
  CurrentEu4Input run() {
    load_configuration();
    locate_game();
    detect_playset();
    inspect_base_data();
    decide_readiness();
    // Missing base data does not prevent this, since analysis can also run without it. The
    // entries, playset path and base identity were already stored by the earlier steps.
    if (result_.game.install_path && result_.game.version) {
      prepared_.config = config_;
      prepared_.game_root = *result_.game.install_path;
      result_.prepared = std::move(prepared_);
    }
    return std::move(result_);
  }

 private:
  void raise(std::string id, std::string title, std::string detail, std::string action) {
    result_.issues.push_back({std::move(id), std::move(title), std::move(detail), std::move(action)});
  }

  void load_configuration() {
    auto dir = config::get_config_dir_path();
    if (!dir)
      raise("config_directory_unavailable", "Configuration directory is unavailable", dir.error().display(),
            "Select the Steam, EU4, and Paradox data paths in Kelm.");
    auto steam_root = playset::steam::find_steam_root_path();
    auto user_dir = platform::dirs::eu4_user_dir();
    if (dir) {
      auto file = config::config_file_path(*dir);
      std::error_code ec;
      // A missing file is not an issue: the defaults stay and the discovered paths below complete
      // them.
      if (std::filesystem::is_regular_file(file, ec)) {
        if (auto loaded = config::Config::load_config(file))
          config_ = std::move(*loaded);
        else
          raise("config_invalid", "Kelm configuration could not be read",
                fmt::format("{}: {}", file.native(), loaded.error().display()),
                "Correct config.toml or select the paths again in Kelm.");
      }
    }
    // Discovered paths only fill gaps. This must follow the load, which replaces `config_` as a
    // whole.
    if (!config_.steam_root_path) config_.steam_root_path = steam_root;
    if (!config_.paradox_data_path) config_.paradox_data_path = user_dir;
  }

  void locate_game() {
    auto found = base_data_.resolve_game_root_and_version(config_);
    if (!found) {
      raise("eu4_install_unavailable", "Europa Universalis IV is not ready", found.error(),
            "Select the EU4 installation directory.");
      return;
    }
    result_.game.version = found->version;
    result_.game.install_path = found->root;
    // Replaces any configured entry, so the configuration copied into the prepared input names the
    // same root that was inspected.
    config_.game_path["eu4"] = found->root;
  }

  // Accepts either the game's own data directory or its parent. For `/data/Paradox` it tries
  // `/data/Paradox/dlc_load.json`, then `/data/Paradox/Europa Universalis IV/dlc_load.json`. If
  // neither exists it returns the first, so the read error that follows names a path.
  std::filesystem::path playset_file(const std::filesystem::path& data_dir) const {
    std::vector<std::filesystem::path> candidates = {data_dir};
    if (data_dir.filename() != "Europa Universalis IV") candidates.push_back(data_dir / "Europa Universalis IV");
    for (const auto& candidate : candidates) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate / "dlc_load.json", ec)) return candidate / "dlc_load.json";
    }
    return candidates.front() / "dlc_load.json";
  }

  // Reads the launcher's playset and inspects each entry. Broken mods stay in both the detected
  // and the prepared list, with their error, so that positions keep matching the launcher's order.
  void detect_playset() {
    if (!config_.paradox_data_path) {
      raise("paradox_data_unavailable", "EU4 user data directory is not configured",
            "Kelm could not determine where the current EU4 dlc_load.json lives.", "Select the EU4 user data directory.");
      return;
    }
    auto path = playset_file(*config_.paradox_data_path);
    prepared_.playset_path = path;
    auto read = playset::Playset::from_dlc_load_with_missing(path);
    if (!read) {
      raise("current_playset_unavailable", "Current EU4 playset could not be read",
            fmt::format("{}: {}", path.native(), read.error().display()),
            "Start the EU4 Launcher and select a playset, then retry.");
      return;
    }
    auto& [playset, missing] = *read;

    // Stays empty when discovery fails. The entries are still inspected, so mods with a fault of
    // their own report that instead.
    std::optional<playset::steam::SteamWorkshopCatalog> catalog;
    if (!config_.steam_root_path) {
      raise("workshop_catalog_unavailable", "Steam Workshop installation data is unavailable",
            "Steam is not configured or discoverable", "Select the Steam installation directory and retry.");
    } else if (auto built = playset::steam::SteamWorkshopCatalog::discover_from_steam_root(*config_.steam_root_path,
                                                                                           kEu4AppId)) {
      catalog = std::move(*built);
    } else {
      raise("workshop_catalog_unavailable", "Steam Workshop installation data is unavailable", built.error().display(),
            "Select the Steam installation directory and retry.");
    }

    DetectedPlayset detected{.source_path = path};
    std::vector<OmittedPlaysetMod> omitted;
    for (std::size_t i = 0; i < playset.mods.size(); ++i) {
      // Positions shown to the user count from 1, while `missing` counts from 0: the second mod
      // has i = 1, matches a missing position of 1 and is reported as 2.
      std::uint64_t position = i + 1;
      bool descriptor_missing = false;
      std::filesystem::path missing_path;
      for (const auto& m : missing)
        if (m.position == i) {
          descriptor_missing = true;
          missing_path = m.descriptor_path;
        }
      // A copy, which `inspect_entry` completes with path and identity before it moves into the
      // prepared entries.
      auto entry = playset.mods[i];
      auto mod = inspect_entry(entry, position, descriptor_missing, missing_path, catalog);
      if (mod.source_error) {
        // The missing catalog has already raised one issue, so it is not repeated for each mod;
        // the mod still counts as omitted.
        bool catalog_only = *mod.source_error == kCatalogUnavailable;
        if (!catalog_only)
          raise(fmt::format("workshop_mod_unavailable_{}", position), fmt::format("Workshop mod {} is not ready", mod.name),
                *mod.source_error, action_for(*mod.source_error, descriptor_missing));
        omitted.push_back({mod.id, mod.name, position, *mod.source_error});
      }
      prepared_.entries.push_back({std::move(entry), mod.id, mod.name, position, mod.source_error});
      detected.mods.push_back(std::move(mod));
    }

    auto total = detected.mods.size();
    // Returning here leaves `result_.playset` empty, which makes the input blocked. A playset with
    // no mods at all does not take this branch and is stored as an empty list.
    if (total > 0 && omitted.size() == total) {
      raise("no_available_workshop_mods", "No installed Workshop mods remain to analyze",
            "Every enabled Workshop item in the current playset is unavailable.",
            "Repair the missing items or select another playset in the EU4 Launcher.");
      return;
    }
    if (!omitted.empty()) {
      // Counted before `omitted` is moved away: 5 mods with 2 omitted give 3 included.
      auto included = total - omitted.size();
      result_.recovery = AvailableInputRecovery{total, std::move(omitted), included};
    }
    result_.playset = std::move(detected);
  }

  // Chooses the advice from the wording of the error. These fragments must match the messages of
  // the Workshop lookup; an error worded differently gets the repair advice, unless the descriptor
  // is missing.
  static std::string action_for(const std::string& error, bool descriptor_missing) {
    auto is_missing_item = [&] {
      return (error.starts_with("Workshop item ") &&
              (error.find(" is absent from appworkshop_") != std::string::npos ||
               error.find(" has manifest = -1 in ") != std::string::npos ||
               error.find(" has no content directory ") != std::string::npos));
    };
    if (descriptor_missing || is_missing_item())
      return "Analyze the remaining installed mods, or remove/reinstall this item in the EU4 Launcher.";
    return "Repair or redownload this Workshop item in Steam.";
  }

  // Fills the entry's path and identity when the item is usable.
  DetectedPlaysetMod inspect_entry(playset::PlaysetMod& entry, std::uint64_t position, bool descriptor_missing,
                                   const std::filesystem::path& missing_path,
                                   const std::optional<playset::steam::SteamWorkshopCatalog>& catalog) const {
    // The checks run in order and the first failure decides the error. Until all have passed,
    // `entry` is left untouched.
    DetectedPlaysetMod mod;
    mod.id = entry.steam_id ? *entry.steam_id : fmt::format("playset-entry-{}", position);
    mod.name = !descriptor_missing && entry.name ? *entry.name : "Unknown mod";
    mod.position = position;
    mod.enabled = entry.enabled;
    // Returns a copy of `mod` with the fields filled so far, so a broken mod still shows its id,
    // name and position.
    auto fail = [&](std::string error) {
      mod.source_error = std::move(error);
      return mod;
    };
    if (descriptor_missing)
      return fail(fmt::format("launcher descriptor {} does not exist; EU4 skips this entry", missing_path.native()));
    if (!entry.steam_id) return fail("playset entry has no Workshop id");
    // Known before the item is checked: a broken item's page is where the user repairs it.
    mod.workshop_id = *entry.steam_id;
    auto workshop_id = playset::steam::SteamId::from_str(*entry.steam_id);
    if (!workshop_id) return fail(workshop_id.error());
    // Checked after the id, so an entry with a malformed id reports that rather than the missing
    // catalog.
    if (!catalog) return fail(std::string(kCatalogUnavailable));
    auto item = catalog->require_item(*workshop_id);
    if (!item) return fail(item.error().display());
    auto identity = (*item)->identity();
    if (!identity) return fail(identity.error().display());
    auto descriptor_path = (*item)->path / "descriptor.mod";
    auto descriptor = playset::descriptor::load_descriptor(descriptor_path);
    if (!descriptor) return fail(descriptor.error().display());
    if (descriptor->name.empty())
      return fail(fmt::format("Workshop descriptor {} has an empty name", descriptor_path.native()));

    // Replaces the raw text stored above with the parsed id's own form.
    mod.workshop_id = workshop_id->as_str();
    mod.workshop_manifest_id = identity->manifest_id.as_str();
    mod.version = descriptor->version;
    mod.declared_dependencies = descriptor->dependencies;
    mod.descriptor_path = descriptor_path;
    entry.path = (*item)->path;
    entry.workshop_identity = *identity;
    return mod;
  }

  // Maps the lookup's three outcomes: an error means stale, an empty result means missing, and an
  // identity means ready.
  void inspect_base_data() {
    auto& base = result_.base_data;
    // Without a version no lookup is possible. Only the state and detail say so; no issue is
    // raised here.
    if (!result_.game.version) {
      base = {BaseDataState::Missing, std::nullopt, "EU4 must be located before matching base data can be selected."};
      return;
    }
    const auto& version = *result_.game.version;
    base.version = version;
    auto installed = base_data_.installed_base_snapshot_identity("eu4", version);
    if (!installed) {
      base.state = BaseDataState::Stale;
      base.detail = installed.error();
      raise("base_data_stale", "Installed EU4 base data is stale or invalid", installed.error(),
            "Reinstall base data for the detected EU4 version.");
    } else if (!*installed) {
      base.state = BaseDataState::Missing;
      base.detail = fmt::format("Base data for EU4 {} is not installed.", version);
      raise("base_data_missing", "Matching EU4 base data is missing", base.detail,
            "Install base data for the detected EU4 version.");
    } else {
      base.state = BaseDataState::Ready;
      base.detail = fmt::format("Installed base data identity: {}", resolve::base_snapshot_identity_text(**installed));
      // Kept so that a later request can demand exactly this snapshot.
      prepared_.base_identity = **installed;
    }
  }

  // Issues alone do not block. An unreadable configuration file, for example, still allows `Ready`
  // when the discovered paths lead to a game, a playset and base data.
  void decide_readiness() {
    bool blocked = !result_.game.install_path || !result_.game.version || !result_.playset ||
                   result_.base_data.state != BaseDataState::Ready;
    result_.readiness = blocked            ? InputReadiness::Blocked
                        : result_.recovery ? InputReadiness::ReadyWithOmissions
                                           : InputReadiness::Ready;
  }

  const BaseGameData& base_data_;
  config::Config config_;
  CurrentEu4Input result_;
  PreparedCurrentInput prepared_;
};

}  // namespace

CurrentEu4Input inspect_current_eu4_input(const BaseGameData& base_data) { return Inspection(base_data).run(); }

// Callable only on an rvalue because it moves the configuration and mods out of `prepared`.
// Excluded positions that match no entry are ignored.
std::expected<PreparedAnalysisInput, std::string> CurrentEu4Input::prepare_excluding(
    const std::set<std::uint64_t>& excluded, bool use_base_data) && {
  if (!prepared) return std::unexpected("the game or Steam Workshop data is not ready; see the issues");
  // Base data is required only when the caller asks for it, so an input blocked for that reason
  // alone can still be analyzed without it.
  if (use_base_data && !prepared->base_identity)
    return std::unexpected(
        "the EU4 base data is not ready; install or build it, or analyze without the game base (--no-game-base)");
  std::vector<playset::PlaysetMod> included;
  std::vector<OmittedPlaysetMod> omitted;
  for (auto& entry : prepared->entries) {
    if (excluded.contains(entry.position)) {
      // A broken mod keeps its own error as the reason even when the user excluded it.
      omitted.push_back({entry.id, entry.name, entry.position, entry.source_error.value_or("excluded by the user")});
      continue;
    }
    // Broken mods are not dropped silently: with mod 2 broken, the call fails unless `excluded`
    // contains 2.
    if (entry.source_error)
      return std::unexpected(fmt::format("mod #{} {} cannot be analyzed ({}); exclude it to analyze the rest",
                                         entry.position, entry.name, *entry.source_error));
    included.push_back(std::move(entry.mod));
  }
  if (included.empty()) return std::unexpected("no mods remain to analyze");

  request::InputRequest request(request::InputSource::from_path(prepared->playset_path), std::move(prepared->config));
  // Supplies the filtered mods directly; the playset path given as source still names the full
  // playset.
  request.playset_override = playset::Playset{"Current EU4 playset", std::move(included)};
  request.inspected_game_root = prepared->game_root;
  if (use_base_data) {
    // Both the expected identity and the lease come from the snapshot seen during inspection,
    // tying the request to that one.
    request.expected_base_identity = resolve::base_snapshot_identity_text(*prepared->base_identity);
    request = std::move(request).with_base_snapshot_lease(*prepared->base_identity);
  }
  PreparedAnalysisInput out{std::move(request), std::nullopt};
  if (!omitted.empty()) out.omitted = std::move(omitted);
  return out;
}

}  // namespace kelm::input::inspect
