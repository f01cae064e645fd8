/*
 * Indexes the bodies of top-level defined_text blocks by name, so that a lookup needs no scan of
 * the files.
 */
#include "kelm/game/eu4/derived_localisation/custom_localisation.h"

#include <optional>

namespace kelm::game::eu4::derived_localisation {
namespace {

using script::parser::AstStatement;

// The first scalar name wins; later ones in the same body are ignored.
std::optional<std::string> defined_text_name(std::span<const AstStatement> body) {
  for (const AstStatement& statement : body)
    if (statement.is_assignment() && statement.key() == "name" && statement.value().is_scalar())
      return statement.value().scalar().as_text();
  return std::nullopt;
}

}  // namespace

CustomLocalisation::CustomLocalisation(std::span<const script::parser::AstFile> files) {
  for (const auto& file : files) {
    for (const AstStatement& statement : file.statements) {
      if (!statement.is_assignment() || statement.key() != "defined_text" || !statement.value().is_block()) continue;
      const auto body = statement.value().items();
      // Blocks without a name are skipped. Repeated names add another body in file order instead
      // of replacing the earlier one.
      if (auto name = defined_text_name(body)) names_[std::move(*name)].emplace_back(body.begin(), body.end());
    }
  }
}

// The pointer refers into this object's map and must not outlive it; null means the name was never
// defined.
const std::vector<DefinedTextBody>* CustomLocalisation::bodies(std::string_view name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : &found->second;
}

}  // namespace kelm::game::eu4::derived_localisation
