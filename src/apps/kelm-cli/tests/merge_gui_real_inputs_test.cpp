// `kelm merge` with `[gui] mode = "decisions"` on the real game (skipped without KELM_REALDATA).
// No real mod has a custom GUI file, so the test writes one mod over eu4-vanilla-1.36: copies of
// the game's decisions view and province view with one scripted button in each host window, and
// a custom GUI file whose buttons call the game's scripted effects and name its localisation keys.
#include "run_kelm.h"
#include "real_inputs/real_base_env.h"
#include "kelm/game/eu4/gui/migrated_buttons.h"
#include "kelm/game/eu4/script/localisation/localisation_entries.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm::game::eu4::script::parser::AstStatement;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;
using kelm_cli::testing::toml_path;

// The two button names must match the ones the first test inserts into the layouts and later
// expects in `hidden`. One button tests a country condition and the other a province condition, so
// both host windows are exercised by a single definition file.
constexpr const char* kButtons = R"(custom_button = {
	name = kelm_test_country_button
	potential = { is_at_war = no }
	effect = { add_stability_or_adm_power = yes }
	tooltip = add_stability_or_adm_power_tt
}
custom_button = {
	name = kelm_test_province_button
	potential = { is_capital = no }
	effect = { remove_revolution_from_province_effect = yes }
	tooltip = no_spread_here_for_15_years_tt
}
)";

// The game's layout with a scripted button added right after the host window's name.
void copy_layout_with_button(const fs::path& game, const fs::path& mod, std::string_view layout, std::string_view window,
                      std::string_view button) {
  std::string text = kelm::testing::slurp(game / layout);
  // The match is on exact text, with one space on each side of the equals sign, and only the first
  // occurrence is used. A layout that spells the name differently stops at the assertion below and
  // no copy is written.
  const std::string name_line = "name = \"" + std::string(window) + "\"";
  const auto at = text.find(name_line);
  ASSERT_NE(at, std::string::npos) << layout;
  // Inserting straight after the name keeps the button inside the braces of the window that owns
  // the name. For `countrydecisionsview`, the line `name = "countrydecisionsview"` is followed by
  // a new line holding the `guiButtonType` block, and the rest of the layout is unchanged.
  text.insert(at + name_line.size(), "\n\t\tguiButtonType = { name = \"" + std::string(button) + "\" scripted = yes }");
  fs::create_directories((mod / layout).parent_path());
  // Binary mode keeps the line endings read from the game's file. The temporary stream closes at
  // the end of the statement, so the copy is complete before a merge reads it.
  std::ofstream(mod / layout, std::ios::binary) << text;
}

std::set<std::string> english_keys_below(const fs::path& root) {
  std::set<std::string> keys;
  // A root without localisation yields an empty set, because iterating over a missing directory
  // would throw.
  if (!fs::exists(root / "localisation")) return keys;
  for (const auto& entry : fs::recursive_directory_iterator(root / "localisation")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".yml") continue;
    for (const auto& parsed : kelm::game::eu4::script::localisation::parse_localisation_entries(kelm::testing::slurp(entry.path())))
      if (parsed.language == "english") keys.insert(parsed.key);
  }
  return keys;
}

// Keys the generated events show: titles, descriptions, option names and tooltips.
void event_shown_keys(std::span<const AstStatement> statements, bool in_option, std::set<std::string>& keys) {
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) continue;
    if (statement.value().is_block()) {
      // The flag covers only the direct children of an `option` block and is recomputed at each
      // level. In `option = { name = a x = { name = b } }`, `a` is collected and `b` is not. A
      // `desc` written as a block is also descended into, so a scalar `desc` inside it is still
      // found.
      event_shown_keys(statement.value().items(), statement.key() == "option", keys);
      continue;
    }
    const std::string_view key = statement.key();
    if (key == "title" || key == "desc" || key == "custom_tooltip" || (in_option && key == "name"))
      keys.insert(statement.value().scalar().as_text());
  }
}

// Each test gets base data built from the game folder in `SetUp`, then calls `merge` to write a
// project file and run the command on it. A skip or fatal failure in `SetUp` keeps the test body
// from running.
class MergeGuiRealInputs : public ::testing::Test, protected kelm_cli::testing::RealBaseEnv {
 protected:
  void SetUp() override {
    if (!find_real_inputs()) GTEST_SKIP() << "KELM_REALDATA is not set";
    const RunResult built = install_base_data(root / "eu4-vanilla-1.36");
    ASSERT_EQ(built.status, 0) << built.err;
  }

  // Mods enter the project in the order given, each with its folder name as id, so two folders
  // with the same name would share an id. Every call overwrites the same `kelm.toml`.
  RunResult merge(const std::vector<fs::path>& mods, const fs::path& out) const {
    std::string project = "[project]\ngame = \"eu4\"\ngame_path = " + toml_path(root / "eu4-vanilla-1.36") + "\n";
    for (const fs::path& mod : mods)
      project += "\n[[project.mods]]\nid = \"" + mod.filename().string() + "\"\npath = " + toml_path(mod) + "\n";
    project += "\n[gui]\nmode = \"decisions\"\n";
    std::ofstream(work / "kelm.toml") << project;
    return run_kelm({"merge", (work / "kelm.toml").string(), "--out", out.string(), "--confirm", "--non-interactive"}, env,
                    work.path());
  }
};

TEST_F(MergeGuiRealInputs, ButtonsOverTheGameMoveIntoADecision) {
  const fs::path game = root / "eu4-vanilla-1.36";
  const fs::path mod = work / "kelm_test_buttons";
  copy_layout_with_button(game, mod, "interface/countrydecisionsview.gui", "countrydecisionsview", "kelm_test_country_button");
  copy_layout_with_button(game, mod, "interface/provinceview.gui", "province_window", "kelm_test_province_button");
  work.write("kelm_test_buttons/common/custom_gui/kelm_test_buttons.txt", kButtons);
  work.write("kelm_test_buttons/descriptor.mod", "name=\"Kelm test buttons\"\nsupported_version=\"1.37.*\"\n");

  const fs::path out = work / "merged";
  const RunResult r = merge({mod, root / "missions-expanded-vu"}, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("GUI actions migrated to decision `kelm_gui_"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("transformation withheld"), std::string::npos) << r.out;

  // A key shown by a generated event may come from the game, from the second mod or from the
  // merged output, so all three are pooled. The test's own mod writes no localisation and is left
  // out.
  std::set<std::string> defined = english_keys_below(game);
  defined.merge(english_keys_below(root / "missions-expanded-vu"));
  defined.merge(english_keys_below(out));
  std::set<std::string> hidden;
  std::set<std::string> shown;
  std::size_t generated = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string relative = fs::relative(entry.path(), out).generic_string();
    if (!entry.is_regular_file() || !relative.ends_with(".txt")) continue;
    const bool ours = entry.path().filename().string().starts_with("kelm_gui_");
    const bool custom_gui = relative.starts_with("common/custom_gui/");
    if (!ours && !custom_gui) continue;
    const std::string text = kelm::game::eu4::text::decode_paradox_bytes(kelm::testing::slurp(entry.path())).into_string();
    const auto [ast, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content(relative, text);
    EXPECT_TRUE(diagnostics.empty()) << relative;
    // Only `.txt` files get this far, so generated localisation does not count towards the minimum
    // of three below.
    generated += ours ? 1 : 0;
    if (ours && relative.starts_with("events/")) event_shown_keys(ast.statements, false, shown);
    if (!custom_gui) continue;
    for (const auto& statement : ast.statements) {
      const auto name = kelm::game::eu4::gui::custom_definition_name(statement);
      if (name && kelm::game::eu4::gui::is_hidden(statement.value().items())) hidden.insert(*name);
    }
  }
  EXPECT_GE(generated, 3u);
  EXPECT_EQ(hidden, (std::set<std::string>{"kelm_test_country_button", "kelm_test_province_button"}));
  // Without this check, the loop below would pass trivially if no event text had been collected.
  EXPECT_FALSE(shown.empty());
  for (const std::string& key : shown) EXPECT_TRUE(defined.contains(key)) << key;
}

TEST_F(MergeGuiRealInputs, TheStressPlaysetHasNothingToMigrate) {
  // `merge` always requests the decisions mode, so the missing messages below reflect the playset
  // and not a disabled feature.
  const RunResult r = merge({root / "vu-1.37-martyrdom", root / "missions-expanded-vu"}, work / "merged");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("GUI actions migrated"), std::string::npos);
  EXPECT_EQ(r.out.find("kept in GUI"), std::string::npos);
  EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
}

}  // namespace
