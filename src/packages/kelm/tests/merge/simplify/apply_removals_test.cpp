/*
 * Runs the removal step on small script files in a temporary directory and checks the bytes left
 * on disk. Each request names a file and the positions of the definitions to cut, and the result
 * tells how many files were deleted, which positions matched nothing and what was warned about. A
 * file is deleted once nothing is left in it, but a comment or a loose value is enough to keep it.
 */
#include "kelm/merge/simplify/apply_removals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "testing/temp_dir.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;
using Positions = std::set<DefinitionPosition>;

TEST(ApplySimplifyRemovals, RemovesDefinitionsAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string before;
    Positions remove;
    std::optional<std::string> after;  // none: the file is deleted
    Positions not_applied;
    bool warned = false;
  };
  // Positions are line and column, both counted from 1, with a tab as one column: `{4, 1}` is `b`
  // in the first case and `{2, 2}` is the indented `gone`. An event is addressed by its brace
  // instead, because its key repeats: in `country_event = {` the brace is column 17. Files with
  // accented letters are compared byte for byte, so re-encoding the kept text would fail.
  const Case cases[] = {
      {"every definition goes", "a = {\n\tx = 1\n}\nb = {\n\ty = 2\n}\n", {{1, 1}, {4, 1}}, std::nullopt, {}},
      {"a comment stays", "# kept note\na = {\n\tx = 1\n}\n", {{2, 1}}, "# kept note\n", {}},
      {"a bare value stays", "a = {\n\tx = 1\n}\nloose\n", {{1, 1}}, "loose\n", {}},
      {"a decision inside its container",
       "country_decisions = {\n\tgone = {\n\t\tx = 1\n\t}\n\tstays = {\n\t\ty = 2\n\t}\n}\n",
       {{2, 2}},
       "country_decisions = {\n\tstays = {\n\t\ty = 2\n\t}\n}\n",
       {}},
      {"an event by the opening brace of its block",
       "namespace = ev\ncountry_event = {\n\tid = ev.1\n}\ncountry_event = {\n\tid = ev.2\n}\n",
       {{2, 17}},
       "namespace = ev\ncountry_event = {\n\tid = ev.2\n}\n",
       {}},
      {"a windows-1252 file keeps its encoding", "# Caf\xe9\na = {\n\tx = 1\n}\nb = {\n\tname = \"S\xe9ville\"\n}\n",
       {{2, 1}}, "# Caf\xe9\nb = {\n\tname = \"S\xe9ville\"\n}\n", {}},
      {"a UTF-8 file stays UTF-8", "# Caf\xc3\xa9\na = {\n\tx = 1\n}\n", {{2, 1}}, "# Caf\xc3\xa9\n", {}},
      {"a file with a parse issue is left as it is", "a = {\n\tx = 1\n}\nb = {\n\ty = 2\n", {{1, 1}},
       "a = {\n\tx = 1\n}\nb = {\n\ty = 2\n", {{1, 1}}, true},
      {"a position without a statement removes nothing", "a = {\n\tx = 1\n}\n", {{7, 3}}, "a = {\n\tx = 1\n}\n",
       {{7, 3}}},
      {"a value position deeper than one level is not a definition",
       "outer = {\n\tinner = {\n\t\tdeep = 1\n\t}\n}\n", {{3, 3}}, "outer = {\n\tinner = {\n\t\tdeep = 1\n\t}\n}\n",
       {{3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelm::testing::TempDir out;
    // A new directory for each case keeps a file left by one case from hiding a deletion in the
    // next.
    const fs::path file = out.write("common/scripted_effects/x.txt", c.before);
    auto applied = apply_simplify_removals("my_mod", out.path(), {{"common/scripted_effects/x.txt", c.remove}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_EQ(applied->removed_files, c.after ? 0u : 1u);
    EXPECT_EQ(fs::exists(file), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(kelm::testing::slurp(file), *c.after);
    }
    // A file whose positions were all applied may have no entry at all, so a missing key is read
    // as an empty set.
    const auto left = applied->not_applied.find("common/scripted_effects/x.txt");
    EXPECT_EQ(left == applied->not_applied.end() ? Positions{} : left->second, c.not_applied);
    const std::vector<std::string> warnings =
        c.warned ? std::vector<std::string>{"simplify: common/scripted_effects/x.txt has parse issues; left unchanged"}
                 : std::vector<std::string>{};
    EXPECT_EQ(applied->warnings, warnings);
  }
}

TEST(ApplySimplifyRemovals, SkipsMissingFilesAndCountsEachDeletedFile) {
  kelm::testing::TempDir out;
  out.write("a.txt", "a = { x = 1 }\n");
  out.write("b.txt", "b = { x = 1 }\n");
  // A file that does not exist is not an error: its position comes back in `not_applied`, and the
  // count covers only the two files really deleted.
  auto applied = apply_simplify_removals("my_mod", out.path(),
                                         {{"a.txt", {{1, 1}}}, {"b.txt", {{1, 1}}}, {"gone.txt", {{1, 1}}}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(applied->removed_files, 2u);
  EXPECT_EQ(kelm::testing::entry_names(out.path()), std::vector<std::string>{});
  EXPECT_EQ(applied->not_applied, (SimplifyRemovals{{"gone.txt", {{1, 1}}}}));
}

}  // namespace
}  // namespace kelm::merge::simplify
