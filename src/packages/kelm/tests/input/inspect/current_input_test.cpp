/*
 * Checks how a current EU4 setup is inspected and turned into an analysis request. The fixture
 * builds a Steam home with a launcher playset and a fake base-game source, and each fixture test
 * changes one part of it before calling inspect_current_eu4_input. The result's readiness, issues
 * and playset are then compared with what that change should cause. Some tests pass it on to
 * prepare_excluding, and one carries the prepared request through resolve_input. The JSON form is
 * held to a golden file, and to refusing text that is not UTF-8.
 */
#include "kelm/input/inspect/current_input.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

#include <fstream>
#include <sstream>

#include "input/resolve/fake_base_game_data.h"
#include "kelm/input/resolve/resolve_input.h"
#include "testing/build_paths.h"
#include "testing/steam_fixture.h"

namespace kelm::input::inspect {
namespace {

using kelm::testing::SteamFixture;
using testing::FakeBaseGameData;

// Three Workshop items named by the launcher playset; the third is listed but not downloaded.
class CurrentInputTest : public ::testing::Test {
 protected:
  CurrentInputTest() {
    // The "-1" for 333 is the manifest value quoted later in the refusal "has manifest = -1"; the
    // other two items have ordinary manifests.
    steam.set_workshop_items(steam.steam_root(), {{"111", "1000"}, {"222", "2000"}, {"333", "-1"}});
    for (const auto* id : {"111", "222", "333"})
      steam.write_launcher_descriptor(fmt::format("ugc_{}.mod", id),
                                      fmt::format("name = \"Mod {}\"\nremote_file_id = \"{}\"\n", id, id));
    // The order matters: positions count from 1, so 333 becomes mod #3 in messages, in the issue
    // id workshop_mod_unavailable_3 and in the numbers given to prepare_excluding.
    steam.write_dlc_load({"mod/ugc_111.mod", "mod/ugc_222.mod", "mod/ugc_333.mod"});
    base.root = steam.install_game(steam.steam_root());
  }

  std::vector<std::string> issue_ids(const CurrentEu4Input& input) {
    std::vector<std::string> ids;
    for (const auto& issue : input.issues) ids.push_back(issue.id);
    return ids;
  }

  SteamFixture steam;
  // Must stay below steam, because members are initialised in declaration order and this one calls
  // steam.use_as_home(). It is also destroyed before steam.
  std::unique_ptr<kelm::testing::ScopedEnv> home = steam.use_as_home();
  FakeBaseGameData base;
};

// Replaces every occurrence and resumes the search after the inserted text, so a replacement that
// contains the searched text is not expanded again. The searched text must not be empty, since an
// empty match is found at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(CurrentInputTest, BrokenModGivesARecoveryAndMatchesTheGoldenJson) {
  auto input = inspect_current_eu4_input(base);
  EXPECT_EQ(input.readiness, InputReadiness::ReadyWithOmissions);
  EXPECT_EQ(issue_ids(input), std::vector<std::string>{"workshop_mod_unavailable_3"});
  ASSERT_TRUE(input.recovery);
  EXPECT_EQ(input.recovery->source_mod_count, 3u);
  EXPECT_EQ(input.recovery->included_mod_count, 2u);
  auto written = current_input_json(input);
  ASSERT_TRUE(written) << written.error();
  // The fixture's home directory is not a fixed path, so it is replaced by a placeholder before
  // the comparison with the stored file.
  auto json = replace_all(*written, steam.home().string(), "<home>");
  // The golden file ends with a newline that the JSON writer does not add.
  EXPECT_EQ(json + "\n", kelm::testing::slurp(kelm::testing::fixtures_dir() / "input/inspect_with_omission.json"));
}

TEST_F(CurrentInputTest, PrepareExcludingLeadsToAResolvableRequest) {
  // Inspects afresh for each call, because prepare_excluding is called on a temporary or
  // moved-from input and one result is not reused.
  auto inspect = [&] { return inspect_current_eu4_input(base); };
  // Nothing is excluded here, so the unavailable third mod must stop the request instead of being
  // dropped silently.
  auto refused = inspect().prepare_excluding({}, true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("mod #3 Mod 333 cannot be analyzed (Workshop item 333 has manifest = -1"))
      << refused.error();

  auto prepared = inspect().prepare_excluding({3}, true);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(prepared->omitted);
  EXPECT_EQ(prepared->omitted->size(), 1u);
  EXPECT_EQ(prepared->request.expected_base_identity, "sha256:" + std::string(64, 'a'));
  // The lease and the game root must be the ones the base source supplied, so that the later
  // resolve works on the data that was inspected.
  EXPECT_EQ(prepared->request.base_snapshot_lease, base.installed);
  EXPECT_EQ(prepared->request.inspected_game_root, base.root);

  auto resolved = resolve::resolve_input(prepared->request, true, nullptr, base);
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->mods.size(), 2u);
  EXPECT_TRUE(resolved->exact_base_lease);
  EXPECT_TRUE(resolved->product_input_manifest);
  // Index 1 is the second remaining mod, 222, as the omitted mod no longer takes a place: three
  // mods less one leaves indices 0 and 1.
  EXPECT_TRUE(resolved->workshop_snapshot_keys[1]);

  // Mod 2 is downloaded, so leaving it out can only be the user's choice, which is what the
  // recorded reason has to say.
  auto by_user = inspect().prepare_excluding({2, 3}, true);
  ASSERT_TRUE(by_user);
  EXPECT_EQ(by_user->omitted->at(0).reason, "excluded by the user");
  EXPECT_EQ(inspect().prepare_excluding({1, 2, 3}, true).error(), "no mods remain to analyze");
}

TEST_F(CurrentInputTest, MissingBaseDataBlocksOnlyBaseRuns) {
  base.installed.reset();
  auto input = inspect_current_eu4_input(base);
  EXPECT_EQ(input.readiness, InputReadiness::Blocked);
  EXPECT_EQ(issue_ids(input), (std::vector<std::string>{"workshop_mod_unavailable_3", "base_data_missing"}));
  EXPECT_EQ(input.base_data.detail, "Base data for EU4 1.37.5 is not installed.");
  // The call below consumes its input, so a copy is used up here and the same inspection can be
  // tried again without the base.
  auto copy = input;
  EXPECT_EQ(std::move(copy).prepare_excluding({3}, true).error(),
            "the EU4 base data is not ready; install or build it, or analyze without the game base (--no-game-base)");
  // Succeeds although readiness is Blocked: with false for the base-game argument, missing base
  // data no longer counts.
  EXPECT_TRUE(std::move(input).prepare_excluding({3}, false));
}

TEST_F(CurrentInputTest, WithoutGameNothingIsPrepared) {
  base.root.reset();
  auto input = inspect_current_eu4_input(base);
  EXPECT_EQ(input.readiness, InputReadiness::Blocked);
  EXPECT_EQ(input.issues.front().id, "eu4_install_unavailable");
  EXPECT_EQ(input.base_data.detail, "EU4 must be located before matching base data can be selected.");
  // Mod 3 is also unavailable and not excluded, yet the error concerns the game, so this check
  // comes before the one on single mods. Passing false for the base does not lift it.
  EXPECT_EQ(std::move(input).prepare_excluding({}, false).error(),
            "the game or Steam Workshop data is not ready; see the issues");
}

TEST_F(CurrentInputTest, WithoutSteamEveryModIsOmittedQuietly) {
  std::filesystem::remove_all(steam.steam_root());
  auto input = inspect_current_eu4_input(base);
  // The list is exact: there is no workshop_mod_unavailable_N entry per mod, just one issue for
  // the catalog and one for the empty result.
  EXPECT_EQ(issue_ids(input), (std::vector<std::string>{"workshop_catalog_unavailable", "no_available_workshop_mods"}));
  EXPECT_EQ(input.issues[0].detail, "Steam is not configured or discoverable");
  EXPECT_FALSE(input.playset);
  EXPECT_EQ(input.readiness, InputReadiness::Blocked);
}

TEST_F(CurrentInputTest, EntryWithoutWorkshopId) {
  // Has no remote_file_id, unlike the descriptors the constructor writes; it takes the third place
  // in the playset instead of 333.
  steam.write_launcher_descriptor("local.mod", "name = \"Local\"\n");
  steam.write_dlc_load({"mod/ugc_111.mod", "mod/ugc_222.mod", "mod/local.mod"});
  auto input = inspect_current_eu4_input(base);
  ASSERT_TRUE(input.playset);
  // Without a Workshop id the entry is named after its position counted from 1, so index 2 gives
  // "playset-entry-3".
  EXPECT_EQ(input.playset->mods[2].id, "playset-entry-3");
  EXPECT_EQ(input.playset->mods[2].source_error, "playset entry has no Workshop id");
  EXPECT_EQ(issue_ids(input), std::vector<std::string>{"workshop_mod_unavailable_3"});
  EXPECT_EQ(input.issues[0].action, "Repair or redownload this Workshop item in Steam.");
}

TEST_F(CurrentInputTest, UnreadableConfigIsAnIssueNotAFailure) {
  SteamFixture::write(steam.home() / ".config/kelm/config.toml", "steam_root_path = 5\n");
  auto input = inspect_current_eu4_input(base);
  ASSERT_FALSE(input.issues.empty());
  EXPECT_EQ(input.issues[0].id, "config_invalid");
  // The same readiness as with no config file: the fixture's Steam data is still found, and mod 3
  // is still the omission.
  EXPECT_EQ(input.readiness, InputReadiness::ReadyWithOmissions);
}

TEST(CurrentInputJson, TextThatIsNotUtf8IsRefusedNotWritten) {
  // The byte 0xFF cannot occur in UTF-8. It is placed in turn in the game path, a descriptor path
  // and the detail of an issue, so that each route into the JSON is covered.
  const std::string bad = "/mods/\xff";
  CurrentEu4Input install;
  install.game.install_path = bad;
  CurrentEu4Input descriptor;
  descriptor.playset = DetectedPlayset{"p", "/dlc_load.json", {DetectedPlaysetMod{.id = "1", .descriptor_path = bad}}};
  CurrentEu4Input quoted;
  quoted.issues.push_back({"current_playset_unavailable", "t", "cannot read " + bad, std::nullopt});
  for (const CurrentEu4Input* input : {&install, &descriptor, &quoted}) {
    auto json = current_input_json(*input);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error(), "path contains invalid UTF-8 characters");
  }
  // A default input can be written, which shows that the refusals above come from the bad byte and
  // not from the empty fields.
  EXPECT_TRUE(current_input_json(CurrentEu4Input{}));
}

}  // namespace
}  // namespace kelm::input::inspect
