// The workspace's schema index: complex-enum values gathered by name patterns, and root-type
// instance names by file stem, name field or definition key.

#include "kelm/game/eu4/editor/schema/workspace_index.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::testing::game_path;
using game::schema::testing::query_from_rules;
using Names = std::vector<std::string>;

// Small rule texts and in-memory files go through index_of, which builds a query and then the
// index, and the tests read the index's two maps: values by enum and instance names by type. Two
// parametrised suites cover the patterns and the naming rules, one row per case. Separate tests
// cover path filtering, lookups, a file with unclosed braces and the merge of many files under
// different thread counts. A File borrows its path and text, so the strings behind them have to
// live until index_of returns.
struct File {
  const char* path;
  const char* text;
};

// The query and the source list are local to this call, so the index that is returned has to stand
// without them. game_path places the short paths of the tables under the game directory that the
// rules name.
TypeInstanceIndex index_of(std::string_view rules, const std::vector<File>& files) {
  const auto query = query_from_rules(rules);
  std::vector<WorkspaceSource> sources;
  for (const auto& f : files) sources.push_back(WorkspaceSource{game_path(f.path), f.text});
  return build_type_instance_index(query, sources);
}

// One complex enum `e` over common/x with the given pattern and options.
std::string enum_rules(std::string_view pattern, bool start_from_root) {
  // The option is left out when false, never written as `no`, so those rows test the default.
  return "enums = { complex_enum[e] = { path = \"game/common/x\" name = { " + std::string(pattern) + " }" +
         (start_from_root ? " start_from_root = yes" : "") + " } }";
}

// One row of the enum suite. The values must be written in the sorted order the index gives, not
// in the order of the text.
struct EnumCase {
  const char* name;
  const char* pattern;
  bool start_from_root;
  const char* text;
  Names values;  // empty: the enum is absent
};

class ComplexEnumValues : public ::testing::TestWithParam<EnumCase> {};

TEST_P(ComplexEnumValues, AreCollectedByThePattern) {
  const auto& c = GetParam();
  const auto index = index_of(enum_rules(c.pattern, c.start_from_root), {{"common/x/a.txt", c.text}});
  const auto it = index.complex_enum_values.find("e");
  // An enum that gathers nothing has no entry in the map, so the lookup itself has to fail; an
  // entry with an empty list would not pass.
  if (c.values.empty()) {
    EXPECT_EQ(it, index.complex_enum_values.end()) << "an enum without values is left out";
    return;
  }
  ASSERT_NE(it, index.complex_enum_values.end());
  // The lists are compared whole, so order and repeats count.
  EXPECT_EQ(it->second, c.values);
}

// Here `c` holds a block, which separates the two patterns: `scalar` takes the keys a and b, and
// the enum_name marker takes c as well.
constexpr const char* kFlat = "a = 1 b = yes c = { }";
// Three levels of keys. With start_from_root just `top` is taken; without it the walk goes down
// and also finds `inner` and `deepest`. The keys `group` and `deeper` hold blocks, so the scalar
// pattern passes over them.
constexpr const char* kNested = "top = 1 group = { inner = 2 deeper = { deepest = 3 } }";

// The names become part of the test names, so they must be unique and free of spaces. In
// NamedKeyTakesItsScalarValues the empty id is dropped and b, though read first, comes after a. In
// NestedRuleFollowsTheKey the bare values of `list` are taken, its inner block is not, and `other`
// is never entered.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ComplexEnumValues,
    ::testing::Values(
        EnumCase{"ScalarTypeTakesScalarKeys", "enum_name = scalar", true, kFlat, {"a", "b"}},
        EnumCase{"MarkerTakesEveryKey", "enum_name = enum_name", true, kFlat, {"a", "b", "c"}},
        EnumCase{"NestedLevelsWithoutStartFromRoot", "enum_name = scalar", false, kNested,
                 {"deepest", "inner", "top"}},
        EnumCase{"TopLevelOnlyWithStartFromRoot", "enum_name = scalar", true, kNested, {"top"}},
        EnumCase{"NamedKeyTakesItsScalarValues", "id = scalar", false, "x = { id = b } y = { id = a id = \"\" }",
                 {"a", "b"}},
        EnumCase{"NestedRuleFollowsTheKey", "list = { enum_name }", true,
                 "list = { yes 2 \"d e\" { skipped } } other = { no }", {"2", "d e", "yes"}},
        EnumCase{"ValueOfAnotherTypeTakesNothing", "id = int", false, "id = 3", {}},
        EnumCase{"NothingMatches", "enum_name = scalar", true, "c = { }", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Folders below the enum's path count as part of it: common/x/sub is read and common/y is not.
TEST(ComplexEnumValues, OnlyFilesUnderTheEnumsPathAreRead) {
  const auto index = index_of(enum_rules("enum_name = scalar", true),
                              {{"common/y/a.txt", "outside = 1"}, {"common/x/sub/b.txt", "inside = 1"}});
  ASSERT_TRUE(index.complex_enum_values.contains("e"));
  EXPECT_EQ(index.complex_enum_values.at("e"), Names{"inside"});
}

// Each type gets its names in another way: from the file stem, from keys with one refused, from
// the `id` field one level below a skipped key, and from plain keys. The line starting with ## is
// part of the rule text and sets the filter for the type under it, so it must stay directly above
// `filtered`.
constexpr std::string_view kTypes = R"(
types = {
	type[per_file] = {
		path = "game/common/per_file"
		type_per_file = yes
	}
	## type_key_filter <> skipped
	type[filtered] = {
		path = "game/common/filtered"
	}
	type[named] = {
		path = "game/events"
		name_field = "id"
		skip_root_key = any
	}
	type[plain] = {
		path = "game/common/plain"
	}
}
)";

struct InstanceCase {
  const char* name;
  std::vector<File> files;
  const char* type;
  Names instances;
};

class TypeInstances : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(TypeInstances, AreNamedAsTheRootSays) {
  const auto& c = GetParam();
  const auto index = index_of(kTypes, c.files);
  // A type whose files were read has an entry even when no instance was found, so the row that
  // expects no instances still passes this line.
  ASSERT_TRUE(index.type_instances.contains(c.type));
  const auto& set = index.type_instances.at(c.type);
  // Copying the set into a vector checks its iteration order along with its members.
  EXPECT_EQ(Names(set.begin(), set.end()), c.instances);
}

// `group` is the skipped level, and `unnamed` has no id and so gives no instance. b_thing stands
// in two files but is listed once. The two rows with `--[[` hold the same text: a Lua file treats
// it as a comment, in any case of the extension shown, while a .txt file reads `hidden` as a
// definition.
INSTANTIATE_TEST_SUITE_P(
    Roots, TypeInstances,
    ::testing::Values(
        InstanceCase{"TypePerFileIsTheStem", {{"common/per_file/my_file.txt", "a = { }"}}, "per_file", {"my_file"}},
        InstanceCase{"FilterRefusesAKeyAndKeylessBlocksGiveNothing",
                     {{"common/filtered/a.txt", "kept = { } skipped = { } { keyless = { } } scalar = 1"}},
                     "filtered",
                     {"kept"}},
        InstanceCase{"NameFieldBelowASkipLevel",
                     {{"events/a.txt", "namespace = x\ngroup = { country_event = { id = x.1 } unnamed = { } }"}},
                     "named",
                     {"x.1"}},
        InstanceCase{"TwoFilesOneMemberInByteOrder",
                     {{"common/plain/a.txt", "b_thing = { } A_thing = { }"}, {"common/plain/b.txt", "b_thing = { }"}},
                     "plain",
                     {"A_thing", "b_thing"}},
        InstanceCase{"UpperCaseLuaExtensionReadsLua",
                     {{"common/plain/a.LUA", "--[[ hidden = { } ]]\nshown = { }"}},
                     "plain",
                     {"shown"}},
        InstanceCase{"ScriptSyntaxReadsWhatLuaComments",
                     {{"common/plain/a.txt", "--[[ hidden = { } ]]\nshown = { }"}},
                     "plain",
                     {"hidden", "shown"}},
        InstanceCase{"MatchedFileWithoutDefinitionsGivesAnEmptySet",
                     {{"common/plain/a.txt", "x = 1"}},
                     "plain",
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are compared whole, so "thin" does not match "thing", and asking for an unknown type
// answers false instead of failing. A type without any file read has no entry, unlike a type whose
// file held no definitions.
TEST(TypeInstances, ContainsIsFalseForAnUnknownType) {
  const auto index = index_of(kTypes, {{"common/plain/a.txt", "thing = { }"}});
  EXPECT_TRUE(index.contains("plain", "thing"));
  EXPECT_FALSE(index.contains("plain", "thin"));
  EXPECT_FALSE(index.contains("unknown", "thing"));
  EXPECT_FALSE(index.type_instances.contains("per_file")) << "no file was read for this type";
}

// The braces of `second` never close. What stands before it must survive; whether `second` itself
// is kept is left open.
TEST(TypeInstances, ABrokenFileStillGivesItsStatements) {
  const auto index = index_of(kTypes, {{"common/plain/a.txt", "first = { a = 1 }\nsecond = { b = {\n"}});
  const auto& set = index.type_instances.at("plain");
  EXPECT_TRUE(set.contains("first"));
}

TEST(TypeInstances, AreTheSameOnOneThreadAsOnMany) {
  // All strings are stored before the first c_str() is taken below. Growing a vector can move its
  // strings, which would leave earlier pointers dangling.
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    paths.push_back("common/plain/f" + std::to_string(i) + ".txt");
    // i % 7 repeats seven names over the 64 files, so results from different files have to be
    // merged, while each other_ name occurs once.
    texts.push_back("thing_" + std::to_string(i % 7) + " = { } other_" + std::to_string(i) + " = { }");
  }
  std::vector<File> files;
  for (int i = 0; i < 64; ++i) files.push_back({paths[i].c_str(), texts[i].c_str()});
  const auto many = index_of(kTypes, files);
  TypeInstanceIndex one;
  // An arena of one slot keeps the work on a single thread, and the first build above runs without
  // that limit. Any dependence on the order of merging would show as a difference.
  tbb::task_arena(1).execute([&] { one = index_of(kTypes, files); });
  EXPECT_EQ(many.type_instances, one.type_instances);
  // 7 shared names and 64 single ones make 71.
  EXPECT_EQ(many.type_instances.at("plain").size(), 7u + 64u);
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
