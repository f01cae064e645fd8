/*
 * Checks how the files of one path are gathered before a merge: the base game's file on its own,
 * the mods' files by id, and the graph between them. The fixture writes small scripts to disk and
 * describes them as contributors, and assemble passes these to vanilla_baseline with the fixture's
 * shared settings. The tests then look at what was loaded, from disk or from a store, or at the
 * error.
 */
#include "kelm/merge/planning/dag_join/path_inputs.h"

#include <gtest/gtest.h>

#include <memory>

#include "kelm/input/inventory/verified_ast_store.h"
#include "testing/temp_dir.h"

namespace kelm::merge::planning::dag_join {
namespace {

using game::eu4::script::ParsedScriptFile;

constexpr std::string_view kPath = "common/ideas/x.txt";

// Base game and mods each under their own root in one temp directory.
class PathInputsTest : public ::testing::Test {
 protected:
  kelm::testing::TempDir roots;
  // Left empty by the tests here, so the graphs have nodes but no edges between mods.
  dag::ModDag mod_dag;
  dag::ReplacePathPolicy policy;
  dag::DependencyOverrides overrides;

  // Writes the text under the contributor's own root. Without a text nothing is written, but the
  // contributor still gets its path, which is how the tests make an unreadable file.
  UnitContributor contributor(std::string id, std::uint64_t precedence, std::optional<std::string_view> text,
                              bool is_base = false, bool disabled = false) {
    if (text) roots.write(id + "/" + std::string(kPath), *text);
    UnitContributor c;
    c.file = {id, std::string(kPath), roots / (id + "/" + std::string(kPath)), std::nullopt};
    c.mod_root = roots / id;
    c.precedence = precedence;
    c.is_base = is_base;
    c.disabled = disabled;
    return c;
  }

  // With a null store the files are read from disk; with a store they come from there.
  std::expected<PathInputs, std::string> assemble(const std::vector<UnitContributor>& contributors,
                                                  const check::runtime::VerifiedAstStore* store = nullptr) {
    return vanilla_baseline({kPath, contributors, mod_dag, policy, overrides, store});
  }
};

TEST_F(PathInputsTest, VanillaOnly) {
  auto inputs = assemble({contributor("vanilla", 0, "a = 1", true)});
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  EXPECT_TRUE(inputs->dag.nodes.empty());
  ASSERT_TRUE(inputs->vanilla.has_value());
  EXPECT_EQ(inputs->vanilla->ast.statements.size(), 1u);
  EXPECT_TRUE(inputs->contributors.empty());
  // Compares addresses: the entry must be the very object held in inputs, not a copy. The pointer
  // is therefore good only while inputs lives.
  EXPECT_EQ(first_contributor_entry(inputs->dag, inputs->vanilla, inputs->contributors), &*inputs->vanilla);
}

TEST_F(PathInputsTest, ModsLoadedPerNodeAndFirstEntryFollowsNodeOrder) {
  // m2 is passed first but has the higher precedence, so m1 must lead the nodes and supply the
  // first entry.
  auto inputs = assemble({contributor("m2", 2, "b = 1"), contributor("m1", 1, "a = 1\nc = 2")});
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  EXPECT_FALSE(inputs->vanilla.has_value());
  EXPECT_EQ(inputs->dag.nodes, (std::vector<std::string>{"m1", "m2"}));
  ASSERT_EQ(inputs->contributors.size(), 2u);
  EXPECT_EQ(inputs->contributors.at("m1").ast.statements.size(), 2u);
  EXPECT_EQ(first_contributor_entry(inputs->dag, inputs->vanilla, inputs->contributors), &inputs->contributors.at("m1"));
  // The graph still has nodes, but with neither a base file nor loaded mods there is nothing to
  // point at.
  EXPECT_EQ(first_contributor_entry(inputs->dag, std::nullopt, {}), nullptr);
}

TEST_F(PathInputsTest, OnlyTheFirstBaseGameIsLoaded) {
  // The second base contributor has no file on disk, so an attempt to load it would turn the
  // result into an error.
  auto inputs = assemble({contributor("vanilla", 0, "a = 1", true), contributor("other", 0, std::nullopt, true)});
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  EXPECT_EQ(inputs->vanilla->mod_id, "vanilla");
}

struct FailureCase {
  const char* name;
  std::vector<UnitContributor> contributors;
  std::string message_start;
};

// A disabled contributor stays a node of the graph, but its file is not loaded, so its absence is
// reported even though the file exists.
TEST_F(PathInputsTest, Failures) {
  const std::vector<FailureCase> cases = {
      {"a disabled contributor still in the graph",
       {contributor("m1", 1, "a = 1", false, true)},
       "missing contributor m1 for common/ideas/x.txt"},
      {"an unreadable mod file", {contributor("absent", 1, std::nullopt)},
       "failed to parse mod file for absent in common/ideas/x.txt: "},
      {"an unreadable base-game file", {contributor("absent_vanilla", 0, std::nullopt, true)},
       "failed to parse vanilla file for common/ideas/x.txt: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inputs = assemble(c.contributors);
    ASSERT_FALSE(inputs.has_value());
    // Only the start is compared, since the rest of the message gives the cause of the read
    // failure.
    EXPECT_TRUE(inputs.error().starts_with(c.message_start)) << inputs.error();
  }
}

TEST_F(PathInputsTest, ParseErrorsTravelWithTheFile) {
  // The brace is never closed. This counts as a parse issue kept with the file, not as a failure
  // of the whole path.
  auto inputs = assemble({contributor("m1", 1, "a = { b = 1")});
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  EXPECT_FALSE(inputs->contributors.at("m1").parse_issues.empty());
}

TEST_F(PathInputsTest, StoreSuppliesFilesAndItsErrorsFail) {
  check::runtime::VerifiedAstStore store;
  auto stored = std::make_shared<ParsedScriptFile>();
  stored->mod_id = "m1";
  stored->relative_path = std::string(kPath);
  stored->ast.path = std::string(kPath);
  // Differs from the text on disk, so the check below can tell which of the two was used.
  stored->source = "from the store";
  store.insert_loaded(stored);

  auto inputs = assemble({contributor("m1", 1, "a = 1")}, &store);
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  EXPECT_EQ(inputs->contributors.at("m1").source, "from the store");

  // m2 has a readable file on disk but is not in the store. The error shows that a given store is
  // not backed up by reading the disk.
  auto failed = assemble({contributor("m2", 1, "a = 1")}, &store);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("failed to parse mod file for m2 in common/ideas/x.txt: no semantic-snapshot"))
      << failed.error();
}

}  // namespace
}  // namespace kelm::merge::planning::dag_join
