/*
 * Checks the table of parameter contracts for named effects, and the check that turns a contract
 * into messages about the parameters a call leaves unbound. A contract is looked up by effect
 * name, then handed to unbound_parameters with that name and the set of parameters given; an empty
 * result means that the call satisfies it. The table is treated as fixed data: its size, order,
 * selected entries and fingerprint are compared with literal values, so an edit to a contract has
 * to be matched here.
 */
#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelm::game::eu4::analysis::param_contracts {
namespace {

using Names = std::vector<std::string>;

TEST(ParamContracts, RegistryHoldsFortyContractsInByteOrder) {
  const auto& registry = registered_param_contracts();
  ASSERT_EQ(registry.size(), 40u);
  // Uppercase letters sort before lowercase ones in byte order, so the EE_ name leads the map.
  EXPECT_EQ(registry.begin()->first, "EE_change_variable");
  EXPECT_EQ(registry.rbegin()->first, "unlock_estate_privilege");
  // No registered contract has conditional requirements, so that rule is exercised further down on
  // contracts built by hand.
  for (const auto& [name, contract] : registry) EXPECT_TRUE(contract.conditional_required.empty()) << name;
  EXPECT_EQ(registry.at("create_general_with_pips").optional,
            (Names{"add_fire", "add_shock", "add_manuever", "add_siege", "name", "culture"}));
  // Parameter lists keep their declared order: sorted by bytes, "10" would come right after "1"
  // instead of last.
  EXPECT_EQ(registry.at("pick_best_tags").optional, (Names{"scope", "1", "2", "3", "4", "5", "10"}));
}

TEST(ParamContracts, LookupIsExact) {
  const auto claims = lookup_param_contract("give_claims");
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ(*claims, (ParamContract{{}, {}, {{"area", "region", "province", "id"}}, {}}));
  EXPECT_FALSE(lookup_param_contract("Give_claims").has_value());
  EXPECT_FALSE(lookup_param_contract("give_claims ").has_value());
  EXPECT_FALSE(lookup_param_contract("give_cores").has_value());
  EXPECT_FALSE(lookup_param_contract("").has_value());
}

TEST(ParamContracts, ComplexDynamicEffects) {
  const auto plain = lookup_param_contract("complex_dynamic_effect");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->required_all, (Names{"first_custom_tooltip", "first_limit", "first_effect"}));
  // The entries run in threes (custom_tooltip, limit, effect) from second on: eighth starts at 18,
  // so its limit is at 19, nineth starts at 21 and tenth ends at 26. Three more entries bring the
  // total to 30. The odd spellings are literal parameter names and must match exactly.
  ASSERT_EQ(plain->optional.size(), 30u);
  EXPECT_EQ(plain->optional.front(), "second_custom_tooltip");
  EXPECT_EQ(plain->optional[19], "eighth_limit");
  EXPECT_EQ(plain->optional[21], "nineth_custom_tooltip");
  EXPECT_EQ(plain->optional[26], "tenth_effect");
  EXPECT_EQ(plain->optional.back(), "eigth_effect");
  EXPECT_TRUE(plain->one_of_groups.empty());

  const auto combined = lookup_param_contract("complex_dynamic_effect_without_alternative");
  ASSERT_TRUE(combined.has_value());
  ASSERT_EQ(combined->optional.size(), 31u);
  EXPECT_EQ(combined->optional.back(), "combined_effect");
  EXPECT_EQ(Names(combined->optional.begin(), combined->optional.end() - 1), plain->optional);
  EXPECT_EQ(complex_dynamic_effect_contract(true), *combined);
}

struct CallCase {
  const char* effect;
  // Unordered, so the order of the expected messages can come only from the contract.
  std::unordered_set<std::string> given;
  Names expected;
};

TEST(ParamContracts, UnboundParameters) {
  // Messages for missing required parameters come first, then those for one-of groups. Unknown
  // names and several members of one group at once raise nothing, while names that differ in case
  // count as missing.
  const CallCase cases[] = {
      {"give_claims", {}, {"unbound parameter: give_claims requires at least one of: area|region|province|id"}},
      {"give_claims", {"province"}, {}},
      {"build_as_many_as_possible",
       {"cost"},
       {"unbound parameter: build_as_many_as_possible missing pick_best_function",
        "unbound parameter: build_as_many_as_possible missing new_building",
        "unbound parameter: build_as_many_as_possible missing speed",
        "unbound parameter: build_as_many_as_possible requires at least one of: upgrade_target|construct_new"}},
      {"EE_change_variable", {"which", "add", "unrelated", "subtract"}, {}},
      {"EE_change_variable", {"WHICH", "Add"}, {"unbound parameter: EE_change_variable missing which",
                                                "unbound parameter: EE_change_variable requires at least one of: add|subtract|divide|multiply"}},
      {"ME_distribute_development", {"type", "amount", "limit"}, {}},
  };
  for (const auto& c : cases) {
    const auto contract = lookup_param_contract(c.effect);
    ASSERT_TRUE(contract.has_value()) << c.effect;
    EXPECT_EQ(unbound_parameters(*contract, c.effect, c.given), c.expected) << c.effect;
  }
}

TEST(ParamContracts, ConditionalRequirementsAndEmptyLists) {
  ParamContract c;
  c.conditional_required = {{"a", {"b", "c"}}};
  EXPECT_EQ(unbound_parameters(c, "X", {"a"}),
            (Names{"unbound parameter: X requires at least one of these when a is provided: b|c"}));
  EXPECT_TRUE(unbound_parameters(c, "X", {}).empty());
  EXPECT_TRUE(unbound_parameters(c, "X", {"a", "c"}).empty());

  ParamContract never;
  // A group with no alternatives can never be satisfied, so it is reported with nothing after the
  // colon.
  never.one_of_groups = {{}};
  never.conditional_required = {{"a", {}}};
  EXPECT_EQ(unbound_parameters(never, "Y", {"a"}),
            (Names{"unbound parameter: Y requires at least one of: ",
                   "unbound parameter: Y requires at least one of these when a is provided: "}));
}

TEST(ParamContracts, FingerprintIsStableSixteenHexDigits) {
  const std::string& first = param_contract_registry_fingerprint();
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string other;
  std::thread t([&] { other = param_contract_registry_fingerprint(); });
  t.join();
  EXPECT_EQ(other, first);
  // Fixed across runs and builds: any change of a registered contract must show up here.
  EXPECT_EQ(first, "1a764f441951929f");  // computed apart from this code over the same table
}

}  // namespace
}  // namespace kelm::game::eu4::analysis::param_contracts
