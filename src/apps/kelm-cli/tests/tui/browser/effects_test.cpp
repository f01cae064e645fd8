// The browser's terminal effects on a writer that records or fails, and the Workshop opener
// that cannot be started: what reaches the terminal, and the message the error line shows.

#include <gtest/gtest.h>

#include <string>

#include "kelm_cli/tui/browser/effects.h"
#include "kelm_cli/tui/term/sequences.h"
#include "testing/scoped_env.h"

namespace kelm_cli::tui::browser {
namespace {

TEST(BrowserEffects, WrittenSequencesAndFailureMessages) {
  struct Case {
    const char* name;
    app::BrowserEffect effect;
    std::string written;        // by a writer that succeeds
    std::string failure;        // with a writer that fails with "write: Broken pipe"
  } cases[] = {
      {"clipboard", app::effect::CopyToClipboard{"abc"}, "\x1b]52;c;YWJj\x1b\\", "could not copy: write: Broken pipe"},
      {"mouse off", app::effect::SetMouseCapture{false}, std::string(term::sequences::mouse_off), "write: Broken pipe"},
      {"mouse on", app::effect::SetMouseCapture{true}, std::string(term::sequences::mouse_on), "write: Broken pipe"},
  };
  for (const Case& c : cases) {
    std::string written;
    const TerminalWriter recording = [&](std::string_view bytes) -> std::expected<void, term::TermError> {
      written += bytes;
      return {};
    };
    EXPECT_EQ(carry_out(c.effect, recording), std::nullopt) << c.name;
    EXPECT_EQ(written, c.written) << c.name;
    const TerminalWriter failing = [](std::string_view) -> std::expected<void, term::TermError> {
      return std::unexpected(term::TermError{"write: Broken pipe"});
    };
    EXPECT_EQ(carry_out(c.effect, failing), c.failure) << c.name;
  }
  EXPECT_EQ(term::sequences::mouse_off.size(), 40u);
}

TEST(BrowserEffects, AnOpenerThatCannotStartShowsTheSteamMessage) {
  kelm::testing::ScopedEnv env;
  env.set("PATH", "/nonexistent-kelm-test-path");
  app::RepairTarget target;
  target.id = "1001";
  target.workshop_id = "1001";
  const TerminalWriter unused = [](std::string_view) -> std::expected<void, term::TermError> { return {}; };
  const auto failure = carry_out(app::effect::OpenWorkshopPages{{target}}, unused);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("could not open Steam: ")) << *failure;
}

}  // namespace
}  // namespace kelm_cli::tui::browser
