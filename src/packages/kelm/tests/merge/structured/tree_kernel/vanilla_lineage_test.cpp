// The vanilla lineage of a unit: which join the file gets, which mods each top-level definition
// is credited to, the dependency closure of the touched keys, the base checks and the state kept
// when the pipeline stops after a conflicted join.

#include "kelm/merge/structured/tree_kernel/vanilla_lineage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../../planning/dag_fixture.h"
#include "lineage_fixture.h"
#include "refusing_transform.h"
#include "scripted_handler.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using game::eu4::script::ParsedScriptFile;
using planning::testing::NodeSpec;

// A mod's place in the graph with the file it supplies. The kind can be left out, and "events" is
// set where a case needs the file merged whole.
struct ModFile {
  NodeSpec spec;
  std::string text;
  const char* kind = "other";
};

// Gives the base and the mods' files the same relative path, the one the graph gets too, so they
// count as versions of one file.
ParsedScriptFile parsed(std::string_view mod, std::string_view text, const char* kind = "other") {
  ParsedScriptFile file;
  file.mod_id = std::string(mod);
  file.relative_path = std::string(kPlainPath);
  file.file_kind = game::eu4::content::ScriptFileKind(kind);
  file.ast = script(text);
  return file;
}

// Owns the inputs of one call. Tests that reuse a unit or change the requirement pass it to run by
// const reference.
struct Unit {
  planning::dag::PathDag dag;
  std::optional<ParsedScriptFile> vanilla;
  std::unordered_map<std::string, ParsedScriptFile> contributors;
};

// Keeps a missing base apart from an empty one: nullopt leaves vanilla unset, while "" gives a
// parsed file without statements. The failure cases below get different errors for the two.
Unit unit(std::optional<std::string_view> base, const std::vector<ModFile>& mods, const char* base_kind = "other") {
  Unit u;
  std::vector<NodeSpec> specs;
  for (const ModFile& m : mods) {
    specs.push_back(m.spec);
    // The map is keyed by the same id as the graph node, which is how a node finds its file.
    u.contributors.emplace(m.spec.id, parsed(m.spec.id, m.text, m.kind));
  }
  u.dag = planning::testing::make_path_dag(specs);
  u.dag.path = std::string(kPlainPath);
  if (base) u.vanilla = parsed("vanilla", *base, base_kind);
  return u;
}

// Calls the code under test with a handler that has no scripted answers, so a clash stays open in
// the result. The default requirement expects a base, so a unit built from nullopt needs another
// one unless the error is wanted.
std::expected<VanillaLineageOutput, std::string> run(const Unit& u,
                                                     VanillaBaseRequirement requirement = VanillaBaseRequirement::Required,
                                                     std::shared_ptr<const transform::EntityTransform> transform = nullptr) {
  ScriptedHandler handler(1);
  return definition_module_lineage(std::move(transform), u.dag, u.vanilla, u.contributors,
                                   policy::family_merge_policies(kPlainPath), requirement, handler);
}

// Writes key:mods pairs parted by spaces, with the mods in stored order, such as "a:zeta,alpha".
// That order is part of what the cases check. No credits at all give an empty string.
std::string credits(const ContributorsByKey& by_key) {
  std::vector<std::string> parts;
  for (const auto& [key, mods] : by_key) parts.push_back(fmt::format("{}:{}", key, fmt::join(mods, ",")));
  return fmt::format("{}", fmt::join(parts, " "));
}

// Shows which join was used: one Definition entry for each top-level key when the file is split,
// or the single entry File when it is merged whole.
std::string partitions(const SemanticMergeComputation& computation) {
  std::vector<std::string> parts;
  for (const auto& [key, lineage] : computation.lineage) parts.push_back(display(key));
  return fmt::format("{}", fmt::join(parts, " "));
}

// Credits and partitions are checked side by side because they are independent: a file merged
// whole still credits its change to the top-level key, as the rows with "a:mod1" and "File" show.
TEST(VanillaLineage, CreditsAndPartitions) {
  struct Case {
    const char* name;
    std::optional<std::string_view> base;
    std::vector<ModFile> mods;
    const char* credits;
    const char* partitions;
    // Comes last with a default, so that only the case with an events base has to name it.
    const char* base_kind = "other";
  };
  const std::vector<Case> cases = {
      {"a nested change is credited to its top-level key",
       "a = { x = 1 y = 1 }\nb = 1",
       {{{"mod1", 10, {}}, "a = { x = 2 y = 1 }\nb = 1"}},
       "a:mod1",
       "Definition(\"a\") Definition(\"b\")"},
      {"contributors of one key by precedence, not by id",
       "a = { x = 1 y = 1 }",
       {{{"zeta", 10, {}}, "a = { x = 2 y = 1 }"}, {{"alpha", 20, {"zeta"}}, "a = { x = 2 y = 2 }"}},
       "a:zeta,alpha",
       "Definition(\"a\")"},
      {"a top-level item and a comment are credited to nothing",
       "a = { x = 1 }\nloose",
       {{{"mod1", 10, {}}, "a = { x = 2 }\nloose\nextra\n# a note"}},
       "a:mod1",
       "File"},
      {"an events file among the contributors is merged whole",
       "a = { x = 1 }",
       {{{"mod1", 10, {}}, "a = { x = 2 }", "events"}},
       "a:mod1",
       "File"},
      {"an events base game file is merged whole",
       "a = { x = 1 }",
       {{{"mod1", 10, {}}, "a = { x = 2 }"}},
       "a:mod1",
       "File",
       "events"},
      {"a mod that changes nothing is credited nowhere",
       "a = 1",
       {{{"mod1", 10, {}}, "a = 1"}},
       "",
       "Definition(\"a\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = run(unit(c.base, c.mods, c.base_kind));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(credits(out->contributors_by_key), c.credits);
    EXPECT_EQ(partitions(out->computation), c.partitions);
    EXPECT_FALSE(out->stopped_early);
    // The merged statements handed out must have the same keys as the state they come with.
    EXPECT_EQ(keys_of(out->merged_statements), keys_of(out->computation.statements));
  }
}

TEST(VanillaLineage, BaseStatementsAndBaseChecks) {
  // Each mod writes only its own key. Over a base that has both, mod1 lacks b and mod2 lacks a,
  // yet the credits below name just the mod that wrote the key.
  const std::vector<ModFile> independent = {{{"mod1", 10, {}}, "a = 2"}, {{"mod2", 20, {}}, "b = 2"}};

  // Known absent: no root lineage, and the final join of independent mods still runs.
  const auto absent = run(unit(std::nullopt, independent), VanillaBaseRequirement::KnownAbsent);
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_TRUE(absent->base_statements.empty());
  EXPECT_EQ(keys_of(absent->merged_statements), (std::vector<std::string>{"a", "b"}));

  const auto present = run(unit("a = 1\nb = 1", independent));
  ASSERT_TRUE(present) << present.error();
  EXPECT_EQ(keys_of(present->base_statements), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(credits(present->contributors_by_key), "a:mod1 b:mod2");

  // The mods are the same in each case; only the base and the requirement differ, so these two
  // alone cause the error.
  struct Failure {
    const char* name;
    std::optional<std::string_view> base;
    VanillaBaseRequirement requirement;
    std::string message;
  };
  const std::vector<Failure> failures = {
      {"required but missing", std::nullopt, VanillaBaseRequirement::Required,
       "required vanilla base is missing its parsed file"},
      {"known absent but present", "a = 1", VanillaBaseRequirement::KnownAbsent,
       "known-absent vanilla base unexpectedly has a parsed file"},
      {"required and empty under two independent mods", "", VanillaBaseRequirement::Required,
       fmt::format("tree merge unsupported for {}: a non-empty vanilla base is required", kPlainPath)},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    const auto out = run(unit(f.base, independent), f.requirement);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), f.message);
  }
}

// The call still succeeds when a later node fails after a clash: stopped_early carries the failure
// and the computation is the state reached before it.
TEST(VanillaLineage, AFailureAfterAConflictedJoinKeepsThatStateAndTheError) {
  // mod1 and mod2 clash on a; mod3 builds on both and cannot be read.
  const auto refusing = std::make_shared<RefusingTransform>();
  // The values of x are 1 in the base, 2 in mod1 and 3 in mod2, so the join that mod3 needs first
  // conflicts at a/x. The refuse key is what sets off the transform, and only mod3 has it.
  const Unit u = unit("a = { x = 1 }\nb = { y = 1 }",
                      {{{"mod1", 10, {}}, "a = { x = 2 }\nb = { y = 1 }"},
                       {{"mod2", 20, {}}, "a = { x = 3 }\nb = { y = 1 }"},
                       {{"mod3", 30, {"mod1", "mod2"}}, "a = { x = 1 }\nb = { y = 1 }\nrefuse = yes"}});
  const auto out = run(u, VanillaBaseRequirement::Required, refusing);
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->stopped_early);
  EXPECT_NE(out->stopped_early->find("refused by the transform"), std::string::npos) << *out->stopped_early;
  ASSERT_EQ(out->computation.conflicts.size(), 1u);
  EXPECT_EQ(out->computation.conflicts[0].conflict.path, (std::vector<std::string>{"a", "x"}));
  // The kept state must hold nothing from the node that failed.
  for (const auto& delta : out->computation.contributor_deltas) EXPECT_NE(delta.node, "mod3");

  // Without the clash there is nothing to keep: the failure is the result.
  const Unit quiet = unit("a = { x = 1 }\nb = { y = 1 }",
                          {{{"mod1", 10, {}}, "a = { x = 2 }\nb = { y = 1 }"},
                           {{"mod3", 30, {"mod1"}}, "a = { x = 1 }\nb = { y = 1 }\nrefuse = yes"}});
  EXPECT_FALSE(run(quiet, VanillaBaseRequirement::Required, refusing));
}

TEST(VanillaLineage, DependencyClosureFollowsLevelsThenPrecedence) {
  // b is a's dependency, so it comes first although its precedence is higher; "stray" is not in
  // the graph and goes last with neither number known.
  auto dag = planning::testing::make_path_dag({{"b", 30, {}}, {"a", 20, {"b"}}, {"c", 10, {}}});
  // The mod "idle" touches no key, so it adds no entry and the closure has two keys, k1 and k2.
  const std::map<std::string, std::set<std::string>> touched = {
      {"a", {"k1"}}, {"b", {"k1", "k2"}}, {"c", {"k1"}}, {"stray", {"k2"}}, {"idle", {}}};
  const TraceContributorsByKey closure = mod_dependency_closure(touched, dag);
  // Writes each entry as mod@level/precedence, with dashes where the level is the marker for an
  // unknown number.
  const auto text = [&](const std::string& key) {
    std::vector<std::string> parts;
    for (const auto& t : closure.at(key))
      parts.push_back(t.dag_level == kMissingTraceNumber ? fmt::format("{}@-/-", t.mod_id)
                                                         : fmt::format("{}@{}/{}", t.mod_id, t.dag_level, t.precedence));
    return fmt::format("{}", fmt::join(parts, " "));
  };
  EXPECT_EQ(closure.size(), 2u);
  // Both c and b are on level 0, so precedence puts 10 before 30. Then a follows from level 1,
  // although its 20 is below b's 30.
  EXPECT_EQ(text("k1"), "c@0/10 b@0/30 a@1/20");
  EXPECT_EQ(text("k2"), "b@0/30 stray@-/-");
}

// Maps a node of either tree to the top-level key above it. Revision 0 is the base tree and 1 the
// revised one, and a node id has meaning only in its own tree.
TEST(VanillaLineage, ProjectDeltaNode) {
  // The bare word loose has no key, which gives the cases a top-level node that projects to
  // nothing.
  const SharedTree base = file_tree("a = { x = 1 }\nloose");
  const SharedTree revised = file_tree("a = { x = 2 }\nloose\nb = 1");
  const PartitionObservation observation{base, revised, delta_of(base, revised), PartitionKey::file()};
  struct Case {
    const char* name;
    kernel::RevisionId revision;
    NodeId node;
    // No key with an empty error is a success: the node exists but lies under no assignment. Only
    // a filled error text means that the call must fail.
    std::optional<std::string> key;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a nested base node", 0, value_at(*base, "a/x"), "a", ""},
      {"a revised top-level assignment", 1, node_at(*revised, "b"), "b", ""},
      {"the root", 1, revised->root(), std::nullopt, ""},
      {"a top-level item", 0, static_cast<NodeId>(base->children(base->root()).back()), std::nullopt, ""},
      {"an unknown revision", 5, 0, std::nullopt, "semantic delta references unknown revision 5"},
      {"a node outside the tree", 0, 999,
       std::nullopt, "failed to project semantic delta node: node NodeId(999) is outside the normalized tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = project_delta_node(observation, c.revision, c.node);
    if (!c.error.empty()) {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), c.error);
      continue;
    }
    ASSERT_TRUE(key) << key.error();
    // Compares optionals, so a case without a key demands an empty answer, not merely a successful
    // call.
    EXPECT_EQ(*key, c.key);
  }
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
