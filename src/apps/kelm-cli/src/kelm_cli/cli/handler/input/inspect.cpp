/*
 * Renders two views of an input: the inspection of the current one, as text or JSON, and the text
 * summary of a source named by the user. Each print function gets its text from a separate
 * function that returns a string and writes nothing itself. Both views share their exit codes: 2
 * for a blocked input, 0 for one that is not, while a failure to produce the view is returned as
 * an error instead.
 */
#include "kelm_cli/cli/handler/input/inspect.h"

#include <algorithm>
#include <system_error>

#include "kelm_cli/cli/handler/input_source.h"
#include "kelm/input/request/input_request.h"
#include "kelm/util/white_space.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <ostream>

namespace kelm_cli::cli::handler::input {
namespace {

namespace inspect = kelm::input::inspect;
namespace resolve = kelm::input::resolve;

// The text in the brackets at the end of a mod's line: "ok", or the reason the source cannot be
// analysed.
std::string mod_status(const inspect::DetectedPlaysetMod& mod) {
  return mod.source_error ? "cannot_analyze: " + *mod.source_error : "ok";
}

// A descriptor name of only white space would print as nothing; the id still names the mod.
const std::string& display_name(const resolve::ModSummary& mod) {
  // Both returns hand out a reference into `mod`, so the result must not outlive it.
  if (mod.name && !kelm::util::trim_unicode_white_space(*mod.name).empty()) return *mod.name;
  return mod.label;
}

}  // namespace

std::string current_input_text(const inspect::CurrentEu4Input& input) {
  std::string text = fmt::format("readiness: {}\n", inspect::readiness_name(input.readiness));
  text += fmt::format("game: {} {}\n", input.game.name, input.game.version.value_or("<unknown version>"));
  text += fmt::format("base_data: {} {}\n", inspect::base_data_state_name(input.base_data.state),
                      input.base_data.detail);
  // No playset is a normal state with its own line, not an error; the same goes for an empty issue
  // list below.
  if (!input.playset) {
    text += "playset: <none>\n";
  } else {
    const inspect::DetectedPlayset& playset = *input.playset;
    text += fmt::format("playset: {} ({} mods) {}\n", playset.name, playset.mods.size(), playset.source_path.string());
    for (const auto& mod : playset.mods)
      text += fmt::format("  #{} {} {} [{}]\n", mod.position, mod.id, mod.name, mod_status(mod));
  }
  if (input.issues.empty()) {
    text += "issues: none\n";
  } else {
    text += "issues:\n";
    for (const auto& issue : input.issues) {
      text += fmt::format("  - {}: {}\n", issue.title, issue.detail);
      // The action line is indented below its issue and appears only when the issue has one.
      if (issue.action) text += fmt::format("    action: {}\n", *issue.action);
    }
  }
  return text;
}

CommandResult print_current_input(const inspect::CurrentEu4Input& input, arg::OutputFormatArg format,
                                  std::ostream& out) {
  if (format == arg::OutputFormatArg::Json) {
    auto json = inspect::current_input_json(input);
    if (!json) return std::unexpected(CommandError(std::move(json.error())));
    out << *json << '\n';
  } else {
    out << current_input_text(input);
  }
  // The exit code depends on readiness alone, so a blocked input is still printed in full, in
  // either format, before 2 is returned.
  return input.readiness == inspect::InputReadiness::Blocked ? 2 : 0;
}

std::string input_summary_text(const resolve::InputSummary& summary) {
  std::string text = fmt::format("input: {}\n", summary.source_path.string());
  text += "game: eu4\n";
  text += fmt::format("game_root: {}\n", summary.game_root ? summary.game_root->string() : "<unresolved>");
  text += "mods:\n";
  for (const resolve::ModSummary& mod : summary.mods) {
    // The optional parts bring their own leading space, so an absent one leaves no gap: a mod
    // labelled "a" with no name, Steam id, root or descriptor error prints as "  - id=a name=a
    // path=<missing>".
    text += fmt::format("  - id={} name={}{} path={}{}\n", mod.label, display_name(mod),
                        mod.steam_id ? " steam_id=" + *mod.steam_id : "", mod.root ? mod.root->string() : "<missing>",
                        mod.descriptor_error ? " descriptor_error=" + *mod.descriptor_error : "");
  }
  return text;
}

CommandResult inspect_source(const std::filesystem::path& source, arg::OutputFormatArg format,
                             const dispatch::Config& config, std::ostream& out) {
  // The format is checked before the source is touched, so this error appears even when the path
  // does not exist.
  if (format == arg::OutputFormatArg::Json)
    return std::unexpected(CommandError("`--format json` describes the current EU4 input; omit INPUT_SOURCE"));
  auto readable = resolve_input_source(source, config);
  if (!readable) return std::unexpected(CommandError(readable.error()));
  // `config` is a const reference, so the request gets a copy and the caller's stays usable.
  const kelm::input::request::InputRequest request(std::move(*readable), config);
  auto summary = resolve::resolve_input_summary(request);
  if (!summary) return std::unexpected(CommandError::from(summary.error()));
  // The summary goes out before the folders are checked, so the user sees which mod has caused an
  // exit code of 2.
  out << input_summary_text(*summary);
  // A listed mod whose folder is missing cannot be analysed: the input is blocked, as the
  // readiness inspection of the current input says.
  const bool folder_missing = std::ranges::any_of(summary->mods, [](const resolve::ModSummary& mod) {
    // With an error_code the check does not throw; a folder whose status cannot be read counts as
    // missing.
    std::error_code ec;
    return !mod.root || !std::filesystem::is_directory(*mod.root, ec);
  });
  return folder_missing ? 2 : 0;
}

}  // namespace kelm_cli::cli::handler::input
