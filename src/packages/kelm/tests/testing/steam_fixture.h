#pragma once
// Test helper: a home directory with a Steam installation and the game's user-data directory
// laid out as the Steam client and the launcher leave them, for tests that discover Steam,
// Workshop items and the launcher playset. Steam and the game are absent on test machines.
//
//   <home>/.local/share/Steam                                   the Steam root
//     steamapps/libraryfolders.vdf                              the root, then added libraries
//   <library>/steamapps/appmanifest_236850.acf                  when the game is installed
//   <library>/steamapps/common/Europa Universalis IV/
//   <library>/steamapps/workshop/appworkshop_236850.acf         the library's Workshop manifest
//   <library>/steamapps/workshop/content/236850/<id>/           Workshop items
//   <home>/.local/share/Paradox Interactive/Europa Universalis IV   dlc_load.json, mod/*.mod
//
// `use_as_home()` points HOME at the fixture (and clears the XDG and kelm overrides) for as
// long as the returned object lives.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::testing {

inline constexpr std::uint32_t kEu4AppId = 236850;

class SteamFixture {
 public:
  struct WorkshopEntry {
    std::string id;
    std::string manifest = "1000";  // "-1": listed but not downloaded
  };

  SteamFixture() {
    std::filesystem::create_directories(steam_root() / "steamapps");
    std::filesystem::create_directories(user_dir() / "mod");
    libraries_.push_back(steam_root());
    write_library_list();
  }

  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path steam_root() const { return home() / ".local/share/Steam"; }
  std::filesystem::path user_dir() const { return home() / ".local/share/Paradox Interactive/Europa Universalis IV"; }
  std::filesystem::path game_dir(const std::filesystem::path& library) const {
    return library / "steamapps/common/Europa Universalis IV";
  }
  std::filesystem::path content_root(const std::filesystem::path& library) const {
    return library / "steamapps/workshop/content" / std::to_string(kEu4AppId);
  }
  std::filesystem::path workshop_manifest(const std::filesystem::path& library) const {
    return library / fmt::format("steamapps/workshop/appworkshop_{}.acf", kEu4AppId);
  }

  // A second library folder below the home directory, listed after the root.
  std::filesystem::path add_library(std::string_view name) {
    auto lib = home() / name;
    std::filesystem::create_directories(lib / "steamapps");
    libraries_.push_back(lib);
    write_library_list();
    return lib;
  }

  // The game's app manifest and install directory in `library`; returns the directory.
  std::filesystem::path install_game(const std::filesystem::path& library) {
    write(library / fmt::format("steamapps/appmanifest_{}.acf", kEu4AppId),
          fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"Europa Universalis IV\"\n"
                      "\t\"installdir\"\t\t\"Europa Universalis IV\"\n}}\n",
                      kEu4AppId));
    std::filesystem::create_directories(game_dir(library));
    return game_dir(library);
  }

  // Workshop items in `library`: their content directories (each with a descriptor.mod)
  // and the library's manifest listing all of them.
  void set_workshop_items(const std::filesystem::path& library, const std::vector<WorkshopEntry>& items) {
    std::string listed;
    for (const auto& item : items) {
      listed += fmt::format("\t\t\"{}\"\n\t\t{{\n\t\t\t\"size\"\t\t\"1024\"\n\t\t\t\"timeupdated\"\t\t\"1700000000\"\n"
                            "\t\t\t\"manifest\"\t\t\"{}\"\n\t\t}}\n",
                            item.id, item.manifest);
      write(content_root(library) / item.id / "descriptor.mod",
            fmt::format("name = \"Item {}\"\nremote_file_id = \"{}\"\n", item.id, item.id));
    }
    std::filesystem::create_directories(content_root(library));
    write(workshop_manifest(library), workshop_manifest_text(std::to_string(kEu4AppId), listed));
  }

  // The text of an appworkshop_<app>.acf with `items` as the body of WorkshopItemsInstalled.
  static std::string workshop_manifest_text(std::string_view appid, std::string_view items) {
    return fmt::format("\"AppWorkshop\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"SizeOnDisk\"\t\t\"1024\"\n"
                       "\t\"WorkshopItemsInstalled\"\n\t{{\n{}\t}}\n}}\n",
                       appid, items);
  }

  // A launcher descriptor mod/<name> in the user-data directory.
  std::filesystem::path write_launcher_descriptor(std::string_view name, std::string_view text) const {
    return write(user_dir() / "mod" / name, text);
  }

  // dlc_load.json with `enabled_mods`.
  std::filesystem::path write_dlc_load(const std::vector<std::string>& enabled_mods) const {
    std::string list;
    for (const auto& m : enabled_mods) list += (list.empty() ? "\"" : ", \"") + m + "\"";
    return write(user_dir() / "dlc_load.json", fmt::format("{{\"enabled_mods\": [{}], \"disabled_dlcs\": []}}", list));
  }

  static std::filesystem::path write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // HOME at the fixture, XDG and kelm directory overrides cleared, until the result dies.
  std::unique_ptr<ScopedEnv> use_as_home() const {
    auto env = std::make_unique<ScopedEnv>();
    env->set("HOME", home().string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KELM_CONFIG_DIR"}) env->unset(name);
    return env;
  }

 private:
  void write_library_list() const {
    std::string body;
    for (std::size_t i = 0; i < libraries_.size(); ++i)
      body += fmt::format("\t\"{}\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t}}\n", i, libraries_[i].string());
    write(steam_root() / "steamapps/libraryfolders.vdf", fmt::format("\"libraryfolders\"\n{{\n{}}}\n", body));
  }

  TempDir dir_;
  std::vector<std::filesystem::path> libraries_;
};

}  // namespace kelm::testing
