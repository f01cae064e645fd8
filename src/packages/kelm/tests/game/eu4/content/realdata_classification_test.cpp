// Classifies every file of the real base game: content families and engine database classes
// must agree with each other on the game's own layout.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::game::eu4::content {
namespace {

namespace fs = std::filesystem;

TEST(RealDataClassification, VanillaFilesFindTheirFamiliesAndEngineClasses) {
  const char* root_env = std::getenv("KELM_REALDATA");
  if (root_env == nullptr || *root_env == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path root = fs::path(root_env) / "eu4-vanilla-1.36";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is absent";

  const auto& registry = families::eu4();
  const RuleFile& rules = *load_rules_for_version("1.37.5");
  std::size_t files = 0, with_family = 0, with_class = 0;
  std::map<std::string, std::size_t> per_class;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto path = model::game_path::GamePathBuf::from_physical(root, entry.path());
    if (!path) continue;
    ++files;
    const model::game_path::GamePath p = *path;
    const ContentFamilyDescriptor* family = registry.family_for_path(p);
    if (family != nullptr) ++with_family;
    const auto engine_class = engine_database_for_path(rules, p);
    ASSERT_TRUE(engine_class.has_value()) << engine_class.error();
    if (!engine_class->has_value()) continue;
    ++with_class;
    ++per_class[std::string(**engine_class)];
    // Every directory an engine class reads is a family of its own, except the state view
    // layouts, which belong to the interface family.
    ASSERT_NE(family, nullptr) << p.as_str();
    if (p.parent() == "interface/state_view") {
      EXPECT_EQ(family->id.as_str(), "interface") << p.as_str();
    } else {
      EXPECT_EQ(family->matcher.path.as_str(), p.parent()) << p.as_str();
    }
  }
  EXPECT_GT(files, 5000u);
  EXPECT_GT(with_family, files / 2);
  EXPECT_GT(with_class, 300u);
  EXPECT_GT(per_class["CIdeaDataBase"], 0u);
  EXPECT_GT(per_class["CCountryDataBase"], 0u);
}

}  // namespace
}  // namespace kelm::game::eu4::content
