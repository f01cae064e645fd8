// The realistic playset from the real mods, resolved without the game base; skipped when the
// real inputs are absent.

#include <gtest/gtest.h>

#include <cstdlib>

#include "input/resolve/input_views.h"
#include "input/resolve/mod_descriptor_loading.h"
#include "input/resolve/resolve_input.h"
#include "merge/planning/dag/mod_dag.h"

namespace kelm::input::resolve {
namespace {

TEST(ResolveInputRealData, RealisticPlaysetByPath) {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::vector<std::string> names = {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                          "missions-expanded-vu"};
  std::vector<playset::PlaysetMod> mods;
  for (std::size_t i = 0; i < names.size(); ++i) {
    playset::PlaysetMod mod;
    mod.position = i;
    mod.id = names[i];
    mod.path = std::filesystem::path(root) / names[i];
    if (!std::filesystem::is_directory(*mod.path)) GTEST_SKIP() << *mod.path << " is absent";
    mods.push_back(std::move(mod));
  }
  request::InputRequest request(request::InputSource::from_path(std::filesystem::path(root) / "dlc_load.json"), {});
  request.playset_override = playset::Playset{"realistic", mods};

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
