/*
 * Runs determine_scan_targets on hand-built initialize parameters and compares the directories it
 * picks, their roles and their order. Its input comes from three places: environment variables,
 * the workspace folders or root URI in the parameters, and files such as kelm.toml, config.toml
 * and mod descriptors. The tests write these into temporary directories first, since the call
 * reads them while it runs. The first two tests cover the variables and the fallback to folders;
 * the last two cover how one folder grows into a playset, and also check the dependencies reported
 * as missing.
 */
#include "kelm_lsp/initialize/scan_targets.h"

#include "server/server_fixture.h"
#include "kelm_lsp/uri/file_uri.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_lsp::scan_targets_tests {
namespace {

using testing::Json;

Json folders(const std::vector<std::string>& uris, Json root_uri = nullptr) {
  // Starts as an explicit array, so an empty `uris` sends `[]` for the folders and not null.
  Json list = Json::array();
  for (const auto& uri : uris) list.push_back({{"uri", uri}, {"name", "w"}});
  return {{"workspaceFolders", list}, {"rootUri", std::move(root_uri)}};
}

TEST(ScanTargets, ChosenByPrecedence) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir dirs;
  // `write` gives the path of the file, so `parent_path` is the directory that the marker file
  // brings into being.
  const auto game = dirs.write("game/.keep", "").parent_path();
  const auto mod = dirs.write("mod/.keep", "").parent_path();
  // Nothing is written here, yet the cases below expect it as a target: a workspace folder is
  // taken without being looked up on disk, while a directory listed in the variable is dropped
  // when it is missing.
  const auto folder = dirs / "folder";
  const auto folder_uri = file_path_to_uri(folder);
  // `dump` adds the quotes and escapes the path, so the JSON texts below splice it in without
  // quotes of their own.
  const std::string game_json = Json(game.string()).dump();
  const std::string mod_json = Json(mod.string()).dump();
  struct Case {
    const char* name;
    std::optional<std::string> manifest;
    std::optional<std::string> targets_json;
    Json params;
    std::vector<ScanTarget> expected;
  };
  // The sources are tried in order: manifest, listed targets, workspace folders, root URI. A
  // manifest that is set ends the search even when it can't be resolved, hence the empty results.
  // In the listed targets a missing directory costs just its own entry, while a malformed entry
  // discards the whole variable; both cases then end at the folders. With `[[game, "game"], [game,
  // "mod"]]` the second entry repeats the directory, so one target remains, as the game. Targets
  // that come from a folder or the root URI get the mod role, even when the URI is that of `game`.
  const std::vector<Case> cases = {
      {"an unresolvable manifest: nothing, and no folders", (dirs / "missing/kelm.toml").string(), std::nullopt,
       folders({folder_uri}), {}},
      {"the manifest wins over the listed targets", (dirs / "missing/kelm.toml").string(),
       R"([{"path": )" + mod_json + R"(, "role": "mod"}])", folders({folder_uri}), {}},
      {"listed objects, unknown keys ignored", std::nullopt,
       R"([{"path": )" + game_json + R"(, "role": "game", "x": 1}, {"role": "mod", "path": )" + mod_json + "}]",
       folders({folder_uri}), {{game, TargetRole::Game}, {mod, TargetRole::Mod}}},
      {"the array form", std::nullopt, "[[" + mod_json + R"(, "mod"]])", folders({}), {{mod, TargetRole::Mod}}},
      {"one directory twice: the first (game) wins", std::nullopt,
       "[[" + game_json + R"(, "game"], [)" + game_json + R"(, "mod"]])", folders({}), {{game, TargetRole::Game}}},
      {"a missing directory is dropped, then the folders", std::nullopt,
       R"([{"path": "/no/such/dir", "role": "mod"}])", folders({folder_uri}), {{folder, TargetRole::Mod}}},
      {"a capitalised role fails the variable", std::nullopt, "[[" + mod_json + R"(, "Mod"]])",
       folders({folder_uri}), {{folder, TargetRole::Mod}}},
      {"a repeated key fails the variable", std::nullopt,
       R"([{"path": )" + mod_json + R"(, "role": "mod", "role": "mod"}])", folders({folder_uri}),
       {{folder, TargetRole::Mod}}},
      {"a missing key fails the variable", std::nullopt, R"([{"path": )" + mod_json + "}]", folders({folder_uri}),
       {{folder, TargetRole::Mod}}},
      {"not an array fails the variable", std::nullopt, "{}", folders({folder_uri}), {{folder, TargetRole::Mod}}},
      {"not UTF-8 fails the variable", std::nullopt, "[\"\xff\"]", folders({folder_uri}), {{folder, TargetRole::Mod}}},
      {"a non-file first folder: only the second, rootUri unread", std::nullopt, std::nullopt,
       folders({"untitled:x", folder_uri}, file_path_to_uri(game)), {{folder, TargetRole::Mod}}},
      {"no folder converts: the root URI", std::nullopt, std::nullopt,
       folders({"http://x/y"}, file_path_to_uri(game)), {{game, TargetRole::Mod}}},
      {"folders repeated", std::nullopt, std::nullopt, folders({folder_uri, folder_uri}), {{folder, TargetRole::Mod}}},
      {"nothing at all", std::nullopt, std::nullopt, Json::object(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that a variable set by one doesn't decide the next: the manifest
    // of the second case would win over the list of the third.
    kelm::testing::ScopedEnv env;
    if (c.manifest) env.set(kProjectManifestVariable, *c.manifest);
    if (c.targets_json) env.set(kTargetsJsonVariable, *c.targets_json);
    EXPECT_EQ(determine_scan_targets(c.params).targets, c.expected);
  }
}

TEST(ScanTargets, AProjectFileOfAnyNameGivesItsModsInOrderAndNoFolders) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir dirs;
  kelm::testing::ScopedEnv env;
  env.set("HOME", dirs.path().string());  // no Steam or game install to discover
  dirs.write("b/descriptor.mod", "name = \"B\"\n");
  dirs.write("a/descriptor.mod", "name = \"A\"\n");
  // The mod paths are relative to the directory of the manifest, so `../b` from `work/` is `b`.
  // They are listed as b, then a, so a result sorted by name would fail.
  const auto manifest = dirs.write("work/project.txt",
                                   "[project]\ngame = \"eu4\"\n\n[[project.mods]]\npath = \"../b\"\nid = \"b\"\n\n"
                                   "[[project.mods]]\npath = \"../a\"\nid = \"a\"\n");
  env.set(kProjectManifestVariable, manifest.string());
  const auto targets = determine_scan_targets(folders({file_path_to_uri(dirs / "folder")})).targets;
  // Stops here on a wrong count, because the lines below index both entries. Two also means that
  // the workspace folder passed in was not added.
  ASSERT_EQ(targets.size(), 2u);
  // Both sides are made canonical, so a `..` kept from the manifest or a link in the temporary
  // path makes no difference.
  EXPECT_EQ(std::filesystem::weakly_canonical(targets[0].path), std::filesystem::weakly_canonical(dirs / "b"));
  EXPECT_EQ(std::filesystem::weakly_canonical(targets[1].path), std::filesystem::weakly_canonical(dirs / "a"));
  EXPECT_EQ(targets[0].role, TargetRole::Mod);
  EXPECT_EQ(targets[1].role, TargetRole::Mod);
}

// A workspace folder is read as `kelm check <folder>` reads it: the folder as one mod after the
// dependencies its kelm.toml lists (with `path = "."` for the folder itself), in the file's order;
// a kelm.toml listing mods without the folder gives its playset, every mod the modder's; else the
// folder over the game of the project file or of the user configuration.
TEST(ScanTargets, AWorkspaceFolderGivesItsPlayset) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir dirs;
  // Two steps up, from `game/common/.keep` to `game`.
  const auto game = dirs.write("game/common/.keep", "").parent_path().parent_path();
  const auto configured = dirs.write("configured/common/.keep", "").parent_path().parent_path();
  const auto other = dirs.write("other/descriptor.mod", "name = \"Other\"\n").parent_path();
  const auto later = dirs.write("later/descriptor.mod", "name = \"Later\"\n").parent_path();
  struct Expected {
    const char* where;  // relative to the work folder; "folder" is the folder, "configured" the configured game
    TargetRole role;
    bool dependency = false;
  };
  struct Case {
    const char* name;
    std::optional<std::string> project;  // the folder's kelm.toml
    bool game_configured;                // whether config.toml names `configured`
    std::vector<Expected> expected;
    std::vector<std::string> missing;  // the names of listed mods not found
    bool problem = false;              // whether the kelm.toml is said to be unreadable
  };
  // Read from `folder/kelm.toml`, `../game` is the link `game` beside the folder.
  const std::string game_table = "[project]\ngame = \"eu4\"\ngame_path = \"../game\"\n";
  // Begins with a newline so that entries can be chained after the game table or after each other.
  const auto listed = [](const char* path) { return fmt::format("\n[[project.mods]]\npath = \"{}\"\n", path); };
  // Every case with a kelm.toml also has a configured game, which shows that `game_path` in the
  // project file wins over config.toml, and that the configured game returns when the file can't
  // be parsed. The folder keeps its place in the list: `../other`, `.`, `../later` gives game,
  // other, folder, later, with other and later marked as dependencies. Without `.` in the list,
  // the same two mods are plain targets and the folder is left out.
  const std::vector<Case> cases = {
      {"no project file, no game configured: the folder alone", std::nullopt, false, {{"folder", TargetRole::Mod}}},
      {"no project file: the folder over the configured game", std::nullopt, true,
       {{"configured", TargetRole::Game}, {"folder", TargetRole::Mod}}},
      {"a project file listing the folder: the other mods are its dependencies, in the file's order",
       game_table + listed("../other") + listed(".") + listed("../later"), true,
       {{"game", TargetRole::Game}, {"other", TargetRole::Mod, true}, {"folder", TargetRole::Mod},
        {"later", TargetRole::Mod, true}}},
      {"a listed dependency found nowhere is missing", game_table + listed("../gone") + listed("."), true,
       {{"game", TargetRole::Game}, {"folder", TargetRole::Mod}}, {"gone"}},
      {"a project file listing mods without the folder gives its playset",
       game_table + listed("../other") + listed("../later"), true, {{"game", TargetRole::Game}, {"other", TargetRole::Mod}, {"later", TargetRole::Mod}}},
      {"a project file naming only the game: the folder over that game", game_table, true,
       {{"game", TargetRole::Game}, {"folder", TargetRole::Mod}}},
      {"an unreadable project file: the folder over the configured game", "[project\n", true,
       {{"configured", TargetRole::Game}, {"folder", TargetRole::Mod}}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, or the kelm.toml of one case would still be there for a later
    // one that expects none.
    kelm::testing::TempDir work;
    const auto folder = work.write("folder/.keep", "").parent_path();
    if (c.project) work.write("folder/kelm.toml", *c.project);
    // Relative project paths name siblings of the folder.
    std::filesystem::create_directory_symlink(game, work / "game");
    // `../gone` gets no link, which is what makes that dependency missing.
    std::filesystem::create_directory_symlink(other, work / "other");
    std::filesystem::create_directory_symlink(later, work / "later");
    const std::string game_path = "[game_path]\neu4 = " + Json(configured.string()).dump() + "\n";
    // Written in every pass, empty if need be, because the configuration directory outlives the
    // loop and would keep the text of the case before.
    isolated.config_dir.write("config.toml", c.game_configured ? game_path : "");
    std::vector<ScanTarget> expected;
    for (const auto& [where, role, dependency] : c.expected) {
      // As a string_view, `==` compares the characters; on the plain pointers it would compare
      // addresses.
      const std::string_view at = where;
      // `configured` lies outside the work directory and is expected by its real path; the others
      // are expected by the path through their link, not by the directory the link leads to.
      const std::filesystem::path path =
          at == "folder" ? folder : at == "configured" ? configured : work.path() / where;
      expected.push_back(ScanTarget{path, role, dependency});
    }
    const auto workspace = determine_scan_targets(folders({file_path_to_uri(folder)}));
    EXPECT_EQ(workspace.targets, expected);
    std::vector<std::string> missing;
    // An entry from a project file is named after the last part of its path, `gone` for `../gone`,
    // and points to the kelm.toml that lists it.
    for (const auto& m : workspace.missing) {
      missing.push_back(m.name);
      EXPECT_EQ(m.listed_in, folder / "kelm.toml");
      EXPECT_THAT(missing_dependency_message(m), ::testing::HasSubstr("kelm.toml lists the mod \"" + m.name + "\""));
    }
    EXPECT_EQ(missing, c.missing);
    // A parse failure is reported once and still yields targets; a missing dependency doesn't
    // count as a problem.
    EXPECT_EQ(workspace.problems.size(), c.problem ? 1u : 0u);
  }
}

// A folder read as one mod loads, before it, the mods its descriptor names as dependencies,
// found by descriptor name among the launcher's descriptors in the game's user `mod/` folder
// and the Workshop items of the configured Steam; one found nowhere is listed as missing.
TEST(ScanTargets, AFolderAloneLoadsItsDependenciesFirst) {
  testing::IsolatedEnvironment isolated;
  kelm::testing::TempDir dirs;
  kelm::testing::ScopedEnv env;
  env.set("HOME", dirs.path().string());
  const auto base = dirs.write("base/descriptor.mod", "name = \"Base\"\n").parent_path();
  // The item is found by the name in its descriptor, "Middle", not by its directory `42`. It
  // depends on Base in turn, so the order of loading has to follow dependencies of dependencies.
  const auto workshop = dirs.write("steam/steamapps/workshop/content/236850/42/descriptor.mod",
                                   "name = \"Middle\"\ndependencies = { \"Base\" }\n")
                            .parent_path();
  // A launcher descriptor stands apart from its mod: the target is the directory in its `path`,
  // not the place of the `.mod` file.
  dirs.write("user/mod/base.mod", "name = \"Base\"\npath = " + Json(base.string()).dump() + "\n");
  // Middle is named before Base on purpose, against the order in which they must load.
  const auto folder =
      dirs.write("folder/descriptor.mod", "name = \"Mine\"\ndependencies = { \"Middle\" \"Gone Mod\" \"Base\" }\n")
          .parent_path();
  isolated.config_dir.write("config.toml", "paradox_data_path = " + Json((dirs / "user").string()).dump() +
                                               "\nsteam_root_path = " + Json((dirs / "steam").string()).dump() + "\n");
  const auto workspace = determine_scan_targets(folders({file_path_to_uri(folder)}));
  // Base comes first because Middle needs it, and once although both Mine and Middle name it. No
  // game is configured, so no game target leads the list.
  const std::vector<ScanTarget> expected = {
      {base, TargetRole::Mod, true}, {workshop, TargetRole::Mod, true}, {folder, TargetRole::Mod}};
  EXPECT_EQ(workspace.targets, expected);
  // For a name taken from a descriptor, the entry holds the mod's folder, where a project file's
  // entry holds the path of the kelm.toml.
  EXPECT_EQ(workspace.missing, (std::vector<MissingDependency>{{folder, "Gone Mod"}}));
  EXPECT_THAT(missing_dependency_message(workspace.missing.front()),
              ::testing::AllOf(::testing::HasSubstr("\"Gone Mod\""), ::testing::HasSubstr("kelm.toml"),
                               ::testing::HasSubstr("kelm config set paradox-data-path")));
}

}  // namespace
}  // namespace kelm_lsp::scan_targets_tests
