// The feature catalogue: definitions by name, and the extraction of one button action with its
// widget, host, gates, effect, analysis and notes, or the text that refuses it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/feature_catalog.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui {
namespace {

using context::HostKind;
using testing::parse_text;

// Each widget serves a row below. `go_button` sits inside the scripted `mission_panel` and so has
// a scripted ancestor, while `lone_button` hangs directly under the host window.
// `countrymissionsview` itself carries no `scripted = yes`, and `stray_button` is scripted but
// lies in a window that is no documented host.
constexpr const char* kMissionsViewLayout = R"(guiTypes = {
  windowType = { name = countrymissionsview
    windowType = { name = mission_panel scripted = yes
      guiButtonType = { name = go_button scripted = yes buttonText = "Go" }
    }
    guiButtonType = { name = lone_button scripted = yes }
    guiButtonType = { name = yes scripted = yes }
  }
  windowType = { name = some_other_window
    guiButtonType = { name = stray_button scripted = yes }
  }
})";

// A row with `error` set is checked for the refusal text alone, so such rows leave the later
// fields at their defaults. A row without it is compared on gates, notes, tooltip and effect, and
// an empty list there demands an empty result.
struct FeatureCatalogCase {
  const char* name;
  // The position in this list becomes the file name that the expected texts cite. Two definitions
  // inside one text are therefore both reported under `mod_0.txt`, as in the ancestor defined
  // twice.
  std::vector<std::string> custom_gui;  // one text per mod, common/custom_gui/mod_<i>.txt
  const char* button;
  // Either the refusal ...
  std::optional<std::string> error;
  // ... or the feature's gates as "owner:kind", its notes, tooltip and effect text.
  std::vector<std::string> gates;
  // Compared whole and in order. Trouble with a scripted ancestor lands here as a note, while the
  // same trouble with the button's own name is a refusal.
  std::vector<std::string> notes;
  std::optional<std::string> tooltip;
  // Written as the emitter prints it, with a newline after the statement, e.g. "add_prestige =
  // 1\n"; a button without an effect block gives an empty string.
  std::string effect;
};

// Runs each row through a catalogue of its own, built from the shared layout and the row's
// custom_gui texts, so definitions of one row cannot count as duplicates in another.
TEST(FeatureCatalogExtract, Table) {
  const FeatureCatalogCase cases[] = {
      {"a button with ancestor, potential, trigger, effect and tooltip",
       {"custom_window = { name = mission_panel potential = { is_year = 1500 } }\n"
        "custom_button = { name = go_button tooltip = go_tip potential = { ai = no } trigger = { is_at_war = no }"
        " effect = { add_prestige = 1 } }"},
       "go_button", std::nullopt,
       {"mission_panel:Potential", "go_button:Potential", "go_button:Trigger"}, {}, "go_tip", "add_prestige = 1\n"},
      {"two mods define one button",
       {"custom_button = { name = lone_button }", "custom_button = { name = lone_button }"}, "lone_button",
       "`lone_button` has 2 custom_gui definitions: common/custom_gui/mod_0.txt, common/custom_gui/mod_1.txt"},
      {"a custom_icon", {"custom_icon = { name = lone_button }"}, "lone_button",
       "`lone_button` is a `custom_icon`; only `custom_button` actions are extracted"},
      {"no definition", {"custom_button = { name = other }"}, "lone_button",
       "`lone_button` has no custom_gui definition"},
      {"no scripted widget", {"custom_button = { name = countrymissionsview }"}, "countrymissionsview",
       "`countrymissionsview` has no scripted widget"},
      {"no documented host", {"custom_button = { name = stray_button }"}, "stray_button",
       "`stray_button` in `interface/countrymissionsview.gui` is not under a documented host window"},
      {"a scripted ancestor without definition", {"custom_button = { name = go_button }"}, "go_button",
       std::nullopt, {}, {"scripted ancestor: `mission_panel` has no custom_gui definition"}, std::nullopt, ""},
      {"a scripted ancestor defined twice",
       {"custom_window = { name = mission_panel }\ncustom_window = { name = mission_panel }\n"
        "custom_button = { name = go_button }"},
       "go_button", std::nullopt, {},
       {"scripted ancestor: `mission_panel` has 2 custom_gui definitions: common/custom_gui/mod_0.txt, "
        "common/custom_gui/mod_0.txt"},
       std::nullopt, ""},
      {"a button without blocks", {"custom_window = { name = mission_panel }\ncustom_button = { name = go_button }"},
       "go_button", std::nullopt, {}, {}, std::nullopt, ""},
      {"a name given as a boolean", {"custom_button = { name = yes effect = { mystery = 1 } }"}, "yes", std::nullopt,
       {}, {"unknown command `mystery` at yes > mystery"}, std::nullopt, "mystery = 1\n"},
  };
  const auto layout = parse_text("interface/countrymissionsview.gui", kMissionsViewLayout);
  const GuiDocument layouts[] = {{"interface/countrymissionsview.gui", layout.statements}};
  for (const FeatureCatalogCase& row : cases) {
    std::vector<script::parser::AstFile> files;
    for (std::size_t i = 0; i < row.custom_gui.size(); ++i)
      files.push_back(parse_text("common/custom_gui/mod_" + std::to_string(i) + ".txt", row.custom_gui[i]));
    // The documents are built in a second loop, once `files` has stopped growing, so that no
    // reallocation can move a parsed file after a document was made from it.
    std::vector<GuiDocument> custom;
    for (const auto& file : files) custom.push_back(GuiDocument{file.path, file.statements});
    // No scripted effects or triggers are supplied, which is why `mystery` in the last row ends up
    // as an unknown command note.
    const FeatureCatalog catalog(layouts, custom, {}, {});
    const auto feature = catalog.extract(row.button);
    // A refused extraction has no feature to read, so the row ends after its message has been
    // compared.
    if (row.error) {
      ASSERT_FALSE(feature) << row.name;
      EXPECT_EQ(feature.error(), *row.error) << row.name;
      continue;
    }
    ASSERT_TRUE(feature) << row.name << ": " << feature.error();
    std::vector<std::string> gates;
    // The order of the gates is part of the expectation: the ancestor's come before the button's
    // own, e.g. `mission_panel:Potential`, then `go_button:Potential`, then `go_button:Trigger`.
    for (const Gate& gate : feature->gates) gates.push_back(gate.owner + ":" + std::string(gate_kind_name(gate.kind)));
    EXPECT_EQ(gates, row.gates) << row.name;
    EXPECT_EQ(feature->notes, row.notes) << row.name;
    EXPECT_EQ(feature->tooltip, row.tooltip) << row.name;
    EXPECT_EQ(testing::script_text(feature->effect), row.effect) << row.name;
    // The checks from here on use fixed values because the extracting rows share one host and
    // define their button in the first text. A row with another host, or with its button in a
    // second text, would need fields for them.
    EXPECT_EQ(feature->host_name, "countrymissionsview") << row.name;
    EXPECT_EQ(feature->host_kind, HostKind::SelectedCountry) << row.name;
    EXPECT_EQ(feature->widget_file, "interface/countrymissionsview.gui") << row.name;
    EXPECT_EQ(feature->definition_file, "common/custom_gui/mod_0.txt") << row.name;
    // The path runs from the outside in, so its last node is the button and the nodes before it
    // are its ancestors.
    EXPECT_EQ(feature->widget_path.back().name, row.button) << row.name;
  }
}

// Uses a province window so that the root scope is ClickedProvince, which sets the expected scopes
// apart from those of a country view.
TEST(FeatureCatalogExtract, AnalysisRunsOverGatesThenEffectWithTheHostAsRoot) {
  const auto layout = parse_text("interface/provinceview.gui",
                                 "windowType = { name = province_window guiButtonType = { name = b scripted = yes } }");
  // The potential holds a scope change and the effect holds a call and a saved target, so each
  // block leaves a record that shows when it was analysed and from which scope.
  const auto custom = parse_text("common/custom_gui/a.txt",
                                 "custom_button = { name = b potential = { owner = { ai = no } } "
                                 "effect = { give = yes save_event_target_as = here } }");
  const GuiDocument layouts[] = {{layout.path, layout.statements}};
  const GuiDocument customs[] = {{custom.path, custom.statements}};
  // Supplying a body for `give` makes it a known command: it is recorded as a call and, unlike
  // `mystery` in the table above, leaves no note.
  const context::ScriptedFile effects[] = {{"common/scripted_effects/a.txt", "give = { add_base_tax = 1 }"}};
  const FeatureCatalog catalog(layouts, customs, effects, {});
  const auto feature = catalog.extract("b");
  ASSERT_TRUE(feature) << feature.error();
  EXPECT_EQ(feature->host_name, "province_window");
  EXPECT_EQ(feature->host_kind, HostKind::ClickedProvince);
  // The potential's record comes first. The saved target still has the plain host as its scope, so
  // the step into `owner` made while reading the gate did not carry over to the effect.
  EXPECT_EQ(testing::observation_texts(feature->observations),
            (std::vector<std::string>{"b > owner: owner -> Derived(owner, Host(ClickedProvince))",
                                      "b > save_event_target_as: save_event_target_as = here -> Host(ClickedProvince)"}));
  ASSERT_EQ(feature->calls.size(), 1u);
  EXPECT_EQ(feature->calls[0].name, "give");
  EXPECT_EQ(feature->calls[0].gate, context::GateKind::Effect);
  EXPECT_TRUE(feature->notes.empty()) << ::testing::PrintToString(feature->notes);
}

TEST(FeatureCatalogBuild, NamesAndDefinitionsInDocumentOrder) {
  // `loose = yes` is no block and the first custom_icon has no name, so neither may add an entry.
  // `z` is defined twice to show how repeats are kept.
  const auto a = parse_text("common/custom_gui/a.txt",
                            "custom_button = { name = z }\nloose = yes\ncustom_icon = { size = 1 }\n"
                            "custom_icon = { name = a }\ncustom_button = { name = z }");
  const GuiDocument customs[] = {{a.path, a.statements}};
  const FeatureCatalog catalog({}, customs, {}, {});
  // The repeated `z` is listed once, at its first place, and the names are not sorted, or `a`
  // would lead.
  EXPECT_EQ(catalog.names(), (std::vector<std::string>{"z", "a"}));
  ASSERT_EQ(catalog.definitions().at("z").size(), 2u);
  // Looking up a definition accepts a custom_icon; it is the extraction that refuses it, as the
  // table above shows.
  EXPECT_EQ(catalog.definition("a").value()->key, "custom_icon");
}

}  // namespace
}  // namespace kelm::game::eu4::gui
