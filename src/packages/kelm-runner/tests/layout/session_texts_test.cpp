/*
 * Checks the functions that build a session's texts as plain strings, without touching the disk:
 * the command file, the player's settings adapted for a test run, and the playset JSON. Each test
 * compares the complete output, so line ends and order count too.
 */
#include "kelm_runner/layout/session_texts.h"

#include <gtest/gtest.h>

#include "session_bundle.h"

namespace kelm_runner::layout {
namespace {

TEST(CommandFile, PutsTheAiSwitchBeforeTheBundlesCommands) {
  auto with_commands = testing::one_case_bundle();
  with_commands.files = {{"commands.txt", "speed 0\n"}};
  auto without = testing::one_case_bundle();
  without.files.clear();
  struct Case {
    const kelm_test::compile::Bundle* bundle;
    bool ai_off;
    std::string expected;
  };
  const Case cases[] = {
      {&with_commands, true, "ai\nspeed 0\n"},
      {&with_commands, false, "speed 0\n"},
      {&without, true, "ai\n"},
      {&without, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(command_file(*c.bundle, c.ai_off), c.expected) << c.expected;
}

// A line with a known key is rebuilt from its indentation, key and new value, which drops blanks
// around "=", trailing comments and a carriage return: "\tmaster_volume = 75.0" becomes
// "\tmaster_volume=0.000000". Keys are case-sensitive, and other lines keep their bytes, "\r\n"
// included. A last line without a newline gains one, so empty input gives "\n".
TEST(IsolatedSettings, SilencesAndWindowsThePlayersSettings) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"fullScreen=yes\r\n\tmaster_volume = 75.0\nlanguage=\"l_english\"",
       "fullScreen=no\n\tmaster_volume=0.000000\nlanguage=\"l_english\"\n"},
      {"", "\n"},
      {"FullScreen=yes\n", "FullScreen=yes\n"},
      {"  borderless=yes # kept? no\nmusic_volume=1\nambient_volume=1\nsound_fx_volume=1\ndev_master_volume=1\n",
       "  borderless=no\nmusic_volume=0.000000\nambient_volume=0.000000\nsound_fx_volume=0.000000\n"
       "dev_master_volume=0.000000\n"},
      {"no key here\r\n", "no key here\r\n"},
      // The key ends at the first "=": "a=b=fullScreen" sets "a".
      {"a=fullScreen=yes\n", "a=fullScreen=yes\n"},
      // Non-breaking space (U+00A0) is white space both as indentation and around the key.
      {"\xC2\xA0" "fullScreen\xC2\xA0=yes\n", "\xC2\xA0" "fullScreen=no\n"},
      {"\n\n", "\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(isolated_settings(c.input), c.expected) << c.input;
}

TEST(DlcLoad, EnablesTheDescriptorsInOrderOnOneLine) {
  EXPECT_EQ(dlc_load({"dep_000.mod", "dep_001.mod", "source_mod.mod", "test_mod.mod"}),
            R"({"enabled_mods":["mod/dep_000.mod","mod/dep_001.mod","mod/source_mod.mod","mod/test_mod.mod"],)"
            R"("disabled_dlcs":[]})");
  // No descriptors still gives a complete object with an empty list.
  EXPECT_EQ(dlc_load({}), R"({"enabled_mods":[],"disabled_dlcs":[]})");
}

}  // namespace
}  // namespace kelm_runner::layout
