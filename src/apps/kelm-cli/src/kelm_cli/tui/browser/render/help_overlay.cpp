// The help overlay: every key of the browser with the kelm command that does the same.
#include <array>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/dialog_box.h"
#include "kelm_cli/tui/browser/render/dialogs.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/padding.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

// The views point at string literals, which live as long as the program, so the table can be
// constexpr and owns nothing.
struct HelpKey {
  std::string_view key, description, command;
};

// The size is written out: a 17th entry without raising it does not compile, while a number too
// large would add blank rows to the help. An empty command marks a key with no command beside it,
// and the row for "o" lists option flags instead.
constexpr std::array<HelpKey, 16> kHelpKeys = {{
    {"a", "analyze the playset", "kelm merge --out <OUT> --non-interactive"},
    {"x", "exclude or include the selected mod", "kelm merge --exclude <MOD>"},
    {"X", "exclude every mod that cannot be analyzed", "kelm merge --exclude <MOD>..."},
    {"R", "repair every broken mod in Steam", "kelm input repair --open"},
    {"w", "repair the selected mod in Steam", "kelm input repair --open --mod <MOD>"},
    {"r", "inspect the input again", "kelm input inspect"},
    {"B", "build EU4 base data from the game", "kelm data build eu4 --from-game-path <GAME> --install"},
    {"o", "analysis options", "--no-game-base, --force, --jobs ..."},
    {"0-6 /", "filter and search the review", ""},
    {"Tab", "next panel", ""},
    {"c", "copy the focused panel", ""},
    {"C", "copy the analysis command", ""},
    {"m", "release the mouse for terminal text selection", ""},
    {"i", "switch between playset and review", ""},
    {"?", "this help", ""},
    {"q", "quit", ""},
}};

// The longest description, the one for "m", has 45 characters, so a blank still separates it from
// the command column. A longer description needs a larger width here.
constexpr std::size_t kHelpDescriptionWidth = 46;

}  // namespace

void draw_help_overlay(term::Buffer& buffer) {
  term::Text lines;
  lines.emplace_back("Every browser action is also a kelm command:", hint_style);
  lines.emplace_back();
  for (const HelpKey& k : kHelpKeys) {
    // Padding an empty string to six and adding a blank indents each chip by seven cells.
    lines.push_back(term::Line(std::vector<term::Span>{
        {fmt::format("{:>6} ", ""), {}},
        key_chip(k.key),
        {fmt::format(" {}", padded_right(k.description, kHelpDescriptionWidth)), {}},
        {std::string(k.command), term::fg(term::colors::gray)},
    }));
  }
  lines.emplace_back();
  lines.emplace_back("Press any key to close.", hint_style);
  // Measured before the call because the lines are moved away in it and the order in which
  // arguments are evaluated is not fixed. The 16 keys with the two texts and two blank lines make
  // 20 lines, so the height is 22.
  const std::uint16_t height = dialog_height(lines);
  draw_dialog(DialogLook{" Keys ", term::colors::cyan, 110, height, false}, std::move(lines), buffer);
}

}  // namespace kelm_cli::tui::browser::render
