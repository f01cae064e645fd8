#pragma once
// Moving single tokens and texts of a GUI action to the bindings of generated script: in the GUI
// ROOT is the host and FROM the player; in a generated decision ROOT is the player and the host
// is the saved event target named `root`, when there is one.

#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::gui::context {

// The replacement of a bracketed reference's head: From becomes Root, Root becomes the root
// name. None for any other word, and for Root without a root.
std::optional<std::string> rebound_bracket_head(const std::optional<std::string>& root, std::string_view segment);

// A key or identifier: FROM becomes ROOT, ROOT becomes `event_target:<root>` (stays without root).
std::string rebind_token(const std::optional<std::string>& root, std::string_view token);
// A quoted text: the first segment of every bracketed reference rebound; later segments stay.
std::string rebind_text(const std::optional<std::string>& root, std::string_view text);
bool token_needs_rebinding(const std::optional<std::string>& root, std::string_view token);

}  // namespace kelm::game::eu4::gui::context
