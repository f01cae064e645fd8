// The case-by-case merge of if/else chains in trigger blocks: when a chain is rewritten in every
// revision, when it is left alone, and the pieces the rewrite is built from.

#include "kelm/merge/structured/trigger_cases/rewrite_trigger_cases.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "merge/address_patch/script_fixture.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::structured::trigger_cases {
namespace {

using address_patch::testing::one_line;
using address_patch::testing::parse_statement;
using address_patch::testing::parse_statements;
using Keys = std::vector<std::string>;

// One path serves both the files and the lookup of the merge policies, so that the nested merge
// works under the same rules as the file.
constexpr std::string_view kPath = "common/kelm_test/things.txt";

FileStatements file(std::string_view text) { return FileStatements{std::string(kPath), parse_statements(text)}; }

// A merger that sends each case through the real file merge. It is a local static, so the
// reference stays valid as the default argument of rewrite.
const CaseMerger& nested_merge() {
  static const CaseMerger merger = [](const FileStatements& base, std::span<const FileStatements> revisions)
      -> std::expected<std::optional<FileStatements>, kernel::tree::AstAdapterError> {
    return merge::merge_nested_file(base, revisions, policy::family_merge_policies(kPath),
                                    game::eu4::cwt::cwt_query());
  };
  return merger;
}

// The two revisions on one line each, or "unchanged".
std::vector<std::string> rewrite(std::string_view base, std::string_view first, std::string_view second,
                                 const CaseMerger& merger = nested_merge()) {
  // The revisions are passed as pointers to these locals, which must live until the rewrite
  // returns.
  const FileStatements b = file(base), r1 = file(first), r2 = file(second);
  const std::vector<const FileStatements*> revisions{&r1, &r2};
  auto out = rewrite_trigger_cases(b, revisions, merger);
  EXPECT_TRUE(out.has_value());
  // An error and an empty answer both come out as "unchanged", but an error has already failed the
  // expectation above.
  if (!out || !*out) return {"unchanged"};
  std::vector<std::string> texts;
  for (const FileStatements& f : **out) texts.push_back(one_line(f.statements));
  return texts;
}

// One merge of three texts: the base and two revisions. The name becomes part of the test's name,
// so it keeps to letters and underscores.
struct ChainCase {
  const char* name;
  const char* base;
  const char* first;
  const char* second;
  std::vector<std::string> expected;
};

class TriggerCaseRewrite : public ::testing::TestWithParam<ChainCase> {};

TEST_P(TriggerCaseRewrite, BaseAndTwoRevisions) {
  const auto& c = GetParam();
  EXPECT_EQ(rewrite(c.base, c.first, c.second), c.expected);
}

// The first revision edits the `else` body of the chain; the second re-guards the `if`.
constexpr const char* kBase = "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } z = yes } }";
// Keeps the guards of the base and changes only c in the else body, so its chain can be matched to
// the base case by case.
constexpr const char* kBodyEdited = "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = no } z = yes } }";
// Changes the guard from a to e, so its chain no longer matches the base. The statements x and z
// around it are untouched and mark where the chain's place begins and ends.
constexpr const char* kReguarded = "t = { trigger = { x = yes if = { limit = { e = yes } b = yes } else = { c = yes } z = yes } }";

// Each row expects the chain to be left alone, for the reason in its name. The effect_context row
// has the same three texts as the constants above, with immediate in place of trigger, so the kind
// of block alone makes the difference. The anchor rows remove or double x, after which the place
// of the chain can't be told in that revision.
INSTANTIATE_TEST_SUITE_P(
    Chains, TriggerCaseRewrite,
    ::testing::Values(
        ChainCase{"no_chain", "t = { trigger = { a = yes } }", "t = { trigger = { a = no } }",
                  "t = { trigger = { b = yes } }", {"unchanged"}},
        ChainCase{"effect_context",
                  "t = { immediate = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } z = yes } }",
                  "t = { immediate = { x = yes if = { limit = { a = yes } b = yes } else = { c = no } z = yes } }",
                  "t = { immediate = { x = yes if = { limit = { e = yes } b = yes } else = { c = yes } z = yes } }",
                  {"unchanged"}},
        ChainCase{"no_else", "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else_if = { c = yes } } }",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = no } else_if = { c = yes } } }",
                  "t = { trigger = { x = yes d = yes } }", {"unchanged"}},
        ChainCase{"every_revision_kept_the_chain", kBase, kBodyEdited,
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = no } else = { c = yes } z = yes } }",
                  {"unchanged"}},
        ChainCase{"every_revision_restructured", kBase, kReguarded, "t = { trigger = { x = yes d = yes z = yes } }",
                  {"unchanged"}},
        ChainCase{"anchor_deleted", kBase, kBodyEdited, "t = { trigger = { d = yes z = yes } }", {"unchanged"}},
        ChainCase{"anchor_twice", kBase, kBodyEdited, "t = { trigger = { x = yes x = yes d = yes z = yes } }",
                  {"unchanged"}},
        ChainCase{"block_key_twice",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } } trigger = { } }",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = no } } trigger = { } }",
                  "t = { trigger = { x = yes d = yes } trigger = { } }", {"unchanged"}},
        ChainCase{"item_between_cases",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } 7 else = { c = yes } } }",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } 7 else = { c = no } } }",
                  "t = { trigger = { x = yes d = yes } }", {"unchanged"}},
        ChainCase{"two_limits_in_a_base_case",
                  "t = { trigger = { x = yes if = { limit = { a = yes } limit = { f = yes } b = yes } else = { c = yes } } }",
                  "t = { trigger = { x = yes if = { limit = { a = yes } limit = { f = yes } b = yes } else = { c = no } } }",
                  "t = { trigger = { x = yes d = yes } }", {"unchanged"}},
        ChainCase{"two_limits_in_a_matched_revision",
                  "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } } }",
                  "t = { trigger = { x = yes if = { limit = { a = yes } limit = { f = yes } b = no } else = { c = yes } } }",
                  "t = { trigger = { x = yes d = yes } }", {"unchanged"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A merger that answers each case with a fixed body, to see placements and the rebuild.
struct FixedMerger {
  std::vector<std::string> bodies;  // by call
  std::vector<std::vector<std::string>> seen;  // the inputs of each call, base first
  // The returned function holds a pointer to this object, so the object must stay in place while
  // the merger is used. A call beyond the listed bodies throws from at(), so surplus calls can't
  // pass unnoticed.
  CaseMerger merger() {
    return [this](const FileStatements& base, std::span<const FileStatements> revisions)
               -> std::expected<std::optional<FileStatements>, kernel::tree::AstAdapterError> {
      std::vector<std::string> inputs{one_line(base.statements)};
      for (const FileStatements& r : revisions) inputs.push_back(one_line(r.statements));
      // The inputs are stored before the answer is chosen, so the size less one is the index of
      // this call: 0 for the first.
      seen.push_back(inputs);
      const std::string& body = bodies.at(seen.size() - 1);
      // Two words are reserved as bodies: "fail" gives an error and "none" gives no answer. Other
      // text is parsed as the merged body.
      if (body == "fail") return std::unexpected(kernel::tree::AstAdapterError::invalid_tree("case merge broke"));
      if (body == "none") return std::nullopt;
      // The answer has the same shape as the inputs, a body wrapped in t and trigger, because the
      // rewrite reads its result from under that path.
      return wrap_in_key_path(base.path, Keys{"t", "trigger"}, parse_statements(body));
    };
  }
};

// The merger is called once for each case of the base chain. A revision that kept the chain gives
// the body of that case; one that restructured it gives everything between the anchors.
TEST(TriggerCaseRewrite, EveryCaseMergedAgainstBodiesAndRegions) {
  FixedMerger fixed{{"b = merged", "c = merged"}};
  const auto out = rewrite(kBase, kBodyEdited, kReguarded, fixed.merger());
  const std::string rebuilt =
      "t = { trigger = { x = yes if = { limit = { a = yes } b = merged } else = { c = merged } z = yes } }";
  // Both revisions get the same chain, with the guard a = yes of the base. The new guard e = yes
  // isn't lost, as it lies inside the region offered to each case.
  EXPECT_EQ(out, (std::vector<std::string>{rebuilt, rebuilt}));
  const std::string region = "if = { limit = { e = yes } b = yes } else = { c = yes }";
  ASSERT_EQ(fixed.seen.size(), 2u);
  // For the if case the inputs are the base body, the first revision's equal body and the region
  // of the second.
  EXPECT_EQ(fixed.seen[0], (std::vector<std::string>{"t = { trigger = { b = yes } }", "t = { trigger = { b = yes } }",
                                                     "t = { trigger = { " + region + " } }"}));
  // For the else case the first revision differs, with c = no, while the region is the same as
  // before.
  EXPECT_EQ(fixed.seen[1], (std::vector<std::string>{"t = { trigger = { c = yes } }", "t = { trigger = { c = no } }",
                                                     "t = { trigger = { " + region + " } }"}));
}

TEST(TriggerCaseRewrite, EqualMergedBodiesCollapseTheChain) {
  // With d = yes in both cases the guard no longer decides anything, so the chain gives way to the
  // bare body between x and z.
  FixedMerger fixed{{"d = yes", "d = yes"}};
  const std::string collapsed = "t = { trigger = { x = yes d = yes z = yes } }";
  EXPECT_EQ(rewrite(kBase, kBodyEdited, kReguarded, fixed.merger()), (std::vector<std::string>{collapsed, collapsed}));
}

// Without x and z the chain touches both ends of its block, so the edges of the block take the
// place of the anchors. The note between the cases does not break the chain, whereas the bare 7 of
// item_between_cases does.
TEST(TriggerCaseRewrite, ChainAtTheEdgesOfItsBlockWithCommentsBetweenCases) {
  FixedMerger fixed{{"b = merged", "c = merged"}};
  const auto out = rewrite("t = { trigger = { if = { limit = { a = yes } b = yes } # note\n else = { c = yes } } }",
                           "t = { trigger = { if = { limit = { a = yes } b = yes } else = { c = no } } }",
                           "t = { trigger = { d = yes } }", fixed.merger());
  const std::string rebuilt = "t = { trigger = { if = { limit = { a = yes } b = merged } else = { c = merged } } }";
  EXPECT_EQ(out, (std::vector<std::string>{rebuilt, rebuilt}));
  ASSERT_EQ(fixed.seen.size(), 2u);
  EXPECT_EQ(fixed.seen[0].back(), "t = { trigger = { d = yes } }") << "the region is the whole block";
}

TEST(TriggerCaseRewrite, AMergerWithoutAnswerLeavesTheChainAndAnErrorEndsTheCall) {
  // The first case gets a body and the second none. The chain is then kept as a whole, never
  // rewritten for just some of its cases.
  FixedMerger none{{"b = merged", "none"}};
  EXPECT_EQ(rewrite(kBase, kBodyEdited, kReguarded, none.merger()), std::vector<std::string>{"unchanged"});

  FixedMerger broken{{"fail"}};
  // Calls the rewrite directly, since the helper above treats an error as a test failure and drops
  // its text.
  const FileStatements b = file(kBase), r1 = file(kBodyEdited), r2 = file(kReguarded);
  const std::vector<const FileStatements*> revisions{&r1, &r2};
  const auto out = rewrite_trigger_cases(b, revisions, broken.merger());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().display(), "invalid Clausewitz merge tree: case merge broke");
}

TEST(TriggerCaseRewrite, TheNestedFileMerge) {
  // Case merges re-enter the file merge. The re-guarded revision's region takes the place of
  // the `if` case, which the body edit left alone; the `else` case conflicts, so the chain stays.
  EXPECT_EQ(rewrite(kBase, kBodyEdited, kReguarded), std::vector<std::string>{"unchanged"});
}

TEST(TriggerCaseRewrite, ABodyAdditionMeetsAReguardedChain) {
  // Each case keeps its own guard and takes the re-guarded chain as its body in place of `b`, so
  // the second revision's choice holds on every path and the first revision's addition only where
  // it wrote it.
  const auto added = "t = { trigger = { x = yes if = { limit = { a = yes } b = yes y = yes } else = { c = yes } z = yes } }";
  const std::string region = "if = { limit = { e = yes } b = yes } else = { c = yes }";
  // For the if case the first revision adds y and the second replaces b by the region, which
  // leaves y followed by the region. For the else case the first revision changed nothing, so the
  // region stands alone.
  const std::string rewritten = "t = { trigger = { x = yes if = { limit = { a = yes } y = yes " + region +
                                " } else = { " + region + " } z = yes } }";
  EXPECT_EQ(rewrite(kBase, added, kReguarded), (std::vector<std::string>{rewritten, rewritten}));
}

TEST(TriggerCasePieces, ChainsBlocksAnchorsAndRebuiltCases) {
  // The pairs are half-open ranges of list positions, and a comment takes up a position. The first
  // chain holds if, else_if, the comment and else at 0 to 3, hence {0, 4}. The if at 4 is followed
  // by x and has no else, so it is no chain. The last two statements give {6, 8}.
  const auto list = parse_statements("if = { } else_if = { } # c\n else = { } if = { } x = 1 if = { } else = { }");
  EXPECT_EQ(find_if_else_chains(list), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {6, 8}}));

  const auto tree = parse_statements("a = { b = { c = 1 } } d = { } d = { }");
  ASSERT_TRUE(find_block_at_path(tree, Keys{"a", "b"}));
  // The block found is the content of b, its one statement c = 1.
  EXPECT_EQ(find_block_at_path(tree, Keys{"a", "b"})->size(), 1u);
  EXPECT_FALSE(find_block_at_path(tree, Keys{"d"})) << "a key twice";
  EXPECT_FALSE(find_block_at_path(tree, Keys{})) << "no path";
  EXPECT_FALSE(find_block_at_path(tree, Keys{"a", "x"}));

  const auto anchors = parse_statements("x = 1 y = { z = 2 } x = 1");
  // The match is on the whole statement, nested block included, and gives its position. Both x = 1
  // statements match equally, so neither can serve as an anchor.
  EXPECT_EQ(find_unique_statement(anchors, parse_statement("y = { z = 2 }")), std::optional<std::size_t>(1));
  EXPECT_FALSE(find_unique_statement(anchors, parse_statement("x = 1"))) << "ambiguous";
  EXPECT_FALSE(find_unique_statement(anchors, parse_statement("w = 1")));

  // The first limit is kept as the guard and the count tells that there were two, which is how a
  // case with an unclear guard can be left alone. Neither limit stays in the body.
  const auto c = trigger_case_from_statement(parse_statement("else_if = { a = 1 limit = { b = 1 } c = 2 limit = { d = 1 } }"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->keyword, "else_if");
  EXPECT_EQ(one_line({*c->limit}), "limit = { b = 1 }");
  EXPECT_EQ(c->limit_count, 2u);
  EXPECT_EQ(one_line(c->body), "a = 1 c = 2");
  // A case needs a block as its value; a scalar after the keyword gives nothing.
  EXPECT_FALSE(trigger_case_from_statement(parse_statement("if = yes")));

  // Takes the keyword and guard from the case but the body from the argument. The guard is written
  // first, although a = 1 stood before it in the source.
  const AstStatement rebuilt = build_case_statement(*c, parse_statements("e = 3"));
  EXPECT_EQ(one_line({rebuilt}), "else_if = { limit = { b = 1 } e = 3 }");
  const FileStatements wrapped = wrap_in_key_path("p.txt", Keys{"a", "b"}, parse_statements("e = 3"));
  EXPECT_EQ(one_line(wrapped.statements), "a = { b = { e = 3 } }");
  // Built statements come from no source text, so their spans must be the default ones, in the
  // wrapping statement and in the one nested in it alike.
  const game::eu4::script::parser::SpanRange zero{};
  EXPECT_EQ(rebuilt.span(), zero);
  EXPECT_EQ(wrapped.statements.front().span(), zero);
  EXPECT_EQ(wrapped.statements.front().value().items().front().span(), zero);
}

// Tells how the context of a block follows from its parent's, its key and its schema kind.
TEST(BlockScriptContext, KeysThenBlockKinds) {
  using model::semantic::ScopeKind;
  struct Case {
    ScriptContext parent;
    const char* key;
    std::optional<ScopeKind> kind;
    ScriptContext expected;
  };
  // The first five rows are settled by the key: LIMIT in capitals and NOR give a trigger context
  // even inside an effect, and option gives an effect context inside a trigger. An if or else_if
  // keeps a trigger parent, but under an undetermined one an if counts as an effect. The key x
  // says nothing, so the kind decides, and Iterator, Block or no kind at all pass on the parent's
  // context.
  const Case cases[] = {
      {ScriptContext::Effect, "LIMIT", std::nullopt, ScriptContext::Trigger},
      {ScriptContext::Effect, "NOR", std::nullopt, ScriptContext::Trigger},
      {ScriptContext::Trigger, "else_if", std::nullopt, ScriptContext::Trigger},
      {ScriptContext::Undetermined, "if", std::nullopt, ScriptContext::Effect},
      {ScriptContext::Trigger, "option", std::nullopt, ScriptContext::Effect},
      {ScriptContext::Undetermined, "x", ScopeKind::Trigger, ScriptContext::Trigger},
      {ScriptContext::Trigger, "x", ScopeKind::Event, ScriptContext::Effect},
      {ScriptContext::Trigger, "x", ScopeKind::EffectBody, ScriptContext::Effect},
      {ScriptContext::Trigger, "x", ScopeKind::Effect, ScriptContext::Effect},
      {ScriptContext::Trigger, "x", ScopeKind::Iterator, ScriptContext::Trigger},
      {ScriptContext::Effect, "x", ScopeKind::Block, ScriptContext::Effect},
      {ScriptContext::Undetermined, "x", std::nullopt, ScriptContext::Undetermined},
  };
  for (const Case& c : cases)
    EXPECT_EQ(block_script_context(c.parent, c.key, c.kind), c.expected) << c.key << " " << int(c.parent);
}

}  // namespace
}  // namespace kelm::merge::structured::trigger_cases
