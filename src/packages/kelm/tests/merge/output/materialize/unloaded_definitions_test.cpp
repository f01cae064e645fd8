/*
 * Checks which definitions the merge report lists when several mods ship one path, the base game
 * has none, and only one copy loads. The fixture fills an inventory in two places: a document
 * record for each copy, and a parsed script for each copy that is not a merge base. The test hands
 * that inventory, a merge plan and the mods' versions to record_unbased_shared_paths and reads the
 * conflict resolutions from the report. Paths that must stay out sit beside those that must
 * appear, so the exact count covers both.
 */
#include "kelm/merge/output/materialize/unloaded_definitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output::materialize {
namespace {

struct Copy {
  std::string mod;
  std::uint64_t precedence = 0;
  const char* text;
  bool base = false;
  bool merge_base = false;
};

class UnbasedSharedPaths : public ::testing::Test {
 protected:
  void add(const std::string& path, const std::vector<Copy>& copies) {
    for (const Copy& c : copies) {
      inventory_.documents[path].push_back({.contributor = c.mod, .root = "/nowhere/" + c.mod, .path = path,
                                            .precedence = c.precedence, .is_base_game = c.base,
                                            .is_merge_base = c.merge_base, .parse_ok = true});
      // A merge base gets its document record but no parsed script, so the inventory knows of the
      // copy without holding its definitions.
      if (c.merge_base) continue;
      auto file = std::make_shared<game::eu4::script::ParsedScriptFile>();
      file->mod_id = c.mod;
      file->relative_path = path;
      file->source = c.text;
      file->ast = game::eu4::script::parser::parse_clausewitz_content(path, file->source).first;
      inventory_.semantic_snapshot_inputs.insert_loaded(std::move(file));
    }
  }
  input::resolve::InputInventory inventory_;
};

// Only a path two mods ship without a base file, whose loaded copy drops what the other wrote,
// is listed: once, naming the copy that loads and each definition that does not.
TEST_F(UnbasedSharedPaths, ListsWhatTheLoadedCopyDrops) {
  // b has the highest precedence, 2, so its copy loads. Both of a's definitions are lost: s.1
  // because b writes it with an extra x = 1, s.2 because b lacks it.
  add("events/shared.txt", {{"a", 0, "country_event = { id = s.1 }\ncountry_event = { id = s.2 }\n", false, true},
                            {"a", 1, "country_event = { id = s.1 }\ncountry_event = { id = s.2 }\n"},
                            {"b", 2, "country_event = { id = s.1 x = 1 }\n"}});
  // Not listed: both copies define t.1 alike, so nothing is lost.
  add("events/same.txt", {{"a", 1, "country_event = { id = t.1 }\n"}, {"b", 2, "country_event = { id = t.1 }\n"}});
  // Not listed although y and z differ, because this path has a base game copy.
  add("events/based.txt", {{"__game__eu4", 0, "country_event = { id = u.1 }\n", true},
                           {"a", 1, "country_event = { id = u.1 y = 1 }\n"},
                           {"b", 2, "country_event = { id = u.1 z = 1 }\n"}});
  add("events/alone.txt", {{"a", 1, "country_event = { id = v.1 }\n"}});
  // Only m1 is dropped, as m2 is the same in both copies. That gives the single leaf conflict
  // checked below.
  add("common/event_modifiers/shared.txt", {{"a", 1, "m1 = { x = 1 }\nm2 = { x = 1 }\n"}, {"b", 2, "m2 = { x = 1 }\n"}});
  model::merge::MergePlanResult plan;
  model::merge::MergePlanEntry module{.target = {model::merge::MergeModuleTarget{
      .id = {},
      .input_paths = {*model::game_path::GamePathBuf::parse("common/event_modifiers/shared.txt")},
      .outputs = {*model::merge::MergeModuleOutput::create(
          *model::game_path::GamePathBuf::parse("common/event_modifiers/zzz_kelm_event_modifiers.txt"), std::nullopt)}}}};
  plan.paths.push_back(std::move(module));
  model::merge::MergeReport report;
  record_unbased_shared_paths(inventory_, plan, {{"a", "1.0"}, {"b", "2.0"}}, report);
  // This must stop the test on failure, since the lines below index both records.
  ASSERT_EQ(report.conflict_resolutions.size(), 2u);
  // A module's input path is listed at the module's file, where its definitions stand.
  EXPECT_EQ(report.conflict_resolutions[0].path, "common/event_modifiers/zzz_kelm_event_modifiers.txt");
  EXPECT_EQ(report.conflict_resolutions[0].leaf_conflicts.size(), 1u);
  const auto& record = report.conflict_resolutions[1];
  EXPECT_EQ(record.path, "events/shared.txt");
  EXPECT_EQ(record.reason,
            "several mods ship events/shared.txt and the base game has none: the game loads b's copy, as in the "
            "playset, and not these definitions of the others: a: country_event:s.1, country_event:s.2 (to write one "
            "mod's version of one too: [[resolutions]] match = \"events/shared.txt::<definition>\", prefer_mod = "
            "\"<mod>\")");
  EXPECT_EQ(record.fallbacks, (std::vector<model::merge::ConflictFallback>{{"", "b"}}));
  ASSERT_EQ(record.leaf_conflicts.size(), 2u);
  EXPECT_EQ(record.leaf_conflicts[0].address_key, "country_event:s.1");
  EXPECT_EQ(record.leaf_conflicts[1].address_key, "country_event:s.2");
  // Precedence 1 belongs to a's own copy; the merge base record under the same mod name carries 0.
  EXPECT_EQ(record.leaf_conflicts[1].contributors,
            (std::vector<model::merge::MergeReportConflictContributor>{{"a", "1.0", 1}}));
  EXPECT_TRUE(record.leaf_conflicts[0].conflict_id.empty());
}

}  // namespace
}  // namespace kelm::merge::output::materialize
