#include "kelm/merge/output/materialize/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize {
namespace {

// The identities and fingerprints hash the entries in this order, so it must stay the order of
// paths compared element by element, also where that differs from the plain text's order: a
// separator sorts before every byte a name can hold, "-" and "." included.
TEST(SortedTreeEntriesTest, ListsEntriesInElementOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"name prefix of a sibling", {"a/x.txt", "a-b.txt", "a.b/c.txt", "ab.txt"}},
      {"nested against dotted", {"common/ideas/x.txt", "common/ideas.txt", "common/ideas-old/y.txt", "common/i.txt"}},
      {"bytes above ASCII", {"e/\xc3\xa9.txt", "e/z.txt", "e\xc3\xa9/a.txt", "e0/a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelm::testing::TempDir tmp;
    const auto root = tmp / "tree";
    for (const auto& file : c.files) tmp.write("tree/" + file, "x");
    auto entries = sorted_tree_entries(root, true);
    ASSERT_TRUE(entries.has_value());
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : *entries) listed.push_back(entry.path);
    std::vector<std::filesystem::path> expected = listed;
    std::ranges::sort(expected);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.front(), root);
    EXPECT_EQ(std::ranges::count_if(*entries, [](const TreeEntry& e) { return e.kind == TreeEntryKind::File; }),
              static_cast<std::ptrdiff_t>(c.files.size()));
  }
}

}  // namespace
}  // namespace kelm::merge::output::materialize
