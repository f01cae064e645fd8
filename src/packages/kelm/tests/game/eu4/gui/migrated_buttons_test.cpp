// Hiding migrated buttons: their custom GUI definitions lose every visibility block and get one
// that never holds; everything else is copied as it stands.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui_test_support.h"
#include "kelm/game/eu4/gui/migrated_buttons.h"

namespace kelm::game::eu4::gui {
namespace {

using testing::parse_text;
using testing::script_text;

// One row of the table: `document` is the script before hiding, and `changed` and `written` are
// the flag and the exact printed text expected after it.
struct HideCase {
  const char* name;
  const char* document;
  bool changed;
  const char* written;
};

// Comparing printed text checks position as well as content. In the first row the old blocks stand
// before and after the name, yet the single new one must follow the name directly, ahead of
// `effect`.
TEST(HideMigratedButtons, Table) {
  const HideCase cases[] = {
      {"two potential blocks removed, one hiding block after the name",
       "custom_button = { potential = { has_dlc = X } name = go effect = { a = b } potential = { ai = no } }", true,
       "custom_button = {\n\tname = go\n\tpotential = {\n\t\talways = no\n\t}\n\teffect = {\n\t\ta = b\n\t}\n}\n"},
      {"the name as third child: the hiding block is the fourth",
       "custom_button = { tooltip = t effect = { a = b } name = go frame = 1 }", true,
       "custom_button = {\n\ttooltip = t\n\teffect = {\n\t\ta = b\n\t}\n\tname = go\n\tpotential = {\n\t\talways = no\n\t}\n"
       "\tframe = 1\n}\n"},
      {"a definition of another name is copied", "custom_button = { name = stay potential = { ai = no } }", false,
       "custom_button = {\n\tname = stay\n\tpotential = {\n\t\tai = no\n\t}\n}\n"},
      {"any custom_ key carrying the name is hidden", "custom_icon = { name = go }", true,
       "custom_icon = {\n\tname = go\n\tpotential = {\n\t\talways = no\n\t}\n}\n"},
      {"a definition inside another block is not looked at", "outer = { custom_button = { name = go } }", false,
       "outer = {\n\tcustom_button = {\n\t\tname = go\n\t}\n}\n"},
      {"an empty block is copied", "custom_button = { }", false, "custom_button = {\n}\n"},
  };
  // The row named `stay` misses this set and so keeps its own potential block. `std::less<>` lets
  // the set be searched with other string types without building a `std::string`.
  const std::set<std::string, std::less<>> hidden = {"go"};
  for (const HideCase& row : cases) {
    SCOPED_TRACE(row.name);
    const auto document = parse_text("common/custom_gui/x.txt", row.document);
    // The result holds the full statement list even when nothing was hidden, so `written` is
    // compared for unchanged rows too.
    const auto result = hide_migrated_buttons(document.statements, hidden);
    EXPECT_EQ(result.changed, row.changed);
    EXPECT_EQ(script_text(result.statements), row.written);
  }
}

// Checks meaning instead of layout: what the hiding writes must be recognised by `is_hidden`.
TEST(HideMigratedButtons, TheHiddenDefinitionReadsAsHidden) {
  const auto document = parse_text("common/custom_gui/x.txt", "custom_button = { name = go potential = { ai = no } }");
  const auto result = hide_migrated_buttons(document.statements, {"go"});
  ASSERT_EQ(result.statements.size(), 1u);
  EXPECT_TRUE(is_hidden(result.statements[0].value().items()));
  // The input must stay as parsed. Its `ai = no` block is a condition, not a hiding block, so
  // `is_hidden` is false for it.
  EXPECT_FALSE(is_hidden(document.statements[0].value().items()));
}

}  // namespace
}  // namespace kelm::game::eu4::gui
