/*
 * Pins the behaviour of a single content family descriptor, apart from the real table. A
 * descriptor is made from an id and a prefix or exact path, starts with default policies, and may
 * then have its fields changed. The tests follow it through matching a game path and deriving a
 * module name from that path. Path texts are checked when the descriptor is built, and a bad one
 * ends the process.
 */
#include "kelm/game/eu4/content/content_family_descriptor.h"

#include <gtest/gtest.h>

#include "testing/game_path.h"

namespace kelm::game::eu4::content {
namespace {

using kelm::testing::gp;

// Table rows that leave a field alone get these values, so changing a default changes the merge
// behaviour of each such row.
TEST(ContentFamilyDescriptor, NewDescriptorHasTheDefaults) {
  const auto d = ContentFamilyDescriptor::prefix("my/id", "common/ideas");
  EXPECT_EQ(d.id.as_str(), "my/id");
  EXPECT_EQ(d.matcher, (ContentFamilyMatcher{ContentFamilyMatcher::Kind::Prefix, gp("common/ideas")}));
  EXPECT_EQ(d.script_file_kind.as_str(), "other");
  EXPECT_TRUE(std::holds_alternative<module_name::FallbackParent>(d.module_name_rule));
  EXPECT_TRUE(std::holds_alternative<PerPathLoad>(d.load_policy));
  EXPECT_EQ(d.scope_policy, ContentFamilyScopePolicy{});
  EXPECT_FALSE(d.scope_policy.root_scope.is_known());
  EXPECT_EQ(d.capabilities, ContentFamilyCapabilities{});
  // This optional key source is separate from the one inside merge_policies, which already holds
  // AssignmentKey by default. A descriptor without it has not been declared to have merge keys.
  EXPECT_FALSE(d.merge_key_source.has_value());
  EXPECT_EQ(d.conflict_policy, ConflictPolicy::Rename);
  const MergePolicies& p = d.merge_policies;
  EXPECT_TRUE(std::holds_alternative<key_source::AssignmentKey>(p.merge_key_source));
  EXPECT_TRUE(std::holds_alternative<key_source::AssignmentKey>(p.nested_merge_key_source));
  EXPECT_EQ(p.nested_insertion, NestedInsertionPolicy::MatchByKey);
  EXPECT_EQ(p.scalar, ScalarMergePolicy::Conflict);
  EXPECT_TRUE(p.scalar_reducer_rules.empty());
  EXPECT_EQ(p.list, ListMergePolicy::Union);
  EXPECT_EQ(p.one_sided_removal, OneSidedRemovalPolicy::Remove);
  EXPECT_EQ(p.block, BlockMergePolicy::Recursive);
  EXPECT_EQ(p.boolean, BooleanMergePolicy::Or);
  EXPECT_EQ(p.divergent_block, DivergentBlockPolicy::Recurse);
  EXPECT_TRUE(p.divergent_block_rules.empty());
  EXPECT_EQ(p.named_container, NamedContainerPolicy::Conflict);
  EXPECT_FALSE(p.edit_wins_over_remove);
}

TEST(ContentFamilyDescriptor, SharedTextsAreSharedByCopies) {
  const auto d = ContentFamilyDescriptor::exact("x", "a.txt");
  const ContentFamilyId copy = d.id;
  // Equal data pointers show that copying an id shares its characters, so views taken from the
  // original and the copy refer to the same storage.
  EXPECT_EQ(copy.as_str().data(), d.id.as_str().data());
}

// A prefix covers whole path components at any depth below it: events/sub/a.txt matches,
// events2/a.txt does not, and neither does the bare folder. An exact matcher takes that one path
// and nothing under it. Both compare letter case.
TEST(ContentFamilyDescriptor, Matching) {
  const auto events = ContentFamilyDescriptor::prefix("events", "events");
  const auto defines = ContentFamilyDescriptor::exact("common/defines", "common/defines.lua");
  const auto ideas = ContentFamilyDescriptor::prefix("common/ideas", "common/ideas");
  const struct {
    const ContentFamilyDescriptor* d;
    const char* path;
    bool expected;
  } cases[] = {
      {&events, "events/a.txt", true},
      {&events, "events/sub/a.txt", true},
      {&events, "events", false},
      {&events, "events2/a.txt", false},
      {&events, "Events/a.txt", false},
      {&defines, "common/defines.lua", true},
      {&defines, "common/Defines.lua", false},
      {&defines, "common/defines.lua/x", false},
      {&ideas, "common/ideas_extra/x.txt", false},
      {&ideas, "common/ideas/x.txt", true},
      {&ideas, "common", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d->matches(gp(c.path)), c.expected) << c.path;
}

TEST(ContentFamilyDescriptor, ModuleNames) {
  auto tail = ContentFamilyDescriptor::prefix("common/scripted_effects", "common/scripted_effects");
  // Tail keeps the folders between the prefix and the file name and joins them to the base with
  // dots, so sub/dir/a.txt becomes scripted_effects.sub.dir.
  tail.module_name_rule = module_name::Tail{"scripted_effects"};
  auto exact_tail = ContentFamilyDescriptor::exact("common/defines", "common/defines.lua");
  exact_tail.module_name_rule = module_name::Tail{"defines"};
  auto fixed = ContentFamilyDescriptor::prefix("events", "events");
  // Static ignores the folders below the prefix, so events/sub/a.txt stays plain events.
  fixed.module_name_rule = module_name::Static{"events"};
  // The default rule joins the parent folders of the path itself, without looking at the prefix; a
  // file with no parent folder gets "other".
  const auto parent = ContentFamilyDescriptor::prefix("common/ideas", "common/ideas");
  const struct {
    const ContentFamilyDescriptor* d;
    const char* path;
    const char* expected;
  } cases[] = {
      {&tail, "common/scripted_effects/a.txt", "scripted_effects"},
      {&tail, "common/scripted_effects/sub/dir/a.txt", "scripted_effects.sub.dir"},
      {&tail, "common/other/sub/a.txt", "scripted_effects"},  // not below the prefix
      {&exact_tail, "common/defines.lua", "defines"},
      {&fixed, "events/sub/a.txt", "events"},
      {&parent, "common/ideas/00_ideas.txt", "common.ideas"},
      {&parent, "userdir.txt", "other"},
      {&parent, "a-b/c/x.txt", "a-b.c"},  // callers turn "-" into "_" themselves
  };
  // The function does not require that the path matches the descriptor, which is why rows with
  // foreign paths still have an expected name.
  for (const auto& c : cases) EXPECT_EQ(module_name_for_descriptor(gp(c.path), *c.d), c.expected) << c.path;
}

TEST(ContentFamilyDescriptorDeathTest, InvalidStaticPathStopsTheProcess) {
  // EXPECT_DEATH passes when the child process dies and its stderr contains the pattern, so the
  // wording of these messages is part of the test.
  EXPECT_DEATH(static_game_path("common//ideas"), "static EU4 rule table: invalid game path `common//ideas`: the path has a trailing or repeated `/`");
  EXPECT_DEATH(static_game_path(""), "static EU4 rule table: invalid game path ``: the path is empty");
  // The factory puts its path argument through the same check, so a bad table row fails while it
  // is being built.
  EXPECT_DEATH(ContentFamilyDescriptor::prefix("x", "common/../x"), "the path has a `..` component");
}

}  // namespace
}  // namespace kelm::game::eu4::content
