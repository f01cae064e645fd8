#include "kelm/merge/address_patch/patch/mod_dependency_order.h"

#include <gtest/gtest.h>

#include "merge/planning/dag_fixture.h"

namespace kelm::merge::address_patch::patch {
namespace {

using planning::testing::make_path_dag;

TEST(ModDependencyOrderTest, LevelThenPrecedenceThenId) {
  // c depends on a; b and a share the first level; d has no precedence, e is not in the graph.
  const auto dag = make_path_dag({{"a", 5, {}}, {"b", 2, {}}, {"c", 1, {"a"}}, {"d", std::nullopt, {}},
                                  {"bb", 2, {}}});
  std::vector<std::string> mods = {"e", "c", "d", "a", "bb", "b"};
  sort_mods_for_dependency_closure(mods, dag);
  // Level 0: b and bb (precedence 2, then by id), a (5), d (none); level 1: c; e has no level.
  EXPECT_EQ(mods, (std::vector<std::string>{"b", "bb", "a", "d", "c", "e"}));
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
