// Decision routing and the generated decision: which actions of a mod leave the GUI, how they are
// grouped into options, and the decision, event, release and localisation files written for them.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "kelm/game/eu4/gui/decision/decision_route.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::gui::decision {
namespace {

using testing::parse_text;

// Layouts and custom GUI text are parsed into a catalogue, features are extracted by button name,
// and decision_route either keeps each action with its reasons or writes it into generated files.
// The first tests follow that whole path. The later ones call generate_decision,
// grouped_action_entry and localisation_files directly to pin the text they write. The layouts
// decide the grouping: the feast buttons share one scripted window and become one option, while
// the lone buttons stand directly in the host window. Several tests index script_files by
// position, so the order of the generated files matters.
constexpr const char* kDecisionsLayout = R"(guiTypes = {
  windowType = { name = countrydecisionsview
    windowType = { name = feast_window scripted = yes
      guiButtonType = { name = feast_wine scripted = yes }
      guiButtonType = { name = feast_bread scripted = yes }
      guiButtonType = { name = feast_meat scripted = yes }
    }
    guiButtonType = { name = lone_a scripted = yes }
    guiButtonType = { name = lone_b scripted = yes }
  }
})";

// The window name is repeated letter for letter in the reasons expected below, so the two must
// change together.
constexpr const char* kDiplomacyLayout = R"(guiTypes = {
  windowType = { name = countrydiplimacyview
    guiButtonType = { name = envoy_button scripted = yes }
  }
})";

// A catalogue over the two layouts and one mod's custom GUI text, with every button extracted.
struct RouteFixture {
  // The parsed files are declared before the catalogue, so they are built before it and destroyed
  // after it.
  script::parser::AstFile decisions = parse_text("interface/countrydecisionsview.gui", kDecisionsLayout);
  script::parser::AstFile diplomacy = parse_text("interface/countrydiplomacyview.gui", kDiplomacyLayout);
  script::parser::AstFile custom;
  // Optional because the catalogue can be built only in the constructor's body, once the three
  // documents have been parsed.
  std::optional<FeatureCatalog> catalog;

  explicit RouteFixture(std::string_view custom_gui) : custom(parse_text("common/custom_gui/mod.txt", custom_gui)) {
    const GuiDocument layouts[] = {{decisions.path, decisions.statements}, {diplomacy.path, diplomacy.statements}};
    const GuiDocument definitions[] = {{custom.path, custom.statements}};
    // The two empty spans are the lists of scripted files, so the actions in these tests cannot
    // call anything scripted.
    catalog.emplace(layouts, definitions, std::span<const context::ScriptedFile>{}, std::span<const context::ScriptedFile>{});
  }

  std::vector<Feature> features(const std::vector<std::string>& buttons) const {
    std::vector<Feature> out;
    for (const std::string& name : buttons) {
      auto feature = catalog->extract(name);
      // The message after << is evaluated only when the check fails, so error() is not asked of a
      // feature that was extracted.
      EXPECT_TRUE(feature.has_value()) << name << ": " << feature.error();
      // A button that fails is left out, which makes the result shorter than the list of names;
      // tests that index the result rely on each extraction having worked.
      if (feature) out.push_back(std::move(*feature));
    }
    return out;
  }
};

RouteContext empty_context() { return RouteContext{}; }

// The first text goes into the identifiers and the second is the title shown to the player.
const RouteMod kMod{"feast_mod", "Feast Mod"};

// Puts each kept action on one line as "widget: reason; reason", so a table row can state the
// outcome as plain strings.
std::vector<std::string> kept_texts(const DecisionRoute& route) {
  std::vector<std::string> out;
  for (const KeptAction& kept : route.kept) out.push_back(fmt::format("{}: {}", kept.widget, fmt::join(kept.reasons, "; ")));
  return out;
}

// Returns the first file whose path starts with the prefix, or null if there is none. When a group
// has its own event, two paths start with "events/kelm_gui_", and the route event is found because
// it is written earlier. The pointer leads into the decision and is good for as long as that
// lives.
const std::string* file_text(const GeneratedDecision& decision, std::string_view prefix) {
  for (const auto& [path, text] : decision.script_files)
    if (path.starts_with(prefix)) return &text;
  return nullptr;
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  // The search goes on one character after each hit, not after the whole needle, so overlapping
  // hits would be counted too.
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Every generated script file parses back without a diagnostic.
void expect_files_parse(const GeneratedDecision& decision) {
  for (const auto& [path, text] : decision.script_files)
    EXPECT_TRUE(script::parser::parse_clausewitz_content(path, text).second.empty()) << path << "\n" << text;
}

// The window's potential is an ancestor gate shared by all three buttons, which a group needs. Of
// the buttons, feast_wine alone adds a potential and a trigger of its own.
constexpr const char* kFeastDefinitions =
    "custom_window = { name = feast_window potential = { is_year = 1500 } }\n"
    "custom_button = { name = feast_wine tooltip = wine_tt potential = { ai = no } trigger = { treasury = 10 }"
    " effect = { add_prestige = 1 } }\n"
    "custom_button = { name = feast_bread tooltip = bread_tt effect = { add_prestige = 2 } }\n"
    "custom_button = { name = feast_meat tooltip = meat_tt effect = { add_prestige = 3 } }\n";

struct RouteCase {
  const char* name;
  std::string custom_gui;
  std::vector<std::string> buttons;
  std::vector<std::string> kept;
  std::vector<std::string> migrated;  // empty: no decision
  std::size_t route_options = 0;      // options of the route event besides CANCEL
};

TEST(DecisionRoute, Table) {
  // The order inside an effect matters: in the second row `rival` is used before it is saved, so
  // the action cannot leave the GUI. The last number of a row tells grouping apart: two buttons of
  // feast_window share 1 option, and the two lone buttons take 2. In the last row lone_a has a
  // valid host but is kept for want of a tooltip.
  const RouteCase cases[] = {
      {"a host that binds ROOT to the selected country",
       "custom_button = { name = envoy_button tooltip = envoy_tt effect = { add_prestige = 1 } }",
       {"envoy_button"},
       {"envoy_button: host `countrydiplimacyview` binds ROOT to SelectedCountry; only country and province hosts "
        "have a decision route"}},
      {"an event target used before the action saves it",
       "custom_button = { name = lone_a tooltip = a_tt effect = { event_target:rival = { add_prestige = 1 } "
       "save_event_target_as = rival } }",
       {"lone_a"},
       {"lone_a: event target `rival` is not saved by the action; used at Effect lone_a > event_target:rival"}},
      {"two buttons under one scripted panel are one option",
       kFeastDefinitions, {"feast_wine", "feast_bread"}, {}, {"feast_wine", "feast_bread"}, 1},
      {"two buttons without a scripted panel are two options",
       "custom_button = { name = lone_a tooltip = a_tt effect = { add_prestige = 1 } }\n"
       "custom_button = { name = lone_b tooltip = b_tt effect = { add_prestige = 2 } }",
       {"lone_a", "lone_b"}, {}, {"lone_a", "lone_b"}, 2},
      {"nothing migratable keeps every action",
       "custom_button = { name = lone_a effect = { add_prestige = 1 } }\n"
       "custom_button = { name = envoy_button tooltip = envoy_tt }",
       {"lone_a", "envoy_button"},
       {"lone_a: no custom_gui `tooltip` to describe the action",
        "envoy_button: host `countrydiplimacyview` binds ROOT to SelectedCountry; only country and province hosts "
        "have a decision route"}},
  };
  for (const RouteCase& row : cases) {
    SCOPED_TRACE(row.name);
    const RouteFixture fixture(row.custom_gui);
    const auto features = fixture.features(row.buttons);
    const DecisionRoute route = decision_route(*fixture.catalog, features, kMod, empty_context());
    EXPECT_EQ(kept_texts(route), row.kept);
    // Without a migrated action there must be no decision at all, not an empty one, and so there
    // are no files to look at.
    if (row.migrated.empty()) {
      EXPECT_FALSE(route.decision.has_value());
      continue;
    }
    ASSERT_TRUE(route.decision.has_value());
    EXPECT_EQ(route.decision->migrated, row.migrated);
    const std::string* event = file_text(*route.decision, "events/kelm_gui_");
    ASSERT_NE(event, nullptr);
    // One is added for CANCEL: two lone buttons give 2 + 1 = 3 options in the route event.
    EXPECT_EQ(count_of(*event, "option = {"), row.route_options + 1) << *event;
    expect_files_parse(*route.decision);
  }
}

TEST(DecisionRoute, SingleActionWithoutPotentialHasAnEmptyExactTest) {
  const RouteFixture fixture("custom_button = { name = lone_a tooltip = a_tt effect = { add_prestige = 1 } }");
  const auto route = decision_route(*fixture.catalog, fixture.features({"lone_a"}), kMod, empty_context());
  ASSERT_TRUE(route.decision.has_value());
  EXPECT_TRUE(route.decision->untested.empty());
  const std::string* decision = file_text(*route.decision, "decisions/");
  ASSERT_NE(decision, nullptr);
  // An action without a potential gets an AND block with no conditions. That differs from an entry
  // whose gate is unknown, which is written as `always = yes` and listed as untested.
  EXPECT_NE(decision->find("OR = {\n\t\t\t\tAND = {\n\t\t\t\t}\n\t\t\t}"), std::string::npos) << *decision;
}

TEST(DecisionRoute, AFailingGroupKeepsItsButtonsWhileOthersAreGenerated) {
  const RouteFixture fixture(std::string(kFeastDefinitions) +
                             "custom_button = { name = lone_a tooltip = a_tt effect = { add_prestige = 1 } }");
  auto features = fixture.features({"feast_wine", "feast_bread", "lone_a"});
  // The second button's panel potential read from another text: the group cannot share it.
  const auto other = parse_text("other.txt", "is_year = 1600");
  // The front gate is the potential of feast_window. It now says 1600 for feast_bread and still
  // 1500 for feast_wine, so no single gate fits the group's option.
  features[1].gates.front().statements = other.statements;
  const auto route = decision_route(*fixture.catalog, features, kMod, empty_context());
  // The whole group stays in the GUI, including feast_wine, whose gates were not touched. The
  // failure does not spread to lone_a, which is migrated below.
  EXPECT_EQ(kept_texts(route), (std::vector<std::string>{"feast_wine: grouped actions do not share their ancestor gates",
                                                         "feast_bread: grouped actions do not share their ancestor gates"}));
  ASSERT_TRUE(route.decision.has_value());
  EXPECT_EQ(route.decision->migrated, std::vector<std::string>{"lone_a"});
}

TEST(DecisionRoute, TheRouteIdentifierIsTheModsMainIdentifier) {
  // The button has a tooltip and no effect, and that is enough for a route.
  const RouteFixture fixture("custom_button = { name = lone_a tooltip = a_tt }");
  const auto route = decision_route(*fixture.catalog, fixture.features({"lone_a"}), kMod, empty_context());
  ASSERT_TRUE(route.decision.has_value());
  const std::string main[] = {"main"};
  // The route uses an empty file and the single name "main". A group's event uses its panel's file
  // and names instead, which keeps the two identifiers apart.
  EXPECT_EQ(route.decision->identifier, stable_decision_id("feast_mod", "", main));
}

// ---- generated decisions and events

DecisionEntry gated_entry(std::string title, std::optional<std::string> gate) {
  DecisionEntry entry;
  // The title is copied here before the next line moves it away; in the other order the migrated
  // name would be lost.
  entry.migrated = {title};
  entry.title = std::move(title);
  // Without a text the gate stays unset, which is how an entry is marked as having no known
  // condition.
  if (gate) entry.gate = parse_text("gate.txt", *gate).statements;
  return entry;
}

TEST(GeneratedDecision, EntriesWithAndWithoutAGate) {
  std::vector<DecisionEntry> entries;
  entries.push_back(gated_entry("first", "ai = no"));
  entries.push_back(gated_entry("second", std::nullopt));
  const auto decision = generate_decision("kelm_gui_000000000001", std::move(entries), "Mod", {});
  // An entry without a gate is still migrated, and is also reported as untested.
  EXPECT_EQ(decision.untested, std::vector<std::string>{"second"});
  EXPECT_EQ(decision.migrated, (std::vector<std::string>{"first", "second"}));
  const std::string* file = file_text(decision, "decisions/");
  ASSERT_NE(file, nullptr);
  // The decision has to be open when any entry could be used, so the gates are joined by OR. The
  // entry without a gate adds `always = yes`, which makes the whole OR hold whatever the first
  // entry says.
  EXPECT_NE(file->find("OR = {\n\t\t\t\tAND = {\n\t\t\t\t\tai = no\n\t\t\t\t}\n\t\t\t\talways = yes\n\t\t\t}"), std::string::npos)
      << *file;
  // The event also uses the names of its entries, but just CANCEL is listed here.
  EXPECT_EQ(decision.referenced_keys, std::vector<std::string>{"CANCEL"});
}

TEST(GeneratedDecision, IdentifiersAgreeAcrossFiles) {
  std::vector<DecisionEntry> entries;
  entries.push_back(gated_entry("first", "ai = no"));
  const auto decision = generate_decision("kelm_gui_abcdefabcdef", std::move(entries), "Mod", {});
  std::vector<std::string> paths;
  for (const auto& [path, text] : decision.script_files) paths.push_back(path);
  for (const auto& [path, text] : decision.localisation_files) paths.push_back(path);
  // The order is part of what is checked: decision, event and release effect, then one
  // localisation file for each of four languages. All four are written although no derived texts
  // were passed in.
  EXPECT_EQ(paths, (std::vector<std::string>{"decisions/kelm_gui_abcdefabcdef.txt", "events/kelm_gui_abcdefabcdef.txt",
                                             "common/scripted_effects/kelm_gui_abcdefabcdef.txt",
                                             "localisation/kelm_gui_abcdefabcdef_l_english.yml",
                                             "localisation/kelm_gui_abcdefabcdef_l_french.yml",
                                             "localisation/kelm_gui_abcdefabcdef_l_german.yml",
                                             "localisation/kelm_gui_abcdefabcdef_l_spanish.yml"}));
  // The gate `ai = no` does not appear in the event; the option's trigger block is empty. The
  // event is triggered only, so it opens through the decision. Its last option calls the release
  // effect, so leaving by CANCEL also clears the flag.
  EXPECT_EQ(decision.script_files[1].second,
            "namespace = kelm_gui_abcdefabcdef\n"
            "country_event = {\n"
            "\tid = kelm_gui_abcdefabcdef.1\n"
            "\ttitle = kelm_gui_abcdefabcdef_title\n"
            "\tdesc = kelm_gui_abcdefabcdef_desc\n"
            "\tpicture = DIPLOMACY_eventPicture\n"
            "\tis_triggered_only = yes\n"
            "\toption = {\n"
            "\t\tname = kelm_gui_abcdefabcdef_entry_1\n"
            "\t\ttrigger = {\n"
            "\t\t}\n"
            "\t}\n"
            "\toption = {\n"
            "\t\tname = CANCEL\n"
            "\t\tkelm_gui_abcdefabcdef_release = yes\n"
            "\t}\n"
            "}\n");
  // This clears the same flag that the decision sets, so the name must agree in both files.
  EXPECT_EQ(decision.script_files[2].second,
            "kelm_gui_abcdefabcdef_release = {\n\tclr_country_flag = kelm_gui_abcdefabcdef_open\n}\n");
  const std::string& decision_file = decision.script_files[0].second;
  EXPECT_TRUE(decision_file.starts_with("country_decisions = {\n\tkelm_gui_abcdefabcdef = {\n")) << decision_file;
  EXPECT_NE(decision_file.find("has_country_flag = kelm_gui_abcdefabcdef_open"), std::string::npos);
  // The flag is set before the event is fired, and the event's identifier must equal the `id`
  // written in the events file.
  EXPECT_NE(decision_file.find("set_country_flag = kelm_gui_abcdefabcdef_open\n\t\t\tcountry_event = {\n\t\t\t\tid = "
                               "kelm_gui_abcdefabcdef.1"),
            std::string::npos)
      << decision_file;
}

TEST(GeneratedDecision, ThreeButtonsOfOnePanelOpenTheirOwnEvent) {
  const RouteFixture fixture(kFeastDefinitions);
  // The title carries quotes, dollars, brackets and the pound and section signs to show that it is
  // made plain before it reaches the localisation: it comes out as "Feast 'Mod' x".
  const auto route = decision_route(*fixture.catalog, fixture.features({"feast_wine", "feast_bread", "feast_meat"}),
                                    RouteMod{"feast_mod", "Feast \"$Mod$\" [x] \xC2\xA3\xC2\xA7"}, empty_context());
  ASSERT_TRUE(route.decision.has_value());
  const auto& files = route.decision->script_files;
  // The decision, the route event and the release effect are followed by a fourth file, the
  // group's own event.
  ASSERT_EQ(files.size(), 4u);
  // The names run from the host window down to the scripted panel, without the button, so all
  // buttons of the panel give the same identifier.
  const Panel panel{"interface/countrydecisionsview.gui", {"countrydecisionsview", "feast_window"}};
  const std::string gid = stable_decision_id("feast_mod", panel.file, panel.names);
  EXPECT_EQ(files[3].first, fmt::format("events/{}.txt", gid));
  const std::string& group_event = files[3].second;
  for (int n = 1; n <= 3; ++n) EXPECT_NE(group_event.find(fmt::format("name = {}_option_{}", gid, n)), std::string::npos);
  // Three buttons and CANCEL make 4.
  EXPECT_EQ(count_of(group_event, "option = {"), 4u);
  EXPECT_NE(group_event.find("name = CANCEL"), std::string::npos);
  // The route event's one option opens the group's event.
  const std::string& route_event = files[1].second;
  EXPECT_EQ(count_of(route_event, "option = {"), 2u);
  // The doubled braces are fmt's way to write a single one; the text looked for is an ordinary
  // country_event block.
  EXPECT_NE(route_event.find(fmt::format("country_event = {{\n\t\t\tid = {}.1\n\t\t}}", gid)), std::string::npos) << route_event;
  const std::string& english = route.decision->localisation_files[0].second;
  // A group's title is the mod's title, "::" and the panel name without its "_window" suffix, so
  // feast_window becomes "feast".
  EXPECT_NE(english.find(fmt::format(" {}_title:0 \"Feast 'Mod' x::feast\"\n", gid)), std::string::npos) << english;
  // Options are numbered from 1 in the order of the features, so 2 is feast_bread. The prefix
  // "feast_" that it shares with the panel is cut from the label.
  EXPECT_NE(english.find(fmt::format(" {}_option_2:0 \"bread\"\n", gid)), std::string::npos) << english;
  // The quote directly after x tells this title, the route's own, from the group's title, which
  // goes on with "::feast".
  EXPECT_NE(english.find("_title:0 \"Feast 'Mod' x\"\n"), std::string::npos) << english;
  expect_files_parse(*route.decision);
}

TEST(GeneratedDecision, GroupWithDifferingAncestorPotentialsFails) {
  const RouteFixture fixture(kFeastDefinitions);
  auto features = fixture.features({"feast_wine", "feast_bread"});
  const auto other = parse_text("other.txt", "is_year = 1500");  // same text, other positions
  // Gates count as shared only if they are the same statements of the same source; equal text read
  // from elsewhere is refused.
  features[1].gates.front().statements = other.statements;
  const Panel panel{"interface/countrydecisionsview.gui", {"countrydecisionsview", "feast_window"}};
  // The callback that supplies the texts just returns its key, so no localisation is needed for
  // this test.
  const auto entry = grouped_action_entry(*fixture.catalog, features, panel, kMod, "kelm_gui_000000000001",
                                          [](std::string_view key, const auto&, auto) { return std::string(key); });
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error(), "grouped actions do not share their ancestor gates");
}

TEST(GeneratedDecision, LocalisationFilesAsBytes) {
  // The values cover the characters that need care: a line feed is written as a backslash and an
  // n, a carriage return is dropped, and double quotes stay as they are.
  const std::vector<TextPair> common = {{"kelm_gui_000000000001_title", "Mod"},
                                        {"kelm_gui_000000000001_entry_1", "two\nlines\r and \"quotes\""}};
  derived_localisation::DerivedEntries german = {{"kelm_gui_000000000001_tt", "Text"}};
  // One language has derived entries, yet files for all four are expected.
  const std::map<std::string, derived_localisation::DerivedEntries, std::less<>> derived = {{"german", german}};
  const auto files = localisation_files(common, derived);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].first, "localisation/kelm_gui_000000000001_l_english.yml");
  // The three leading bytes are the UTF-8 byte order mark, which has to come before the language
  // line.
  EXPECT_EQ(files[0].second,
            "\xEF\xBB\xBFl_english:\n"
            " kelm_gui_000000000001_title:0 \"Mod\"\n"
            " kelm_gui_000000000001_entry_1:0 \"two\\nlines and \"quotes\"\"\n");
  EXPECT_EQ(files[2].first, "localisation/kelm_gui_000000000001_l_german.yml");
  // Derived entries come after the common ones, in the file of their own language.
  EXPECT_TRUE(files[2].second.ends_with(" kelm_gui_000000000001_tt:0 \"Text\"\n")) << files[2].second;
  EXPECT_EQ(files[3].first, "localisation/kelm_gui_000000000001_l_spanish.yml");
  // A first key that is no title gives the neutral stem.
  const std::vector<TextPair> untitled = {{"other_key", "x"}};
  // The file name is taken from the first key by cutting its "_title" suffix, so the title pair
  // has to come first in the list.
  EXPECT_EQ(localisation_files(untitled, {})[0].first, "localisation/kelm_gui_l_english.yml");
}

}  // namespace
}  // namespace kelm::game::eu4::gui::decision
