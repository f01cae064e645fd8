// A merged definition that cannot be rendered costs itself alone: it stands as the last side
// that has it wrote it, at its place, and is reported as kelm's own failure.

#include "kelm/merge/structured/merge/definition_rendering.h"

#include <gtest/gtest.h>

#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::structured::merge {
namespace {

namespace labels = kernel::tree::labels;
using address_patch::testing::one_line;
using address_patch::testing::parse_statements;
using game::eu4::script::parser::AstStatement;
using kernel::tree::ChildCardinality;
using kernel::tree::ChildOrder;
using kernel::tree::NodeSpec;

NodeSpec number(std::string text) {
  return NodeSpec::make(labels::kNumber, std::move(text), std::nullopt, ChildOrder::Ordered, ChildCardinality::Any, {});
}

// `key = value`, or with two values when `broken`: an assignment no renderer can write.
NodeSpec assignment(const std::string& key, const std::string& value, bool broken = false) {
  std::vector<NodeSpec> values;
  values.push_back(number(value));
  if (broken) values.push_back(number(value));
  return NodeSpec::make(std::string(labels::kAssignmentPrefix) + key, key, std::nullopt, ChildOrder::Ordered,
                        ChildCardinality::Any, std::move(values));
}

TEST(DefinitionRendering, AFailedDefinitionStandsAsThePlaysetHasItAndIsKelmsFailure) {
  std::vector<NodeSpec> top;
  top.push_back(assignment("a", "1"));
  top.push_back(assignment("b", "7", true));
  top.push_back(assignment("c", "3"));
  auto merged = kernel::tree::NormalizedTree::from_root(NodeSpec::make(
      labels::kFile, std::nullopt, std::nullopt, ChildOrder::Ordered, ChildCardinality::Any, std::move(top)));
  ASSERT_TRUE(merged);
  const std::vector<AstStatement> base = parse_statements("a = 0 b = 0 c = 0");
  const std::vector<AstStatement> first = parse_statements("a = 1 b = 5");
  const std::vector<AstStatement> last = parse_statements("c = 3");
  const std::vector<std::span<const AstStatement>> sides{base, first, last};
  const policy::ContentFamilyMergePolicy policy(policy::family_merge_policies("common/kelm_test/x.txt"));

  const auto out = render_definitions("common/kelm_test/x.txt", *merged, {}, sides, policy);
  ASSERT_TRUE(out) << out.error().display();
  // `b` as the last side that has it wrote it, where the merge put it; the others as merged.
  EXPECT_EQ(one_line(out->file.statements), "a = 1 b = 5 c = 3");
  ASSERT_EQ(out->failures.size(), 1u);
  EXPECT_EQ(out->failures[0].path, std::vector<std::string>{"b"});
  EXPECT_TRUE(out->failures[0].message.starts_with("kelm failed to write its own merge here, a fault of kelm and not "
                                                   "a conflict between the mods (invalid Clausewitz merge tree: "))
      << out->failures[0].message;
}

}  // namespace
}  // namespace kelm::merge::structured::merge
