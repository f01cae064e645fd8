/*
 * Accepts a repaired culture file if it parses as a culture hierarchy on its own, and otherwise
 * returns the findings as text.
 */
#include "kelm/merge/transform/culture/culture_repair_validator.h"

#include <fmt/format.h>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"

namespace kelm::merge::transform::culture {

std::optional<std::string> validate_culture_repair(const model::game_path::GamePathBuf& path,
                                                   const game::eu4::script::parser::AstFile& repaired) {
  namespace cultures = game::eu4::cultures;
  // The file is read as it stands, with no folding of repeated definitions beforehand.
  const cultures::CultureDocument documents[] = {{path, repaired}};
  const auto parsed = cultures::parse_culture_hierarchy(documents);
  if (parsed) return std::nullopt;
  return fmt::format("culture repair leaves an invalid hierarchy: {}", cultures::debug_findings(parsed.error()));
}

}  // namespace kelm::merge::transform::culture
