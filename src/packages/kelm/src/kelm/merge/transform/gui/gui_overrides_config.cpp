/*
 * Feeds two lists of config entries into one overrides object, leaving the replacement of
 * duplicates to its insert methods.
 */
#include "kelm/merge/transform/gui/gui_overrides_config.h"

namespace kelm::merge::transform::gui {

game::eu4::gui::GuiOverrides gui_overrides_from_config(const project::gui::GuiConfig& config) {
  game::eu4::gui::GuiOverrides overrides;
  for (const project::gui::GuiTextOverride& entry : config.text) {
    // Stays empty for an entry without a language; otherwise it views the entry's own string,
    // which outlives the call.
    std::optional<std::string_view> language;
    if (entry.language) language = *entry.language;
    overrides.text.insert(language, entry.key, entry.text);
  }
  for (const project::gui::GuiVisibilityOverride& entry : config.visibility)
    overrides.add_visibility(entry.mod, entry.button, entry.trigger);
  return overrides;
}

}  // namespace kelm::merge::transform::gui
