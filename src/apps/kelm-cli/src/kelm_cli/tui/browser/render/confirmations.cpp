// The two confirmations: leaving mods out of an analysis, and building the base data from the
// game installation.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm_cli/tui/browser/app/selections.h"
#include "kelm_cli/tui/browser/app/shell_words.h"
#include "kelm_cli/tui/browser/render/dialog_box.h"
#include "kelm_cli/tui/browser/render/dialogs.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

// Puts a key chip before each label. The labels bring their own blanks, which are all that
// separates the two choices.
term::Line confirmation_keys(std::string_view yes_label, std::string_view cancel_label) {
  return term::Line(std::vector<term::Span>{key_chip("y"), {std::string(yes_label), {}}, key_chip("Esc"),
                                            {std::string(cancel_label), {}}});
}

// A Steam game directory holds blanks ("Europa Universalis IV"): the words are quoted as the
// copied analysis command quotes them, so that the shown command runs when typed.
std::string build_command_text(const cli::arg::DataBuildArgs& args) {
  std::vector<std::string> words{"kelm"};
  // Each word is quoted before the join, so a blank inside a path stays part of its word: data and
  // /a b come out as kelm data "/a b".
  for (const std::string& word : args.command_line()) words.push_back(app::shell_word(word));
  return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

void draw_leave_out_confirmation(const app::App& app, term::Buffer& buffer) {
  // Without an inspected playset the total is 0 and the list of mods is empty, so the dialog can
  // still be drawn.
  const std::size_t total = app.inspection && app.inspection->playset ? app.inspection->playset->mods.size() : 0;
  // Uses the exclusions found in the playset, so an excluded id that names none of its mods is
  // neither counted nor listed.
  const auto left_out = app::excluded_mods(app.inspection, app.exclusions);
  term::Text lines;
  lines.emplace_back(fmt::format("Analyze {} of {} mods, leaving these {} out?", app.included_count(), total,
                                 left_out.size()),
                     term::Style{}.with(term::modifier::bold));
  lines.emplace_back("The result will not represent your full playset. Nothing is changed in the launcher.",
                     hint_style);
  lines.emplace_back();
  for (const auto* mod : left_out) {
    lines.push_back(term::Line(std::vector<term::Span>{
        {fmt::format("  #{} {}", mod->position, mod->name), term::fg(term::colors::yellow)},
        hint_text(fmt::format("  {}", mod->id)),
    }));
    // The mod's own source error comes first, even when the user picked the mod by hand; only a
    // mod without one is shown as the user's choice.
    const std::string reason = mod->source_error ? message_display(*mod->source_error) : "excluded by you";
    lines.emplace_back(fmt::format("     {}", reason), hint_style);
  }
  lines.emplace_back();
  lines.push_back(confirmation_keys(" analyze without them    ", " cancel"));
  // The height grows with the number of mods, two lines for each. It has to be taken before the
  // lines are moved into the dialog.
  const std::uint16_t height = dialog_height(lines);
  draw_dialog(DialogLook{" Leave mods out? ", term::colors::yellow, 100, height, true}, std::move(lines), buffer);
}

void draw_build_confirmation(const app::App& app, term::Buffer& buffer) {
  // Without build arguments there is no path or command to show, so nothing is drawn.
  const auto args = app.data_build_args();
  if (!args) return;
  term::Text lines;
  lines.emplace_back("Build EU4 base data from your game installation?", term::Style{}.with(term::modifier::bold));
  lines.emplace_back(fmt::format("Reads {}", path_display(args->from_game_path)), hint_style);
  lines.emplace_back(
      "Parses the whole game (several minutes) and installs the result into Kelm's data directory. Game files are "
      "not changed.",
      hint_style);
  lines.emplace_back();
  // The command is built from the same arguments as the path shown above, so the two agree.
  lines.push_back(term::Line(
      std::vector<term::Span>{hint_text("CLI  "), {build_command_text(*args), term::fg(term::colors::gray)}}));
  lines.emplace_back();
  lines.push_back(confirmation_keys(" build   ", " cancel"));
  // The height is fixed at 11 here, unlike the dialog above, so a line added to the text does not
  // make the box grow.
  draw_dialog(DialogLook{" Build base data ", term::colors::yellow, 100, 11, true}, std::move(lines), buffer);
}

}  // namespace kelm_cli::tui::browser::render
