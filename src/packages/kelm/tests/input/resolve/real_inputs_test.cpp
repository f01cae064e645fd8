// The realistic playset from the real mods, listed by path in a project file and resolved without the game base; skipped when the
// real inputs are absent.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "input/resolve/input_views.h"
#include "input/resolve/mod_descriptor_loading.h"
#include "input/resolve/resolve_input.h"
#include "merge/planning/dag/mod_dag.h"
#include "testing/temp_dir.h"

namespace kelm::input::resolve {
namespace {

TEST(ResolveInputRealData, RealisticPlaysetByPath) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::vector<std::string> names = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                          "missions-expanded-vu"};
  std::string toml = "[project]\ngame = \"eu4\"\n";
  for (const auto& name : names) {
    auto dir = std::filesystem::path(root) / name;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    toml += fmt::format("\n[[project.mods]]\nid = \"{}\"\npath = \"{}\"\n", name, dir.string());
  }
  kelm::testing::TempDir dir;
  std::ofstream(dir.path() / "kelm.toml") << toml;
  request::InputRequest request(request::InputSource::from_path(dir.path() / "kelm.toml"), {});

  auto resolved = resolve_input(request, false);
  ASSERT_TRUE(resolved) << resolved.error().display();
  ASSERT_EQ(resolved->mods.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(resolved->mods[i].steam_id_text, names[i]);
  EXPECT_FALSE(resolved->product_input_manifest);

  auto summary = resolve_input_summary(request);
  ASSERT_TRUE(summary) << summary.error().display();
  // national-ideas-revised ships no descriptor.mod; the others' descriptors read.
  EXPECT_FALSE(summary->mods[0].descriptor_error) << *summary->mods[0].descriptor_error;
  EXPECT_TRUE(summary->mods[1].descriptor_error);

  for (auto& mod : resolved->mods) ASSERT_TRUE(load_mod_descriptor(mod));
  auto dag = merge::planning::dag::build_mod_dag(resolved->mods);
  EXPECT_EQ(dag.order.size(), 4u);
}

}  // namespace
}  // namespace kelm::input::resolve
