#include "kelm/merge/address_patch/unique_entry_lists.h"

#include <gtest/gtest.h>

namespace kelm::merge::address_patch {
namespace {

using structured::tree_kernel::FileSelection;
using Kind = FileSelection::Kind;

TEST(UniqueEntryListsTest, PathEntriesKeepFirstAppearances) {
  struct Case {
    const char* why;
    std::vector<FileSelection> pushed;
    std::size_t kept;
  };
  const Case cases[] = {
      {"the same path twice", {{Kind::OtherFile, "common/ideas/a.txt"}, {Kind::OtherFile, "common/ideas/a.txt"}}, 1},
      {"the same path of another kind",
       {{Kind::OtherFile, "common/ideas/a.txt"}, {Kind::UseFile, "common/ideas/a.txt"}},
       2},
      {"a repeated separator", {{Kind::UseFile, "common//ideas/a.txt"}, {Kind::UseFile, "common/ideas/a.txt"}}, 1},
      {"a trailing separator", {{Kind::UseFile, "common/ideas/"}, {Kind::UseFile, "common/ideas"}}, 1},
      {"a later current-directory component", {{Kind::UseFile, "common/./ideas"}, {Kind::UseFile, "common/ideas"}}, 1},
      {"a leading current-directory component", {{Kind::UseFile, "./common"}, {Kind::UseFile, "common"}}, 2},
      {"absolute and relative", {{Kind::UseFile, "/common"}, {Kind::UseFile, "common"}}, 2},
      {"different paths", {{Kind::UseFile, "common/a.txt"}, {Kind::UseFile, "common/b.txt"}}, 2},
      {"two keep-existing entries", {{Kind::KeepExisting, {}}, {Kind::KeepExisting, {}}}, 1},
  };
  for (const auto& c : cases) {
    std::vector<FileSelection> entries;
    for (const auto& entry : c.pushed) push_unique_path_entry(entries, entry);
    ASSERT_EQ(entries.size(), c.kept) << c.why;
    EXPECT_EQ(entries.front().path, c.pushed.front().path) << c.why;
  }
}

TEST(UniqueEntryListsTest, BoundConflictsAppendInCallOrder) {
  using kernel::conflict::Conflict;
  using kernel::conflict::ConflictKind;
  std::map<kernel::RevisionId, kernel::MergeInputId> inputs;
  for (kernel::RevisionId r : {2, 0, 1}) {
    kernel::MergeInputId id{r, {}};
    id.root_hash.fill(static_cast<std::uint8_t>(0x10 + r));
    inputs.emplace(r, id);
  }
  const Conflict first =
      Conflict::make(ConflictKind::ValueSlot, 1, kernel::RevisionNode{1, 3}, {{1, 3}, {2, 4}}, {"a"}, "first");
  const Conflict second = Conflict::make(ConflictKind::Policy, std::nullopt, std::nullopt, {{2, 5}}, {"b"}, "second");

  std::vector<kernel::conflict::BoundConflict> bound;
  record_bound_conflict(bound, inputs, first);
  record_bound_conflict(bound, inputs, second);
  ASSERT_EQ(bound.size(), 2u);
  const std::vector<kernel::MergeInputId> in_key_order = {inputs.at(0), inputs.at(1), inputs.at(2)};
  EXPECT_EQ(bound[0], kernel::conflict::bind_conflict_to_inputs(first, in_key_order));
  EXPECT_EQ(bound[1], kernel::conflict::bind_conflict_to_inputs(second, in_key_order));
  EXPECT_EQ(bound[1].origins.front().input, inputs.at(2));
}

}  // namespace
}  // namespace kelm::merge::address_patch
