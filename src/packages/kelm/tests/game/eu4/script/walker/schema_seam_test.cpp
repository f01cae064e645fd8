// The walker's block kinds of key chains: the remembered answers are the rule pack's own, and the
// table that remembers them stays within its capacity.

#include "kelm/game/eu4/script/walker/schema_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../../schema/schema_test_support.h"
#include "kelm/game/eu4/cwt/block_kind.h"
#include "kelm/game/eu4/script/walker/chain_kind_memo.h"

namespace kelm::game::eu4::script::walker {
namespace {

using model::semantic::ScopeKind;
using schema::testing::builtin;
using schema::testing::game_path;
using schema::testing::query_from_rules;

struct ChainCase {
  std::string_view file_kind;
  std::string_view path;
  std::vector<std::string_view> chain;
};

// The answer of the rule pack, asked directly.
BlockKind uncached(const SchemaQuery& query, const ChainCase& c) {
  const std::vector<std::string> keys(c.chain.begin(), c.chain.end());
  switch (cwt::chain_block_kind(query, c.file_kind, game_path(c.path), keys)) {
    case cwt::BlockKind::Trigger: return ScopeKind::Trigger;
    case cwt::BlockKind::Effect: return ScopeKind::Effect;
    case cwt::BlockKind::Modifier: return ScopeKind::Block;
    case cwt::BlockKind::Undecided: break;
  }
  return std::nullopt;
}

TEST(SchemaSeamChainKinds, RememberedAnswersAreTheRulePacksOnEveryAsking) {
  const SchemaQuery& query = builtin();
  // Chains that repeat across files of one folder, chains whose answer depends on the path's root
  // types (the same keys under events and decisions), and chains that bind to nothing.
  const std::vector<ChainCase> cases = {
      {"events", "events/a.txt", {"country_event", "immediate"}},
      {"events", "events/b.txt", {"country_event", "immediate"}},
      {"events", "events/a.txt", {"country_event", "trigger"}},
      {"events", "events/a.txt", {"country_event", "option", "ai_chance"}},
      {"events", "events/a.txt", {"country_event", "option", "add_casus_belli"}},
      {"decisions", "decisions/x.txt", {"country_decisions", "d", "potential"}},
      {"decisions", "decisions/x.txt", {"country_decisions", "d", "effect"}},
      {"decisions", "decisions/x.txt", {"country_event", "option", "ai_chance"}},
      {"events", "events/a.txt", {"country_decisions", "d", "potential"}},
      {"ideas", "common/ideas/x.txt", {"g", "start"}},
      {"ideas", "common/ideas/x.txt", {"g", "bonus"}},
      {"ages", "common/ages/x.txt", {"x", "abilities", "y"}},
      {"events", "events/a.txt", {"no_such_key", "nor_this"}},
      {"unknown", "nowhere/x.txt", {"a", "b"}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const ChainCase& c : cases) {
      EXPECT_EQ(chain_block_kind(query, c.file_kind, c.path, c.chain), uncached(query, c))
          << "round " << round << ": " << c.path << " " << c.chain.back();
    }
  }
  EXPECT_EQ(chain_block_kind(query, "events", "events/a.txt", {}), std::nullopt);
  EXPECT_EQ(chain_block_kind(query, "events", "/not a game path", std::vector<std::string_view>{"x"}), std::nullopt);
}

TEST(SchemaSeamChainKinds, AnswersOfOneRulePackAreNotServedForAnother) {
  const SchemaQuery own = query_from_rules(R"(
types = { type[event] = { path = "game/events" } }
event = { immediate = { alias_name[trigger] = alias_match_left[trigger] } }
)");
  const ChainCase c{"unlisted", "events/a.txt", {"x", "immediate"}};
  const BlockKind from_builtin = chain_block_kind(builtin(), c.file_kind, c.path, c.chain);
  const BlockKind from_own = chain_block_kind(own, c.file_kind, c.path, c.chain);
  EXPECT_EQ(from_builtin, uncached(builtin(), c));
  EXPECT_EQ(from_own, uncached(own, c));
  EXPECT_EQ(from_own, ScopeKind::Trigger);
  EXPECT_NE(from_builtin, from_own) << "the two packs must disagree for the case to tell them apart";
}

TEST(ChainKindMemo, StaysWithinItsCapacityAndComputesEachAnswerOnceWhileHeld) {
  ChainKindMemo memo(4);
  int computed = 0;
  const auto kind_of = [&](int n) {
    return memo.find_or_add("key" + std::to_string(n), [&]() -> BlockKind {
      ++computed;
      return n % 2 == 0 ? BlockKind(ScopeKind::Trigger) : std::nullopt;
    });
  };
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(kind_of(n), n % 2 == 0 ? BlockKind(ScopeKind::Trigger) : std::nullopt) << n;
    EXPECT_LE(memo.size(), 4u);
  }
  EXPECT_EQ(computed, 100);
  // The latest answer is held: asking again computes nothing, and an absent kind is remembered too.
  EXPECT_EQ(kind_of(99), std::nullopt);
  EXPECT_EQ(computed, 100);
}

}  // namespace
}  // namespace kelm::game::eu4::script::walker
