// Which logging layers a command runs with.
#include "arg/parse_helpers.h"
#include "kelm_cli/cli/dispatch/dispatch.h"

#include <gtest/gtest.h>

namespace kelm_cli::cli::dispatch {
namespace {

using kelm::logging::Level;

// The progress streams follow the command; -q silences them, and the check stages inside a merge
// are its detail, shown with -v.
TEST(LoggingSettings, ProgressStreamsFollowTheCommandAndQuietAndNoColorReachesEveryLayer) {
  // progress_shown defaults to true, so only the rows with -q spell it out.
  struct Case {
    std::vector<std::string> words;
    Level level;
    bool graph_progress;
    bool check_progress;
    bool colour;
    bool progress_shown = true;
  };
  // Without flags the level is Warn. Each q lowers it, to Error and then Off, and each v raises
  // it, to Info, Debug and Trace; more flags stay at the end, so -qqq is still Off and -vvvvv
  // still Trace. Quiet does not clear the stream flags: `-q graph --mode semantic` keeps
  // graph_progress on and is silenced by progress_shown alone.
  const std::vector<Case> cases = {
      {{"check"}, Level::Warn, false, true, true},
      {{"check", "--no-color"}, Level::Warn, false, true, false},
      {{"-q", "-q", "check"}, Level::Off, false, true, true, false},
      {{"-qqq", "merge", "--out", "m"}, Level::Off, false, false, true, false},
      {{"merge", "--out", "m"}, Level::Warn, false, false, true},
      {{"-v", "merge", "--out", "m"}, Level::Info, false, true, true},
      {{"-v", "graph", "--out", "g"}, Level::Info, false, false, true},
      {{"-q", "graph", "--out", "g", "--mode", "semantic"}, Level::Error, true, false, true, false},
      {{"-vv", "simplify", "--target", "t", "--out", "o"}, Level::Debug, false, false, true},
      {{"-vvv", "data", "list"}, Level::Trace, false, false, true},
      {{"-vvvvv", "cache", "where"}, Level::Trace, false, false, true},
      {{"lsp"}, Level::Warn, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(arg::testing::join(c.words));
    // The words go through the real parser. If they do not parse, cli_of records the failure and
    // returns an empty KelmCli, which the next line stops on.
    const arg::KelmCli cli = arg::testing::cli_of(arg::testing::parse_words(c.words));
    ASSERT_TRUE(cli.command.has_value());
    // Both the command and the verbosity count: a merge turns check_progress on only with -v.
    const auto settings = logging_settings(*cli.command, cli.verbosity);
    EXPECT_EQ(settings.log_level, c.level);
    EXPECT_EQ(settings.graph_progress, c.graph_progress);
    EXPECT_EQ(settings.check_progress, c.check_progress);
    EXPECT_EQ(settings.colour, c.colour);
    EXPECT_EQ(settings.progress_shown, c.progress_shown);
  }
}

}  // namespace
}  // namespace kelm_cli::cli::dispatch
