#pragma once
// The one finding record of every culture check (hierarchy, mapping, rewriting), with the debug
// rendering that messages of the culture adaptation embed.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

// Where a finding or an entry points: the document's relative path and a source range of the
// compact tree (offset, line, column).
struct CultureLocation {
  model::game_path::GamePathBuf relative_path;
  script::parser::SpanRange span;

  friend bool operator==(const CultureLocation&, const CultureLocation&) = default;
};

struct CultureFinding {
  std::string_view code;  // a static snake_case text such as "malformed_culture_hierarchy"
  std::string message;
  std::optional<CultureLocation> location;

  friend bool operator==(const CultureFinding&, const CultureFinding&) = default;
};

// `[CultureFinding { code: "…", message: "…", location: Some(CultureLocation { … }) }, …]`;
// texts quoted with only `"` and `\` escaped.
std::string debug_findings(std::span<const CultureFinding> findings);

}  // namespace kelm::game::eu4::cultures
