/*
 * Checks how per-mod snapshots and a base-game snapshot are gathered into one AST store. Mods and
 * snapshots are matched by position, and collect_semantic_snapshot_inputs turns each usable script
 * file into a bound record with its expected size and parse status. Base-game trees are instead
 * decoded from stored bytes and then served through verified_ast and cached_ast. Undecodable base
 * data still yields a store, while a file bound twice makes the whole collection fail.
 */
#include "kelm/input/inventory/semantic_snapshot_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/index_fixture.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/parse_cache/stored_parsed_script_file.h"

namespace kelm::check {
namespace {

using input::mod_snapshot::ModSemanticSnapshot;
using input::resolve::ResolvedMod;
using model::game_path::GamePathBuf;

ResolvedMod mod(std::string label, std::optional<std::filesystem::path> root) {
  ResolvedMod m;
  m.steam_id_text = std::move(label);
  m.root = std::move(root);
  return m;
}

// Gives every file the same made-up identity of 12 bytes and a digest of 64 "c" characters. A file
// whose status is nullopt gets an identity but no parse_ok entry, which is how an unknown status
// is represented.
ModSemanticSnapshot snapshot_of(std::initializer_list<std::pair<std::string, std::optional<bool>>> files) {
  ModSemanticSnapshot s;
  for (const auto& [path, parse_ok] : files) {
    // The parse result is dereferenced unchecked, so the paths given here must be valid game
    // paths.
    auto game_path = *GamePathBuf::parse(path);
    s.input_identity_by_path[game_path] = {12, std::string(64, 'c')};
    if (parse_ok) s.parse_ok_by_path[game_path] = *parse_ok;
  }
  return s;
}

// A base snapshot whose parsed scripts are the given files (listed as given, repeats included).
std::shared_ptr<game::eu4::base::snapshot::BaseAnalysisSnapshot> base_with(const std::vector<std::string>& paths) {
  std::vector<game::eu4::script::ParsedScriptFile> files;
  for (const auto& path : paths) {
    // The path is written into the source, so each file's text is different and a tree returned
    // for the wrong path would show.
    const std::string source = "# " + path + "\nfx = { }";
    auto parsed = game::eu4::script::parse_cache::parse_clausewitz_for_path(path, source);
    files.push_back(
        game::eu4::script::ParsedScriptFile::make("__game__eu4", std::nullopt, std::move(parsed), false, source));
  }
  // The pointers are collected after files is complete, since growing the vector could move its
  // elements and leave them dangling. The encoding below must run while files is still alive.
  std::vector<const game::eu4::script::ParsedScriptFile*> borrowed;
  for (const auto& f : files) borrowed.push_back(&f);
  auto base = std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
  base->game = "eu4";
  base->parsed_scripts = game::eu4::script::parse_cache::encode_stored_parsed_script_files(borrowed);
  return base;
}

TEST(SemanticSnapshotInputs, BindsTheScriptFilesOfLoadedSnapshotsAndLoadsTheBaseTrees) {
  // Each mod but the first has a reason to bind nothing: b has no snapshot, c has a snapshot but
  // no root, and the fourth lies past the end of the three snapshots.
  const std::vector<ResolvedMod> mods = {mod("a", "/mods/a"), mod("b", "/mods/b"), mod("c", std::nullopt),
                                         mod("beyond the snapshots", "/mods/d")};
  const std::vector<std::optional<ModSemanticSnapshot>> snapshots = {
      snapshot_of({{"common/scripted_effects/e.txt", true}, {"events/x.txt", std::nullopt},
                   {"localisation/x_l_english.yml", true}}),
      std::nullopt, snapshot_of({{"events/c.txt", true}})};
  const auto base = base_with({"common/scripted_effects/base.txt", "events/base.txt"});

  auto store = collect_semantic_snapshot_inputs(mods, snapshots, base, std::filesystem::path("/game"));
  ASSERT_TRUE(store.has_value()) << store.error();
  std::vector<std::string> bound;
  for (const auto& [key, script] : store->snapshot_bound()) bound.push_back(key.first + ":" + key.second);
  // Of the first mod's files the localisation one is left out because it is not a script. The
  // event file is bound although its parse status is unknown.
  EXPECT_THAT(bound, ::testing::ElementsAre("a:common/scripted_effects/e.txt", "a:events/x.txt"));

  // The bound entries are ordered by mod and path, so the first is the scripted effect and the
  // last, read below through rbegin, is the event file.
  const auto& effect = *store->snapshot_bound().begin()->second;
  EXPECT_EQ(effect.recorded_location, std::filesystem::path("/mods/a/common/scripted_effects/e.txt"));
  EXPECT_EQ(effect.file_path, effect.recorded_location);
  EXPECT_EQ(effect.expected_size, 12u);
  EXPECT_EQ(effect.expected_parse_ok, true);
  EXPECT_EQ(store->snapshot_bound().rbegin()->second->expected_parse_ok, std::nullopt);

  // The base game's tree comes back from the store without touching the disk.
  auto tree = store->verified_ast({"__game__eu4", "common/scripted_effects/base.txt", "/game/x", true});
  ASSERT_TRUE(tree.has_value()) << tree.error();
  EXPECT_EQ((*tree)->relative_path, "common/scripted_effects/base.txt");
  // The path is built from the game root and the relative path; the "/game/x" given in the request
  // does not appear in it.
  EXPECT_EQ((*tree)->path, std::filesystem::path("/game/common/scripted_effects/base.txt"));
  EXPECT_EQ((*tree)->source, "# common/scripted_effects/base.txt\nfx = { }");
  // Decoded once: a later request, cached or verified, is the same tree.
  EXPECT_EQ(store->cached_ast("__game__eu4", "common/scripted_effects/base.txt")->value(), *tree);
  auto other = store->cached_ast("__game__eu4", "events/base.txt");
  // Two levels are tested: the outer optional says whether the store has an outcome for the file,
  // the inner value whether that outcome is a tree.
  ASSERT_TRUE(other.has_value() && other->has_value());
  EXPECT_EQ(other->value()->source, "# events/base.txt\nfx = { }");
}

TEST(SemanticSnapshotInputs, BaseTreesThatCannotBeDecodedOnlyCostAWarning) {
  // Two kinds of bad base data: one lists the same path twice, the other keeps just the first half
  // of the encoded bytes.
  for (const auto& base : {base_with({"events/a.txt", "events/a.txt"}), [] {
         auto damaged = base_with({"events/a.txt"});
         damaged->parsed_scripts = damaged->parsed_scripts.first(damaged->parsed_scripts.size() / 2);
         return damaged;
       }()}) {
    auto store = collect_semantic_snapshot_inputs({}, {}, base, std::nullopt);
    ASSERT_TRUE(store.has_value()) << store.error();
    // The whole base is given up: even the path that was encoded properly has no cached tree,
    // while the store itself is still returned.
    EXPECT_FALSE(store->cached_ast("__game__eu4", "events/a.txt").has_value());
  }
}

TEST(SemanticSnapshotInputs, AFileBoundTwiceFailsTheBuild) {
  // The roots differ but the mod label is the same. Entries are keyed by label and game path, so
  // both files claim a:events/x.txt.
  const std::vector<ResolvedMod> mods = {mod("a", "/mods/a"), mod("a", "/mods/a2")};
  const std::vector<std::optional<ModSemanticSnapshot>> snapshots = {snapshot_of({{"events/x.txt", true}}),
                                                                     snapshot_of({{"events/x.txt", true}})};
  auto store = collect_semantic_snapshot_inputs(mods, snapshots, nullptr, std::nullopt);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error(), "duplicate semantic snapshot input for a:events/x.txt");
}

}  // namespace
}  // namespace kelm::check
