/*
 * Checks the small helpers that turn a playset and its plan into report entries: which withheld
 * transformations claim a plan entry, which names and versions the mods go by, and what is
 * recorded of dependency overrides, dependency graph problems and unsupported inputs. The inputs
 * are built in memory, with no files read. The helpers that fill a MergeReport are judged by the
 * fields they leave in it, including the order of the entries.
 */
#include "kelm/merge/run/playset_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::merge::run {
namespace {

using model::merge::MergePlanStrategy;

model::game_path::GamePathBuf game_path_of(std::string_view text) { return model::game_path::GamePathBuf::parse(text).value(); }

model::merge::MergePlanEntry file_entry(std::string_view target, MergePlanStrategy strategy) {
  return {.target = {model::merge::MergeFileTarget{game_path_of(target)}}, .strategy = strategy};
}

// A culture module read from two files and written to one of another name.
model::merge::MergePlanEntry culture_module() {
  // The output path is neither of the inputs, so a match on this entry can come from its input
  // files alone.
  model::merge::MergeModuleTarget module{.id = {"common/cultures", "cultures"},
                                         .input_paths = {game_path_of("common/cultures/00_cultures.txt"),
                                                         game_path_of("common/cultures/mod_cultures.txt")},
                                         .outputs = {*model::merge::MergeModuleOutput::create(
                                             game_path_of("common/cultures/zz_kelm_cultures.txt"), std::nullopt)}};
  return {.target = {std::move(module)}, .strategy = MergePlanStrategy::StructuralMerge};
}

// The content \"x\" is filler: matching goes by the paths, emitted or claimed.
transform::PreparedTransformation transformation(std::string identity, std::vector<std::string> emitted,
                                                 std::vector<std::string> claimed) {
  transform::PreparedTransformation t;
  t.identity = std::move(identity);
  for (const auto& p : emitted) t.emitted.push_back({game_path_of(p), "x"});
  for (const auto& p : claimed) t.claimed_sources.insert(game_path_of(p));
  return t;
}

TEST(ClaimingTransformations, GeneratedUnitsByEmittedFilesOthersByClaimedInputs) {
  // interface/a.gui is claimed by both, which tests that all claimants are found, in the order of
  // this list.
  const std::vector<transform::PreparedTransformation> withheld = {
      transformation("gui", {"interface/kelm_gui.gui"}, {"interface/a.gui"}),
      transformation("cultures", {}, {"common/cultures/00_cultures.txt", "interface/a.gui"})};
  struct Case {
    model::merge::MergePlanEntry entry;
    std::vector<std::string> identities;
  };
  // The strategy decides which list is searched. Only a Generated entry looks at the emitted
  // files, so the same kelm_gui.gui finds gui as Generated and nothing as CopyThrough. For the
  // culture module one claimed input, 00_cultures.txt, is enough, although mod_cultures.txt is
  // claimed by nobody.
  for (const auto& c : {
           Case{file_entry("interface/kelm_gui.gui", MergePlanStrategy::Generated), {"gui"}},
           // A generated file is not claimed through the claimed sources.
           Case{file_entry("interface/a.gui", MergePlanStrategy::Generated), {}},
           Case{file_entry("interface/a.gui", MergePlanStrategy::StructuralMerge), {"gui", "cultures"}},
           Case{file_entry("interface/kelm_gui.gui", MergePlanStrategy::CopyThrough), {}},
           Case{file_entry("common/cultures/00_cultures.txt", MergePlanStrategy::LastWriterOverlay), {"cultures"}},
           // A module by its input files: the claim on a culture file defers the culture module.
           Case{culture_module(), {"cultures"}},
       }) {
    std::vector<std::string> found;
    for (const auto* t : claiming_transformations(c.entry, withheld)) found.push_back(t->identity);
    EXPECT_EQ(found, c.identities) << c.entry.output_path().as_str();
  }
}

// A name comes from the descriptor, then from the playset, then from the mod's id; a version comes
// from the descriptor or is \"unknown\". Texts are trimmed first and a blank one counts as absent,
// so the descriptor name of two spaces gives way to \"From playset\".
TEST(ModTexts, VersionsAndNamesFallBackInOrder) {
  struct Case {
    std::optional<std::string> descriptor_name;  // absent: no descriptor at all
    std::optional<std::string> version;
    std::optional<std::string> playset_name;
    std::string expected_name;
    std::string expected_version;
  };
  std::vector<input::resolve::ResolvedMod> mods;
  const std::vector<Case> cases = {
      {" Named ", " 1.2 ", "Playset", "Named", "1.2"},
      {"  ", "   ", " From playset ", "From playset", "unknown"},
      {std::nullopt, std::nullopt, std::nullopt, "mod2", "unknown"},
      {"", std::nullopt, "", "mod3", "unknown"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    input::resolve::ResolvedMod mod;
    // The id carries the row's index, because the last two rows expect it as the name and the
    // results are looked up by it.
    mod.steam_id_text = "mod" + std::to_string(i);
    mod.entry.name = cases[i].playset_name;
    // An empty name still creates a descriptor, unlike an absent one. Rows 3 and 2 cover the two
    // ways, and both end at the id.
    if (cases[i].descriptor_name) {
      mod.descriptor.emplace();
      mod.descriptor->name = *cases[i].descriptor_name;
      mod.descriptor->version = cases[i].version;
    }
    mods.push_back(mod);
  }
  const auto names = mod_display_names(mods);
  const auto versions = mod_versions(mods);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(names.at("mod" + std::to_string(i)), cases[i].expected_name) << i;
    EXPECT_EQ(versions.at("mod" + std::to_string(i)), cases[i].expected_version) << i;
  }
}

// The graph knows a -> b but not a -> c, so the second override is dropped. The first is passed
// twice and recorded once.
TEST(DependencyOverrides, OnlyDeclaredDependenciesOnceEach) {
  planning::dag::ModDag dag;
  dag.dependencies["a"] = {"b"};
  const project::AppliedDepOverride declared{"a", "b"};
  const project::AppliedDepOverride undeclared{"a", "c"};
  model::merge::MergeReport report;
  apply_dependency_overrides(std::vector{declared, undeclared, declared}, dag, report);
  EXPECT_EQ(report.dep_overrides_applied, std::vector{declared});
}

// Three diagnostics give two warnings, in their order. The removed edge is a consequence of the
// cycle, which already has its own warning.
TEST(DependencyGraphWarnings, MissingDependenciesAndCyclesButNotDroppedEdges) {
  planning::dag::ModDag dag;
  dag.diagnostics = {planning::dag::UnresolvedDependency{"a", "gone"}, planning::dag::CycleDetected{{"b", "c"}},
                     planning::dag::CycleEdgeRemoved{"c", "b"}};
  model::merge::MergeReport report;
  warn_dependency_graph(dag, report);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "Mod a declares dep on gone not in playset; treating as absent",
                "Dependency cycle detected among mods b, c; breaking deterministically by playlist position"}));
}

TEST(UnsupportedEntries, EachManualConflictIsDeferredWithItsNotes) {
  model::merge::MergePlanResult plan;
  plan.paths = {file_entry("common/a.txt", MergePlanStrategy::ManualConflict),
                file_entry("common/b.txt", MergePlanStrategy::CopyThrough),
                file_entry("common/c.txt", MergePlanStrategy::ManualConflict)};
  plan.paths[2].notes = {"binary", "too big"};
  // Assigning paths does not update the tally, so it is taken here, once the paths are complete
  // and before the entries are counted.
  plan.strategies = model::merge::MergePlanStrategies::tally(plan.paths);
  model::merge::MergeReport report;
  count_plan_entries(plan, report);
  defer_unsupported_entries(plan, report);
  EXPECT_EQ(report.unsupported_input_count, 2u);
  ASSERT_EQ(report.conflict_resolutions.size(), 2u);
  EXPECT_EQ(report.conflict_resolutions[0].reason, "input is not supported by a safe merge strategy");
  // The second resolution belongs to the third path, since the CopyThrough entry between them is
  // skipped. Its notes are joined with a semicolon; the first path has no notes and gets the
  // general reason.
  EXPECT_EQ(report.conflict_resolutions[1].reason, "binary; too big");
  EXPECT_EQ(report.conflict_resolutions[1].deferred_reason, model::merge::DeferredUnitReason::UnsupportedInput);
}

}  // namespace
}  // namespace kelm::merge::run
