// The GUI adapter's preparation over a small playset on disk: the mode gate, what is read, and the
// per-mod records with their notes, documents, generated files, check and identity.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/transform/gui/adapt/gui_adapter.h"
#include "kelm/merge/transform/gui/adapt/gui_sources.h"
#include "kelm/merge/transform/gui/migration_check.h"
#include "testing/temp_dir.h"

namespace kelm::merge::transform::gui::adapt {
namespace {

using kelm::input::resolve::InputInventory;
using kelm::input::resolve::InventoryContributor;
using project::gui::GuiMode;

constexpr std::string_view kBase = "__game__eu4";

// Both buttons are scripted in the layout, so whether one can migrate depends on the custom GUI
// definitions that a test adds.
constexpr const char* kLayout = R"(guiTypes = {
  windowType = { name = countrydecisionsview
    guiButtonType = { name = go scripted = yes }
    guiButtonType = { name = other scripted = yes }
  }
})";

constexpr const char* kGoButton = "custom_button = { name = go tooltip = go_tt effect = { add_prestige = 1 } }\n";

// Each test describes a playset through add and add_mod, which fill the inventory and the
// temporary directory, and then calls prepare to run the adapter on it. Mods are registered
// separately from their files, so a test needs both calls for a mod.
class GuiAdapterTest : public ::testing::Test {
 protected:
  // Writes the file (unless `on_disk` is off) and lists its contributor after the earlier ones.
  void add(std::string_view mod, std::string_view path, std::string_view text, bool on_disk = true) {
    if (on_disk) tmp_.write(fmt::format("{}/{}", mod, path), text);
    const bool base = mod == kBase;
    // The base game ranks 0, modA 1 and any other mod 2, so a file of modB outranks one of modA
    // whatever the order of the calls.
    const std::uint64_t precedence = base ? 0 : (mod == "modA" ? 1 : 2);
    inventory_.documents[std::string(path)].push_back(InventoryContributor{
        .contributor = std::string(mod), .root = tmp_ / mod, .path = std::string(path), .precedence = precedence,
        .is_base_game = base});
    // A mod's custom GUI files are also supplied as parsed trees, even when the file is kept off
    // the disk. Base game files get no tree here.
    if (!base && path.starts_with("common/custom_gui/")) {
      game::eu4::script::ParsedScriptFile file;
      file.mod_id = std::string(mod);
      file.relative_path = std::string(path);
      file.ast = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
      file.source = std::string(text);
      inventory_.semantic_snapshot_inputs.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(file)));
    }
  }
  void add_mod(std::string id, std::optional<std::string> name) {
    kelm::input::resolve::ResolvedMod mod;
    mod.steam_id_text = std::move(id);
    mod.entry.name = std::move(name);
    inventory_.mods.push_back(std::move(mod));
  }

  // The mode is written into the shared project on each call, so one test can prepare the same
  // inventory under several modes.
  PreparedList prepare(std::optional<GuiMode> mode = GuiMode::Decisions) {
    project_.gui.mode = mode;
    const TransformArguments arguments{{replace_policy_, overrides_, 0}, false, project_, "\t", true};
    return GuiAdapter().prepare(inventory_, arguments, {});
  }

  kelm::testing::TempDir tmp_;
  // Contributors pile up over the calls to add, so a test that wants a second playset has to empty
  // the inventory first; files already written stay on disk until they are overwritten.
  InputInventory inventory_;
  project::Project project_;
  planning::dag::ReplacePathPolicy replace_policy_;
  planning::dag::DependencyOverrides overrides_;
};

// The set is ordered, so the result is sorted by path and does not show the order in which sources
// were claimed.
std::vector<std::string> paths_of(const std::set<model::game_path::GamePathBuf>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.emplace_back(path.as_str());
  return out;
}

TEST_F(GuiAdapterTest, WithoutModeOrModCustomGuiNothingIsRead) {
  // None of these files exists: reading any of them would fail the call.
  add_mod("modA", "A");
  add(kBase, "common/custom_gui/base.txt", kGoButton, false);
  add("modA", "interface/countrydecisionsview.gui", kLayout, false);
  add("modA", "localisation/a_l_english.yml", "", false);
  // Decisions mode is on, but the only custom GUI file belongs to the base game, which is not
  // enough to start reading.
  auto nothing_won = prepare();
  ASSERT_TRUE(nothing_won.has_value());
  EXPECT_TRUE(nothing_won->empty());
  add("modA", "common/custom_gui/a.txt", kGoButton, false);
  auto no_mode = prepare(std::nullopt);
  ASSERT_TRUE(no_mode.has_value());
  EXPECT_TRUE(no_mode->empty());
  // With a mode and a mod's custom GUI file both present the adapter does read, and fails on the
  // absent files. This shows that the two empty results above came from the gate and not from a
  // tolerant reader.
  auto reading = prepare();
  ASSERT_FALSE(reading.has_value());
  EXPECT_EQ(reading.error().kind, error::MergeError::Kind::Io);
}

// No custom GUI file is added, so the refusal has to come before the check that returns an empty
// list when there is nothing to migrate.
TEST_F(GuiAdapterTest, WindowAndMixedModesAreRefused) {
  add_mod("modA", "A");
  for (const auto& [mode, shown] : {std::pair{GuiMode::Window, "Window"}, std::pair{GuiMode::Mixed, "Mixed"}}) {
    auto refused = prepare(mode);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, fmt::format("GUI mode {} is not implemented; use `decisions`", shown));
  }
}

TEST_F(GuiAdapterTest, OneMigratableButtonGivesTheFullRecord) {
  add_mod("modA", "Mod A");
  // The text box is not part of the migration; it is there to show that the rest of the file
  // survives the rewrite.
  add("modA", "common/custom_gui/a.txt", std::string(kGoButton) + "custom_text_box = { name = note }\n");
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  add("modA", "localisation/a_l_english.yml", "l_english:\n go_tt:0 \"Go\"\n");
  auto records = prepare();
  ASSERT_TRUE(records.has_value()) << records.error().message;
  ASSERT_EQ(records->size(), 1u);
  const PreparedTransformation& record = records->front();
  const std::string main[] = {"main"};
  // The expected id comes from the same function the generated names follow, so this test checks
  // that names, notes and title agree on one id, not what the id looks like.
  const std::string id = game::eu4::gui::decision::stable_decision_id("modA", "", main);
  EXPECT_EQ(record.name, "eu4.gui.modA");
  EXPECT_EQ(record.notes, std::vector<std::string>{fmt::format("GUI actions migrated to decision `{}`: go", id)});
  // Only the length is checked here; what the identity depends on is covered by
  // IdentityIsStableAndFollowsEveryByte.
  EXPECT_EQ(record.identity.size(), 64u);
  EXPECT_EQ(paths_of(record.claimed_sources), std::vector<std::string>{"common/custom_gui/a.txt"});
  ASSERT_EQ(record.documents.size(), 1u);
  // The document is the whole source file written out again with tabs. The migrated button gains a
  // potential block with always = no, which hides it, and keeps its tooltip and effect.
  EXPECT_EQ(std::string(record.documents[0].text.begin(), record.documents[0].text.end()),
            "custom_button = {\n\tname = go\n\tpotential = {\n\t\talways = no\n\t}\n\ttooltip = go_tt\n\teffect = {\n"
            "\t\tadd_prestige = 1\n\t}\n}\ncustom_text_box = {\n\tname = note\n}\n");
  std::vector<std::string> generated;
  for (const auto& file : record.emitted) generated.emplace_back(file.path.as_str());
  // The order matters beyond this comparison: the checks on localisation text take the English
  // file by its index, 3.
  EXPECT_EQ(generated, (std::vector<std::string>{fmt::format("decisions/{}.txt", id), fmt::format("events/{}.txt", id),
                                                  fmt::format("common/scripted_effects/{}.txt", id),
                                                  fmt::format("localisation/{}_l_english.yml", id),
                                                  fmt::format("localisation/{}_l_french.yml", id),
                                                  fmt::format("localisation/{}_l_german.yml", id),
                                                  fmt::format("localisation/{}_l_spanish.yml", id)}));
  // The record holds the check through a base pointer and keeps ownership, so the cast result is
  // valid only while the records live.
  const auto* check = dynamic_cast<const MigrationCheck*>(record.validation.get());
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->hidden(), std::vector<std::string>{"go"});
  EXPECT_EQ(check->generated(), generated);
  EXPECT_EQ(record.source_bindings.size(), 3u);  // the custom GUI file, the layout and the localisation
  EXPECT_TRUE(record.source_bindings.contains(tmp_ / "modA/common/custom_gui/a.txt"));
  // The decision's title is the mod's display name, "Mod A", and not its id, "modA".
  EXPECT_NE(record.emitted[3].content.find(fmt::format(" {}_title:0 \"Mod A\"", id)), std::string::npos);
}

// Two mods define go, which makes the button ambiguous and keeps it in the GUI. The note goes to a
// single record, that of modB, whose definition is the last, although it names both files.
TEST_F(GuiAdapterTest, KeptNotesGoToTheModThatOwnsTheName) {
  add_mod("modA", "A");
  add_mod("modB", "B");
  add(kBase, "common/custom_gui/base.txt", "custom_button = { name = other tooltip = o_tt }\n");
  add("modA", "common/custom_gui/a.txt", kGoButton);
  add("modB", "common/custom_gui/b.txt", kGoButton);
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  auto records = prepare();
  ASSERT_TRUE(records.has_value()) << records.error().message;
  // The base game's migratable `other` is dropped; the doubled `go` is modB's, whose file comes last.
  ASSERT_EQ(records->size(), 1u);
  const PreparedTransformation& record = records->front();
  EXPECT_EQ(record.name, "eu4.gui.modB");
  EXPECT_EQ(record.notes, std::vector<std::string>{"kept in GUI: go: `go` has 2 custom_gui definitions: "
                                                   "common/custom_gui/a.txt, common/custom_gui/b.txt"});
  // A record that only carries notes has no identity, generated files, check or source bindings,
  // yet it still claims the file that defines the kept button.
  EXPECT_TRUE(record.identity.empty());
  EXPECT_EQ(paths_of(record.claimed_sources), std::vector<std::string>{"common/custom_gui/b.txt"});
  EXPECT_TRUE(record.emitted.empty());
  EXPECT_EQ(record.validation, nullptr);
  EXPECT_TRUE(record.source_bindings.empty());
}

TEST_F(GuiAdapterTest, TheModsLocalisationOutranksTheBaseGames) {
  add_mod("modA", "A");
  add("modA", "common/custom_gui/a.txt", kGoButton);
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  // Both files share one path and one key, so only precedence can decide between them. The leading
  // bytes are the UTF-8 byte order mark; the last escape ends before the l because l is not a
  // hexadecimal digit.
  add(kBase, "localisation/base_l_english.yml", "\xEF\xBB\xBFl_english:\n go_tt:0 \"Plain\"\n");
  add("modA", "localisation/base_l_english.yml", "\xEF\xBB\xBFl_english:\n go_tt:0 \"For [From.GetName]\"\n");
  auto records = prepare();
  ASSERT_TRUE(records.has_value()) << records.error().message;
  ASSERT_EQ(records->size(), 1u);
  // Only the mod's text names FROM, which the decision must read as ROOT: a derived key.
  const std::string& english = records->front().emitted[3].content;
  EXPECT_NE(english.find("\"For [Root.GetName]\""), std::string::npos) << english;
}

TEST_F(GuiAdapterTest, IdentityIsStableAndFollowsEveryByte) {
  add_mod("modA", "A");
  add("modA", "common/custom_gui/a.txt", std::string(kGoButton) + "custom_text_box = { name = note }\n");
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  // Two runs over an unchanged inventory have to agree before the differences below can mean
  // anything.
  const auto first = prepare();
  const auto again = prepare();
  ASSERT_TRUE(first.has_value() && again.has_value());
  EXPECT_EQ(first->front().identity, again->front().identity);

  // The swap leaves the fixture with an empty inventory; without it the second add would list modA
  // twice for each path.
  InputInventory changed_text;
  std::swap(changed_text, inventory_);
  add_mod("modA", "A");
  // Only one letter differs, note against notf, at the same length and outside the migrated
  // button, so the identity has to cover the file's full text.
  add("modA", "common/custom_gui/a.txt", std::string(kGoButton) + "custom_text_box = { name = notf }\n");
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  const auto rewritten = prepare();
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_NE(rewritten->front().identity, first->front().identity);

  // The original file text is restored, which leaves the display name as the only difference from
  // the first run.
  inventory_ = InputInventory{};
  add_mod("modA", "B");  // another display name: another generated localisation text
  add("modA", "common/custom_gui/a.txt", std::string(kGoButton) + "custom_text_box = { name = note }\n");
  add("modA", "interface/countrydecisionsview.gui", kLayout);
  const auto renamed = prepare();
  ASSERT_TRUE(renamed.has_value());
  EXPECT_NE(renamed->front().identity, first->front().identity);
}

TEST(GuiAdapterMapTables, BothFilesOrNeither) {
  // The tree is wrapped in an optional because either table may be absent, which the first call
  // below passes as nullopt.
  const auto parse = [](std::string_view path, std::string_view text) {
    return std::optional(game::eu4::script::parser::parse_clausewitz_content(path, text).first);
  };
  // The region empty has no areas and is dropped. The superregion none then lists only that
  // dropped region and an unknown name, so it goes as well, leaving north and top.
  const auto regions = parse("map/region.txt", "north = { areas = { a b } }\nempty = { areas = { } }\n");
  const auto superregions = parse("map/superregion.txt", "top = { north }\nnone = { empty nowhere }\n");
  EXPECT_TRUE(map_geography(regions, std::nullopt).empty());
  const auto both = map_geography(regions, superregions);
  ASSERT_EQ(both.regions.size(), 1u);
  EXPECT_EQ(both.regions[0].key, "north");
  ASSERT_EQ(both.superregions.size(), 1u);
  EXPECT_EQ(both.superregions[0].members, std::vector<std::string>{"north"});
}

}  // namespace
}  // namespace kelm::merge::transform::gui::adapt
