/*
 * Checks the GUI table in a fixed order, mode, text overrides, then visibility overrides, and
 * stops at the first problem. The sets that find duplicates live for one call, so running the
 * check on a list combined from several files also finds repeats between those files.
 */
#include "kelm/project/gui/gui_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::project::gui {
namespace {

// Localisation keys, languages and button names: ASCII letters, digits, '.', '_' and '-'.
bool is_name(std::string_view text) {
  // The ranges are spelled out so that the answer does not depend on the locale.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::expected<void, std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

bool is_trigger_script(std::string_view trigger) {
  // The extension selects script syntax rather than Lua.
  const auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content("gui_visibility.txt", trigger);
  // Text that parses without diagnostics but yields no statement is refused too, so an empty
  // trigger cannot pass.
  return diagnostics.empty() && !file.statements.empty();
}

}  // namespace

const char* gui_mode_name(GuiMode mode) {
  switch (mode) {
    case GuiMode::Decisions: return "decisions";
    case GuiMode::Window: return "window";
    case GuiMode::Mixed: return "mixed";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

std::expected<void, std::string> GuiConfig::validate() const {
  // An unset mode passes; `window` and `mixed` are readable names but stop here.
  if (mode && *mode != GuiMode::Decisions)
    return fail(fmt::format("gui mode `{}` is not implemented yet; use `decisions`", gui_mode_name(*mode)));

  // An absent language is a value of its own, distinct from every given language.
  std::set<std::pair<std::string, std::optional<std::string>>> texts;
  for (const GuiTextOverride& o : text) {
    if (!is_name(o.key)) return fail(fmt::format("gui text override key `{}` is not a localisation key", o.key));
    if (o.language && !is_name(*o.language))
      return fail(fmt::format("gui text override for `{}` names invalid language `{}`", o.key, *o.language));
    // A key given once without a language and once for `english` passes; the same key given twice
    // for `english` fails.
    if (!texts.emplace(o.key, o.language).second)
      return fail(fmt::format("gui text override for `{}` is given twice", o.key));
  }

  std::set<std::pair<std::string, std::string>> buttons;
  for (const GuiVisibilityOverride& o : visibility) {
    if (o.mod.empty() || !is_name(o.button))
      return fail(fmt::format("gui visibility override needs a mod and a button name, got `{}` / `{}`", o.mod, o.button));
    // The pair is the identity, so two mods may each have an override for a button of the same
    // name.
    if (!buttons.emplace(o.mod, o.button).second)
      return fail(fmt::format("gui visibility override for `{}` in mod `{}` is given twice", o.button, o.mod));
    if (!is_trigger_script(o.trigger))
      return fail(fmt::format("gui visibility override for `{}` is not trigger script", o.button));
  }
  return {};
}

}  // namespace kelm::project::gui
