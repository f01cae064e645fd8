// Loads and compiles the public EU4 rule set that sits beside the clone.

#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/source/rule_source.h"
#include "testing/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelm::game::schema {
namespace {

// Runs the whole chain on a real rule set: identify, load, compile, encode, decode. Errors are
// shown through display so that a failure names its cause.
TEST(RealRules, LoadsAndCompilesTheWholeRuleSet) {
  const auto root = kelm::testing::rules_dir();
  // The rule set is not part of the build, so its absence skips the test instead of failing it.
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no rule set at " << root;
  // The id is computed first because loading takes it as an argument.
  const auto id = source::compute_schema_id(root);
  ASSERT_TRUE(id) << id.error().display();
  const auto loaded = compile::load_schema_pack(root, *id);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const auto pack = compile::CompiledRulePack::from_schema_pack(*loaded);
  const auto bytes = pack.encode();
  ASSERT_TRUE(bytes);
  std::cout << "[rules] roots=" << pack.roots.size() << " aliases=" << pack.aliases.size()
            << " declared_modifiers=" << pack.declared_modifiers.size() << " enums=" << pack.enums.size()
            << " value_sets=" << pack.value_sets.size() << " complex_enums=" << pack.complex_enums.size()
            << " links=" << pack.links.size() << " scopes=" << pack.scopes.size()
            << " scope_definitions=" << pack.scope_definitions.size() << " bytes=" << bytes->size() << "\n";
  // Loose lower bounds: they catch a loader that drops most of the rules, yet tolerate ordinary
  // changes in the set.
  EXPECT_GT(pack.roots.size(), 100u);
  EXPECT_GT(pack.aliases.size(), 1000u);
  EXPECT_GT(pack.enums.size(), 10u);
  const auto decoded = compile::CompiledRulePack::decode(*bytes);
  ASSERT_TRUE(decoded) << decoded.error().display();
  // Encoding must lose nothing, so the decoded pack equals the compiled one in full.
  EXPECT_EQ(*decoded, pack);
}

}  // namespace
}  // namespace kelm::game::schema
