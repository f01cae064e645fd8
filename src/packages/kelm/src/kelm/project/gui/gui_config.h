#pragma once
// The `[gui]` table of the project file: the presentation mode of generated GUI content, text
// overrides and visibility triggers, with the check every loaded project runs on them.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kelm::project::gui {

enum class GuiMode { Decisions, Window, Mixed };
const char* gui_mode_name(GuiMode mode);

struct GuiTextOverride {
  std::string key;
  std::optional<std::string> language;
  std::string text;
  friend bool operator==(const GuiTextOverride&, const GuiTextOverride&) = default;
};

struct GuiVisibilityOverride {
  std::string mod;
  std::string button;
  std::string trigger;
  friend bool operator==(const GuiVisibilityOverride&, const GuiVisibilityOverride&) = default;
};

struct GuiConfig {
  std::optional<GuiMode> mode;
  std::vector<GuiTextOverride> text;
  std::vector<GuiVisibilityOverride> visibility;

  // The first problem as one message; changes nothing.
  std::expected<void, std::string> validate() const;

  friend bool operator==(const GuiConfig&, const GuiConfig&) = default;
};

}  // namespace kelm::project::gui
