/*
 * Pins how emitted text is sorted into scripts, localisation and other files, how prepared
 * transformations change a merge key or digest, which of them serves a path, and how claims and
 * emissions tie them to plan entries. The tests build transformations and plans by hand with the
 * small helpers at the top. Groups name plan entries by their index in plan.paths, so the order in
 * which a test pushes entries fixes the numbers it expects.
 */
#include "kelm/merge/transform/transformation_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applies_below.h"

namespace kelm::merge::transform {
namespace {

using model::game_path::GamePath;
using model::game_path::GamePathBuf;
using model::merge::MergePlanEntry;
using model::merge::MergePlanResult;
using model::merge::MergePlanStrategy;

// Dereferences the parse result without a check, so the text must be a valid game path.
GamePathBuf path(std::string_view text) { return *GamePathBuf::parse(text); }

MergePlanEntry file_entry(std::string_view target, MergePlanStrategy strategy = MergePlanStrategy::CopyThrough) {
  return MergePlanEntry{.target = {model::merge::MergeFileTarget{path(target)}}, .strategy = strategy};
}

// Review and note are derived from the name, so an entry's notes show which transformation wrote
// them: "emits" gives "emits review" and "emits note". Identity stays empty unless given, which
// the identity test relies on.
PreparedTransformation claiming(std::string name, std::vector<std::string> sources, std::string identity = {}) {
  PreparedTransformation t;
  t.name = std::move(name);
  t.identity = std::move(identity);
  for (const auto& source : sources) t.claimed_sources.insert(path(source));
  t.review = {t.name + " review"};
  t.notes = {t.name + " note"};
  return t;
}

TEST(ParseEmittedTransformation, SortsFilesByKind) {
  struct Case {
    std::string path;
    std::string content;
    std::size_t scripts, localisation, others, problems;
  };
  // A script with an unclosed block still counts as a script and adds one problem. The
  // localisation folder matches in upper case too, but a .yaml ending does not count as
  // localisation and lands in others.
  const std::vector<Case> cases = {
      {"events/a.txt", "a = { b = c }\n", 1, 0, 0, 0},
      {"events/a.txt", "a = { b = \n", 1, 0, 0, 1},
      {"interface/a.gui", "guiTypes = { }\n", 1, 0, 0, 0},
      {"LOCALISATION/a_l_english.yml", "l_english:\n a:0 \"A\"\n", 0, 1, 0, 0},
      {"localisation/a_l_english.yaml", "l_english:\n", 0, 0, 1, 0},
      {"common/defines/a.lua", "NDefines = {}", 0, 0, 1, 0},
      {"map/a.csv", "1;2", 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    EmittedTransformationOutput out;
    const auto problems = parse_emitted_transformation(out, *GamePath::parse(c.path), c.content);
    EXPECT_EQ(out.scripts.size(), c.scripts) << c.path;
    EXPECT_EQ(out.localisation.size(), c.localisation) << c.path;
    EXPECT_EQ(out.others.size(), c.others) << c.path;
    EXPECT_EQ(problems.size(), c.problems) << c.path;
    if (!out.others.empty()) {
      // Other files are recorded by size and SHA-256; 32 bytes in hex make the 64 characters.
      EXPECT_EQ(out.others[0].size, c.content.size());
      EXPECT_EQ(out.others[0].sha256.size(), 64u);
    }
    if (!out.localisation.empty()) EXPECT_EQ(out.localisation[0].path.str(), c.path);  // case kept
  }
  EmittedTransformationOutput out;
  EXPECT_EQ(parse_emitted_transformation(out, *GamePath::parse("events/b.txt"), "x = {\n"),
            std::vector<std::string>{"events/b.txt: emitted transformation has parse errors"});
  const auto problems = parse_emitted_transformation(out, *GamePath::parse("localisation/b_l_english.yml"), "nope");
  ASSERT_FALSE(problems.empty());
  EXPECT_TRUE(problems[0].starts_with("localisation/b_l_english.yml:1: ")) << problems[0];
}

TEST(TransformIdentity, QualifiesOnlyWithIdentities) {
  // With no identity set, base passes through unchanged, and an absent base stays absent.
  std::vector<PreparedTransformation> none = {claiming("a", {}), claiming("b", {})};
  EXPECT_EQ(transform_identity_key(none, "base"), "base");
  EXPECT_EQ(transform_identity_digest(none, "base"), "base");
  EXPECT_EQ(transform_identity_digest(none, std::nullopt), std::nullopt);

  // One identity in the list is enough to qualify the key, even though "b" has none.
  std::vector<PreparedTransformation> some = {claiming("a", {}, "id1"), claiming("b", {})};
  const std::string key = transform_identity_key(some, "base");
  EXPECT_TRUE(key.starts_with("base-transform-")) << key;
  EXPECT_EQ(key.size(), std::string("base-transform-").size() + 64);
  // Only the identity changes here; if the key ignored it, two different transformations would
  // share one key.
  some[0].identity = "id2";
  EXPECT_NE(transform_identity_key(some, "base"), key);
  const auto digest = transform_identity_digest(some, "base");
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size(), 64u);
  // The digest is 64 characters without a prefix, the key 15 + 64 = 79, so the two forms cannot be
  // mixed up.
  EXPECT_NE(*digest, transform_identity_key(some, "base"));
}

using testing::AppliesBelow;

TEST(FindTransformForPath, FirstThatApplies) {
  // The first transformation has no entity_transform, so the search has to step over it.
  std::vector<PreparedTransformation> ts = {claiming("none", {}), claiming("a", {}), claiming("b", {})};
  ts[1].entity_transform = std::make_shared<AppliesBelow>("common/cultures/");
  ts[2].entity_transform = std::make_shared<AppliesBelow>("common/");
  // This path lies below both prefixes, so list order decides and the earlier one wins.
  EXPECT_EQ(find_transform_for_path(ts, *GamePath::parse("common/cultures/a.txt")), ts[1].entity_transform);
  EXPECT_EQ(find_transform_for_path(ts, *GamePath::parse("common/ideas/a.txt")), ts[2].entity_transform);
  EXPECT_EQ(find_transform_for_path(ts, *GamePath::parse("events/a.txt")), nullptr);
}

TEST(GroupTransformations, JoinsGroupsThroughSharedEntries) {
  MergePlanResult plan;
  for (const char* p : {"a/0.txt", "a/1.txt", "a/2.txt", "a/3.txt"}) plan.paths.push_back(file_entry(p));
  std::vector<PreparedTransformation> ts = {claiming("t12", {"a/1.txt", "a/2.txt"}), claiming("t3", {"a/3.txt"}),
                                            claiming("nothing", {"b/x.txt"})};
  // Entry 0 is claimed by nobody and "nothing" claims a path outside the plan, so neither shows up
  // in a group.
  auto groups = group_transformations_by_entries(std::span(ts).first(3), plan);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].entries, (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(groups[1].entries, (std::set<std::size_t>{3}));

  // t23 shares entry 2 with the first group and entry 3 with the second, so it pulls both into
  // one.
  ts.push_back(claiming("t23", {"a/2.txt", "a/3.txt"}));
  groups = group_transformations_by_entries(ts, plan);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].entries, (std::set<std::size_t>{1, 2, 3}));
  std::vector<std::string> names;
  for (const auto* t : groups[0].transformations) names.push_back(t->name);
  // The joining transformation comes first, then the members of the groups it joined, so a group
  // does not keep the order of the input list.
  EXPECT_EQ(names, (std::vector<std::string>{"t23", "t12", "t3"}));
}

TEST(AnnotatePlan, GeneratedEntriesOnlyThroughEmittedPaths) {
  MergePlanResult plan;
  plan.paths.push_back(file_entry("events/gen.txt", MergePlanStrategy::Generated));
  plan.paths.push_back(file_entry("events/src.txt", MergePlanStrategy::StructuralMerge));
  // Claims both entries, yet leaves no notes on the Generated one: that entry takes notes only
  // from the transformation that emitted its path. The StructuralMerge entry is matched through
  // claimed sources.
  PreparedTransformation claims = claiming("claims", {"events/gen.txt", "events/src.txt"});
  PreparedTransformation emits = claiming("emits", {});
  emits.emitted.push_back({path("events/gen.txt"), "x = y\n"});
  std::vector<PreparedTransformation> ts = {claims, emits};
  annotate_plan_with_transformations(ts, plan);
  EXPECT_EQ(plan.paths[0].notes, (std::vector<std::string>{"emits review", "emits note"}));
  EXPECT_EQ(plan.paths[1].notes, (std::vector<std::string>{"claims review", "claims note"}));
}

}  // namespace
}  // namespace kelm::merge::transform
