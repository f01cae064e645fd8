#pragma once
// The playset's customizable-localisation functions (`defined_text` blocks) by name, each with
// the bodies of all its definitions in file order.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::derived_localisation {

using DefinedTextBody = std::vector<script::parser::AstStatement>;

class CustomLocalisation {
 public:
  CustomLocalisation() = default;
  // The top-level `defined_text` blocks of the files, in the order given; a block is named by its
  // first scalar `name` assignment, and one without is ignored.
  explicit CustomLocalisation(std::span<const script::parser::AstFile> files);

  // The bodies of the name (exact bytes), none when it is not defined.
  const std::vector<DefinedTextBody>* bodies(std::string_view name) const;
  const std::map<std::string, std::vector<DefinedTextBody>, std::less<>>& names() const { return names_; }

 private:
  std::map<std::string, std::vector<DefinedTextBody>, std::less<>> names_;
};

}  // namespace kelm::game::eu4::derived_localisation
