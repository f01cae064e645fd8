/*
 * Exercises the folding of competing versions of one named interface element into a window with
 * scrollable layers. The folding runs over a merged statement list: equal versions collapse to the
 * first, and differing ones become child containers stacked vertically in one window. Wrapping can
 * also add a further layer to a window that already has some, and the element identity keeps
 * differing versions apart until the folding sees them. All of this depends on the scroll-stack
 * policy, so most tests start from a policy with that mode switched on.
 */
#include "kelm/merge/transform/gui/scroll_layers.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::transform::gui {
namespace {

namespace content = game::eu4::content;

using address_patch::testing::one_line;
using address_patch::testing::parse_statement;
using address_patch::testing::parse_statements;

// The interface family's policies with scroll-stack mode on, as the merge run sets them for
// `--gui-scroll-merge`.
content::MergePolicies scroll_stack() {
  // Starting from the family's ordinary policies and changing one field keeps the rest, such as
  // the element types, the same in tests with and without the mode.
  content::MergePolicies p = structured::policy::family_merge_policies("interface/a.gui");
  p.named_container = content::NamedContainerPolicy::ScrollStack;
  return p;
}

TEST(ScrollLayersTest, FoldsVersionsOfOneElement) {
  struct Case {
    std::string_view name;
    std::string_view merged;
    std::string_view expected;
  };
  // Layer n is named kelm_scroll_layer_n and placed at y = n * 1000, so a third version lands at
  // 2000. The name moves up to the new window and each layer keeps the rest of its version's body.
  // Elements without a plain name, or with a key that is no element type, pass through unchanged
  // even when they differ.
  const std::vector<Case> cases = {
      {"identical versions collapse", "windowType = { name = w x = 1 } windowType = { name = w x = 1 }",
       "windowType = { name = w x = 1 }"},
      {"comments alone make no new version", "windowType = { name = w x = 1 } windowType = { name = w # c\n x = 1 }",
       "windowType = { name = w x = 1 }"},
      {"two versions: a window with two layers, name re-quoted",
       "windowType = { name = w x = 1 } windowType = { name = w x = 2 }",
       R"(windowType = { name = "w" size = { x = 1000 y = 600 } verticalScrollbar = "standardlistbox_slider"
          containerWindowType = { name = "kelm_scroll_layer_0" position = { x = 0 y = 0 } x = 1 }
          containerWindowType = { name = "kelm_scroll_layer_1" position = { x = 0 y = 1000 } x = 2 } })"},
      {"three versions: layers at 0, 1000 and 2000",
       "windowType = { name = w x = 1 } windowType = { name = w x = 2 } windowType = { name = w x = 3 }",
       R"(windowType = { name = "w" size = { x = 1000 y = 600 } verticalScrollbar = "standardlistbox_slider"
          containerWindowType = { name = "kelm_scroll_layer_0" position = { x = 0 y = 0 } x = 1 }
          containerWindowType = { name = "kelm_scroll_layer_1" position = { x = 0 y = 1000 } x = 2 }
          containerWindowType = { name = "kelm_scroll_layer_2" position = { x = 0 y = 2000 } x = 3 } })"},
      {"a name block never wraps", "windowType = { name = { a } x = 1 } windowType = { name = { a } x = 2 }",
       "windowType = { name = { a } x = 1 } windowType = { name = { a } x = 2 }"},
      {"no name never wraps", "windowType = { x = 1 } windowType = { x = 2 }",
       "windowType = { x = 1 } windowType = { x = 2 }"},
      {"a key outside the element types stays", "notAType = { name = w x = 1 } notAType = { name = w x = 2 }",
       "notAType = { name = w x = 1 } notAType = { name = w x = 2 }"},
      {"other names and types stay apart",
       "windowType = { name = a x = 1 } windowType = { name = b x = 2 } iconType = { name = a x = 3 }",
       "windowType = { name = a x = 1 } windowType = { name = b x = 2 } iconType = { name = a x = 3 }"},
      {"the first version keeps its place", "windowType = { name = w x = 1 } c = 1 windowType = { name = w x = 1 }",
       "windowType = { name = w x = 1 } c = 1"},
      {"nested levels fold first",
       "guiTypes = { iconType = { name = i f = 1 } iconType = { name = i f = 1 } }",
       "guiTypes = { iconType = { name = i f = 1 } }"},
  };
  for (const Case& c : cases) {
    // The list is changed in place. Both it and the expected text pass through the same parser and
    // printer, so line breaks in the table do not matter.
    auto statements = parse_statements(c.merged);
    apply_scroll_layers(statements, scroll_stack());
    EXPECT_EQ(one_line(statements), one_line(parse_statements(c.expected))) << c.name;
  }
}

// The same two versions would become a layered window under the scroll-stack policy; with the
// ordinary one they stay side by side.
TEST(ScrollLayersTest, NothingWithoutScrollStackMode) {
  const std::string_view text = "windowType = { name = w x = 1 } windowType = { name = w x = 2 }";
  auto statements = parse_statements(text);
  apply_scroll_layers(statements, structured::policy::family_merge_policies("interface/a.gui"));
  EXPECT_EQ(one_line(statements), one_line(parse_statements(text)));
  // The identity is switched off together with the folding, even for a named window that would
  // otherwise have one.
  const auto value = parse_statement("windowType = { name = w }").value();
  EXPECT_EQ(element_identity(structured::policy::family_merge_policies("interface/a.gui"), "windowType", value),
            std::nullopt);
}

TEST(ScrollLayersTest, FurtherLayerCountsEveryContainerChild) {
  // Two layers and one ordinary container window: the next layer is the fourth, index 3.
  const auto first = parse_statement(R"(windowType = { name = "w" size = { x = 1000 y = 600 }
      verticalScrollbar = "standardlistbox_slider"
      containerWindowType = { name = "kelm_scroll_layer_0" position = { x = 0 y = 0 } x = 1 }
      containerWindowType = { name = "kelm_scroll_layer_1" position = { x = 0 y = 1000 } x = 2 }
      containerWindowType = { name = "plain" }
      z = 1 })");
  // The container called plain counts too, so the new layer gets index 3 and y = 3000; counting
  // only the generated layers would give 2. The window's own statement z = 1 is kept, but now
  // stands ahead of the size, the scrollbar and the layers.
  const auto window = wrap_in_scroll_layer(first, parse_statement("windowType = { name = w x = 4 }"));
  ASSERT_TRUE(window);
  EXPECT_EQ(one_line({*window}), one_line(parse_statements(R"(windowType = { name = "w" z = 1
      size = { x = 1000 y = 600 } verticalScrollbar = "standardlistbox_slider"
      containerWindowType = { name = "kelm_scroll_layer_0" position = { x = 0 y = 0 } x = 1 }
      containerWindowType = { name = "kelm_scroll_layer_1" position = { x = 0 y = 1000 } x = 2 }
      containerWindowType = { name = "plain" }
      containerWindowType = { name = "kelm_scroll_layer_3" position = { x = 0 y = 3000 } x = 4 } })")));
}

TEST(ScrollLayersTest, WrapRefusesWhatIsNoNamedWindow) {
  struct Case {
    std::string_view name;
    std::string_view first;
    std::string_view other;
  };
  // Each row breaks one side and leaves the other usable, so a refusal can be traced to a single
  // cause. The first statement needs a key and a block with a name, and the other has to be a
  // block.
  const std::vector<Case> cases = {
      {"empty first block", "windowType = { }", "windowType = { name = w }"},
      {"first without name", "windowType = { x = 1 }", "windowType = { name = w }"},
      {"first is an item", "{ name = w }", "windowType = { name = w }"},
      {"other is a scalar", "windowType = { name = w }", "windowType = w"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wrap_in_scroll_layer(parse_statement(c.first), parse_statement(c.other)), std::nullopt) << c.name;
}

TEST(ScrollLayersTest, ElementIdentity) {
  const content::MergePolicies policy = scroll_stack();
  const auto value = parse_statement("windowType = { name = w x = 1 }").value();
  // The identity joins the key, the name and a digest of the value, so two windows called w share
  // the first two parts and differ in the third when their contents differ.
  EXPECT_EQ(element_identity(policy, "windowType", value), "windowType:w:" + value_digest(value));
  // The next three checks each remove one requirement in turn: a known element type, a name, and a
  // block as the value.
  EXPECT_EQ(element_identity(policy, "notAType", value), std::nullopt);
  EXPECT_EQ(element_identity(policy, "windowType", parse_statement("windowType = { x = 1 }").value()), std::nullopt);
  EXPECT_EQ(element_identity(policy, "windowType", parse_statement("windowType = w").value()), std::nullopt);
  // Versions with different content get different anchors, so both survive the N-way merge.
  const structured::policy::ContentFamilyMergePolicy anchors(policy);
  // Only x differs from the first value, 2 against 1, so the anchors can differ only through the
  // content and not through the key or the name.
  const auto other = parse_statement("windowType = { name = w x = 2 }").value();
  EXPECT_NE(anchors.assignment_anchor(std::nullopt, "windowType", value),
            anchors.assignment_anchor(std::nullopt, "windowType", other));
}

}  // namespace
}  // namespace kelm::merge::transform::gui
