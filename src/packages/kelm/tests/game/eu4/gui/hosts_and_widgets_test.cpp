// Documented host windows and the named widgets of a layout file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/host/documented_host.h"
#include "kelm/game/eu4/gui/widget/named_widgets.h"
#include "kelm/game/eu4/gui/widget/widget_selection.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui {
namespace {

using context::HostKind;
using testing::parse_text;

// File and window must match as a pair. The file is compared without regard to case or slash
// direction, so `Interface\ProvinceView.GUI` matches, but as a whole, so `provinceview_extra.gui`
// does not. The window name is case-sensitive, as the `Province_window` row shows.
TEST(DocumentedHost, Table) {
  const struct {
    const char* file;
    const char* window;
    // An empty value expects that the pair is not documented.
    std::optional<HostKind> expected;
  } cases[] = {
      {"interface/provinceview.gui", "province_window", HostKind::ClickedProvince},
      {"Interface\\ProvinceView.GUI", "province_window", HostKind::ClickedProvince},
      {"interface/provinceview.gui", "Province_window", std::nullopt},
      {"interface/provinceview.gui", "countrycourtview", std::nullopt},
      {"interface/provinceview_extra.gui", "province_window", std::nullopt},
      {"interface/tradeinterface.gui", "TradeNodeInterface", HostKind::TradeNodeCapital},
      {"interface/tradeinterface.gui", "tradenodeinterface", std::nullopt},
      {"interface/countrymissionsview.gui", "countrymissionsview", HostKind::SelectedCountry},
      {"interface/countrysubjectsview.gui", "countrysubjectview", HostKind::Actor},
      {"interface/countrysubjectsview.gui", "countrysubjectsview", std::nullopt},
      // The diplomacy window under the example's and under the game's spelling.
      {"interface/countrydiplomacyview.gui", "countrydiplimacyview", HostKind::SelectedCountry},
      {"interface/countrydiplomacyview.gui", "countrydiplomacyview", HostKind::SelectedCountry},
      {"interface/countrydiplimacyview.gui", "countrydiplomacyview", std::nullopt},
      // The decisions view in the example's and in the game's file.
      {"interface/countrydecisionview.gui", "countrydecisionsview", HostKind::Actor},
      {"interface/countrydecisionsview.gui", "countrydecisionsview", HostKind::Actor},
      {"interface/countrydecisionsview.gui", "countrydecisionview", std::nullopt},
      {"interface/parliament.gui", "parliament_window", HostKind::Actor},
      {"common/custom_gui/x.txt", "province_window", std::nullopt},
  };
  for (const auto& row : cases)
    EXPECT_EQ(host::documented_host(row.file, row.window), row.expected) << row.file << " " << row.window;
}

// "kind:name[*][text]" per node, joined with "/".
std::string widget_path_text(const widget::WidgetPath& path) {
  // A scripted window `w` holding an unscripted button `b` with the text Go reads
  // `windowType:w/guiButtonType:b[Go]`, with a star after `w`.
  std::string out;
  for (const widget::WidgetNode& node : path.nodes) {
    if (!out.empty()) out += "/";
    out += node.kind + ":" + node.name + (node.scripted ? "*" : "");
    // The text is optional, and an empty `buttonText` counts as none, so no empty brackets appear.
    if (node.button_text) out += "[" + *node.button_text + "]";
  }
  return out;
}

TEST(NamedWidgets, Table) {
  const struct {
    const char* name;
    const char* layout;
    // One entry per named widget, in document order, each with its full path; an enclosing window
    // thus appears alone first and again as the prefix of what it holds.
    std::vector<std::string> expected;
  } cases[] = {
      {"an element before the elements inside it",
       "guiTypes = { windowType = { name = w scripted = yes guiButtonType = { name = b buttonText = \"Go\" } } }",
       {"windowType:w*", "windowType:w*/guiButtonType:b[Go]"}},
      {"an unnamed window's buttons skip it",
       "guiTypes = { windowType = { size = { x = 1 } guiButtonType = { name = b } } }", {"guiButtonType:b"}},
      {"scripted in capitals marks nothing", "windowType = { name = w scripted = YES }", {"windowType:w"}},
      {"only the first scripted counts", "windowType = { name = w scripted = no scripted = yes }", {"windowType:w"}},
      {"an empty button text is none", "guiButtonType = { name = b buttonText = \"\" }", {"guiButtonType:b"}},
      {"a name block before a scalar name", "windowType = { name = { x = 1 } name = real }", {"windowType:real"}},
      {"a quoted name", "windowType = { name = \"quoted name\" }", {"windowType:quoted name"}},
      {"siblings leave the stack", "windowType = { name = a } windowType = { name = b iconType = { name = c } }",
       {"windowType:a", "windowType:b", "windowType:b/iconType:c"}},
  };
  for (const auto& row : cases) {
    const auto file = parse_text("interface/x.gui", row.layout);
    std::vector<std::string> actual;
    for (const auto& path : widget::named_widgets("interface/x.gui", file.statements)) {
      // The path given to the call is repeated in each result, so results from several layouts can
      // still be told apart.
      EXPECT_EQ(path.file, "interface/x.gui");
      actual.push_back(widget_path_text(path));
    }
    EXPECT_EQ(actual, row.expected) << row.name;
  }
}

TEST(NamedWidgets, SelectionAndNames) {
  // Three buttons are named `b`, two of them scripted, in two windows of which only `w` is
  // scripted. This separates choosing by name from choosing by the flag.
  const auto file = parse_text("interface/x.gui",
                               "windowType = { name = w scripted = yes guiButtonType = { name = b scripted = yes } }"
                               "windowType = { name = v guiButtonType = { name = b scripted = yes } "
                               "guiButtonType = { name = b } }");
  const auto widgets = widget::named_widgets("interface/x.gui", file.statements);
  const auto named_b = widget::scripted_widgets_named(widgets, "b");
  // Stops the test on a wrong count, since both entries are indexed next.
  ASSERT_EQ(named_b.size(), 2u);
  EXPECT_EQ(widget::widget_path_names(named_b[0]->nodes), (std::vector<std::string>{"w", "b"}));
  EXPECT_EQ(widget::widget_path_names(named_b[1]->nodes), (std::vector<std::string>{"v", "b"}));
  // Names are not merged: two widgets of one name give two entries.
  EXPECT_EQ(widget::widget_names(named_b), (std::vector<std::string>{"b", "b"}));
  // `v` exists and contains a scripted button, but the flag has to be on the widget itself.
  EXPECT_TRUE(widget::scripted_widgets_named(widgets, "v").empty());
  EXPECT_EQ(widget::scripted_widgets_named(widgets, "w").size(), 1u);
}

TEST(NamedWidgets, FirstScalarText) {
  // The first `tooltip` is a block and is passed over, the second supplies the answer, and the
  // third is never the result. The bare `yes` comes back as text.
  const auto file = parse_text("a.txt", "tooltip = { x = 1 } tooltip = yes tooltip = later");
  EXPECT_EQ(widget::first_scalar_text(file.statements, "tooltip"), "yes");
  // Keys are matched with their case, so a capital letter finds nothing.
  EXPECT_EQ(widget::first_scalar_text(file.statements, "Tooltip"), std::nullopt);
}

}  // namespace
}  // namespace kelm::game::eu4::gui
