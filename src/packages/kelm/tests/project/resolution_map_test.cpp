/*
 * Pins how `[[resolutions]]` entries become a ResolutionMap and how lookups choose among its
 * rules. The map tests build ResolutionEntry values from selectors and actions, pass them to
 * ResolutionMap::from_entries, and check either the error text or the resulting decisions. A
 * lookup tries the conflict id first, then the exact file, then the patterns in list order, where
 * the first match wins. Smaller tests cover the split of match text into a file side and an
 * address side, the conflict id hash, and the JSON form of AppliedDepOverride.
 */
#include "kelm/project/resolution/resolution_map.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kelm/project/applied_dep_override.h"

namespace kelm::project {
namespace {

using Kind = ResolutionDecision::Kind;

// Sets the one field that `selector` names and no action, so the result is not yet a valid entry.
// A misspelled selector leaves the entry blank, which from_entries then refuses for having no
// selector. File values go through the game path parser, so they must be valid game paths.
ResolutionEntry entry(std::string_view selector, std::string_view value) {
  ResolutionEntry e;
  if (selector == "file") e.file = model::game_path::GamePathBuf::parse(value).value();
  if (selector == "conflict_id") e.conflict_id = std::string(value);
  if (selector == "mod") e.mod = std::string(value);
  if (selector == "match") e.match = std::string(value);
  return e;
}

// Returns a changed copy, so calls can be nested to set several fields. `Field` and `V` are
// deduced separately: the value's type need not equal the field's, only be assignable to it.
template <typename Field, typename V>
ResolutionEntry with(ResolutionEntry e, Field ResolutionEntry::*field, V value) {
  e.*field = value;
  return e;
}

// The checks run in a fixed order, and an entry that breaks several rules reports the first. For
// example, boost(keep(file)) both combines two actions and lacks a mod selector, and the selector
// message wins; with a mod selector the combination message appears instead.
TEST(ResolutionMap, RefusesInvalidCombinationsInOrder) {
  // Each of these lambdas sets one action on top of what the entry already has, so
  // prefer(keep(...)) is an entry with two actions.
  const auto keep = [](ResolutionEntry e) { return with(std::move(e), &ResolutionEntry::keep_existing, std::optional(true)); };
  const auto prefer = [](ResolutionEntry e) {
    return with(std::move(e), &ResolutionEntry::prefer_mod, std::optional<std::string>("m"));
  };
  const auto boost = [](ResolutionEntry e) {
    return with(std::move(e), &ResolutionEntry::priority_boost, std::optional<std::int32_t>(5));
  };
  const auto candidate = [](ResolutionEntry e, std::uint64_t n) {
    return with(std::move(e), &ResolutionEntry::prefer_candidate, std::optional(n));
  };
  const auto policy = [](ResolutionEntry e) {
    return with(std::move(e), &ResolutionEntry::policy, std::optional(ResolutionPolicy::CwtSuggested));
  };
  const auto handler = [](ResolutionEntry e) {
    return with(std::move(e), &ResolutionEntry::handler, std::optional<std::string>("last_writer"));
  };
  // Starts from an entry that would pass on its own, so the added `match` is its only fault.
  auto two_selectors = keep(entry("file", "common/x.txt"));
  two_selectors.match = "common/*";
  const struct {
    ResolutionEntry e;
    std::string_view message;
  } cases[] = {
      {ResolutionEntry{}, "exactly one selector (file, conflict_id, mod, match) must be set"},
      {two_selectors, "exactly one selector (file, conflict_id, mod, match) must be set"},
      {with(entry("file", "a.txt"), &ResolutionEntry::keep_existing, std::optional(false)), "keep_existing must be true when set"},
      {entry("mod", "m"), "mod selector requires priority_boost action"},
      {prefer(boost(entry("mod", "m"))),
       "priority_boost cannot be combined with prefer_mod, prefer_candidate, use_file, keep_existing, handler, or policy"},
      {boost(keep(entry("file", "a.txt"))), "priority_boost requires mod selector"},
      {handler(entry("file", "a.txt")), "handler action requires match selector"},
      {policy(entry("conflict_id", "abcd1234")), "policy action requires file selector or match selector"},
      {candidate(entry("file", "a.txt"), 1), "prefer_candidate requires an exact conflict_id selector"},
      {candidate(entry("conflict_id", "abcd1234"), 0), "prefer_candidate is one-based and must be at least 1"},
      {prefer(keep(entry("file", "a.txt"))),
       "exactly one action (prefer_mod, prefer_candidate, use_file, keep_existing, handler, policy) must be set"},
      {entry("file", "a.txt"),
       "exactly one action (prefer_mod, prefer_candidate, use_file, keep_existing, handler, policy) must be set"},
      {keep(entry("match", "common/*")), "keep_existing action requires file selector"},
      {policy(entry("match", "a::b")), "policy action does not support address-constrained match selectors"},
      {prefer(entry("match", "re:")), "regex pattern side cannot be empty after `re:` prefix"},
      {prefer(entry("match", "re: ")), "regex pattern side cannot be empty after `re:` prefix"},
      {prefer(entry("match", "re:(")), "invalid regex `(`: missing ): ("},
      {prefer(entry("match", "::x")), "match pattern file side cannot be empty (use `**` to match everything)"},
      {prefer(entry("match", "  ")), "match pattern cannot be empty"},
      {prefer(entry("match", "common/[a")), "invalid glob `common/[a`: unclosed character class; missing ']'"},
  };
  for (const auto& c : cases) {
    // A valid entry stands first, so the expected `entry 2` shows that the message counts entries
    // from one and names the failing one.
    const std::vector<ResolutionEntry> entries{prefer(entry("conflict_id", "00000000")), c.e};
    const auto map = ResolutionMap::from_entries(entries);
    ASSERT_FALSE(map) << c.message;
    EXPECT_EQ(map.error(), fmt::format("invalid [[resolutions]] entry 2: {}", c.message));
  }
  // `a::` has an empty address side and so counts as a pattern without an address, which is why
  // the policy action is accepted here but refused for `a::b`.
  const std::vector<ResolutionEntry> valid{policy(entry("file", "a.txt")), policy(entry("match", "a::")),
                                           boost(entry("mod", "m")), candidate(entry("conflict_id", "x"), 2)};
  const auto map = ResolutionMap::from_entries(valid);
  ASSERT_TRUE(map) << map.error();
  // The two policy entries are accepted but leave no rule in either container.
  EXPECT_TRUE(map->by_file.empty());
  EXPECT_TRUE(map->pattern_rules.empty());
  EXPECT_EQ(map->mod_priority_boost.at("m"), 5);
  // The entry's candidate number is one-based and the stored index is zero-based, so 2 becomes 1.
  // This is why 0 is refused above.
  EXPECT_EQ(map->by_conflict_id.at("x"), (ResolutionDecision{Kind::PreferCandidate, "", 1}));
}

// The rules overlap on purpose: common/ideas/a.txt is matched by the file rules and by several
// patterns, so the mod name in the decision tells which rule answered.
TEST(ResolutionMap, LookupPrecedence) {
  const auto prefer = [](ResolutionEntry e, std::string mod) {
    return with(std::move(e), &ResolutionEntry::prefer_mod, std::optional(mod));
  };
  const std::vector<ResolutionEntry> entries{
      prefer(entry("file", "common/ideas/a.txt"), "early"),
      prefer(entry("file", "common/ideas/a.txt"), "file"),
      prefer(entry("conflict_id", "c0ffee00"), "id"),
      prefer(entry("match", "common/ideas/* :: re:^ideas/"), "addressed"),
      prefer(entry("match", "common/ideas/*"), "first-pattern"),
      prefer(entry("match", "**"), "second-pattern"),
      prefer(entry("match", "re:events"), "regex"),
  };
  const auto map = ResolutionMap::from_entries(entries).value();
  // Take common/ideas/sub/b.txt: no id or file rule fits, so patterns are tried in list order.
  // Address `ideas/x` satisfies `re:^ideas/` and gives `addressed`; an empty address passes that
  // rule over and gives `first-pattern`. `**` matches even an empty file, so the `re:events` rule
  // listed after it is never reached.
  const struct {
    std::string_view file, id, address, mod;
  } cases[] = {
      {"common/ideas/a.txt", "c0ffee00", "", "id"},
      {"common/ideas/a.txt", "other", "ideas/x", "file"},  // a later file rule replaces an earlier one
      {"common/ideas/sub/b.txt", "other", "ideas/x", "addressed"},  // `*` crosses '/'
      {"common/ideas/sub/b.txt", "other", "", "first-pattern"},      // empty address skips addressed rules
      {"common/ideas/b.txt", "other", "other/x", "first-pattern"},
      {"Common/Ideas/b.txt", "other", "", "second-pattern"},         // case-sensitive
      {"", "", "", "second-pattern"},
  };
  for (const auto& c : cases) {
    const auto decision = map.lookup(c.file, c.id, c.address);
    ASSERT_TRUE(decision) << c.file;
    EXPECT_EQ(decision->text, c.mod) << c.file << " " << c.address;
  }
  // Uses a map of its own, because in the one above the `**` rule would answer where this test
  // needs a miss.
  const auto regex = ResolutionMap::from_entries(std::vector{prefer(entry("match", "re:ideas"), "r")}).value();
  EXPECT_TRUE(regex.lookup("common/ideas/x.txt", "", ""));  // unanchored
  EXPECT_FALSE(regex.lookup("common/events/x.txt", "", ""));
}

// lookup_paths takes several names for the same conflict. A file rule for one of them beats a
// pattern that matches another, and between file rules the order of the given paths decides.
TEST(ResolutionMap, AConflictKnownBySeveralPaths) {
  const auto prefer = [](ResolutionEntry e, std::string mod) {
    return with(std::move(e), &ResolutionEntry::prefer_mod, std::optional(mod));
  };
  const auto map = ResolutionMap::from_entries(std::vector{prefer(entry("match", "common/ideas/0*"), "pattern"),
                                                           prefer(entry("file", "common/ideas/01_b.txt"), "second"),
                                                           prefer(entry("file", "common/ideas/00_a.txt"), "first")})
                       .value();
  // In the first row 01_b.txt stands before 00_a.txt in the list, so its rule gives `second`
  // although 00_a.txt sorts first. The pattern `common/ideas/0*` fits both names but is not
  // consulted. The zzz name does not match it, so alone it yields no decision.
  const struct {
    std::vector<std::string_view> files;
    std::optional<std::string_view> mod;
  } cases[] = {
      {{"common/ideas/zzz_kelm_ideas.txt", "common/ideas/01_b.txt", "common/ideas/00_a.txt"}, "second"},  // path order
      {{"common/ideas/zzz_kelm_ideas.txt", "common/ideas/02_c.txt"}, "pattern"},  // file rules before patterns
      {{"common/ideas/zzz_kelm_ideas.txt"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decision = map.lookup_paths(c.files, "id", "");
    EXPECT_EQ(decision ? std::optional<std::string_view>(decision->text) : std::nullopt, c.mod) << c.files.size();
  }
}

// Finds file and match rules that fit none of the merge's paths, such as a mistyped file name.
// Conflict id and mod rules are left out of the result, since a list of paths cannot show whether
// they apply.
TEST(ResolutionMap, RulesThatNameNoFileOfTheMerge) {
  const auto prefer = [](ResolutionEntry e) { return with(std::move(e), &ResolutionEntry::prefer_mod, std::optional<std::string>("m")); };
  const auto boost = with(entry("mod", "m"), &ResolutionEntry::priority_boost, std::optional(1));
  const auto map = ResolutionMap::from_entries(std::vector{
                                                   prefer(entry("file", "common/ideas/00_a.txt")),
                                                   prefer(entry("file", "common/ideas/typo.txt")),
                                                   prefer(entry("conflict_id", "c0ffee00")),  // known only at a conflict
                                                   boost,
                                                   prefer(entry("match", "common/ideas/*")),
                                                   prefer(entry("match", "events/* :: x")),
                                               })
                       .value();
  const std::vector<std::string> paths = {"common/ideas/00_a.txt", "common/ideas/zzz_kelm_ideas.txt"};
  EXPECT_EQ(map.rules_matching_no_path(paths),
            (std::vector<std::string>{"file `common/ideas/typo.txt`", "match `events/* :: x`"}));
  EXPECT_TRUE(ResolutionMap{}.rules_matching_no_path(paths).empty());
}

// The text is split at the first `::` and both sides are trimmed, so ` a::b::c ` gives file `a`
// and address `b::c`. An address side of blanks means no address constraint, and `re` without a
// colon is an ordinary glob.
TEST(ResolutionMap, MatchPatternSides) {
  const auto pattern = parse_match_dsl(" a::b::c ").value();
  EXPECT_TRUE(pattern.file.is_match("a"));
  ASSERT_TRUE(pattern.address);
  EXPECT_TRUE(pattern.address->is_match("b::c"));
  EXPECT_FALSE(parse_match_dsl("a ::  ").value().address);
  EXPECT_TRUE(parse_match_dsl("re:^x$").value().file.is_regex());
  EXPECT_FALSE(parse_match_dsl("re").value().file.is_regex());
}

TEST(ResolutionMap, ConflictIdIsTheBlake3Prefix) {
  // b3sum of two zero bytes: printf '\0\0' | b3sum
  EXPECT_EQ(compute_conflict_id("", "", ""), "1ad48f49");
  // The zero bytes between the fields keep shifted values apart: plain concatenation would hash
  // `a` in both calls and give equal ids.
  EXPECT_NE(compute_conflict_id("a", "", ""), compute_conflict_id("", "a", ""));
}

// The note is left out when the override is built from config, so two entries that differ only in
// their note compare equal. ordered_json keeps insertion order, which makes the exact dump, with
// mod_id first, a fixed expectation.
TEST(AppliedDepOverride, DropsTheNoteAndWritesJson) {
  const auto with_note = AppliedDepOverride::config({"a", "b", "why"});
  EXPECT_EQ(with_note, AppliedDepOverride::config({"a", "b", std::nullopt}));
  nlohmann::ordered_json json = with_note;
  EXPECT_EQ(json.dump(), R"({"mod_id":"a","dep_id":"b","source":"config"})");
  json = AppliedDepOverride{"x", "y", DepOverrideSource::Cli};
  EXPECT_EQ(json.dump(), R"({"mod_id":"x","dep_id":"y","source":"cli"})");
}

}  // namespace
}  // namespace kelm::project
