// Arguments of `check`.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

// The examples keep to the option rules set in declare_check: --patch-mod and --in-place appear
// only beside --fix, and --restore appears without either --fix or --diff.
constexpr const char* kCheckAfterHelp =
    "Examples:\n"
    "  kelm check ./playlist.json\n"
    "  kelm check ./kelm.toml\n"
    "  kelm check ./playlist.json --strict\n"
    "  kelm check ./playlist.json --analysis-mode semantic --channel strict\n"
    "  kelm check ./playlist.json --no-game-base\n"
    "  kelm check ./playlist.json --format json --output result.json\n"
    "\n"
    "Syntax fixes, as a linter's:\n"
    "  kelm check ./my-mod --diff                      # show the fixes, write nothing\n"
    "  kelm check ./my-mod --fix                       # fix a mod directory in place\n"
    "  kelm check ./my-mod --fix --unsafe-fixes        # also fix what a merge holds for review\n"
    "  kelm check ./kelm.toml --fix --patch-mod ./fixes # a playset: write a patch mod\n"
    "  kelm check ./kelm.toml --fix --in-place         # a playset: fix the mods, backed up\n"
    "  kelm check --restore <BACKUP_DIR>               # undo an in-place fix";

}  // namespace

// Declares the options first, then returns the command with a closure that reads them into a
// CheckArgs. The closure keeps only pointers to the options, so it must run after parsing and
// while the app that owns them still lives.
DeclaredCommand declare_check(CLI::App& top) {
  CLI::App& app = add_command(top, "check", "Check a playset and report findings, or fix its syntax errors");
  auto* playset_path = path_positional(
      app, "INPUT_SOURCE",
      "Playset file, kelm.toml project file or mod directory to check; without it, the current EU4 launcher playset");
  // Each enum default stands in three places: as text here, in the closure's value_or and in the
  // CheckArgs initialiser. Change them together.
  auto* format = enum_option(app, "--format", "FORMAT", value_names<OutputFormatArg>(), "text",
                             "How to print the report: readable text or one JSON document");
  auto* output = path_option(app, "--output", "OUTPUT", "Write the report to this file instead of standard output");
  auto* strict = flag(app, "--strict",
                      "Exit with 2 when a strict-channel finding (a parse issue among them) remains, as CI wants");
  auto* analysis_mode = enum_option(app, "--analysis-mode", "ANALYSIS_MODE", value_names<AnalysisModeArg>(),
                                    "semantic", "basic reads syntax only; semantic also resolves references");
  // handle_check reduces this to its all_channels switch, which is true only for ChannelArg::All.
  auto* channel = enum_option(app, "--channel", "CHANNEL", value_names<ChannelArg>(), "all",
                              "Findings to report: the strict channel only, or all of them with the advisory ones");
  auto* parse_issue_report = path_option(app, "--parse-issue-report", "PARSE_ISSUE_REPORT",
                                         "Also write every parse issue, with its file, line and repair, as JSON here");
  // The flag is stored in the negative, as typed; handle_check inverts it into include_game_base,
  // so the base game counts unless the flag is given.
  auto* no_game_base = flag(app, "--no-game-base", kNoGameBaseHelp);
  auto* no_color = flag(app, "--no-color", "Print the report, the log lines and the progress lines without colour");
  auto* fix = flag(app, "--fix",
                   "Fix the syntax errors Kelm repairs by itself, as a linter's --fix. A mod directory is fixed in "
                   "place; a playset needs --patch-mod or --in-place. Exits with 1 while errors remain unfixed");
  // No needs rule ties this to --fix, as that would refuse it beside --diff. handle_check reports
  // the error when neither of the two is given.
  auto* unsafe_fixes =
      flag(app, "--unsafe-fixes",
           "Also apply unsafe fixes, which settle what a merge holds for review: leave out a statement that cannot "
           "be read with confidence, or apply the likeliest repair of a definition that cannot be read at all");
  // Both --diff and --fix make handle_check hand the whole record to run_repair_mode, so its
  // ordinary check run is skipped.
  auto* diff = flag(app, "--diff",
                    "Show the fixes as a unified diff and write nothing. Exits with 1 when there is something to fix");
  auto* patch_mod = path_option(app, "--patch-mod", "DIR",
                                "With --fix: write a patch mod holding only the fixed files into this new or empty "
                                "directory, to load after the mods it fixes, instead of changing them");
  auto* in_place = flag(app, "--in-place",
                        "With --fix on a playset or a Steam Workshop mod: fix the mods' own files, after backing up "
                        "each original, as a mod directory of one's own is fixed. Steam replaces a Workshop mod's "
                        "files when it updates, which undoes the fix");
  // handle_check acts on this before all else and passes on only the backup directory, so an input
  // source given with it is not looked at.
  auto* restore = path_option(app, "--restore", "BACKUP_DIR",
                              "Put back the originals an earlier in-place --fix backed up into this directory, for "
                              "each file that still holds the fixed bytes");
  auto* config = path_option(app, "--config", "PATH",
                             "Load reviewed repairs from this kelm.toml instead of the default search path");

  // The rules also combine: --patch-mod needs --fix, and --fix excludes --diff, so --patch-mod
  // with --diff cannot be satisfied. The same holds for --in-place with --diff.
  excludes(diff, fix);
  needs(patch_mod, fix);
  excludes(patch_mod, in_place);
  needs(in_place, fix);
  // Excluding --fix also shuts out --patch-mod and --in-place, since both need it.
  excludes(restore, fix);
  excludes(restore, diff);
  set_after_help(app, kCheckAfterHelp);

  // The capture must be by value: the option pointers are locals of this function, and references
  // to them would dangle once it returns.
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            CheckArgs args;
            args.playset_path = path_value(playset_path);
            args.format = enum_value<OutputFormatArg>(format).value_or(OutputFormatArg::Text);
            args.output = path_value(output);
            args.strict = given(strict);
            args.analysis_mode = enum_value<AnalysisModeArg>(analysis_mode).value_or(AnalysisModeArg::Semantic);
            args.channel = enum_value<ChannelArg>(channel).value_or(ChannelArg::All);
            args.parse_issue_report = path_value(parse_issue_report);
            args.no_game_base = given(no_game_base);
            args.no_color = given(no_color);
            args.fix = given(fix);
            args.unsafe_fixes = given(unsafe_fixes);
            args.diff = given(diff);
            args.patch_mod = path_value(patch_mod);
            args.in_place = given(in_place);
            args.restore = path_value(restore);
            args.config = path_value(config);
            // The closure has no failing path of its own; clashing options are left to the rules
            // above and to handle_check.
            return args;
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
