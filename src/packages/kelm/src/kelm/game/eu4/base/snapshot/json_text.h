#pragma once
// The layout every base data JSON file shares: two spaces per level, members in insertion order,
// non-ASCII text as it is, no newline after the final brace.
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace kelm::game::eu4::base::snapshot {

// The JSON writer's error when a text is not valid UTF-8.
std::expected<std::string, std::string> pretty_json_text(const nlohmann::ordered_json& value);

}  // namespace kelm::game::eu4::base::snapshot
