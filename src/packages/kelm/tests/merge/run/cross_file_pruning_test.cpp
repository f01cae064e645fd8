/*
 * Checks which staged files prune_cross_file_noops deletes because their definitions already
 * stand, unchanged, in another file that is kept. Each case writes base game files under game and
 * merge output under staging, runs the pass on a set of candidates, and compares the returned
 * sets, the files left on disk and the records in the report. A separate test covers
 * definition_digest, where the same statement must give different digests in different containers.
 */
#include "kelm/merge/run/cross_file_pruning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/script_file_reading.h"
#include "testing/temp_dir.h"

namespace kelm::merge::run {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

constexpr std::string_view kEffectA = "fx_a = { add_prestige = 1 }\n";
constexpr std::string_view kEffectB = "fx_b = { add_stability = 1 }\n";

// A field that a case leaves out stays empty: without removed the case expects that nothing goes,
// and without replaced the base game's files are all in effect.
struct PruneCase {
  std::string name;
  Files base;    // the base game's files
  Files staged;  // the staging root's files
  // The files the pass may delete. Other staged files still count as definitions in effect, but
  // must stay.
  PathSet candidates;
  // Directories whose base game files no longer count, written without a trailing slash.
  std::set<std::string> replaced;
  PathSet removed;
};

class CrossFilePruning : public ::testing::TestWithParam<PruneCase> {};

TEST_P(CrossFilePruning, RemovesExactlyTheRedundantCopies) {
  const auto& c = GetParam();
  testing::TempDir dir;
  input::resolve::InputInventory inventory;
  for (const auto& [path, text] : c.base) {
    dir.write("game/" + path, text);
    // Base game files are registered in the inventory. Staged files are not, so the pass has to
    // find them on disk.
    inventory.documents[path].push_back(
        {.contributor = "__game__eu4", .root = dir / "game", .path = path, .is_base_game = true});
  }
  for (const auto& [path, text] : c.staged) dir.write("staging/" + path, text);

  model::merge::MergeReport report;
  const auto result = prune_cross_file_noops(dir / "staging", c.candidates, {inventory, c.replaced}, report);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->removed, c.removed);
  PathSet remaining;
  // Removed and remaining must divide the candidates between them, with no path lost and none in
  // both.
  for (const auto& path : c.candidates)
    if (!c.removed.contains(path)) remaining.insert(path);
  EXPECT_EQ(result->remaining, remaining);
  // Goes through the staged files and not just the candidates, so a bystander deleted by mistake
  // shows up too.
  for (const auto& path : c.staged)
    EXPECT_EQ(fs::exists(dir / "staging" / path.first), !c.removed.contains(path.first)) << path.first;
  // One record for each deleted file; a file that was kept leaves no trace in the report.
  ASSERT_EQ(report.handler_resolutions.size(), c.removed.size());
  for (const auto& record : report.handler_resolutions) {
    EXPECT_TRUE(c.removed.contains(record.path));
    EXPECT_EQ(record.action, "cross_file_noop_skipped");
    EXPECT_FALSE(record.source);
    // Compared as a prefix, because the text goes on after these words.
    EXPECT_TRUE(record.rationale->starts_with("all merge keys are already defined identically in another kept file "
                                              "in the "));
  }
}

const std::string kEffects = "common/scripted_effects/";

// One difference is enough to keep a file: an extra `flag = yes`, another value, another event
// body or another container. Of two identical candidates one has to stay, or the definition would
// be lost, and the smaller path wins. A base game file stops counting when staging has a file of
// the same path or its directory is replaced; with fx_a at 2 in the staged 00_base.txt, the copy
// with 1 is no longer redundant. The ideas case shows that identical text alone does not suffice,
// since the family of files must allow the comparison. The names become test names, so they hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossFilePruning,
    ::testing::Values(
        PruneCase{.name = "a_scalar_assignment_keeps_the_file",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA)}},
                  .staged = {{kEffects + "zz_copy.txt", std::string(kEffectA) + "flag = yes\n"}},
                  .candidates = {kEffects + "zz_copy.txt"}},
        PruneCase{.name = "of_two_identical_candidates_the_smaller_path_stays",
                  .staged = {{kEffects + "a.txt", std::string(kEffectA)}, {kEffects + "b.txt", std::string(kEffectA)}},
                  .candidates = {kEffects + "a.txt", kEffects + "b.txt"},
                  .removed = {kEffects + "b.txt"}},
        PruneCase{.name = "a_copy_of_the_base_game_under_another_name_goes",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA) + std::string(kEffectB)}},
                  .staged = {{kEffects + "zz_copy.txt", std::string(kEffectB)}},
                  .candidates = {kEffects + "zz_copy.txt"},
                  .removed = {kEffects + "zz_copy.txt"}},
        PruneCase{.name = "a_staged_file_stands_in_for_the_base_game_file_it_replaces",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA)}},
                  .staged = {{kEffects + "00_base.txt", "fx_a = { add_prestige = 2 }\n"},
                             {kEffects + "zz_copy.txt", std::string(kEffectA)}},
                  .candidates = {kEffects + "zz_copy.txt"}},
        PruneCase{.name = "the_base_game_below_a_replaced_directory_is_not_in_effect",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA)}},
                  .staged = {{kEffects + "zz_copy.txt", std::string(kEffectA)}},
                  .candidates = {kEffects + "zz_copy.txt"},
                  .replaced = {"common/scripted_effects"}},
        PruneCase{.name = "comments_and_layout_do_not_count",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA)}},
                  .staged = {{kEffects + "zz_copy.txt", "# a copy\nfx_a = {\n\tadd_prestige = 1 # same\n}\n"}},
                  .candidates = {kEffects + "zz_copy.txt"},
                  .removed = {kEffects + "zz_copy.txt"}},
        PruneCase{.name = "one_changed_value_keeps_the_file",
                  .base = {{kEffects + "00_base.txt", std::string(kEffectA)}},
                  .staged = {{kEffects + "zz_copy.txt", "fx_a = { add_prestige = 3 }\n"}},
                  .candidates = {kEffects + "zz_copy.txt"}},
        PruneCase{.name = "a_family_without_cross_file_dedup_is_never_pruned",
                  .base = {{"common/ideas/00_base.txt", "idea_a = { x = 1 }\n"}},
                  .staged = {{"common/ideas/zz_copy.txt", "idea_a = { x = 1 }\n"}},
                  .candidates = {"common/ideas/zz_copy.txt"}},
        PruneCase{.name = "events_compare_by_their_id",
                  .base = {{"events/base.txt", "namespace = x\ncountry_event = { id = x.1 hidden = yes }\n"}},
                  .staged = {{"events/copy.txt", "country_event = { id = x.1 hidden = yes }\n"},
                             {"events/other.txt", "country_event = { id = x.1 hidden = no }\n"}},
                  .candidates = {"events/copy.txt", "events/other.txt"},
                  .removed = {"events/copy.txt"}},
        PruneCase{.name = "decisions_compare_within_their_container",
                  .base = {{"decisions/base.txt", "country_decisions = { d = { potential = { } } }\n"}},
                  .staged = {{"decisions/copy.txt", "country_decisions = { d = { potential = { } } }\n"},
                             {"decisions/moved.txt", "province_decisions = { d = { potential = { } } }\n"}},
                  .candidates = {"decisions/copy.txt", "decisions/moved.txt"},
                  .removed = {"decisions/copy.txt"}},
        PruneCase{.name = "a_candidate_that_defines_nothing_stays",
                  .staged = {{kEffects + "empty.txt", "# nothing\n"}},
                  .candidates = {kEffects + "empty.txt"}},
        PruneCase{.name = "no_candidates_no_work", .base = {{kEffects + "00_base.txt", std::string(kEffectA)}}}),
    [](const auto& info) { return info.param.name; });

// Uses one parsed statement throughout, so the container argument is the only thing that can
// change the digest. Without this, a decision moved from country_decisions to province_decisions
// would pass for a copy, and its file would be deleted.
TEST(DefinitionDigest, TheContainerIsPartOfTheDefinition) {
  testing::TempDir dir;
  dir.write("f.txt", "d = { x = 1 }\n");
  const auto file = game::eu4::script::parse_script_file("m", dir.path(), "f.txt");
  // The statement is taken by index below, so the test must stop here if parsing gave none.
  ASSERT_EQ(file.ast.statements.size(), 1u);
  const auto& statement = file.ast.statements[0];
  EXPECT_NE(definition_digest(statement), definition_digest(statement, "country_decisions"));
  EXPECT_NE(definition_digest(statement, "country_decisions"), definition_digest(statement, "province_decisions"));
  EXPECT_EQ(definition_digest(statement).size(), 64u);
}

}  // namespace
}  // namespace kelm::merge::run
