// The workspace index and the localisation check over the base game under $KELM_REALDATA
// (skipped when unset), with the rule pack built into the program.

#include "game/eu4/editor/schema/localisation_diagnostics.h"
#include "game/eu4/editor/schema/workspace_index.h"
#include "game/eu4/script/localisation/localisation_files.h"
#include "game/eu4/text/paradox_text.h"
#include "game/schema/schema_test_support.h"
#include "testing/files_below.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> base_game() {
  const char* root = std::getenv("KELM_REALDATA");
  if (root == nullptr || *root == '\0') return std::nullopt;
  const auto game = fs::path(root) / "eu4-vanilla-1.36";
  if (!fs::is_directory(game)) return std::nullopt;
  return game;
}

// Decoded script files of some folders of a root, with their game paths.
struct Workspace {
  std::vector<std::string> paths;
  std::vector<std::string> texts;

  std::vector<WorkspaceSource> sources() const {
    std::vector<WorkspaceSource> out;
    for (std::size_t i = 0; i < paths.size(); ++i)
      out.push_back({*model::game_path::GamePath::parse(paths[i]), texts[i]});
    return out;
  }
};

Workspace read_folders(const fs::path& root, std::initializer_list<const char*> folders) {
  Workspace w;
  for (const auto* folder : folders) {
    for (const auto& rel : kelm::testing::files_below(root / folder, {".txt"})) {
      w.paths.push_back(std::string(folder) + "/" + rel);
      w.texts.push_back(std::move(text::decode_paradox_bytes(kelm::testing::slurp(root / folder / rel))).into_string());
    }
  }
  return w;
}

TEST(RealInputsSchemaIndex, BaseGameEventsAreInstancesOfTheEventType) {
  const auto game = base_game();
  if (!game) GTEST_SKIP() << "KELM_REALDATA with the base game is not set";
  // The rule set's complex enums read country tags and cultures; none reads the other folders.
  const auto workspace =
      read_folders(*game, {"events", "decisions", "common/scripted_effects", "common/scripted_triggers",
                           "common/country_tags", "common/cultures"});
  const auto index = build_type_instance_index(game::schema::testing::builtin(), workspace.sources());

  ASSERT_TRUE(index.type_instances.contains("event"));
  const auto& events = index.type_instances.at("event");
  EXPECT_TRUE(events.contains("flavor_fra.9100"));
  EXPECT_TRUE(events.contains("flavor_fra.9104"));
  EXPECT_TRUE(index.contains("scripted_effect", "add_loot_from_province_effect"));
  ASSERT_TRUE(index.complex_enum_values.contains("country_tags"));
  const auto& tags = index.complex_enum_values.at("country_tags");
  EXPECT_TRUE(std::binary_search(tags.begin(), tags.end(), "SWE"));
  EXPECT_TRUE(index.complex_enum_values.contains("dynasty_name"));
  for (const auto& [name, values] : index.complex_enum_values) EXPECT_FALSE(values.empty()) << name;
  std::cout << "event instances: " << events.size() << ", complex enums: " << index.complex_enum_values.size()
            << "\n";
}

TEST(RealInputsSchemaIndex, LocalisationOfBaseGameEventsAndDecisions) {
  const auto game = base_game();
  if (!game) GTEST_SKIP() << "KELM_REALDATA with the base game is not set";
  std::vector<model::game_path::GamePathBuf> localisation_paths;
  // English alone: every key the game defines has an English entry, and reading the other
  // languages as well only multiplies the time.
  for (const auto& rel : kelm::testing::files_below(*game / "localisation", {".yml"}))
    if (rel.find("_l_english") != std::string::npos) localisation_paths.push_back(*model::game_path::GamePathBuf::parse("localisation/" + rel));
  const auto localisation =
      script::localisation::localisation_definitions_in_files("vanilla", *game, localisation_paths);
  ASSERT_FALSE(localisation.empty());

  const auto workspace = read_folders(*game, {"events", "decisions"});
  const auto sources = workspace.sources();
  std::size_t total = 0;
  std::map<std::string, std::size_t> per_file;
  for (const auto& source : sources) {
    const auto findings =
        localisation_diagnostics(game::schema::testing::builtin(), source.path, source.text, localisation);
    for (const auto& f : findings) {
      EXPECT_EQ(f.code, "missing-localisation");
      EXPECT_TRUE(f.message.starts_with("localisation key not found: ")) << f.message;
      if (total < 12)
        std::cout << source.path.as_str() << ":" << f.range.start.line + 1 << ": " << f.message << "\n";
      ++total;
    }
    if (!findings.empty()) per_file[std::string(source.path.as_str())] = findings.size();
  }
  std::cout << "missing localisation: " << total << " findings in " << per_file.size() << " of " << sources.size()
            << " files\n";
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
