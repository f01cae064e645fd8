/*
 * Checks a set of scope numbers kept as bits in two 64-bit words, along with its algebra and the
 * debug texts of scopes and sets. Numbers 0 to 63 go to the low word and 64 to 127 to the high
 * one. A larger number aborts on insertion but is merely absent on lookup.
 */
#include "kelm/model/scope/scope_set.h"

#include <gtest/gtest.h>

namespace kelm::model::scope {
namespace {

// One scope number with the two words expected for it: 100 belongs to the high word, at bit 100 -
// 64 = 36.
struct BitCase {
  std::uint16_t number;
  std::uint64_t low;
  std::uint64_t high;
};

TEST(ScopeSet, FromSetsTheMembersBit) {
  const BitCase cases[] = {
      {0, 1, 0},
      {1, 2, 0},
      {63, std::uint64_t{1} << 63, 0},
      {64, 0, 1},
      {100, 0, std::uint64_t{1} << 36},
      {127, 0, std::uint64_t{1} << 63},
  };
  for (const BitCase& c : cases) {
    SCOPED_TRACE(c.number);
    const ScopeSet set = ScopeSet::from(ScopeType{c.number});
    EXPECT_EQ(set.low, c.low);
    EXPECT_EQ(set.high, c.high);
    EXPECT_TRUE(set.contains(ScopeType{c.number}));
    EXPECT_EQ(set.size(), 1U);
    EXPECT_FALSE(set.empty());
  }
}

TEST(ScopeSet, FromBeyondCapacityAborts) {
  // 128 is the first number without a bit, and 65535 below is the largest a 16-bit number can
  // hold. Both ways of adding must stop before shifting past the word.
  EXPECT_DEATH((void)ScopeSet::from(ScopeType{128}), "scope index 128 exceeds ScopeSet capacity");
  ScopeSet set;
  EXPECT_DEATH(set.insert(ScopeType{65535}), "scope index 65535 exceeds ScopeSet capacity");
}

TEST(ScopeSet, EmptySetMeansNoScopeAndDiffersFromEverySingleton) {
  const ScopeSet empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.size(), 0U);
  // Starts at 0 on purpose: scope 0 sets bit 0, so its set has low = 1 and stays apart from the
  // empty one.
  for (unsigned n = 0; n < ScopeSet::kCapacity; ++n) {
    EXPECT_NE(empty, ScopeSet::from(ScopeType{static_cast<std::uint16_t>(n)})) << n;
  }
  EXPECT_FALSE(empty.contains(ScopeType{200})) << "out-of-range numbers are simply not members";
}

TEST(ScopeSet, Algebra) {
  ScopeSet a;
  a.insert(ScopeType{0});
  a.insert(ScopeType{64});
  a.insert(ScopeType{5});
  ScopeSet b = ScopeSet::from(ScopeType{5}) | ScopeSet::from(ScopeType{127});

  // 64 was inserted before 5, yet members come out ascending by number.
  EXPECT_EQ(a.members(), (std::vector<ScopeType>{ScopeType{0}, ScopeType{5}, ScopeType{64}}));
  EXPECT_EQ((a | b).size(), 4U);
  EXPECT_EQ(a & b, ScopeSet::from(ScopeType{5}));
  // Only the shared member 5 is taken away; 127 is not in a and has no effect.
  EXPECT_EQ(a - b, ScopeSet::from(ScopeType{0}) | ScopeSet::from(ScopeType{64}));
  EXPECT_TRUE(a.intersects(b));
  EXPECT_FALSE((a - b).intersects(b));
  EXPECT_TRUE((a & b).is_subset_of(a));
  EXPECT_FALSE(a.is_subset_of(b));
  EXPECT_TRUE(ScopeSet{}.is_subset_of(b));

  ScopeSet again = a;
  again.insert(ScopeType{64});
  EXPECT_EQ(again, a) << "inserting a member twice changes nothing";
  EXPECT_EQ(a | ScopeSet{}, a);
  EXPECT_TRUE((a & ScopeSet{}).empty());
}

TEST(ScopeTexts, DebugForms) {
  EXPECT_EQ(debug_string(ScopeType{7}), "ScopeType(7)");
  EXPECT_EQ(debug_string(MaybeScope::unknown()), "Unknown");
  EXPECT_EQ(debug_string(MaybeScope::known(ScopeType{3})), "Known(ScopeType(3))");
  EXPECT_EQ(debug_string(ScopeSet{}), "ScopeSet[]");
  EXPECT_EQ(debug_string(ScopeSet::from(ScopeType{0}) | ScopeSet::from(ScopeType{1}) |
                         ScopeSet::from(ScopeType{70})),
            "ScopeSet[0, 1, 70]");
}

TEST(MaybeScope, Equality) {
  EXPECT_EQ(MaybeScope::unknown(), MaybeScope{});
  EXPECT_EQ(MaybeScope::known(ScopeType{2}), MaybeScope::known(ScopeType{2}));
  EXPECT_NE(MaybeScope::known(ScopeType{2}), MaybeScope::known(ScopeType{3}));
  // Number 0 is a real scope, so a known 0 must not pass for the unknown state.
  EXPECT_NE(MaybeScope::known(ScopeType{0}), MaybeScope::unknown());
  // Pins the numeric tag values, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(MaybeScope::Tag::Known), 0);
  EXPECT_EQ(static_cast<int>(MaybeScope::Tag::Unknown), 1);
}

}  // namespace
}  // namespace kelm::model::scope
