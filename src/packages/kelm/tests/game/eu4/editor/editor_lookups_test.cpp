/*
 * Tests two independent lookups, one by cursor position and one by key filter. The first parses a
 * short script and asks which top-level block assignment has its key under a byte offset. The
 * second asks whether a root's filter keeps an instance, given the chain of keys that leads to it.
 * Both return an empty optional when nothing qualifies, so the tables pair each input with the
 * result or its absence.
 */
#include "kelm/game/eu4/editor/editor_lookups.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::editor {
namespace {

using ::kelm::game::schema::compile::CompiledRoot;
using ::kelm::game::schema::compile::CompiledTypeKeyFilter;

TEST(EditorLookupsTest, BlockAssignmentUnderTheCursor) {
  // Offsets:      0         1         2         3
  //               0123456789012345678901234567890123456
  const char* text = "scalar = 1\nevent_a = { inner = { } }\nitem";
  auto [file, diagnostics] = script::parser::parse_clausewitz_content("events/x.txt", text);
  ASSERT_TRUE(diagnostics.empty());
  struct Case {
    script::parser::SpanInt offset;
    const char* key;  // nullptr: nothing found
  };
  // The key `event_a` fills bytes 11 to 17, so 18 is its exclusive end and no longer matches.
  // Offset 24 falls in `inner`, and 37 is the first byte of `item`.
  const Case cases[] = {
      {11, "event_a"},  // the key's first byte
      {17, "event_a"},  // its last byte
      {18, nullptr},    // its end offset
      {2, nullptr},     // a scalar assignment's key
      {24, nullptr},    // a nested block's key is not searched
      {37, nullptr},    // a bare item
  };
  for (const auto& c : cases) {
    const auto found = find_block_assignment_at(file.statements, c.offset);
    if (c.key == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.offset;
      // Skips the checks below, which dereference the result.
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.offset;
    EXPECT_EQ(found->statement->key(), c.key);
    EXPECT_EQ(found->key_span, found->statement->key_span());
  }
}

TEST(EditorLookupsTest, InstanceKeptByTheTypeKeyFilter) {
  CompiledRoot open;
  CompiledRoot only_units;
  // An including filter that lists `unit` as its one accepted key.
  only_units.type_key_filter = CompiledTypeKeyFilter{CompiledTypeKeyFilter::Kind::Include, {"unit"}, {}};
  struct Case {
    const CompiledRoot* root;
    std::vector<std::string> chain;
    bool kept;
  };
  // A root without a filter keeps the instance whatever the chain, even an empty one. With the
  // filter, an empty chain has no last key to compare, so the instance is dropped.
  const Case cases[] = {
      {&open, {}, true},
      {&open, {"anything"}, true},
      {&only_units, {"unit"}, true},
      {&only_units, {"unit", "other"}, false},  // the last key decides
      {&only_units, {"other", "unit"}, true},
      {&only_units, {}, false},
  };
  for (const auto& c : cases) {
    const auto kept = keep_matching_instance(*c.root, c.chain, "name");
    EXPECT_EQ(kept.has_value(), c.kept);
    if (kept) {
      EXPECT_EQ(*kept, "name");
    }
  }
}

}  // namespace
}  // namespace kelm::game::eu4::editor
