// The choice update called directly, for what the command line cannot reach: a selections path
// without a file name, and a catalogue entry without versions.
#include "kelm_cli/cli/handler/plugin/update_choice.h"
#include "kelm/plugin/selection/selections.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace kelm_cli::cli::handler::plugin {
namespace {

using kelm::platform::semver::Version;

TEST(UpdateChoice, RefusalsThatTheCommandCannotReach) {
  kelm::testing::TempDir dir;
  kelm::plugin::planner::Catalogue installed;
  installed["empty"];  // listed without a version
  installed["a"][Version::parse("1.0.0").value()];
  struct Case {
    std::filesystem::path path;
    ChoiceRequest request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir / "sub" / "", {"a", "default", true, std::nullopt, &installed}, "selections need a file name"},
      {dir / "sel.toml", {"empty", "default", true, std::nullopt, &installed}, "no installed version of empty to pin"},
      {dir / "sel.toml", {"empty", "default", false, std::nullopt, &installed}, "no installed version of empty to pin"},
  };
  for (const Case& c : cases) {
    const auto result = update_choice(c.path, c.request);
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(result.error().display(), c.error);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));  // made before the name was looked at
  EXPECT_FALSE(std::filesystem::exists(dir / "sel.toml"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sel.toml.lock"));
  const auto pinned = update_choice(dir / "sel.toml", {"a", "p", true, std::nullopt, &installed});
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->to_string(), "1.0.0");
  EXPECT_EQ(kelm::plugin::selection::Selections::load(dir / "sel.toml")->for_playset("p").plugins.size(), 1u);
}

}  // namespace
}  // namespace kelm_cli::cli::handler::plugin
