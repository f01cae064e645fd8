// The culture parent view of the real playsets' culture modules. Skipped without KELM_REALDATA.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <iostream>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/merge/transform/culture/dag/culture_parent_view.h"
#include "merge/analyze/real_culture_module.h"

namespace kelm::merge::transform::culture::dag {
namespace {

namespace cultures = game::eu4::cultures;

// Each move becomes one string, such as "cornish: british -> gaelic", in the order the
// correspondence holds them, so comparing the lists also pins the order of the moves.
std::vector<std::string> move_lines(const correspondence::CultureCorrespondence& correspondence) {
  std::vector<std::string> out;
  for (const auto& move : correspondence.group_moves) out.push_back(move.culture + ": " + move.from + " -> " + move.to);
  return out;
}

// The result has two levels: an empty optional means the module did not load, which is already
// recorded as a test failure, while a filled one holds either the correspondence or the findings
// that prevented it. EXPECT is used because ASSERT would need a function that returns void.
std::optional<correspondence::BuiltCorrespondence> parent_view_of(const char* root, const std::vector<std::string>& mods) {
  const auto inputs = model::merge::load_real_culture_module(root, mods);
  EXPECT_TRUE(inputs.has_value()) << inputs.error().message;
  if (!inputs) return std::nullopt;
  // Neither the parsed path nor the looked-up family is checked before use, so the module's path
  // must be valid and belong to a registered family.
  const auto path = *model::game_path::GamePathBuf::parse(inputs->module.dag.path);
  const auto& policies = game::eu4::content::families::eu4().family_for_path(path)->merge_policies;
  const ReviewedCultureMapping reviewed;
  const auto* base = inputs->module.vanilla ? &*inputs->module.vanilla : nullptr;
  return culture_parent_view(
      {inputs->module.dag.path, inputs->module.dag, base, inputs->module.contributors, policies, reviewed});
}

TEST(CultureParentViewRealInputs, FourModAndStressPlaysets) {
  const char* root = model::merge::real_culture_data_root();
  if (root == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";

  const auto four = parent_view_of(root, {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes",
                                          "missions-expanded-vu"});
  // The outer optional is tested before the inner result, and the message does the same, so that
  // findings are read only when a result exists and holds an error.
  ASSERT_TRUE(four && *four) << (four && !*four ? cultures::debug_findings(four->error()) : "no culture document");
  EXPECT_TRUE((*four)->renames.empty());
  EXPECT_EQ(move_lines(**four), (std::vector<std::string>{"cornish: british -> gaelic", "quebecois: french -> british"}));

  // This playset is reported, not pinned: findings are printed and accepted, and only a module
  // that fails to load makes this half fail.
  const auto stress = parent_view_of(root, {"vu-1.37-martyrdom", "missions-expanded-vu"});
  ASSERT_TRUE(stress.has_value());
  if (!*stress) {
    std::cout << fmt::format("[culture parent view] stress findings: {}\n", cultures::debug_findings(stress->error()));
    return;
  }
  std::cout << fmt::format("[culture parent view] stress: {} renames, {} group moves\n", (*stress)->renames.size(),
                           (*stress)->group_moves.size());
  for (const auto& [from, to] : (*stress)->renames) std::cout << fmt::format("[culture parent view] rename {} -> {}\n", from, to);
  for (const auto& line : move_lines(**stress)) std::cout << fmt::format("[culture parent view] move {}\n", line);
}

}  // namespace
}  // namespace kelm::merge::transform::culture::dag
