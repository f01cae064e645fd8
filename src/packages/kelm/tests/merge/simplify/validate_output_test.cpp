/*
 * Checks the rule that a simplify output may neither lie inside an input mod, nor contain it, nor
 * be it. Paths are resolved against the real file system first, through links and past components
 * that do not exist yet, and only then compared. The first two tests go through
 * `validate_simplify_output` and look at its verdict and messages; the last calls
 * `resolve_simplify_output` alone to pin down the resolved path.
 */
#include "kelm/merge/simplify/validate_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;

// tmp/mods/mod is the input; tmp/link leads to tmp/mods.
struct Inputs {
  kelm::testing::TempDir tmp;
  fs::path root;

  // `root` is taken last because `fs::canonical` fails on a path that does not exist yet.
  Inputs() {
    tmp.write("mods/mod/descriptor.mod", "name=\"m\"\n");
    fs::create_directories(tmp / "mods/mod-clean");
    fs::create_directory_symlink(tmp / "mods", tmp / "link");
    root = fs::canonical(tmp / "mods/mod");
  }
};

// Whole components are compared, not characters: `mods/mod-clean` begins with the text `mods/mod`
// but is a different directory, so it is allowed.
TEST(ValidateSimplifyOutput, RefusesOutputsThatOverlapTheInputComponentWise) {
  struct Case {
    const char* name;
    const char* output;  // under the temporary directory
    bool overlaps;
  };
  const Case cases[] = {
      {"inside the mod", "mods/mod/clean", true},
      {"containing the mod", "mods", true},
      {"equal to the mod", "mods/mod", true},
      {"equal, with a trailing separator", "mods/mod/", true},
      {"sibling sharing a name prefix", "mods/mod-clean", false},
      {"missing, under an existing ancestor", "new/deeper/out", false},
      {"missing, inside the mod", "mods/mod/new/deeper", true},
      {"missing, stepping back into the mod", "new/../mods/mod/x", true},
      {"reached through a linked parent", "link/mod/out", true},
      {"sibling reached through a linked parent", "link/mod-clean/out", false},
  };
  Inputs in;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_simplify_output("my_mod", in.tmp / "mods/mod", in.tmp.path() / c.output);
    EXPECT_EQ(result.has_value(), !c.overlaps) << (result ? "" : result.error());
    if (!result) {
      EXPECT_NE(result.error().find("overlaps the root of input mod my_mod"), std::string::npos);
    }
  }
}

// Root and output are both given through the link, yet the message shows both under `mods/mod`.
TEST(ValidateSimplifyOutput, MessagesNameTheResolvedPaths) {
  Inputs in;
  const fs::path canonical_tmp = fs::canonical(in.tmp.path());
  auto inside = validate_simplify_output("my_mod", in.tmp / "link/mod", in.tmp / "link/mod/new/out");
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error(), "simplify output " + (canonical_tmp / "mods/mod/new/out").string() +
                                " overlaps the root of input mod my_mod at " + in.root.string() +
                                "; source mods are read-only, choose a separate --out directory");

  // A root that cannot be resolved is an error of its own, not a pass for lack of overlap.
  auto no_root = validate_simplify_output("gone", in.tmp / "missing", in.tmp / "out");
  ASSERT_FALSE(no_root.has_value());
  EXPECT_EQ(no_root.error(), "failed to resolve input mod gone root " + (in.tmp / "missing").string() +
                                 ": No such file or directory (os error 2)");

  auto empty = validate_simplify_output("my_mod", in.root, "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "failed to resolve simplify output : cannot make an empty path absolute");
}

TEST(ResolveSimplifyOutput, AppendsTheMissingComponentsToTheCanonicalAncestor) {
  Inputs in;
  // `link/mod-clean` exists and resolves to `mods/mod-clean`; `a/b` does not exist and is appended
  // as written.
  auto resolved = resolve_simplify_output(in.tmp / "link/mod-clean/a/b");
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(*resolved, fs::canonical(in.tmp.path()) / "mods/mod-clean/a/b");
}

}  // namespace
}  // namespace kelm::merge::simplify
