/*
 * Checks two lookups of the culture adaptation: reading one culture document as a catalogue, and
 * finding the files that refer to given cultures. The first turns a parsed text into either a
 * catalogue or an error string. The second runs on an inventory filled in by hand, without
 * parsing: a record in a mod's own index counts for that mod, while a record of the base game
 * counts for the mods that contribute to the same file.
 */
#include <gtest/gtest.h>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/transform/culture/adapt/culture_document_view.h"
#include "kelm/merge/transform/culture/adapt/culture_references_to.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

using kelm::input::resolve::InventoryContributor;
using game::eu4::script::ParsedScriptFile;

// The path is fixed because the error text expected below quotes it.
ParsedScriptFile culture_module_document(std::string_view text) {
  constexpr std::string_view path = "common/cultures/zzz_kelm_cultures.txt";
  return ParsedScriptFile::make("m", std::nullopt, game::eu4::script::parser::parse_clausewitz_content(path, text), false,
                                std::string(text));
}

TEST(CultureDocumentView, CatalogueOrTheParentViewText) {
  const auto catalog = culture_document_view(culture_module_document("g = { a = { primary = SWE } }"));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->cultures.at("a").group, "g");
  // `primary` takes a plain name, so a block in its place makes the culture's metadata malformed
  // and no catalogue comes back.
  const auto broken = culture_document_view(culture_module_document("g = { a = { primary = { } } }"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid culture parent view: [CultureFinding { code: "
                                         "\"malformed_culture_hierarchy\", message: \"malformed culture metadata "
                                         "`primary`\", location: Some(CultureLocation { relative_path: "
                                         "\"common/cultures/zzz_kelm_cultures.txt\""))
      << broken.error();
}

// Mods m and n, each with its own index records, and a base game whose files name x.
kelm::input::resolve::InputInventory culture_reference_inputs() {
  kelm::input::resolve::InputInventory inputs;
  const auto mod = [](const char* id, std::vector<model::semantic::ScalarAssignment> assignments,
                      std::vector<model::semantic::ResourceReference> references) {
    kelm::input::mod_snapshot::ModSemanticSnapshot snapshot;
    snapshot.semantic_index.scalar_assignments = std::move(assignments);
    snapshot.semantic_index.resource_references = std::move(references);
    // The lists below leave the mod out, and it is filled in here, so each record agrees with the
    // snapshot that holds it.
    for (auto& a : snapshot.semantic_index.scalar_assignments) a.mod_id = id;
    for (auto& r : snapshot.semantic_index.resource_references) r.mod_id = id;
    return snapshot;
  };
  // Two of these records must not be found for x: `owner` is no culture key, and a
  // culture_group_reference names a group even when its value is the same.
  inputs.mod_snapshots.push_back(mod("m",
                                     {{"culture", "x", "", "history/provinces/1-a.txt"},
                                      {"primary_culture", "x", "", "history/countries/SWE.txt"},
                                      {"add_accepted_culture", "y", "", "events/y.txt"},
                                      {"owner", "x", "", "events/not_a_culture_key.txt"}},
                                     {{"culture_reference", "x", "", "events/e.txt"},
                                      {"culture_group_reference", "x", "", "events/group.txt"}}));
  // A mod without a snapshot stands between m and n, so the lookup has to pass over it and still
  // reach n.
  inputs.mod_snapshots.push_back(std::nullopt);
  inputs.mod_snapshots.push_back(mod("n", {}, {{"culture_reference", "y", "", "events/n.txt"}}));
  auto base = std::make_shared<game::eu4::base::snapshot::BaseAnalysisSnapshot>();
  base->resource_references.push_back({"culture_reference", "x", "events/base.txt", 1, 1});
  base->scalar_assignments.push_back({"change_culture", "x", "decisions/base.txt", 1, 1, 0});
  base->scalar_assignments.push_back({"culture", "x", "events/only_base.txt", 1, 1, 0});
  inputs.base_snapshot = std::move(base);
  // base_game and merge_base are told from the mods by their flags, and neither may appear in the
  // result.
  const InventoryContributor base_game{"__game__eu4", "/game", "", std::nullopt, 0, true, false, true};
  const InventoryContributor merge_base{"__merge_base__", "/base", "", std::nullopt, 0, false, true, true};
  const InventoryContributor m{"m", "/mods/m", "", "k", 1, false, false, true};
  const InventoryContributor n{"n", "/mods/n", "", "k", 2, false, false, true};
  // The base record for x in this file gives two pairs, one for m and one for n.
  // decisions/base.txt gives one, for n, and events/only_base.txt gives none because no mod
  // contributes to it.
  inputs.documents["events/base.txt"] = {base_game, m, n};
  inputs.documents["decisions/base.txt"] = {merge_base, n};
  inputs.documents["events/only_base.txt"] = {base_game};
  return inputs;
}

TEST(CultureReferencesTo, ModRecordsAndMarkedContributionsOfBaseFiles) {
  using Pairs = std::set<std::pair<std::string, std::string>>;
  const auto inputs = culture_reference_inputs();
  const struct {
    const char* name;
    // Only the keys decide what is looked up: y mapped to itself still finds both files that name
    // y.
    std::map<std::string, std::string> cultures;
    Pairs expected;
  } cases[] = {
      {"culture, primary_culture and a resource reference; base files through the mods",
       {{"x", "x2"}},
       {{"m", "events/base.txt"},
        {"m", "events/e.txt"},
        {"m", "history/countries/SWE.txt"},
        {"m", "history/provinces/1-a.txt"},
        {"n", "decisions/base.txt"},
        {"n", "events/base.txt"}}},
      {"another culture", {{"y", "y"}}, {{"m", "events/y.txt"}, {"n", "events/n.txt"}}},
      {"the empty set", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(culture_references_to(inputs, c.cultures), c.expected);
  }
}

}  // namespace
}  // namespace kelm::merge::transform::culture::adapt
