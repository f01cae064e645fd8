// Arguments of `test`.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

constexpr const char* kTestAfterHelp =
    "#test(...) attaches to the next top-level country_event, which must declare hidden=yes and "
    "is_triggered_only=yes. Every annotation line must remain an EU4 comment. #skip, #ignore, #xfail and #mark apply "
    "to the next #test. AI is off unless ai=on is given. Without expect, a smoke test verifies invocation completion "
    "only, not event behavior.";

}  // namespace

// Registers the options, the combinations that are refused and the help text, then returns a
// function that copies the parsed values into a TestArgs. That function has no error path of its
// own: bad values and forbidden combinations have to be caught during parsing.
DeclaredCommand declare_test(CLI::App& top) {
  CLI::App& app = add_command(top, "test", "Collect or run EU4 event tests from #test annotations");
  auto* path = path_positional(
      app, "PATH", "Mod directory, its events directory, an event .txt file, or FILE::EVENT[::NAME] to select inside a file");
  // The reader repeats this "." as its fallback, so the two have to stay equal.
  set_default_text(path, ".");
  auto* collect_only = flag(app, "--collect-only", "List the planned cases and their sessions without running them");
  auto* no_run = flag(app, "--no-run",
                      "Generate the test layer and session bundles into --out without launching the game, like "
                      "`cargo test --no-run`");
  auto* filter = text_option(app, "-k", "EXPRESSION", "Keyword expression over node IDs, such as \"reform and not slow\"");
  auto* marks = text_option(app, "-m", "EXPRESSION", "Mark expression over #mark labels, such as \"war and not slow\"");
  auto* include_ignored = flag(app, "--include-ignored", "Also run #ignore cases");
  auto* ignored = flag(app, "--ignored", "Run only #ignore cases");
  auto* isolate = flag(app, "--isolate", "Run every case in its own game session");
  auto* run_anyway = flag(app, "--run-anyway",
                          "Launch the game despite findings from Kelm's own script model. Malformed tests still block");
  auto* format = enum_option(app, "--format", "FORMAT", value_names<OutputFormatArg>(), "text",
                             "Print listings and reports as readable text or as JSON");
  auto* api = text_option(app, "--api", "[NAME]", "Describe annotations and parameters without a game installation");
  // Zero or one value makes the bare `--api` valid. A word directly after it is taken as NAME, so
  // PATH should not follow a bare --api.
  api->expected(0, 1);
  auto* game_path =
      path_option(app, "--game-path", "PATH", "EU4 install to launch; defaults to the configured or Steam install");
  auto* eu4_user_dir = path_option(app, "--eu4-user-dir", "PATH",
                                   "Real EU4 user directory to guard; defaults to Documents/Paradox "
                                   "Interactive/Europa Universalis IV");
  // The default is given as text, as it would be typed, and the lower bound of 1 rules out a
  // timeout of zero.
  auto* timeout = unsigned_option(app, "--timeout", "TIMEOUT", 1, UINT64_MAX, "300", "Maximum seconds per game launch");
  auto* out = path_option(app, "--out", "PATH",
                          "Write bundles, logs, result.json and junit.xml here; must be new or empty and outside the "
                          "mod. Defaults to a new temporary directory");

  // Collecting only lists cases, so it is refused together with --out, which names a place for
  // generated files, and with --no-run, which generates them.
  excludes(collect_only, out);
  excludes(collect_only, no_run);
  // One adds the #ignore cases to the run and the other runs nothing else, so together they would
  // contradict each other.
  excludes(include_ignored, ignored);
  // --api describes the annotations themselves and needs no cases, so listing, output and keyword
  // selection are refused beside it.
  excludes(api, collect_only);
  excludes(api, out);
  excludes(api, filter);
  set_after_help(app, kTestAfterHelp);

  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            TestArgs args;
            args.path = path_value(path).value_or(".");
            args.collect_only = given(collect_only);
            args.no_run = given(no_run);
            args.filter = value(filter);
            args.marks = value(marks);
            args.include_ignored = given(include_ignored);
            args.ignored = given(ignored);
            args.isolate = given(isolate);
            args.run_anyway = given(run_anyway);
            args.format = enum_value<OutputFormatArg>(format).value_or(OutputFormatArg::Text);
            // Keeps three cases apart: no --api leaves the field unset, a bare --api gives an
            // empty string, and `--api NAME` gives the name. Testing only the value could mix up
            // the first two.
            if (given(api)) args.api = value(api).value_or("");
            args.game_path = path_value(game_path);
            args.eu4_user_dir = path_value(eu4_user_dir);
            // If no value is delivered, the initial value of the record stays in place.
            if (auto t = value(timeout)) args.timeout = to_unsigned(*t);
            args.out = path_value(out);
            return args;
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
