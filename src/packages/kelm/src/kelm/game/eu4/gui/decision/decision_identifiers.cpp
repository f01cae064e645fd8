/*
 * Builds the id and the title of a generated decision. The id is cut from a hash of its inputs, so
 * equal inputs give an equal id in every run. The title comes from panel and widget names: the
 * feature overload reduces each feature to its widget's name and hands over to the button
 * overload, which shortens the names and passes them through `plain_text`.
 */
#include "kelm/game/eu4/gui/decision/decision_identifiers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "kelm/platform/hash/blake3.h"
#include "kelm/util/assert.h"
#include "kelm/util/white_space.h"

namespace kelm::game::eu4::gui::decision {
namespace {

// Part of the hashed text, so changing it changes the generated ids.
constexpr std::string_view kDecisionIdDomain = "kelm-gui-decision-v4";
constexpr std::size_t kDecisionIdDigits = 12;
constexpr std::string_view kWindowSuffix = "_window";

// The panel's own name as titles show it: a trailing "_window" dropped, the bare "_window" too.
std::string_view titled_panel_name(const Panel& panel) {
  std::string_view name = panel.own_name();
  if (name.size() > 6 && name.ends_with(kWindowSuffix)) name.remove_suffix(kWindowSuffix.size());
  return name;
}

const std::string& feature_widget_name(const Feature& feature) {
  KELM_ASSERT(!feature.widget_path.empty(), "a feature's widget path holds its widget");
  return feature.widget_path.back().name;
}

}  // namespace

std::string stable_decision_id(std::string_view a, std::string_view b, std::span<const std::string> parts) {
  const std::string joined = fmt::format("{}\n{}\n{}\n{}", kDecisionIdDomain, a, b, fmt::join(parts, "/"));
  return "kelm_gui_" + platform::hash::blake3_hex(joined).substr(0, kDecisionIdDigits);
}

std::string plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '$' || c == '[' || c == ']') continue;
    // The pound and section signs, U+00A3 and U+00A7, are the game's colour and icon markers.
    if (c == '\xC2' && at + 1 < text.size() && (text[at + 1] == '\xA3' || text[at + 1] == '\xA7')) {
      // The marker's second byte must go too, or a stray continuation byte would end up in `out`.
      ++at;
      continue;
    }
    out.push_back(c == '"' ? '\'' : c);
  }
  // Trimmed last, since dropping a marker can expose white space at an edge: `$ a` becomes `a`.
  return std::string(util::trim_unicode_white_space(out));
}

std::string strip_panel_prefix(std::string_view widget_name, const std::optional<Panel>& panel) {
  if (!panel) return std::string(widget_name);
  const std::string_view own = panel->own_name();
  std::size_t common = 0;
  while (common < widget_name.size() && common < own.size() && widget_name[common] == own[common]) ++common;
  // The cut is at the last shared underscore, not where the names part: `trade_open` in the panel
  // `trade_office` shares `trade_o` but gives `open`, not `pen`.
  const std::size_t underscore = widget_name.substr(0, common).rfind('_');
  // Without a shared underscore, or with nothing after it, the full name stays, so a non-empty
  // name never becomes empty here.
  if (underscore == std::string_view::npos || underscore + 1 == widget_name.size()) return std::string(widget_name);
  return std::string(widget_name.substr(underscore + 1));
}

std::string decision_title(const std::optional<Panel>& panel, std::span<const Feature> features) {
  KELM_ASSERT(!features.empty(), "a decision title names at least one feature");
  std::vector<std::string> buttons;
  buttons.reserve(features.size());
  for (const Feature& feature : features) buttons.push_back(feature_widget_name(feature));
  return decision_title(panel, buttons);
}

std::string decision_title(const std::optional<Panel>& panel, std::span<const std::string> buttons) {
  KELM_ASSERT(!buttons.empty(), "a decision title names at least one button");
  if (!panel) return plain_text(buttons.front());
  const std::string panel_name = plain_text(titled_panel_name(*panel));
  // Several buttons share the panel's name alone. The single button `trade_open` in the panel
  // `trade_window` gives `trade::open`.
  if (buttons.size() != 1) return panel_name;
  return fmt::format("{}::{}", panel_name, plain_text(strip_panel_prefix(buttons.front(), panel)));
}

}  // namespace kelm::game::eu4::gui::decision
