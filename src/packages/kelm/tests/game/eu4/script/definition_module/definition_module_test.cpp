/*
 * Checks how definitions from several script files are merged into one module. The helpers build
 * syntax trees by hand, without a parser, and give each statement its own line so that a surviving
 * or replaced definition can be traced to its source. Loading orders the inputs, applies the
 * policy for duplicate keys, and returns the definitions with their sites and replacements, or an
 * error. The error cases compare the full displayed text, so a change of wording breaks them.
 */
#include "kelm/game/eu4/script/definition_module/definition_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::script::definition_module {
namespace {

using parser::AstStatement;
using parser::AstValue;
using parser::ScalarValue;
using parser::Span;
using parser::SpanRange;

// Just the line varies, whatever the length of the text, so two equal spans mean the same line.
SpanRange line_span(std::uint32_t line) { return SpanRange{Span{line, 1, 0}, Span{line, 5, 0}}; }

// Key, value and whole statement share one span, which is enough to identify the definition.
AstStatement assign(std::string key, std::string value, std::uint32_t line) {
  return AstStatement::assignment(std::move(key), line_span(line),
                                  AstValue::scalar(ScalarValue::identifier(std::move(value)), line_span(line)), line_span(line));
}

AstStatement comment(std::uint32_t line) { return AstStatement::comment("note", line_span(line)); }

// A bare value has no key, which makes it a statement the loader refuses at top level.
AstStatement item(std::uint32_t line) {
  return AstStatement::item(AstValue::scalar(ScalarValue::identifier("x"), line_span(line)), line_span(line));
}

// The same path goes into the input, the file and its syntax tree, because the loader rejects an
// input whose own path and file path differ. The parse result is used unchecked, so the path given
// must be a valid game path.
DefinitionModuleInput input(std::string path, std::uint64_t position, std::vector<AstStatement> statements) {
  DefinitionModuleInput in{*model::game_path::GamePathBuf::parse(path), {}, position};
  in.file.relative_path = path;
  in.file.ast.path = path;
  in.file.ast.statements = std::move(statements);
  return in;
}

content::DefinitionModulePolicy policy(content::DuplicateDefinitionsPolicy duplicates) {
  content::DefinitionModulePolicy p;
  p.output_path = "common/governments/00_kelm_merged.txt";
  p.namespace_prefix = "common/governments";
  p.duplicate_definitions = duplicates;
  return p;
}

// Keeps the module's order, so a comparison checks the place of each definition as well as its
// value. The values must be scalars.
std::vector<std::string> keys_and_values(const DefinitionModule& module) {
  std::vector<std::string> out;
  for (const auto& s : module.definitions) {
    out.push_back(std::string(s.key()) + "=" + s.value().scalar().as_text());
  }
  return out;
}

std::vector<DefinitionModuleInput> two_contributors() {
  std::vector<DefinitionModuleInput> inputs;
  // Given in reverse: loading orders by position.
  inputs.push_back(input("common/governments/mod.txt", 1, {assign("a", "mod", 1)}));
  // The leading comment takes ordinal 0, which puts a at ordinal 1 and b at ordinal 2.
  inputs.push_back(input("common/governments/base.txt", 0, {comment(1), assign("a", "base", 2), assign("b", "base", 3)}));
  return inputs;
}

TEST(DefinitionModule, LaterDefinitionWinsReplacesAndMovesToTheLaterPlace) {
  const auto module = load_definition_module(two_contributors(), policy(content::DuplicateDefinitionsPolicy::LaterDefinitionWins));
  ASSERT_TRUE(module) << module.error().display();
  EXPECT_EQ(module->output_path, "common/governments/00_kelm_merged.txt");
  // The base file loads first and gives a, b. The mod's a then removes the earlier a and goes to
  // the end, which leaves b=base, a=mod.
  EXPECT_EQ(keys_and_values(*module), (std::vector<std::string>{"b=base", "a=mod"}));
  ASSERT_EQ(module->replaced.size(), 1u);
  const ReplacedDefinition& r = module->replaced[0];
  EXPECT_EQ(r.key, "a");
  EXPECT_EQ(r.previous, (DefinitionSite{"common/governments/base.txt", 1, line_span(2)}));
  EXPECT_EQ(r.replacement, (DefinitionSite{"common/governments/mod.txt", 0, line_span(1)}));
  EXPECT_EQ(module->sites.at("a").path, "common/governments/mod.txt");
  EXPECT_EQ(module->sites.at("b").statement_ordinal, 2u);
}

TEST(DefinitionModule, PreserveAllKeepsEveryDefinition) {
  const auto module = load_definition_module(two_contributors(), policy(content::DuplicateDefinitionsPolicy::PreserveAll));
  ASSERT_TRUE(module);
  EXPECT_EQ(keys_and_values(*module), (std::vector<std::string>{"a=base", "b=base", "a=mod"}));
  // Nothing is reported as replaced, although a is defined twice, since both definitions stay.
  EXPECT_TRUE(module->replaced.empty());
  // There is one site for each key, so with two definitions kept it names the one loaded last.
  EXPECT_EQ(module->sites.at("a").path, "common/governments/mod.txt");
}

TEST(DefinitionModule, WithinOneFileTheSecondDefinitionWins) {
  std::vector<DefinitionModuleInput> inputs;
  // The rule is the same inside one file: the second k removes the first and stands after j.
  inputs.push_back(input("common/governments/a.txt", 0, {assign("k", "1", 1), assign("j", "1", 2), assign("k", "2", 3)}));
  const auto module = load_definition_module(std::move(inputs), policy(content::DuplicateDefinitionsPolicy::LaterDefinitionWins));
  ASSERT_TRUE(module);
  EXPECT_EQ(keys_and_values(*module), (std::vector<std::string>{"j=1", "k=2"}));
}

TEST(DefinitionModule, SamePositionLoadsInPathOrder) {
  std::vector<DefinitionModuleInput> inputs;
  // The inputs come in reverse path order with equal positions. The path breaks the tie, so a.txt
  // loads first and b.txt wins; had the given order counted, the result would be k=a.
  inputs.push_back(input("common/governments/b.txt", 0, {assign("k", "b", 1)}));
  inputs.push_back(input("common/governments/a.txt", 0, {assign("k", "a", 1)}));
  const auto module = load_definition_module(std::move(inputs), policy(content::DuplicateDefinitionsPolicy::LaterDefinitionWins));
  ASSERT_TRUE(module);
  EXPECT_EQ(keys_and_values(*module), (std::vector<std::string>{"k=b"}));
}

// Each block builds inputs with one fault and the exact error text expected for it.
TEST(DefinitionModule, Errors) {
  const auto later = policy(content::DuplicateDefinitionsPolicy::LaterDefinitionWins);
  struct Case {
    std::string name;
    std::vector<DefinitionModuleInput> inputs;
    std::string expected;
  };
  std::vector<Case> cases;
  {
    auto in = input("common/governments/a.txt", 0, {});
    // Changes the file's path alone, so that it no longer agrees with the input's path.
    in.file.relative_path = "common/governments/b.txt";
    std::vector<DefinitionModuleInput> v;
    v.push_back(std::move(in));
    cases.push_back({"mismatch", std::move(v),
                     R"(InputPathMismatch { input_path: "common/governments/a.txt", file_relative_path: "common/governments/b.txt" })"});
  }
  {
    std::vector<DefinitionModuleInput> v;
    // A path equal to the prefix names the directory itself and has nothing below it, so it counts
    // as outside.
    v.push_back(input("common/governments", 0, {}));
    cases.push_back({"prefix itself", std::move(v),
                     R"(OutsideReplacementPrefix { path: "common/governments", replacement_prefix: "common/governments" })"});
  }
  {
    std::vector<DefinitionModuleInput> v;
    // A plain text comparison would accept this path, as it starts with the same characters. The
    // prefix has to end at a component boundary.
    v.push_back(input("common/governments_x/a.txt", 0, {}));
    cases.push_back({"sibling directory", std::move(v),
                     R"(OutsideReplacementPrefix { path: "common/governments_x/a.txt", replacement_prefix: "common/governments" })"});
  }
  {
    std::vector<DefinitionModuleInput> v;
    v.push_back(input("common/governments/a.txt", 0, {}));
    // The positions differ, which shows that a repeated path is refused even when the load order
    // is clear.
    v.push_back(input("common/governments/a.txt", 1, {}));
    cases.push_back({"duplicate", std::move(v), R"(DuplicateInputPath { path: "common/governments/a.txt" })"});
  }
  {
    auto in = input("common/governments/a.txt", 0, {assign("k", "v", 1)});
    model::semantic::ParseIssue repaired;
    // An issue that carries a repair does not block loading. Of the two issues here one is
    // repaired, hence issue_count 1.
    repaired.repair = model::document::SourceRepair{};
    model::semantic::ParseIssue unrepaired;
    in.file.parse_issues = {repaired, unrepaired};
    std::vector<DefinitionModuleInput> v;
    v.push_back(std::move(in));
    cases.push_back({"parse issues", std::move(v), R"(ParseIssues { path: "common/governments/a.txt", issue_count: 1 })"});
  }
  {
    std::vector<DefinitionModuleInput> v;
    // The comment at ordinal 0 passes and the item at ordinal 1 is refused.
    v.push_back(input("common/governments/a.txt", 0, {comment(1), item(2)}));
    cases.push_back({"item", std::move(v),
                     R"(UnsupportedTopLevelStatement { path: "common/governments/a.txt", statement_ordinal: 1, kind: "Item" })"});
  }
  {
    std::vector<DefinitionModuleInput> v;
    // A key of nothing but blanks counts as missing. The valid definition before it does not save
    // the file, and the ordinal points at the second statement.
    v.push_back(input("common/governments/a.txt", 0, {assign("ok", "v", 1), assign(" \t", "v", 2)}));
    cases.push_back({"blank key", std::move(v), R"(MissingDefinitionKey { path: "common/governments/a.txt", statement_ordinal: 1 })"});
  }
  // The loop takes each case by mutable reference because its inputs are moved into the loader.
  for (auto& c : cases) {
    const auto module = load_definition_module(std::move(c.inputs), later);
    // Stops here if the module loaded, since there would be no error to read below.
    ASSERT_FALSE(module) << c.name;
    EXPECT_EQ(module.error().display(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::definition_module
