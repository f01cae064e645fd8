/*
 * Checks handle_validate through its two outputs, the finding lines on the stream and the status
 * inside the result, where an error finding gives 1 and warnings alone give 0.
 */
#include "kelm_cli/cli/handler/config/validate.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelm_cli::cli::handler::config::validate {
namespace {

TEST(ConfigValidateCommand, PrintsOneLinePerFindingAndFailsOnAnError) {
  std::ostringstream out;
  dispatch::Config config;
  config.game_path["eu4"] = "/nonexistent/eu4";
  const auto result = handle_validate(config, out);
  // An error finding is not a failed call: the result still holds a value, and that value carries
  // the status.
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 1);
  EXPECT_EQ(out.str(),
            "[WARN] steam_root_path - Steam path is not set; automatic Workshop mod discovery may fail\n"
            "[WARN] paradox_data_path - Paradox data directory is not set; local mod resolution may fail\n"
            "[ERROR] game_path.eu4 - game eu4 path does not exist: /nonexistent/eu4\n");

  // Warnings alone pass.
  std::ostringstream quiet;
  const auto warned = handle_validate(dispatch::Config{}, quiet);
  ASSERT_TRUE(warned);
  EXPECT_EQ(*warned, 0);
}

}  // namespace
}  // namespace kelm_cli::cli::handler::config::validate
