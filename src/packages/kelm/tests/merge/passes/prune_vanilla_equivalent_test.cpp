/*
 * Checks the pass that removes merged statements which mean the same as a base game statement.
 * Each test parses a base text and a merged text, describes the content family, and compares the
 * surviving statements and the dropped count. The family's settings decide the outcome: its merge
 * key source says which statements may be matched, and its duplicate and dedup policies say
 * whether pruning may happen at all. The first test varies key source and duplicate policy under a
 * fixed dedup policy, and the second varies the dedup policy.
 */
#include "kelm/merge/passes/prune_vanilla_equivalent.h"

#include <gtest/gtest.h>

#include <array>

#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::passes {
namespace {

namespace content = game::eu4::content;
namespace key_source = content::key_source;
using address_patch::testing::one_line;
using address_patch::testing::parse_statements;

// For the named container case: inside ideas, an idea entry is identified by its name field.
constexpr std::array<std::string_view, 1> kContainers = {"ideas"};
constexpr std::array<std::string_view, 1> kChildTypes = {"idea"};

// Builds a family with a module load policy, leaving the key source and the handling of duplicates
// to the caller.
content::ContentFamilyDescriptor family(std::optional<content::MergeKeySource> source,
                                        content::DuplicateDefinitionsPolicy duplicates) {
  auto d = content::ContentFamilyDescriptor::prefix("common/test", "common/test");
  content::DefinitionModulePolicy module;
  module.duplicate_definitions = duplicates;
  module.output_path = "common/test/zzz_kelm_test.txt";
  module.namespace_prefix = "common/test";
  d.load_policy = module;
  d.merge_key_source = std::move(source);
  // One of the two policies that permit pruning. Under None or CrossFileOnly, the cases below that
  // expect a drop would keep everything.
  d.capabilities.dedup_policy = content::DedupPolicy::PerEntryOnly;
  return d;
}

// In each case, kept is what must remain of merged after pruning against base, and dropped is the
// number of statements removed. A statement goes only if it has a key, and a base statement with
// the same key has equal content.
TEST(PruneVanillaEquivalentTest, DropsWhatEqualsTheBaseGame) {
  using enum content::DuplicateDefinitionsPolicy;
  struct Case {
    std::string_view name;
    std::optional<content::MergeKeySource> source;
    content::DuplicateDefinitionsPolicy duplicates;
    std::string_view base;
    std::string_view merged;
    std::string_view kept;
    std::size_t dropped;
  };
  // The count includes nested entries. In the named container case it is 2: idea x inside ideas,
  // and the top-level solo, which is matched by its own key. An emptied country_decisions counts 1
  // for its child d1, while the container itself stays.
  const std::vector<Case> cases = {
      {"a later definition wins: untouched", key_source::AssignmentKey{}, LaterDefinitionWins, "a = { x = 1 }",
       "a = { x = 1 }", "a = { x = 1 }", 0},
      {"no merge key source: untouched", std::nullopt, PreserveAll, "a = { x = 1 }", "a = { x = 1 }",
       "a = { x = 1 }", 0},
      {"leaf paths: untouched", key_source::LeafPath{}, PreserveAll, "a = { x = 1 }", "a = { x = 1 }",
       "a = { x = 1 }", 0},
      {"assignment key, equal: dropped", key_source::AssignmentKey{}, PreserveAll, "a = { x = 1 } b = { y = 2 }",
       "a = { x = 1 } b = { y = 3 }", "b = { y = 3 }", 1},
      {"assignment key, one value differs: kept", key_source::AssignmentKey{}, PreserveAll, "a = { x = 1 y = 2 }",
       "a = { x = 1 y = 3 }", "a = { x = 1 y = 3 }", 0},
      {"equal content under another key: kept", key_source::AssignmentKey{}, PreserveAll, "a = { x = 1 }",
       "b = { x = 1 }", "b = { x = 1 }", 0},
      {"comments inside blocks do not count", key_source::AssignmentKey{}, PreserveAll, "a = { x = 1 }",
       "a = { # note\n x = 1 }", "", 1},
      {"top-level comments and items stay", key_source::AssignmentKey{}, PreserveAll, "a = { x = 1 } item",
       "# note\nitem a = { x = 1 }", "# note\nitem", 1},
      {"two base statements with one key: either matches", key_source::AssignmentKey{}, PreserveAll,
       "a = { x = 1 } a = { x = 2 }", "a = { x = 2 } a = { x = 3 }", "a = { x = 3 }", 1},
      {"field value keys", key_source::FieldValue{"id"}, PreserveAll, "e = { id = 1 t = a } e = { id = 2 t = b }",
       "e = { id = 2 t = b } e = { id = 1 t = c }", "e = { id = 1 t = c }", 1},
      {"field value: a block-valued field is no key", key_source::FieldValue{"id"}, PreserveAll,
       "e = { id = { 1 } }", "e = { id = { 1 } }", "e = { id = { 1 } }", 0},
      {"decision container keeps what differs", key_source::ContainerChildKey{}, PreserveAll,
       "country_decisions = { d1 = { a = 1 } d2 = { b = 1 } }", "country_decisions = { d1 = { a = 1 } d2 = { b = 2 } }",
       "country_decisions = { d2 = { b = 2 } }", 1},
      {"decision container kept when emptied", key_source::ContainerChildKey{}, PreserveAll,
       "country_decisions = { d1 = { a = 1 } }", "country_decisions = { d1 = { a = 1 } }", "country_decisions = { }", 1},
      {"container child keys: other top-level keys are no key", key_source::ContainerChildKey{}, PreserveAll,
       "other = { a = 1 }", "other = { a = 1 }", "other = { a = 1 }", 0},
      {"entries keyed by field inside named containers",
       key_source::ContainerChildFieldValue{kContainers, "name", kChildTypes}, PreserveAll,
       "ideas = { idea = { name = x v = 1 } idea = { name = y v = 1 } } solo = { v = 1 }",
       "ideas = { idea = { name = x v = 1 } idea = { name = y v = 2 } } solo = { v = 1 }",
       "ideas = { idea = { name = y v = 2 } }", 2},
      {"an entry matches only under its own container", key_source::ContainerChildKey{}, PreserveAll,
       "country_decisions = { d1 = { a = 1 } }", "province_decisions = { d1 = { a = 1 } }",
       "province_decisions = { d1 = { a = 1 } }", 0},
  };
  for (const Case& c : cases) {
    const auto base = parse_statements(c.base);
    const auto out = prune_vanilla_equivalent_statements(parse_statements(c.merged), base,
                                                          family(c.source, c.duplicates), "common/test/a.txt");
    // Both sides go through the parser and one_line, so the comparison does not depend on how the
    // case texts are laid out.
    EXPECT_EQ(one_line(out.statements), one_line(parse_statements(c.kept))) << c.name;
    EXPECT_EQ(out.dropped, c.dropped) << c.name;
  }
}

// Runs four policies, with and without a module policy, over three merged texts, 24 combinations
// in all. A drop needs both a policy with per-entry dedup and equal meaning. Order inside OR,
// comments and layout do not change the meaning, but x = 2 in place of x = 1 does.
TEST(PruneVanillaEquivalentTest, TheDedupPolicyDecidesAndMeaningCounts) {
  using enum content::DedupPolicy;
  struct Merged {
    std::string_view label;
    std::string_view text;
    bool equal;  // means what the base game's statement means
  };
  const std::vector<Merged> merged = {
      {"equal", "a = { x = 1 OR = { c = yes d = yes } }", true},
      {"equal in meaning, written differently", "a = {\n  # note\n  x = 1\n  OR = { d = yes c = yes }\n}", true},
      {"different", "a = { x = 2 OR = { c = yes d = yes } }", false},
  };
  // The flag says whether the policy lets single statements be pruned against the base game.
  const std::vector<std::pair<content::DedupPolicy, bool>> policies = {
      {None, false}, {PerEntryOnly, true}, {CrossFileOnly, false}, {CrossFileAndPerEntry, true}};
  const auto base = parse_statements("a = { x = 1 OR = { c = yes d = yes } }");
  for (const auto& [policy, per_entry] : policies) {
    for (const bool with_module : {false, true}) {
      // The second branch sets no load policy, which shows that pruning depends on the dedup
      // policy and does not need a module.
      auto d = with_module ? family(key_source::AssignmentKey{}, content::DuplicateDefinitionsPolicy::PreserveAll)
                           : content::ContentFamilyDescriptor::prefix("common/test", "common/test");
      // The plain prefix family has not been given a key source yet; for the module family this
      // repeats the value already set.
      d.merge_key_source = key_source::AssignmentKey{};
      d.capabilities.dedup_policy = policy;
      for (const Merged& m : merged) {
        SCOPED_TRACE(::testing::Message() << m.label << ", policy " << static_cast<int>(policy) << ", module "
                                          << with_module);
        const auto out = prune_vanilla_equivalent_statements(parse_statements(m.text), base, d, "common/test/a.txt");
        // Each merged text holds one statement, so a drop leaves none and a refusal leaves it in
        // place.
        EXPECT_EQ(out.dropped, per_entry && m.equal ? 1u : 0u);
        EXPECT_EQ(out.statements.size(), per_entry && m.equal ? 0u : 1u);
      }
    }
  }
}

// The statement equals the base game's and has a key, yet it stays because the policy is
// CrossFileOnly. The same family without a module does prune under PerEntryOnly, as the test above
// shows.
TEST(PruneVanillaEquivalentTest, FamilyWithoutModulePolicyIsUntouched) {
  auto d = content::ContentFamilyDescriptor::prefix("common/test", "common/test");
  d.merge_key_source = key_source::AssignmentKey{};
  d.capabilities.dedup_policy = content::DedupPolicy::CrossFileOnly;
  const auto base = parse_statements("a = { x = 1 }");
  const auto out = prune_vanilla_equivalent_statements(parse_statements("a = { x = 1 }"), base, d, "common/test/a.txt");
  EXPECT_EQ(out.statements.size(), 1u);
  EXPECT_EQ(out.dropped, 0u);
}

// An empty base offers nothing to match, so both statements survive even though the family permits
// pruning, and country_decisions keeps its child d.
TEST(PruneVanillaEquivalentTest, NoBaseGameStatementsPruneNothing) {
  // Below a directory the merged descriptor replaces, the callers pass no base game.
  const auto out = prune_vanilla_equivalent_statements(parse_statements("a = { x = 1 } country_decisions = { d = { } }"),
                                                       {}, family(key_source::ContainerChildKey{},
                                                                  content::DuplicateDefinitionsPolicy::PreserveAll),
                                                       "common/test/a.txt");
  EXPECT_EQ(out.statements.size(), 2u);
  EXPECT_EQ(out.dropped, 0u);
}

}  // namespace
}  // namespace kelm::merge::passes
