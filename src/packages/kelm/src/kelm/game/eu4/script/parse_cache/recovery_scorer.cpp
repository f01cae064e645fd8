/*
 * Rates a candidate's statements by the number of V006 diagnostics they draw for the file's parsed
 * path, or by a constant 0 when the path does not parse.
 */
#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"

#include <string>

#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::script::parse_cache {

parser::CandidateScorer recovery_scorer_for_path(std::string_view path) {
  auto parsed = model::game_path::GamePathBuf::parse(path);
  if (!parsed)
    return [](const std::vector<parser::AstStatement>&) -> std::uint64_t { return 0; };
  // The lambda owns the parsed path, since `path` is only a view and the scorer may outlive its
  // text.
  return [owned = std::move(*parsed)](const std::vector<parser::AstStatement>& statements) -> std::uint64_t {
    return editor::schema::count_v006_diagnostics(owned, statements);
  };
}

}  // namespace kelm::game::eu4::script::parse_cache
