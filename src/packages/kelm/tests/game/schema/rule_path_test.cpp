// How deep a game path lies inside the directory rule of a root type or complex enum, counted
// also when it does not lie there: roots compete by that depth.

#include "kelm/game/schema/rule_path.h"
#include "game/schema/schema_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace kelm::game::schema {
namespace {

using testing::game_path;

struct DepthCase {
  const char* name;
  // Directory rule under test; `kIdeas` converts straight into the optional, so only the unset
  // case has to spell out nullopt.
  std::optional<SchemaDirectory> directory;  // none: the unset rule (the game root)
  // File name the rule also asks for; empty means a file of any name inside the directory will do.
  std::optional<const char*> path_file;
  const char* path;
  bool matched;
  std::size_t depth;
};

class MatchDepth : public ::testing::TestWithParam<DepthCase> {};

// The unset rule is built here as a `GameRoot` with an empty path. Depth is checked apart from
// `matched`, because a failed match still reports how many leading components agreed.
TEST_P(MatchDepth, CountsTheComponentsThatAgree) {
  const auto& c = GetParam();
  const auto directory = c.directory.value_or(SchemaDirectory{SchemaDirectory::Kind::GameRoot, {}});
  const auto file = c.path_file ? std::optional<std::string_view>(*c.path_file) : std::nullopt;
  const auto m = directory.match_depth(file, game_path(c.path));
  EXPECT_EQ(m.matched, c.matched);
  EXPECT_EQ(m.depth, c.depth);
}

// Two components, so a full directory match counts 2, while `common/x.txt` agrees only in `common`
// and counts 1.
const SchemaDirectory kIdeas{SchemaDirectory::Kind::Directory, "common/ideas"};

// A named file adds one to the depth: `common`, `ideas` and `00_ideas.txt` make 3. One level down,
// the third component is `sub`, so the count stops at 2. In `00_ideas.txt/x` all three agree but
// the path goes on, so the depth stays 3 and the match fails.
INSTANTIATE_TEST_SUITE_P(
    Paths, MatchDepth,
    ::testing::Values(DepthCase{"FileInside", kIdeas, {}, "common/ideas/00_ideas.txt", true, 2},
                      DepthCase{"OtherLetterCase", kIdeas, {}, "common/IDEAS/x.txt", true, 2},
                      DepthCase{"DeeperInside", kIdeas, {}, "common/ideas/sub/x.txt", true, 2},
                      DepthCase{"SiblingFile", kIdeas, {}, "common/x.txt", false, 1},
                      DepthCase{"PathEndsEarly", kIdeas, {}, "common", false, 1},
                      DepthCase{"OtherTop", kIdeas, {}, "events/x.txt", false, 0},
                      DepthCase{"NamedFile", kIdeas, "00_ideas.txt", "common/ideas/00_ideas.txt", true, 3},
                      DepthCase{"NamedFileOneLevelDown", kIdeas, "00_ideas.txt", "common/ideas/sub/00_ideas.txt",
                                false, 2},
                      DepthCase{"NamedFileAsDirectory", kIdeas, "00_ideas.txt", "common/ideas/00_ideas.txt/x", false,
                                3},
                      DepthCase{"UnsetDirectory", std::nullopt, {}, "common/ideas/00_ideas.txt", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelm::game::schema
