#pragma once
// The parser's syntax repairs of an open document as quick fixes: one per repair that touches
// the request's lines, and one that applies every safe repair at once.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelm_lsp {

std::vector<nlohmann::json> repair_actions(std::string_view uri, std::string_view text,
                                           std::span<const kelm::game::eu4::script::parser::ParseDiagnostic> problems,
                                           std::uint32_t start_line, std::uint32_t end_line,
                                           kelm::game::eu4::editor::position::PositionEncoding encoding);

}  // namespace kelm_lsp
