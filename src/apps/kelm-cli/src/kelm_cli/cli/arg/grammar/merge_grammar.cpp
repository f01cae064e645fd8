// Arguments of `merge`.
#include "kelm_cli/cli/arg/grammar/grammar_support.h"

#include <CLI/CLI.hpp>

namespace kelm_cli::cli::arg::grammar {
namespace {

// The messages and the exit statuses 1 and 130 quoted here are plain text that nothing ties to the
// code producing them, so a change to either has to be made in both places.
constexpr const char* kMergeAfterHelp =
    "Examples:\n"
    "  kelm merge ./playlist.json --out ./merged-mod                 # analyze, review, then confirm in a TTY\n"
    "  kelm merge ./kelm.toml --out ./merged-mod --confirm          # analyze and explicitly commit\n"
    "  kelm merge ./playlist.json --out ./merged-mod --non-interactive  # analysis only\n"
    "  kelm merge ./playlist.json --out ./new-merged-mod --confirm --non-interactive  # CI: new/empty path\n"
    "  kelm merge ./playlist.json --out ./merged-mod --force --confirm\n"
    "  kelm merge ./playlist.json --out ./merged-mod --no-game-base\n"
    "\n"
    "Conflict questions: q aborts the whole merge; nothing is written to --out, answers already given stay in\n"
    "the project file, and the command ends with exit status 1 and \"error: merge analysis cancelled\".\n"
    "Ctrl-C, at a question as anywhere else, interrupts the merge: nothing is written to --out, and the command\n"
    "ends with exit status 130 and a last line saying \"<OUT> is as it was\". d or Esc defers a question.";

}  // namespace

// Works in two phases. The calls here register each option and keep the pointer they get back; the
// returned function later reads those pointers into a MergeArgs, so it gives meaningful values
// only after the command line was parsed. CLI11 options belong to their App, so the App tree under
// `top` has to outlive the returned function. A new option needs a declaration here, a line in the
// reader, and an entry in MergeArgs::command_line() if it should be reproduced there.
DeclaredCommand declare_merge(CLI::App& top) {
  CLI::App& app = add_command(top, "merge", "Analyze a merge, review its frozen plan, then optionally commit it");
  // Not marked as required: without it args.playset_path stays empty, which is the case --exclude
  // is meant for.
  auto* playset_path = path_positional(app, "INPUT_SOURCE", kInputSourceHelp);
  auto* out = path_option(app, "--out", "OUT",
                          "Directory the merged mod is committed to; it must lie apart from every mod and file the "
                          "merge reads");
  set_required(out);
  auto* force = flag(app, "--force",
                     "Emit explicit fallbacks for deferred conflicts where supported. Safe units are committed with "
                     "or without this flag");
  auto* no_game_base = flag(app, "--no-game-base",
                            "Skip loading vanilla game files; the lowest-precedence enabled mod is treated as a "
                            "synthetic base for diff-and-merge");
  auto* include_base = flag(app, "--include-base",
                            "Also write unchanged vanilla base-game files into the merged output (off by default; the "
                            "game already ships them)");
  auto* exclude = repeated_text_option(
      app, "--exclude", "MOD",
      "Leave a mod of the current EU4 playset out of the analysis, by Workshop id or `#POSITION` as `kelm input "
      "inspect` lists them. Repeatable; only without INPUT_SOURCE. The result does not represent the full playset");
  auto* gui_scroll_merge = flag(app, "--gui-scroll-merge",
                                "Merge divergent same-name GUI containers into scroll-stack parents instead of manual "
                                "conflicts");
  auto* ignore_replace_path =
      flag(app, "--ignore-replace-path", "Treat replace_path declarations as no-ops; merge as if they were absent");
  auto* ignore_dep = repeated_text_option(app, "--ignore-dep", "MOD:DEP",
                                          "Drop one declared dependency edge from the local merge DAG (format: "
                                          "mod:dep)");
  // A check returns an empty string to accept the word and a message to reject it. It uses the
  // same parser as the reader below, so a word that passes here also converts there. For `a:b:c`
  // the message is "invalid value 'a:b:c': expected exactly one ':' in MOD:DEP".
  add_value_check(ignore_dep, [](const std::string& text) -> std::string {
    auto parsed = parse_ignore_dep_arg(text);
    if (parsed) return {};
    return "invalid value '" + text + "': " + parsed.error();
  });
  auto* config = path_option(app, "--config", "PATH",
                             "Load local kelm.toml overrides from this file instead of the default search path");
  auto* provenance = flag(
      app, "--provenance",
      "Annotate merged definitions with their source mods using inline comments plus `.kelm/kelm-provenance.json` "
      "and `.kelm/kelm-merge-trace.json` sidecars. Supported GUI controls append sources to their static tooltips; "
      "diplomatic actions expose `Base:` / `Modified by:` in tooltip localisation. Off by default; output is "
      "byte-identical when omitted");
  auto* confirm = flag(app, "--confirm",
                       "Commit without the review prompt. A non-empty --out still requires a separate TTY overwrite "
                       "confirmation");
  auto* non_interactive =
      flag(app, "--non-interactive", "Disable TTY-detected prompts. This does not imply --confirm");
  // Older spelling, kept working but not listed.
  auto* no_interactive = flag(app, "--no-interactive");
  // CLI11 leaves an option with an empty group name out of the help but still parses it.
  no_interactive->group("");
  auto* review_all = flag(app, "--review-all",
                          "Show every review unit. By default, show the first 20 of each disposition, with totals and "
                          "explicit counts of omitted units");
  auto* cli_prompt = flag(app, "--cli-prompt",
                          "Ask review questions with a plain prompt on stdin and stderr instead of the interactive "
                          "terminal interface");
  // The lower bound of 1 is what keeps MergeArgs::jobs from being zero. No default text is given,
  // so a missing --jobs reaches the reader as an absent value and not as a number.
  auto* jobs = unsigned_option(
      app, "--jobs", "N", 1, SIZE_MAX, std::nullopt,
      "Most merge units to analyze at once (default: the detected CPU count). Fewer run while their estimated memory "
      "would not fit; results are applied in plan order, so output does not depend on it. Interactive prompts still "
      "come in plan order, with the other units paused");
  auto* review_json = path_option(
      app, "--review-json", "PATH",
      "Write the complete review as JSON to this file before confirmation: the mods and their dependency edges, "
      "every unit with its ordered contributors, each deferred unit's conflict tree with the competing candidates, "
      "and every decision point: a choice for one conflict as a decision record, and one for its file or directory "
      "as the kelm.toml rule that would persist it. It only replaces an earlier review and is never written inside "
      "--out, a source mod or the game installation");
  set_after_help(app, kMergeAfterHelp);

  // The capture copies option pointers, not options, because the locals of the declaration are
  // gone by the time this runs. The first error ends the reading, and no partly filled record is
  // returned.
  return {&app, [=]() -> std::expected<KelmCliCommands, std::string> {
            MergeArgs args;
            args.playset_path = path_value(playset_path);
            // The parser already insists on --out; required() turns an absent value into an error,
            // so the dereference below has something to read.
            auto out_path = required(path_value(out), "out");
            if (!out_path) return std::unexpected(out_path.error());
            args.out = *out_path;
            args.force = given(force);
            args.no_game_base = given(no_game_base);
            args.include_base = given(include_base);
            args.exclude = values(exclude);
            args.gui_scroll_merge = given(gui_scroll_merge);
            args.ignore_replace_path = given(ignore_replace_path);
            // Parses each edge a second time because the check on the option yields only a
            // message, not the parsed edge. Repeated edges are not merged.
            for (const std::string& text : values(ignore_dep)) {
              auto edge = parse_ignore_dep_arg(text);
              if (!edge) return std::unexpected(edge.error());
              args.ignore_dep.push_back(*edge);
            }
            args.config = path_value(config);
            args.provenance = given(provenance);
            args.confirm = given(confirm);
            // Both spellings set one field, so command_line() writes --non-interactive even when
            // --no-interactive was typed.
            args.non_interactive = given(non_interactive) || given(no_interactive);
            args.review_all = given(review_all);
            args.cli_prompt = given(cli_prompt);
            // Without --jobs the field stays empty, which keeps "not given" apart from any real
            // count. The SIZE_MAX bound in the declaration makes the cast lossless where size_t is
            // narrower than the parsed number.
            if (auto n = value(jobs)) args.jobs = static_cast<std::size_t>(to_unsigned(*n));
            args.review_json = path_value(review_json);
            return args;
          }};
}

}  // namespace kelm_cli::cli::arg::grammar
