#pragma once
// How a change of script context shows in localisation: what the head of a bracketed reference
// becomes, how the triggers of a customizable-localisation definition are rewritten, and the label
// that sets apart the keys derived under one context.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::derived_localisation {

class Rebinding {
 public:
  virtual ~Rebinding() = default;

  // The replacement of the first segment of a bracketed reference (a scope word in any case), or
  // none when it stays.
  virtual std::optional<std::string> head(std::string_view segment) const = 0;
  virtual std::vector<script::parser::AstStatement> triggers(std::span<const script::parser::AstStatement> statements) const = 0;
  // Distinguishes the keys derived under this context; may be empty.
  virtual std::string_view label() const = 0;
};

}  // namespace kelm::game::eu4::derived_localisation
