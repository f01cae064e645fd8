/*
 * Checks how build_review_lists orders the mods of a run and gathers their dependency edges with a
 * status, and how both kinds of entry are written as JSON.
 */
#include "kelm/merge/review/review_lists.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelm::merge::review {
namespace {

using planning::dag::CycleDetected;
using planning::dag::CycleEdgeRemoved;
using planning::dag::ModDag;
using planning::dag::ModDagDiagnostic;
using planning::dag::UnresolvedDependency;

std::vector<std::string> ids(const std::vector<ReviewMod>& mods) {
  std::vector<std::string> out;
  for (const auto& mod : mods) out.push_back(mod.mod_id);
  return out;
}

// Mods without a position come first and keep their run order, free1 before free2. The others go
// by position, 1, 1 and 9, and the tie between early and also_early is again settled by run order,
// not by id.
TEST(ReviewListsTest, ModsByPositionWithoutOneFirst) {
  ModDag dag;
  dag.positions = {{"late", 9}, {"early", 1}, {"also_early", 1}};
  const std::vector<std::string> run = {"late", "free1", "early", "also_early", "free2"};
  const auto lists = build_review_lists(run, {{"early", "Early Mod"}}, dag, {}, {});
  EXPECT_EQ(ids(lists.mods), (std::vector<std::string>{"free1", "free2", "early", "also_early", "late"}));
  EXPECT_EQ(lists.mods[2], (ReviewMod{"early", "Early Mod", 1, false}));
  EXPECT_EQ(lists.mods[0], (ReviewMod{"free1", "free1", std::nullopt, false}));  // the id stands for a missing name
}

// The declared edges come first, with the parents of c in declared order, b before a. An override
// changes the status of a declared edge, c to a, and adds no edge where none was declared, as with
// a to b. Of the three diagnostics, CycleEdgeRemoved alone yields an edge, appended last.
TEST(ReviewListsTest, DependenciesDeclaredThenBrokenCycles) {
  ModDag dag;
  dag.positions = {{"a", 0}, {"b", 1}, {"c", 2}};
  dag.dependencies = {{"c", {"b", "a"}}, {"b", {"a"}}};
  const std::vector<ModDagDiagnostic> diagnostics = {UnresolvedDependency{"c", "gone"}, CycleDetected{{"a", "x"}},
                                                     CycleEdgeRemoved{"a", "x"}};
  const std::vector<project::AppliedDepOverride> overrides = {{"c", "a", project::DepOverrideSource::Cli},
                                                              {"a", "b", project::DepOverrideSource::Config}};
  const std::vector<std::string> run = {"c", "a", "b"};
  const auto lists = build_review_lists(run, {}, dag, overrides, diagnostics);
  using S = ReviewDependencyStatus;
  EXPECT_EQ(lists.dependencies, (std::vector<ReviewDependency>{
                                    {"b", "a", S::Active}, {"c", "b", S::Active}, {"c", "a", S::Overridden},
                                    {"a", "x", S::BrokenCycle}}));

  // ordered_json keeps the keys in insertion order, so the dumped text also fixes the field order.
  nlohmann::ordered_json json = lists.dependencies.back();
  EXPECT_EQ(json.dump(), R"({"child":"a","parent":"x","status":"broken_cycle"})");
  json = lists.mods.front();
  EXPECT_EQ(json.dump(), R"({"mod_id":"a","name":"a","position":0,"is_base_game":false})");
}

}  // namespace
}  // namespace kelm::merge::review
