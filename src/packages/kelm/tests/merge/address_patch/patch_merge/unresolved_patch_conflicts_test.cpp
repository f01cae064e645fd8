/*
 * Checks how conflicts left over from a merge are described for later resolution, and how the base
 * statements behind a key are found. Descriptors are built from the file path, the conflicts and a
 * table of mod versions, and come back in the order of the conflicts.
 */
#include "kelm/merge/address_patch/patch_merge/unresolved_patch_conflicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/address_patch/script_fixture.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using namespace patch;
using backend::CandidateSource;
using testing::parse_statements;
using testing::parse_value;

model::game_path::GamePathBuf gp(std::string_view text) { return model::game_path::GamePathBuf::parse(text).value(); }

// The patch is the same each time, so candidates can differ just by mod and precedence.
PatchContribution by(std::string mod, std::uint64_t precedence) {
  return {std::move(mod), SetValue{{}, "k", parse_value("1"), parse_value("2")}, precedence};
}

TEST(UnresolvedPatchConflictsTest, Descriptors) {
  // `moda` at precedence 2 appears twice, so the four contributions give three candidates.
  const std::vector<resolution::Conflict> conflicts = {
      {{"a", "b"}, "k", {by("modb", 2), by("moda", 2), by("moda", 1), by("moda", 2)}, "divergent"},
      {{}, "top", {by("x", 5)}, "alone"},
  };
  const ModVersions versions = {{"moda", "1.2"}, {"x", "0.1"}};
  const auto unit = gp("common/ideas/x.txt");
  const auto descriptors = describe_unresolved_patch_conflicts(unit, conflicts, versions);
  ASSERT_EQ(descriptors.size(), 2u);
  EXPECT_EQ(descriptors[0].address, "a/b");
  EXPECT_EQ(descriptors[0].key, "k");
  // The id is derived from the file, the slash-joined path and the key, so it can be recomputed
  // without the merge.
  EXPECT_EQ(descriptors[0].conflict_id, project::compute_conflict_id("common/ideas/x.txt", "a/b", "k"));
  // One candidate per (mod, precedence), by precedence then mod; a mod without a version is
  // "unknown".
  EXPECT_EQ(descriptors[0].candidates,
            (std::vector<CandidateSource>{{"moda", "1.2", 1}, {"moda", "1.2", 2}, {"modb", "unknown", 2}}));
  EXPECT_EQ(descriptors[1].address, "");  // an empty key path
  EXPECT_EQ(descriptors[1].key, "top");
  EXPECT_EQ(descriptors[1].conflict_id, project::compute_conflict_id("common/ideas/x.txt", "", "top"));
  EXPECT_EQ(descriptors[1].candidates, (std::vector<CandidateSource>{{"x", "0.1", 5}}));

  // Summary lines name the key alone; the path `a/b` is left out.
  EXPECT_EQ(conflict_summary_lines(conflicts), (std::vector<std::string>{"k: divergent", "top: alone"}));
}

TEST(UnresolvedPatchConflictsTest, VanillaAssignmentsWithKey) {
  // Only top-level assignments with exactly this key match: not `K`, the comment, the bare `k` or
  // the one inside `outer`. The comment takes up an index too, which makes the last `k` number 5.
  const auto base = parse_statements("k = 1\nK = 2\n# k\nk\nouter = { k = 3 }\nk = { 4 }\n");
  const auto found = vanilla_assignments_with_key(base, "k");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], base[0]);
  EXPECT_EQ(found[1], base[5]);
  EXPECT_TRUE(vanilla_assignments_with_key(base, "missing").empty());
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
