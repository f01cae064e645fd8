/*
 * Checks the strategies that combine blocks by union: a plain union of children, a union that
 * matches named containers one by one, and the stacking of several inserted windows. Each returns
 * a patch, or nothing when the contributions do not suit it, and most expectations are written as
 * brief text. The last test covers the helpers beneath them: identifier suffixes, duplicate
 * removal, containment and block identity.
 */
#include "kelm/merge/address_patch/patch_merge/block_union.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "merge/address_patch/patch_merge/sibling_fixture.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::patch_merge::block_union_test {
namespace {

using testing::pc;

using namespace patch;
using testing::brief;
using testing::one_line;
using testing::parse_statement;
using testing::parse_statements;

// The key is read from the old statement, and the patch sits at the top level.
ClausewitzPatch replace(const char* from, const char* to) {
  const auto s = parse_statement(from);
  return ReplaceBlock{{}, std::string(s.key()), s, parse_statement(to)};
}

// Keeps a declined merge as nullopt, so a table row can expect either a patch text or nothing with
// one comparison.
std::optional<std::string> brief_of(const std::optional<ClausewitzPatch>& p) {
  return p ? std::optional<std::string>(brief(*p)) : std::nullopt;
}

// A union only adds. A base statement stays even if a mod dropped it, so this strategy cannot
// express a removal.
TEST(BlockUnionTest, UnionBlock) {
  struct Case {
    const char* name;
    std::vector<PatchContribution> contributions;
    std::optional<std::string> merged;
  };
  // In the first row mod c keeps only c, yet a and b survive, and the c that three mods add
  // appears once. In the second row b is listed first, so its { a } is the base; the additions
  // then follow by mod id, c from a before b from b, giving { a c b }. The z in the other base is
  // lost. The union needs at least two contributions, all of them replacements of a block.
  const Case cases[] = {
      {"a statement several mods add is kept once, a removed base statement stays",
       {pc("a", 1, replace("k = { a b }", "k = { a c }")), pc("b", 2, replace("k = { a b }", "k = { a b c }")),
        pc("c", 3, replace("k = { a b }", "k = { c }"))},
       "replace k: k = { a b } -> k = { a b c }"},
      {"equal positions: the base from the first given, the result from the larger mod id",
       {pc("b", 1, replace("k = { a }", "k = { b }")), pc("a", 1, replace("k = { z }", "k = { c }"))},
       "replace k: k = { a } -> k = { a c b }"},
      {"one contribution", {pc("a", 1, replace("k = { a }", "k = { b }"))}, std::nullopt},
      {"an insertion among them",
       {pc("a", 1, replace("k = { a }", "k = { b }")), pc("b", 2, InsertNode{{}, "k", parse_statement("k = { c }")})},
       std::nullopt},
      {"a base that is no block", {pc("a", 1, replace("k = 1", "k = { b }")), pc("b", 2, replace("k = 1", "k = { c }"))},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(brief_of(union_block(c.contributions)), c.merged) << c.name;
}

// Containers are matched by key and name, so changes to different containers merge freely and the
// policy matters when two mods change the same one.
TEST(BlockUnionTest, NamedContainerUnion) {
  using game::eu4::content::NamedContainerPolicy;
  struct Case {
    const char* name;
    NamedContainerPolicy policy;
    std::vector<PatchContribution> contributions;
    std::optional<std::string> merged;
  };
  // One container m named a, the shared starting point for most rows.
  const char* base = "k = { m = { name = a x = 1 } }";
  // Under SuffixRename the base container stays and each mod's version joins it as a copy: mod-1
  // turns a into a_mod_1, and the quoted "a" of m2 matches the same container but keeps its quotes
  // as "a_m2". Without a name child the key is suffixed, m to m_a. Setting x to 2 and to 3
  // declines under Conflict, while OverlayWins keeps the 3 from position 2. A plain scalar beside
  // the containers is not bound by that: v = 2 wins because its position 2 is later, though it is
  // listed first.
  const Case cases[] = {
      {"containers added by two mods", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace(base, "k = { m = { name = a x = 1 } m = { name = b x = 2 } }")),
        pc("b", 2, replace(base, "k = { m = { name = a x = 1 } m = { name = c x = 3 } }"))},
       "replace k: k = { m = { name = a x = 1 } } -> k = { m = { name = a x = 1 } m = { name = b x = 2 } m = { name = c x "
       "= 3 } }"},
      {"the mods diffed against different bases", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace(base, "k = { m = { name = b x = 2 } }")),
        pc("b", 2, replace("k = { m = { name = z } }", "k = { m = { name = c x = 3 } }"))},
       std::nullopt},
      {"no keyed block", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace("k = { a = 1 }", "k = { a = 2 }")), pc("b", 2, replace("k = { a = 1 }", "k = { a = 3 }"))},
       std::nullopt},
      {"one container changed twice, renamed copies", NamedContainerPolicy::SuffixRename,
       {pc("mod-1", 1, replace(base, "k = { m = { name = a x = 2 } }")),
        pc("m2", 2, replace(base, "k = { m = { name = \"a\" x = 3 } }"))},
       "replace k: k = { m = { name = a x = 1 } } -> k = { m = { name = a x = 1 } m = { name = a_mod_1 x = 2 } m = { name "
       "= \"a_m2\" x = 3 } }"},
      {"without a name child the key takes the suffix", NamedContainerPolicy::SuffixRename,
       {pc("a", 1, replace("k = { m = { x = 1 } }", "k = { m = { x = 2 } }")),
        pc("b", 2, replace("k = { m = { x = 1 } }", "k = { m = { x = 3 } }"))},
       "replace k: k = { m = { x = 1 } } -> k = { m = { x = 1 } m_a = { x = 2 } m_b = { x = 3 } }"},
      {"additions to one container merge against the base", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace(base, "k = { m = { name = a x = 1 y = 2 } }")),
        pc("b", 2, replace(base, "k = { m = { name = a x = 1 z = 3 } }"))},
       "replace k: k = { m = { name = a x = 1 } } -> k = { m = { name = a x = 1 y = 2 z = 3 } }"},
      {"one key set to two values", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace(base, "k = { m = { name = a x = 2 } }")),
        pc("b", 2, replace(base, "k = { m = { name = a x = 3 } }"))},
       std::nullopt},
      {"the overlay wins", NamedContainerPolicy::OverlayWins,
       {pc("a", 1, replace(base, "k = { m = { name = a x = 2 } }")),
        pc("b", 2, replace(base, "k = { m = { name = a x = 3 } }"))},
       "replace k: k = { m = { name = a x = 1 } } -> k = { m = { name = a x = 3 } }"},
      {"a scalar set twice: the later position wins", NamedContainerPolicy::Conflict,
       {pc("b", 2, replace("k = { m = { name = a } v = 1 }", "k = { m = { name = a } v = 2 }")),
        pc("a", 1, replace("k = { m = { name = a } v = 1 }", "k = { m = { name = a } v = 3 }"))},
       "replace k: k = { m = { name = a } v = 1 } -> k = { m = { name = a } v = 2 }"},
      {"nested named containers merge level by level", NamedContainerPolicy::Conflict,
       {pc("a", 1, replace("k = { m = { name = a n = { name = p } } }", "k = { m = { name = a n = { name = p } n = { name = q } } }")),
        pc("b", 2, replace("k = { m = { name = a n = { name = p } } }", "k = { m = { name = a n = { name = p } n = { name = r } } }"))},
       "replace k: k = { m = { name = a n = { name = p } } } -> k = { m = { name = a n = { name = p } n = { name = q } n = "
       "{ name = r } } }"},
  };
  for (const auto& c : cases) {
    game::eu4::content::MergePolicies policies;
    // Only this policy varies; the others keep their defaults.
    policies.named_container = c.policy;
    EXPECT_EQ(brief_of(named_container_union(c.contributions, policies)), c.merged) << c.name;
  }
}

// Stacking is for insertions of the same window by several mods, and keeps the windows as layers
// instead of merging their children.
TEST(BlockUnionTest, ScrollStack) {
  const auto window = [](const char* text) { return InsertNode{{}, "w", parse_statement(text)}; };
  const char* one = "w = { name = main x = 1 }";
  const std::vector<PatchContribution> single = {pc("a", 1, window(one))};
  // A single window has nothing to stack and comes back unchanged, with no layer added.
  EXPECT_EQ(brief_of(scroll_stack(single)), "insert w " + one_line({parse_statement(one)}));

  const std::vector<PatchContribution> two = {pc("a", 1, window(one)), pc("b", 2, window("w = { name = main y = 2 }"))};
  const auto stacked = scroll_stack(two);
  ASSERT_TRUE(stacked.has_value());
  const auto* insert = std::get_if<InsertNode>(&*stacked);
  ASSERT_NE(insert, nullptr);
  // Looks for the layer name prefix alone, so the exact layout of the stacked window is left open
  // by this test.
  EXPECT_NE(one_line({insert->statement}).find("kelm_scroll_layer_"), std::string::npos);

  // One replacement among the insertions is enough to decline.
  const std::vector<PatchContribution> mixed = {pc("a", 1, window(one)),
                                                pc("b", 2, replace("w = { name = main }", "w = { name = main y = 1 }"))};
  EXPECT_FALSE(scroll_stack(mixed).has_value());
  // An empty first window declines as well, even though the second one has content.
  const std::vector<PatchContribution> empty_first = {pc("a", 1, window("w = { }")), pc("b", 2, window(one))};
  EXPECT_FALSE(scroll_stack(empty_first).has_value());
}

TEST(BlockUnionTest, Helpers) {
  std::string text;
  // The dash, the dot and the space each become an underscore, which lets a mod id serve as part
  // of a name or key.
  push_identifier_text("mod-1.x y", text);
  EXPECT_EQ(text, "mod_1_x_y");

  // The suffix goes inside existing quotes. A name whose value is a block, and children with other
  // keys, are left alone.
  EXPECT_EQ(one_line(suffix_name_children(parse_statements("name = a name = \"b\" name = { c } x = 1"), "s")),
            "name = a_s name = \"b_s\" name = { c } x = 1");

  // Quotes and trailing comments do not make a statement new: a = "FRA" # two matches a = FRA #
  // one, and the copy already there stays with its comment. A different value does, so a = 2 is
  // added beside it. The second c is dropped because statements added in this same call count as
  // present too.
  std::vector<AstStatement> out = parse_statements("a = FRA # one");
  push_unique_statements(parse_statements("a = \"FRA\" # two\n b = 1 c a = 2 c"), out);
  EXPECT_EQ(one_line(out), "a = FRA # one b = 1 c a = 2");

  struct Contains {
    const char* a;
    const char* b;
    bool contained;
  };
  // Asks whether the first block holds the content of the second, so swapping the sides can change
  // the answer. Comments and empty blocks demand nothing. Quotes are ignored for a word such as
  // FRA but not for yes, which is a boolean only when unquoted.
  const Contains contains[] = {
      {"k = { a = 1 b = 2 }", "k = { a = 1 }", true},
      {"k = { a = 1 }", "k = { a = 1 b = 2 }", false},
      {"k = { a = 1 }", "k = { }", true},
      {"k = { a = 1 }", "k = { x = { } # c\n }", true},
      {"k = { a = yes }", "k = { a = \"yes\" }", false},
      {"k = { a = FRA }", "k = { a = \"FRA\" }", true},
      {"k = 1", "k = 1", true},
      {"k = 1", "j = 1", false},
  };
  for (const auto& c : contains)
    EXPECT_EQ(block_contains(parse_statement(c.a), parse_statement(c.b)), c.contained) << c.a << " / " << c.b;

  struct Identities {
    const char* statements;
    bool named;
    bool consistent;
  };
  // Two blocks may share an identity only if their bodies agree: x = 1 and x = 2 under the same
  // name fail both checks, while exact copies pass. Without any block nothing can clash, so the
  // list is consistent though not named. Blocks lacking a name are told apart by key, as m and n
  // are.
  const Identities identities[] = {
      {"m = { name = a } m = { name = b }", true, true},
      {"m = { name = a x = 1 } m = { name = a x = 2 }", false, false},
      {"m = { name = a x = 1 } m = { name = a x = 1 }", true, true},
      {"a = 1 b", false, true},
      {"m = { x = 1 } n = { x = 1 }", true, true},
  };
  for (const auto& c : identities) {
    const auto statements = parse_statements(c.statements);
    EXPECT_EQ(has_named_block_identities(statements), c.named) << c.statements;
    EXPECT_EQ(named_block_identities_consistent(statements), c.consistent) << c.statements;
  }
  // Key and name are joined by a null byte, and the name is found in any position and loses its
  // quotes. The length 3 is needed here, since a plain literal would end at that byte and compare
  // as "m".
  EXPECT_EQ(block_identity(parse_statement("m = { x = 1 name = \"a\" }")), std::string("m\0a", 3));
  EXPECT_EQ(block_identity(parse_statement("m = 1")), "m");
  // Without a key there is no identity, even when a name is present.
  EXPECT_EQ(block_identity(parse_statement("{ name = a }")), std::nullopt);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge::block_union_test
