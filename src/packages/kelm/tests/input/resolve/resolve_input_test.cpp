/*
 * Covers the way from a playset or a kelm.toml to a resolved input: finding mod directories,
 * ordering, Workshop identities and their keys, the game base, and the error for each failure. The
 * fixture builds a Steam tree in which two Workshop items exist, and a fake supplies the game
 * base, so resolve_input and its summary, targets and manifest siblings can be run on the same
 * request and compared. The ProjectInput tests skip that stage and pass a project table in memory
 * to load_project_input, which yields the playset that resolution starts from.
 */
#include "kelm/input/resolve/resolve_input.h"

#include <gtest/gtest.h>

#include "input/resolve/fake_base_game_data.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm/input/resolve/load_input_source.h"
#include "kelm/input/resolve/resolve_mods.h"
#include "kelm/input/resolve/workshop_check.h"
#include "kelm/logging/log.h"
#include "testing/steam_fixture.h"

namespace kelm::input::resolve {
namespace {

using playset::PlaysetMod;
using playset::steam::SteamId;
using playset::steam::WorkshopInstallIdentity;
using request::InputRequest;
using request::InputSource;
using testing::FakeBaseGameData;
using kelm::testing::SteamFixture;

// Both numbers are dereferenced without a check, so callers must pass text that parses as an id.
WorkshopInstallIdentity identity(std::string_view id, std::string_view manifest) {
  return {236850, *SteamId::from_str(id), *SteamId::from_str(manifest)};
}

// Two Workshop items in the Steam root's library, the launcher playset naming both, and a
// local mod directory beside the playset file.
class ResolveInputTest : public ::testing::Test {
 protected:
  ResolveInputTest() {
    // The manifest numbers 1000 and 2000 are what validation observes later. A test gets a
    // mismatch by expecting another number for the same item.
    steam.set_workshop_items(steam.steam_root(), {{"111", "1000"}, {"222", "2000"}});
    for (const auto* id : {"111", "222"})
      steam.write_launcher_descriptor(
          fmt::format("ugc_{}.mod", id),
          fmt::format("name = \"Item {}\"\npath = \"{}\"\nremote_file_id = \"{}\"\n", id,
                      (steam.content_root(steam.steam_root()) / id).string(), id));
    // The directory is left without a descriptor.mod, which the summary test relies on for its
    // "does not exist" message.
    std::filesystem::create_directories(steam.user_dir() / "Local Mod");
  }

  // The override supplies the mods directly, so dlc_load.json need not exist. Its path still
  // matters: errors are reported against it, and local mods are looked for in its directory.
  InputRequest playset_request(std::vector<PlaysetMod> mods) {
    InputRequest request(InputSource::from_path(steam.user_dir() / "dlc_load.json"), config);
    request.playset_override = playset::Playset{"test", std::move(mods)};
    return request;
  }

  // The mod points at the installed item, while the manifest is the one the playset claims.
  // Passing anything but the installed number makes the identity check fail.
  PlaysetMod workshop_mod(std::string_view id, std::string_view manifest, std::uint64_t position) {
    PlaysetMod mod;
    mod.position = position;
    mod.steam_id = std::string(id);
    mod.path = steam.content_root(steam.steam_root()) / id;
    mod.workshop_identity = identity(id, manifest);
    return mod;
  }

  // No path is set, so resolution has to find the directory through the name. The id becomes the
  // label, and a test may change it without changing which directory is found.
  PlaysetMod local_mod(std::string_view name, std::optional<std::uint64_t> position) {
    PlaysetMod mod;
    mod.position = position;
    mod.name = std::string(name);
    mod.id = std::string(name);
    return mod;
  }

  std::vector<std::string> labels(const ResolvedInput& input) {
    std::vector<std::string> out;
    for (const auto& mod : input.mods) out.push_back(mod.steam_id_text);
    return out;
  }

  SteamFixture steam;
  config::Config config;
  // The fake starts without a game root, so a test that needs the game base has to set one first.
  FakeBaseGameData base;
};

TEST(InputSource, OnlyExactlyKelmTomlIsAProject) {
  for (auto [path, project] : std::vector<std::pair<std::string, bool>>{{"a/kelm.toml", true},
                                                                        {"kelm.toml", true},
                                                                        {"a/KELM.TOML", false},
                                                                        {"a/kelm.toml.bak", false},
                                                                        {"a/dlc_load.json", false}})
    EXPECT_EQ(InputSource::from_path(path).is_project(), project) << path;
}

TEST_F(ResolveInputTest, LauncherPlaysetWithoutGameBase) {
  // The items are listed in reverse so that the result can be seen to keep the launcher's order.
  // Their directories come from the ugc descriptors that the fixture wrote.
  steam.write_dlc_load({"mod/ugc_222.mod", "mod/ugc_111.mod"});
  InputRequest request(InputSource::from_path(steam.user_dir() / "dlc_load.json"), config);
  auto resolved = resolve_input(request, false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(labels(*resolved), (std::vector<std::string>{"222", "111"}));
  EXPECT_EQ(resolved->mods[0].root, steam.content_root(steam.steam_root()) / "222");
  EXPECT_EQ(resolved->mods[0].descriptor_path, steam.content_root(steam.steam_root()) / "222/descriptor.mod");
  EXPECT_FALSE(resolved->game_root);
  // No identity was recorded, so no key and no product manifest.
  EXPECT_EQ(resolved->workshop_snapshot_keys, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_FALSE(resolved->product_input_manifest);
}

// Entries with a position come first in ascending order, here 2 and then 5, and those without one
// follow in the order of the list, here 111 and then 222.
TEST_F(ResolveInputTest, OrderByPositionThenFileOrder) {
  std::vector<PlaysetMod> mods = {local_mod("Local Mod", 5), workshop_mod("111", "1000", 0),
                                  local_mod("Local Mod", 2), workshop_mod("222", "2000", 0)};
  // The helper always sets a position for Workshop mods, so it is cleared again here.
  mods[1].position.reset();
  mods[3].position.reset();
  // Both local entries resolve to the same directory, and only a different id lets the labels tell
  // them apart.
  mods[2].id = "second";
  auto resolved = resolve_input(playset_request(mods), false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(labels(*resolved), (std::vector<std::string>{"second", "Local Mod", "111", "222"}));
  EXPECT_EQ(resolved->mods[1].root, steam.user_dir() / "Local Mod");
}

TEST_F(ResolveInputTest, WorkshopIdentitiesGiveKeysAndAManifest) {
  // The patterns are unsorted and contain a duplicate on purpose. The key must come out the same
  // as for "a", "b" below, so order and repetition of patterns have no effect on it.
  config.extra_ignore_patterns = {"b", "a", "a"};
  auto resolved = resolve_input(playset_request({workshop_mod("111", "1000", 0), workshop_mod("222", "2000", 1)}),
                                false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  // Checked with b3sum over the length-prefixed fields, the recovery scorer's and the semantic
  // indexer's identities last.
  EXPECT_EQ(resolved->workshop_snapshot_keys[0], "6f9c5923d7ffa6d7a94d9e8d7b74e94c8e795d81dc7f578b20898aed8091db11");
  ASSERT_TRUE(resolved->product_input_manifest);
  EXPECT_EQ(resolved->product_input_manifest->digest,
            "5029edd559f1106f3d0c3cb6a672796f7b0de9602d2fb9cb6c8cdf65fd49c99c");
  EXPECT_EQ(resolved->product_input_manifest->attestation().mod_count, 2u);

  std::vector<std::string> reordered = {"a", "b"};
  EXPECT_EQ(workshop_semantic_snapshot_key(reordered, resolved->mods[0]), resolved->workshop_snapshot_keys[0]);
  std::vector<std::string> other = {"a"};
  // Dropping a pattern changes which files a snapshot covers, so it must lead to another key.
  EXPECT_NE(workshop_semantic_snapshot_key(other, resolved->mods[0]), resolved->workshop_snapshot_keys[0]);
  // A snapshot stored under another recovery scorer is looked up under another key, so it is
  // rebuilt rather than served.
  EXPECT_EQ(workshop_semantic_snapshot_key(reordered, resolved->mods[0], "uniform"),
            "77c79fbe6a9d0807609743812abf1a88f3c35c25be07f1e408595412e524daf1");
  // So is one stored by another semantic indexer (one that recorded no culture references).
  EXPECT_EQ(workshop_semantic_snapshot_key(reordered, resolved->mods[0],
                                           game::eu4::script::parse_cache::kRecoveryScorerIdentity, "unnamed"),
            "45b0cc532eda63b3eda171df16db7cba054a2cdbb33304d8fcf849061e2e619a");
}

// With no mods there is none that lacks an identity, so a manifest exists and has a fixed digest.
// This differs from a playset with a local mod, which gets no manifest.
TEST_F(ResolveInputTest, EmptyPlaysetHasAnEmptyManifest) {
  auto resolved = resolve_input(playset_request({}), false, nullptr, base);
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->mods.empty());
  ASSERT_TRUE(resolved->product_input_manifest);
  EXPECT_EQ(resolved->product_input_manifest->digest,
            "93401ab100afc392eef71f8d94fb44aa1376010360e18ef23d56bf050edfc868");
}

TEST_F(ResolveInputTest, DisabledEntriesDropOut) {
  // No such directory exists, so this entry would make resolution fail if it were enabled.
  auto disabled = local_mod("Missing Mod", 0);
  disabled.enabled = false;
  auto resolved = resolve_input(playset_request({disabled, workshop_mod("111", "1000", 1)}), false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(labels(*resolved), std::vector<std::string>{"111"});
  // The playset in the result still holds both entries; only the list of resolved mods leaves out
  // the disabled one. Its lack of an identity does not cost the manifest either.
  EXPECT_EQ(resolved->playset.mods.size(), 2u);
  EXPECT_TRUE(resolved->product_input_manifest);
}

// All unavailable mods are gathered into one message. An entry is shown by its id, then its path
// in brackets if it has one, and a placeholder stands in when there is nothing to show.
TEST_F(ResolveInputTest, UnavailableModsAreListed) {
  auto gone = local_mod("x", 0);
  gone.id = "gone";
  gone.path = steam.home() / "nowhere";
  PlaysetMod unknown;
  unknown.steam_id = "999";
  PlaysetMod nameless;
  auto resolved = resolve_input(playset_request({gone, unknown, nameless}), false, nullptr, base);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().kind, InputResolveErrorKind::Io);
  EXPECT_EQ(resolved.error().path, steam.user_dir() / "dlc_load.json");
  EXPECT_EQ(resolved.error().message,
            fmt::format("unavailable enabled mod inputs: gone ({}), 999, <missing-steam-id>; install them or explicitly "
                        "disable/remove them from the playset",
                        (steam.home() / "nowhere").string()));
}

// Each entry can be found in one way only: a name with its space turned into an underscore, a mod_
// prefix on the id, the Paradox data directory, and a launcher descriptor. None has a position, so
// results keep the list order.
TEST_F(ResolveInputTest, CandidateDirectories) {
  std::filesystem::create_directories(steam.user_dir() / "My_Mod");
  std::filesystem::create_directories(steam.user_dir() / "mod_333");
  std::filesystem::create_directories(steam.home() / "data/Europa Universalis IV/mod/ugc_444");
  // Without this setting the search would have no reason to look below home()/data, where the
  // directory for 444 was made.
  config.paradox_data_path = steam.home() / "data";
  config.steam_root_path = steam.steam_root();
  PlaysetMod spaced;
  spaced.name = "My Mod";
  PlaysetMod prefixed;
  prefixed.steam_id = "333";
  PlaysetMod data;
  data.steam_id = "444";
  PlaysetMod launcher;
  launcher.steam_id = "111";  // through mod/ugc_111.mod beside the playset
  auto resolved = resolve_input(playset_request({spaced, prefixed, data, launcher}), false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->mods[0].root, steam.user_dir() / "My_Mod");
  EXPECT_EQ(resolved->mods[1].root, steam.user_dir() / "mod_333");
  EXPECT_EQ(resolved->mods[2].root, steam.home() / "data/Europa Universalis IV/mod/ugc_444");
  EXPECT_EQ(resolved->mods[3].root, steam.content_root(steam.steam_root()) / "111");
}

// A launcher descriptor that exists but cannot be read is an error of its own, reported at that
// path, and is not counted as an unavailable mod.
TEST_F(ResolveInputTest, UnreadableLauncherDescriptorFails) {
  std::filesystem::create_directories(steam.user_dir() / "mod/ugc_555.mod");  // a directory, not a file
  PlaysetMod mod;
  mod.steam_id = "555";
  auto resolved = resolve_input(playset_request({mod}), false, nullptr, base);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().path, steam.user_dir() / "mod/ugc_555.mod");
}

// Runs the choice of the game base through its combinations: with and without a game base, a
// leased snapshot, an expected identity, and a root seen by an earlier inspection. A case edits
// the request and the fake, and outcome holds the text expected from either result.
TEST_F(ResolveInputTest, GameBaseAndPins) {
  auto root = steam.install_game(steam.steam_root());
  base.root = root;
  // The lease has a digest of b's while the installed snapshot has a's, so the outcome shows which
  // of the two was used.
  auto lease = InstalledBaseSnapshotIdentity{"eu4", "1.37.5", std::string(64, 'b')};
  auto source = steam.user_dir() / "dlc_load.json";
  struct Case {
    const char* name;
    bool game_base;
    std::function<void(InputRequest&, FakeBaseGameData&)> setup;
    std::string outcome;  // the base identity text, or the error message
  };
  const std::string a_digest(64, 'a');
  const std::vector<Case> cases = {
      {"installed snapshot", true, [](auto&, auto&) {}, "eu4 1.37.5 base=sha256:" + a_digest},
      {"without game base the version is still detected", false, [](auto&, auto&) {}, "eu4 1.37.5"},
      {"lease is used as it is", true, [&](auto& r, auto&) { r.base_snapshot_lease = lease; },
       "eu4 1.37.5 base=sha256:" + std::string(64, 'b')},
      {"lease without game base", false, [&](auto& r, auto&) { r.base_snapshot_lease = lease; },
       "an exact base snapshot lease was supplied, but game-base resolution is disabled"},
      {"expected identity without game base", false, [](auto& r, auto&) { r.expected_base_identity = "sha256:x"; },
       "expected base snapshot identity sha256:x, but game-base resolution is disabled"},
      {"expected identity in capitals", true,
       [&](auto& r, auto&) { r.expected_base_identity = "sha256:" + std::string(64, 'A'); },
       fmt::format("installed base snapshot identity mismatch: expected sha256:{}, found sha256:{}", std::string(64, 'A'),
                   a_digest)},
      {"expected identity matches", true, [&](auto& r, auto&) { r.expected_base_identity = "sha256:" + a_digest; },
       "eu4 1.37.5 base=sha256:" + a_digest},
      {"no snapshot installed", true, [](auto&, auto& b) { b.installed.reset(); },
       fmt::format("missing installed base data for eu4 1.37.5; run `kelm data install eu4 --game-version auto` or "
                   "`kelm data build eu4 --from-game-path {} --game-version auto --install`, or use --no-game-base",
                   root.string())},
      {"snapshot fails verification", true, [](auto&, auto& b) { b.installed_failure = "bad snapshot"; },
       "bad snapshot"},
      {"no game root", true, [](auto&, auto& b) { b.root.reset(); },
       "failed to locate eu4 base game directory; configure game_path.eu4 or the Steam path, or use --no-game-base"},
      {"inspected root gone", false,
       [](auto& r, auto& b) {
         // The game base is switched off in this case, yet the inspected root is still checked and
         // its loss reported.
         r.inspected_game_root = "/old/root";
         b.root.reset();
       },
       "inspected EU4 game root is no longer available: /old/root"},
      {"inspected root changed", true, [](auto& r, auto&) { r.inspected_game_root = "/old/root"; },
       fmt::format("inspected EU4 game root changed: expected /old/root, resolved {}", root.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = playset_request({});
    // Each case works on its own copy, so a root or snapshot removed by one setup does not carry
    // over to the next case.
    FakeBaseGameData data = base;
    c.setup(request, data);
    auto resolved = resolve_input(request, c.game_base, nullptr, data);
    // An identity text and an error message never look alike, so a case that takes the wrong
    // branch still fails the comparison.
    if (resolved) {
      EXPECT_EQ(resolved->base_identity_text.value_or(""), c.outcome);
      // The flag is set exactly when the request brought a lease, also when the installed snapshot
      // matched an expected identity.
      EXPECT_EQ(resolved->exact_base_lease, request.base_snapshot_lease.has_value());
    } else {
      EXPECT_EQ(resolved.error().message, c.outcome);
      EXPECT_EQ(resolved.error().path, source);
    }
  }
}

TEST_F(ResolveInputTest, WorkshopIdentityChecks) {
  auto item = steam.content_root(steam.steam_root()) / "111";
  struct Case {
    const char* name;
    std::function<void(PlaysetMod&)> change;
    std::string message;  // empty: resolves
  };
  const std::vector<Case> cases = {
      {"matches", [](auto&) {}, ""},
      {"updated by Steam", [](auto& m) { m.workshop_identity = identity("111", "999"); },
       "Workshop ACF identity changed for 111: expected " + identity("111", "999").debug() + ", observed " +
           identity("111", "1000").debug()},
      {"steam id differs", [](auto& m) { m.workshop_identity = identity("222", "2000"); },
       "Workshop identity 222 does not match steam_id for 111"},
      {"item not in the manifest", [&](auto& m) {
         m.steam_id = "333";
         // The directory must exist, or the mod would be reported as unavailable before its
         // identity is looked at.
         m.path = steam.user_dir() / "Local Mod";
         m.workshop_identity = identity("333", "1");
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting point matches the installed item, and each case then changes only what it is
    // about.
    auto mod = workshop_mod("111", "1000", 0);
    c.change(mod);
    auto resolved = resolve_input(playset_request({mod}), false, nullptr, base);
    // Picked out by name because its message is left empty in the table without meaning success.
    // Only the beginning of the text is checked.
    if (std::string_view(c.name) == "item not in the manifest") {
      ASSERT_FALSE(resolved);
      EXPECT_TRUE(resolved.error().message.starts_with("failed to validate Workshop ACF identity for 333: "));
      continue;
    }
    if (c.message.empty()) {
      EXPECT_TRUE(resolved) << resolved.error().display();
      continue;
    }
    ASSERT_FALSE(resolved);
    // The error names the item's directory, while unavailable mods are reported against the
    // playset file.
    EXPECT_EQ(resolved.error().path, item);
    EXPECT_EQ(resolved.error().message, "failed to validate Workshop ACF identity for 111: " + c.message);
  }
}

// A missing mod stops resolve_input, but the summary keeps it with an empty root and the targets
// leave it out, so both can still be used on a playset that does not resolve.
TEST_F(ResolveInputTest, SummaryAndTargetsKeepMissingMods) {
  auto game = steam.install_game(steam.steam_root());
  base.root = game;
  auto gone = local_mod("Gone Mod", 0);
  auto request = playset_request({gone, workshop_mod("111", "1000", 1)});
  EXPECT_FALSE(resolve_input(request, false, nullptr, base));

  auto summary = resolve_input_summary(request, base);
  ASSERT_TRUE(summary) << summary.error().display();
  ASSERT_EQ(summary->mods.size(), 2u);
  EXPECT_FALSE(summary->mods[0].root);
  // The descriptor was read without error, yet name stays empty: it holds only what the playset
  // entry itself gave.
  EXPECT_EQ(summary->mods[1].name, std::nullopt);
  EXPECT_FALSE(summary->mods[1].descriptor_error);
  EXPECT_EQ(summary->game_root, game);

  auto targets = resolve_input_targets(request, true, base);
  ASSERT_TRUE(targets);
  // The game root comes first, followed by mod 111; the missing mod yields no target.
  ASSERT_EQ(targets->size(), 2u);
  EXPECT_EQ((*targets)[0].path, game);
  EXPECT_FALSE((*targets)[0].is_mod);
  EXPECT_EQ((*targets)[1].label, "111");
  auto without_game = resolve_input_targets(request, false, base);
  ASSERT_EQ(without_game->size(), 1u);
  EXPECT_TRUE(without_game->front().is_mod);
}

// A missing descriptor is recorded on its mod and the summary goes on, while a replace_path
// leading out of the game root makes the whole summary fail.
TEST_F(ResolveInputTest, SummaryRecordsDescriptorProblemsAndStopsOnReplacePath) {
  auto dir = steam.user_dir() / "Local Mod";
  auto request = playset_request({local_mod("Local Mod", 0)});
  auto summary = resolve_input_summary(request, base);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->mods[0].descriptor_error, (dir / "descriptor.mod").string() + " does not exist");

  // The same request is used again after this write, so the new outcome comes from reading the
  // descriptor on each call.
  SteamFixture::write(dir / "descriptor.mod", "name = \"Local\"\nreplace_path = \"../x\"\n");
  auto refused = resolve_input_summary(request, base);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, dir / "descriptor.mod");
  EXPECT_TRUE(refused.error().message.starts_with("mod Local Mod descriptor ")) << refused.error().message;
}

// The manifest can be had alone or as part of resolution, and both ways must give the same
// attestation for the same request.
TEST_F(ResolveInputTest, ProductManifestAgreesWithResolution) {
  auto disabled = local_mod("Missing Mod", 0);
  disabled.enabled = false;
  auto request = playset_request({disabled, workshop_mod("111", "1000", 1), workshop_mod("222", "2000", 2)});
  auto manifest = resolve_product_input_manifest(request);
  ASSERT_TRUE(manifest) << manifest.error().display();
  auto resolved = resolve_input(request, false, nullptr, base);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(manifest->attestation(), resolved->product_input_manifest->attestation());

  // The two calls treat a mod without an identity differently: asking for the manifest is an
  // error, while resolution succeeds and leaves the manifest empty.
  auto local = playset_request({local_mod("Local Mod", 0)});
  EXPECT_EQ(resolve_product_input_manifest(local).error().message,
            "product input Local Mod has no trusted Workshop ACF identity");
  EXPECT_FALSE(resolve_input(local, false, nullptr, base)->product_input_manifest);

  auto changed = playset_request({workshop_mod("111", "999", 0)});
  auto expected = "Workshop ACF identity changed for 111: expected " + identity("111", "999").debug() + ", observed " +
                  identity("111", "1000").debug();
  EXPECT_EQ(resolve_product_input_manifest(changed).error().message, expected);
  // Resolution puts the mod's label in front of the message, and the manifest call returns the
  // bare text.
  EXPECT_EQ(resolve_input(changed, false, nullptr, base).error().message,
            "failed to validate Workshop ACF identity for 111: " + expected);
}

// A listed mod replaces the import with the same Steam id and moves behind the imports that
// remain, which turns 1, 2, 3 into 1, 3, 2. The disabled entry does not reach the playset.
TEST(ProjectInput, ListedModsReplaceImportsAndTakeCounterPositions) {
  SteamFixture steam;
  auto import = steam.write_dlc_load({"mod/ugc_1.mod", "mod/ugc_2.mod", "mod/ugc_3.mod"});
  project::ProjectConfig table;
  table.imports = {{project::ProjectImportKind::DlcLoad, import}};
  project::ProjectMod disabled{"A", "a", std::nullopt, std::nullopt, false, std::nullopt};
  // The blanks around the id must be trimmed, or it would not match the import 2 and the playset
  // would hold both.
  project::ProjectMod listed{std::nullopt, std::nullopt, " 2 ", std::nullopt, true, std::nullopt};
  table.mods = {disabled, listed};
  // The table is passed in directly, so this file is not written; its path supplies the root
  // directory.
  auto project = steam.home() / "proj/kelm.toml";
  auto loaded = load_project_input(project, table, {});
  ASSERT_TRUE(loaded) << loaded.error().display();
  const auto& mods = loaded->playset.mods;
  ASSERT_EQ(mods.size(), 3u);
  EXPECT_EQ(mods[0].steam_id, "1");
  EXPECT_EQ(mods[1].steam_id, "3");
  EXPECT_EQ(mods[2].steam_id, "2");
  // The position is a counter value and not the index: the entry is at index 2 and holds position
  // 3.
  EXPECT_EQ(mods[2].position, 3u);
  // The entry gives no name itself, and the result carries the stem of the imported mod/ugc_2.mod.
  EXPECT_EQ(mods[2].name, "ugc_2");
  EXPECT_EQ(loaded->playset.name, "kelm");
  EXPECT_EQ(loaded->root, steam.home() / "proj");
}

TEST_F(ResolveInputTest, ProjectFileListsModsByPath) {
  auto project = SteamFixture::write(steam.home() / "proj/kelm.toml",
                                     "[project]\ngame = \"eu4\"\n\n[[project.mods]]\npath = \"../local\"\n\n"
                                     "[[project.mods]]\nsteam_id = \"111\"\npath = \"" +
                                         (steam.content_root(steam.steam_root()) / "111").string() + "\"\n");
  std::filesystem::create_directories(steam.home() / "local");
  InputRequest request(InputSource::from_path(project), config);
  auto resolved = resolve_input(request, false, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(labels(*resolved), (std::vector<std::string>{"local", "111"}));
  // A relative path is joined to the directory of kelm.toml and keeps its dots, so the comparison
  // uses the same unnormalized form.
  EXPECT_EQ(resolved->mods[0].root, steam.home() / "proj/../local");
  EXPECT_EQ(resolved->playset.name, "kelm");

  // The request stays the same while the file is rewritten. A file that parses but has no project
  // table and one that does not parse both end as format errors, with different messages.
  SteamFixture::write(project, "[emit]\nindent = \"  \"\n");
  EXPECT_EQ(resolve_input(request, false, nullptr, base).error(),
            InputResolveError::format(project, "kelm.toml does not contain a [project] table"));
  SteamFixture::write(project, "[project\n");
  auto unreadable = resolve_input(request, false, nullptr, base);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, InputResolveErrorKind::PlaylistFormat);
  EXPECT_TRUE(unreadable.error().message.starts_with("failed to parse kelm config ")) << unreadable.error().message;
}

// Labels must be unique within a playset, so folder names give way to explicit ids and Steam ids
// wherever those stand in the list.
TEST(ProjectInput, ModsGivenByPathAreNamedAfterTheirFolders) {
  auto project = std::filesystem::path("/p/kelm.toml");
  auto by_path = [](std::string path) {
    return project::ProjectMod{std::nullopt, std::filesystem::path(path), std::nullopt, std::nullopt, true, std::nullopt};
  };
  project::ProjectConfig table;
  // Two folders of one name, a trailing slash, an explicit id equal to a folder name, a Steam id.
  table.mods = {by_path("a/patch"), by_path("b/patch/"), by_path("/abs/other"),
                project::ProjectMod{"other", "x/named", std::nullopt, std::nullopt, true, std::nullopt},
                project::ProjectMod{std::nullopt, "w/123", "123", std::nullopt, true, std::nullopt}};
  auto loaded = load_project_input(project, table, {});
  ASSERT_TRUE(loaded) << loaded.error().display();
  std::vector<std::string> labels;
  for (const auto& mod : loaded->playset.mods) labels.push_back(project_mod_steam_id_text(mod));
  // The second patch folder gets the suffix -2. The folder other is listed before the entry with
  // the id other, and still it is the folder that becomes other-2.
  EXPECT_EQ(labels, (std::vector<std::string>{"patch", "patch-2", "other-2", "other", "123"}));
  // The display name stays the descriptor's, read later; only an explicit id names the entry.
  EXPECT_FALSE(loaded->playset.mods[0].name);
  EXPECT_EQ(loaded->playset.mods[3].name, "other");
}

// When an id is repeated, the earlier entry is dropped and the later one keeps its place, so
// "between" comes first and "second" after it.
TEST(ProjectInput, AnIdGivenTwiceKeepsTheLaterEntryAndWarnsNamingBoth) {
  auto project = std::filesystem::path("/p/kelm.toml");
  project::ProjectConfig table;
  table.mods = {project::ProjectMod{"dup", "first", std::nullopt, std::nullopt, true, std::nullopt},
                project::ProjectMod{std::nullopt, "between", std::nullopt, std::nullopt, true, std::nullopt},
                project::ProjectMod{"dup", "second", std::nullopt, std::nullopt, true, std::nullopt}};
  // The warning goes through the process-wide logger, so in a child process of its own.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child starts the test program afresh instead of continuing from a fork, so
  // threads of the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if two mods remain and the later entry is the second of them. The
  // warning counts entries from 1 and gives both paths joined to the project directory, with the
  // brackets escaped because the text is a regular expression.
  EXPECT_EXIT(
      {
        logging::install_sink([](logging::Level level, std::string_view, std::string_view message) {
          // EXPECT_EXIT matches the expression against the child's standard error, so the warning
          // has to be printed there. The length is passed along because a string_view need not end
          // in a null character.
          if (level == logging::Level::Warn) std::fprintf(stderr, "WARN %.*s\n", static_cast<int>(message.size()), message.data());
        });
        auto loaded = load_project_input(project, table, {});
        const bool kept_later = loaded && loaded->playset.mods.size() == 2 && loaded->playset.mods[1].path == "/p/second";
        std::_Exit(kept_later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "WARN \\[\\[project.mods\\]\\] entry 1 \\(id `dup`, path `/p/first`\\) and \\[\\[project.mods\\]\\] entry 3 "
      "\\(id `dup`, path `/p/second`\\) name the same mod; the later entry replaces the earlier");
  GTEST_FLAG_SET(death_test_style, style);
}

// Steam ids are trimmed before they are judged, so " .. " is refused as `..` and a blank id counts
// as absent. An id alone is not enough, since it says nothing about where the mod is.
TEST(ProjectInput, Errors) {
  auto project = std::filesystem::path("/p/kelm.toml");
  struct Case {
    project::ProjectMod mod;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{std::nullopt, std::nullopt, "a/b"}, "[[project.mods]] steam_id `a/b` must be a single plain path component"},
      {{std::nullopt, std::nullopt, " .. "}, "[[project.mods]] steam_id `..` must be a single plain path component"},
      {{"id-only", std::nullopt, "  "}, "[[project.mods]] entries require at least one of path or steam_id"},
  };
  for (const auto& c : cases) {
    project::ProjectConfig table;
    table.mods = {c.mod};
    auto loaded = load_project_input(project, table, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), InputResolveError::format(project, c.message));
  }
  // A missing table gives the same message as a kelm.toml on disk without a project section.
  EXPECT_EQ(load_project_input(project, std::nullopt, {}).error().message, "kelm.toml does not contain a [project] table");
  // A game path cannot be filed without knowing its game, so it is refused until the game is set
  // below. The relative "game" is then joined to the project directory and stored under "eu4" as
  // /p/game.
  project::ProjectConfig game_path_only;
  game_path_only.game_path = "game";
  EXPECT_EQ(load_project_input(project, game_path_only, {}).error().message, "[project].game_path requires [project].game");
  game_path_only.game = project::Game::Eu4;
  EXPECT_EQ(load_project_input(project, game_path_only, {})->config.game_path.at("eu4"), "/p/game");
}

}  // namespace
}  // namespace kelm::input::resolve
