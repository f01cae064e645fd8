/*
 * Checks how conflicts in a merge report become a tree for review and how each one is given
 * options to settle it. review_conflict turns leaf addresses into nodes and adds the details of
 * the matching view; review_decision then builds options for one conflict, each with scopes from
 * narrow to wide. The wider scopes carry patterns, and the last test compiles those to see which
 * paths they select.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/merge/review/review_conflict.h"
#include "kelm/project/resolution/match_pattern.h"

namespace kelm::merge::review {
namespace {

using model::merge::ConflictKind;
using model::merge::LeafConflictDetail;
using model::merge::MergeReportConflictResolution;

LeafConflictDetail leaf(std::string path, std::string key, std::string id,
                        std::vector<model::merge::MergeReportConflictContributor> contributors = {}) {
  return {std::move(path), std::move(key), std::move(id), std::nullopt, std::move(contributors)};
}

// Addresses are split at "/" and empty parts are dropped, so "a/b" and "/a//b/" share the nodes a
// and a/b. Those two are made once, hold no conflict and come before their children, which lets a
// reader build the tree in one pass. A node id is the unit id, "#" and the cleaned address.
TEST(ReviewConflict, NodesFollowTheAddresses) {
  MergeReportConflictResolution resolution{.path = "events/a.txt", .reason = "two mods differ",
                                           .leaf_conflicts = {leaf("a/b", "x", "c1"), leaf("/a//b/", "y", "c2")}};
  const ReviewConflict conflict = review_conflict("file:events/a.txt", "events/a.txt", resolution, nullptr);
  struct Node {
    std::string id;
    std::optional<std::string> parent;
    std::string segment;
    std::size_t conflicts;
  };
  const std::vector<Node> expected = {
      {"file:events/a.txt#a", std::nullopt, "a", 0},
      {"file:events/a.txt#a/b", "file:events/a.txt#a", "b", 0},
      {"file:events/a.txt#a/b/x", "file:events/a.txt#a/b", "x", 1},
      {"file:events/a.txt#a/b/y", "file:events/a.txt#a/b", "y", 1},
  };
  ASSERT_EQ(conflict.nodes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(conflict.nodes[i].id, expected[i].id);
    EXPECT_EQ(conflict.nodes[i].parent, expected[i].parent);
    EXPECT_EQ(conflict.nodes[i].segment, expected[i].segment);
    EXPECT_EQ(conflict.nodes[i].conflicts.size(), expected[i].conflicts);
  }
  EXPECT_EQ(conflict.nodes[3].address, "a/b/y");
  EXPECT_EQ(conflict.reason, "two mods differ");
}

TEST(ReviewConflict, NodeConflictTakesItsViewAndSortsContributors) {
  MergeReportConflictResolution resolution{
      .path = "events/a.txt",
      .leaf_conflicts = {leaf("", "k", "c1", {{"modB", "1", 2}, {"modC", "1", 1}, {"modA", "1", 2}}),
                         leaf("", "j", "c2")}};
  resolution.leaf_conflicts[0].kind = ConflictKind::DeepMergeable;
  // The view is found by its conflict id. There is none for c2, which covers the case of a
  // conflict without details.
  const std::vector<ConflictView> views = {
      {.file = "events/a.txt",
       .conflict_id = "c1",
       .reason = "both changed k",
       .candidates = {{"modA", "Mod A", {"changed k"}, "k = 1", 2}},
       .vanilla = "k = 0"}};
  const auto conflict = review_conflict("u", "events/a.txt", resolution, &views);
  // The nodes keep the order of the report, k before j, rather than being sorted by name.
  ASSERT_EQ(conflict.nodes.size(), 2u);
  const ReviewNodeConflict& with_view = conflict.nodes[0].conflicts[0];
  std::vector<std::string> order;
  for (const auto& c : with_view.contributors) order.push_back(c.mod_id);
  // Sorted by precedence first and by mod id on a tie, so the listing does not depend on the order
  // in the report.
  EXPECT_EQ(order, (std::vector<std::string>{"modC", "modA", "modB"}));
  EXPECT_EQ(with_view.kind, ConflictKind::DeepMergeable);
  EXPECT_EQ(with_view.reason, "both changed k");
  EXPECT_EQ(with_view.vanilla_snippet, "k = 0");
  ASSERT_EQ(with_view.candidates.size(), 1u);
  // The two candidate types order their fields differently: the precedence stands third here but
  // last in the view's candidate.
  EXPECT_EQ(with_view.candidates[0], (ReviewCandidate{"modA", "Mod A", 2, {"changed k"}, "k = 1"}));
  // A conflict without a view is still listed; its texts are unset rather than empty strings.
  const ReviewNodeConflict& without = conflict.nodes[1].conflicts[0];
  EXPECT_EQ(without.reason, std::nullopt);
  EXPECT_EQ(without.vanilla_snippet, std::nullopt);
  EXPECT_TRUE(without.candidates.empty());
}

// modA appears twice among the contributors but gets one option. Two mods plus the handlers
// "last_writer" and "defer" make four options, with the mods first.
TEST(ReviewDecision, OptionsForTwoMods) {
  const ReviewConflictNode node{"u#k", std::nullopt, "k", "k", {}};
  const ReviewNodeConflict conflict{.conflict_id = "c1", .contributors = {{"modA", 1}, {"modB", 2}, {"modA", 3}}};
  const ReviewDecision decision = review_decision("u", "common/ideas/x.txt", node, conflict);
  EXPECT_EQ(decision.id, "conflict:c1");
  EXPECT_EQ(decision.node_id, "u#k");
  EXPECT_EQ(decision.address, "k");
  ASSERT_EQ(decision.options.size(), 4u);

  const ReviewOption& prefer_a = decision.options[0];
  EXPECT_EQ(prefer_a.action, (ReviewAction{ReviewAction::Kind::PreferMod, "modA"}));
  // The scopes run from this one conflict to its file and then to its directory. Later checks rely
  // on that order, since std::get throws if a scope is of another type.
  ASSERT_EQ(prefer_a.scopes.size(), 3u);
  EXPECT_EQ(std::get<ConflictScope>(prefer_a.scopes[0]), (ConflictScope{"c1", "modA"}));
  const auto& file = std::get<FileScope>(prefer_a.scopes[1]).resolution;
  // Preferring a mod for a file names the path literally and leaves "match" unset. The handler
  // options below do the reverse and select the same file by pattern.
  EXPECT_EQ(file.file->as_str(), "common/ideas/x.txt");
  EXPECT_EQ(file.prefer_mod, "modA");
  EXPECT_EQ(file.match, std::nullopt);
  const auto& directory = std::get<DirectoryScope>(prefer_a.scopes[2]).resolution;
  // The closing "[^/]+" admits a single further path part, so files in subdirectories are left
  // out. Slashes inside the escaped directory carry a backslash, and the one added after it does
  // not; both match a plain slash.
  EXPECT_EQ(directory.match, "re:^common\\/ideas/[^/]+$");
  EXPECT_EQ(decision.options[1].action.value, "modB");

  for (std::size_t i : {2u, 3u}) {
    const ReviewOption& handler = decision.options[i];
    const std::string name = i == 2 ? "last_writer" : "defer";
    SCOPED_TRACE(name);
    EXPECT_EQ(handler.action, (ReviewAction{ReviewAction::Kind::Handler, name}));
    // A handler option has no scope for a single conflict, so its list starts at the file.
    ASSERT_EQ(handler.scopes.size(), 2u);
    const auto& by_file = std::get<FileScope>(handler.scopes[0]).resolution;
    EXPECT_EQ(by_file.file, std::nullopt);
    EXPECT_EQ(by_file.match, "re:^common\\/ideas\\/x\\.txt$");
    EXPECT_EQ(by_file.handler, name);
    EXPECT_EQ(std::get<DirectoryScope>(handler.scopes[1]).resolution.handler, name);
  }
}

// Each pattern, compiled as the project file compiles it, selects exactly its file or the
// files of its directory.
TEST(ReviewDecision, PatternsMatchOnlyTheirFiles) {
  struct Case {
    std::string path;
    std::vector<std::string> same_directory;
    std::vector<std::string> others;
  };
  // The names hold characters that mean something in a regular expression. If the dot in "a.b.txt"
  // were not escaped, the file pattern would also take "aXb.txt"; an unescaped "c++" or "(1)"
  // would no longer stand for itself. The last row does the same for names outside ASCII, and
  // "common/ideasX" shows that a directory name must match to its end.
  const std::vector<Case> cases = {
      {"readme.txt", {"other.txt"}, {"dir/readme.txt"}},
      {"common/ideas/a.b.txt", {"common/ideas/aXb.txt"}, {"common/ideasX/a.b.txt", "common/ideas/sub/a.b.txt"}},
      {"gfx/c++/p+q (1).dds", {"gfx/c++/ppq (1).dds", "gfx/c++/p+q 1.dds"}, {"gfx/cc/p+q (1).dds", "gfx/c+/p+q (1).dds"}},
      {"localisation/Ærø ö/名前.yml", {"localisation/Ærø ö/b.yml"}, {"localisation/Ærø/名前.yml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = project::Matcher::compile(file_match_pattern(c.path));
    auto directory = project::Matcher::compile(directory_match_pattern(c.path));
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_TRUE(file->is_match(c.path));
    EXPECT_TRUE(directory->is_match(c.path));
    for (const auto& sibling : c.same_directory) {
      // A sibling separates the two patterns: the file pattern must refuse it while the directory
      // pattern must take it.
      EXPECT_FALSE(file->is_match(sibling)) << sibling;
      EXPECT_TRUE(directory->is_match(sibling)) << sibling;
    }
    for (const auto& other : c.others) {
      EXPECT_FALSE(file->is_match(other)) << other;
      EXPECT_FALSE(directory->is_match(other)) << other;
    }
  }
  // A path without a slash has no directory part, so the pattern takes names at the top level and
  // refuses "dir/readme.txt".
  EXPECT_EQ(directory_match_pattern("readme.txt"), "re:^[^/]+$");
}

}  // namespace
}  // namespace kelm::merge::review
