/*
 * Checks the helpers that report removals which miss their target. A patch is looked up in the
 * base statements by path and key, and a note says which of the two is absent. How a path segment
 * matches a statement depends on the file's merge key rule and on the depth, which has a test of
 * its own. The remaining tests count removals between a mod and a suspicious dependency, and add
 * counts without overflow.
 */
#include "kelm/merge/backend/address_patch/stale_targets.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::backend::address_patch {
namespace {

namespace patch = merge::address_patch::patch;
namespace ks = game::eu4::content::key_source;
using merge::address_patch::testing::parse_statements;
using merge::address_patch::testing::parse_value;

// The two reasons a note can open with. Both are compared with the note's text before its first
// semicolon.
constexpr std::string_view kMissingPath = "vanilla snapshot for this file does not contain the target path";
constexpr std::string_view kMissingKey = "vanilla snapshot contains the parent path but not the target key";

// Runs one patch of mod m against a base text and reduces the outcome to a word or a reason, so
// the table rows stay short. A note without a semicolon would be returned whole, since substr
// accepts npos as a length.
std::string note_of(const std::string& base, const patch::ClausewitzPatch& p,
                    const game::eu4::content::MergeKeySource& source = ks::AssignmentKey{}) {
  const auto statements = parse_statements(base);
  const ModVersions versions = {{"m", "1.2"}};
  const auto note = stale_remove_target_note({"common/x.txt", statements, source, versions}, "m", p);
  if (!note) return "none";
  return note->note->substr(0, note->note.value().find(';'));
}

TEST(StaleRemoveTargetNote, NotesRemovalsWhoseTargetTheBaseLacks) {
  struct Case {
    const char* name;
    std::string base;
    patch::ClausewitzPatch patch;
    std::string_view note;
  };
  // An empty path means the top level, which exists even in an empty file, so the list item row
  // lacks only its key. A path has to lead through blocks: with a = 1 the key a is there but
  // cannot be entered, so the path is missing. A rename is judged by its old key a, not by the new
  // key z.
  const Case cases[] = {
      {"block item under an existing path", "a = { b = { x } }", patch::RemoveBlockItem{{"a", "b"}, parse_value("x")},
       "none"},
      {"block item under a missing path", "a = { }", patch::RemoveBlockItem{{"a", "b"}, parse_value("x")},
       kMissingPath},
      {"node whose key is missing", "a = { b = 1 }", patch::RemoveNode{{"a"}, "c", parse_statements("c = 1")[0]},
       kMissingKey},
      {"node that exists", "a = { c = 1 }", patch::RemoveNode{{"a"}, "c", parse_statements("c = 1")[0]}, "none"},
      {"path through a scalar", "a = 1", patch::RemoveNode{{"a"}, "c", parse_statements("c = 1")[0]}, kMissingPath},
      {"rename of a missing key", "b = 1", patch::Rename{{}, "a", "z"}, kMissingKey},
      {"list item of a missing key", "", patch::RemoveListItem{{}, "l", parse_value("x"), {}}, kMissingKey},
      {"a value change is never stale", "", patch::SetValue{{}, "k", parse_value("1"), parse_value("2")}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_of(c.base, c.patch), c.note) << c.name;
}

TEST(StaleRemoveTargetNote, FillsTheDescriptor) {
  const auto statements = parse_statements("a = { }");
  const ModVersions versions = {{"known", "1.2"}};
  const StaleNoteContext context{"common/x.txt", statements, ks::AssignmentKey{}, versions};
  const auto known = stale_remove_target_note(context, "known", patch::RemoveBlockItem{{"a", "b"}, parse_value("x")});
  ASSERT_TRUE(known);
  // The version is looked up by the id of the mod that made the patch.
  EXPECT_EQ(known->mod_version, "1.2");
  EXPECT_EQ(known->file_path, "common/x.txt");
  EXPECT_EQ(known->patch_kind, "RemoveBlockItem");
  EXPECT_EQ(known->target_path, (std::vector<std::string>{"a", "b"}));
  // A block item is addressed by its path alone, so there is no key to report.
  EXPECT_FALSE(known->target_key);
  const auto other = stale_remove_target_note(context, "other", patch::Rename{{}, "gone", "new"});
  ASSERT_TRUE(other);
  // The mod has no entry in versions, and the note says so with a fixed word in place of a number.
  EXPECT_EQ(other->mod_version, "unknown");
  // The key a rename reports is the old one, as that is what the base would have to contain.
  EXPECT_EQ(other->target_key, "gone");
}

TEST(BaseHasPatchTarget, FollowsTheFileKeyRule) {
  static constexpr std::string_view kContainers[] = {"country_decisions"};
  static constexpr std::string_view kTypes[] = {"option"};
  // Names a statement at the top of the file by the value of its id field, not by its own key.
  const game::eu4::content::MergeKeySource by_id = ks::FieldValue{"id"};
  // Accepts only the listed containers at the top. One level down, children of a listed type go by
  // type and name, and others by their key.
  const game::eu4::content::MergeKeySource by_container = ks::ContainerChildFieldValue{kContainers, "name", kTypes};
  struct Case {
    const char* name;
    std::string statement;
    std::string segment;
    std::size_t depth;
    const game::eu4::content::MergeKeySource* source;
    bool holds;
  };
  // Depth 0 is the top of the file. There e = { id = ev.1 } answers to ev.1, but at depth 1 the
  // same statement answers to e. Under the container rule option = { name = a } becomes option:a
  // at depth 1, while d keeps its plain key because d is not a listed type, even though it has a
  // name.
  const Case cases[] = {
      {"field value at the top", "e = { id = ev.1 }", "ev.1", 0, &by_id, true},
      {"field value missing", "e = { x = ev.1 }", "e", 0, &by_id, false},
      {"field value below the top is the key", "e = { id = ev.1 }", "e", 1, &by_id, true},
      {"container", "country_decisions = { }", "country_decisions", 0, &by_container, true},
      {"not a container", "other = { }", "other", 0, &by_container, false},
      {"typed child by its field", "option = { name = a }", "option:a", 1, &by_container, true},
      {"typed child not by its key", "option = { name = a }", "option", 1, &by_container, false},
      {"untyped child by its key", "d = { name = a }", "d", 1, &by_container, true},
  };
  for (const Case& c : cases) {
    const auto statement = parse_statements(c.statement).front();
    EXPECT_EQ(base_has_patch_target(statement, c.segment, c.depth, *c.source), c.holds) << c.name;
  }
}

TEST(CountDependencyRemovePatches, CountsRemovalsOfContributingPairs) {
  using merge::address_patch::patch_merge::SiblingPatchSet;
  // m holds five patches, of which the node, list item and block item removals count, giving 3.
  // The rename and the value change do not, which leaves n with no removals at all.
  const std::vector<SiblingPatchSet> sets = {
      {"m", 1,
       {patch::RemoveNode{{}, "a", parse_statements("a = 1")[0]}, patch::RemoveListItem{{}, "l", parse_value("x"), {}},
        patch::RemoveBlockItem{{"b"}, parse_value("x")}, patch::Rename{{}, "c", "d"},
        patch::SetValue{{}, "e", parse_value("1"), parse_value("2")}}},
      {"n", 2, {patch::Rename{{}, "c", "d"}}},
  };
  std::vector<model::merge::DepMisuseFinding> findings(3);
  findings[0].mod_id = "m", findings[0].suspicious_dep_id = "n";
  findings[1].mod_id = "n", findings[1].suspicious_dep_id = "m";        // renames only: no record
  findings[2].mod_id = "m", findings[2].suspicious_dep_id = "absent";  // not a contributor
  // Only these ids count as contributors, so the finding that names another mod yields no record.
  const std::vector<std::string> mods = {"m", "n"};
  EXPECT_EQ(count_dependency_remove_patches(findings, mods, sets),
            (std::vector<DependencyRemoveCount>{{"m", "n", 3}}));
  // The findings drive the count: without them the removals in the sets are not reported.
  EXPECT_TRUE(count_dependency_remove_patches({}, mods, sets).empty());
}

TEST(SaturatingAdd, StopsAtTheLargestCount) {
  EXPECT_EQ(saturating_add(1, 2), 3u);
  // The second number does not fit in 32 bits and must be capped before it is narrowed. Plain
  // narrowing would give 705032704.
  EXPECT_EQ(saturating_add(0, 5'000'000'000ull), 4'294'967'295u);
  // The sum is 4294967300, five above the limit. Wrapping in 32 bits would turn it into 4.
  EXPECT_EQ(saturating_add(4'294'967'290u, 10), 4'294'967'295u);
}

}  // namespace
}  // namespace kelm::merge::backend::address_patch
