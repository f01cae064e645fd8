#pragma once
// Identifiers of the generated decisions, events, flags and keys that stay the same from one merge
// to the next, and the display texts shown for migrated buttons.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/gui/decision/panel.h"
#include "kelm/game/eu4/gui/feature_catalog.h"

namespace kelm::game::eu4::gui::decision {

// "kelm_gui_" and the first 12 hex digits of the BLAKE3 digest of the domain text, `a`, `b` and
// the parts joined by "/", the four joined by line feeds. Parts ["a", "b"] equal the part "a/b".
std::string stable_decision_id(std::string_view a, std::string_view b, std::span<const std::string> parts);

// The text as the game shows it literally: without "$", "[", "]", "£" and "§", double quotes as
// apostrophes, white space trimmed at both ends.
std::string plain_text(std::string_view text);

// The part of the widget name after the last "_" of the prefix it shares with the panel's own name;
// the whole name without a panel, without such a "_", or when that "_" ends the name.
std::string strip_panel_prefix(std::string_view widget_name, const std::optional<Panel>& panel);

// The title of a decision option for the features of one panel (or of none). Precondition: at
// least one feature.
std::string decision_title(const std::optional<Panel>& panel, std::span<const Feature> features);
// The same from the features' button names, as the province picker holds them.
std::string decision_title(const std::optional<Panel>& panel, std::span<const std::string> buttons);

}  // namespace kelm::game::eu4::gui::decision
