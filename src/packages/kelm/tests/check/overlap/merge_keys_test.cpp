/*
 * Tests how definitions in script files get their merge keys and how keys shared by several mods
 * are found. The first two tests parse short texts in memory, going from the key of one statement
 * to the keys of a whole file. The last writes files for a base game and two mods, then runs the
 * full path: contributors are grouped by family, a family's files are indexed by key, and the
 * overlapping keys are collected from that index.
 */
#include "kelm/check/overlap/merge_keys.h"

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::overlap {
namespace {

using game::eu4::content::MergeKeySource;
namespace key_source = game::eu4::content::key_source;

// Every text is parsed under the same path, so cases differ only in their text and key settings.
std::vector<game::eu4::script::parser::AstStatement> parse(std::string_view text) {
  return game::eu4::script::parse_cache::parse_clausewitz_for_path("common/x/a.txt", text).first.statements;
}

constexpr std::array<std::string_view, 1> kTypes = {"unit"};

// A block's key gains the value of its first scalar `name` field after a colon; without such a
// field, the statement's own key stands alone. A list of keys restricts this to the statements it
// names, and an empty list restricts nothing.
TEST(StatementMergeKey, NamesABlockByItsFieldUnlessTheKeyIsNotListed) {
  struct Case {
    std::string text;
    game::eu4::content::StaticNames keys;
    std::optional<std::string> expected;
  };
  // With `unit` listed, `unit = { name = u1 }` gives unit:u1, while `other` keeps its bare key
  // despite having the same field. A bare value has no key at all.
  const std::vector<Case> cases = {
      {"a = { name = \"Long Name\" x = 1 }", {}, "a:Long Name"},
      {"a = { x = 1 }", {}, "a"},
      {"a = { name = { y = 1 } }", {}, "a"},
      {"a = { name = { y = 1 } name = x }", {}, "a:x"},  // a block named like the field hides nothing
      {"a = { name = yes }", {}, "a:yes"},
      {"a = { name = first name = second }", {}, "a:first"},
      {"a = 3", {}, "a"},
      {"unit = { name = u1 }", kTypes, "unit:u1"},
      {"other = { name = u1 }", kTypes, "other"},
      {"bare_value", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto statements = parse(c.text);
    // Calling front() on an empty vector is undefined, so a text that parses to nothing must end
    // the test here.
    ASSERT_FALSE(statements.empty()) << c.text;
    EXPECT_EQ(statement_merge_key(statements.front(), "name", c.keys), c.expected) << c.text;
  }
}

// The key source decides which statements count and what names them. Keys come back in file order
// with duplicates kept, since the overlap index counts each definition as a site of its own.
TEST(FileMergeKeys, FollowTheFamilysKeySource) {
  constexpr std::array<std::string_view, 1> containers = {"units"};
  struct Case {
    std::string name;
    MergeKeySource source;
    std::string text;
    std::vector<std::string> expected;
  };
  // In the `units` case, `top` lies outside the container and is keyed by itself, the listed
  // `unit` is keyed by its field, and the scalar `misc` still counts. For decisions it is the
  // other way round: the scalar `flag` is skipped, and so is everything under `other`.
  const std::vector<Case> cases = {
      {"assignment keys skip scalars and bare values", key_source::AssignmentKey{}, "a = { } b = 1 c = { x = 1 } d",
       {"a", "c"}},
      {"field values", key_source::FieldValue{"id"}, "a = { id = 7 } b = { x = 1 } c = { id = \"q\" }", {"7", "q"}},
      {"the first scalar field after a block of that name", key_source::FieldValue{"id"},
       "a = { id = { 1 } id = 2 id = 3 } b = { x = { id = 4 } } c = 5 d = { }", {"2"}},
      {"decision containers", key_source::ContainerChildKey{},
       "country_decisions = { d1 = { } d2 = { } flag = yes } other = { d3 = { } }", {"d1", "d2"}},
      {"container children by field", key_source::ContainerChildFieldValue{containers, "name", kTypes},
       "top = { } units = { unit = { name = u1 } misc = 2 }", {"top", "unit:u1", "misc"}},
      {"two definitions of one key give two keys", key_source::AssignmentKey{}, "a = { } a = { }", {"a", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_merge_keys(parse(c.text), c.source), c.expected);
  }
}

InventoryContributor record(std::string mod, const std::filesystem::path& root, std::string path, bool base = false) {
  InventoryContributor r;
  r.contributor = std::move(mod);
  r.root = root;
  r.path = std::move(path);
  r.is_base_game = base;
  return r;
}

// A key overlaps when at least two different mods define it. Here `shared` is in the base game, m1
// and m2, `twice` is in two files of m1, and `base_only` is in the base game and m2, so only
// `shared` qualifies.
TEST(MergeKeyOverlap, CountsModsNotSitesAndNeverTheBaseGame) {
  const testing::TempDir dir;
  const testing::TempDir cache;
  testing::ScopedEnv env;
  // Keeps whatever the parse cache stores inside a temporary folder, away from the user's own
  // cache.
  env.set("KELM_CACHE_ROOT", cache.path().string());
  dir.write("base/common/scripted_effects/a.txt", "shared = { } base_only = { }");
  dir.write("m1/common/scripted_effects/a.txt", "shared = { } twice = { }");
  dir.write("m1/common/scripted_effects/b.txt", "twice = { } with_base = { }");
  dir.write("m2/common/scripted_effects/c.txt", "shared = { }");
  dir.write("m2/common/scripted_effects/d.txt", "base_only = { }");
  dir.write("m1/events/e.txt", "namespace = x");

  InventoryDocuments documents;
  // Two contributors share this game path, so it stays one entry in the documents but yields two
  // sites for `shared`.
  documents["common/scripted_effects/a.txt"] = {record("__game__eu4", dir.path() / "base", "common/scripted_effects/a.txt", true),
                                                record("m1", dir.path() / "m1", "common/scripted_effects/a.txt")};
  documents["common/scripted_effects/b.txt"] = {record("m1", dir.path() / "m1", "common/scripted_effects/b.txt")};
  documents["common/scripted_effects/c.txt"] = {record("m2", dir.path() / "m2", "common/scripted_effects/c.txt")};
  documents["common/scripted_effects/d.txt"] = {record("m2", dir.path() / "m2", "common/scripted_effects/d.txt")};
  documents["events/e.txt"] = {record("m1", dir.path() / "m1", "events/e.txt")};
  // This file is never written to disk; it is listed only to show that a path of no known family
  // joins no group.
  documents["unknown_root/x.txt"] = {record("m1", dir.path() / "m1", "unknown_root/x.txt")};

  const auto groups = group_files_by_family(documents, game::eu4::content::families::eu4());
  ASSERT_TRUE(groups.contains("common/scripted_effects"));
  // Counts game paths, not contributors: a.txt, b.txt, c.txt and d.txt make four, though five
  // files lie behind them.
  EXPECT_EQ(groups.at("common/scripted_effects").size(), 4u);
  EXPECT_TRUE(groups.contains("events"));
  for (const auto& [family, files] : groups) EXPECT_FALSE(files.contains("unknown_root/x.txt")) << family;

  const auto index =
      index_merge_keys("common/scripted_effects", key_source::AssignmentKey{}, groups.at("common/scripted_effects"));
  // The index itself keeps both sites of m1; counting by mod happens only when the overlaps are
  // collected.
  EXPECT_EQ(index.sites.at("twice").size(), 2u);
  const auto overlaps = collect_overlapping_keys(index);
  std::vector<std::string> keys;
  for (const auto& entry : overlaps) keys.push_back(entry.key);
  // "twice" is one mod in two files; "base_only" and "with_base" pair a mod with the base game.
  EXPECT_THAT(keys, ::testing::ElementsAre("shared"));
  ASSERT_EQ(overlaps.size(), 1u);
  EXPECT_EQ(overlaps[0].family_id, "common/scripted_effects");
  // The base game's site is listed with those of m1 and m2 and comes first, even though it does
  // not count towards the two mods an overlap needs.
  EXPECT_EQ(overlaps[0].sites.size(), 3u);
  EXPECT_EQ(overlaps[0].sites[0].mod_id, "__game__eu4");
  EXPECT_TRUE(overlaps[0].sites[0].is_base_game);
}

}  // namespace
}  // namespace kelm::merge::overlap
