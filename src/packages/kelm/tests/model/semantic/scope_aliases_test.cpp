/*
 * Checks a map from alias names to scopes that may be unknown. Entries iterate in ascending byte
 * order however they arrive, adding a present name keeps its old value, and hinted insertion gives
 * the same map whether or not the hint fits.
 */
#include "kelm/model/semantic/scope_aliases.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::model::semantic {
namespace {

using scope::MaybeScope;
using scope::ScopeType;

// Reads the keys by iterating and does not sort them, so the result shows the map's own order.
std::vector<std::string> aliases_in_order(const ScopeAliases& aliases) {
  std::vector<std::string> out;
  for (const auto& [alias, value] : aliases) out.push_back(alias.str());
  return out;
}

TEST(ScopeAliases, KeepsEntriesInAscendingByteOrderWhateverTheInsertOrder) {
  ScopeAliases aliases;
  aliases["THIS"] = MaybeScope::known(ScopeType(1));
  aliases["ROOT"] = MaybeScope::known(ScopeType(2));
  aliases["FROM"] = MaybeScope::unknown();
  aliases["PREV"] = MaybeScope::known(ScopeType(3));
  aliases["Custom"];  // made Unknown
  EXPECT_EQ(aliases_in_order(aliases), (std::vector<std::string>{"Custom", "FROM", "PREV", "ROOT", "THIS"}));
  EXPECT_EQ(aliases["Custom"], MaybeScope::unknown());
  EXPECT_EQ(aliases.size(), 5u);
}

TEST(ScopeAliases, FindsAndAddsWithoutReplacing) {
  ScopeAliases aliases{{"THIS", MaybeScope::known(ScopeType(1))}};
  EXPECT_TRUE(aliases.contains("THIS"));
  // Keys match by exact bytes, so case matters.
  EXPECT_FALSE(aliases.contains("this"));
  EXPECT_EQ(aliases.find("ROOT"), aliases.end());

  // On a present key, emplace returns the old entry and false; the new value 9 is dropped.
  const auto [kept, added] = aliases.emplace("THIS", MaybeScope::known(ScopeType(9)));
  EXPECT_FALSE(added);
  EXPECT_EQ(kept->second, MaybeScope::known(ScopeType(1)));
  EXPECT_TRUE(aliases.emplace("FROM", MaybeScope::unknown()).second);
  EXPECT_EQ(aliases.find("FROM")->second, MaybeScope::unknown());
}

TEST(ScopeAliases, ReadersRebuildingInOrderOrNotGetTheSameAliases) {
  ScopeAliases in_order;
  ScopeAliases shuffled;
  const std::vector<ScopeAliases::value_type> entries{
      {"FROM", MaybeScope::unknown()}, {"ROOT", MaybeScope::known(ScopeType(2))}, {"THIS", MaybeScope::known(ScopeType(2))}};
  for (const auto& entry : entries) in_order.emplace_hint(in_order.end(), entry);
  // Here the hint is wrong after the first step: THIS goes in first, and ROOT and FROM then belong
  // before it, not at the end. A hint may save time but must not decide the place.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) shuffled.emplace_hint(shuffled.end(), *it);
  EXPECT_EQ(in_order, shuffled);
  EXPECT_EQ(aliases_in_order(shuffled), (std::vector<std::string>{"FROM", "ROOT", "THIS"}));
}

TEST(ScopeAliases, TheFourWalkerAliasesShareTheirTexts) {
  ScopeAliases a;
  ScopeAliases b;
  a["ROOT"];
  b["ROOT"];
  a["elsewhere"];
  b["elsewhere"];
  // Equal addresses mean that both maps refer to one stored text, not to two equal copies. begin()
  // is ROOT because upper-case 'R' sorts before the 'e' of elsewhere.
  EXPECT_EQ(a.begin()->first.data(), b.begin()->first.data());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kelm::model::semantic
