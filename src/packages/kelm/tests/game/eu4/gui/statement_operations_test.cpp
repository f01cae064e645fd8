// The list operations of the GUI migration over statements and gates.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/gui/gate.h"
#include "kelm/game/eu4/gui/statement_texts.h"
#include "gui_test_support.h"

namespace kelm::game::eu4::gui {
namespace {

using context::GateKind;
using testing::parse_text;
using testing::script_text;

// The braced item and the pair whose value is a block appear in neither result, because both
// functions look at scalars alone and don't descend into blocks.
TEST(StatementTexts, ItemsAndScalarPairs) {
  const auto file = parse_text("a.txt", "a b = c \"quoted\" # note\n{ inner } d e = { f } g = yes");
  EXPECT_EQ(item_texts(file.statements), (std::vector<std::string>{"a", "quoted", "d"}));
  EXPECT_EQ(scalar_pairs(file.statements),
            (std::vector<std::pair<std::string, std::string>>{{"b", "c"}, {"g", "yes"}}));
}

TEST(GateOperations, OthersAndConditionsOfAKind) {
  const auto p1 = parse_text("a.txt", "is_year = 1500");
  const auto p2 = parse_text("a.txt", "ai = no");
  const auto t = parse_text("a.txt", "is_at_war = no");
  const std::vector<Gate> gates{{"panel", p1.statements, GateKind::Potential},
                                {"btn", p2.statements, GateKind::Potential},
                                {"btn", t.statements, GateKind::Trigger}};
  // Both btn gates are gone although just the Potential one was passed in, so more is left out
  // than the element that was given.
  const std::vector<Gate> others = gates_other_than(gates, gates[1]);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].owner, "panel");
  // Conditions of one kind are joined in gate order, across owners: panel's line comes first, then
  // btn's, and the Trigger condition stays out.
  EXPECT_EQ(script_text(gate_conditions_of_kind(gates, GateKind::Potential)), "is_year = 1500\nai = no\n");
  EXPECT_EQ(script_text(gate_conditions_of_kind(gates, GateKind::Trigger)), "is_at_war = no\n");
  // A kind that no gate has gives an empty list, not an error.
  EXPECT_TRUE(gate_conditions_of_kind(gates, GateKind::Effect).empty());
}

}  // namespace
}  // namespace kelm::game::eu4::gui
