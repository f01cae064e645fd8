// Identifiers that stay the same from merge to merge, and the texts shown for migrated buttons.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/decision/decision_identifiers.h"

namespace kelm::game::eu4::gui::decision {
namespace {

// The first test pins how an identifier is derived from a mod, a file and a list of names, and the
// others pin the texts made from widget names and localised strings. The identifier is a fixed
// prefix and twelve hex digits of a digest, so a change to the joined text, its version word or
// its separators gives different identifiers for the same input. The title test builds on the two
// before it, since a title strips the panel's prefix and drops markup.
TEST(StableDecisionId, IsTheDigestOfTheJoinedTexts) {
  // b3sum of "kelm-gui-decision-v4\nm\n\nmain" (no final line feed).
  const std::vector<std::string> main{"main"};
  EXPECT_EQ(stable_decision_id("m", "", main), "kelm_gui_1fce01becf7e");

  // The names are joined with a slash before hashing, so the list a, b and the single name a/b
  // give one identifier.
  const std::vector<std::string> split{"a", "b"};
  const std::vector<std::string> joined{"a/b"};
  EXPECT_EQ(stable_decision_id("m", "", split), stable_decision_id("m", "", joined));
  // Any input changes it, including which of a and b holds a text.
  EXPECT_NE(stable_decision_id("n", "", main), stable_decision_id("m", "", main));
  // The two texts stand on lines of their own, so an empty one still leaves its line feed and
  // moving "m" from one to the other changes the digest.
  EXPECT_NE(stable_decision_id("", "m", main), stable_decision_id("m", "", main));
  // An empty last name still adds its separator: the joined text is "main/" and not "main".
  EXPECT_NE(stable_decision_id("m", "", std::vector<std::string>{"main", ""}), stable_decision_id("m", "", main));
}

TEST(PlainText, DropsMarkupAndTrims) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // Just the sign itself is dropped, so the colour letter after a section sign stays and the
  // result reads "Ygreen!". The bytes E2 80 83 are an em space and C2 A0 a no-break space. A hex
  // escape takes in all hex digits that follow it, so a letter from a to f directly after one
  // would change the byte.
  const Case cases[] = {
      {"brackets and dollars dropped, quotes as apostrophes, outer spaces trimmed",
       "  [Root.GetName] says \"hi\" $VAL$ ", "Root.GetName says 'hi' VAL"},
      {"pound and section signs dropped", "\xC2\xA3gold\xC2\xA3 \xC2\xA7Ygreen\xC2\xA7!", "gold Ygreen!"},
      {"other non-ASCII kept", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"unicode white space trimmed", "\xE2\x80\x83x\xC2\xA0", "x"},
      {"only markup", " $[]$ ", ""},
  };
  for (const Case& row : cases) EXPECT_EQ(plain_text(row.text), row.expected) << row.name;
}

TEST(StripPanelPrefix, KeepsThePartAfterTheSharedPrefix) {
  struct Case {
    const char* name;
    const char* widget;
    std::optional<Panel> panel;
    const char* expected;
  };
  // The last name, not the root, is what widgets are compared with.
  const Panel panel{"interface/mod.gui", {"root", "mymod_panel_window"}};
  // The cut comes after the last underscore inside the common prefix. "mymod_pay" shares
  // "mymod_pa" with the panel, whose last underscore ends "mymod_", so "pay" is left. For "mymod_"
  // nothing would be left, so the name is kept whole.
  const Case cases[] = {
      {"no panel", "mymod_panel_buy", std::nullopt, "mymod_panel_buy"},
      {"common prefix ends in its underscore", "mymod_panel_buy", panel, "buy"},
      {"last underscore inside a shorter prefix", "mymod_pay", panel, "pay"},
      {"no underscore in the common prefix", "other_buy", panel, "other_buy"},
      {"the underscore is the name's last byte", "mymod_", panel, "mymod_"},
  };
  for (const Case& row : cases) EXPECT_EQ(strip_panel_prefix(row.widget, row.panel), row.expected) << row.name;
}

// Fills nothing but the widget path, with the button as its last node, which is enough for a
// title.
Feature feature_named(const std::string& name) {
  Feature feature;
  feature.widget_path = {widget::WidgetNode{"windowType", "root", std::nullopt, false},
                         widget::WidgetNode{"guiButtonType", name, std::nullopt, true}};
  return feature;
}

TEST(DecisionTitle, NamesPanelAndButton) {
  struct Case {
    const char* name;
    std::optional<Panel> panel;
    std::vector<Feature> features;
    const char* expected;
  };
  const Panel windowed{"interface/mod.gui", {"mymod_panel_window"}};
  // The suffix "_window" is cut from the panel's name, and the button follows after "::" when
  // there is exactly one feature. A panel named "_window" therefore leaves an empty first part and
  // gives "::go".
  const Case cases[] = {
      {"panel and one feature", windowed, {feature_named("mymod_panel_buy")}, "mymod_panel::buy"},
      {"panel and several features", windowed, {feature_named("mymod_panel_buy"), feature_named("x")}, "mymod_panel"},
      {"no panel: the first widget's name made plain", std::nullopt, {feature_named("[buy]"), feature_named("x")}, "buy"},
      {"a panel named _window has an empty title name", Panel{"f", {"_window"}}, {feature_named("go")}, "::go"},
      {"a panel without the suffix keeps its name", Panel{"f", {"shop"}}, {feature_named("a"), feature_named("b")}, "shop"},
  };
  for (const Case& row : cases) EXPECT_EQ(decision_title(row.panel, row.features), row.expected) << row.name;
}

}  // namespace
}  // namespace kelm::game::eu4::gui::decision
