// The project file's `gui` table as the overrides the GUI migration reads.

#include "kelm/merge/transform/gui/gui_overrides_config.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::merge::transform::gui {
namespace {

using project::gui::GuiConfig;

std::string visibility_text(const game::eu4::gui::GuiOverrides& overrides, std::string_view mod, std::string_view button) {
  const auto* trigger = overrides.visibility_trigger(mod, button);
  return trigger == nullptr ? "<none>" : game::eu4::script::emit::emit_statements(*trigger);
}

TEST(GuiOverridesFromConfig, TextsAndTriggersInFileOrder) {
  GuiConfig config;
  config.text = {{"k", std::nullopt, "any language"}, {"k", "german", "de"}, {"k", "french", "fr"},
                 {"solo", "german", "only de"}};
  config.visibility = {{"m", "b", "a = yes"}, {"m", "b", "b = yes"}, {"m", "empty", ""},
                       {"m", "broken", "x = { y = z"}, {"other", "b", "c = yes"}};
  const auto overrides = gui_overrides_from_config(config);

  EXPECT_EQ(overrides.text.get("german", "k"), "de");
  EXPECT_EQ(overrides.text.get("french", "k"), "fr");
  EXPECT_EQ(overrides.text.get("english", "k"), "any language");  // no language: every other language
  EXPECT_EQ(overrides.text.get("english", "solo"), std::nullopt);

  EXPECT_EQ(visibility_text(overrides, "m", "b"), "b = yes\n");  // the later entry wins
  EXPECT_EQ(visibility_text(overrides, "m", "empty"), "");       // an empty list, not nothing
  EXPECT_EQ(visibility_text(overrides, "m", "broken"), "x = {\n\ty = z\n}\n");  // what the tolerant parser yields
  EXPECT_EQ(visibility_text(overrides, "other", "b"), "c = yes\n");
  EXPECT_EQ(visibility_text(overrides, "M", "b"), "<none>");  // compared byte for byte
  EXPECT_EQ(visibility_text(overrides, "m", "c"), "<none>");
}

}  // namespace
}  // namespace kelm::merge::transform::gui
