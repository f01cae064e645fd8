/*
 * Carries out one effect that the app has asked for and turns a failure into text. carry_out picks
 * a handler by the effect's type: copying and mouse reporting send escape sequences through the
 * given writer, while Workshop pages go to their own opener and never touch it. No handler changes
 * the app's state, so showing the message is left to the caller.
 */
#include "kelm_cli/tui/browser/effects.h"

#include <fmt/format.h>

#include "kelm_cli/cli/handler/input/open_workshop_pages.h"
#include "kelm_cli/tui/term/sequences.h"

namespace kelm_cli::tui::browser {

namespace {

// Merges the call operators of several lambdas into one overload set, from which std::visit picks
// by type. An effect type that no lambda accepts fails to compile, so a new effect needs a handler
// here.
template <typename... Fs>
struct EffectVisitor : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::optional<std::string> carry_out(const app::BrowserEffect& effect, const TerminalWriter& write) {
  return std::visit(
      EffectVisitor{
          [&](const app::effect::CopyToClipboard& copy) -> std::optional<std::string> {
            auto written = write(term::sequences::copy_to_clipboard(copy.text));
            if (!written) return fmt::format("could not copy: {}", written.error().display());
            return std::nullopt;
          },
          [](const app::effect::OpenWorkshopPages& open) -> std::optional<std::string> {
            auto opened = cli::handler::input::open_workshop_pages(open.targets);
            if (!opened) return fmt::format("could not open Steam: {}", opened.error());
            return std::nullopt;
          },
          [&](const app::effect::SetMouseCapture& mouse) -> std::optional<std::string> {
            auto written = write(mouse.on ? term::sequences::mouse_on : term::sequences::mouse_off);
            if (!written) return written.error().display();
            return std::nullopt;
          },
      },
      effect);
}

}  // namespace kelm_cli::tui::browser
