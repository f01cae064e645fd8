#pragma once
// The named elements of a GUI layout file, each with the chain of named elements that encloses
// it: where a custom button sits, and under which windows.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui::widget {

// One named element of a layout.
struct WidgetNode {
  // The element's statement key, such as `windowType` or `guiButtonType`.
  std::string kind;
  std::string name;
  // Its first `buttonText`, absent when there is none or that one is empty.
  std::optional<std::string> button_text;
  // Its first `scripted` reads exactly "yes".
  bool scripted = false;

  friend bool operator==(const WidgetNode&, const WidgetNode&) = default;
};

// A named element with the named elements around it, outermost first and the element itself
// last; never empty.
struct WidgetPath {
  // The layout file's path text.
  std::string file;
  std::vector<WidgetNode> nodes;

  const WidgetNode& widget() const { return nodes.back(); }

  friend bool operator==(const WidgetPath&, const WidgetPath&) = default;
};

// Every named element of a layout in document order, an element before the elements inside it.
// Unnamed blocks are searched but add no node to the paths below them.
std::vector<WidgetPath> named_widgets(std::string_view file_path,
                                      std::span<const script::parser::AstStatement> statements);

// The text of the first assignment of `key` whose value is a scalar, or none.
std::optional<std::string> first_scalar_text(std::span<const script::parser::AstStatement> statements,
                                             std::string_view key);

}  // namespace kelm::game::eu4::gui::widget
