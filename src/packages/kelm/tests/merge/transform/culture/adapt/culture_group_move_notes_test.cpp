/*
 * Checks the note given when a culture moves to another group: whether the culture takes on
 * different group fields, and how many indexed files test the groups concerned. Each case joins
 * culture hierarchies with semantic indexes built from mod files and, if asked for, records of the
 * base game. The base groups and the single move are shared by all cases. Notes are compared as
 * whole text, so the file count must be exact.
 */
#include "kelm/merge/transform/culture/adapt/culture_group_move_notes.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <tuple>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

namespace ast = game::eu4::script::parser;
namespace cultures = game::eu4::cultures;
using game::eu4::script::ParsedScriptFile;

// Reads the text as the one culture file of a game and returns its hierarchy.
cultures::CultureCatalog group_move_catalog(std::string_view text) {
  constexpr std::string_view path = "common/cultures/00_cultures.txt";
  const cultures::CultureDocument documents[] = {
      {*model::game_path::GamePathBuf::parse(path), ast::parse_clausewitz_content(path, text).first}};
  auto parsed = cultures::parse_culture_hierarchy(documents);
  EXPECT_TRUE(parsed) << text;
  // A failed parse is already reported above; the empty catalogue keeps the dereference valid and
  // lets the test go on.
  return parsed ? *parsed : cultures::CultureCatalog{};
}

// Each mod's index built from its files; a base game whose records test the groups in one file.
kelm::input::resolve::InputInventory group_move_inputs(
    const std::vector<std::tuple<std::string, std::string, std::string>>& mod_files, bool base_tests_g) {
  kelm::input::resolve::InputInventory inputs;
  // Gathers the files of a mod into one index. The map is sorted, so snapshots follow the mod
  // names and not the order of the list.
  std::map<std::string, std::vector<ParsedScriptFile>> by_mod;
  for (const auto& [mod, path, text] : mod_files)
    by_mod[mod].push_back(
        ParsedScriptFile::make(mod, std::nullopt, ast::parse_clausewitz_content(path, text), false, text));
  for (auto& [mod, files] : by_mod) {
    kelm::input::mod_snapshot::ModSemanticSnapshot snapshot;
    snapshot.semantic_index = game::eu4::script::build_semantic_index(files);
    inputs.mod_snapshots.push_back(std::move(snapshot));
  }
  // Each inventory ends with a mod that has no snapshot, so the counting must cope with a gap.
  inputs.mod_snapshots.push_back(std::nullopt);
  if (base_tests_g) {
    auto base = std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
    // The base game is given as ready-made records, not as script. Both records name g in the same
    // file, which must count as one file.
    base->resource_references.push_back({"culture_group_reference", "g", "events/base.txt", 3, 5});
    base->scalar_assignments.push_back({"culture_group", "g", "events/base.txt", 3, 5, 0});
    inputs.base_snapshot = std::move(base);
  }
  return inputs;
}

TEST(CultureGroupMoveNotes, FieldChangesAndTestedFiles) {
  const std::string moved = "culture `a` moves from group `g` to `h`";
  const std::string tail = " indexed file(s) test these groups and see the moved culture";
  const std::string inherits = " and inherits the new group's fields";
  // Testing `culture = a` does not count, as it names no group. In the second case g has
  // male_names and h does not, so the fields differ even though the move's own copy of g lacks
  // that field. In the third, `$group$` could stand for either group and h is named directly,
  // while `other` is neither: two files. In the last, the base and two mods share one path, which
  // counts once.
  const struct {
    const char* name;
    std::vector<const char*> catalogs;  // nullptr: a mod without culture catalogue
    std::vector<std::tuple<std::string, std::string, std::string>> mod_files;
    bool base_tests_g;
    std::string note;
  } cases[] = {
      {"equal fields everywhere and no tests",
       {"g = { graphical_culture = westerngfx k = { } } h = { graphical_culture = westerngfx a = { } }", nullptr},
       {{"m", "events/e.txt", "namespace = e\ncountry_event = { id = e.1 trigger = { culture = a } }"}},
       false, moved + "; 0" + tail},
      {"the old group holds one field more in a mod",
       {"g = { graphical_culture = westerngfx male_names = { x } k = { } } h = { graphical_culture = westerngfx l = { } }"},
       {},
       false, moved + inherits + "; 0" + tail},
      {"a parameter token counts, another known group does not",
       {"g = { graphical_culture = westerngfx k = { } } h = { graphical_culture = westerngfx a = { } } other = { o = { } }"},
       {{"m", "common/scripted_triggers/t.txt", "is_in_group = { culture_group = $group$ }"},
        {"m", "events/e.txt", "namespace = e\ncountry_event = { id = e.1 trigger = { culture_group = other } }"},
        {"n", "events/f.txt", "namespace = f\ncountry_event = { id = f.1 trigger = { culture_group = h primary_culture = a } }"}},
       false, moved + "; 2" + tail},
      {"a base file that mods override counts once",
       {"g = { graphical_culture = westerngfx k = { } } h = { graphical_culture = westerngfx a = { } }"},
       {{"m", "events/base.txt", "namespace = b\ncountry_event = { id = b.1 trigger = { culture_group = g } }"},
        {"n", "events/base.txt", "namespace = b\ncountry_event = { id = b.1 trigger = { culture_group = g } }"}},
       true, moved + "; 1" + tail},
  };
  const auto base_groups = group_move_catalog("g = { a = { } } h = { l = { } }").groups;
  // The move carries the fields of g from a hierarchy where g has nothing but graphical_culture,
  // which makes it equal to h in the cases without a difference.
  const std::vector<correspondence::CultureGroupMove> moves = {
      {"a", "g", "h", group_move_catalog("g = { graphical_culture = westerngfx a = { } }").group_metadata.at("g")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A deque keeps its elements in place when it grows at the end. The pointers collected below
    // would be left dangling by a vector that reallocates.
    std::deque<cultures::CultureCatalog> owned;
    std::vector<const cultures::CultureCatalog*> catalogs;
    // A null text stays a null pointer and keeps its position, which stands for a mod without a
    // catalogue.
    for (const char* text : c.catalogs) catalogs.push_back(text ? &owned.emplace_back(group_move_catalog(text)) : nullptr);
    const auto inputs = group_move_inputs(c.mod_files, c.base_tests_g);
    EXPECT_EQ(culture_group_move_notes(inputs, base_groups, catalogs, moves), std::vector<std::string>{c.note});
    // Without moves there is nothing to report, however many files test the groups.
    EXPECT_TRUE(culture_group_move_notes(inputs, base_groups, catalogs, {}).empty());
  }
}

}  // namespace
}  // namespace kelm::merge::transform::culture::adapt
