// The memo of block kinds gives what the schema gives for every key path, whichever paths were
// asked before it: a path asked after a longer one through it, or after none.

#include "kelm/merge/structured/trigger_cases/block_script_context.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"

namespace kelm::merge::structured::trigger_cases {
namespace {

std::optional<model::semantic::ScopeKind> schema_kind(std::string_view path, const std::vector<std::string>& keys) {
  const std::vector<std::string_view> chain(keys.begin(), keys.end());
  return game::eu4::script::reference::script_container_scope_kind(game::eu4::script::classify_script_file(path),
                                                                   path, chain);
}

TEST(BlockKindMemo, GivesTheSchemaKindOfEveryPathInAnyOrder) {
  (void)game::eu4::content::families::eu4();
  constexpr std::string_view kPath = "events/kelm_memo_test.txt";
  const std::vector<std::vector<std::string>> asked = {
      {"country_event", "option", "trigger"},
      {"country_event", "option"},
      {"country_event"},
      {"country_event", "immediate"},
      {"country_event", "trigger"},
      {"country_event", "option", "trigger"},
      {"province_event", "immediate", "if", "limit"},
      {"province_event", "immediate"},
      {},
  };
  bool some_kind = false;
  BlockKindMemo memo{std::string(kPath)};
  for (const auto& keys : asked) {
    const auto expected = schema_kind(kPath, keys);
    some_kind = some_kind || expected.has_value();
    EXPECT_EQ(memo.kind(keys), expected) << keys.size();
    // Asked again, from a second memo of the same file that shares what the first learnt.
    EXPECT_EQ(BlockKindMemo{std::string(kPath)}.kind(keys), expected) << keys.size();
  }
  EXPECT_TRUE(some_kind) << "the cases must reach paths the schema gives a kind";
}

}  // namespace
}  // namespace kelm::merge::structured::trigger_cases
