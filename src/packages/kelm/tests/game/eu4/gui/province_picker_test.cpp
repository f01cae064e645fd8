// The decision entry of a province picker: which of the route's statements go where, and the
// features' script moved onto the picked province.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/derived_localisation/effective_localisation.h"
#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/map_tables.h"
#include "kelm/game/eu4/gui/decision/picker/picker_narrowing.h"
#include "kelm/game/eu4/gui/decision/picker/province_picker.h"
#include "gui_test_support.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::gui::decision::picker {
namespace {

using gui::testing::parse_text;
using gui::testing::script_text;
using context::GateKind;

// Builds one province view action. Features made here share the `panel_window` gate, which lets
// them be grouped, and differ in their button gate, effect and tooltip key.
Feature province_feature(const std::string& button, const char* potential, const char* effect) {
  Feature feature;
  feature.widget_path = {{"windowType", "provinceview", std::nullopt, false},
                         {"windowType", "panel_window", std::nullopt, false},
                         {"guiButtonType", button, std::nullopt, true}};
  feature.host_kind = context::HostKind::ClickedProvince;
  // The ancestor's gate has to stay at index 0: a test below overwrites it by position to make two
  // actions disagree.
  feature.gates = {{"panel_window", parse_text("g.txt", "is_city = yes").statements, GateKind::Potential},
                   {button, parse_text("g.txt", potential).statements, GateKind::Potential}};
  feature.effect = parse_text("e.txt", effect).statements;
  feature.tooltip = button + "_tt";
  return feature;
}

// Runs the whole path for two actions in one panel: ids and call statements, the visibility gate,
// the generated files, and the tooltip keys asked for along the way.
TEST(ProvincePicker, EntryOfATwoActionGroup) {
  const FeatureCatalog catalog({}, {}, {}, {});
  // The two features use both scopes, so the checks below can follow ROOT and FROM through a gate
  // and through an effect.
  const Feature features[] = {province_feature("panel_build", "ROOT = { has_port = yes }", "add_base_tax = 1 FROM = { add_prestige = 1 }"),
                              province_feature("panel_raze", "owner = { tag = FROM }", "add_devastation = 10")};
  const Panel panel{"interface/p.gui", {"provinceview", "panel_window"}};
  const Geography geography;
  GuiOverrides overrides;
  // This override replaces both gates of `panel_raze`. The expected gate therefore has `has_port =
  // no` alone in its second AND, without the panel's `is_city`.
  overrides.add_visibility("mod", "panel_raze", "has_port = no");
  std::vector<std::string> derived;
  // Records the arguments of each call and returns the key unchanged, so the test can check how
  // often, in what order and with which root the keys were requested.
  const RouteKeyDeriver derive = [&](std::string_view key, const std::optional<std::string>& root,
                                     std::span<const std::string> targets) {
    derived.push_back(fmt::format("{}|{}|{}", key, root.value_or("-"), targets.size()));
    return std::string(key);
  };
  const auto entry = province_picker(catalog, features, panel, {"mod", "Mod"}, {geography, overrides}, "kelm_gui_route", derive);
  // The message reads `error()` only when the assertion fails. Stopping here also protects the
  // lines below, which use the value without testing again.
  ASSERT_TRUE(entry.has_value()) << entry.error();
  // Computed from the same mod, window and path as the entry's own id, so the names below can be
  // compared exactly.
  const std::string id = stable_decision_id("mod", "panel_window", panel.names);
  EXPECT_EQ(entry->migrated, (std::vector<std::string>{"panel_build", "panel_raze"}));
  // The window's `_window` ending is dropped: `panel_window` is titled `panel`.
  EXPECT_EQ(entry->title, "panel");
  // The four lists are bare calls by id. The work sits in the generated scripted effects and
  // triggers, which these names must match exactly.
  EXPECT_EQ(script_text(entry->option_trigger), id + "_any = yes\n");
  EXPECT_EQ(script_text(entry->decision_effect), id + "_mark = yes\n");
  EXPECT_EQ(script_text(entry->option_effects), id + "_route = yes\n");
  EXPECT_EQ(script_text(entry->release_effects), id + "_close = yes\n");
  // The order is fixed: events, then effects, then triggers. The checks below pick the effects at
  // index 1 and the triggers at index 2.
  ASSERT_EQ(entry->extra_files.size(), 3u);
  // The two option labels, one per action, bring the count to 18; a picker with a single action
  // has 16.
  EXPECT_EQ(entry->extra_localisation.size(), 18u);
  EXPECT_EQ(entry->referenced_keys, std::vector<std::string>{"CANCEL"});
  EXPECT_TRUE(entry->player_gate);
  // Must be an assertion, since the next check dereferences the optional.
  ASSERT_TRUE(entry->gate.has_value());
  EXPECT_EQ(script_text(*entry->gate), "any_province = {\n\tOR = {\n\t\tAND = {\n\t\t\tis_city = yes\n\t\t\thas_port = yes\n\t\t}\n"
                                       "\t\tAND = {\n\t\t\thas_port = no\n\t\t}\n\t}\n}\n");
  // The action's script moved to the picked province: ROOT is the province's target, FROM the player.
  const std::string& effects = entry->extra_files[1].second;
  // The effect runs inside the target province, so `add_base_tax` stands there directly. The
  // original `FROM = { ... }` addressed the player and is written as ROOT, the country that the
  // picker's script runs for.
  EXPECT_NE(effects.find("\t\t\tadd_base_tax = 1\n\t\t\tROOT = {\n\t\t\t\tadd_prestige = 1\n"), std::string::npos) << effects;
  const std::string& triggers = entry->extra_files[2].second;
  // Here ROOT becomes the saved target, so the block reopens `event_target:$target$` inside the
  // same scope. That differs from the gate above, where the ROOT block was dissolved. The panel's
  // `is_city` comes before the button's own condition.
  EXPECT_NE(triggers.find("event_target:$target$ = {\n\t\tis_city = yes\n\t\tevent_target:$target$ = {\n\t\t\thas_port = yes\n"),
            std::string::npos)
      << triggers;
  // One call for each action, in action order, with the picker's saved target as root and an empty
  // target list.
  EXPECT_EQ(derived, (std::vector<std::string>{"panel_build_tt|" + id + "_target|0", "panel_raze_tt|" + id + "_target|0"}));
  // Matching fragments would not notice an unbalanced brace elsewhere, so the files are also
  // parsed whole.
  for (const auto& [path, text] : entry->extra_files) {
    const auto parsed = script::parser::parse_clausewitz_content(path, text);
    EXPECT_TRUE(parsed.second.empty()) << path;
  }
  // Six characters are the whole of `if = {`, enough to show that the check opens with a
  // conditional.
  EXPECT_EQ(script_text(player_check_statements()).substr(0, 6), "if = {");
}

// Separates two outcomes. Actions that disagree about their panel gate are refused as a group,
// while visibility that cannot be moved to the province costs only the gate and leaves the entry
// usable.
TEST(ProvincePicker, DifferingAncestorGatesAndUnreboundVisibility) {
  const FeatureCatalog catalog({}, {}, {}, {});
  const Geography geography;
  const GuiOverrides overrides;
  const RouteKeyDeriver derive = [](std::string_view key, const std::optional<std::string>&, std::span<const std::string>) {
    return std::string(key);
  };
  Feature differing[] = {province_feature("panel_a", "a = yes", "b = yes"), province_feature("panel_b", "a = yes", "b = yes")};
  // Changes the panel's condition for the second action and leaves its owner alone, so the
  // statements are what must be compared.
  differing[1].gates[0].statements = parse_text("g.txt", "is_city = no").statements;
  const auto refused = province_picker(catalog, differing, std::nullopt, {"mod", "Mod"}, {geography, overrides}, "r", derive);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "grouped actions do not share their ancestor gates");

  // ROOT lies two scopes deep, which cannot be rebound when testing from the province.
  const Feature deep[] = {province_feature("panel_a", "every_country = { FRA = { a = ROOT } }", "b = yes")};
  const auto untested = province_picker(catalog, deep, std::nullopt, {"mod", "Mod"}, {geography, overrides}, "r", derive);
  ASSERT_TRUE(untested.has_value());
  // An absent gate means that no visibility test could be written, which a caller must tell apart
  // from a gate that fails.
  EXPECT_FALSE(untested->gate.has_value());
}


// Writes one line per group, key first, so a single text comparison covers the groups, their
// members and the order of both.
std::string group_texts(const std::vector<GeographyGroup>& groups) {
  std::string out;
  for (const GeographyGroup& group : groups) out += fmt::format("{}: {}\n", group.key, fmt::join(group.members, " "));
  return out;
}

// Groups that end up without members are left out, whether their list is empty, missing or
// replaced by a plain value.
TEST(PickerMapTables, RegionsAndSuperregions) {
  // `late_region` has its areas after another key and has two such lists: the first one counts,
  // giving `z_area`, and `w_area` is ignored. The entries of `monsoon` must not be taken for
  // areas.
  const auto regions = region_areas(parse_text("map/region.txt",
                                               "a_region = { areas = { x_area y_area } monsoon = { 00.01.01 } }\n"
                                               "empty_region = { areas = { } }\n"
                                               "no_areas_region = { monsoon = { a b } }\n"
                                               "late_region = { foo = bar areas = { z_area } areas = { w_area } }\n"
                                               "scalar_region = yes\n")
                                        .statements);
  EXPECT_EQ(group_texts(regions), "a_region: x_area y_area\nlate_region: z_area\n");
  // Members are kept only if they name a region found above. `s_superregion` loses
  // `unknown_region` and keeps two, while `none_superregion` loses its sole member and disappears.
  // `restrict_charter = yes` is a setting and not a member.
  const auto superregions = superregion_regions(
      parse_text("map/superregion.txt",
                 "s_superregion = { a_region unknown_region late_region }\n"
                 "none_superregion = { unknown_region }\n"
                 "restrict_superregion = { restrict_charter = yes }\n")
          .statements,
      regions);
  EXPECT_EQ(group_texts(superregions), "s_superregion: a_region late_region\n");
}

// The two map tables of each input and a two-action picker over them: every file reads back,
// every event id is unique.
TEST(PickerMapTables, RealInputs) {
  const char* root = std::getenv("KELM_REALDATA");
  // The skip leaves the test body, so `root` is not null from here on.
  if (!root) GTEST_SKIP() << "KELM_REALDATA not set";
  for (const char* input : {"eu4-vanilla-1.36", "vu-1.37-martyrdom"}) {
    SCOPED_TRACE(input);
    const std::filesystem::path map = std::filesystem::path(root) / input / "map";
    if (!std::filesystem::exists(map / "region.txt")) GTEST_SKIP() << input << " not present";
    Geography geography;
    // Regions have to be read first, because the superregion table is filtered against them.
    geography.regions = region_areas(parse_text("map/region.txt", kelm::testing::slurp(map / "region.txt")).statements);
    geography.superregions = superregion_regions(
        parse_text("map/superregion.txt", kelm::testing::slurp(map / "superregion.txt")).statements, geography.regions);
    // Rough bounds that catch a table read as nearly empty. Staying under 190 superregions keeps
    // their event numbers, which start at 10, below the region events at 200.
    EXPECT_GT(geography.regions.size(), 50u);
    EXPECT_GT(geography.superregions.size(), 10u);
    EXPECT_LT(geography.superregions.size(), 190u);
    std::cout << input << ": " << geography.regions.size() << " regions, " << geography.superregions.size()
              << " superregions\n";

    const FeatureCatalog catalog({}, {}, {}, {});
    const Feature features[] = {province_feature("panel_build", "has_port = yes", "add_base_tax = 1"),
                                province_feature("panel_raze", "is_city = yes", "add_devastation = 10")};
    const Panel panel{"interface/p.gui", {"provinceview", "panel_window"}};
    const GuiOverrides overrides;
    const RouteKeyDeriver derive = [](std::string_view key, const std::optional<std::string>&,
                                      std::span<const std::string>) { return std::string(key); };
    const auto entry = province_picker(catalog, features, panel, {"mod", "Mod"}, {geography, overrides}, "r", derive);
    ASSERT_TRUE(entry.has_value());
    std::size_t events = 0;
    std::set<std::string> ids;
    for (const auto& [path, text] : entry->extra_files) {
      const auto parsed = script::parser::parse_clausewitz_content(path, text);
      EXPECT_TRUE(parsed.second.empty()) << path;
      // Only the events file holds `country_event` statements; the other two are checked for
      // parsing and then left.
      if (!path.starts_with("events/")) continue;
      for (const auto& statement : parsed.first.statements) {
        if (statement.key() != "country_event") continue;
        ++events;
        // The id is the first statement of an event. Collecting ids in a set merges duplicates,
        // which the size comparison below then reveals.
        ids.emplace(statement.value().items()[0].value().scalar().text());
      }
    }
    // The list event and the action choice make 2, the first narrowing choice makes 1, and each
    // superregion and each region adds its own. With 20 superregions and 60 regions that would be
    // 83.
    EXPECT_EQ(events, 2 + 1 + geography.superregions.size() + geography.regions.size());
    EXPECT_EQ(ids.size(), events);

    // Every key the picker's script refers to without defining it reads from the input's english
    // localisation: the mod's files first, then the base game's. The undefined ones are printed.
    derived_localisation::EffectiveLocalisation localisation;
    for (const char* source : {input, "eu4-vanilla-1.36"})
      for (const auto& file : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / source / "localisation"))
        if (file.is_regular_file() && file.path().filename().string().find("_l_english") != std::string::npos)
          localisation.add_file(kelm::testing::slurp(file.path()));
    // Collected before being judged, so the full list is printed even if some of the keys fail the
    // check below.
    std::vector<std::string> undefined;
    for (const std::string& key : entry->referenced_keys)
      if (!localisation.get("english", key)) undefined.push_back(key);
    std::cout << input << ": " << entry->referenced_keys.size() << " referenced keys, undefined:";
    for (const std::string& key : undefined) std::cout << ' ' << key;
    std::cout << '\n';
    // Guards against an empty key list, for which the check of undefined keys would pass without
    // testing anything.
    EXPECT_TRUE(std::ranges::find(entry->referenced_keys, "CANCEL") != entry->referenced_keys.end());
    // A mod may name a region or superregion that its localisation never spells out (the picker
    // then shows the key); every other key the picker uses must be defined.
    for (const std::string& key : undefined)
      EXPECT_TRUE(key.ends_with("_region") || key.ends_with("_superregion")) << key;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::gui::decision::picker
