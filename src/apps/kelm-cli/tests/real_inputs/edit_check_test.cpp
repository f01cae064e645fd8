// The "no edit is lost" check on a small module unit: a mod's copies are read as the game loads
// the family's folder.

#include "real_inputs/edit_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm_cli::testing::real_inputs {
namespace {

// A governments file that defines the mapping twice: the game keeps the later definition alone,
// so the first copy's edit is nothing the merge has to keep, and its entries are not kept.
TEST(EditCheck, AModuleWhereALaterDefinitionWinsIsReadAsTheGameLoadsIt) {
  struct Case {
    const char* label;
    const char* merged;
    bool lost;
  };
  const std::vector<Case> cases = {
      {"the later copy", "m = { c = { x = 3 } }\n", false},
      {"both copies joined", "m = { a = { x = 1 } b = { x = 2 } c = { x = 3 } }\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kelm::testing::TempDir dir;
    const auto base = dir.write("base/common/governments/00_governments.txt", "m = { a = { x = 1 } }\n");
    const auto mod = dir.write("mod/common/governments/00_governments.txt",
                               "m = { a = { x = 1 } b = { x = 2 } }\nm = { c = { x = 3 } }\n");
    dir.write("out/common/governments/zzz_kelm_governments.txt", c.merged);
    dir.write("out/descriptor.mod", "name=\"merged\"\nreplace_path=\"common/governments\"\n");
    const nlohmann::json unit = {
        {"path", "common/governments/zzz_kelm_governments.txt"},
        {"kind", "definition_module"},
        {"family", "common/governments"},
        {"contributors",
         {{{"mod_id", "__game__eu4"}, {"is_base_game", true}, {"source_paths", {base.string()}}},
          {{"mod_id", "mod"}, {"is_base_game", false}, {"source_paths", {mod.string()}}}}},
        {"output_paths", {"common/governments/zzz_kelm_governments.txt"}}};
    EditCheckCounts counts;
    const auto lost = lost_edits(unit, dir / "out", {}, counts);
    EXPECT_EQ(lost.size(), c.lost ? 1u : 0u);
    EXPECT_EQ(counts.definitions, 1u);
  }
}

}  // namespace
}  // namespace kelm_cli::testing::real_inputs
