#include "kelm/merge/output/materialize/executor_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize::executor {
namespace {

using input::resolve::InventoryContributor;
using input::resolve::InventoryDocuments;
using model::game_path::GamePathBuf;
using model::merge::MergeFileTarget;
using model::merge::MergeModuleOutput;
using model::merge::MergeModuleTarget;
using model::merge::MergePlanTarget;

GamePathBuf gp(std::string_view text) { return GamePathBuf::parse(text).value(); }

InventoryContributor at(const std::filesystem::path& root, std::string path) {
  return InventoryContributor{.contributor = root.filename().string(), .root = root, .path = std::move(path)};
}

// Files of three mods below a temporary directory and the index of who contributes what.
struct Contributions {
  kelm::testing::TempDir dir;
  InventoryDocuments index;

  Contributions() {
    dir.write("a/common/x.txt", std::string(10, 'x'));
    dir.write("b/common/x.txt", std::string(5, 'x'));
    dir.write("b/common/m/one.txt", std::string(7, 'x'));
    dir.write("a/common/m/one.txt", std::string(9, 'x'));
    std::filesystem::create_directories(dir / "c/common/m/two.txt");  // a directory, not a file
    index["common/x.txt"] = {at(dir / "a", "common/x.txt"), at(dir / "b", "common/x.txt"),
                             at(dir / "gone", "common/x.txt")};  // no such file: adds nothing
    index["common/m/one.txt"] = {at(dir / "b", "common/m/one.txt"), at(dir / "a", "common/m/one.txt")};
    index["common/m/two.txt"] = {at(dir / "c", "common/m/two.txt")};
    index["common/m/zzz_kelm_m.txt"] = {at(dir / "b", "common/m/one.txt")};
  }
};

TEST(ExecutorMemoryTest, EstimateFromContributingFileSizes) {
  const Contributions c;
  const MergePlanTarget file{MergeFileTarget{gp("common/x.txt")}};
  EXPECT_EQ(estimate_unit_memory(c.index, file), 2000u * 15);

  MergeModuleTarget module{{"family", "m"}, {gp("common/m/in.txt")}, {}};
  for (const char* out : {"common/m/one.txt", "common/m/two.txt", "common/m/three.txt"})
    module.outputs.push_back(*MergeModuleOutput::create(gp(out), std::nullopt));
  EXPECT_EQ(estimate_unit_memory(c.index, MergePlanTarget{module}), 2000u * 16);

  EXPECT_EQ(estimate_unit_memory({}, file), 0u);
  EXPECT_EQ(estimate_unit_memory(c.index, MergePlanTarget{MergeFileTarget{gp("common/unknown.txt")}}), 0u);
}

TEST(ExecutorMemoryTest, NeedOfMergingTheUnitsSourcesAndItsLargestFile) {
  const Contributions c;
  const MergePlanTarget file{MergeFileTarget{gp("common/x.txt")}};
  const UnitMemory of_file = unit_memory_need(c.index, file);
  EXPECT_EQ(of_file.bytes, kMergeBytesPerSourceByte * 10 + kMergeBytesPerFurtherSourceByte * 5);
  ASSERT_TRUE(of_file.largest);
  EXPECT_EQ(of_file.largest->path, "common/x.txt");
  EXPECT_EQ(of_file.largest->contributor, "a");
  EXPECT_EQ(of_file.largest->bytes, 10u);

  // A module merges its input paths; its output is the merge's own and counts for nothing.
  MergeModuleTarget module{{"family", "m"}, {gp("common/m/one.txt"), gp("common/m/two.txt"), gp("common/m/in.txt")}, {}};
  module.outputs.push_back(*MergeModuleOutput::create(gp("common/m/zzz_kelm_m.txt"), std::nullopt));
  const UnitMemory of_module = unit_memory_need(c.index, MergePlanTarget{module});
  EXPECT_EQ(of_module.bytes, kMergeBytesPerSourceByte * 9 + kMergeBytesPerFurtherSourceByte * 7);
  ASSERT_TRUE(of_module.largest);
  EXPECT_EQ(of_module.largest->contributor, "a");
  EXPECT_EQ(of_module.largest->bytes, 9u);

  // Many mods' copies of one file need little more than the largest: 256 mods over a file of
  // 276 KB merge in about 1 GB, and a budget of a few GB must not refuse them (here at a tenth
  // of the size).
  Contributions many;
  auto& shared = many.index["common/x.txt"];
  shared.clear();
  for (int i = 0; i < 256; ++i) {
    const std::string mod = "mod" + std::to_string(i);
    many.dir.write(mod + "/common/x.txt", std::string(27'600, 'x'));
    shared.push_back(at(many.dir / mod, "common/x.txt"));
  }
  EXPECT_LT(unit_memory_need(many.index, file).bytes, (std::uint64_t{2} << 30) / 10);

  EXPECT_EQ(unit_memory_need({}, file).bytes, 0u);
  EXPECT_FALSE(unit_memory_need({}, file).largest);
  EXPECT_EQ(unit_memory_need(c.index, MergePlanTarget{MergeFileTarget{gp("common/unknown.txt")}}).bytes, 0u);
}

}  // namespace
}  // namespace kelm::merge::output::materialize::executor
