/*
 * Lists the named elements of a layout by a depth-first walk. A shared stack holds the named
 * elements enclosing the current position, and each named element found records a copy of that
 * stack as its path.
 */
#include "kelm/game/eu4/gui/widget/named_widgets.h"

namespace kelm::game::eu4::gui::widget {
namespace {

using script::parser::AstStatement;

WidgetNode widget_node_of(const AstStatement& element, std::string name) {
  const auto items = element.value().items();
  std::optional<std::string> button_text = first_scalar_text(items, "buttonText");
  if (button_text && button_text->empty()) button_text.reset();
  return WidgetNode{std::string(element.key()), std::move(name), std::move(button_text),
                    first_scalar_text(items, "scripted") == "yes"};
}

// Parsed trees are nested at most the parser's depth cap, so the recursion is bounded.
void collect_named_widgets(std::string_view file_path, std::span<const AstStatement> statements,
                           std::vector<WidgetNode>& stack, std::vector<WidgetPath>& out) {
  // The stack leaves this loop as it entered it, because each push is matched by a pop after the
  // children are done.
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment() || !statement.value().is_block()) continue;
    const auto items = statement.value().items();
    // An element with an empty name still counts as named; only a missing one makes the block
    // transparent.
    std::optional<std::string> name = first_scalar_text(items, "name");
    if (name) {
      stack.push_back(widget_node_of(statement, std::move(*name)));
      out.push_back(WidgetPath{std::string(file_path), stack});
    }
    collect_named_widgets(file_path, items, stack, out);
    // Moving the text out earlier leaves the optional engaged, so this test still tells whether a
    // node was pushed.
    if (name) stack.pop_back();
  }
}

}  // namespace

std::vector<WidgetPath> named_widgets(std::string_view file_path, std::span<const AstStatement> statements) {
  std::vector<WidgetPath> out;
  std::vector<WidgetNode> stack;
  collect_named_widgets(file_path, statements, stack, out);
  return out;
}

std::optional<std::string> first_scalar_text(std::span<const AstStatement> statements, std::string_view key) {
  for (const AstStatement& statement : statements)
    if (statement.is_assignment() && statement.key() == key && statement.value().is_scalar())
      return statement.value().scalar().as_text();
  return std::nullopt;
}

}  // namespace kelm::game::eu4::gui::widget
