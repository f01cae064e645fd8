/*
 * Pins the exact bytes that resolution_cache_key hashes and the properties a cache key needs. The
 * helpers u64 and text rebuild the hashed layout independently, so a change to section order,
 * number width or length prefixes fails here. The remaining tests compare keys with each other: a
 * different decision or rule order must change the key, while the insertion order of rules by file
 * must not.
 */
#include "kelm/merge/run/run_cache_key.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::merge::run {
namespace {

using project::ResolutionDecision;
using Kind = ResolutionDecision::Kind;

// The matcher is compiled before the pattern string is moved into the rule; the other order would
// compile a moved-from string.
project::PatternRule pattern_rule(std::string pattern, ResolutionDecision decision) {
  auto file = project::Matcher::compile(pattern).value();
  return project::PatternRule{std::move(decision), std::move(pattern), std::move(file), std::nullopt};
}

// Eight bytes, least significant first, on any host: 3 becomes 03 followed by seven zero bytes.
std::string u64(std::uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// The length goes before the characters, so neighbouring strings cannot run together: "ab" then
// "c" differs from "a" then "bc".
std::string text(std::string_view value) { return u64(value.size()) + std::string(value); }

// Without any rule the label comes back as it is, with no hash appended.
TEST(ResolutionCacheKey, EmptyMapIsTheBaseLabel) {
  EXPECT_EQ(resolution_cache_key("eu4 unknown", project::ResolutionMap{}), "eu4 unknown");
}

TEST(ResolutionCacheKey, OnePatternRuleFeedsTheWholeLayout) {
  project::ResolutionMap map;
  map.pattern_rules.push_back(pattern_rule("common/*.txt", {Kind::PreferCandidate, "", 3}));
  // The label ends in a NUL added as a char, since one inside the literal would end the string
  // early. Each section writes its name and count even when it is empty. The rule's last two
  // numbers are the width of its value in bytes, 8, and the value, 3.
  const std::string fed = std::string("kelm-quorums-pathways-bind-v2") + '\0' + text("by_file") + u64(0) +
                          text("by_conflict_id") + u64(0) + text("mod_priority_boost") + u64(0) +
                          text("pattern_rules") + u64(1) + text("common/*.txt") + text("prefer_candidate") +
                          u64(8) + u64(3);
  EXPECT_EQ(resolution_cache_key("base", map), "base resolutions:" + platform::hash::blake3_hex(fed));
}

TEST(ResolutionCacheKey, BoostsFeedTheirWidthAndSignedValue) {
  project::ResolutionMap map;
  map.mod_priority_boost["m"] = -2;
  // A boost is stored in 4 bytes, not 8: -2 in two's complement is fffffffe, so fe comes first.
  const std::string fed = std::string("kelm-quorums-pathways-bind-v2") + '\0' + text("by_file") + u64(0) +
                          text("by_conflict_id") + u64(0) + text("mod_priority_boost") + u64(1) + text("m") +
                          u64(4) + std::string("\xfe\xff\xff\xff", 4) + text("pattern_rules") + u64(0);
  EXPECT_EQ(resolution_cache_key("base", map), "base resolutions:" + platform::hash::blake3_hex(fed));
}

TEST(ResolutionCacheKey, DistinguishesWhatTheRulesDecide) {
  const auto key_of = [](std::vector<project::PatternRule> rules) {
    project::ResolutionMap map;
    map.pattern_rules = std::move(rules);
    return resolution_cache_key("base", map);
  };
  const auto a = pattern_rule("a/*", {Kind::UseFile, "x.txt"});
  const auto b = pattern_rule("b/*", {Kind::KeepExisting});
  // Same pattern and same payload, so only the kind of decision can separate these two keys.
  EXPECT_NE(key_of({a}), key_of({pattern_rule("a/*", {Kind::UseLiveFile, "x.txt"})}));
  EXPECT_NE(key_of({a, b}), key_of({b, a}));  // file order of pattern rules counts
  // A payload moved between fields must not read the same.
  EXPECT_NE(key_of({pattern_rule("a/*", {Kind::Handler, "ab"})}), key_of({pattern_rule("a/*a", {Kind::Handler, "b"})}));
}

TEST(ResolutionCacheKey, RulesByFileAreHashedInKeyOrder) {
  // Both maps hold the same two entries, inserted in opposite order.
  project::ResolutionMap first;
  first.by_file.emplace("common/b.txt", ResolutionDecision{Kind::PreferMod, "m1"});
  first.by_file.emplace("common/a.txt", ResolutionDecision{Kind::PreferMod, "m2"});
  project::ResolutionMap second;
  second.by_file.emplace("common/a.txt", ResolutionDecision{Kind::PreferMod, "m2"});
  second.by_file.emplace("common/b.txt", ResolutionDecision{Kind::PreferMod, "m1"});
  EXPECT_EQ(resolution_cache_key("base", first), resolution_cache_key("base", second));
  project::ResolutionMap by_id;
  by_id.by_conflict_id.emplace("common/a.txt", ResolutionDecision{Kind::PreferMod, "m2"});
  EXPECT_NE(resolution_cache_key("base", by_id), resolution_cache_key("base", second));
}

}  // namespace
}  // namespace kelm::merge::run
